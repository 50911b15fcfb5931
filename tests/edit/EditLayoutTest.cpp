// Reverse, erase, undo and the stereo-to-mono mean on every sample layout
// (8/16 bits, mono/stereo, either channel shown), and the one-undo-at-a-time
// rule when the second edit is a freehand stroke drawn with the mouse.
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <algorithm>
#include <string>

#include "EditFixture.h"

using namespace edit_test;

namespace {

// A distinct value for every frame and channel, within the width.
std::uint32_t Sample(std::uint32_t i, std::uint16_t ch, std::uint16_t bits) {
    // The step of 7 is odd, so 8-bit values do not repeat within a channel's 40 frames, and at one
    // frame the two channels differ by 3. A frame moved within its channel, or read from the other
    // one, therefore shows up.
    const std::uint32_t v = i * 7 + ch * 3 + 1;
    // The product wraps at 32 bits and its top half is kept, which spreads the 16-bit values
    // widely: frame 0 of channel 0 is 1 in 8 bits and 40503 in 16.
    return bits == 8 ? v % 256 : (v * 2654435761u) >> 16;
}

struct Layout {
    const char* name;
    std::uint16_t bits, channels, shown;
    std::uint32_t start, end;  // the selection (equal: cursor to the end)
};
void PrintTo(const Layout& c, std::ostream* os) {
    *os << c.name << ": " << c.bits << "-bit " << c.channels << " ch, channel " << c.shown << " shown, " << c.start
        << ".." << c.end;
}

// TwoViews already derives from Test, so just the parameter interface is added; TestWithParam
// would bring in a second Test base.
class EditLayout : public TwoViews, public ::testing::WithParamInterface<Layout> {
protected:
    static constexpr std::uint32_t kLength = 40;
    void SetUp() override {
        // The views exist only after the base SetUp. Channel and selection are set last, once the
        // buffer has been remade and filled.
        TwoViews::SetUp();
        const Layout& c = GetParam();
        Fill(*w1, kLength, c.bits, c.channels, 11025);
        for (std::uint16_t ch = 0; ch < c.channels; ++ch)
            for (std::uint32_t i = 0; i < kLength; ++i) w1->wave->DataWrite(i, ch, std::int32_t(Sample(i, ch, c.bits)));
        w1->SetChannel(c.shown);
        w1->selStart = c.start;
        w1->selEnd = c.end;
    }
    std::vector<std::uint32_t> Original(std::uint16_t ch) const {
        std::vector<std::uint32_t> v(kLength);
        for (std::uint32_t i = 0; i < kLength; ++i) v[i] = Sample(i, ch, GetParam().bits);
        return v;
    }
    // The range of the command: the selection, or cursor to the last frame.
    std::uint32_t Lo() const { return GetParam().start; }
    // The last frame, included: 5..17 gives 17, a cursor at 30 gives 39, and a cursor at 39 leaves
    // a range of one frame.
    std::uint32_t Hi() const { return GetParam().start == GetParam().end ? kLength - 1 : GetParam().end; }
    void ExpectOthersUntouched() {
        for (std::uint16_t ch = 0; ch < GetParam().channels; ++ch) {
            if (ch != GetParam().shown) {
                EXPECT_EQ(Channel(*w1->wave, ch), Original(ch)) << "channel " << ch;
            }
        }
    }
    // Undo restores the original; a second undo gives `edited` back.
    void ExpectToggle(const std::vector<std::uint32_t>& edited) {
        // Expects one edit since SetUp. Undo is a toggle, so the second call has to bring the edit
        // back and still leave the other channel alone.
        const std::uint16_t shown = GetParam().shown;
        Undo();
        for (std::uint16_t ch = 0; ch < GetParam().channels; ++ch) EXPECT_EQ(Channel(*w1->wave, ch), Original(ch));
        Undo();
        EXPECT_EQ(Channel(*w1->wave, shown), edited);
        ExpectOthersUntouched();
    }
};

TEST_P(EditLayout, ReverseChangesOnlyTheRangeOfTheShownChannel) {
    const std::uint16_t shown = GetParam().shown;
    auto want = Original(shown);
    // Hi() is inclusive and std::reverse takes an end past the range, hence the + 1: for 5..17,
    // frames 5 and 17 trade places and frame 11 stays.
    std::reverse(want.begin() + Lo(), want.begin() + Hi() + 1);
    w1->ReverseRange(Lo(), Hi(), std::uint16_t(w1->channel));
    EXPECT_EQ(Channel(*w1->wave, shown), want);
    ExpectOthersUntouched();
    EXPECT_EQ(w1->undoStart, Lo());
    EXPECT_EQ(w1->undoEnd, Hi());
    ExpectToggle(want);
}

TEST_P(EditLayout, EraseSilencesOnlyTheRangeOfTheShownChannel) {
    const std::uint16_t shown = GetParam().shown;
    auto want = Original(shown);
    for (std::uint32_t i = Lo(); i <= Hi(); ++i) want[i] = GetParam().bits == 8 ? 128 : 32768;
    // Erase gets no arguments, so the view has to find the range from its selection and the shown
    // channel: a cursor at 30 must silence 30..39.
    w1->Erase();
    EXPECT_EQ(Channel(*w1->wave, shown), want);
    ExpectOthersUntouched();
    ExpectToggle(want);
}

TEST_P(EditLayout, ScalingAllChannelsIsUndoneOnEveryChannel) {
    w1->ScaleAmplitude(-1.0, true);
    for (std::uint16_t ch = 0; ch < GetParam().channels; ++ch) {
        const auto before = Original(ch);
        const auto after = Channel(*w1->wave, ch);
        const std::int64_t c = GetParam().bits == 8 ? 128 : 32768, top = GetParam().bits == 8 ? 255 : 65535;
        for (std::uint32_t i = 0; i < kLength; ++i) {
            // Mirroring around the centre can pass the top by one: in 8 bits channel 1 holds 0 at
            // frame 36, and 2 * 128 - 0 = 256 has to become 255.
            const std::int64_t mirrored = std::clamp<std::int64_t>(2 * c - before[i], 0, top);
            EXPECT_EQ(after[i], i >= Lo() && i <= Hi() ? std::uint32_t(mirrored) : before[i]) << ch << "/" << i;
        }
    }
    Undo();
    for (std::uint16_t ch = 0; ch < GetParam().channels; ++ch) EXPECT_EQ(Channel(*w1->wave, ch), Original(ch));
}

// Start and end both 0 mean the whole buffer, since a cursor at 0 reaches the last frame. The
// lambda makes the name part of the test name, so names must be unique and use letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Layouts, EditLayout,
    ::testing::Values(Layout{"mono8_whole", 8, 1, 0, 0, 0}, Layout{"mono8_part", 8, 1, 0, 5, 17},
                      Layout{"mono16_whole", 16, 1, 0, 0, 0}, Layout{"mono16_cursor", 16, 1, 0, 30, 30},
                      Layout{"stereo8_left_whole", 8, 2, 0, 0, 0}, Layout{"stereo8_right_part", 8, 2, 1, 3, 4},
                      Layout{"stereo16_left_part", 16, 2, 0, 10, 38}, Layout{"stereo16_right_whole", 16, 2, 1, 0, 0},
                      Layout{"stereo16_right_last_frame", 16, 2, 1, 39, 39}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TwoViews, StereoToMonoMeanOnBothWidths) {
    struct Case {
        std::uint16_t bits;
        std::vector<std::uint32_t> left, right, mono;
    };
    // The fraction of the mean is dropped: in 8 bits 1 and 0 give 0.5, stored as 0, and 0 with 255
    // gives 127.5, stored as 127.
    const std::vector<Case> cases{
        {8, {100, 0, 255, 1}, {200, 255, 255, 0}, {150, 127, 255, 0}},
        // (-32768 + 32767) / 2 + 32768 = 32767.5, truncated.
        {16, {0, 65535, 32768, 1000}, {65535, 65535, 32768, 3001}, {32767, 65535, 32768, 2000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        Fill(*w1, 4, c.bits, 2, 22050);
        SetChannel(*w1, 0, c.left);
        SetChannel(*w1, 1, c.right);
        ASSERT_TRUE(w1->ConvertFormat(c.bits, 1, 22050));
        EXPECT_EQ(Channel(*w1->wave), c.mono);
        Undo();
        EXPECT_EQ(Channel(*w1->wave, 0), c.left);
        EXPECT_EQ(Channel(*w1->wave, 1), c.right);
    }
}

// The two views on the screen, for mouse events.
class TwoShownViews : public TwoViews {
protected:
    // A failed assertion here makes GoogleTest skip the test body, so no mouse event goes to a
    // window that was not exposed.
    void SetUp() override {
        TwoViews::SetUp();
        parent->resize(700, 480);
        w1->setGeometry(0, 0, 700, 240);
        w2->setGeometry(0, 240, 700, 240);
        parent->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.get()));
    }
    // The top row is the largest value.
    static QPoint At(TWnd1& v, std::uint32_t frame, int y = 0) { return QPoint(v.FrameToX(frame), y); }
    static void DragMove(TWnd1& v, QPoint p) {
        // A move changes no button, so the event names NoButton but reports LeftButton as held,
        // which makes it a drag. sendEvent delivers at once, so the view has handled it on return.
        QMouseEvent e(QEvent::MouseMove, QPointF(p), v.Client()->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton,
                      {});
        QApplication::sendEvent(v.Client(), &e);
    }
};

TEST_F(TwoShownViews, StrokeInWindow2AfterAnEraseInWindow1DiscardsWindow1sUndo) {
    w1->NewData(200, 8, 1, 11025);
    SetChannel(*w1, 0, Ramp(200, 0));
    // No values are written: the check after the undo counts on a new buffer being silent, 128 in
    // each frame.
    w2->NewData(200, 8, 1, 11025);
    w1->selStart = 10;
    w1->selEnd = 19;
    w1->Erase();
    ASSERT_TRUE(w1->fUndo);
    ASSERT_EQ(pair->UndoOwner(), 1);

    // Window2 made active, as the main window does when a press asks for it.
    Activate(2);
    w1->SetMouseMode(sl::CM_EDITMODE);
    w2->SetMouseMode(sl::CM_EDITMODE);
    // The stroke runs along y = 0 from frame 40 to 60. The events name just these two ends, so the
    // view has to fill in the frames between.
    QTest::mousePress(w2->Client(), Qt::LeftButton, {}, At(*w2, 40));
    DragMove(*w2, At(*w2, 60));
    QTest::mouseRelease(w2->Client(), Qt::LeftButton, {}, At(*w2, 60));
    for (std::uint32_t i = 40; i <= 60; ++i) ASSERT_EQ(w2->wave->DataRead(i, 0), 255u) << i;

    EXPECT_FALSE(w1->fUndo) << "only one range undo exists";
    EXPECT_EQ(pair->UndoOwner(), 2);
    auto erased = Ramp(200, 0);
    for (std::uint32_t i = 10; i <= 19; ++i) erased[i] = 128;
    Undo();
    EXPECT_EQ(Channel(*w2->wave), std::vector<std::uint32_t>(200, 128)) << "the stroke is undone";
    EXPECT_EQ(Channel(*w1->wave), erased) << "the erase stays";
    Undo();
    EXPECT_EQ(w2->wave->DataRead(50, 0), 255u) << "undo again redraws the stroke";
    EXPECT_EQ(Channel(*w1->wave), erased);
}

}  // namespace
