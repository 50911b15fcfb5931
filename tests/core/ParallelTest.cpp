// The parallel loop and the operations that use it: every piece is run once,
// and the results on random data in every format are bit for bit those of
// one thread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <vector>

#include "core/ChannelRun.h"
#include "core/Parallel.h"
#include "core/Signal.h"
#include "support/ParallelGrain.h"

namespace {

TEST(ParallelFor, PiecesCoverTheRangeOnceAndUseSeveralThreads) {
    sl::SetParallelThreads(4);
    // The counts stand for no work, less than one grain (1, 999), exactly one grain, just over one
    // grain per thread, and far more grains than threads.
    for (std::uint64_t count : {0ull, 1ull, 999ull, 1000ull, 4001ull, 10'000'003ull}) {
        // The callback may run on several threads at once, and the vector cannot take that without
        // a lock.
        std::mutex m;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces;
        sl::ParallelFor(count, 1000, [&](std::uint64_t b, std::uint64_t e) {
            std::lock_guard<std::mutex> lock(m);
            pieces.emplace_back(b, e);
        });
        // Pieces are noted in whatever order the threads reach the lock; sorted by their begin,
        // they can be checked as a chain.
        std::sort(pieces.begin(), pieces.end());
        std::uint64_t at = 0;
        for (const auto& [b, e] : pieces) {
            // Beginning exactly where the last piece ended rules out both gaps and overlaps.
            EXPECT_EQ(b, at) << count;
            EXPECT_LT(b, e) << count;
            at = e;
        }
        EXPECT_EQ(at, count);
        // One piece per whole grain, at least one if there is any work and at most one per thread:
        // 999 gives 1, 4001 gives 4, 10,000,003 gives 4 and 0 gives none.
        EXPECT_EQ(pieces.size(), std::min<std::uint64_t>(4, std::max<std::uint64_t>(count / 1000, count ? 1 : 0)));
    }
    sl::SetParallelThreads(0);
}

struct Format {
    std::uint16_t bits, channels;
};
std::ostream& operator<<(std::ostream& o, const Format& f) { return o << f.bits << "bit" << f.channels << "ch"; }

class OneThreadOrMany : public testing::TestWithParam<Format> {
protected:
    // Enough frames that every loop splits into several pieces (of a small grain).
    static constexpr std::uint32_t kFrames = 3 * sltest::ParallelGrain::kItems + 7;
    sltest::ParallelGrain grain_;

    void Random(WaveData& w, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate = 22050) {
        ASSERT_TRUE(w.Make(kFrames, bits, channels, rate));
        // The generator has a fixed seed and runs on from call to call, so a failure can be
        // repeated while two buffers of one test still differ.
        for (std::uint64_t i = 0; i < w.ByteSize(); ++i) w.data[i] = std::uint8_t(rng_());
    }
    static std::vector<std::uint8_t> Bytes(const WaveData& w) { return {w.data, w.data + w.ByteSize()}; }

    // op on a copy of `source` with one thread and with eight: the same bytes.
    template <class Op>
    void Compare(const WaveData& source, Op op) {
        std::vector<std::uint8_t> results[2];
        for (unsigned threads : {1u, 8u}) {
            sl::SetParallelThreads(threads);
            WaveData w;
            ASSERT_TRUE(w.Make(source.length, source.bits, source.channels, source.rate));
            // Both runs start from the same bytes, not from each other's output.
            std::memcpy(w.data, source.data, source.ByteSize());
            op(w);
            results[threads == 8] = Bytes(w);
        }
        sl::SetParallelThreads(0);
        EXPECT_TRUE(results[0] == results[1]);
        // Equal results would prove nothing if op left the buffer alone, so every op passed in has
        // to change at least one byte.
        EXPECT_FALSE(results[0] == Bytes(source));  // the operation did something
    }

