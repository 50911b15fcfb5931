// The settings dialog's display page and tab protocol driven through real
// mouse and key events: start values, the colour buttons and their order, the
// precision slider, the scale unit, "ﾃﾞﾌｫﾙﾄ", the 更新 button's rules, and the
// apply reaching the views of a real main window through 32697 code 100.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <ostream>
#include <utility>
#include <vector>

#include "dialogs/DlgSet.h"
#include "dialogs/HelpWindow.h"
#include "platform/qt/Colours.h"
#include "platform/qt/DialogUnits.h"
#include "shell/Commands.h"
#include "tests/shell/ShellFixture.h"
#include "view/Shared.h"

namespace {

using sl::ColourValue;
using sl::TDlg100;
using sl::TDlgOpt2;

struct Sent {
    std::uint32_t msg;
    std::uintptr_t wParam;
};

// Stands in for the main window: records what the dialog sends.
class Recorder : public sl::MessageTarget {
public:
    std::intptr_t HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t) override {
        // The third argument is not recorded, so no test here can check it.
        sent.push_back({msg, wParam});
        return 0;
    }
    int Count(std::uintptr_t code) const {
        int n = 0;
        // Adds the result of the comparison, 0 or 1. Messages other than the apply are not
        // counted, so tests that must rule out any other traffic look at the size of `sent` as
        // well.
        for (const Sent& s : sent) n += s.msg == sl::MSG_DIALOG_APPLY && s.wParam == code;
        return n;
    }
    std::vector<Sent> sent;
};

// What the colour-choice dialog was asked, and what it answers.
struct ChooserScript {
    // False plays a cancelled dialog: the chooser returns before it writes the answer, so the
    // caller's colour stays as it was.
    bool confirm = true;
    ColourValue answer = 0;
    // Gets one entry per call, taken before the answer overwrites the colour. Its size therefore
    // also tells how often the chooser was opened, cancelled calls included.
    std::vector<ColourValue> startedFrom;
    std::vector<QWidget*> owners;
};

// Share of the picture's pixels in `c`, 0..1.
double Share(const QImage& img, const QColor& c) {
    // An empty picture has no pixels, and the division below would give NaN, which compares equal
    // to nothing.
    if (img.isNull()) return 0;
    long n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y) == c;
    // Both sizes become double before they are multiplied, so a large picture cannot overflow an
    // int.
    return double(n) / (double(img.width()) * img.height());
}

// Needs a widget that is visible, so its page must be the current tab. A failed ASSERT leaves only
// this helper: the calling test is marked as failed but runs on.
void Click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible());
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

class DlgSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        sl::g_display = sl::DisplaySettings{};
        sl::g_undo = sl::UndoSettings{};
        // SetColourChooser hands back the chooser that was installed before. The new one captures
        // the fixture, so TearDown must put the old one back before the fixture is destroyed.
        previous_ = sl::SetColourChooser([this](QWidget* owner, ColourValue& c, ColourValue custom[16]) {
            script.startedFrom.push_back(c);
            script.owners.push_back(owner);
            custom[0] += 1;  // the table must be the one shared table
            if (!script.confirm) return false;
            c = script.answer;
            return true;
        });
    }
    void TearDown() override {
        sl::SetColourChooser(std::move(previous_));
        sl::g_display = sl::DisplaySettings{};
        sl::g_undo = sl::UndoSettings{};
    }

    // Waits until the window is exposed, because the tests send mouse events by position and grab
    // the page. The check is an EXPECT since a gtest ASSERT cannot be used in a function that
    // returns a value.
    std::unique_ptr<TDlgOpt2> Open() {
        // The dialog has no parent and reports to the recorder. Tests keep it in a local variable,
        // so it is gone before the fixture's `main` is.
        auto d = std::make_unique<TDlgOpt2>(nullptr, &main);
        d->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d.get()));
        return d;
    }
    // Looks the number up on the display page, not on the tab dialog, because the dialogs reuse
    // each other's numbers.
    static QWidget* Page(TDlgOpt2& d, int id) { return d.DisplayPage()->Control(id); }
    static QSlider* Slider(TDlgOpt2& d) { return qobject_cast<QSlider*>(Page(d, TDlg100::IdPrecision)); }
    static QRadioButton* Radio(TDlgOpt2& d, int id) { return qobject_cast<QRadioButton*>(Page(d, id)); }
    // The swatch's colour on screen: the middle of its rectangle in the page's picture.
    static QColor Swatch(TDlgOpt2& d, int swatchId) {
        // The control with the swatch's number is hidden and serves as a place marker; the colour
        // is painted by the page itself. The lookup counts on the marker's geometry being in the
        // page's coordinates and on one picture pixel per unit.
        QWidget* place = Page(d, swatchId);
        const QImage img = d.DisplayPage()->grab().toImage();
        return img.pixelColor(place->geometry().center());
    }
    // Clicks the middle of the tab as a user would, then checks that the switch took place, so
    // that a later check of the page cannot pass on the wrong tab.
    static void ClickTab(TDlgOpt2& d, int index) {
        QTabBar* tabs = d.Tabs();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
        ASSERT_EQ(d.CurrentTab(), index);
    }

    Recorder main;
    ChooserScript script;
    sl::ColourChooser previous_;
};

