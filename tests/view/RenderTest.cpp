// Pixels of the waveform picture and the composed picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "ViewTestSupport.h"
#include "platform/qt/Raster.h"

namespace {

// The client is 400 by 300, and tests at zoom 1 with no scrolling find frame s at x = 17 + s. Each
// test loads its own buffer.
class ViewRender : public ::testing::Test {
protected:
    void SetUp() override { h.SetClient(400, 300); }
    ViewHarness h;
};

TEST_F(ViewRender, GridAndCentreBarsOfASilentBuffer) {
    h.view->NewData(100, 8, 1, 11025);  // h = 150, m = 134, q = 67, u = 268/256
    struct P {
        int x, y;
        QRgb c;
        const char* what;
    };
    // The rows follow from the numbers above: 150 - 134 = 16 for the maximum, 150 - 67 = 83,
    // trunc(150 + 67 + 1.05) = 218 and trunc(150 + 134 + 0.05) = 284 for the minimum. The 100
    // frames take columns 17 to 116. The vertical ends run to row 285 without including it.
    for (const P& p :
         {P{17, 16, kGrid, "top line start"}, P{115, 16, kGrid, "top line end"}, P{50, 16, kGrid, "maximum"},
          P{50, 83, kGrid, "+0.5"}, P{50, 218, kGrid, "-0.5"}, P{50, 284, kGrid, "minimum"},
          P{17, 200, kGrid, "left end"}, P{116, 200, kGrid, "right end"}, P{116, 284, kGrid, "right end bottom"},
          P{116, 285, kBack, "below the right end"}, P{117, 16, kBack, "right of the buffer"},
          P{16, 83, kBack, "margin"}, P{50, 150, kData, "centre bar"}, P{116, 150, kData, "last frame"},
          P{50, 149, kBack, "above the bar"}, P{50, 151, kBack, "below the bar"}, P{50, 15, kBack, "above the grid"},
          P{50, 150 - 67 + 1, kBack, "no centre line"}})
        EXPECT_EQ(h.WavePixel(p.x, p.y), p.c) << p.what << " at " << p.x << "," << p.y;
}

// A bar runs from the centre row to its value, 268 * (255 - 128) / 256 = 132.95 rows up for 255.
// Downwards, value 0 reaches row 284 and the unit height adds one, but bars are cut before H - 16
// = 284 so that they do not cover the bottom grid line.
TEST_F(ViewRender, BarsReachFromTheCentreToTheValue) {
    h.Fill(100, 8, 1, 11025, [](std::uint32_t i, std::uint16_t) { return i == 10 ? 255 : i == 20 ? 0 : 128; });
    const int x10 = h.view->FrameToX(10), x20 = h.view->FrameToX(20);
    EXPECT_EQ(h.WavePixel(x10, 17), kData);  // y of 255 = trunc(150 - 132.95)
    EXPECT_EQ(h.WavePixel(x10, 150), kData);
    EXPECT_EQ(h.WavePixel(x10, 151), kBack) << "bottom = centre + trunc(u), excluded";
    EXPECT_EQ(h.WavePixel(x20, 150), kData);
    EXPECT_EQ(h.WavePixel(x20, 283), kData);  // bottom = 284 + 1 clipped to H - 16
    EXPECT_EQ(h.WavePixel(x20, 284), kGrid);
}

// With one frame the left and right ends of the grid fall on the same column, 17. Ticks and labels
// share kScale, so a search of the whole picture for that colour covers both.
TEST_F(ViewRender, OneFrameBufferHasGridAndOneBarButNoRuler) {
    h.view->NewData(1, 8, 1, 11025);
    EXPECT_EQ(h.WavePixel(17, 150), kData);
    EXPECT_EQ(h.WavePixel(17, 100), kGrid);
    EXPECT_EQ(h.WavePixel(18, 150), kBack);
    EXPECT_FALSE(h.AnyIn(0, 0, 399, 299, kScale)) << "no ticks, no labels";
}

struct TickCase {
    std::uint32_t frame;
    int length;
};

// A 10 ms step rounded to 110 frames would put the hundredth mark at frame 11000 instead of 11025,
// more than a pixel off at this zoom. Marks are 3 rows long, those on 100 ms 6 and those on a full
// second 7, and the bottom edge mirrors the top.
TEST_F(ViewRender, MillisecondTicksFallOnTenMsWithLongerDecades) {
    h.SetClient(800, 300);
    h.view->NewData(20000, 8, 1, 11025);
    for (int i = 0; i < 4; ++i) h.view->Zoom(TWnd1::ZOOM_OUT);  // 0.0625
    const int H = h.view->ClientHeight();
    // 10 ms is 110.25 frames; the fraction accumulates.
    for (const TickCase& t : {TickCase{0, 7}, TickCase{110, 3}, TickCase{441, 3}, TickCase{992, 3}, TickCase{1102, 6},
                              TickCase{2205, 6}, TickCase{11025, 7}}) {
        const int x = h.view->FrameToX(t.frame);
        for (int y = 0; y < t.length; ++y) EXPECT_EQ(h.WavePixel(x, y), kScale) << t.frame << " y " << y;
        EXPECT_NE(h.WavePixel(x, t.length), kScale) << t.frame;
        for (int y = H - 1; y > H - 1 - t.length; --y) EXPECT_EQ(h.WavePixel(x, y), kScale) << t.frame;
        EXPECT_NE(h.WavePixel(x, H - 1 - t.length), kScale) << t.frame;
    }
    EXPECT_NE(h.WavePixel(h.view->FrameToX(111) + 1, 0), kScale);
}

TEST_F(ViewRender, LabelsOnlyWhereTheirDecadeHasRoom) {
    h.SetClient(800, 300);
    h.view->NewData(20000, 8, 1, 11025);
    for (int i = 0; i < 4; ++i) h.view->Zoom(TWnd1::ZOOM_OUT);
    // 10 ms marks are 6.9 pixels apart: too close for "19999"; 100 ms marks
    // (69 pixels) carry labels.
    const int x100 = h.view->FrameToX(1102);
    const int x50 = h.view->FrameToX(551);
    // The searched areas start two pixels right of the mark and at row 5, so neither the mark's
    // own tick nor the 3-row ticks beside it can pass for a label.
    EXPECT_TRUE(h.AnyIn(x100 + 2, 5, x100 + 25, 18, kScale)) << "label 100";
    EXPECT_FALSE(h.AnyIn(x50 + 2, 5, x50 + 20, 18, kScale)) << "no label at 50";
    EXPECT_TRUE(h.AnyIn(19, 5, 30, 18, kScale)) << "label 0";
}

// The left margin of 17 pixels scrolls with the picture: position 250 puts frame 250 - 17 = 233 at
// x 0, and frames 300, 400 and 500 at 67, 167 and 267. The amplitude labels stand in that margin,
// so they vanish with it.
TEST_F(ViewRender, SampleTicksOnHundredsFromTheFirstVisibleFrame) {
    sl::g_display.timeInMs = false;
    h.view->NewData(1000, 8, 1, 11025);
    h.view->scrollPos = 250;  // first visible frame 233 at x = 0
    h.view->Redraw();
    EXPECT_EQ(h.view->FirstVisibleFrame(), 233u);
    for (int x : {67, 167, 267}) EXPECT_EQ(h.WavePixel(x, 0), kScale) << x;
    for (int x : {0, 66, 68, 100}) EXPECT_NE(h.WavePixel(x, 0), kScale) << x;
    EXPECT_FALSE(h.AnyIn(0, 9, 14, 40, kScale)) << "amplitude labels only when frame 0 is visible";
    h.view->scrollPos = 0;
    h.view->Redraw();
    EXPECT_TRUE(h.AnyIn(0, 9, 16, 40, kScale)) << "\"  1\" at the top";
    EXPECT_TRUE(h.AnyIn(0, 140, 16, 160, kScale)) << "\"  0\" at the centre";
}

struct PrecisionCase {
    int precision;
    bool frame13Drawn;  // high value, above the centre
    bool frame15Drawn;  // low value, below the centre
};
void PrintTo(const PrecisionCase& c, std::ostream* os) { *os << "precision " << c.precision; }

class ViewPrecision : public ::testing::TestWithParam<PrecisionCase> {};

// Precision is in hundredths of a pixel. At zoom 0.1, precision 50 gives a step of 0.5 / 0.1 = 5
// frames, which skips 13 but meets 15; precision 20 gives a step of 2 and misses both odd frames.
// Row 60 can only be lit by the high value and row 250 only by the low one.
TEST_P(ViewPrecision, EveryNthFrameWhenFramesAreCloserThanP) {
    ViewHarness h;
    h.SetClient(400, 300);
    sl::g_display.precision = GetParam().precision;
    h.Fill(1000, 8, 1, 11025, [](std::uint32_t i, std::uint16_t) { return i == 13 ? 255 : i == 15 ? 0 : 128; });
    h.view->zoom = 0.1f;  // frames 10..19 share column 18
    // The zoom is set as a plain field, so the scroll range has to be worked out again before the
    // redraw.
    h.view->UpdateScrollRange();
    h.view->Redraw();
    ASSERT_EQ(h.view->FrameToX(13), 18);
    EXPECT_EQ(h.WavePixel(18, 60) == kData, GetParam().frame13Drawn);
    EXPECT_EQ(h.WavePixel(18, 250) == kData, GetParam().frame15Drawn);
    EXPECT_EQ(h.WavePixel(18, 150), kData);
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewPrecision,
                         ::testing::Values(PrecisionCase{50, false, true},     // every fifth frame: 10, 15
                                           PrecisionCase{1, true, true},       // every frame
                                           PrecisionCase{20, false, false}));  // every second: 12, 14, 16

// In merge-pen-not mode a selected pixel becomes c5 OR NOT the pixel below.
QRgb Selected(QRgb below) { return (kSel | ~below) | 0xFF000000u; }

// Frame 100 is at x 117 and frame 5000 far beyond the window, so the selection must fill each
// column from 117 to the last. The loop samples every seventh row, and the row of the waveform is
// therefore checked by itself.
TEST_F(ViewRender, SelectionIsClippedAtTheRightEdge) {
    h.view->NewData(10000, 8, 1, 11025);
    const int W = h.view->ClientWidth(), H = h.view->ClientHeight();
    h.view->selStart = 100;
    h.view->selEnd = 5000;
    h.view->Compose();
    for (int y = 0; y < H; y += 7)
        for (int x = 0; x < W; ++x) {
            const QRgb below = h.WavePixel(x, y);
            EXPECT_EQ(h.Pixel(x, y), x >= 117 ? Selected(below) : below) << x << "," << y;
        }
    EXPECT_EQ(h.Pixel(200, H / 2), 0xFFFFFFFFu) << "the black waveform shows inverted";
}

// When the start is scrolled out on the left, the range is painted from column 1 and column 0
// stays free. The end is included: frame 2100 is at 2100 - 1983 = 117. A range that ends before
// frame 1983 paints nothing at all.
TEST_F(ViewRender, SelectionStartingBeforeTheFirstVisibleFrameStartsAtOne) {
    h.view->NewData(10000, 8, 1, 11025);
    h.view->scrollPos = 2000;  // first visible frame 1983
    h.view->selStart = 100;
    h.view->selEnd = 2100;
    // Scrolling changes the waveform picture and needs Redraw; the later change of selEnd only
    // affects what is laid over it, so Compose is enough there.
    h.view->Redraw();
    EXPECT_EQ(h.Pixel(0, 60), kBack);
    EXPECT_EQ(h.Pixel(1, 60), kSel);
    EXPECT_EQ(h.Pixel(117, 60), kSel);
    EXPECT_EQ(h.Pixel(118, 60), kBack);
    h.view->selEnd = 1900;  // ends before the first visible frame
    h.view->Compose();
    EXPECT_EQ(h.Pixel(1, 60), kBack);
}

// At zoom 0.01 frames 10 and 20 both fall on column 17, yet the selection must stay visible as one
// column. That column also carries the left end of the grid, which is why the expected colour is
// the combined one.
TEST_F(ViewRender, NarrowSelectionIsOneLine) {
    h.view->NewData(10000, 8, 1, 11025);
    h.view->zoom = 0.01f;
    h.view->UpdateScrollRange();
    h.view->selStart = 10;
    h.view->selEnd = 20;
    h.view->Redraw();
    EXPECT_EQ(h.Pixel(17, 60), Selected(kGrid)) << "over the left end of the grid";
    EXPECT_EQ(h.Pixel(17, 0), Selected(h.WavePixel(17, 0)));
    EXPECT_EQ(h.Pixel(18, 60), kBack);
    EXPECT_EQ(h.Pixel(16, 60), kBack);
}

// Unlike a range, the cursor is not combined with the picture: it is plain kSel even where it
// crosses the grid and the waveform.
TEST_F(ViewRender, CursorLineOverTheWholeHeight) {
    h.view->NewData(100, 8, 1, 11025);
    h.view->selStart = h.view->selEnd = 50;
    h.view->Compose();
    for (int y = 0; y < 300; ++y) ASSERT_EQ(h.Pixel(67, y), kSel) << y;
    EXPECT_EQ(h.Pixel(68, 60), kBack);
    EXPECT_EQ(h.Pixel(66, 60), kBack);
}

TEST_F(ViewRender, InactiveViewIsShadedByExclusiveOr) {
    h.view->NewData(100, 8, 1, 11025);
    h.view->selStart = 10;
    h.view->selEnd = 40;
    h.view->Compose();
    // This must be a separate copy, since the next Compose changes the view's own picture.
    const QImage active = h.view->ViewPicture().copy();
    h.view->fActive = false;
    h.view->Compose();
    for (int y = 0; y < active.height(); ++y)
        for (int x = 0; x < active.width(); ++x) {
            const bool dot = (x % 9) % 3 == 0 && (y % 9) % 3 == 0;
            // The mask keeps alpha out of the exclusive-or, so a dot stays opaque. The expected
            // value starts from the finished picture, so dots also lie on the selection from 10 to
            // 40.
            const QRgb expected = dot ? (active.pixel(x, y) ^ (kGrid & 0xFFFFFFu)) : active.pixel(x, y);
            ASSERT_EQ(h.Pixel(x, y), expected) << x << "," << y;
        }
}

// The colour entry holds a reference to a system colour rather than a fixed value, so it has to be
// resolved again when the palette changes. The pixel at x 399 is far right of the 100 frames and
// shows bare background.
TEST_F(ViewRender, SystemColourReferencesFollowThePalette) {
    sl::g_display.colour[2] = sl::SysColourRef(sl::SYS_WINDOW);
    h.view->LoadColors();
    QPalette pal = h.view->palette();
    pal.setColor(QPalette::Active, QPalette::Base, QColor(1, 2, 3));
    h.view->setPalette(pal);  // a palette change redraws
    EXPECT_EQ(h.WavePixel(399, 100), qRgb(1, 2, 3));
}

}  // namespace

