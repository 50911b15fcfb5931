// Coordinate mapping, scrolling, zoom and fit of the waveform view.
#include <gtest/gtest.h>

#include <QScrollBar>

#include "ViewTestSupport.h"
#include "platform/Beep.h"

namespace {

// One scroll state and the mapping expected from it. In the table the frame at scrollPos is drawn
// at x 17, the left margin, and firstFrame and firstX follow from that.
struct HorizontalCase {
    const char* name;
    float zoom;
    std::uint32_t scrollPos;
    std::uint32_t firstFrame;
    int firstX;
    std::uint32_t frame;
    int x;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case in words when a
// check fails, so it has to stay in the namespace of the struct.
void PrintTo(const HorizontalCase& c, std::ostream* os) {
    *os << c.name << ": zoom " << c.zoom << ", scrolled to " << c.scrollPos << ", frame " << c.frame << " at x " << c.x;
}

class HorizontalMapping : public ::testing::TestWithParam<HorizontalCase> {};

TEST_P(HorizontalMapping, FirstVisibleAndFrameToX) {
    const HorizontalCase& c = GetParam();
    ViewHarness h;
    h.SetClient(400, 200);
    h.view->NewData(100000, 8, 1, 11025);
    // Zoom and position are set directly, past Zoom() and the scroll bar, so a case can use an
    // exact position that the coarser steps of the bar might not reach.
    h.view->zoom = c.zoom;
    h.view->scrollPos = c.scrollPos;
    EXPECT_EQ(h.view->FirstVisibleFrame(), c.firstFrame);
    EXPECT_EQ(h.view->FirstVisibleX(), c.firstX);
    EXPECT_EQ(h.view->FrameToX(c.frame), c.x);
}

// The margin takes 17 / zoom frames. At zoom 0.5 that is 34, so position 100 starts at frame 66
// and x 0. At zoom 2 a scroll of 3 frames uses up only 6 of the 17 pixels, so frame 0 is still
// visible, at x 11, and frame 3 lands on 17.
INSTANTIATE_TEST_SUITE_P(Cases, HorizontalMapping,
                         ::testing::Values(HorizontalCase{"start_zoom1", 1.0f, 0, 0, 17, 99, 116},
                                           HorizontalCase{"half_zoom_scrolled", 0.5f, 100, 66, 0, 100, 17},
                                           HorizontalCase{"zoom2_small_scroll", 2.0f, 3, 0, 11, 0, 11},
                                           HorizontalCase{"zoom2_frame3_at_margin", 2.0f, 3, 0, 11, 3, 17},
                                           HorizontalCase{"zoom1_far", 1.0f, 5000, 4983, 0, 5000, 17}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both ends are clamped, so a mouse position outside the data still gives a valid frame. With 100
// frames at zoom 1, x 67 is frame 67 - 17 = 50, while x 300 would be 283 and becomes 99.
TEST(ViewMapping, XToFrameClampsToMarginAndLastFrame) {
    ViewHarness h;
    h.SetClient(400, 200);
    h.view->NewData(100, 8, 1, 11025);
    EXPECT_EQ(h.view->XToFrame(17), 0u);
    EXPECT_EQ(h.view->XToFrame(5), 0u) << "left margin gives the first visible frame";
    EXPECT_EQ(h.view->XToFrame(67), 50u);
    EXPECT_EQ(h.view->XToFrame(300), 99u) << "right of the last frame";
    h.view->NewData(100000, 8, 1, 11025);
    // From here the margin itself shows data: position 1000 puts frame 1000 at x 17, so x 0 is
    // frame 983.
    h.view->scrollPos = 1000;
    EXPECT_EQ(h.view->XToFrame(0), 983u);
    EXPECT_EQ(h.view->XToFrame(1000), 983u + 400u) << "clamped to the client width";
}

// A client row and the sample value read from it, in the unsigned form where the middle is 32768
// or 128.
struct VerticalCase {
    int y;
    std::int32_t value;
};

// The height 232 leaves 200 rows for 256 units, which is less than one row each, so the unit is
// raised to 1. Full scale then reaches 100 rows either side of the middle row 116, at 16 and 216,
// and rows beyond are clamped.
TEST(ViewMapping, YToValueOn16BitsWithUnitRaisedToOne) {
    ViewHarness h;
    h.SetClient(400, 232);
    h.view->NewData(100, 16, 1, 11025);
    ASSERT_EQ(h.view->ClientHeight(), 232);
    EXPECT_DOUBLE_EQ(h.view->UnitHeight(), 1.0);
    for (const VerticalCase& c : {VerticalCase{116, 32768}, VerticalCase{16, 65535}, VerticalCase{216, 327},
                                  VerticalCase{217, 0}, VerticalCase{0, 65535}, VerticalCase{231, 0}})
        EXPECT_EQ(h.view->YToValue(c.y), c.value) << "y=" << c.y;
    // ValueToY is no exact inverse of YToValue: value 0 is drawn on row 216, but row 216 reads
    // back as 327 and only row 217 gives 0.
    EXPECT_EQ(h.view->ValueToY(32768), 116);
    EXPECT_EQ(h.view->ValueToY(65535), 16);
    EXPECT_EQ(h.view->ValueToY(0), 216);
}

// The values do not fall steadily just under the middle: rows 150, 151 and 152 read 128, 127 and
// 128. Code that turns a row into a value must not assume a strict order there.
TEST(ViewMapping, CentreCoversOneUnitBelowTheMiddleOn8Bits) {
    ViewHarness h;
    h.SetClient(400, 300);
    h.view->NewData(100, 8, 1, 11025);  // h = 150, u = 268 / 256
    for (const VerticalCase& c : {VerticalCase{150, 128}, VerticalCase{151, 127}, VerticalCase{152, 128},
                                  VerticalCase{17, 255}, VerticalCase{0, 255}, VerticalCase{299, 0}})
        EXPECT_EQ(h.view->YToValue(c.y), c.value) << "y=" << c.y;
    // Value 255 is 127 units above the middle, 150 - 127 * 268 / 256 = 17.05, so row 17. Value 0
    // is 128 units below it, 150 + 134 = 284.
    EXPECT_EQ(h.view->ValueToY(255), 17);
    EXPECT_EQ(h.view->ValueToY(0), 284);
}

TEST(ViewMapping, FrameTimeInTenthsOfMilliseconds) {
    ViewHarness h;
    h.view->NewData(100, 8, 1, 11025);
    EXPECT_DOUBLE_EQ(h.view->FrameTime(11025), 10000.0);
    EXPECT_NEAR(h.view->FrameTime(1), 0.907, 0.001);
}

// Zoom returns whether a further step in the same direction is possible, so the step that reaches
// the limit changes the zoom and still returns false.
TEST(ViewZoom, StepsOutAndInWithTheirLimits) {
    ViewHarness h;
    h.SetClient(400, 200);
    h.view->NewData(1000, 8, 1, 11025);
    // Each step halves the zoom until half of 0.015625 would fall below the lower limit, which is
    // then taken as 0.01.
    const std::vector<float> out = {0.5f, 0.25f, 0.125f, 0.0625f, 0.03125f, 0.015625f, 0.01f};
    for (std::size_t i = 0; i < out.size(); ++i) {
        const bool more = h.view->Zoom(TWnd1::ZOOM_OUT);
        EXPECT_FLOAT_EQ(h.view->zoom, out[i]);
        EXPECT_EQ(more, i + 1 < out.size()) << "step " << i;
    }
    EXPECT_FALSE(h.view->CanZoom(TWnd1::ZOOM_OUT));
    // The way in does not retrace the way out. It doubles from 0.01 up to 0.64, stops at exactly 1
    // instead of 1.28, then adds 1 a step up to 5.
    const std::vector<float> in = {0.02f, 0.04f, 0.08f, 0.16f, 0.32f, 0.64f, 1, 2, 3, 4, 5};
    for (std::size_t i = 0; i < in.size(); ++i) {
        const bool more = h.view->Zoom(TWnd1::ZOOM_IN);
        EXPECT_FLOAT_EQ(h.view->zoom, in[i]);
        EXPECT_EQ(more, i + 1 < in.size()) << "step " << i;
    }
    EXPECT_FALSE(h.view->CanZoom(TWnd1::ZOOM_IN));
    EXPECT_TRUE(h.view->CanZoom(0));
    EXPECT_TRUE(h.view->Zoom(0)) << "another code changes nothing";
    EXPECT_FLOAT_EQ(h.view->zoom, 5);
}

TEST(ViewZoom, FitModeBlocksZoomAndRestoresTheOldZoom) {
    ViewHarness h;
    h.SetClient(436, 200);
    h.view->NewData(800, 8, 1, 11025);
    // A zoom of 2 before the fit, so that its return at the end cannot be mistaken for the default
    // of 1.
    h.view->Zoom(TWnd1::ZOOM_IN);
    h.view->ToggleFit();
    EXPECT_TRUE(h.view->IsFit());
    EXPECT_FLOAT_EQ(h.view->zoom, 0.5f);  // (436 - 36) / 800
    EXPECT_EQ(h.view->ScrollBar()->maximum(), 0) << "the whole buffer fits";
    EXPECT_FALSE(h.view->Zoom(TWnd1::ZOOM_IN));
    EXPECT_FLOAT_EQ(h.view->zoom, 0.5f);
    EXPECT_EQ(h.view->FrameToX(799), 17 + 399) << "ends 19 pixels before the right edge";
    h.view->ToggleFit();
    EXPECT_FALSE(h.view->IsFit());
    EXPECT_FLOAT_EQ(h.view->zoom, 2.0f);
}

// Fit divides the client width less 36 by the length. Width 30 would give a negative zoom and
// width 36 a zoom of zero, and a zero zoom would break the divisions that turn pixels into frames.
TEST(ViewZoom, FitInANarrowClientFallsBackToOne) {
    ViewHarness h;
    h.SetClient(30, 100);
    h.view->NewData(100, 8, 1, 11025);
    h.view->ToggleFit();
    EXPECT_FLOAT_EQ(h.view->zoom, 1.0f);
    h.SetClient(36, 100);
    EXPECT_FLOAT_EQ(h.view->zoom, 1.0f) << "no zero zoom";
}

// Expected scroll bar for a buffer in a client 400 wide. With range 0 the page is not checked, so
// the 0 there is only a filler.
struct RangeCase {
    const char* name;
    std::uint32_t length;
    float zoom;
    int range;  // 0: no scroll bar
    int page;
};
void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.name << ": " << c.length << " frames at zoom " << c.zoom << " -> range " << c.range << ", page " << c.page;
}

class ScrollRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ScrollRange, RangeAndPage) {
    const RangeCase& c = GetParam();
    ViewHarness h;
    h.SetClient(400, 200);
    h.view->NewData(c.length, 8, 1, 11025);
    h.view->zoom = c.zoom;
    // Writing the zoom field does not update the bar, so the range has to be recomputed by hand
    // before it is read.
    h.view->UpdateScrollRange();
    EXPECT_EQ(h.view->ScrollBar()->maximum(), c.range);
    EXPECT_EQ(h.view->ScrollBar()->minimum(), 0);
    if (c.range) {
        EXPECT_EQ(h.view->ScrollBar()->pageStep(), c.page);
    }
    EXPECT_EQ(h.view->horizontalScrollBarPolicy(), c.range ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

// Data that ends by pixel 398 needs no bar. Beyond that the range depends on the drawn width, not
// the frame count: 1000 frames at zoom 1 and 100000 at 0.01 both give (1000 + 34 - 398) / 5 = 127.
// The last case would give 999927 and is held at 50000.
INSTANTIATE_TEST_SUITE_P(Cases, ScrollRange,
                         ::testing::Values(RangeCase{"short", 100, 1.0f, 0, 0},
                                           RangeCase{"exactly_fits", 381, 1.0f, 0, 0},  // 381 + 17 = 398
                                           RangeCase{"one_more", 382, 1.0f, 3, 39},     // (382 + 34 - 398) / 5
                                           RangeCase{"thousand", 1000, 1.0f, 127, 39},
                                           RangeCase{"zoomed_out", 100000, 0.01f, 127, 39},
                                           RangeCase{"huge_capped", 1000000, 5.0f, 50000, 35}),
                         [](const auto& info) { return std::string(info.param.name); });

// The position is the thumb's share of the range times the length, limited to the last frame: the
// full 127 / 127 would give 1000, one past the end, and becomes 999.
TEST(ViewScroll, ThumbGivesTheScrollPositionAndKeepsItsFraction) {
    ViewHarness h;
    h.SetClient(400, 200);
    h.view->NewData(1000, 8, 1, 11025);
    QScrollBar* sb = h.view->ScrollBar();
    ASSERT_EQ(sb->maximum(), 127);
    // Drops the messages sent while the data was set up, so that the notification found below must
    // come from the scroll.
    h.main.sent.clear();
    sb->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(h.view->scrollPos, 999u) << "at the far right the last frame sits at the margin";
    EXPECT_TRUE(h.main.Saw(sl::MSG_NOTIFY, sl::NOTIFY_POSITION, 1));
    sb->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(h.view->scrollPos, 0u);
    sb->setValue(64);                    // a user's drag of the thumb
    EXPECT_EQ(h.view->scrollPos, 503u);  // trunc(64 / 127 * 1000)
    h.view->Zoom(TWnd1::ZOOM_IN);        // range (2000 + 34 - 398) / 5 = 327
    EXPECT_EQ(sb->maximum(), 327);
    EXPECT_EQ(sb->value(), 164);  // trunc(327 * 64 / 127)
}

// What is passed on is the thumb's share of its range, not a frame number, so views with different
// zooms and ranges can follow each other.
TEST(ViewScroll, FollowerTakesTheLeadersPosition) {
    ViewHarness h1(1);
    h1.SetClient(400, 200);
    h1.view->NewData(1000, 8, 1, 11025);
    ViewHarness h2(2);
    h2.SetClient(400, 200);
    h2.view->NewData(1000, 8, 1, 11025);
    h1.view->ScrollBar()->setValue(100);
    h2.view->Follow(*h1.view);
    EXPECT_EQ(h2.view->ScrollBar()->value(), 100) << "same zoom: same thumb";
    EXPECT_EQ(h2.view->scrollPos, h1.view->scrollPos);

    h2.view->Zoom(TWnd1::ZOOM_OUT);  // range (500 + 34 - 398) / 5 = 27
    h2.view->Follow(*h1.view);
    EXPECT_EQ(h2.view->ScrollBar()->value(), 21);  // trunc(27 * 100 / 127)

    h2.view->ToggleFit();
    const std::uint32_t before = h2.view->scrollPos;
    h1.view->ScrollBar()->setValue(10);
    h2.view->Follow(*h1.view);
    EXPECT_EQ(h2.view->scrollPos, before) << "a follower in fit mode does not move";
}

// A channel number too high for the buffer falls back to its last channel: 5 becomes 1 in stereo
// and 1 becomes 0 in mono. New data with fewer channels also resets the choice.
TEST(ViewChannel, SetChannelAndShowsChannel) {
    ViewHarness h;
    h.view->NewData(100, 16, 2, 22050);
    EXPECT_TRUE(h.view->ShowsChannel(0));
    EXPECT_TRUE(h.view->ShowsChannel(2));
    h.view->SetChannel(5);
    EXPECT_EQ(h.view->channel, 1);
    EXPECT_TRUE(h.view->ShowsChannel(1));
    h.view->NewData(100, 8, 1, 11025);
    EXPECT_EQ(h.view->channel, 0);
    EXPECT_FALSE(h.view->ShowsChannel(2));
    h.view->SetChannel(1);
    EXPECT_EQ(h.view->channel, 0) << "a mono buffer has no second channel";
}

// Each field is first given a value other than its reset state, so a reset that skipped one would
// show. The undo buffer must also take the new length and channel count, even though no undo is on
// offer.
TEST(ViewData, NewDataResetsTheView) {
    ViewHarness h;
    h.SetClient(400, 200);
    h.view->NewData(5000, 16, 2, 22050);
    h.view->Zoom(TWnd1::ZOOM_IN);
    h.view->selStart = 10;
    h.view->selEnd = 20;
    h.view->fEditChange = true;
    h.main.sent.clear();
    h.PartnerTakesUndo();
    h.view->NewData(300, 8, 1, 8000);
    EXPECT_EQ(h.view->wave->length, 300u);
    EXPECT_FLOAT_EQ(h.view->zoom, 1.0f);
    EXPECT_EQ(h.view->selStart, 0u);
    EXPECT_EQ(h.view->selEnd, 0u);
    EXPECT_FALSE(h.view->fEditChange);
    EXPECT_FALSE(h.view->fUndo);
    EXPECT_FALSE(h.view->fUndoSwap);
    EXPECT_EQ(sl::generatorRate, 8000u);
    EXPECT_TRUE(h.ViewTookUndo()) << "the other view's undo goes";
    EXPECT_EQ(h.view->waveUndo->length, 300u);
    EXPECT_EQ(h.view->waveUndo->channels, 1);
}

// A RIFF WAVE file of 8-bit mono samples, written byte by byte.
std::string WriteWav(const std::vector<std::uint8_t>& samples, std::uint32_t rate) {
    // Appends the low byte first, as RIFF requires, whatever the byte order of the host: 22050
    // (0x5622) becomes 22 56 00 00.
    auto le32 = [](std::vector<std::uint8_t>& b, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
    };
    std::vector<std::uint8_t> b = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36, plus the samples.
    le32(b, 36 + std::uint32_t(samples.size()));
    for (char ch : std::string("WAVEfmt ")) b.push_back(std::uint8_t(ch));
    le32(b, 16);
    b.insert(b.end(), {1, 0, 1, 0});  // PCM, mono
    le32(b, rate);
    // The byte rate equals the sample rate because a mono 8-bit frame is one byte.
    le32(b, rate);
    b.insert(b.end(), {1, 0, 8, 0});
    for (char ch : std::string("data")) b.push_back(std::uint8_t(ch));
    le32(b, std::uint32_t(samples.size()));
    b.insert(b.end(), samples.begin(), samples.end());
    // The name is fixed, so a second call overwrites the file of the first.
    const std::string path = ::testing::TempDir() + "view_load.wav";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
    return path;
}

// A failed load still leaves a usable buffer, one frame of 8-bit mono at 11025, so code that reads
// the wave never meets an empty one.
TEST(ViewData, LoadFileReadsOrFallsBackToOneFrame) {
    ViewHarness h;
    const std::string path = WriteWav({0x80, 0xFF, 0x00, 0x40}, 22050);
    ASSERT_TRUE(h.view->LoadFile(path.c_str()));
    EXPECT_EQ(h.view->wave->length, 4u);
    EXPECT_EQ(h.view->wave->DataRead(1, 0), 255u);
    EXPECT_EQ(sl::generatorRate, 22050u);

    for (const char* bad : {static_cast<const char*>(nullptr), "/nonexistent/dir/x.wav"}) {
        // Set again for each bad path, so the check below proves that the failed load itself
        // clears the flag.
        h.view->fEditChange = true;
        const auto beeps = sl::BeepCount();
        EXPECT_FALSE(h.view->LoadFile(bad));
        EXPECT_GT(sl::BeepCount(), beeps);
        EXPECT_EQ(h.view->wave->length, 1u);
        EXPECT_EQ(h.view->wave->bits, 8);
        EXPECT_EQ(h.view->wave->channels, 1);
        EXPECT_EQ(h.view->wave->rate, 11025u);
        EXPECT_FALSE(h.view->fEditChange);
    }
}

}  // namespace