TEST_F(DlgSetTest, OpensWithTheStartValuesAndTheSystemColours) {
    auto d = Open();
    EXPECT_EQ(d->windowTitle(), QString::fromUtf8("設定"));
    ASSERT_EQ(d->Tabs()->count(), 3);
    EXPECT_EQ(d->Tabs()->tabText(0), QString::fromUtf8("表示"));
    EXPECT_EQ(d->Tabs()->tabText(1), QString::fromUtf8("ﾃﾞﾊﾞｲｽ"));
    EXPECT_EQ(d->Tabs()->tabText(2), QString::fromUtf8("ﾃﾞｰﾀ"));
    EXPECT_TRUE(d->DisplayPage()->isVisible());
    EXPECT_FALSE(d->DevicePage()->isVisible());
    EXPECT_FALSE(d->DataPage()->isVisible());
    EXPECT_FALSE(d->UpdateButton()->isEnabled());
    // The slider runs against the setting: its value is 100 - precision. The start value 50
    // mirrors to itself, so the direction is not tested here but in the key test below.
    EXPECT_EQ(Slider(*d)->value(), 50);
    EXPECT_EQ(Slider(*d)->minimum(), 1);
    EXPECT_EQ(Slider(*d)->maximum(), 99);
    EXPECT_TRUE(Radio(*d, TDlg100::IdMs)->isChecked());
    EXPECT_FALSE(Radio(*d, TDlg100::IdSample)->isChecked());

    // The expected colours are resolved with the page's own palette, so the test does not depend
    // on the desktop's theme.
    const QPalette pal = d->DisplayPage()->palette();
    const struct {
        int swatch;
        sl::SysColour role;
    } swatches[] = {{TDlg100::IdDataSwatch, sl::SYS_WINDOWTEXT},
                    {TDlg100::IdBackgroundSwatch, sl::SYS_WINDOW},
                    {TDlg100::IdSelectionSwatch, sl::SYS_ACTIVECAPTION},
                    {TDlg100::IdScaleSwatch, sl::SYS_WINDOWTEXT},
                    {TDlg100::IdFrameSwatch, sl::SYS_GRAYTEXT}};
    for (const auto& s : swatches) {
        EXPECT_FALSE(Page(*d, s.swatch)->isVisible()) << s.swatch;
        EXPECT_EQ(Swatch(*d, s.swatch), sl::ResolveColour(sl::SysColourRef(s.role), pal)) << s.swatch;
    }
    // Opening the dialog and loading its pages must not count as an apply.
    EXPECT_TRUE(main.sent.empty());
}

// Each colour button edits its own colour, and the page order maps to the
// keys c1..c5 (data c1, background c3, selection c5, scale c2, frame c4).
struct ColourCase {
    const char* name;
    int button;
    int swatch;
    int setting;  // index into g_display.colour
};
// gtest finds this overload by argument lookup and uses it to describe a failing case; without it
// the struct would be printed as raw bytes.
void PrintTo(const ColourCase& c, std::ostream* os) {
    *os << c.name << ": button " << c.button << ", swatch " << c.swatch << ", colour " << c.setting;
}

