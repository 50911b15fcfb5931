// The waveform panel inside the whole program: the input button writes into
// the active view's selection with undo, and the main window's refresh keeps
// the period following the rate and the selection.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWhatsThis>
#include <QWindow>
#include <vector>

#include "dialogs/HelpWindow.h"
#include "panels/DlgWave.h"
#include "panels/WavePanelInput.h"
#include "panels/Wnd2.h"
#include "platform/qt/DialogUnits.h"
#include "shell/Commands.h"
#include "shell/ShellFixture.h"
#include "view/Fx.h"
#include "view/Shared.h"

namespace {

// Runs the waveform panel inside the started program and reads the results back from the sample
// buffers, the undo state and the shared generator values in TFx. SetUp starts the program without
// a file and fetches the panel from the main window. Tests then set kind, unit and period as a
// user would, mark a range with Select and trigger the input. Select ends with a refresh message,
// which also makes the panel recompute its period.
class WavePanelShellTest : public sltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        Start(QString(), true);
        panel = Main()->wavePanel;
        ASSERT_NE(panel, nullptr);
    }
    void Choose(QComboBox* list, int index) { sltest::ChooseEntry(list, index); }
    void Type(const QString& text) { sltest::TypeInto(panel->PeriodEdit(), text); }
    void Select(TWnd1* v, std::uint32_t a, std::uint32_t b) {
        v->selStart = a;
        v->selEnd = b;
        sl::Send(Main(), sl::WM_USER, sl::USER_REFRESH);
    }
    // Reads channel 0 with both ends included, so 99 to 108 gives ten values: a selection of eight
    // and one untouched neighbour on either side.
    std::vector<std::uint32_t> Frames(TWnd1* v, std::uint32_t from, std::uint32_t to) {
        std::vector<std::uint32_t> out;
        for (std::uint32_t i = from; i <= to; ++i) out.push_back(v->wave->DataRead(i, 0));
        return out;
    }
    sl::TDlgWave* panel = nullptr;
};

TEST_F(WavePanelShellTest, InputWritesTheWaveIntoTheActiveSelectionWithUndo) {
    EXPECT_EQ(TFx::kind, TFx::Freehand);
    // 10 ms at 11025 Hz are 110.25 samples, rounded up to 111.
    EXPECT_EQ(TFx::period, 111.0);  // 10 ms at the start-up buffer's 11025 Hz
    Choose(panel->KindList(), 2);   // square
    Choose(panel->UnitList(), 1);   // samples
    Type(QStringLiteral("4"));
    Select(W1(), 100, 107);
    QTest::mouseClick(panel->InputButton(), Qt::LeftButton);
    // With a period of 4 the square is high for three frames and low for one, so frames 103 and
    // 107 are 0. The 128 at both ends is the silent middle of unsigned 8-bit data and shows that
    // nothing was written outside the selection.
    EXPECT_EQ(Frames(W1(), 99, 108), (std::vector<std::uint32_t>{128, 255, 255, 255, 0, 255, 255, 255, 0, 128}));
    EXPECT_EQ(Frames(W2(), 100, 107), std::vector<std::uint32_t>(8, 128));  // not active
    EXPECT_TRUE(W1()->fEditChange);
    EXPECT_TRUE(Main()->CanUndo());
    Main()->CmUndo();
    EXPECT_EQ(Frames(W1(), 99, 108), std::vector<std::uint32_t>(10, 128));
    // CmUndo swaps between the two states, so a second call brings the wave back.
    Main()->CmUndo();  // and redo
    EXPECT_EQ(W1()->wave->DataRead(103, 0), 0u);
}

TEST_F(WavePanelShellTest, InputGoesToWindow2WhenItIsActive) {
    Choose(panel->KindList(), 5);  // line
    Choose(panel->UnitList(), 1);
    Type(QStringLiteral("2"));
    sl::Send(Main(), sl::MSG_NOTIFY, sl::NOTIFY_ACTIVATE, 2);
    ASSERT_TRUE(W2()->fActive);
    Select(W2(), 10, 13);
    QTest::keyClick(panel->PeriodEdit(), Qt::Key_Return);  // Enter is the input too
    EXPECT_EQ(Frames(W2(), 9, 14), (std::vector<std::uint32_t>{128, 128, 192, 128, 192, 128}));
    EXPECT_EQ(Frames(W1(), 10, 13), std::vector<std::uint32_t>(4, 128));
    EXPECT_EQ(Main()->UndoOwner(), 2);
}

