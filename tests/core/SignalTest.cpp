// The signal algorithms: exact values, range handling, and the fast paths
// checked against the plain DataRead/DataWrite formulation on random data.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/Signal.h"
#include "platform/Beep.h"
#include "support/ParallelGrain.h"

namespace {

using sl::StretchParams;

// Reads one channel into a list, so that a whole channel can be compared with literal values. An
// empty buffer gives an empty list.
std::vector<std::uint32_t> Samples(WaveData& w, std::uint16_t c) {
    std::vector<std::uint32_t> v;
    for (std::uint32_t p = 0; p < w.length; ++p) v.push_back(w.DataRead(p, c));
    return v;
}

// Writes from frame 0 on. When v is shorter than the buffer, the remaining frames keep what they
// had.
void Fill(WaveData& w, std::uint16_t c, const std::vector<std::uint32_t>& v) {
    for (std::uint32_t p = 0; p < v.size(); ++p) w.DataWrite(p, c, std::int32_t(v[p]));
}

// Works on bytes and not on samples, so it fills any width and channel count, including the 24-bit
// and 32-bit buffers of the last test.
void Randomise(WaveData& w, std::mt19937& rng) {
    for (std::uint64_t i = 0; i < w.ByteSize(); ++i) w.data[i] = std::uint8_t(rng());
}

// The clamp of a real result as the algorithms define it.
std::int32_t Clamp(double x, std::uint16_t bits) {
    const double top = bits == 8 ? 255 : 65535;
    // Written as !(x > 0) so that NaN gives 0 as well. The upper limit is tested before the cast,
    // because converting a double outside the range of the integer is undefined. In between the
    // fraction is cut off: 35.5 becomes 35.
    return !(x > 0) ? 0 : x >= top ? std::int32_t(top) : std::int32_t(x);
}

TEST(ClampValue, Table) {
    struct Case {
        std::int32_t value;
        std::uint16_t bits;
        std::int32_t result;
    };
    // Covers both sides of each limit and the ends of the 32-bit range. The 24-bit row expects
    // 1000 to come back unchanged.
    for (const Case& c : std::vector<Case>{{-5, 8, 0},
                                           {300, 8, 255},
                                           {255, 8, 255},
                                           {70000, 16, 65535},
                                           {300, 16, 300},
                                           {-1, 16, 0},
                                           {INT32_MIN, 16, 0},
                                           {INT32_MAX, 8, 255},
                                           {1000, 24, 1000}})
        EXPECT_EQ(sl::ClampValue(c.value, c.bits), c.result) << c.value << " " << c.bits;

    // The first call has to swap, the second finds the pair in order and has to leave it.
    std::uint32_t a = 7, b = 3;
    sl::SortPair(a, b);
    EXPECT_EQ(a, 3u);
    EXPECT_EQ(b, 7u);
    sl::SortPair(a, b);
    EXPECT_EQ(a, 3u);
    EXPECT_EQ(b, 7u);
}

TEST(ReverseFrames, EndsAreOrderedAndLowered) {
    WaveData w;
    ASSERT_TRUE(w.Make(12, 8, 2, 8000));
    std::vector<std::uint32_t> v(12), other(12, 9);
    for (int i = 0; i < 12; ++i) v[i] = 100 + i;
    Fill(w, 0, v);
    Fill(w, 1, other);

    // The ends come in the wrong order on purpose. Frames 5 to 10 hold 105 to 110 and become 110
    // down to 105, while 111 in frame 11 stays. The iterator range is half-open, hence begin + 11
    // below.
    sl::ReverseFrames(&w, 10, 5, 0);
    std::vector<std::uint32_t> expect = v;
    std::reverse(expect.begin() + 5, expect.begin() + 11);
    EXPECT_EQ(Samples(w, 0), expect);
    EXPECT_EQ(Samples(w, 1), other);

    // 1000 is lowered to frame 11. After the first reversal frames 8 to 11 hold 107, 106, 105,
    // 111, and now become 111, 105, 106, 107.
    sl::ReverseFrames(&w, 8, 1000, 0);  // up to the last frame
    std::reverse(expect.begin() + 8, expect.end());
    EXPECT_EQ(Samples(w, 0), expect);

    // A null buffer and one without frames have to be accepted and do nothing.
    sl::ReverseFrames(nullptr, 0, 5, 0);
    WaveData empty;
    ASSERT_TRUE(empty.Make(0, 8, 1, 8000));
    sl::ReverseFrames(&empty, 0, 5, 0);
}

// Exchanging with DataRead/DataWrite, the plain formulation.
void ReferenceReverse(WaveData& w, std::uint32_t i, std::uint32_t j, std::uint16_t c) {
    // Without this return, length - 1 would wrap to 4294967295 and the ends would not be lowered
    // at all.
    if (w.length == 0) return;
    i = std::min(i, w.length - 1);
    j = std::min(j, w.length - 1);
    // Ordered after lowering, so that the loop can walk inwards from both ends.
    if (i > j) std::swap(i, j);
    // Stops when the two indices meet or cross: the middle frame of an odd range stays, and a
    // range of one frame does nothing.
    for (; i < j; ++i, --j) {
        const std::uint32_t a = w.DataRead(i, c), b = w.DataRead(j, c);
        w.DataWrite(i, c, std::int32_t(b));
        w.DataWrite(j, c, std::int32_t(a));
    }
}

struct Format {
    std::uint16_t bits, channels;
};
// The random stretch test picks its control format from this table with rng() % 4, so a change in
// the number of entries has to be matched there.
const Format kFormats[] = {{8, 1}, {8, 2}, {16, 1}, {16, 2}};

TEST(ReverseFrames, MatchesPlainFormulationOnRandomData) {
    std::mt19937 rng(1);
    for (const Format f : kFormats)
        for (int round = 0; round < 20; ++round) {
            const std::uint32_t n = 1 + rng() % 300;
            WaveData a, b;
            ASSERT_TRUE(a.Make(n, f.bits, f.channels, 8000));
            Randomise(a, rng);
            ASSERT_TRUE(b.Make(n, f.bits, f.channels, 8000));
            std::copy(a.data, a.data + a.ByteSize(), b.data);
            // Both ends run up to n + 19, so some lie past the last frame and some come in reverse
            // order.
            const std::uint32_t s = rng() % (n + 20), e = rng() % (n + 20);
            const std::uint16_t c = std::uint16_t(rng() % (f.channels + 1));  // includes one beyond
            sl::ReverseFrames(&a, s, e, c);
            ReferenceReverse(b, s, e, c);
            // The comparison covers the whole buffer, so a change to the other channel or outside
            // the range fails too.
            ASSERT_TRUE(std::equal(a.data, a.data + a.ByteSize(), b.data)) << f.bits << " " << f.channels;
        }
}

// --- ConvertCopy ----------------------------------------------------------

bool ReferenceCopy(WaveData* dst, WaveData* src, std::uint32_t pos, std::uint32_t start, std::uint32_t end,
                   std::uint16_t dc, std::uint16_t sc) {
    // The pointers are tested before they are read. An empty buffer would make length - 1 wrap,
    // and a zero rate leaves no usable ratio.
    if (!dst || !src || dst->length == 0 || src->length == 0 || !dst->rate || !src->rate) return false;
    if (start > end) std::swap(start, end);
    const std::uint32_t last = dst->length - 1;
    pos = std::min(pos, last);
    start = std::min(start, last);
    end = std::min(end, last);
    std::uint32_t f0, fl;
    // Equal ends mean no range: the copy runs from pos to the last frame. This is decided after
    // lowering, so 7 and 9 in a buffer of 6 frames both become 5 and count as no range.
    if (start != end) {
        // A position after the range leaves nothing to fill. The result is false and dst is
        // untouched.
        if (pos > end) return false;
        f0 = std::max(start, pos);
        fl = end;
    } else {
        f0 = pos;
        fl = last;
    }
    // Scales between the widths: 65535 / 256 is 255.996, cut to 255 by Clamp, and 255 * 256 is
    // 65280 and not 65535.
    double m = 1;
    if (dst->bits == 8 && src->bits == 16) m = 1.0 / 256;
    if (dst->bits == 16 && src->bits == 8) m = 256;
    // l is the number of destination frames per source frame. Above 1 the samples are
    // interpolated; at 1 or below, runs of source frames are averaged, and at equal rates each run
    // is one frame.
    const double l = double(dst->rate) / double(src->rate);
    if (l > 1) {
        double prev = m * src->DataRead(0, sc);
        // 64 bits, so that stepping past the last frame cannot wrap.
        std::uint64_t i = f0;
        for (std::uint32_t j = 0; j < src->length && i <= fl; ++j) {
            const double r = m * src->DataRead(j, sc);
            // Source frame j fills the destination frames between j - 1 and j on a straight line.
            // With l = 2, f0 = 1 and samples 100, 200, 50, j = 1 writes 100 and 150 to frames 1
            // and 2, and j = 2 writes 200 and 125 to frames 3 and 4. For j = 0 the condition
            // cannot hold, so it writes nothing.
            for (; i <= fl && std::floor((double(i) - f0) / l) < double(j); ++i)
                dst->DataWrite(std::uint32_t(i), dc,
                               Clamp(r + (double(f0) + l * j - double(i)) * (prev - r) / l, dst->bits));
            prev = r;
        }
    } else {
        // j is not reset per output frame: each source frame belongs to one run, and the next run
        // starts where the last stopped.
        std::uint32_t j = 0;
        for (std::uint64_t i = f0; i <= fl && j < src->length; ++i) {
            double sum = 0;
            int count = 0;
            for (; j < src->length && std::floor(j * l) == double(i - f0); ++j, ++count)
                sum += m * src->DataRead(j, sc);
            // An empty run leaves the frame as it was and avoids a division by zero. The mean is
            // truncated, so 30 and 41 give 35.
            if (count) dst->DataWrite(std::uint32_t(i), dc, Clamp(sum / count, dst->bits));
        }
    }
    return true;
}

TEST(ConvertCopy, WidthAndRateValues) {
    WaveData src, dst;
    // 16 to 8 bits and 8 to 16 bits at equal rates.
    ASSERT_TRUE(src.Make(3, 16, 1, 8000));
    Fill(src, 0, {65535, 0, 32768});
    ASSERT_TRUE(dst.Make(3, 8, 1, 8000));
    EXPECT_TRUE(sl::ConvertCopy(&dst, &src, 0, 0, 0, 0, 0));
    // 65535 / 256 is cut to 255 and 32768 / 256 is exactly 128, so the centre of one width maps to
    // the centre of the other.
    EXPECT_EQ(Samples(dst, 0), (std::vector<std::uint32_t>{255, 0, 128}));
    ASSERT_TRUE(src.Make(2, 8, 1, 8000));
    Fill(src, 0, {255, 1});
    ASSERT_TRUE(dst.Make(2, 16, 2, 8000));
    EXPECT_TRUE(sl::ConvertCopy(&dst, &src, 0, 0, 0, 1, 0));
    EXPECT_EQ(Samples(dst, 1), (std::vector<std::uint32_t>{65280, 256}));
    // Channel 0 was not a target and still holds the 16-bit centre that Make left there.
    EXPECT_EQ(Samples(dst, 0), (std::vector<std::uint32_t>{32768, 32768}));

    // 22050 to 11025: pairs averaged (truncated).
    ASSERT_TRUE(src.Make(6, 8, 1, 22050));
    Fill(src, 0, {10, 20, 30, 41, 200, 100});
    ASSERT_TRUE(dst.Make(4, 8, 1, 11025));
    EXPECT_TRUE(sl::ConvertCopy(&dst, &src, 0, 0, 0, 0, 0));
    // The pairs give 15, 35.5 cut to 35, and 150. Six source frames cover three of the four output
    // frames, so the last keeps the centre, 128.
    EXPECT_EQ(Samples(dst, 0), (std::vector<std::uint32_t>{15, 35, 150, 128}));

    // 11025 to 22050: linear interpolation; frames past the last interval stay.
    ASSERT_TRUE(src.Make(3, 8, 1, 11025));
    Fill(src, 0, {100, 200, 50});
    ASSERT_TRUE(dst.Make(8, 8, 1, 22050));
    EXPECT_TRUE(sl::ConvertCopy(&dst, &src, 1, 0, 0, 0, 0));
    // Writing starts at frame 1. The two intervals between three source frames give 100, 150 and
    // 200, 125; frame 0 and frames 5 to 7 keep 128.
    EXPECT_EQ(Samples(dst, 0), (std::vector<std::uint32_t>{128, 100, 150, 200, 125, 128, 128, 128}));
}

TEST(ConvertCopy, RangeHandling) {
    WaveData src, dst;
    ASSERT_TRUE(src.Make(10, 8, 1, 8000));
    Fill(src, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    struct Case {
        std::uint32_t pos, start, end;
        bool result;
        std::vector<std::uint32_t> frames;  // dst of 6 frames, centre 128 = c
    };
    const std::uint32_t c = 128;
    for (const Case& k : std::vector<Case>{
             {0, 0, 0, true, {1, 2, 3, 4, 5, 6}},  // no range: pos to the end
             {4, 4, 4, true, {c, c, c, c, 1, 2}},
             {0, 2, 3, true, {c, c, 1, 2, c, c}},        // range: from its start
             {3, 4, 1, true, {c, c, c, 1, 2, c}},        // ends ordered, pos inside
             {5, 1, 3, false, {c, c, c, c, c, c}},       // pos beyond the range
             {100, 100, 100, true, {c, c, c, c, c, 1}},  // all lowered to the last frame
         }) {
        // A new buffer for each case, so that every frame the copy must not touch reads 128.
        ASSERT_TRUE(dst.Make(6, 8, 1, 8000));
        EXPECT_EQ(sl::ConvertCopy(&dst, &src, k.pos, k.start, k.end, 0, 0), k.result) << k.pos;
        EXPECT_EQ(Samples(dst, 0), k.frames) << k.pos << " " << k.start << " " << k.end;
    }
    WaveData empty;
    ASSERT_TRUE(empty.Make(0, 8, 1, 8000));
    EXPECT_FALSE(sl::ConvertCopy(&dst, &empty, 0, 0, 0, 0, 0));
    EXPECT_FALSE(sl::ConvertCopy(&empty, &src, 0, 0, 0, 0, 0));
    EXPECT_FALSE(sl::ConvertCopy(nullptr, &src, 0, 0, 0, 0, 0));
    // This comes last because the refusals above need a source that is otherwise valid, so that
    // each fails for its own reason.
    src.rate = 0;
    EXPECT_FALSE(sl::ConvertCopy(&dst, &src, 0, 0, 0, 0, 0));
}

TEST(ConvertCopy, MatchesPlainFormulationOnRandomData) {
    const std::uint32_t rates[] = {8000, 11025, 22050, 44100, 48000};
    std::mt19937 rng(7);
    for (const Format fs : kFormats)
        for (const Format fd : kFormats)
            for (int round = 0; round < 12; ++round) {
                WaveData src, a, b;
                ASSERT_TRUE(src.Make(1 + rng() % 200, fs.bits, fs.channels, rates[rng() % 5]));
                Randomise(src, rng);
                // Every third round uses equal rates, which random picks from five rates would hit
                // less often.
                const std::uint32_t n = 1 + rng() % 300, rate = round % 3 == 0 ? src.rate : rates[rng() % 5];
                ASSERT_TRUE(a.Make(n, fd.bits, fd.channels, rate));
                // The destination starts from random data and b gets the same bytes, so frames
                // outside the range must keep their old values to pass.
                Randomise(a, rng);
                ASSERT_TRUE(b.Make(n, fd.bits, fd.channels, rate));
                std::copy(a.data, a.data + a.ByteSize(), b.data);
                // Positions reach up to n + 4, past the last frame. In every fourth round e equals
                // s, which selects the copy without a range.
                const std::uint32_t pos = rng() % (n + 5), s = rng() % (n + 5),
                                    e = round % 4 == 0 ? s : rng() % (n + 5);
                const std::uint16_t dc = std::uint16_t(rng() % fd.channels), sc = std::uint16_t(rng() % fs.channels);
                const bool ra = sl::ConvertCopy(&a, &src, pos, s, e, dc, sc);
                const bool rb = ReferenceCopy(&b, &src, pos, s, e, dc, sc);
                // When both results are false, the byte comparison below still checks that a
                // refused copy wrote nothing.
                ASSERT_EQ(ra, rb);
                ASSERT_TRUE(std::equal(a.data, a.data + a.ByteSize(), b.data))
                    << fs.bits << "/" << fs.channels << " " << src.rate << " -> " << fd.bits << "/" << fd.channels
                    << " " << rate;
            }
}

// Rates whose runs of source frames are uneven (8000/44100), even (halves,
// quarters, thirds, sixths), even but for one longer run in every 20000
// (60001/20000, over a long enough buffer), and up-sampling; each buffer
// spans many blocks of runs.
struct RatePair {
    std::uint32_t from, to, frames;  // frames: the shortest source
};
// The 130000 frames of the last entry span more than two periods of 60001 source frames, so its
// longer run does occur. A shorter source could miss it and leave that case untested.
const RatePair kAwkwardRates[] = {
    {44100, 8000, 6000},  {22050, 11025, 6000}, {44100, 22050, 6000},  {44100, 11025, 6000}, {48000, 16000, 6000},
    {48000, 8000, 6000},  {48000, 22050, 6000}, {8000, 44100, 6000},   {11025, 22050, 6000}, {22050, 48000, 6000},
    {44100, 44100, 6000}, {44100, 14700, 6000}, {60001, 20000, 130000}};

TEST(ConvertCopy, MatchesPlainFormulationAtAwkwardRatios) {
    // Source and destination formats; {16, 3} goes through DataRead/DataWrite.
    const Format formats[][2] = {{{16, 2}, {16, 1}}, {{8, 1}, {16, 2}}, {{16, 1}, {8, 1}}, {{16, 2}, {16, 3}}};
    std::mt19937 rng(11);
    for (const RatePair r : kAwkwardRates)
        for (const auto& f : formats) {
            WaveData src;
            ASSERT_TRUE(src.Make(r.frames + rng() % 6000, f[0].bits, f[0].channels, r.from));
            Randomise(src, rng);
            // One frame more than the rounded-down length: 6000 frames from 44100 to 8000 give
            // 1088 + 1. The smallest n here is 1001 (48000 to 8000), so the range 29 to n - 57
            // stays in order and contains the position 41.
            const std::uint32_t n = std::uint32_t(std::uint64_t(src.length) * r.to / r.from) + 1;
            struct Range {
                std::uint32_t pos, start, end;
            };
            // Whole; from the middle on; a range that starts late and ends early.
            for (const Range g : {Range{0, 0, 0}, Range{n / 3, n / 3, n / 3}, Range{41, 29, n - 57}}) {
                WaveData a, b;
                ASSERT_TRUE(a.Make(n, f[1].bits, f[1].channels, r.to));
                Randomise(a, rng);
                ASSERT_TRUE(b.Make(n, f[1].bits, f[1].channels, r.to));
                std::copy(a.data, a.data + a.ByteSize(), b.data);
                // The last channel on each side, so samples are reached with an offset inside the
                // frame whenever there is more than one channel.
                const std::uint16_t dc = std::uint16_t(f[1].channels - 1), sc = std::uint16_t(f[0].channels - 1);
                ASSERT_TRUE(sl::ConvertCopy(&a, &src, g.pos, g.start, g.end, dc, sc));
                ASSERT_TRUE(ReferenceCopy(&b, &src, g.pos, g.start, g.end, dc, sc));
                ASSERT_TRUE(std::equal(a.data, a.data + a.ByteSize(), b.data))
                    << r.from << " -> " << r.to << " " << f[0].bits << " -> " << f[1].bits << "/" << f[1].channels
                    << " from " << g.pos;
            }
        }
}

// The one-pass stereo-to-mono conversion against its two-pass form: each
// channel converted on its own, then the mean of the two per frame.
TEST(ConvertCopyMean, MatchesTwoConversionsAndTheirMean) {
    std::mt19937 rng(5);
    for (const RatePair r : kAwkwardRates)
        for (const std::uint16_t fromBits : {8, 16})
            for (const std::uint16_t toBits : {8, 16}) {
                WaveData src;
                ASSERT_TRUE(src.Make(r.frames + rng() % 3000, fromBits, 2, r.from));
                Randomise(src, rng);
                // Rounded up, so a run cut short by the end of the source still gets an output
                // frame: 3 frames from 22050 to 11025 give 2.
                const std::uint32_t n = std::uint32_t((std::uint64_t(src.length) * r.to + r.from - 1) / r.from);
                WaveData fused, first, second;
                ASSERT_TRUE(fused.Make(n, toBits, 1, r.to));
                ASSERT_TRUE(first.Make(n, toBits, 1, r.to));
                ASSERT_TRUE(second.Make(n, toBits, 1, r.to));
                ASSERT_TRUE(sl::ConvertCopyMean(&fused, &src));
                ASSERT_TRUE(sl::ConvertCopy(&first, &src, 0, 0, 0, 0, 0));
                ASSERT_TRUE(sl::ConvertCopy(&second, &src, 0, 0, 0, 0, 1));
                const double d = first.Centre();
                for (std::uint32_t i = 0; i < n; ++i) {
                    const double a = first.DataRead(i, 0), b = second.DataRead(i, 0);
                    // Each channel has already been truncated once, and the mean is truncated
                    // again. Left frames 10, 11 and right frames 11, 12 give 10 and 11, then 10.5
                    // and so 10, while the mean of the four samples would be 11. The one-pass form
                    // has to match the first result.
                    const auto mean =
                        std::uint32_t(sl::ClampValue(std::int32_t(std::trunc((a - d + b - d) * 0.5 + d)), toBits));
                    ASSERT_EQ(fused.DataRead(i, 0), mean)
                        << r.from << " -> " << r.to << " " << fromBits << " -> " << toBits << " frame " << i;
                }
            }
    WaveData mono, dst;
    ASSERT_TRUE(mono.Make(10, 16, 1, 8000));
    ASSERT_TRUE(dst.Make(10, 16, 1, 8000));
    // The mean needs two channels, so a mono source is refused, as is a null destination.
    EXPECT_FALSE(sl::ConvertCopyMean(&dst, &mono));
    EXPECT_FALSE(sl::ConvertCopyMean(nullptr, &mono));
}

// --- the stretching pass ------------------------------------------------------

// The pass written out with DataRead/DataWrite, step by step.
struct Reference {
    WaveData* src;
    StretchParams p;

    // Returns how far source frame i moves the output position, and reports a backward direction
    // through neg. Length, Fill and ReferenceBounds all take their steps from here, so they cannot
    // disagree on them.
    double Step(std::uint32_t i, bool& neg) const {
        neg = false;
        // Frame 0 and the frames outside lo..hi advance by exactly one, forward, whatever the
        // control holds.
        if (i == 0 || i < p.lo || i > p.hi) return 1;
        double P = p.factor;
        if (p.control) {
            WaveData* c = const_cast<WaveData*>(p.control);
            // Past the end of the control the value is 0 and not the centre, so the step there is
            // -factor: a shorter control plays the rest of the range backwards.
            const std::uint32_t v = i < c->length ? c->DataRead(i, p.controlChannel) : 0;
            // The centre of the source is the zero point and the unit. On 8 bits with factor 2,
            // 192 gives 64 * 2 / 128 = 1, 64 gives -1 and 128 gives 0. A control of another width
            // is still measured by the source's centre.
            P = (sl::ClampValue(std::int32_t(v), c->bits) - double(src->Centre())) * p.factor / src->Centre();
        }
        neg = P < 0;
        return std::fabs(P);
    }

    // Adds the steps in frame order, since a sum of doubles depends on the order. Frame 0 is not
    // in the sum and accounts for the + 1.
    std::uint32_t Length() const {
        double sum = 0;
        bool neg;
        for (std::uint32_t i = 1; i < src->length; ++i) sum += Step(i, neg);
        return std::uint32_t(std::floor(sum) + 1);
    }

    // N is the output position reached so far and M the last output frame before the current
    // interval. R counts the source frames that have landed in this interval. K and J are the
    // first and last output frame of a backward run. Samples are always written forwards; a
    // backward run is turned round afterwards.
    void Fill(WaveData& out) const {
        const double D = src->Centre();
        double N = -1, M = -1;
        int R = 1;
        bool started = false, ended = false;
        long K = 0, J = 0;
        auto reverse = [&](long from, long to) {
            for (std::uint16_t k = 0; k < out.channels; ++k)
                sl::ReverseFrames(&out, std::uint32_t(from), std::uint32_t(to), k);
        };
        for (std::uint32_t j = 0; j < src->length; ++j) {
            bool neg;
            const double s = Step(j, neg);
            // The position stays within the same output frame, so M is kept and this source frame
            // is averaged into the frames of the interval already written.
            if (std::floor(N + s) == std::floor(N)) {
                R += 1;
            } else {
                R = 1;
                M = std::floor(N);
                // A finished backward run is reversed when the position moves on and not at once,
                // because further source frames could still be averaged into its last output
                // frame. It also precedes the read of frame M below, which then sees the reversed
                // data.
                if (ended) {
                    if (J > K) reverse(K, J);
                    started = ended = false;
                }
            }
            N += s;
            for (std::uint16_t k = 0; k < src->channels; ++k) {
                // The amplitude scales the distance from the centre, so silence stays silence at
                // any value.
                const double X = (src->DataRead(j, k) - D) * p.amplitude + D;
                const double Y =
                    M >= 0 ? double(out.DataRead(std::uint32_t(M), k)) : (src->DataRead(0, k) - D) * p.amplitude + D;
                // Draws a line from Y at frame M to X at position N. With M = 0, N = 2, Y = 100
                // and X = 200, frame 1 gets 150 and frame 2 gets 200. The next line mixes this
                // with the stored value, which counts R - 1 times.
                for (long t = long(M) + 1; t <= long(std::floor(N)); ++t) {
                    double b = X + (Y - X) * (N - t) / (N - M);
                    b = ((R - 1) * double(out.DataRead(std::uint32_t(t), k)) + b) / R;
                    out.DataWrite(std::uint32_t(t), k, Clamp(b, src->bits));
                }
            }
            // Tracks the run per output frame: the first backward frame sets K, the first forward
            // frame after it sets J to the frame before. J can end up lower than K when both
            // happen in the same output frame.
            for (long t = long(M) + 1; t <= long(std::floor(N)); ++t) {
                if (!started && neg) {
                    K = t;
                    started = true;
                } else if (started && !ended && !neg) {
                    J = t - 1;
                    ended = true;
                } else if (ended && neg) {
                    J = t - 1;
                }
            }
        }
        // The loop reverses a run when a later frame moves the position, so one still pending at
        // the end is handled here. An open run reaches to the last output frame, a finished one to
        // J.
        if (started) {
            if (!ended)
                reverse(K, long(out.length) - 1);
            else if (J > K)
                reverse(K, J);
        }
    }
};

// Bytes other than any sample the pass writes: StretchFill must write every
// frame of its output before it reads it (it may be a reused block).
void Scribble(WaveData& w) {
    for (std::uint64_t i = 0; i < w.ByteSize(); ++i) w.data[i] = std::uint8_t(0x5A ^ i * 37);
}

// StretchFill against the reference in outputs of `outLength` frames in the
// source's format, StretchFill's output holding other bytes before where it
// writes every byte.
testing::AssertionResult FillMatchesReference(const Reference& ref, std::uint32_t outLength) {
    const WaveData& src = *ref.src;
    WaveData a, b;
    if (!a.Make(outLength, src.bits, src.channels, 8000) || !b.Make(outLength, src.bits, src.channels, 8000))
        return testing::AssertionFailure() << "no memory";
    if (sl::StretchFillsEveryByte(src)) Scribble(a);
    sl::StretchFill(src, ref.p, a);
    ref.Fill(b);
    if (std::equal(a.data, a.data + a.ByteSize(), b.data)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "samples differ from the reference";
}

// Runs the two passes in their required order: the length sizes the buffer, then the fill writes
// it. The list returned holds channel 0.
std::vector<std::uint32_t> Stretch(WaveData& src, const StretchParams& p) {
    const std::uint32_t n = sl::StretchLength(src, p);
    WaveData out;
    EXPECT_TRUE(out.Make(n, src.bits, src.channels, src.rate));
    sl::StretchFill(src, p, out);
    return Samples(out, 0);
}

TEST(Stretch, LengthPass) {
    WaveData src, control;
    ASSERT_TRUE(src.Make(1000, 8, 1, 8000));
    ASSERT_TRUE(control.Make(1000, 8, 1, 8000));
    StretchParams p;
    p.control = &control;
    p.lo = 200;
    p.hi = 299;
    p.factor = 2;
    // A silent control compresses the range to nothing: 100 frames shorter.
    std::uint32_t bounds[4] = {0, 200, 299, 999};
    // The control still holds the centre from Make, so frames 200 to 299 have step 0. Frames 1 to
    // 199 add 199 and frames 300 to 999 add 700, which gives 899 + 1. Each bound moves to the sum
    // at its frame: 200 and 299 both to 199, and 999 to 899.
    EXPECT_EQ(sl::StretchLength(src, p, bounds, 4), 900u);
    EXPECT_EQ(bounds[0], 0u);
    EXPECT_EQ(bounds[1], 199u);
    EXPECT_EQ(bounds[2], 199u);
    EXPECT_EQ(bounds[3], 899u);
    // Magnitude 1 keeps the length (192 on 8 bits with factor 2), also backwards.
    for (std::uint32_t v : {192u, 64u}) {
        Fill(control, 0, std::vector<std::uint32_t>(1000, v));
        EXPECT_EQ(sl::StretchLength(src, p), 1000u) << v;
    }
    p.control = nullptr;
    p.factor = 0.5;
    // The 899 frames outside the range add 899 and the 100 inside add 50, so the length is 949 +
    // 1.
    EXPECT_EQ(sl::StretchLength(src, p), 950u);
    p.factor = NAN;
    std::uint32_t bound = 500;
    // 0 stands for failure, as a source with frames gives at least 1, and the bounds are then left
    // as they were.
    EXPECT_EQ(sl::StretchLength(src, p, &bound, 1), 0u);  // not a length
    EXPECT_EQ(bound, 500u);
    p.factor = 1e9;  // would not fit 32 bits
    // The 100 frames of the range alone would add 1e11, above the 32-bit limit of 4294967295.
    EXPECT_EQ(sl::StretchLength(src, p), 0u);
}

// The pass on 8-bit frames with a constant factor, against values worked
// out by hand. The running position N starts at -1 and moves by each frame's
// step; output frames M+1 .. floor(N) (M: the last frame written before)
// take X + (Y - X) * (N - t) / (N - M) between the value Y at M and the
// frame's own X, averaged with what is there when R frames fall into one
// output frame: ((R - 1) * old + b) / R, truncated.
struct WorkedStretch {
    const char* name;
    std::vector<std::uint32_t> source;
    double factor;
    std::uint32_t lo, hi;
    std::vector<std::uint32_t> result;
};
void PrintTo(const WorkedStretch& c, std::ostream* os) {
    *os << c.name << ": factor " << c.factor << " over " << c.lo << ".." << c.hi;
}
class StretchWorked : public testing::TestWithParam<WorkedStretch> {};

TEST_P(StretchWorked, GivesTheValuesOfTheRule) {
    const WorkedStretch& c = GetParam();
    WaveData src;
    ASSERT_TRUE(src.Make(std::uint32_t(c.source.size()), 8, 1, 8000));
    Fill(src, 0, c.source);
    StretchParams p;
    p.factor = c.factor;
    p.lo = c.lo;
    p.hi = c.hi;
    EXPECT_EQ(Stretch(src, p), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    , StretchWorked,
    testing::Values(
        // Steps 1, 2, 2, 2, 2: N = 0, 2, 4, 6, 8; each frame fills two output
        // frames, the first halfway between its neighbours: 9 frames.
        WorkedStretch{"Doubled", {100, 120, 140, 160, 180}, 2, 1, 4, {100, 110, 120, 130, 140, 150, 160, 170, 180}},
        // Steps 1, 1.5, 1.5: N = 0, 1.5, 3. Frame 1: t = 1, 130 - 30 * 0.5 / 1.5 = 120.
        // Frame 2 (M = 1): t = 2, 160 - 40 * 1 / 2 = 140; t = 3, 160.
        WorkedStretch{"HalfAgainAsLong", {100, 130, 160}, 1.5, 1, 2, {100, 120, 140, 160}},
        // Steps 1, 0.5, ...: N = 0, 0.5, 1, 1.5, 2. Frame 1 falls on output
        // frame 0 (R = 2, M = -1, Y = 100): 120 - 20 * 0.5 / 1.5 = 113.33,
        // (100 + 113.33) / 2 = 106.67 -> 106. Frame 2: t = 1, 140. Frame 3 on
        // frame 1 (M = 0, Y = 106): 160 - 54 * 0.5 / 1.5 = 142, (140 + 142) / 2
        // = 141. Frame 4: t = 2, 180.
        WorkedStretch{"Halved", {100, 120, 140, 160, 180}, 0.5, 1, 4, {106, 141, 180}},
        // Frames 2 and 3 backwards with step 2: written forwards as 130, 140,
        // 150, 160 at output frames 2..5 (K = 2; J = 5 when frame 4, forwards,
        // writes frame 6), then reversed there before frame 5 writes frame 7.
        WorkedStretch{"BackwardRunOfLongSteps",
                      {100, 120, 140, 160, 180, 200},
                      -2,
                      2,
                      3,
                      {100, 120, 160, 150, 140, 130, 180, 200}}),
    [](const testing::TestParamInfo<WorkedStretch>& i) { return std::string(i.param.name); });

TEST(Stretch, BackwardRuns) {
    // Frames 10, 20, ..., 100; control 192 is +1, 64 is -1 (factor 2).
    struct Case {
        const char* what;
        // The source frames whose control is set to 64, which gives step -1.
        std::vector<std::uint32_t> negative;
        std::vector<std::uint32_t> result;
    };
    for (const Case& c : std::vector<Case>{
             {"run ended in the middle", {3, 4}, {10, 20, 30, 50, 40, 60, 70, 80, 90, 100}},
             {"run ended just before the end keeps its end", {7, 8}, {10, 20, 30, 40, 50, 60, 70, 90, 80, 100}},
             {"run open at the end reaches the last frame", {8, 9}, {10, 20, 30, 40, 50, 60, 70, 80, 100, 90}},
         }) {
        WaveData src, control;
        ASSERT_TRUE(src.Make(10, 8, 1, 8000));
        ASSERT_TRUE(control.Make(10, 8, 1, 8000));
        std::vector<std::uint32_t> v, ctl(10, 192);
        for (std::uint32_t i = 0; i < 10; ++i) v.push_back(10 * (i + 1));
        for (std::uint32_t i : c.negative) ctl[i] = 64;
        Fill(src, 0, v);
        Fill(control, 0, ctl);
        StretchParams p;
        p.control = &control;
        p.factor = 2;
        p.lo = 1;
        p.hi = 9;
        // The steps all have magnitude 1, so each source frame lands on the output frame of the
        // same number and the runs alone change the order. For {3, 4}, K is 3 and J becomes 4 at
        // frame 5, and the values 40 and 50 change places.
        EXPECT_EQ(Stretch(src, p), c.result) << c.what;
    }
}

TEST(Stretch, RunEndingInsideItsFirstOutputFrameMovesNothing) {
    // Frames 1 and 2 fall into output frame 0 with frame 0: a backward run
    // that ends there leaves no frames to reverse (its end lies before its start).
    WaveData src, control;
    ASSERT_TRUE(src.Make(6, 8, 1, 8000));
    ASSERT_TRUE(control.Make(6, 8, 1, 8000));
    Fill(src, 0, std::vector<std::uint32_t>(6, 250));
    Fill(control, 0, {128, 90, 166, 255, 255, 255});
    StretchParams p;
    p.control = &control;
    p.factor = 1;
    p.lo = 1;
    p.hi = 5;
    // The steps are about -0.297, 0.297 and three times 0.992. The position is back to forward
    // steps at 0.594, still in output frame 0, so K is 0 and J is -1. It ends at about 3.57, which
    // gives 4 frames.
    EXPECT_EQ(Stretch(src, p), (std::vector<std::uint32_t>{250, 250, 250, 250}));
}

TEST(Stretch, AmplitudeAndConstantFactor) {
    WaveData src;
    ASSERT_TRUE(src.Make(5, 8, 1, 8000));
    Fill(src, 0, {128, 138, 118, 228, 0});
    StretchParams p;
    p.amplitude = 2;
    p.factor = 1;
    p.lo = 0;
    p.hi = 4;
    // Distances from 128 are doubled: 138 gives 148, 118 gives 108, 228 would give 328 and is held
    // at 255, and 0 would give -128 and is held at 0.
    EXPECT_EQ(Stretch(src, p), (std::vector<std::uint32_t>{128, 148, 108, 255, 0}));
}

TEST(Stretch, MatchesPlainFormulationOnRandomData) {
    std::mt19937 rng(11);
    for (const Format f : kFormats)
        for (int round = 0; round < 25; ++round) {
            WaveData src, control;
            const std::uint32_t n = 2 + rng() % 150;
            ASSERT_TRUE(src.Make(n, f.bits, f.channels, 8000));
            Randomise(src, rng);
            const Format fc = kFormats[rng() % 4];
            // The control is up to two frames shorter than the source, so the reads past its end
            // are tested as well.
            ASSERT_TRUE(control.Make(n - rng() % 3, fc.bits, fc.channels, 8000));
            Randomise(control, rng);
            StretchParams p;
            p.control = round % 3 ? &control : nullptr;
            p.controlChannel = std::uint16_t(rng() % fc.channels);
            // Unit amplitude and unit steps have paths of their own.
            p.amplitude = round % 4 == 0 ? 1.0 : std::uniform_real_distribution<double>(-2, 3)(rng);
            // Among the multiples of 5, odd rounds use 1 and even rounds use -1; the other rounds
            // draw a factor between -3 and 3.
            p.factor = round % 5 == 0 ? (round % 2 ? 1.0 : -1.0) : std::uniform_real_distribution<double>(-3, 3)(rng);
            p.lo = rng() % n;
            // hi may lie past the last source frame, which has to act like a range open to the
            // end.
            p.hi = p.lo + rng() % (n + 2);
            const Reference ref{&src, p};
            const std::uint32_t len = sl::StretchLength(src, p);
            ASSERT_EQ(len, ref.Length());
            ASSERT_TRUE(FillMatchesReference(ref, len)) << f.bits << "/" << f.channels << " " << round;
        }
}

// Control data in runs: each run holds one value, chosen among the unit
// values (forward and backward), the centre, a whole step of 2 and noise.
void ControlRuns(WaveData& control, std::mt19937& rng, std::uint32_t longest) {
    const std::uint32_t c = control.Centre(), q = c / 2;
    const std::uint32_t top = control.bits == 8 ? 255 : 65535;
    // i advances in the inner loop, which also stops at the end of the buffer, so the last run may
    // be cut short.
    for (std::uint32_t i = 0; i < control.length;) {
        const std::uint32_t run = 1 + rng() % longest;
        const int kind = int(rng() % 6);
        for (std::uint32_t k = 0; k < run && i < control.length; ++k, ++i) {
            // With factor 2: c + q is +1, c - q is -1, 0 is -2 (top is about +2).
            const std::uint32_t v = kind == 0   ? c + q
                                    : kind == 1 ? c - q
                                    : kind == 2 ? c
                                    : kind == 3 ? 0
                                    : kind == 4 ? top
                                                : rng() % (top + 1);
            // Every channel gets the same value, so the runs are the same whichever control
            // channel a test picks.
            for (std::uint16_t ch = 0; ch < control.channels; ++ch) control.DataWrite(i, ch, std::int32_t(v));
        }
    }
}

// A source of random samples in format f and a control of runs
// (ControlRuns) in the source's width, which the unit values need; the
// parameters with the control (or the constant factor) and the amplitude,
// the range left to the caller.
StretchParams RunsCase(WaveData& src, WaveData& control, std::uint32_t length, Format f, bool useControl, double factor,
                       double amplitude, std::uint32_t longest, std::mt19937& rng) {
    EXPECT_TRUE(src.Make(length, f.bits, f.channels, 8000));
    Randomise(src, rng);
    EXPECT_TRUE(control.Make(length, f.bits, 1 + rng() % 2, 8000));
    ControlRuns(control, rng, longest);
    StretchParams p;
    p.control = useControl ? &control : nullptr;
    p.controlChannel = std::uint16_t(rng() % control.channels);
    p.factor = factor;
    p.amplitude = amplitude;
    return p;
}

// The bounds as the length pass defines them, written out.
void ReferenceBounds(const Reference& ref, std::uint32_t* bounds, std::size_t count) {
    // The new values go to a copy, because the loop compares with the original bounds. Written in
    // place, a bound moved from 10 to 20 would match again at frame 20.
    std::vector<std::uint32_t> moved(bounds, bounds + count);
    double sum = 0;
    bool neg;
    // Starts at 1, so a bound of 0 stays 0. One past the last frame is not matched either and
    // keeps its value.
    for (std::uint32_t i = 1; i < ref.src->length; ++i) {
        sum += ref.Step(i, neg);
        for (std::size_t b = 0; b < count; ++b)
            if (bounds[b] == i) moved[b] = std::uint32_t(std::floor(sum));
    }
    std::copy(moved.begin(), moved.end(), bounds);
}

// The paths taken for runs of one step (unit steps copied as blocks, whole
// steps, steps shared by a whole chunk of the control, the table of control
// values, backward runs) against the plain formulation.
TEST(Stretch, SpecialisedPathsMatchPlainFormulation) {
    struct Case {
        const char* what;
        std::uint32_t length;  // source frames
        bool control;          // else the constant factor
        double factor, amplitude;
        std::uint32_t longest;     // longest run of one control value
        std::uint32_t shorterOut;  // output frames fewer than the length pass gives
    };
    const Case cases[] = {
        {"unit runs of both directions", 3000, true, 2.0, 1.0, 400, 0},
        {"unit runs with amplitude", 3000, true, 2.0, 0.7, 400, 0},
        {"whole steps of 2 and unit runs", 3000, true, 4.0, 1.0, 300, 0},
        {"one value over whole chunks", 9000, true, 2.0, 1.0, 5000, 0},
        {"short runs", 2000, true, 2.0, 1.3, 3, 0},
        {"control table (long 16-bit range)", 140000, true, 2.0, 1.0, 50, 0},
        {"constant +1", 2000, false, 1.0, 1.0, 1, 0},
        {"constant -1", 2000, false, -1.0, 1.0, 1, 0},
        {"constant -1 with amplitude", 2000, false, -1.0, 1.5, 1, 0},
        {"constant whole step 3", 1000, false, 3.0, 1.0, 1, 0},
        {"constant whole step -2", 1000, false, -2.0, 0.5, 1, 0},
        {"constant whole step 4, short output", 1000, false, 4.0, 1.0, 1, 777},
        {"constant whole step 2, amplitude that clamps", 1001, false, 2.0, 2.5, 1, 0},
        {"constant whole step 5 (a division), amplitude that clamps", 1001, false, 5.0, 3.0, 1, 0},
        {"whole steps of 2 and unit runs, amplitude that clamps", 3000, true, 4.0, 2.2, 300, 0},
        {"constant half step", 2001, false, 0.5, 1.0, 1, 0},
        {"constant step 0.7, short output", 2001, false, 0.7, 1.0, 1, 300},
        {"one value over whole chunks, short output", 9000, true, 2.0, 1.0, 5000, 2000},
        {"constant tenth (inexact sums)", 5000, false, 0.1, 1.0, 1, 0},
        {"unit runs, short output", 3000, true, 2.0, 1.0, 400, 500},
    };
    std::mt19937 rng(23);
    for (const Case& c : cases)
        for (const Format f : kFormats) {
            WaveData src, control;
            StretchParams p = RunsCase(src, control, c.length, f, c.control, c.factor, c.amplitude, c.longest, rng);
            // Mostly most of the buffer, so the runs meet the range ends.
            p.lo = rng() % 4 == 0 ? 0 : rng() % (c.length / 4);
            p.hi = rng() % 4 == 0 ? c.length + 5 : c.length - 1 - rng() % (c.length / 4);
            const Reference ref{&src, p};
            std::uint32_t bounds[4] = {0, p.lo, p.hi, std::uint32_t(rng() % c.length)};
            std::uint32_t expected[4];
            std::copy(bounds, bounds + 4, expected);
            ReferenceBounds(ref, expected, 4);
            const std::uint32_t len = sl::StretchLength(src, p, bounds, 4);
            ASSERT_EQ(len, ref.Length()) << c.what;
            EXPECT_TRUE(std::equal(bounds, bounds + 4, expected)) << c.what;
            const std::uint32_t outLength = len - std::min(len - 1, c.shorterOut);
            ASSERT_TRUE(FillMatchesReference(ref, outLength)) << c.what << " " << f.bits << "/" << f.channels;
        }
}

// The pass split over threads (pieces cut where the running position is
// whole) gives the bytes of the pass on one thread, and of the reference:
// controls in long runs of unit and whole steps (where the cuts fall),
// between noise and backward runs (where none may), in every format.
TEST(Stretch, SplitOverThreadsGivesTheOneThreadBytes) {
    struct Case {
        const char* what;
        bool control;  // else the constant factor
        double factor, amplitude;
        std::uint32_t longest;     // longest run of one control value
        std::uint32_t shorterOut;  // output frames fewer than the length pass gives
    };
    const Case cases[] = {
        {"long runs of every kind", true, 2.0, 1.0, 3000, 0},
        {"long runs with amplitude", true, 2.0, 0.6, 3000, 0},
        {"whole steps of 2 among them", true, 4.0, 1.0, 2500, 0},
        {"whole steps of 2 among them, amplitude that clamps", true, 4.0, 2.5, 2500, 0},
        {"long runs, short output", true, 2.0, 1.0, 3000, 5000},
        {"constant +1", false, 1.0, 1.0, 1, 0},
        {"constant whole step 3", false, 3.0, 0.8, 1, 0},
        {"constant step 1.5", false, 1.5, 1.0, 1, 0},
        {"constant -1: no cut", false, -1.0, 1.0, 1, 0},
        {"constant half step", false, 0.5, 1.0, 1, 0},
    };
    constexpr std::uint32_t kLength = 30000;
    std::mt19937 rng(31);
    for (const Case& c : cases)
        for (const Format f : kFormats) {
            SCOPED_TRACE(testing::Message() << c.what << " " << f.bits << "/" << f.channels);
            WaveData src, control;
            StretchParams p = RunsCase(src, control, kLength, f, c.control, c.factor, c.amplitude, c.longest, rng);
            p.lo = 1 + rng() % 100;
            p.hi = kLength - 1 - rng() % 100;
            const std::uint32_t len = sl::StretchLength(src, p);
            const std::uint32_t outLength = len - std::min(len - 1, c.shorterOut);
            WaveData one, many;
            ASSERT_TRUE(one.Make(outLength, f.bits, f.channels, 8000));
            ASSERT_TRUE(many.Make(outLength, f.bits, f.channels, 8000));
            {
                const sltest::ParallelGrain single(1);
                sl::StretchFill(src, p, one);
            }
            Scribble(many);
            {
                // Pieces of about a thousand frames: a few dozen cuts.
                const sltest::ParallelGrain small(4, 1024);
                sl::StretchFill(src, p, many);
            }
            EXPECT_TRUE(std::equal(one.data, one.data + one.ByteSize(), many.data));
            EXPECT_TRUE(FillMatchesReference(Reference{&src, p}, outLength));
        }
}

// A chunk of one control value that ends a backward run, and a run left
// open at the end of the buffer, across chunk borders of the control.
TEST(Stretch, BackwardRunsAcrossLongControlRuns) {
    for (const std::uint32_t border : {2047u, 2048u, 2049u, 4100u}) {
        WaveData src, control;
        ASSERT_TRUE(src.Make(6000, 16, 2, 8000));
        ASSERT_TRUE(control.Make(6000, 16, 1, 8000));
        std::mt19937 rng(border);
        Randomise(src, rng);
        for (std::uint32_t i = 0; i < 6000; ++i)
            control.DataWrite(i, 0, i < border ? 16384 : i < border + 10 ? 49152 : 16384);
        // With factor 2, 16384 is step -1 and 49152 is +1. One backward run covers frames 1 to
        // border - 1, ten forward frames end it, and a second run goes from border + 10 to the end
        // and stays open.
        StretchParams p;
        p.control = &control;
        p.factor = 2;
        p.lo = 1;
        p.hi = 5999;
        const Reference ref{&src, p};
        const std::uint32_t len = sl::StretchLength(src, p);
        // Every step has magnitude 1, so the direction changes do not alter the length.
        ASSERT_EQ(len, 6000u);
        EXPECT_TRUE(FillMatchesReference(ref, len)) << border;
    }
}

// Buffers the direct forms do not cover go through DataRead/DataWrite.
TEST(Stretch, OtherFormatsMatchPlainFormulation) {
    std::mt19937 rng(5);
    for (const Format f : {Format{16, 3}, Format{24, 2}, Format{32, 1}})
        for (int round = 0; round < 10; ++round) {
            WaveData src, control;
            const std::uint32_t n = 2 + rng() % 200;
            ASSERT_TRUE(src.Make(n, f.bits, f.channels, 8000));
            Randomise(src, rng);
            ASSERT_TRUE(control.Make(n, f.bits, f.channels, 8000));
            ControlRuns(control, rng, 20);
            StretchParams p;
            // Odd rounds follow a control with factor 2, and even rounds use a random constant
            // factor without one.
            p.control = round % 2 ? &control : nullptr;
            p.factor = round % 2 ? 2.0 : std::uniform_real_distribution<double>(-3, 3)(rng);
            p.amplitude = round % 3 ? 1.0 : 1.5;
            p.lo = rng() % n;
            p.hi = p.lo + rng() % n;
            const Reference ref{&src, p};
            const std::uint32_t len = sl::StretchLength(src, p);
            ASSERT_EQ(len, ref.Length());
            ASSERT_TRUE(FillMatchesReference(ref, len)) << f.bits << "/" << f.channels << " " << round;
        }
}

}  // namespace

// Scaling one channel of two: every frame of the range gets
// ClampValue(trunc(c + x (v - c))) of its old value v (0 for a NaN, the
// extreme beyond the range), the other channel and the frames outside stay,
// and with a `keep` block the old samples of the range go there in order;
// on random data, over several pieces of the threads.
TEST(ScaleRange, OneChannelOfTwoSampleBySample) {
    const sltest::ParallelGrain grain;
    std::mt19937 random(5);
    const std::uint32_t n = 3 * sltest::ParallelGrain::kItems + 21, start = 3, end = n - 6;
    for (std::uint16_t bits : {8, 16})
        for (std::uint16_t ch : {0, 1})
            for (double factor : {0.5, -1.7, 3.0, 1e300, -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()})
                for (bool keep : {false, true}) {
                    SCOPED_TRACE(::testing::Message()
                                 << bits << "-bit channel " << ch << " x" << factor << (keep ? " keeping" : ""));
                    WaveData w;
                    ASSERT_TRUE(w.Make(n, bits, 2, 44100));
                    for (std::uint64_t i = 0; i < w.ByteSize(); ++i) w.data[i] = std::uint8_t(random());
                    std::vector<std::uint32_t> before[2];
                    for (std::uint16_t c = 0; c < 2; ++c)
                        for (std::uint32_t i = 0; i < n; ++i) before[c].push_back(w.DataRead(i, c));
                    const std::size_t bps = bits / 8;
                    std::vector<std::uint8_t> kept(std::size_t(end - start + 1) * bps);
                    sl::ScaleRange(w, ch, end, start, factor, keep ? kept.data() : nullptr);
                    const double c = bits == 8 ? 128.0 : 32768.0, top = bits == 8 ? 255.0 : 65535.0;
                    for (std::uint32_t i = 0; i < n; ++i) {
                        const double x = c + factor * (double(before[ch][i]) - c);
                        const std::uint32_t want = i < start || i > end ? before[ch][i]
                                                   : !(x > 0)           ? 0u
                                                   : x >= top           ? std::uint32_t(top)
                                                                        : std::uint32_t(x);
                        ASSERT_EQ(w.DataRead(i, ch), want) << i;
                        ASSERT_EQ(w.DataRead(i, std::uint16_t(1 - ch)), before[1 - ch][i]) << i;
                        if (keep && i >= start && i <= end) {
                            const std::uint8_t* k = kept.data() + std::size_t(i - start) * bps;
                            ASSERT_EQ(
                                bits == 8 ? std::uint32_t(*k) : std::uint32_t(std::uint16_t(k[0] | k[1] << 8) ^ 0x8000),
                                before[ch][i])
                                << i;
                        }
                    }
                }
}