// DlgSetTest already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class DlgSetColourTest : public DlgSetTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(DlgSetColourTest, ChosenColourShowsAtOnceAndIsStoredOnlyOnApply) {
    const ColourCase& c = GetParam();
    // Marks the one setting under test before the dialog loads it. The other four keep their start
    // values, so the colour the chooser starts from proves which setting the button edits.
    sl::g_display.colour[c.setting] = sl::Rgb(9, 9, 9);
    script.answer = sl::Rgb(0x12, 0x34, 0x56);
    auto d = Open();

    Click(Page(*d, c.button));
    // An ASSERT, because the next two checks read element 0.
    ASSERT_EQ(script.startedFrom.size(), 1u);
    EXPECT_EQ(script.startedFrom[0], sl::Rgb(9, 9, 9)) << "the chooser starts from the button's colour";
    EXPECT_EQ(script.owners[0], d.get()) << "owned by the tab dialog";
    EXPECT_TRUE(d->UpdateButton()->isEnabled());
    EXPECT_EQ(Swatch(*d, c.swatch), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(sl::g_display.colour[c.setting], sl::Rgb(9, 9, 9)) << "nothing changes before the apply";
    EXPECT_EQ(main.Count(100), 0);

    Click(d->UpdateButton());
    // Checks all five colours, so a value stored under the wrong key shows up twice. For "Scale",
    // index 1, c2 must hold the chosen colour while c1 and c3 to c5 keep their start values.
    for (int i = 0; i < 5; ++i) {
        const ColourValue expected = i == c.setting ? sl::Rgb(0x12, 0x34, 0x56) : sl::DisplaySettings{}.colour[i];
        EXPECT_EQ(sl::g_display.colour[i], expected) << "c" << i + 1;
    }
    EXPECT_EQ(main.Count(100), 1);
    EXPECT_EQ(main.sent.size(), 1u);
    EXPECT_FALSE(d->UpdateButton()->isEnabled());
    EXPECT_EQ(Swatch(*d, c.swatch), QColor(0x12, 0x34, 0x56)) << "reloaded from the settings";
}

// The empty first argument gives the suite no prefix, and the last one names each case after its
// `name`. gtest needs those names to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    , DlgSetColourTest,
    ::testing::Values(ColourCase{"Data", TDlg100::IdData, TDlg100::IdDataSwatch, 0},
                      ColourCase{"Scale", TDlg100::IdScale, TDlg100::IdScaleSwatch, 1},
                      ColourCase{"Background", TDlg100::IdBackground, TDlg100::IdBackgroundSwatch, 2},
                      ColourCase{"Frame", TDlg100::IdFrame, TDlg100::IdFrameSwatch, 3},
                      ColourCase{"Selection", TDlg100::IdSelection, TDlg100::IdSelectionSwatch, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DlgSetTest, CancelledOrUnchangedChoiceStillEnablesUpdateButKeepsTheColour) {
    sl::g_display.colour[0] = sl::Rgb(1, 2, 3);
    auto d = Open();
    // The custom-colour table lives longer than one test, so the later check is relative to the
    // value found here. The chooser adds 1 before it looks at `confirm`, hence the cancelled and
    // the confirmed call together give + 2.
    const ColourValue customBefore = sl::CustomColours()[0];

    script.confirm = false;
    Click(Page(*d, TDlg100::IdData));
    EXPECT_TRUE(d->UpdateButton()->isEnabled()) << "a click on a colour button counts as a change";
    EXPECT_EQ(d->DisplayPage()->PageColourValue(TDlg100::DATA), sl::Rgb(1, 2, 3));

    // Applying disables the button again; otherwise the check after the second click would pass on
    // the state left by the first.
    Click(d->UpdateButton());
    script.confirm = true;
    script.answer = sl::Rgb(1, 2, 3);  // confirmed, but the same colour
    Click(Page(*d, TDlg100::IdData));
    EXPECT_TRUE(d->UpdateButton()->isEnabled());
    EXPECT_EQ(d->DisplayPage()->PageColourValue(TDlg100::DATA), sl::Rgb(1, 2, 3));
    EXPECT_EQ(sl::CustomColours()[0], customBefore + 2) << "one custom-colour table for every use";
}

TEST_F(DlgSetTest, SliderEndsGiveTheCoarsestAndTheFinestPrecision) {
    // From precision 50 the slider stands at 50. Home moves it to 1, giving 100 - 1 = 99; End
    // moves it to 99, giving 1; Left moves it one step down to 49, giving 51.
    const struct {
        Qt::Key key;
        int precision;
    } cases[] = {{Qt::Key_Home, 99}, {Qt::Key_End, 1}, {Qt::Key_Left, 51}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.precision);
        sl::g_display.precision = 50;
        // The recorder serves all passes of the loop, so without this the count of one apply would
        // fail from the second pass on.
        main.sent.clear();
        auto d = Open();
        QSlider* slider = Slider(*d);
        slider->setFocus();
        QTest::keyClick(slider, c.key);
        EXPECT_TRUE(d->UpdateButton()->isEnabled());
        EXPECT_EQ(sl::g_display.precision, 50);
        Click(d->UpdateButton());
        EXPECT_EQ(sl::g_display.precision, c.precision);
        EXPECT_EQ(slider->value(), 100 - c.precision);
        EXPECT_EQ(main.Count(100), 1);
    }
}