TEST_F(WavePanelShellTest, RefreshKeepsThePeriodFollowingSelectionAndRate) {
    Choose(panel->UnitList(), 3);  // the selection
    Select(W1(), 10, 29);
    EXPECT_EQ(TFx::period, 20.0);
    Select(W1(), 40, 40);  // the cursor only: to Window1's end (500 frames)
    EXPECT_EQ(TFx::period, 460.0);

    Choose(panel->UnitList(), 0);
    Type(QStringLiteral("10"));
    const QString path = MakeWav("fast.wav", 300, 16, 1, 22050);
    ASSERT_TRUE(Main()->OpenPath(path.toStdString()));
    EXPECT_EQ(sl::generatorRate, 22050u);
    EXPECT_EQ(TFx::period, 221.0);  // ceil(220.5)
}

TEST_F(WavePanelShellTest, PanelCommandHidesAndShowsThePanelInsideItsBar) {
    QAction* a = app->Commands()->Action(sl::CM_WAVE_PANEL);
    ASSERT_NE(a, nullptr);
    // A child widget counts as visible only while its parents are, so the bar must be open before
    // the panel's own state can be tested.
    if (!Frame()->BarVisible(TSDIDecFrame::BAR_WAVE)) Frame()->ToggleBar(TSDIDecFrame::BAR_WAVE);
    ASSERT_TRUE(panel->isVisible());
    a->trigger();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(Frame()->BarVisible(TSDIDecFrame::BAR_WAVE));  // the bar stays
    a->trigger();
    EXPECT_TRUE(panel->isVisible());
}

TEST_F(WavePanelShellTest, EveryControlHasItsHelpTopic) {
    for (int id : {145, 175, 177, 178, 183, 184, 185, 186, 187, 188, 192}) {
        QWidget* c = sl::FindControl(panel, id);
        ASSERT_NE(c, nullptr) << id;
        EXPECT_FALSE(sl::HelpTopicHtml(sl::TDlgWave::DialogId, id).isEmpty()) << id;
        EXPECT_FALSE(c->whatsThis().isEmpty()) << id;
    }
}

// The pad's right button levels the shape: it is a drawing gesture, so it
// opens no help bubble, and the next left press draws at once. The events
// go through the frame's window, as the desktop delivers them (a right press
// there also makes the context-menu event).
TEST_F(WavePanelShellTest, RightClickLevelsThePadAndTheNextLeftPressDraws) {
    sl::TWnd2* pad = panel->Pad();
    ASSERT_TRUE(pad->isVisible());
    ASSERT_EQ(TFx::kind, TFx::Freehand);
    QWindow* window = Frame()->windowHandle();
    ASSERT_NE(window, nullptr);
    auto at = [&](int x, int y) { return pad->mapTo(Frame(), pad->ClientToWidget({x, y})); };
    const int h = pad->ClientHeight();
    const int top = sl::TWnd2::kMarginY;  // full scale up

    QTest::mousePress(window, Qt::RightButton, {}, at(20, top));
    QTest::mouseRelease(window, Qt::RightButton, {}, at(20, top));
    for (int i = 0; i < TFx::pointCount; ++i) ASSERT_EQ(TFx::points[i], 32768) << i;
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && QByteArray(w->metaObject()->className()) == "QWhatsThat")
            << "a help bubble opened";

    QTest::mousePress(window, Qt::LeftButton, {}, at(8 + 10, h / 2));
    QTest::mouseRelease(window, Qt::LeftButton, {}, at(8 + 10, h / 2));
    EXPECT_EQ(TFx::points[10], 0) << "the left press after the right one draws";
    EXPECT_EQ(TFx::points[30], 32768);
    QWhatsThis::hideText();
}

TEST_F(WavePanelShellTest, NewDisplayColoursReachThePad) {
    const sl::DisplaySettings saved = sl::g_display;
    sl::g_display.colour[2] = 0x00123456;
    sl::Send(Main(), sl::MSG_DIALOG_APPLY, sl::APPLY_DISPLAY);
    EXPECT_EQ(panel->Pad()->colors[2], 0x00123456u);
    // The pad may not have drawn yet, and a null picture has no pixel to read. Red is the low byte
    // of a colour value but the high one in the picture, hence 0x123456 turns into 0x563412.
    if (!panel->Pad()->Picture().isNull()) {
        EXPECT_EQ(panel->Pad()->Picture().pixel(1, 40) & 0xFFFFFF, 0x563412u);
    }
    sl::g_display = saved;
}

}  // namespace
