// The overview bar over a real view: its picture (waveform, selection, the
// visible-range bar) and selecting and scrolling with real mouse events.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>

#include "panels/Wnd5.h"
#include "platform/qt/Colours.h"
#include "tests/view/ViewTestSupport.h"

namespace {

using sl::TWnd5;

// A shown overview bar bound to a shown 400 x 200 view.
struct OverviewHarness {
    OverviewHarness() {
        view.SetClient(400, 200);
        host = std::make_unique<QWidget>();
        bar = new TWnd5(host.get());
        bar->hwndMain = &view.main;
        bar->hwndFrame = &frame;
        host->resize(TWnd5::kWidth + 10, TWnd5::kHeight + 10);
        host->move(700, 300);  // away from the view: moves without a button go by the screen position
        host->show();
        (void)QTest::qWaitForWindowExposed(host.get());
    }
    template <typename Fn>
    void Fill(std::uint32_t length, std::uint16_t bits, std::uint16_t channels, Fn fn) {
        view.Fill(length, bits, channels, 11025, fn);
        bar->BindView(view.view);
        view.main.sent.clear();
    }
    void Silence(std::uint32_t length) {
        Fill(length, 8, 1, [](std::uint32_t, std::uint16_t) { return 128; });
    }
    QRgb Pixel(int x, int y) const { return bar->ViewPicture().pixel(x, y); }
    QRgb Face() const { return sl::ResolveColour(sl::SysColourRef(sl::SYS_BTNFACE), bar->palette()).rgb(); }
    QRgb Text() const { return sl::ResolveColour(sl::SysColourRef(sl::SYS_BTNTEXT), bar->palette()).rgb(); }
    void Click(int x, int y, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseClick(bar, Qt::LeftButton, mods, QPoint(x, y));
    }
    TWnd1* V() const { return view.view; }

    ViewHarness view;
    RecordingTarget frame;  // the bar's frame; the view reports to view.frame
    std::unique_ptr<QWidget> host;
    TWnd5* bar = nullptr;  // owned by host
};

constexpr int H = TWnd5::kHeight;

TEST(OverviewMapping, ThousandFramesFillTheStripBetweenTheMargins) {
    OverviewHarness o;
    o.Silence(1000);
    EXPECT_DOUBLE_EQ(o.bar->Scale(), 378.0 / 1000);
    EXPECT_EQ(o.bar->FrameToX(0), 5);
    EXPECT_EQ(o.bar->FrameToX(999), 382);
    EXPECT_EQ(o.bar->XToFrame(4), 0u);
    EXPECT_EQ(o.bar->XToFrame(100), 251u);  // trunc(95 / 0.378)
    EXPECT_EQ(o.bar->XToFrame(386), 999u) << "clamped to the last frame";
    EXPECT_EQ(o.bar->SplitY(), 14);
    // The buffer's ends in the frame colour, across the whole height.
    for (int y : {0, H - 4})
        for (int x : {5, 383}) EXPECT_EQ(o.bar->WavePicture().pixel(x, y), kGrid) << x << "," << y;
}

TEST(OverviewMapping, AnEmptyOrMissingBufferKeepsAUsableScale) {
    OverviewHarness o;
    EXPECT_DOUBLE_EQ(o.bar->Scale(), 1.0);
    EXPECT_EQ(o.bar->XToFrame(200), 0u) << "no view bound";
    o.Silence(100);
    const double s = o.bar->Scale();
    o.V()->wave->Make(0, 8, 1, 11025);
    o.bar->BindView(o.V());
    EXPECT_DOUBLE_EQ(o.bar->Scale(), s) << "an empty buffer keeps the previous scale";
    o.bar->BindView(nullptr);
    o.Click(100, 5);  // nothing to select in: no crash, no message
    EXPECT_TRUE(o.view.main.sent.empty());
}

// Spikes on every second frame of one channel, silence elsewhere: whether
// they show depends on the drawing step and on reading the right channel.
struct StepCase {
    const char* name;
    std::uint16_t bits, channels;
    std::int16_t shown;
    int precision;
    bool spikes;
};
void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name << ": " << c.bits << "-bit " << c.channels << " ch, channel " << c.shown << " shown, precision "
        << c.precision << (c.spikes ? ", spikes" : "");
}

class OverviewStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(OverviewStep, DrawsEveryFrameOrEverySecond) {
    const StepCase& c = GetParam();
    OverviewHarness o;
    sl::g_display.precision = c.precision;
    const std::int32_t top = c.bits == 8 ? 255 : 65535, mid = c.bits == 8 ? 128 : 32768;
    o.Fill(1000, c.bits, c.channels,
           [&](std::uint32_t i, std::uint16_t ch) { return (i % 2 == 1 && ch == c.channels - 1) ? top : mid; });
    o.V()->channel = c.shown;
    o.bar->BindView(o.V());
    bool above = false;  // data colour above the centre row (9)
    for (int y = 1; y < 9; ++y)
        for (int x = 5; x < 383; ++x) above = above || o.bar->WavePicture().pixel(x, y) == kData;
    EXPECT_EQ(above, c.spikes);
    // The centre row carries a bar at every drawn frame.
    EXPECT_EQ(o.bar->WavePicture().pixel(5, 9), kData);
    sl::g_display.precision = 50;
}

INSTANTIATE_TEST_SUITE_P(Cases, OverviewStep,
                         ::testing::Values(StepCase{"p50_every_frame", 8, 1, 0, 50, true},
                                           StepCase{"p99_every_second", 8, 1, 0, 99, false},
                                           StepCase{"stereo16_right_channel", 16, 2, 1, 50, true},
                                           StepCase{"stereo16_left_is_silent", 16, 2, 0, 50, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OverviewMarkers, SelectionCursorAndVisibleRange) {
    OverviewHarness o;
    o.Silence(100);  // scale 3.78: four-pixel bars
    o.V()->selStart = 10;
    o.V()->selEnd = 11;
    o.bar->ShowMarkers();
    // Merged with the inverse of the white background: the selection colour.
    EXPECT_EQ(o.Pixel(41, 0), kBack);
    for (int x = 42; x <= 48; ++x) EXPECT_EQ(o.Pixel(x, 0), kSel) << x;
    EXPECT_EQ(o.Pixel(49, 0), kBack);
    // Over the black centre bar the merge gives white: the waveform shows.
    EXPECT_EQ(o.Pixel(44, 9), 0xFFFFFFFF);

    o.V()->selStart = o.V()->selEnd = 50;  // the cursor: one line at x = trunc(50 * 3.78 + 5)
    o.bar->ShowMarkers();
    EXPECT_EQ(o.Pixel(194, 0), kSel);
    EXPECT_EQ(o.Pixel(194, H - 4), kSel);
    EXPECT_EQ(o.Pixel(195, 0), kBack);
    EXPECT_EQ(o.Pixel(42, 0), kBack) << "the old selection is gone";

    // The view shows the whole buffer: the bar runs from x = 5 on.
    EXPECT_EQ(o.Pixel(4, H - 1), o.Face());
    EXPECT_EQ(o.Pixel(5, H - 1), o.Text());
    EXPECT_EQ(o.Pixel(5, H - 2), o.Text());
    EXPECT_EQ(o.Pixel(379, H - 1), o.Text());
    EXPECT_EQ(o.Pixel(380, H - 1), o.Face());
    EXPECT_EQ(o.Pixel(200, H - 3), o.Face());
}

TEST(OverviewMarkers, TheVisibleRangeIsAtLeastTwoPixels) {
    OverviewHarness o;
    o.Silence(1000000);
    o.V()->zoom = 5.0f;  // a few dozen frames of a million
    o.V()->UpdateScrollRange();
    o.V()->ScrollBar()->setValue(o.V()->ScrollBar()->maximum() / 2);
    o.bar->ShowMarkers();
    int n = 0, first = -1;
    for (int x = 0; x < TWnd5::kWidth; ++x)
        if (o.Pixel(x, H - 1) == o.Text()) {
            ++n;
            if (first < 0) first = x;
        }
    EXPECT_EQ(n, 2);
    EXPECT_EQ(first, o.bar->FrameToX(o.V()->scrollPos));
}

TEST(OverviewMouse, DraggingInTheUpperZoneSelectsInTheView) {
    OverviewHarness o;
    o.Silence(1000);
    QTest::mousePress(o.bar, Qt::LeftButton, Qt::NoModifier, QPoint(150, 5));
    QTest::mouseMove(o.bar, QPoint(100, 5));
    EXPECT_EQ(o.V()->selStart, 251u);
    EXPECT_EQ(o.V()->selEnd, 383u);  // trunc(145 / 0.378)
    QTest::mouseMove(o.bar, QPoint(50, 6));
    QTest::mouseRelease(o.bar, Qt::LeftButton, Qt::NoModifier, QPoint(50, 6));
    EXPECT_EQ(o.V()->selStart, 119u) << "the smaller end first";
    EXPECT_EQ(o.V()->selEnd, 383u);
    EXPECT_EQ(o.view.main.Count(sl::MSG_NOTIFY, sl::NOTIFY_SEL_DRAG), 3);  // press and two moves
    EXPECT_EQ(o.view.main.Count(sl::MSG_NOTIFY, sl::NOTIFY_SEL_END), 1);
    EXPECT_EQ(o.view.main.sent.back().wParam, sl::NOTIFY_SEL_END);
    // The view's own picture shows the selection at once.
    EXPECT_EQ(o.view.Pixel(o.V()->FrameToX(200), 50), kSel);
    EXPECT_EQ(o.Pixel(o.bar->FrameToX(200), 0), kSel);
}

struct ClickCase {
    const char* name;
    std::uint32_t selStart, selEnd;
    bool control;
    std::uint32_t wantStart, wantEnd;
};
void PrintTo(const ClickCase& c, std::ostream* os) {
    *os << c.name << ": selection " << c.selStart << ".." << c.selEnd << (c.control ? ", with Ctrl" : "") << " -> "
        << c.wantStart << ".." << c.wantEnd;
}

class OverviewClick : public ::testing::TestWithParam<ClickCase> {};

TEST_P(OverviewClick, ControlExtendsFromTheCursorOnly) {
    const ClickCase& c = GetParam();
    OverviewHarness o;
    o.Silence(1000);
    o.V()->selStart = c.selStart;
    o.V()->selEnd = c.selEnd;
    o.Click(200, 3, c.control ? Qt::ControlModifier : Qt::NoModifier);  // frame 515
    EXPECT_EQ(o.V()->selStart, c.wantStart);
    EXPECT_EQ(o.V()->selEnd, c.wantEnd);
}

INSTANTIATE_TEST_SUITE_P(Cases, OverviewClick,
                         ::testing::Values(ClickCase{"ctrl_right_of_cursor", 100, 100, true, 100, 515},
                                           ClickCase{"ctrl_left_of_cursor", 600, 600, true, 515, 600},
                                           ClickCase{"ctrl_with_selection_moves_cursor", 100, 300, true, 515, 515},
                                           ClickCase{"plain_click_moves_cursor", 100, 100, false, 515, 515}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OverviewMouse, TheSplitRowStartsScrollingAndTheGrabbedPointStays) {
    OverviewHarness o;
    o.Silence(1000);  // the view shows about 383 frames of it
    ASSERT_GT(o.V()->ScrollBar()->maximum(), 0);
    o.V()->selStart = o.V()->selEnd = 7;
    QTest::mousePress(o.bar, Qt::LeftButton, Qt::NoModifier, QPoint(100, o.bar->SplitY()));  // frame 251
    EXPECT_EQ(o.V()->selStart, 7u) << "scrolling, not selecting";
    EXPECT_EQ(o.V()->scrollPos, 0u) << "the grabbed frame is already shown";
    QTest::mouseMove(o.bar, QPoint(200, o.bar->SplitY()));  // frame 515: the view starts 264 further
    EXPECT_NEAR(double(o.V()->scrollPos), 264.0, 8.0);      // one thumb step is 1000 / 127 frames
    QTest::mouseMove(o.bar, QPoint(0, H - 1));
    EXPECT_EQ(o.V()->scrollPos, 0u) << "far left: from frame 0";
    QTest::mouseMove(o.bar, QPoint(TWnd5::kWidth - 1, H - 1));
    EXPECT_EQ(o.V()->XToFrame(o.V()->ClientWidth()), 999u) << "far right: the last frame shows";
    const int x1 = o.bar->FrameToX(o.V()->scrollPos);
    EXPECT_EQ(o.Pixel(x1, H - 1), o.Text()) << "the range bar follows";
    QTest::mouseRelease(o.bar, Qt::LeftButton, Qt::NoModifier, QPoint(TWnd5::kWidth - 1, H - 1));
    EXPECT_EQ(o.V()->selStart, 7u);
    EXPECT_EQ(o.view.main.Count(sl::MSG_NOTIFY, sl::NOTIFY_SEL_DRAG), 0);
    EXPECT_EQ(o.view.main.Count(sl::MSG_NOTIFY, sl::NOTIFY_SEL_END), 0);
    EXPECT_TRUE(o.view.main.Saw(sl::MSG_NOTIFY, sl::NOTIFY_POSITION, 1)) << "the view reports its new position";
}

TEST(OverviewMouse, EveryMoveReportsTheTimeUnderTheMouse) {
    OverviewHarness o;
    o.Silence(1000);
    o.frame.sent.clear();
    QTest::mouseMove(o.bar, QPoint(100, 5));  // frame 251 at 11025 Hz: 227.66 tenths of a ms
    EXPECT_TRUE(o.frame.Saw(sl::MSG_NOTIFY, 1, 228));
    QTest::mouseMove(o.bar, QPoint(2, 20));
    EXPECT_TRUE(o.frame.Saw(sl::MSG_NOTIFY, 1, 1)) << "left of the buffer: frame 0";
}

}  // namespace
