// The mouse on a shown view: activation, cursor, selection drags and
// freehand drawing, driven by real mouse events on the client widget.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <cmath>

#include "ViewTestSupport.h"

namespace {

using sl::MSG_NOTIFY;

// Frame numbers serve as mouse positions here: the buffer has 1000 frames at zoom 1 with nothing
// scrolled, so At(300) is x 317. A test that zooms or scrolls can no longer use At.
class ViewMouse : public ::testing::Test {
protected:
    void SetUp() override {
        h.SetClient(1100, 300);  // 1000 frames at zoom 1 fit: frame s at x = 17 + s
        h.view->NewData(1000, 8, 1, 11025);
        // Both logs are emptied after the setup, so that front(), empty() and the exact counts see
        // only what a test's own events send.
        h.main.sent.clear();
        h.frame.sent.clear();
    }
    QWidget* client() { return h.view->Client(); }
    static QPoint At(std::uint32_t frame, int y = 100) { return QPoint(17 + int(frame), y); }
    void Press(std::uint32_t frame, Qt::KeyboardModifiers mods = {}, int y = 100) {
        QTest::mousePress(client(), Qt::LeftButton, mods, At(frame, y));
    }
    // The button argument is NoButton because no button changes in a move; the held one is passed
    // as the button state. sendEvent returns after the event is handled, so a test can check the
    // result at once.
    void Move(std::uint32_t frame, int y = 100, Qt::KeyboardModifiers mods = {}) {
        // A move with the button held, as the system delivers it.
        QMouseEvent e(QEvent::MouseMove, QPointF(At(frame, y)), client()->mapToGlobal(QPointF(At(frame, y))),
                      Qt::NoButton, Qt::LeftButton, mods);
        QApplication::sendEvent(client(), &e);
    }
    void Release(std::uint32_t frame, Qt::KeyboardModifiers mods = {}, int y = 100) {
        QTest::mouseRelease(client(), Qt::LeftButton, mods, At(frame, y));
    }
    ViewHarness h;
};

TEST_F(ViewMouse, PressIntoTheInactiveViewOnlyAsksToActivate) {
    h.view->fActive = false;
    // The cursor starts away from the pressed frame, so a press that was wrongly carried out would
    // show as 300 instead of 10.
    h.view->selStart = h.view->selEnd = 10;
    Press(300);
    Release(300);
    EXPECT_TRUE(h.main.Saw(MSG_NOTIFY, sl::NOTIFY_ACTIVATE, 1));
    EXPECT_EQ(h.view->selStart, 10u);
    EXPECT_FALSE(h.view->fDrag);
    EXPECT_EQ(h.main.Count(MSG_NOTIFY, 1), 0) << "no select-mode press handled";
    EXPECT_EQ(h.main.Count(MSG_NOTIFY, sl::NOTIFY_SEL_END), 0);
    EXPECT_EQ(h.parent->focusWidget(), h.parent.get()) << "the main window takes the keyboard focus";
}

// A selection whose start and end are equal is the cursor. Row 60 lies between the grid lines at
// 16 and 83 and away from the silent waveform at 150, so the pixel shows the cursor line alone.
TEST_F(ViewMouse, ClickPlacesTheCursorAndReports) {
    Press(300);
    EXPECT_TRUE(h.view->fDrag);
    EXPECT_TRUE(h.main.Saw(MSG_NOTIFY, 1, 0)) << "the view's number: a press was handled";
    Release(300);
    EXPECT_FALSE(h.view->fDrag);
    EXPECT_EQ(h.view->selStart, 300u);
    EXPECT_EQ(h.view->selEnd, 300u);
    EXPECT_TRUE(h.main.Saw(MSG_NOTIFY, sl::NOTIFY_SEL_END, 0));
    EXPECT_EQ(h.Pixel(317, 60), kSel) << "cursor line";
}

TEST_F(ViewMouse, MovesReportTheTimeUnderTheMouseToTheFrame) {
    QTest::mouseMove(client(), At(441));
    // The time is in tenths of a millisecond, taken at the frame number plus one and truncated:
    // 442 * 10000 / 11025 = 400.9 gives 400.
    EXPECT_TRUE(h.frame.Saw(MSG_NOTIFY, 1, std::intptr_t(std::trunc(442 * 10000.0 / 11025))));
    QTest::mouseMove(client(), QPoint(5, 100));  // left margin: frame 0
    EXPECT_TRUE(h.frame.Saw(MSG_NOTIFY, 1, 0)) << "frame 1 is 0.9 tenths of a ms";
    EXPECT_TRUE(h.main.sent.empty()) << "moves without a drag tell the main window nothing";
}

// The pressed frame 500 stays the anchor for the whole drag. Moving left of it makes the mouse
// position selStart and the anchor selEnd, so start never exceeds end. The two moves account for
// both drag notices, and the release for the one end notice.
TEST_F(ViewMouse, DragSelectsInAscendingOrder) {
    Press(500);
    Move(400);
    EXPECT_EQ(h.view->selStart, 400u);
    EXPECT_EQ(h.view->selEnd, 500u);
    EXPECT_EQ(h.Pixel(17 + 450, 60), kSel) << "recomposed while dragging";
    Move(200);
    Release(200);
    EXPECT_EQ(h.view->selStart, 200u);
    EXPECT_EQ(h.view->selEnd, 500u);
    EXPECT_EQ(h.main.Count(MSG_NOTIFY, sl::NOTIFY_SEL_DRAG), 2);
    EXPECT_EQ(h.main.Count(MSG_NOTIFY, sl::NOTIFY_SEL_END), 1);
}

// Under Shift the selection fields follow the mouse but the picture lags behind. Frame 200 is in
// the middle of the dragged range, so its pixel tells whether the range has been painted.
TEST_F(ViewMouse, ShiftKeepsTheScreenUntilTheRelease) {
    Press(100, Qt::ShiftModifier);
    Move(300, 100, Qt::ShiftModifier);
    EXPECT_EQ(h.view->selEnd, 300u);
    EXPECT_EQ(h.Pixel(17 + 200, 60), kBack) << "not recomposed under Shift";
    Release(300, Qt::ShiftModifier);
    EXPECT_EQ(h.Pixel(17 + 200, 60), kSel) << "the release shows the selection";
}

struct CtrlCase {
    const char* name;
    std::uint32_t selStart, selEnd, press;
    std::uint32_t wantStart, wantEnd;
};
// GoogleTest finds this overload through the argument's namespace and prints the case in words
// when a test fails.
void PrintTo(const CtrlCase& c, std::ostream* os) {
    *os << c.name << ": selection " << c.selStart << ".." << c.selEnd << ", Ctrl+press at " << c.press << " -> "
        << c.wantStart << ".." << c.wantEnd;
}

class ViewCtrlPress : public ViewMouse, public ::testing::WithParamInterface<CtrlCase> {};

// Ctrl extends only when start equals end: a cursor at 300 and a press at 800 give 300..800, and a
// press at 100 gives 100..300. With a real range 300..800 the press at 500 acts like a plain click
// and leaves a cursor there.
TEST_P(ViewCtrlPress, ExtendsFromTheCursorOnly) {
    const CtrlCase& c = GetParam();
    h.view->selStart = c.selStart;
    h.view->selEnd = c.selEnd;
    Press(c.press, Qt::ControlModifier);
    Release(c.press, Qt::ControlModifier);
    EXPECT_EQ(h.view->selStart, c.wantStart);
    EXPECT_EQ(h.view->selEnd, c.wantEnd);
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewCtrlPress,
                         ::testing::Values(CtrlCase{"right_of_cursor", 300, 300, 800, 300, 800},
                                           CtrlCase{"left_of_cursor", 300, 300, 100, 100, 300},
                                           CtrlCase{"into_a_selection_collapses", 300, 800, 500, 500, 500}),
                         [](const auto& info) { return std::string(info.param.name); });

// The plain click sets the anchor 600, and the double click with Ctrl has to extend from it to
// 900. mouseDClick leaves the drag open, so the test sends the release itself. The count of 2 is
// one press notice for the click and one for the double click.
TEST_F(ViewMouse, DoubleClickIsASecondPress) {
    QTest::mouseClick(client(), Qt::LeftButton, {}, At(600));
    QTest::mouseDClick(client(), Qt::LeftButton, Qt::ControlModifier, At(900));
    EXPECT_TRUE(h.view->fDrag);
    Release(900, Qt::ControlModifier);
    EXPECT_EQ(h.view->selStart, 600u);
    EXPECT_EQ(h.view->selEnd, 900u);
    EXPECT_FALSE(h.view->fDrag);
    EXPECT_EQ(h.main.Count(MSG_NOTIFY, 1), 2);
}

// The mouse jumps ten frames in one move, and the frames between get values on a straight line:
// 255 / 10 = 25.5 a frame, truncated, so frame 11 holds 25 and frame 12 holds 51. Frames 9 and 21
// prove that the stroke does not spill over its ends.
TEST_F(ViewMouse, FreehandStrokeInterpolatesAFastJump) {
    h.view->SetMouseMode(sl::CM_EDITMODE);
    h.PartnerTakesUndo();
    const int bottom = h.view->ClientHeight() - 1;  // value 0
    Press(10, {}, bottom);
    Move(20, 0);  // value 255
    Release(20, {}, 0);
    const std::vector<std::uint32_t> line = {0, 25, 51, 76, 102, 127, 153, 178, 204, 229, 255};
    for (std::uint32_t i = 0; i < line.size(); ++i) EXPECT_EQ(h.view->wave->DataRead(10 + i, 0), line[i]) << i;
    EXPECT_EQ(h.view->wave->DataRead(9, 0), 128u);
    EXPECT_EQ(h.view->wave->DataRead(21, 0), 128u);
    EXPECT_TRUE(h.view->fEditChange);
    // The stroke is one operation for the main window, with an undo copy.
    ASSERT_GE(h.main.sent.size(), 2u);
    EXPECT_EQ(h.main.sent.front(), (SentMessage{sl::WM_USER, 1, 0}));
    EXPECT_TRUE(h.ViewTookUndo());
    EXPECT_EQ(h.main.sent.back(), (SentMessage{sl::WM_USER, 2, 0}));
    EXPECT_EQ(h.main.Count(MSG_NOTIFY, sl::NOTIFY_SEL_END), 0);
}

// Frames outside 100..200 keep 128, with both selection ends writable. The undo range still spans
// the stroke 50..250, so it does not depend on the selection.
TEST_F(ViewMouse, FreehandIsConfinedToTheSelectionButSavesTheWholeStroke) {
    h.view->SetMouseMode(sl::CM_EDITMODE);
    h.view->selStart = 100;
    h.view->selEnd = 200;
    Press(50, {}, 0);
    Move(150, 0);
    Move(250, 0);
    Release(250, {}, 0);
    for (std::uint32_t i = 40; i <= 260; ++i)
        EXPECT_EQ(h.view->wave->DataRead(i, 0), i >= 100 && i <= 200 ? 255u : 128u) << i;
    EXPECT_EQ(h.view->undoStart, 50u);
    EXPECT_EQ(h.view->undoEnd, 250u);
    EXPECT_TRUE(h.view->fUndo);
    EXPECT_FALSE(h.view->fUndoSwap);
    h.view->Undo();
    for (std::uint32_t i = 40; i <= 260; ++i) ASSERT_EQ(h.view->wave->DataRead(i, 0), 128u) << i;
    h.view->Undo();  // undo again redoes
    EXPECT_EQ(h.view->wave->DataRead(150, 0), 255u);
}

// The first move stays on the pressed frame, so the interpolation has to cope with a distance of
// zero. The release comes at row 100, yet frame 290 keeps the 0 of the last move: a release draws
// nothing. The undo range is in ascending order although the stroke ran backwards.
TEST_F(ViewMouse, FreehandBackwardsAndOnOneFrame) {
    h.view->SetMouseMode(sl::CM_EDITMODE);
    Press(300, {}, 0);
    Move(300, 0);
    Move(290, h.view->ClientHeight() - 1);  // right to left
    Release(290);
    EXPECT_EQ(h.view->wave->DataRead(300, 0), 255u);
    EXPECT_EQ(h.view->wave->DataRead(290, 0), 0u);
    EXPECT_EQ(h.view->wave->DataRead(295, 0), 127u);  // 0 + 5 * 255 / 10
    EXPECT_EQ(h.view->undoStart, 290u);
    EXPECT_EQ(h.view->undoEnd, 300u);
}

// The channels hold different values, so a write or an undo that reached the wrong one would show.
// Row 0 stands for the largest 16-bit value, 65535.
TEST_F(ViewMouse, FreehandChangesOnlyTheShownChannel) {
    h.Fill(1000, 16, 2, 11025, [](std::uint32_t, std::uint16_t c) { return c == 0 ? 1000 : 2000; });
    h.view->SetChannel(1);
    h.view->SetMouseMode(sl::CM_EDITMODE);
    Press(100, {}, 0);
    Move(110, 0);
    Release(110);
    for (std::uint32_t i = 100; i <= 110; ++i) {
        EXPECT_EQ(h.view->wave->DataRead(i, 0), 1000u);
        EXPECT_EQ(h.view->wave->DataRead(i, 1), 65535u);
    }
    h.view->Undo();
    EXPECT_EQ(h.view->wave->DataRead(105, 1), 2000u);
    EXPECT_EQ(h.view->wave->DataRead(105, 0), 1000u);
}

// The two mode cursors are told apart by their hot spots. Qt sets WA_SetCursor when a widget gets
// its own cursor and clears it on unsetCursor.
TEST_F(ViewMouse, CursorImagesFollowModeAndActivation) {
    h.view->SetMouseMode(sl::CM_EDITMODE);
    EXPECT_TRUE(client()->testAttribute(Qt::WA_SetCursor));
    const QPoint editHot = client()->cursor().hotSpot();
    h.view->SetMouseMode(sl::CM_SELECTMODE);
    EXPECT_NE(client()->cursor().hotSpot(), editHot);
    h.view->fActive = false;
    // fActive is written directly, so it takes this Compose to bring the cursor in line with it.
    h.view->Compose();
    EXPECT_FALSE(client()->testAttribute(Qt::WA_SetCursor)) << "the default cursor over the inactive view";
}

}  // namespace
