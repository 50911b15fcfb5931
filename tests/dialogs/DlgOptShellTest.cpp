// The change dialog applied through the real main window: the command opens
// it modally, and each page's apply changes the views as the main window's
// handling of the apply message says.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include "dialogs/DlgOpt.h"
#include "tests/shell/ShellFixture.h"
#include "view/Shared.h"

namespace sltest {
namespace {

using sl::TDlgO1;
using sl::TDlgO2;
using sl::TDlgO3;
using sl::TDlgOpt;

class ChangeDialogTest : public ShellTest {
protected:
    void TearDown() override {
        dlg.reset();
        sl::amplitudeFactor = 1.0;
        sl::amplitudeAllChannels = false;
        ShellTest::TearDown();
    }

    // Window1 `length` frames of 8 bits at 11025 Hz with `channels`; channel c
    // of frame i holds value(i, c). Window2 as the main window remakes it.
    template <class F>
    void Data(std::uint32_t length, std::uint16_t channels, F value) {
        Main()->MakeNewData(length, 8, channels, 11025);
        for (std::uint32_t i = 0; i < length; ++i)
            for (std::uint16_t c = 0; c < channels; ++c) W1()->wave->DataWrite(i, c, value(i, c));
    }
    // The dialog as the command makes it, but not modal: the test drives it.
    TDlgOpt& Open() {
        Main()->RefreshDataInfo();
        dlg = std::make_unique<TDlgOpt>(Main(), Main());
        dlg->LengthPage()->SetMemoryQuery([] { return std::uint64_t(1) << 62; });
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        return *dlg;
    }

