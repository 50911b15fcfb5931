#pragma once
// The frame walk of the waveform pictures (the view and the overview bar):
// frames are taken with the display-precision step, each mapped to its pixel
// column, and the samples of one column are merged into their lowest and
// highest value. Whole buffers of an hour stay cheap: which frames are drawn
// does not depend on the samples, so they are listed a batch ahead and their
// memory is fetched in parallel.
//
// The envelope walk instead takes every frame: each pixel column gets the
// lowest and highest sample of all its frames, from the buffer's min/max
// summary, so that its cost follows the number of columns, not of frames.
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/PeakSummary.h"
#include "core/SampleFormat.h"
#include "core/WaveData.h"

namespace sl {

// Unsigned sample value of frame r, channel ch, straight from the block (the
// value DataRead gives). The caller checks data, r < length, ch < channels.
inline std::int32_t ColumnSample(const WaveData& w, std::uint32_t r, std::uint16_t ch) {
    const std::size_t i = std::size_t(r) * w.channels + ch;
    if (w.bits == 8) return std::int32_t(sample::Decode8(w.data + i));
    return std::int32_t(sample::Decode16(w.data + 2 * i));
}

// Walks frames first..last of channel ch (w.data set, ch < w.channels,
// last < w.length). The next frame is r + 1 when `every`, else trunc(r + step)
// (step >= 1). xOf(r) gives the column of frame r; the walk stops before a
// frame when the previous one's column was beyond xStop. With `merge`,
// column(x, lo, hi) is called once for each run of frames in one column with
// their lowest and highest value; without it once per frame (lo = hi).
// A `constant` of 0 or more is every sample's value (a silence whose bytes
// are not written yet, sl::Document::SilenceDeferred): the block is not read.
template <class XOf, class Column>
void ScanColumns(const WaveData& w, std::uint16_t ch, std::uint32_t first, std::uint32_t last, bool every, double step,
                 int xStop, bool merge, XOf&& xOf, Column&& column, std::int32_t constant = -1) {
    const std::size_t frameBytes = std::size_t(w.channels) * (w.bits / 8);
    constexpr int kBatch = 64;
    std::uint32_t frames[kBatch];
    int xs[kBatch];
    bool haveRun = false;
    int runX = 0;
    std::int32_t runLo = 0, runHi = 0;
    std::uint64_t r = first;
    bool havePrev = false;
    int prevX = 0;
    bool more = true;
    while (more) {
        int n = 0;
        while (n < kBatch) {
            if (r > last || (havePrev && prevX > xStop)) {
                more = false;
                break;
            }
            const int x = xOf(std::uint32_t(r));
            frames[n] = std::uint32_t(r);
            xs[n++] = x;
            prevX = x;
            havePrev = true;
            r = every ? r + 1 : std::uint64_t(std::trunc(double(r) + step));
        }
        if (!every && constant < 0)
            for (int i = 0; i < n; ++i) __builtin_prefetch(w.data + std::size_t(frames[i]) * frameBytes);
        for (int i = 0; i < n; ++i) {
            const std::int32_t v = constant >= 0 ? constant : ColumnSample(w, frames[i], ch);
            const int x = xs[i];
            if (!merge) {
                column(x, v, v);
            } else if (haveRun && x == runX) {
                if (v < runLo) runLo = v;
                if (v > runHi) runHi = v;
            } else {
                if (haveRun) column(runX, runLo, runHi);
                haveRun = true;
                runX = x;
                runLo = runHi = v;
            }
        }
    }
    if (merge && haveRun) column(runX, runLo, runHi);
}

// Walks the pixel columns of frames first..last of channel ch (w.data set,
// ch < w.channels, last < w.length), xOf(r) giving the column of frame r (not
// decreasing with r), up to and including column xStop. column(x, lo, hi,
// single) is called once for each column with the lowest and highest value of
// its frames; `single` when it holds one frame. The values come from `peaks`
// (which must describe w), or from reading every frame when it is null, or
// are `constant` when that is 0 or more (as in ScanColumns).
template <class XOf, class Column>
void EnvelopeColumns(const WaveData& w, const PeakSummary* peaks, std::uint16_t ch, std::uint32_t first,
                     std::uint32_t last, int xStop, XOf&& xOf, Column&& column, std::int32_t constant = -1) {
    std::uint64_t r = first;
    while (r <= last) {
        const int x = xOf(std::uint32_t(r));
        if (x > xStop) break;
        // The first frame of the next column: galloping, then halving.
        std::uint64_t in = r, out = r + 1, step = 1;
        while (out <= last && xOf(std::uint32_t(out)) <= x) {
            in = out;
            step *= 2;
            out = in + step;
        }
        if (out > std::uint64_t(last) + 1) out = std::uint64_t(last) + 1;
        while (out - in > 1) {
            const std::uint64_t mid = in + (out - in) / 2;
            (xOf(std::uint32_t(mid)) > x ? out : in) = mid;
        }
        std::int32_t lo = INT32_MAX, hi = INT32_MIN;
        if (constant >= 0)
            lo = hi = constant;
        else if (peaks)
            peaks->MinMax(ch, std::uint32_t(r), std::uint32_t(out - 1), lo, hi);
        else
            PeakSummary::Scan(w, ch, std::uint32_t(r), std::uint32_t(out - 1), lo, hi);
        column(x, lo, hi, out - 1 == r);
        r = out;
    }
}

}  // namespace sl