// The picture is drawn with shortcuts (bars merged per column, one tick per
// column, labels decided from remainders). This draws the same picture the
// plain way, frame by frame and mark by mark, and compares every pixel
// outside the label band.
namespace {

QImage PlainPicture(const TWnd1& v) {
    using sl::raster::FillRect;
    using sl::raster::Line;
    const int W = v.ClientWidth(), H = v.ClientHeight();
    QImage img(W, H, QImage::Format_RGB32);
    img.fill(kBack);
    const WaveData& wave = *v.wave;
    const double c = wave.Centre(), u = v.UnitHeight(), z = v.zoom;
    const int h = H / 2, m = (H - 32) / 2, q = (H - 32) / 4;
    const std::uint32_t F = v.FirstVisibleFrame(), last = wave.length - 1;
    const int X0 = v.FirstVisibleX();
    // From zoom 1 upwards a frame is as wide as the zoom rounded up; below that it still takes one
    // column.
    const int w = z >= 1 ? int(std::ceil(z)) : 1;
    int xe = std::min(v.FrameToX(last), W - 1);
    // The grid ends at the last column of the last frame: at zoom 3 that is two to the right of
    // where the frame starts. This may pass the window edge, and the right end is then not drawn.
    if (z > 1) xe = int(xe + z - 1);
    for (int y : {h - m, h - q, int(h + q + u), int(h + m + u - 1)}) Line(img, X0, y, xe, y, kGrid);
    if (X0 > 0) Line(img, X0, h - m, X0, int(h + m + u), kGrid);
    if (xe < W - 1) Line(img, xe, h - m, xe, int(h + m + u), kGrid);
    const std::uint32_t E = v.XToFrame(W);
    if (W > 1 && E >= 2 && F <= E - 1) {
        const bool ms = sl::g_display.timeInMs;
        const long long D = ms ? 10 : 100;
        const int n = int(std::ceil(std::log10(double(last))));
        std::vector<double> g(std::size_t(std::max(n, 0)));
        // The step s also tells the state of the search. While it is 1, frames are tried one by
        // one for the first mark; after that s is the distance between marks, such as 110.25
        // frames, and each stop is a mark. As j is a double, the fraction carries over from mark
        // to mark.
        double j = F, s = 1, prev = -1;
        long long M = 0;
        while (j <= double(E) - 1) {
            const double L = ms ? v.FrameTime(std::uint32_t(j)) * 0.1 : j;
            const bool mark = (static_cast<long long>(L) % D == 0 && L != prev) || s != 1;
            if (!mark) {
                j += s;
                continue;
            }
            if (s == 1) {
                s = ms ? D * wave.rate * 0.001 : D;
                M = static_cast<long long>(L);
                for (int i = 0; i < n; ++i) g[i] = std::pow(10.0, i) * s * z;
            }
            const int k = M % (100 * D) == 0 ? 7 : M % (10 * D) == 0 ? 6 : 3;
            prev = L;
            const int x = v.FrameToX(std::uint32_t(j));
            Line(img, x, 0, x, k, kScale);
            Line(img, x, H - 1, x, H - 1 - k, kScale);
            // The mark's value is counted up instead of being read from the frame, because j is
            // cut to a whole frame: frame 1102 is at 99.95 ms, while its mark stands for 100.
            M += D;
            j += s;
        }
    }
    const float P = float(sl::g_display.precision * 0.01);
    std::uint32_t r = F;
    int prevX = INT_MIN;
    // prevX starts at INT_MIN so that the first frame is drawn in any case. The loop goes on until
    // a frame beyond the last column has been handled.
    while (r <= last && prevX <= W - 1) {
        const double val = double(const_cast<WaveData&>(wave).DataRead(r, std::uint16_t(v.channel)));
        const int x = v.FrameToX(r);
        const int y = int(h - (H - 32) * (val - c) / (2 * c));
        int top = std::min(h, y), bottom = std::max(h, y) + int(u);
        top = std::max(top, 16);
        bottom = std::min(bottom, H - 16);
        // When the unit height is below one pixel, int(u) is 0 and a value at the centre gives an
        // empty bar, which is left out.
        if (top != bottom) FillRect(img, x, top, x + w, bottom, kData);
        prevX = x;
        if (v.zoom >= P)
            ++r;
        else {
            // Here the fraction is dropped at each step and not carried over, unlike with the
            // marks: a step of 2.5 goes from 0 to 2 to 4. The comparison with last comes before
            // the conversion back to an integer.
            const double next = std::trunc(r + double(P / v.zoom));
            if (next > last) break;
            r = std::uint32_t(next);
        }
    }
    return img;
}

struct PlainCase {
    const char* name;
    std::uint32_t length;
    std::uint16_t bits, channels;
    std::uint32_t rate;
    float zoom;  // 0: fit
    std::uint32_t scrollPos;
    int precision;
    bool ms;
    int height;
};

void PrintTo(const PlainCase& c, std::ostream* os) { *os << c.name; }

class ViewRenderPlain : public ::testing::TestWithParam<PlainCase> {};

TEST_P(ViewRenderPlain, ShortcutsDrawThePlainPicture) {
    const PlainCase& pc = GetParam();
    ViewHarness h;
    h.SetClient(600, pc.height);
    sl::g_display.precision = pc.precision;
    sl::g_display.timeInMs = pc.ms;
    // A generator with a fixed seed gives the same samples in each run, so a differing pixel can
    // be reproduced. The multiplication is meant to wrap around at 32 bits.
    std::uint32_t seed = 12345;
    h.Fill(pc.length, pc.bits, pc.channels, pc.rate, [&](std::uint32_t i, std::uint16_t) {
        seed = seed * 1103515245u + 12345u;
        const std::int32_t top = pc.bits == 8 ? 256 : 65536;
        // A slow wave with noise on it, so columns have varied extremes.
        const double base = 0.5 + 0.4 * std::sin(i * 0.0007);
        // The noise adds up to a tenth of the full range either way, 25.6 for 8 bits, and the
        // clamp keeps the sum within the sample's range.
        return std::int32_t(
            std::clamp(base * top + double(seed >> 16) / 65536.0 * top * 0.2 - top * 0.1, 0.0, double(top - 1)));
    });
    // A zoom of 0 in the table lets the view choose the zoom that fits the whole buffer; otherwise
    // zoom and position come from the case.
    if (pc.zoom == 0) {
        h.view->ToggleFit();
    } else {
        h.view->zoom = pc.zoom;
        h.view->UpdateScrollRange();
        h.view->scrollPos = pc.scrollPos;
    }
    h.view->Redraw();
    const QImage plain = PlainPicture(*h.view);
    const QImage& drawn = h.view->WavePicture();
    ASSERT_EQ(plain.size(), drawn.size());
    int differ = 0;
    for (int y = 0; y < plain.height(); ++y) {
        // Rows 0 to 3 are still compared, which covers the short ticks whole. The longer ones are
        // compared in full only at the bottom edge, and the top grid line in row 16 is left to the
        // grid test above.
        if (y >= 4 && y < 21) continue;  // label band
        for (int x = 0; x < plain.width(); ++x) {
            if (x < 17 && h.view->FirstVisibleFrame() == 0) continue;  // amplitude labels
            // Only mismatches raise the counter, and only the first four are printed, so a badly
            // wrong picture does not flood the log.
            if (plain.pixel(x, y) != drawn.pixel(x, y) && ++differ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << drawn.pixel(x, y) << " instead of "
                              << plain.pixel(x, y);
        }
    }
    EXPECT_EQ(differ, 0);
}

// The fitted cases squeeze up to 2000000 frames into 600 columns, over 3000 for each, which is
// where merging bars matters. The others cover scrolling, zoom above 1, an odd height, a very low
// view and steps with a fraction.
INSTANTIATE_TEST_SUITE_P(
    Cases, ViewRenderPlain,
    ::testing::Values(PlainCase{"fit_stereo_p50", 2000000, 16, 2, 44100, 0, 0, 50, true, 300},
                      PlainCase{"fit_stereo_p1", 2000000, 16, 2, 44100, 0, 0, 1, true, 300},
                      PlainCase{"zoomed_out_samples", 100000, 8, 1, 11025, 0.01f, 20000, 50, false, 200},
                      PlainCase{"zoom3_scrolled", 5000, 8, 1, 11025, 3, 1000, 50, true, 250},
                      PlainCase{"odd_precision_22k", 20000, 16, 1, 22050, 0.0625f, 3000, 7, true, 301},
                      PlainCase{"low_view_no_merge", 3000, 8, 1, 8000, 0.25f, 0, 50, true, 40},
                      PlainCase{"fit_samples", 2000000, 8, 1, 11025, 0, 0, 50, false, 300},
                      PlainCase{"fit_fractional_step", 1500000, 8, 2, 11025, 0, 0, 3, true, 300},
                      PlainCase{"zoom1_scrolled_ms", 300000, 16, 1, 11025, 1, 123457, 50, true, 300}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
