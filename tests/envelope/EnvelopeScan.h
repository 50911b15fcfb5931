#pragma once
// The envelope a frame-by-frame scan of a buffer gives, column by column, and
// the comparison of a picture's data pixels with it.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "panels/Wnd5.h"
#include "view/ViewTestSupport.h"

namespace envelope_test {

inline int Trunc(double v) { return static_cast<int>(v); }

// The data-coloured rows [top, bottom) that a column must show, from a scan
// of the frames that fall into it; empty when none do.
struct Span {
    int top = 0, bottom = 0;
};

// Frame-by-frame extremes of columns 0..W-1 of the frames from `first` on:
// column(x, lowest, highest, number of frames) for each column that has frames.
template <class XOf>
void ScanColumns(WaveData& w, std::uint16_t ch, std::uint32_t first, int W, XOf xOf,
                 const std::function<void(int x, std::int32_t lo, std::int32_t hi, std::uint32_t n)>& column) {
    int x = -1;
    std::int32_t lo = 0, hi = 0;
    std::uint32_t n = 0;
    for (std::uint64_t r = first; r < w.length; ++r) {
        const int rx = xOf(std::uint32_t(r));
        if (rx != x) {
            if (n) column(x, lo, hi, n);
            if (rx >= W) return;
            x = rx;
            n = 0;
        }
        const auto v = std::int32_t(w.DataRead(std::uint32_t(r), ch));
        lo = n ? std::min(lo, v) : v;
        hi = n ? std::max(hi, v) : v;
        ++n;
    }
    if (n) column(x, lo, hi, n);
}

// Compares the data pixels of a picture with the expected spans.
inline ::testing::AssertionResult SameColumns(const QImage& img, QRgb data, const std::vector<Span>& want) {
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y) {
            const bool is = img.pixel(x, y) == data;
            const bool should = y >= want[std::size_t(x)].top && y < want[std::size_t(x)].bottom;
            if (is != should)
                return ::testing::AssertionFailure()
                       << "column " << x << " row " << y << (is ? " has" : " lacks") << " data; expected rows "
                       << want[std::size_t(x)].top << ".." << want[std::size_t(x)].bottom - 1;
        }
    return ::testing::AssertionSuccess();
}

// The view's waveform picture against the scan of its buffer.
inline ::testing::AssertionResult EnvelopeMatchesScan(TWnd1& v) {
    const QImage& img = v.WavePicture();
    const int W = img.width(), H = img.height(), h = H / 2;
    const int U = Trunc(v.UnitHeight());
    std::vector<Span> want(static_cast<std::size_t>(W));
    ScanColumns(
        *v.wave, std::uint16_t(v.channel), v.FirstVisibleFrame(), W, [&](std::uint32_t r) { return v.FrameToX(r); },
        [&](int x, std::int32_t lo, std::int32_t hi, std::uint32_t n) {
            Span& s = want[std::size_t(x)];
            if (n == 1) {  // the bar from the centre
                s.top = std::max(std::min(h, v.ValueToY(hi)), 16);
                s.bottom = std::min(std::max(h, v.ValueToY(lo)) + U, H - 16);
            } else {
                s.top = std::max(v.ValueToY(hi), 16);
                s.bottom = std::min(v.ValueToY(lo) + U, H - 16);
            }
        });
    return SameColumns(img, kData, want);
}

// The overview bar's picture against the scan of the bound view's buffer.
inline ::testing::AssertionResult OverviewMatchesScan(sl::TWnd5& bar) {
    TWnd1& v = *bar.View();
    const QImage& img = bar.WavePicture();
    const int h = img.height(), A = h - 5, m = (h - 5) / 2 + 1;
    const double c = v.wave->Centre();
    const int T = std::max(1, Trunc(A / (2 * c)));
    auto yOf = [&](std::int32_t value) { return Trunc(m - A * (double(value) - c) / (2 * c)); };
    std::vector<Span> want(std::size_t(img.width()));
    ScanColumns(
        *v.wave, std::uint16_t(v.channel), 0, img.width(), [&](std::uint32_t r) { return bar.FrameToX(r); },
        [&](int x, std::int32_t lo, std::int32_t hi, std::uint32_t n) {
            Span& s = want[std::size_t(x)];
            s.top = std::max(n == 1 ? std::min(m, yOf(hi)) : yOf(hi), 1);
            s.bottom = std::min((n == 1 ? std::max(m, yOf(lo)) : yOf(lo)) + T, h - 4);
        });
    return SameColumns(img, kData, want);
}

}  // namespace envelope_test