    std::mt19937 rng_{7};
};

TEST_P(OneThreadOrMany, ReversalFillsScalingAndCopies) {
    const Format f = GetParam();
    WaveData src;
    Random(src, f.bits, f.channels);
    const std::uint32_t last = kFrames - 1;
    for (std::uint16_t c = 0; c < f.channels; ++c) {
        SCOPED_TRACE(c);
        // Starts and ends inside the buffer, so that the pieces do not line up with its ends.
        Compare(src, [&](WaveData& w) { sl::ReverseFrames(&w, 5, last - 3, c); });
        Compare(src, [&](WaveData& w) { sl::ReverseFrames(&w, 0, last, c); });
        // Besides plain scaling: a negative factor, two that push loud samples past the range of
        // their width, and NaN, for which every ordered comparison is false.
        for (double factor : {0.5, -1.0, 2.5, 1e300, std::numeric_limits<double>::quiet_NaN()})
            Compare(src, [&](WaveData& w) { sl::ScaleRange(w, c, 11, last, factor); });
        Compare(src, [&](WaveData& w) { sl::run::FillChannel(w, c, 3, last - 1, 200); });
        Compare(src, [&](WaveData& w) {
            WaveData other;
            // A mono source, so with a stereo w the two sides step through memory at different
            // widths.
            ASSERT_TRUE(other.Make(kFrames, f.bits, 1, 22050));
            std::memset(other.data, 0x5A, other.ByteSize());
            sl::run::CopyChannel(other, 0, w, c, 2, last, true);
        });
        Compare(src, [&](WaveData& w) {
            // Made anew in each run, because the exchange also writes to it.
            WaveData other;
            ASSERT_TRUE(other.Make(kFrames, f.bits, f.channels, 22050));
            sl::run::ExchangeChannel(w, c, other, c, 1, last - 2);
        });
    }
    // An odd start, and an end 2 bytes short of the buffer's, so that the fill keeps to no frame
    // or sample boundary.
    Compare(src, [&](WaveData& w) { sl::ParallelFill(w.data + 3, 0x80, std::size_t(w.ByteSize() - 5)); });
    Compare(src, [&](WaveData& w) {
        std::vector<std::uint8_t> other(w.ByteSize(), 0x33);
        sl::ParallelCopy(w.data + 1, other.data(), other.size() - 9);
    });
}

TEST_P(OneThreadOrMany, ResamplingCopyAtEqualRates) {
    const Format f = GetParam();
    // Both source widths against each destination width, so samples are widened, narrowed and
    // taken as they are.
    for (std::uint16_t srcBits : {8, 16}) {
        WaveData src;
        Random(src, srcBits, f.channels);
        WaveData dst;
        Random(dst, f.bits, f.channels);
        // The last argument runs the other way: with two channels 0 goes with 1 and 1 with 0, with
        // one channel 0 goes with itself.
        for (std::uint16_t c = 0; c < f.channels; ++c)
            Compare(dst,
                    [&](WaveData& w) { sl::ConvertCopy(&w, &src, 9, 0, 0, c, std::uint16_t(f.channels - 1 - c)); });
        if (f.channels == 2) {
            WaveData mono;
            Random(mono, f.bits, 1);
            Compare(mono, [&](WaveData& w) { sl::ConvertCopyMean(&w, &src); });
        }
    }
}

TEST_P(OneThreadOrMany, ResamplingCopyDown) {
    const Format f = GetParam();
    struct Rates {
        std::uint32_t from, to;
    };
    // Runs of exactly 2 and 4 frames, of 3 within rounding, and of no whole length.
    for (const Rates r : {Rates{22050, 11025}, Rates{44100, 11025}, Rates{24000, 8000}, Rates{22050, 8000}}) {
        SCOPED_TRACE(r.from);
        SCOPED_TRACE(r.to);
        for (std::uint16_t srcBits : {8, 16}) {
            WaveData src;
            Random(src, srcBits, f.channels, r.from);
            WaveData dst;
            // The product is taken in 64 bits so that it cannot overflow, and the 1 makes room for
            // the part the division cuts off: 1007 frames from 44100 to 11025 give 251 + 1 = 252.
            ASSERT_TRUE(dst.Make(std::uint32_t(std::uint64_t(kFrames) * r.to / r.from + 1), f.bits, f.channels, r.to));
            // Filled here because Random would make the buffer kFrames long.
            for (std::uint64_t i = 0; i < dst.ByteSize(); ++i) dst.data[i] = std::uint8_t(rng_());
            Compare(dst, [&](WaveData& w) { sl::ConvertCopy(&w, &src, 3, 0, 0, 0, std::uint16_t(f.channels - 1)); });
            if (f.channels == 2) {
                WaveData mono;
                ASSERT_TRUE(mono.Make(dst.length, f.bits, 1, r.to));
                Compare(mono, [&](WaveData& w) { sl::ConvertCopyMean(&w, &src); });
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, OneThreadOrMany,
                         testing::Values(Format{8, 1}, Format{8, 2}, Format{16, 1}, Format{16, 2}),
                         [](const testing::TestParamInfo<Format>& i) {
                             // Test names may hold only letters, digits and underscores, and must
                             // differ: {16, 2} becomes 16bit2ch.
                             return std::to_string(i.param.bits) + "bit" + std::to_string(i.param.channels) + "ch";
                         });

}  // namespace
