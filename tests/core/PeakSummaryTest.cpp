// The min/max summary against a frame-by-frame reading of the buffer: every
// level, both widths and channel counts, short last blocks, and in-place
// changes followed by Update.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

#include "core/PeakSummary.h"
#include "core/WaveData.h"

namespace {

struct Extremes {
    std::int32_t lo, hi;
    bool operator==(const Extremes&) const = default;
};

Extremes ByFrames(WaveData& w, std::uint16_t ch, std::uint32_t first, std::uint32_t last) {
    Extremes e{INT32_MAX, INT32_MIN};
    for (std::uint32_t r = first; r <= last; ++r) {
        const auto v = std::int32_t(w.DataRead(r, ch));
        e.lo = std::min(e.lo, v);
        e.hi = std::max(e.hi, v);
    }
    return e;
}

Extremes FromSummary(const sl::PeakSummary& s, std::uint16_t ch, std::uint32_t first, std::uint32_t last) {
    Extremes e{};
    s.MinMax(ch, first, last, e.lo, e.hi);
    return e;
}

// Noise of small amplitude with rare full-scale spikes, so that the extremes
// of neighbouring blocks differ and a single frame decides a block.
void Fill(WaveData& w, std::uint32_t seed) {
    std::mt19937 rng(seed);
    const std::int32_t c = std::int32_t(w.Centre()), top = w.bits == 8 ? 255 : 65535;
    for (std::uint32_t i = 0; i < w.length; ++i)
        for (std::uint16_t ch = 0; ch < w.channels; ++ch) {
            std::int32_t v = c + std::int32_t(rng() % 200) - 100;
            if (rng() % 5000 == 0) v = rng() % 2 ? top : 0;
            w.DataWrite(i, ch, std::clamp(v, 0, top));
        }
}

struct Format {
    std::uint32_t length;
    std::uint16_t bits, channels;
};

// 1 frame; a short first block; exactly one block; one frame over; enough
// blocks for every level (256, 4096, 65536 and 1 Mi frames) with a short end.
const Format kFormats[] = {{1, 8, 1},      {200, 16, 2},    {256, 8, 2},     {257, 16, 1},
                           {70001, 16, 2}, {2200013, 8, 1}, {2200013, 16, 2}};

void ExpectExact(WaveData& w, const sl::PeakSummary& s, std::mt19937& rng, int queries) {
    const std::uint32_t n = w.length;
    for (std::uint16_t ch = 0; ch < w.channels; ++ch) {
        // The whole buffer, the ends, and ranges of every size.
        ASSERT_EQ(FromSummary(s, ch, 0, n - 1), ByFrames(w, ch, 0, n - 1));
        ASSERT_EQ(FromSummary(s, ch, n - 1, n - 1), ByFrames(w, ch, n - 1, n - 1));
        for (int q = 0; q < queries; ++q) {
            const std::uint32_t span = std::uint32_t(rng() % std::min<std::uint32_t>(n, 1u << (rng() % 23)));
            const std::uint32_t first = std::uint32_t(rng() % (n - span));
            const std::uint32_t last = first + span;
            ASSERT_EQ(FromSummary(s, ch, first, last), ByFrames(w, ch, first, last))
                << "channel " << ch << " frames " << first << ".." << last;
        }
    }
}

// Runs check(format, buffer, summary) on a filled, summarised buffer of each format.
template <class Check>
void ForEachFormat(Check&& check) {
    for (const Format& f : kFormats) {
        SCOPED_TRACE(testing::Message() << f.length << " frames, " << f.bits << " bits, " << f.channels << " ch");
        WaveData w;
        ASSERT_TRUE(w.Make(f.length, f.bits, f.channels, 44100));
        Fill(w, f.length);
        sl::PeakSummary s;
        ASSERT_TRUE(s.Build(w));
        EXPECT_TRUE(s.Describes(w));
        check(f, w, s);
    }
}

TEST(PeakSummary, EveryRangeGivesTheExtremesOfItsFrames) {
    std::mt19937 rng(7);
    ForEachFormat([&](const Format& f, WaveData& w, sl::PeakSummary& s) {
        ExpectExact(w, s, rng, f.length > 100000 ? 30 : 200);
    });
}

TEST(PeakSummary, UpdateFollowsChangesInPlace) {
    std::mt19937 rng(11);
    ForEachFormat([&](const Format& f, WaveData& w, sl::PeakSummary& s) {
        const std::int32_t top = f.bits == 8 ? 255 : 65535;
        for (int edit = 0; edit < 6; ++edit) {
            // A run of extremes or of silence, on one channel, then its Update.
            const std::uint32_t span = std::uint32_t(rng() % std::min<std::uint32_t>(f.length, 1u << (rng() % 20)));
            const std::uint32_t first = std::uint32_t(rng() % (f.length - span)), last = first + span;
            const auto ch = std::uint16_t(rng() % f.channels);
            const std::int32_t value = edit % 3 == 0 ? top : edit % 3 == 1 ? 0 : std::int32_t(w.Centre());
            for (std::uint32_t r = first; r <= last; ++r) w.DataWrite(r, ch, value);
            s.Update(first, last);
            ExpectExact(w, s, rng, 20);
        }
        // A last frame beyond the buffer is clamped.
        w.DataWrite(f.length - 1, 0, top);
        s.Update(f.length - 1, 0xFFFFFFFFu);
        EXPECT_EQ(FromSummary(s, 0, 0, f.length - 1), ByFrames(w, 0, 0, f.length - 1));
    });
}

TEST(PeakSummary, ALayoutChangeIsNoticedAndRebuiltOnUpdate) {
    WaveData w;
    ASSERT_TRUE(w.Make(5000, 16, 2, 44100));
    Fill(w, 3);
    sl::PeakSummary s;
    ASSERT_TRUE(s.Build(w));
    WaveData other;
    ASSERT_TRUE(other.Make(5000, 16, 2, 44100));
    EXPECT_FALSE(s.Describes(other));  // another buffer of the same format
    // Dropping frames in place keeps the block but not the length.
    ASSERT_TRUE(w.DeleteData(1000));
    EXPECT_FALSE(s.Describes(w));
    s.Update(0, 0);
    ASSERT_TRUE(s.Describes(w));
    std::mt19937 rng(5);
    ExpectExact(w, s, rng, 50);
    s.Reset();
    EXPECT_TRUE(s.Empty());
    EXPECT_FALSE(s.Describes(w));
    s.Update(0, 10);  // nothing to update
    EXPECT_TRUE(s.Empty());
}

TEST(PeakSummary, BuffersItCannotSummariseAreRefused) {
    sl::PeakSummary s;
    WaveData none;  // no block
    EXPECT_FALSE(s.Build(none));
    WaveData odd;
    ASSERT_TRUE(odd.Make(100, 16, 2, 44100));
    odd.bits = 24;
    EXPECT_FALSE(s.Build(odd));
    odd.bits = 16;
    odd.channels = 3;
    EXPECT_FALSE(s.Build(odd));
    odd.channels = 2;
    EXPECT_TRUE(s.Empty());
    EXPECT_TRUE(s.Build(odd));
}

}  // namespace