    static void Click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(4, w->height() / 2));
    }
    static void ChooseTab(TDlgOpt& d, int tab) {
        QTest::mouseClick(d.Tabs(), Qt::LeftButton, {}, d.Tabs()->tabRect(tab).center());
        ASSERT_EQ(d.CurrentTab(), tab);
    }
    static void Type(QWidget* w, const QString& text) {
        auto* edit = qobject_cast<QLineEdit*>(w);
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    static void ChooseRate(TDlgOpt& d, int index) {
        auto* rates = qobject_cast<QComboBox*>(d.FormatPage()->Control(TDlgO1::IdRate));
        ASSERT_NE(rates, nullptr);
        rates->setFocus();
        QTest::keyClick(rates, Qt::Key_Home);
        for (int i = 0; i < index; ++i) QTest::keyClick(rates, Qt::Key_Down);
        ASSERT_EQ(rates->currentIndex(), index);
    }

    std::unique_ptr<TDlgOpt> dlg;
};

// Ctrl+H runs the dialog modally over the main window; OK with a pending
// format change converts Window1 to 22050 Hz mono and Window2 with it.
TEST_F(ChangeDialogTest, CommandRunsTheDialogAndOkConverts) {
    Start(QString(), true);
    Data(1000, 2, [](std::uint32_t, std::uint16_t c) { return c == 0 ? 100 : 201; });
    bool seen = false;
    // Bound to the frame, so the timer dies with the test whatever happens.
    QTimer::singleShot(0, Frame(), [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* d = qobject_cast<TDlgOpt*>(modal);
        if (!d) {
            if (modal) modal->close();
            return;
        }
        seen = true;
        EXPECT_EQ(d->parentWidget(), Main());
        EXPECT_EQ(d->FormatPage()->Control(TDlgO1::IdChannelsNow)->property("text").toString(),
                  QStringLiteral("2 ch (Stereo)"));
        ChooseRate(*d, 4);
        Click(d->FormatPage()->Control(TDlgO1::IdMono));
        Click(d->Control(TDlgOpt::IdOk));
        if (d->isVisible()) d->reject();  // never leave the test blocked
    });
    Key(Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(seen);

    EXPECT_EQ(W1()->wave->rate, 22050u);
    EXPECT_EQ(W1()->wave->channels, 1);
    EXPECT_EQ(W1()->wave->length, 2000u);
    EXPECT_EQ(W1()->wave->DataRead(1000, 0), 150u);  // the mean of the two channels
    EXPECT_EQ(W2()->wave->rate, 22050u);
    EXPECT_EQ(W2()->wave->channels, 1);
    EXPECT_EQ(W2()->wave->length, 2000u);
    EXPECT_EQ(sl::generatorRate, 22050u);
    EXPECT_EQ(sl::CurrentDataInfo.rate, 22050u);
    EXPECT_EQ(sl::CurrentDataInfo.length, 2000u);
}

// "更新" then Cancel: the conversion stays, and the undo brings both windows back.
TEST_F(ChangeDialogTest, UpdateThenCancelKeepsTheConversionWhichCanBeUndone) {
    Start();
    Data(1000, 1, [](std::uint32_t i, std::uint16_t) { return int(i % 200); });
    TDlgOpt& d = Open();
    ChooseRate(d, 0);  // 8000 Hz
    Click(d.FormatPage()->Control(TDlgO1::IdStereo));
    Click(d.FormatPage()->Control(TDlgO1::Id16Bit));
    Click(d.UpdateButton());
    EXPECT_EQ(d.FormatPage()->Control(TDlgO1::IdRateNow)->property("text").toString(), QStringLiteral(" 8.000 KHz"));
    Click(d.Control(TDlgOpt::IdCancel));
    EXPECT_FALSE(d.isVisible());

    EXPECT_EQ(W1()->wave->length, 726u);  // 725.6 rounded up
    EXPECT_EQ(W1()->wave->bits, 16);
    EXPECT_EQ(W1()->wave->channels, 2);
    EXPECT_EQ(W1()->wave->DataRead(0, 1), 32768u);  // the new channel is silent
    EXPECT_EQ(W2()->wave->channels, 1);
    EXPECT_EQ(W2()->wave->bits, 16);
    EXPECT_EQ(W2()->wave->length, 726u);

    Main()->CmUndo();
    EXPECT_EQ(W1()->wave->length, 1000u);
    EXPECT_EQ(W1()->wave->rate, 11025u);
    EXPECT_EQ(W1()->wave->bits, 8);
    EXPECT_EQ(W1()->wave->channels, 1);
    EXPECT_EQ(W1()->wave->DataRead(150, 0), 150u);
    EXPECT_EQ(W2()->wave->length, 1000u);
    EXPECT_EQ(W2()->wave->bits, 8);
}

// The length page: 1000 frames at 11025 Hz show as 90 ms, and 90 ms are 993
// frames in both windows; longer data gets silence at the end.
TEST_F(ChangeDialogTest, LengthPageChangesBothWindows) {
    Start();
    Data(1000, 1, [](std::uint32_t, std::uint16_t) { return 40; });
    TDlgOpt& d = Open();
    ChooseTab(d, TDlgOpt::TAB_LENGTH);
    QWidget* edit = d.LengthPage()->Control(TDlgO2::IdLength);
    EXPECT_EQ(edit->property("text").toString(), QStringLiteral("90"));
    Type(edit, QStringLiteral("90"));
    Click(d.UpdateButton());
    EXPECT_EQ(W1()->wave->length, 993u);
    EXPECT_EQ(W2()->wave->length, 993u);
    EXPECT_EQ(W1()->wave->DataRead(992, 0), 40u);

    Type(edit, QStringLiteral("200"));  // 2205 frames
    Click(d.Control(TDlgOpt::IdOk));
    EXPECT_EQ(W1()->wave->length, 2205u);
    EXPECT_EQ(W2()->wave->length, 2205u);
    EXPECT_EQ(W1()->wave->DataRead(992, 0), 40u);
    EXPECT_EQ(W1()->wave->DataRead(993, 0), 128u);
    EXPECT_EQ(W1()->wave->DataRead(2204, 0), 128u);
    EXPECT_EQ(sl::CurrentDataInfo.length, 2205u);
}

// Factor 2 from the cursor to the end of the active view only (Window2).
TEST_F(ChangeDialogTest, AmplitudeChangesTheActiveViewOnly) {
    Start();
    Data(100, 1, [](std::uint32_t, std::uint16_t) { return 200; });
    for (std::uint32_t i = 0; i < 100; ++i) W2()->wave->DataWrite(i, 0, i < 50 ? 100 : 200);
    Main()->Command(sl::CM_WINDOW2);
    W2()->selStart = W2()->selEnd = 40;  // a cursor, no selection
    TDlgOpt& d = Open();
    ChooseTab(d, TDlgOpt::TAB_AMPLITUDE);
    EXPECT_FALSE(d.AmplitudePage()->Control(TDlgO3::IdAllChannels)->isEnabled());  // Window2 is mono
    Type(d.AmplitudePage()->Control(TDlgO3::IdFactor), QStringLiteral("2"));
    Click(d.UpdateButton());
    EXPECT_EQ(d.AmplitudePage()->Control(TDlgO3::IdFactor)->property("text").toString(), QStringLiteral("1.0"));

    EXPECT_EQ(W2()->wave->DataRead(39, 0), 100u);  // before the cursor
    EXPECT_EQ(W2()->wave->DataRead(40, 0), 72u);   // 128 + (100 - 128) * 2
    EXPECT_EQ(W2()->wave->DataRead(50, 0), 255u);  // clamped
    for (std::uint32_t i : {0u, 40u, 99u}) EXPECT_EQ(W1()->wave->DataRead(i, 0), 200u) << i;
    EXPECT_TRUE(W2()->fUndo);
}

// Both channels of a stereo Window1 scaled, or only the edited one.
TEST_F(ChangeDialogTest, AmplitudeOnAllChannelsOrTheEditedOne) {
    Start();
    for (bool all : {false, true}) {
        SCOPED_TRACE(all);
        Data(10, 2, [](std::uint32_t, std::uint16_t) { return 200; });
        TDlgOpt& d = Open();
        ChooseTab(d, TDlgOpt::TAB_AMPLITUDE);
        if (all) Click(d.AmplitudePage()->Control(TDlgO3::IdAllChannels));
        Type(d.AmplitudePage()->Control(TDlgO3::IdFactor), QStringLiteral("-1"));
        Click(d.Control(TDlgOpt::IdOk));
        EXPECT_EQ(W1()->wave->DataRead(5, 0), 56u);  // mirrored around 128
        EXPECT_EQ(W1()->wave->DataRead(5, 1), all ? 56u : 200u);
    }
}

}  // namespace
}  // namespace sltest