TEST_F(DlgSetTest, ScaleUnitFollowsTheRadioButtonsAndOkAppliesAPendingChange) {
    sl::g_display.timeInMs = true;
    {
        auto d = Open();
        Click(Page(*d, TDlg100::IdSample));
        EXPECT_TRUE(d->UpdateButton()->isEnabled());
        Click(d->Control(TDlgOpt2::IdOk));
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_FALSE(sl::g_display.timeInMs);
        EXPECT_EQ(main.Count(100), 1);
    }
    {
        auto d = Open();
        EXPECT_TRUE(Radio(*d, TDlg100::IdSample)->isChecked()) << "loaded from the settings";
        Click(Page(*d, TDlg100::IdMs));
        Click(d->UpdateButton());
        EXPECT_TRUE(sl::g_display.timeInMs);
        // Nothing pending: OK closes without a second apply.
        Click(d->Control(TDlgOpt2::IdOk));
        // The recorder is not cleared between the two blocks: one apply came from OK in the first
        // and one from 更新 in the second. A third would mean that OK applied with nothing pending.
        EXPECT_EQ(main.Count(100), 2);
    }
}

TEST_F(DlgSetTest, DefaultThenCancelLeavesTheSettingsAlone) {
    // Every value differs from its start value (precision 30 instead of 50, samples instead of
    // ms), so settings overwritten by the defaults cannot be mistaken for untouched ones.
    const sl::DisplaySettings custom{
        {sl::Rgb(1, 1, 1), sl::Rgb(2, 2, 2), sl::Rgb(3, 3, 3), sl::Rgb(4, 4, 4), sl::Rgb(5, 5, 5)}, 30, false};
    sl::g_display = custom;
    auto d = Open();
    Click(Page(*d, TDlg100::IdDefault));
    EXPECT_TRUE(d->UpdateButton()->isEnabled());
    const QPalette pal = d->DisplayPage()->palette();
    // The page already shows the default while the setting still holds its custom colour; this
    // proves there was something pending for Cancel to drop.
    EXPECT_EQ(Swatch(*d, TDlg100::IdSelectionSwatch), sl::ResolveColour(sl::SysColourRef(sl::SYS_ACTIVECAPTION), pal));
    Click(d->Control(TDlgOpt2::IdCancel));
    EXPECT_EQ(d->result(), QDialog::Rejected);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sl::g_display.colour[i], custom.colour[i]) << i;
    EXPECT_EQ(sl::g_display.precision, 30);
    EXPECT_FALSE(sl::g_display.timeInMs);
    EXPECT_TRUE(main.sent.empty());
}

TEST_F(DlgSetTest, DefaultAppliedGivesTheSystemColourReferences) {
    for (int i = 0; i < 5; ++i) sl::g_display.colour[i] = sl::Rgb(7, 7, 7);
    auto d = Open();
    Click(Page(*d, TDlg100::IdDefault));
    Click(d->UpdateButton());
    // Compares the stored values themselves, not the colours they resolve to on screen.
    const sl::DisplaySettings start;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sl::g_display.colour[i], start.colour[i]) << "c" << i + 1;
}

