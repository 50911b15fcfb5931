/*
 * Keeps the lowest and highest sample value of each channel per block of frames, in levels of ever
 * larger blocks, so that the extremes of a long range need few reads. Build allocates the levels
 * and fills them bottom up through Refresh, level 0 from the samples and the others from the level
 * below. MinMax joins stored blocks with a direct Scan of the partial blocks at both ends. The
 * samples stay in the WaveData, of which only the address and layout are held, so it has to
 * outlive the summary, and edits need an Update before the next query.
 */
#include "core/PeakSummary.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <exception>
#include <new>

#include "core/Parallel.h"
#include "core/SampleFormat.h"
#include "core/Simd.h"
#include "core/WaveData.h"

namespace sl {

namespace {

// Extremes per channel of `count` interleaved samples of 1 or 2 channels,
// merged into lo[]/hi[] (unsigned values): whole vectors first, then one by one.
void Extremes16(const std::uint8_t* bytes, std::size_t count, std::uint16_t channels, std::int32_t* lo,
                std::int32_t* hi) {
    // The vector part returns the index of the first sample it left over. lo and hi are merged
    // into, so the caller seeds them.
    for (std::size_t i = simd::Extremes16(bytes, count, channels, lo, hi); i < count; ++i) {
        const int c = int(i % channels);
        const std::int32_t v = std::int32_t(sample::Decode16(bytes + 2 * i));
        lo[c] = std::min(lo[c], v);
        hi[c] = std::max(hi[c], v);
    }
}

void Extremes8(const std::uint8_t* bytes, std::size_t count, std::uint16_t channels, std::int32_t* lo,
               std::int32_t* hi) {
    for (std::size_t i = simd::Extremes8(bytes, count, channels, lo, hi); i < count; ++i) {
        const int c = int(i % channels);
        lo[c] = std::min(lo[c], std::int32_t(bytes[i]));
        hi[c] = std::max(hi[c], std::int32_t(bytes[i]));
    }
}

// Runs fn(first, last) over pieces of blocks first..last, on the threads of
// the one parallel loop when the range is long enough to pay for them.
template <class Fn>
void Split(std::uint32_t first, std::uint32_t last, Fn&& fn) {
    constexpr std::uint64_t kMinBlocks = 8192;  // 2 M frames per piece at least
    // last is inclusive while a piece's end is not, hence the + 1 here and the - 1 below.
    sl::ParallelFor(std::uint64_t(last) - first + 1, kMinBlocks, [&](std::uint64_t b, std::uint64_t e) {
        fn(std::uint32_t(first + b), std::uint32_t(first + e - 1));
    });
}

}  // namespace

PeakSummary::PeakSummary() = default;
PeakSummary::~PeakSummary() = default;

void PeakSummary::Reset() {
    source_ = nullptr;
    data_ = nullptr;
    length_ = 0;
    channels_ = bits_ = 0;
    levels_.clear();
}

// Compares address and layout only: samples changed in place still match and need Update.
bool PeakSummary::Describes(const WaveData& w) const {
    return source_ == &w && w.data == data_ && w.length == length_ && w.channels == channels_ && w.bits == bits_;
}

std::size_t PeakSummary::Bytes() const {
    std::size_t n = 0;
    for (const Level& l : levels_) n += std::size_t(l.count) * channels_ * sizeof(Peak);
    return n;
}

// On failure the summary stays empty, since the members are set only after all levels have been
// allocated.
bool PeakSummary::Build(const WaveData& w) {
    Reset();
    if (!w.data || w.length == 0 || (w.channels != 1 && w.channels != 2) || (w.bits != 8 && w.bits != 16)) return false;
    std::vector<Level> levels;
    // Rounded up in 64 bits, as a length near the 32-bit limit would wrap.
    std::uint64_t count = (std::uint64_t(w.length) + kBlock - 1) / kBlock;
    try {
        for (;;) {
            Level l;
            l.count = std::uint32_t(count);
            l.peaks.reset(new (std::nothrow) Peak[std::size_t(count) * w.channels]);
            if (!l.peaks) return false;
            levels.push_back(std::move(l));
            // A level only pays while a range can hold two blocks of the next.
            if (count < 2 * kFan) break;
            count = (count + kFan - 1) / kFan;
        }
    } catch (const std::exception&) {
        return false;
    }
    source_ = &w;
    data_ = w.data;
    length_ = w.length;
    channels_ = w.channels;
    bits_ = w.bits;
    levels_ = std::move(levels);
    // Ascending order matters: Refresh of a level reads the finished level below it.
    for (std::size_t l = 0; l < levels_.size(); ++l) Refresh(l, 0, levels_[l].count - 1);
    return true;
}

void PeakSummary::Update(std::uint32_t first, std::uint32_t last) {
    if (Empty()) return;
    // Compared with its own source, this asks whether the block, length or format has changed
    // since Build; if so, no stored level fits any more.
    if (!Describes(*source_)) {
        Build(*source_);
        return;
    }
    last = std::min(last, length_ - 1);
    if (first > last) return;
    std::uint32_t b0 = first / kBlock, b1 = last / kBlock;
    for (std::size_t l = 0; l < levels_.size(); ++l) {
        Refresh(l, b0, b1);
        // The parents of the changed blocks. With a kBlock of 256 and a kFan of 16, frames
        // 1000..5000 touch blocks 3..19, then 0..1 one level up.
        b0 /= kFan;
        b1 /= kFan;
    }
}

void PeakSummary::Refresh(std::size_t l, std::uint32_t first, std::uint32_t last) {
    const std::uint16_t C = channels_;
    Peak* out = levels_[l].peaks.get();
    if (l == 0) {
        const std::size_t frameBytes = std::size_t(C) * (bits_ / 8);
        Split(first, last, [&](std::uint32_t b0, std::uint32_t b1) {
            // Local to the piece, so threads share no extremes and write separate entries of out.
            std::int32_t lo[2], hi[2];
            // A 64-bit index keeps b * kBlock from wrapping.
            for (std::uint64_t b = b0; b <= b1; ++b) {
                const std::uint64_t f0 = b * kBlock;
                // The buffer's last block may be short.
                const std::uint64_t f1 = std::min<std::uint64_t>(f0 + kBlock, length_);
                lo[0] = lo[1] = INT32_MAX;
                hi[0] = hi[1] = INT32_MIN;
                const std::uint8_t* p = data_ + f0 * frameBytes;
                const std::size_t count = std::size_t(f1 - f0) * C;
                if (bits_ == 8)
                    Extremes8(p, count, C, lo, hi);
                else
                    Extremes16(p, count, C, lo, hi);
                for (std::uint16_t c = 0; c < C; ++c) out[b * C + c] = {std::uint16_t(lo[c]), std::uint16_t(hi[c])};
            }
        });
        return;
    }
    const Level& below = levels_[l - 1];
    for (std::uint64_t b = first; b <= last; ++b) {
        const std::uint64_t e0 = b * kFan, e1 = std::min<std::uint64_t>(e0 + kFan, below.count);
        for (std::uint16_t c = 0; c < C; ++c) {
            Peak m{0xFFFF, 0};
            for (std::uint64_t e = e0; e < e1; ++e) {
                const Peak& s = below.peaks[e * C + c];
                m.lo = std::min(m.lo, s.lo);
                m.hi = std::max(m.hi, s.hi);
            }
            out[b * C + c] = m;
        }
    }
}

// Merges blocks p..q-1 of level l into lo and hi, climbing a level whenever the remaining range is
// long enough.
void PeakSummary::MergeBlocks(std::size_t l, std::uint32_t p, std::uint32_t q, std::uint16_t ch, std::int32_t& lo,
                              std::int32_t& hi) const {
    const std::uint16_t C = channels_;
    auto merge = [&](std::size_t level, std::uint64_t from, std::uint64_t to) {
        const Peak* peaks = levels_[level].peaks.get();
        for (std::uint64_t e = from; e < to; ++e) {
            lo = std::min(lo, std::int32_t(peaks[e * C + ch].lo));
            hi = std::max(hi, std::int32_t(peaks[e * C + ch].hi));
        }
    };
    while (p < q) {
        if (l + 1 < levels_.size() && q - p >= 2 * kFan) {
            // Whole blocks of the next level in the middle, single ones at the ends.
            const std::uint32_t P = (p + kFan - 1) / kFan;
            // A range reaching the level's end takes the last parent too, even a short one. With a
            // kFan of 16, p = 5 and q = 100 of 200 blocks give P = 1 and Q = 6, leaving 5..15 and
            // 96..99 to merge here; of 100 blocks, Q is 7 and no tail is left.
            const std::uint32_t Q = q == levels_[l].count ? levels_[l + 1].count : q / kFan;
            merge(l, p, std::uint64_t(P) * kFan);
            merge(l, std::min<std::uint64_t>(std::uint64_t(Q) * kFan, q), q);
            p = P;
            q = Q;
            ++l;
        } else {
            merge(l, p, q);
            return;
        }
    }
}

// Expects first <= last < length_ and ch < channels_. An empty summary leaves lo above hi.
void PeakSummary::MinMax(std::uint16_t ch, std::uint32_t first, std::uint32_t last, std::int32_t& lo,
                         std::int32_t& hi) const {
    lo = INT32_MAX;
    hi = INT32_MIN;
    if (Empty()) return;
    // From 2 * kBlock frames on, at least one whole block lies inside. With a kBlock of 256,
    // frames 100..999 use blocks 1..2 and scan 100..255 and 768..999.
    if (std::uint64_t(last) - first + 1 < 2 * kBlock) return Scan(*source_, ch, first, last, lo, hi);
    // Whole blocks in the middle (the last block of the buffer may be short),
    // the frames of the partial blocks at the ends.
    const std::uint32_t p = (first + kBlock - 1) / kBlock;
    const std::uint32_t q = last == length_ - 1 ? levels_[0].count : std::uint32_t((std::uint64_t(last) + 1) / kBlock);
    if (first < std::uint64_t(p) * kBlock) Scan(*source_, ch, first, p * kBlock - 1, lo, hi);
    if (std::uint64_t(q) * kBlock <= last) Scan(*source_, ch, q * kBlock, last, lo, hi);
    MergeBlocks(0, p, q, ch, lo, hi);
}

// Merges into lo and hi, which stay untouched for a missing block, a channel out of range, a
// reversed range or another sample width.
void PeakSummary::Scan(const WaveData& w, std::uint16_t ch, std::uint32_t first, std::uint32_t last, std::int32_t& lo,
                       std::int32_t& hi) {
    if (!w.data || ch >= w.channels || first > last) return;
    const std::size_t C = w.channels;
    if (w.bits == 8) {
        const std::uint8_t* p = w.data + std::size_t(first) * C + ch;
        // r is 64-bit so that the loop also ends when last is the largest 32-bit value.
        for (std::uint64_t r = first; r <= last; ++r, p += C) {
            lo = std::min(lo, std::int32_t(*p));
            hi = std::max(hi, std::int32_t(*p));
        }
    } else if (w.bits == 16) {
        const std::uint8_t* p = w.data + 2 * (std::size_t(first) * C + ch);
        for (std::uint64_t r = first; r <= last; ++r, p += 2 * C) {
            const std::int32_t v = std::int32_t(sample::Decode16(p));
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
}

}  // namespace sl
