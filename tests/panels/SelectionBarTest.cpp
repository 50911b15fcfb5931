// The selection bar and the overview bar inside the whole program: typed
// bounds and spin steps go to the active view through the main window and
// the limited values come back; drags in a view or in the overview show up
// in the fields at once.
#include <QDockWidget>
#include <QLineEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolButton>

#include "panels/DlgArea.h"
#include "panels/Wnd5.h"
#include "platform/qt/Colours.h"
#include "platform/qt/DialogUnits.h"
#include "tests/shell/ShellFixture.h"
#include "view/Shared.h"

namespace sltest {
namespace {

using sl::Send;

// Fixture for the tests of both bars in a running program. The helpers change the selection from
// one side, by setting it in the view or typing it into a field, and ExpectShown then compares the
// view with the fields.
class BarsTest : public ShellTest {
protected:
    // A shown program with Window1 of 1000 frames.
    void StartWith1000() {
        // With 1000 frames the last valid bound is 999, on which the limits in the tables below
        // rest. A failed ASSERT leaves only this helper, not the test that called it.
        Start(MakeWav("a.wav", 1000), true);
        ASSERT_NE(Bar(), nullptr);
        ASSERT_NE(Overview(), nullptr);
        ASSERT_EQ(W1()->wave->length, 1000u);
    }
    sl::TDlgArea* Bar() const { return Main()->selectionBar; }
    sl::TWnd5* Overview() const { return Main()->overviewBar; }
    // The active view gets the selection the way every command leaves it.
    void Select(TWnd1* v, std::uint32_t s, std::uint32_t e) {
        // Writing the members alone tells no one; the refresh message makes the main window bring
        // the bars up to date. v must be the active view, since the fields show that one.
        v->selStart = s;
        v->selEnd = e;
        Send(Main(), sl::WM_USER, sl::USER_REFRESH);
    }
    // Replaces a field's text by real key presses and confirms with Enter.
    void TypeAndEnter(QLineEdit* field, const QString& text) {
        // The keys arrive one by one, so the field can refuse a single character: "4x2" leaves 42.
        // With an empty text nothing is typed after Backspace, and Enter confirms an empty field.
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    // The fields are compared as text, so an equal number written differently, such as "012",
    // would fail here.
    void ExpectShown(TWnd1* v, std::uint32_t s, std::uint32_t e) {
        EXPECT_EQ(v->selStart, s);
        EXPECT_EQ(v->selEnd, e);
        EXPECT_EQ(Bar()->startField()->text(), QString::number(s));
        EXPECT_EQ(Bar()->endField()->text(), QString::number(e));
    }
};

TEST_F(BarsTest, TheFrameMakesBothBarsAndBindsTheActiveView) {
    StartWith1000();
    EXPECT_EQ(Bar()->startField()->text(), QStringLiteral("0"));
    EXPECT_EQ(Bar()->endField()->text(), QStringLiteral("0"));
    EXPECT_TRUE(Frame()->Dock(TSDIDecFrame::BAR_SELECTION)->isAncestorOf(Bar()));
    EXPECT_TRUE(Frame()->Dock(TSDIDecFrame::BAR_OVERVIEW)->isAncestorOf(Overview()));
    EXPECT_EQ(Overview()->View(), W1());
    EXPECT_EQ(sl::ControlId(Bar()->startField()), 220);
    EXPECT_EQ(sl::ControlId(Bar()->endArrows()), 223);
    // The test sends no refresh of its own: activating Window2 has to be enough to bind the
    // overview to it.
    Send(Main(), sl::MSG_NOTIFY, sl::NOTIFY_ACTIVATE, 2);
    EXPECT_EQ(Overview()->View(), W2()) << "the refresh binds the new active view";
}

// Each row starts from the selection 10..20, types text into one field and names the bounds the
// view must then have.
struct TypeCase {
    const char* name;
    bool endField;
    const char* text;
    std::uint32_t wantStart, wantEnd;
    const char* startText = nullptr;  // the start field afterwards, when not the number
};
void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << c.name << ": \"" << c.text << "\" typed into the " << (c.endField ? "end" : "start") << " field -> "
        << c.wantStart << ".." << c.wantEnd;
}

// BarsTest is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in the Test base a second time.
class TypedBounds : public BarsTest, public ::testing::WithParamInterface<TypeCase> {};

// The typed number travels from the field to the view and back: the view's bounds, the fields and
// the shared CurrentDataInfo must agree afterwards.
TEST_P(TypedBounds, TheEditedFieldWinsAndLimitedValuesComeBack) {
    const TypeCase& c = GetParam();
    StartWith1000();
    Select(W1(), 10, 20);
    ASSERT_EQ(Bar()->startField()->text(), QStringLiteral("10"));
    ASSERT_EQ(Bar()->endField()->text(), QStringLiteral("20"));
    TypeAndEnter(c.endField ? Bar()->endField() : Bar()->startField(), QString::fromLatin1(c.text));
    // ExpectShown cannot serve here: the start field stays empty while the bound it stands for is
    // 0, so the text and the number are checked apart.
    if (c.startText) {
        EXPECT_EQ(W1()->selStart, c.wantStart);
        EXPECT_EQ(W1()->selEnd, c.wantEnd);
        EXPECT_EQ(Bar()->startField()->text(), QString::fromLatin1(c.startText));
    } else {
        ExpectShown(W1(), c.wantStart, c.wantEnd);
    }
    EXPECT_EQ(sl::CurrentDataInfo.selStart, c.wantStart);
    EXPECT_EQ(sl::CurrentDataInfo.selEnd, c.wantEnd);
}

// The bound just typed pushes the other one along: start 30 is past end 20 and gives 30..30, end 5
// gives 5..5. Numbers past the data become 999, so a start of 5000 takes the end with it to
// 999..999.
INSTANTIATE_TEST_SUITE_P(Cases, TypedBounds,
                         ::testing::Values(TypeCase{"start_past_end_drags_end", false, "30", 30, 30},
                                           TypeCase{"end_before_start_drags_start", true, "5", 5, 5},
                                           TypeCase{"end_within", true, "500", 10, 500},
                                           TypeCase{"end_beyond_data", true, "99999", 10, 999},
                                           TypeCase{"start_beyond_data", false, "5000", 999, 999},
                                           TypeCase{"empty_reads_zero_and_stays_empty", false, "", 0, 20, ""},
                                           TypeCase{"letters_are_refused", true, "4x2", 10, 42}),
                         [](const auto& info) { return std::string(info.param.name); });

// In a Qt dialog Escape normally rejects and hides it, which must not happen to a docked bar.
// Escape must not take back the confirmed 15 either.
TEST_F(BarsTest, EnterAndEscapeKeepTheBarOpen) {
    StartWith1000();
    Select(W1(), 10, 20);
    TypeAndEnter(Bar()->startField(), QStringLiteral("15"));
    QTest::keyClick(Bar()->startField(), Qt::Key_Escape);
    EXPECT_TRUE(Bar()->isVisible());
    EXPECT_TRUE(Frame()->BarVisible(TSDIDecFrame::BAR_SELECTION));
    ExpectShown(W1(), 15, 20);
}

// startArrows chooses the pair of arrows and up the button in it; one click is one step.
struct SpinCase {
    const char* name;
    std::uint32_t start, end;
    bool startArrows;
    bool up;
    std::uint32_t wantStart, wantEnd;
};
void PrintTo(const SpinCase& c, std::ostream* os) {
    *os << c.name << ": " << c.start << ".." << c.end << ", " << (c.startArrows ? "start" : "end") << " arrow "
        << (c.up ? "up" : "down") << " -> " << c.wantStart << ".." << c.wantEnd;
}

class SpinSteps : public BarsTest, public ::testing::WithParamInterface<SpinCase> {};

TEST_P(SpinSteps, UpperArrowRaisesLowerArrowLowersWithinLimits) {
    const SpinCase& c = GetParam();
    StartWith1000();
    Select(W1(), c.start, c.end);
    sl::SpinArrows* arrows = c.startArrows ? Bar()->startArrows() : Bar()->endArrows();
    // A real click on the button is used, so the whole way from the arrow through the main window
    // to the view and back is covered.
    QTest::mouseClick(c.up ? arrows->upButton() : arrows->downButton(), Qt::LeftButton);
    ExpectShown(W1(), c.wantStart, c.wantEnd);
}

// Unlike a typed number, a step never pushes the other bound. From 50..50 the start's upper arrow
// and the end's lower arrow change nothing, while the start's lower arrow gives 49..50. The data's
// ends, 0 and 999, stop a step as well.
INSTANTIATE_TEST_SUITE_P(Cases, SpinSteps,
                         ::testing::Values(SpinCase{"end_up", 10, 20, false, true, 10, 21},
                                           SpinCase{"end_up_at_last_frame", 10, 999, false, true, 10, 999},
                                           SpinCase{"end_down_at_start", 50, 50, false, false, 50, 50},
                                           SpinCase{"start_down_at_zero", 0, 20, true, false, 0, 20},
                                           SpinCase{"start_down_when_equal", 50, 50, true, false, 49, 50},
                                           SpinCase{"start_up_to_end", 49, 50, true, true, 50, 50},
                                           SpinCase{"start_up_limited_by_end", 50, 50, true, true, 50, 50}),
                         [](const auto& info) { return std::string(info.param.name); });

// A refresh may come while the user is editing. It must compare the field's number with the
// selection and write only when they differ, or the caret and the typed text would be lost.
TEST_F(BarsTest, ARefreshLeavesAFieldThatShowsTheValueAlone) {
    StartWith1000();
    Select(W1(), 12, 40);
    QLineEdit* start = Bar()->startField();
    start->setFocus();
    // QLineEdit::setText moves the caret to the end, so a caret still at 1 after the refresh shows
    // that the text was not set again.
    start->setCursorPosition(1);  // the caret between the digits
    Send(Main(), sl::WM_USER, sl::USER_REFRESH);
    EXPECT_EQ(start->text(), QStringLiteral("12"));
    EXPECT_EQ(start->cursorPosition(), 1);
    // Text the user is typing that means the same number stays as typed.
    start->setText(QStringLiteral("012"));
    // setText left the caret at 3, so it is moved to 2 for the same reason.
    start->setCursorPosition(2);
    Send(Main(), sl::WM_USER, sl::USER_REFRESH);
    EXPECT_EQ(start->text(), QStringLiteral("012"));
    EXPECT_EQ(start->cursorPosition(), 2);
    // A different number is replaced by the selection.
    start->setText(QStringLiteral("7"));
    // The 7 was never confirmed, so the selection still starts at 12 and the refresh puts that
    // back.
    Send(Main(), sl::WM_USER, sl::USER_REFRESH);
    EXPECT_EQ(start->text(), QStringLiteral("12"));
}

// A field's own text undo (Ctrl+Z in the box) and redo never bring back a
// number that is not the selection: what was confirmed is the selection.
TEST_F(BarsTest, AFieldsOwnUndoStillShowsTheSelection) {
    StartWith1000();
    // 181 and 400 differ from the numbers typed next, so an old value brought back by undo would
    // be noticed.
    Select(W1(), 181, 400);
    TypeAndEnter(Bar()->startField(), QStringLiteral("100"));
    TypeAndEnter(Bar()->endField(), QStringLiteral("299"));
    ExpectShown(W1(), 100, 299);
    // Both fields are tried, and after each key the view and both fields are checked, since undo
    // in one field could also upset the other.
    for (QLineEdit* field : {Bar()->endField(), Bar()->startField()}) {
        field->setFocus();
        for (const QKeySequence& key : {QKeySequence(QKeySequence::Undo), QKeySequence(QKeySequence::Redo)}) {
            QTest::keySequence(field, key);
            ExpectShown(W1(), 100, 299);
        }
    }
    // Typing not yet confirmed still undoes, back to the selection.
    QLineEdit* end = Bar()->endField();
    end->setFocus();
    // The 5 lands behind 299. 2995 is past the last frame but stays as typed, because limits are
    // applied only on confirming.
    QTest::keyClicks(end, QStringLiteral("5"));
    ASSERT_EQ(end->text(), QStringLiteral("2995"));
    QTest::keySequence(end, QKeySequence::Undo);
    EXPECT_EQ(end->text(), QStringLiteral("299"));
}

// Window1's length limits both views; a shorter Window2 limits its own
// bounds too, so a typed bound never lies outside the buffer it selects in.
struct OtherCase {
    const char* name;
    // Window1 always has 1000 frames here, so this length alone decides which of the two buffers
    // sets the limit.
    std::uint32_t window2Length;
    const char* text;
    std::uint32_t wantEnd;
};
void PrintTo(const OtherCase& c, std::ostream* os) {
    *os << c.name << ": Window2 of " << c.window2Length << " frames, \"" << c.text << "\" -> end " << c.wantEnd;
}

class Window2Bounds : public BarsTest, public ::testing::WithParamInterface<OtherCase> {};

// The refresh follows NewData so that the bar learns the new length before anything is typed. The
// bound must reach Window2, the active view, and leave Window1 alone.
TEST_P(Window2Bounds, BoundsStayInsideTheActiveBuffer) {
    const OtherCase& c = GetParam();
    StartWith1000();
    Send(Main(), sl::MSG_NOTIFY, sl::NOTIFY_ACTIVATE, 2);
    W2()->NewData(c.window2Length, 8, 1, 11025);
    Send(Main(), sl::WM_USER, sl::USER_REFRESH);
    TypeAndEnter(Bar()->endField(), QString::fromLatin1(c.text));
    ExpectShown(W2(), 0, c.wantEnd);
    EXPECT_EQ(W1()->selEnd, 0u) << "Window1 keeps its own selection";
}

// The limit is the last frame of the shorter buffer: lengths 1000 and 2000 give 999 for a typed
// 1500, and 1000 and 100 give 99 for a typed 500.
INSTANTIATE_TEST_SUITE_P(Cases, Window2Bounds,
                         ::testing::Values(OtherCase{"longer_window2_uses_window1_length", 2000, "1500", 999},
                                           OtherCase{"shorter_window2_its_own_end", 100, "500", 99}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BarsTest, DraggingInAViewShowsInTheFieldsAtOnce) {
    StartWith1000();
    QWidget* client = W1()->Client();
    const int y = W1()->ClientHeight() / 2;
    QTest::mousePress(client, Qt::LeftButton, Qt::NoModifier, QPoint(60, y));
    QTest::mouseMove(client, QPoint(160, y));
    // The frames under the mouse depend on the view's width, so they are read from the view
    // instead of being fixed numbers. The next check rules out an empty selection, with which the
    // rest would prove little.
    const std::uint32_t s = W1()->selStart, e = W1()->selEnd;
    ASSERT_LT(s, e);
    EXPECT_EQ(Bar()->startField()->text(), QString::number(s)) << "while the button is held";
    EXPECT_EQ(Bar()->endField()->text(), QString::number(e));
    QTest::mouseRelease(client, Qt::LeftButton, Qt::NoModifier, QPoint(160, y));
    ExpectShown(W1(), s, e);
    // ViewPicture has the selection drawn over the waveform and WavePicture has not, so at the
    // middle of the selection the top row must differ between them.
    const int x = Overview()->FrameToX((s + e) / 2);
    EXPECT_NE(Overview()->ViewPicture().pixel(x, 0), Overview()->WavePicture().pixel(x, 0))
        << "the overview shows the new selection";
}

// The overview shows 1000 frames on 378 pixels from x = 5, so x = 100 is trunc(95 / 0.378) = 251.
// Row 3 lies in the upper zone, where dragging selects instead of scrolling.
TEST_F(BarsTest, SelectingInTheOverviewReachesTheViewAndTheFields) {
    StartWith1000();
    sl::TWnd5* o = Overview();
    QTest::mousePress(o, Qt::LeftButton, Qt::NoModifier, QPoint(50, 3));  // frame 119
    QTest::mouseMove(o, QPoint(100, 3));                                  // frame 251
    EXPECT_EQ(Bar()->endField()->text(), QStringLiteral("251"));
    // The button is released at a new place with no move before it, so the release itself must
    // extend the selection from 251 to 383.
    QTest::mouseRelease(o, Qt::LeftButton, Qt::NoModifier, QPoint(150, 3));  // frame 383
    ExpectShown(W1(), 119, 383);
    EXPECT_EQ(sl::CurrentDataInfo.selEnd, 383u);
    // The time still belongs to the last move, not to the release: 251 / 11025 s is 22.77 ms,
    // shown without its fraction.
    EXPECT_EQ(Frame()->statusBar()->currentMessage(), QStringLiteral("Window1 : 22ms"))
        << "frame 251 at 11025 Hz under the mouse";
}

TEST_F(BarsTest, ScrollingTheViewMovesTheOverviewsRangeBar) {
    StartWith1000();
    QScrollBar* sb = W1()->ScrollBar();
    ASSERT_GT(sb->maximum(), 0) << "the view shows only a part";
    sl::TWnd5* o = Overview();
    const int h = sl::TWnd5::kHeight;
    const QRgb text = sl::ResolveColour(sl::SysColourRef(sl::SYS_BTNTEXT), o->palette()).rgb();
    // The range bar is drawn in the bottom row. With the view at frame 0 it begins at x = 5, where
    // the buffer starts.
    EXPECT_EQ(o->ViewPicture().pixel(5, h - 1), text);
    sb->setValue(sb->maximum());
    const int x1 = o->FrameToX(W1()->scrollPos);
    // The bar must have moved clear of x = 5, or the last check, that this pixel no longer has the
    // bar's colour, would mean nothing.
    ASSERT_GT(x1, 6);
    EXPECT_EQ(o->ViewPicture().pixel(x1, h - 1), text);
    EXPECT_NE(o->ViewPicture().pixel(5, h - 1), text);
}

TEST_F(BarsTest, NewDisplayColoursReachTheOverview) {
    StartWith1000();
    // g_display is shared by the whole program, so the colour is put back at the end. The check in
    // between is an EXPECT, which lets the test go on to that line even when it fails.
    const sl::ColourValue saved = sl::g_display.colour[2];
    sl::g_display.colour[2] = sl::Rgb(0x12, 0x34, 0x56);
    // Changing the global alone redraws nothing; this message makes the program take over the new
    // colours.
    Send(Main(), sl::MSG_DIALOG_APPLY, sl::APPLY_DISPLAY);
    // Pixel 1,1 lies left of x = 5, where the waveform begins, so it shows the plain background.
    EXPECT_EQ(Overview()->WavePicture().pixel(1, 1), qRgb(0x12, 0x34, 0x56));
    sl::g_display.colour[2] = saved;
}

}  // namespace
}  // namespace sltest