TEST_F(DlgSetTest, TabChangeDropsAPendingColourAndDisablesUpdate) {
    script.answer = sl::Rgb(200, 0, 0);
    auto d = Open();
    const QColor before = Swatch(*d, TDlg100::IdDataSwatch);
    Click(Page(*d, TDlg100::IdData));
    // Makes sure the pending colour was really shown; otherwise finding the old colour after the
    // tab change would prove nothing.
    ASSERT_EQ(Swatch(*d, TDlg100::IdDataSwatch), QColor(200, 0, 0));

    ClickTab(*d, TDlgOpt2::TAB_DEVICE);
    EXPECT_FALSE(d->DisplayPage()->isVisible());
    EXPECT_TRUE(d->DevicePage()->isVisible());
    EXPECT_FALSE(d->UpdateButton()->isEnabled());
    ClickTab(*d, TDlgOpt2::TAB_DISPLAY);
    EXPECT_TRUE(d->DisplayPage()->isVisible());
    EXPECT_FALSE(d->UpdateButton()->isEnabled());
    EXPECT_EQ(Swatch(*d, TDlg100::IdDataSwatch), before);

    Click(d->Control(TDlgOpt2::IdOk));
    EXPECT_TRUE(main.sent.empty()) << "OK after the tab change applies nothing";
    EXPECT_EQ(sl::g_display.colour[0], sl::DisplaySettings{}.colour[0]);
}

// The tab dialog and its pages share control numbers (101 is the tab control
// and the device page's output group): each control answers with its own
// dialog's topic.
TEST_F(DlgSetTest, ContextMenuShowsTheTopicOfTheControlsOwnDialog) {
    auto d = Open();
    std::vector<std::pair<int, int>> shown;
    // Takes the place of the popup and notes which dialog and control number the topic was looked
    // up for. The hook that was installed before goes back at the end of the test.
    auto previous = sl::SetTopicPopupHook([&](QWidget*, int dialog, int control, const QString& html) {
        EXPECT_FALSE(html.isEmpty());
        shown.push_back({dialog, control});
    });
    QWidget* devicePage = d->DevicePage();
    const struct {
        QWidget* control;
        int dialog, id;
    } cases[] = {
        {d->Tabs(), TDlgOpt2::DialogId, TDlgOpt2::IdTab},
        {d->UpdateButton(), TDlgOpt2::DialogId, TDlgOpt2::IdUpdate},
        {Page(*d, TDlg100::IdPrecision), TDlg100::DialogId, TDlg100::IdPrecision},
        {Page(*d, TDlg100::IdFrame), TDlg100::DialogId, TDlg100::IdFrame},
        {sl::FindControl(devicePage, sl::TDlgO4::IdOutGroup), sl::TDlgO4::DialogId, sl::TDlgO4::IdOutGroup},
        {sl::FindControl(devicePage, sl::TDlgO4::IdInList), sl::TDlgO4::DialogId, sl::TDlgO4::IdInList},
        {d->DataPage()->Control(sl::TDlgData::IdLevels), sl::TDlgData::DialogId, sl::TDlgData::IdLevels},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.control, nullptr) << c.id;
        shown.clear();
        // The event carries both the local and the global position, as one from the mouse would.
        // sendEvent returns after delivery, so `shown` can be read at once.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(2, 2), c.control->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(c.control, &menu);
        // Compares the whole list, so a second answer, for example from a parent dialog that also
        // handles the event, fails as well as a wrong number.
        EXPECT_EQ(shown, (std::vector<std::pair<int, int>>{{c.dialog, c.id}})) << c.dialog << "_" << c.id;
    }
    sl::SetTopicPopupHook(previous);
}

TEST(DlgSetSwatch, SunkenEdgeDarkOnTheLeftAndTopLightOnTheRightAndBottom) {
    const QColor f(10, 20, 30), k(0, 0, 0), l(255, 255, 255);
    const QImage img = sl::SwatchImage(4, 3, f, k, l);
    ASSERT_EQ(img.size(), QSize(4, 3));
    // Where a dark and a light edge meet, the light one wins: the top right and bottom left pixels
    // are l. With one pixel of edge on each side, a 4 x 3 image leaves just the two middle pixels
    // of row 1 for the fill.
    const QColor expected[3][4] = {{k, k, k, l}, {k, f, f, l}, {l, l, l, l}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(img.pixelColor(x, y), expected[y][x]) << x << "," << y;
    EXPECT_TRUE(sl::SwatchImage(0, 5, f, k, l).isNull());
}

TEST(DlgSetDriverVersion, HighAndLowByteOfTheLowWord) {
    const struct {
        std::uint32_t version;
        // 0x12345678 has the low word 0x5678, so it reads 0x56 = 86 and 0x78 = 120, and the high
        // word is ignored. The bytes are printed in decimal without padding: 0x040A gives "4.10".
        const char* text;
    } cases[] = {{0x0501, "5.1"}, {0x040A, "4.10"}, {0, "0.0"}, {0x12345678u, "86.120"}, {0xFFFF, "255.255"}};
    for (const auto& c : cases) EXPECT_EQ(sl::DriverVersionText(c.version), QString::fromLatin1(c.text)) << c.text;
}

// The whole program: the menu command opens the dialog on the main window,
// and an applied colour reaches both views' pictures.
class DlgSetShellTest : public sltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Set after the base class's SetUp, so the test starts from the default settings whatever
        // that step leaves in them.
        sl::g_display = sl::DisplaySettings{};
        previous_ = sl::SetColourChooser([](QWidget*, ColourValue& c, ColourValue*) {
            c = sl::Rgb(0x12, 0x34, 0x56);
            return true;
        });
    }
    void TearDown() override {
        // Undoes SetUp in reverse: first the chooser, then the shell. The settings are reset last,
        // when the shell has been torn down.
        sl::SetColourChooser(std::move(previous_));
        ShellTest::TearDown();
        sl::g_display = sl::DisplaySettings{};
    }
    sl::ColourChooser previous_;
};

TEST_F(DlgSetShellTest, MenuCommandOpensTheDialogAndAppliedColoursRedrawBothViews) {
    Start(QString(), true);
    QAction* action = app->Commands()->Action(sl::CM_SETTINGS);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QString::fromUtf8("設定(&P)..."));
    EXPECT_EQ(action->statusTip(), QString::fromUtf8("設定ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽを表示する"));

    bool seen = false;
    // The starting values are chosen to fail: if the timer's function never gets to measure, 1 is
    // not 0 and 0 is not above 0.5.
    double w1Before = 1, w1After = 0, w2After = 0;
    const QColor chosen(0x12, 0x34, 0x56);
    const int precisionBefore = sl::g_display.precision;
    // Has to be queued before the trigger, which does not return while the modal dialog is open.
    // The timer then fires inside the dialog's own event loop, while the locals captured by
    // reference are still alive.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* d = qobject_cast<TDlgOpt2*>(modal);
        if (!d) {
            if (modal) modal->close();  // never leave the test blocked
            return;
        }
        seen = true;
        EXPECT_EQ(d->parentWidget(), Main());
        w1Before = Share(W1()->WavePicture(), chosen);
        Click(d->DisplayPage()->Control(TDlg100::IdBackground));
        QSlider* slider = qobject_cast<QSlider*>(d->DisplayPage()->Control(TDlg100::IdPrecision));
        slider->setFocus();
        // End puts the slider at 99, so the apply stores precision 100 - 99 = 1.
        QTest::keyClick(slider, Qt::Key_End);
        Click(d->UpdateButton());
        // Measured while the dialog is still open: the views have to take the new colour from the
        // apply, not from the dialog closing.
        w1After = Share(W1()->WavePicture(), chosen);
        w2After = Share(W2()->WavePicture(), chosen);
        Click(d->Control(TDlgOpt2::IdCancel));  // what was applied stays
    });
    action->trigger();
    ASSERT_TRUE(seen) << "the command ran the settings dialog modally";
    EXPECT_EQ(w1Before, 0.0);
    // More than half is enough, since whatever else a view draws covers part of its background.
    EXPECT_GT(w1After, 0.5) << "Window1's background is the chosen colour";
    EXPECT_GT(w2After, 0.5) << "Window2's background is the chosen colour";
    EXPECT_EQ(sl::g_display.colour[2], sl::Rgb(0x12, 0x34, 0x56));
    EXPECT_EQ(sl::g_display.precision, 1);
    // Without a different value beforehand, finding 1 after the apply would not show that anything
    // was stored.
    EXPECT_NE(precisionBefore, 1);
}

TEST_F(DlgSetTest, EnvelopeBoxHasItsHelpLineAndWhatsThisAndFitsThePrecisionGroup) {
    auto d = Open();
    auto* box = qobject_cast<QCheckBox*>(Page(*d, TDlg100::IdEnvelope));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QString::fromUtf8("包絡線で表示"));
    EXPECT_FALSE(box->isChecked());  // off at the start values
    EXPECT_FALSE(box->statusTip().isEmpty());
    EXPECT_TRUE(box->whatsThis().contains(QString::fromUtf8("最小値から最大値")));
    // Whole, inside its group, its text not cut, over no other control.
    const QRect r = box->geometry();
    EXPECT_TRUE(Page(*d, TDlg100::IdPrecisionGroup)->geometry().contains(r));
    // The size hint is the width the box wants for its indicator and full text; a narrower
    // rectangle would cut the text.
    EXPECT_LE(box->sizeHint().width(), r.width());
    for (int id : {TDlg100::IdPrecision, TDlg100::IdUnitGroup, TDlg100::IdMs, TDlg100::IdSample})
        EXPECT_FALSE(Page(*d, id)->geometry().intersects(r)) << id;
}

TEST_F(DlgSetTest, EnvelopeIsStoredOnApplyAndDroppedByCancelAndTabChange) {
    {
        auto d = Open();
        QWidget* box = Page(*d, TDlg100::IdEnvelope);
        Click(box);
        EXPECT_TRUE(d->UpdateButton()->isEnabled());
        EXPECT_FALSE(sl::g_display.envelope) << "nothing before apply";
        Click(d->UpdateButton());
        EXPECT_TRUE(sl::g_display.envelope);
        EXPECT_EQ(main.Count(100), 1);
        Click(box);  // off again, then dropped by the tab change
        ClickTab(*d, TDlgOpt2::TAB_DEVICE);
        ClickTab(*d, TDlgOpt2::TAB_DISPLAY);
        // The apply stored true, the click then cleared the box, and coming back to the tab loaded
        // true again. The same widget is used throughout, so the pointer stays valid across the
        // tab changes.
        EXPECT_TRUE(qobject_cast<QCheckBox*>(box)->isChecked());
    }
    {
        auto d = Open();
        auto* box = qobject_cast<QCheckBox*>(Page(*d, TDlg100::IdEnvelope));
        EXPECT_TRUE(box->isChecked()) << "loaded from the setting";
        Click(box);
        Click(d->Control(TDlgOpt2::IdCancel));
        EXPECT_TRUE(sl::g_display.envelope);
        // Still the one apply of the first block; Cancel sent nothing.
        EXPECT_EQ(main.Count(100), 1);
    }
}

}  // namespace

// The data page: the undo levels, typed into their box, stored on apply
// only and sent with 32697 code 102; what the box takes lies in 1..999.
TEST_F(DlgSetTest, TheDataPageSetsTheUndoLevels) {
    struct Case {
        const char* typed;
        bool apply;  // 更新, else a tab change drops it
        int levels;  // g_undo.levels afterwards
    };
    // "5" is stored. "50" is pending until the tab change drops it, so 1 stays. "0" lies below the
    // range, so the box falls back to 1 and nothing is pending. Of "12345" the box takes 123 and
    // refuses the 4, because 1234 is above 999.
    for (const Case& c : {Case{"5", true, 5}, Case{"50", false, 1}, Case{"0", true, 1}, Case{"12345", true, 123}}) {
        SCOPED_TRACE(c.typed);
        sl::g_undo = sl::UndoSettings{};
        main.sent.clear();
        auto d = Open();
        ClickTab(*d, TDlgOpt2::TAB_DATA);
        QSpinBox* box = d->DataPage()->Levels();
        ASSERT_TRUE(box->isVisible());
        EXPECT_EQ(box->value(), 1) << "the default";
        EXPECT_FALSE(box->statusTip().isEmpty());
        box->setFocus();
        // The typed digits must replace the 1 in the box, not be added to it.
        box->selectAll();
        QTest::keyClicks(box, QString::fromLatin1(c.typed));
        // Leaving the box makes it settle its text; this is where an unfinished "0" turns back
        // into a valid value.
        QTest::keyClick(box, Qt::Key_Tab);
        EXPECT_EQ(d->UpdateButton()->isEnabled(), box->value() != 1);
        if (c.apply) {
            if (d->UpdateButton()->isEnabled()) Click(d->UpdateButton());
        } else {
            ClickTab(*d, TDlgOpt2::TAB_DISPLAY);
            ClickTab(*d, TDlgOpt2::TAB_DATA);
            EXPECT_EQ(box->value(), 1) << "reloaded from the setting";
        }
        EXPECT_EQ(sl::g_undo.levels, c.levels);
        // The levels start at 1, so any other value means an apply took place. For "50" and "0"
        // they stay at 1 and no message may have been sent.
        EXPECT_EQ(main.Count(sl::APPLY_DATA), c.levels != 1 ? 1 : 0);
    }
}
