#include "core/Signal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/Parallel.h"
#include "core/SampleFormat.h"
#include "core/Simd.h"
#include "platform/Beep.h"
#include "platform/Progress.h"

namespace sl {
namespace {

static_assert(std::endian::native == std::endian::little, "16-bit samples are accessed as host words");

// Clamp of a real result, ClampValue(trunc(x)) without the detour through a
// 32-bit integer: values beyond that range saturate, NaN gives 0.
inline std::int32_t ClampTrunc(double x, std::uint16_t bits) {
    const double top = double(sample::Top(bits));
    if (!(x > 0.0)) return 0;
    if (x >= top) return std::int32_t(top);
    return std::int32_t(x);
}

// floor() without the library call: exact for every value below 2^52 in
// magnitude, the library for the rest (and NaN).
inline double Floor(double x) {
    if (!(std::fabs(x) < 4503599627370496.0)) return std::floor(x);
    const double t = double(std::int64_t(x));
    return t > x ? t - 1.0 : t;
}

// Sample access of one buffer in the unsigned convention. Direct8/Direct16
// address the block; Generic goes through DataRead/DataWrite (with their
// range checks and beeps) for every buffer the direct forms do not cover.
struct Direct8 {
    std::uint8_t* d;
    std::size_t stride;
    std::uint32_t Get(std::size_t p, std::uint16_t c) const { return sample::Decode8(d + p * stride + c); }
    void Put(std::size_t p, std::uint16_t c, std::int32_t v) const { sample::Encode8(d + p * stride + c, v); }
};
struct Direct16 {
    std::uint8_t* d;
    std::size_t stride;
    std::uint32_t Get(std::size_t p, std::uint16_t c) const { return sample::Decode16(d + 2 * (p * stride + c)); }
    void Put(std::size_t p, std::uint16_t c, std::int32_t v) const { sample::Encode16(d + 2 * (p * stride + c), v); }
};
struct Generic {
    WaveData* w;
    std::uint32_t Get(std::size_t p, std::uint16_t c) const { return w->DataRead(std::uint32_t(p), c); }
    void Put(std::size_t p, std::uint16_t c, std::int32_t v) const { w->DataWrite(std::uint32_t(p), c, v); }
};

// True when every access to channels below `used` of w may bypass DataRead/DataWrite.
bool Direct(const WaveData& w, std::uint32_t used) {
    return w.data && (w.bits == 8 || w.bits == 16) && used <= w.channels && used <= 2;
}

// Calls f with the accessor that fits w.
template <class F>
void WithAccess(WaveData& w, bool direct, F&& f) {
    if (direct && w.bits == 8)
        f(Direct8{w.data, w.channels});
    else if (direct)
        f(Direct16{w.data, w.channels});
    else
        f(Generic{&w});
}

// --- reversal ---------------------------------------------------------------

// Exchanges frames start + k and end - k of channel c for k in b..e-1.
template <class A>
void ReversePairs(A a, std::uint32_t start, std::uint32_t end, std::uint16_t c, std::uint64_t b, std::uint64_t e) {
    for (std::uint64_t k = b; k < e; ++k) {
        const std::size_t i = start + k, j = end - k;
        const std::uint32_t x = a.Get(i, c);
        const std::uint32_t y = a.Get(j, c);
        a.Put(i, c, std::int32_t(y));
        a.Put(j, c, std::int32_t(x));
    }
}

// The same on a mono block of samples T.
template <class T>
void ReverseWords(T* d, std::uint32_t start, std::uint32_t end, std::uint64_t b, std::uint64_t e) {
    T* lo = d + start + b;
    T* hi = d + end - b;
    for (std::uint64_t k = b; k < e; ++k, ++lo, --hi) std::swap(*lo, *hi);
}

// --- resampling copy --------------------------------------------------------

struct CopyPlan {
    std::uint32_t first = 0, last = 0;  // destination frames
    double m = 1.0, l = 1.0;            // width factor, dst rate / src rate
    int shift = 0;                      // the width factor as a shift of 8 bits: -1, 0, 1
    std::uint32_t srcLength = 0;
    std::uint16_t bits = 8;  // destination width (clamp)
};

// The algorithms below read C source channels at once (sc[0..C-1]) and hand
// each destination frame's C clamped values to put(i, values): one channel
// for ConvertCopy, both channels of a stereo source for the fused mean. The
// plan and channels come by value: writes through the byte pointers of the
// accessors could alias them otherwise and force reloads in the loops.

template <int C, class S, class F>
void CopyUp(S src, const std::array<std::uint16_t, C> sc, const CopyPlan p, F&& put) {
    const double f0 = p.first;
    double prev[C], r[C];
    std::int32_t v[C];
    for (int c = 0; c < C; ++c) prev[c] = p.m * src.Get(0, sc[c]);
    std::uint64_t i = p.first;
    for (std::uint32_t j = 0; j < p.srcLength && i <= p.last; ++j) {
        if ((j & 0xFFFFF) == 0) ReportProgress(j, p.srcLength);
        for (int c = 0; c < C; ++c) r[c] = p.m * src.Get(j, sc[c]);
        // Floor(x) < j is x < j for a whole j.
        while (i <= p.last && (double(i) - f0) / p.l < double(j)) {
            for (int c = 0; c < C; ++c)
                v[c] = ClampTrunc(r[c] + (f0 + p.l * j - double(i)) * (prev[c] - r[c]) / p.l, p.bits);
            put(i, v);
            ++i;
        }
        for (int c = 0; c < C; ++c) prev[c] = r[c];
    }
}

// The clamped mean of a run of count frames whose samples add up to sum.
// Samples are whole numbers below 2^16 (times the power of two m), so a
// running sum in double is exact: the 64-bit sum gives the same total.
inline std::int32_t RunMean(std::uint64_t sum, std::uint32_t count, double m, std::uint16_t bits) {
    const double total = double(sum) * m;
    // Dividing by a power of two is the exact multiplication by its inverse.
    const bool power = (count & (count - 1)) == 0;
    return ClampTrunc(power ? total * (1.0 / count) : total / count, bits);
}

// True when the destination frames of offsets k .. k + count - 1 take runs
// of exactly `run` source frames each, the first starting at j (see CopyDown).
inline bool UniformRuns(double l, double k, double j, double run, std::uint64_t count) {
    int bad = 0;
    for (std::uint64_t t = 0; t < count; ++t) {
        const double end = j + run * double(t + 1);  // one past run t
        const double limit = k + double(t) + 1.0;
        bad |= int((end - 1.0) * l >= limit) | int(end * l < limit);
    }
    return bad == 0;
}

// `count` destination frames from i, each the mean of `Run` (or, for Run 0,
// `run`) source frames from j on. For a power of two Run the exact quotient
// is a shift: sum * m / Run is a whole number plus a fraction of at least
// 1 / (256 Run) when not whole, far beyond the rounding of the division, so
// its truncation is the integer quotient (and never beyond the width).
template <std::uint32_t Run, int C, class S, class F>
void FixedRuns(S& src, const std::array<std::uint16_t, C>& sc, const CopyPlan& p, std::uint64_t i, std::uint32_t j,
               std::uint64_t count, std::uint32_t run, F& put) {
    constexpr bool kShift = Run != 0 && (Run & (Run - 1)) == 0;
    constexpr int kRunBits = std::countr_zero(Run | 0x80000000u);
    const std::uint32_t length = Run ? Run : run;
    const int up = p.shift > 0 ? 8 : 0, down = kRunBits + (p.shift < 0 ? 8 : 0);
    std::int32_t v[C];
    for (std::uint64_t t = 0; t < count; ++t, ++i) {
        std::uint64_t sum[C] = {};
        for (std::uint32_t u = 0; u < length; ++u, ++j)
            for (int c = 0; c < C; ++c) sum[c] += src.Get(j, sc[c]);
        for (int c = 0; c < C; ++c)
            v[c] = kShift ? std::int32_t((sum[c] << up) >> down) : RunMean(sum[c], length, p.m, p.bits);
        put(i, v);
    }
}

// Output frame k averages the source frames j with Floor(j * l) == k. That
// floor never falls as j grows and each run starts where it reaches k, so
// the run is the frames with j * l < k + 1 (floor(x) < n is x < n for a
// whole n): its end is estimated from 1 / l and settled by exact checks of
// that comparison. When 1 / l is about a whole number, blocks where those
// checks confirm runs of that length all through skip the search per run.
// Destination frames first + kBegin .. first + kEnd - 1 alone: their first
// source frame is the first j with j * l >= kBegin, found by the same exact
// comparisons, so any split gives the frames of the whole.
template <int C, class S, class F>
void CopyDownPart(S src, const std::array<std::uint16_t, C> sc, const CopyPlan p, F&& put, std::uint64_t kBegin,
                  std::uint64_t kEnd) {
    constexpr std::uint64_t kBlock = 1024;
    const double l = p.l, inverse = 1.0 / l;
    const std::uint32_t n = p.srcLength;
    const double nearest = std::floor(inverse + 0.5);
    const std::uint32_t run =
        nearest >= 2.0 && nearest <= 64.0 && std::fabs(inverse - nearest) < 1e-4 ? std::uint32_t(nearest) : 0;
    // l = 1 / 2^k exactly: j * l is exact, so every run has 2^k frames.
    const bool exact = run && (run & (run - 1)) == 0 && l * run == 1.0;
    std::int32_t v[C];
    const double begin = double(kBegin);
    std::uint32_t j = begin * inverse < double(n) ? std::uint32_t(begin * inverse) : n;
    while (j > 0 && double(j - 1) * l >= begin) --j;
    while (j < n && double(j) * l < begin) ++j;
    std::uint64_t i = p.first + kBegin;
    const std::uint64_t lastOfPart = p.first + kEnd - 1;
    CopyPlan q = p;
    q.last = std::uint32_t(std::min<std::uint64_t>(p.last, lastOfPart));
    while (i <= q.last && j < n) {
        if (run) {
            const std::uint64_t count = std::min<std::uint64_t>({kBlock, (n - j) / run, q.last - i + 1});
            if (count > 0 && (exact || UniformRuns(l, double(i - p.first), double(j), double(run), count))) {
                if (run == 2)
                    FixedRuns<2, C>(src, sc, q, i, j, count, run, put);
                else if (run == 4)
                    FixedRuns<4, C>(src, sc, q, i, j, count, run, put);
                else
                    FixedRuns<0, C>(src, sc, q, i, j, count, run, put);
                i += count;
                j += std::uint32_t(count * run);
                continue;
            }
        }
        const std::uint64_t stop = std::min<std::uint64_t>(q.last, i + kBlock - 1);
        for (; i <= stop && j < n; ++i) {
            const double limit = double(i - p.first) + 1.0;
            const double guess = limit * inverse;
            std::uint32_t e = guess < double(n) ? std::max(j, std::uint32_t(guess)) : n;
            while (e > j && double(e - 1) * l >= limit) --e;
            while (e < n && double(e) * l < limit) ++e;
            const std::uint32_t count = e - j;
            if (count == 0) continue;
            std::uint64_t sum[C] = {};
            for (; j < e; ++j)
                for (int c = 0; c < C; ++c) sum[c] += src.Get(j, sc[c]);
            for (int c = 0; c < C; ++c) v[c] = RunMean(sum[c], count, p.m, p.bits);
            put(i, v);
        }
    }
}

template <int C, class S, class F>
void CopyDown(S src, const std::array<std::uint16_t, C> sc, const CopyPlan p, F&& put) {
    const std::uint64_t span = std::uint64_t(p.last) - p.first + 1;
    if constexpr (std::is_same_v<S, Generic>)
        CopyDownPart<C>(src, sc, p, put, 0, span);  // DataRead/DataWrite beep: one thread
    else
        ParallelFor(
            span, kParallelGrain / 4, [&](std::uint64_t b, std::uint64_t e) { CopyDownPart<C>(src, sc, p, put, b, e); },
            true);
}

// Equal rates: frame k goes to first + k; the width factor is a shift, and
// the averaging of one frame is the frame itself.
// Each frame stands alone, so direct buffers take the frames over the threads.
template <int Shift, int C, class S, class F>
void CopyEqualShifted(S src, const std::array<std::uint16_t, C> sc, const CopyPlan p, F&& put) {
    const std::uint64_t span = std::uint64_t(p.last) - p.first + 1;
    const std::uint32_t n = std::uint32_t(std::min<std::uint64_t>(span, p.srcLength));
    auto piece = [&](std::uint64_t b, std::uint64_t e) {
        std::int32_t v[C];
        std::size_t i = p.first + b;
        for (std::uint64_t k = b; k < e; ++k, ++i) {
            for (int c = 0; c < C; ++c) {
                const std::uint32_t x = src.Get(k, sc[c]);
                if constexpr (Shift == 0)
                    v[c] = ClampValue(std::int32_t(x), p.bits);
                else
                    v[c] = std::int32_t(Shift > 0 ? x << 8 : x >> 8);
            }
            put(i, v);
        }
    };
    if constexpr (std::is_same_v<S, Generic>)
        piece(0, n);  // DataRead/DataWrite beep: one thread
    else
        ParallelFor(n, kParallelGrain / 4, piece, true);
}

template <int C, class S, class F>
void CopyEqual(S src, const std::array<std::uint16_t, C> sc, const CopyPlan p, F&& put) {
    if (p.shift == 0)
        CopyEqualShifted<0, C>(src, sc, p, put);
    else if (p.shift > 0)
        CopyEqualShifted<1, C>(src, sc, p, put);
    else
        CopyEqualShifted<-1, C>(src, sc, p, put);
}

template <int C, class S, class F>
void CopyByRate(S src, const std::array<std::uint16_t, C> sc, const CopyPlan p, F&& put) {
    if (p.l > 1.0)
        CopyUp<C>(src, sc, p, put);
    else if (p.l == 1.0)
        CopyEqual<C>(src, sc, p, put);
    else
        CopyDown<C>(src, sc, p, put);
}

// The frames ConvertCopy writes and its factors; false when it copies nothing.
bool MakeCopyPlan(const WaveData* dst, const WaveData* src, std::uint32_t pos, std::uint32_t start, std::uint32_t end,
                  CopyPlan& p) {
    if (!dst || !src || dst->length == 0 || src->length == 0) return false;
    // A rate of 0 gives no ratio to convert by.
    if (dst->rate == 0 || src->rate == 0) return false;
    SortPair(start, end);
    const std::uint32_t last = dst->length - 1;
    pos = std::min(pos, last);
    start = std::min(start, last);
    end = std::min(end, last);
    if (start != end) {
        if (pos > end) return false;
        p.first = std::max(start, pos);
        p.last = end;
    } else {
        p.first = pos;
        p.last = last;
    }
    if (dst->bits == 8 && src->bits == 16) {
        p.m = 1.0 / 256;
        p.shift = -1;
    } else if (dst->bits == 16 && src->bits == 8) {
        p.m = 256.0;
        p.shift = 1;
    }
    p.l = double(dst->rate) / double(src->rate);
    p.srcLength = src->length;
    p.bits = dst->bits;
    return true;
}

// --- stretching ---------------------------------------------------------------

// Signed control value of a control sample v (already clamped to its width).
inline double ControlValue(double v, double centre, double factor) { return (v - centre) * factor / centre; }

// The signed control value P of every source frame: |P| is the step, P < 0
// marks a backward frame. Frames outside lo..hi and frame 0 have P = 1.
// ForEach hands the values out in chunks; a chunk whose frames all share one
// value comes as that constant (no array), which lets the passes treat it as
// a whole.
class StepSource {
public:
    static constexpr std::uint32_t kChunk = 2048;

    StepSource(const WaveData& src, const StretchParams& p) : p_(p), centre_(src.Centre()), length_(src.length) {
        if (!p.control) return;
        const WaveData& c = *p.control;
        const bool valid = c.data && p.controlChannel < c.channels;
        // Frames beyond the control buffer (or all of them, without data) read 0.
        silent_ = ControlValue(0.0, centre_, p.factor);
        dataEnd_ = valid ? c.length : 0;
        direct_ = valid && (c.bits == 8 || c.bits == 16);
        if (!direct_) return;
        // A table by stored sample pays off once it is smaller than the work.
        const std::uint32_t entries = c.bits == 8 ? 256u : 65536u;
        std::uint64_t used = 0;  // control frames inside lo..hi
        if (c.length && p.lo <= p.hi && p.lo < c.length) used = std::min(p.hi, c.length - 1u) - p.lo + 1;
        if (c.bits == 8 || used >= 2 * entries) {
            table_.resize(entries);
            for (std::uint32_t raw = 0; raw < entries; ++raw) table_[raw] = ValueOf(raw);
        }
    }

    // One frame, and whether it runs backwards.
    double At(std::uint32_t i, bool& neg) const {
        double v = 1.0;
        if (i != 0 && i >= p_.lo && i <= p_.hi) {
            if (!p_.control)
                v = p_.factor;
            else if (i >= dataEnd_)
                v = silent_;
            else
                v = ControlValue(ClampValue(std::int32_t(Read(i)), p_.control->bits), centre_, p_.factor);
        }
        neg = v < 0;
        return std::fabs(v);
    }

    // Finds, on the threads, which chunks of the control (as ForEach cuts
    // them from the start) hold one value throughout, so that ForEach from
    // the start need not look at them again: a pass over them costs the
    // read of the control on one thread otherwise.
    void Survey() {
        if (!p_.control || !direct_ || p_.lo > p_.hi) return;
        const std::uint32_t a = std::max(p_.lo, 1u);
        const std::uint32_t b = p_.hi >= length_ ? length_ : p_.hi + 1;
        const std::uint32_t data = std::min(b, dataEnd_);
        if (data <= a) return;
        surveyFrom_ = a;
        const std::uint64_t chunks = (std::uint64_t(data - a) + kChunk - 1) / kChunk;
        auto survey = std::make_shared<std::vector<double>>(std::size_t(chunks), kUnsurveyed);
        ParallelFor(chunks, kParallelGrain / kChunk, [&](std::uint64_t from, std::uint64_t to) {
            for (std::uint64_t k = from; k < to; ++k) {
                const std::uint32_t j = a + std::uint32_t(k) * kChunk;
                const std::uint32_t n = std::min<std::uint32_t>(kChunk, data - j);
                double same;
                (*survey)[std::size_t(k)] = Uniform(j, n, same) ? same : kUnsurveyed;
            }
        });
        survey_ = std::move(survey);
    }

    // Calls f(j, n, values, constant) for consecutive chunks of frames
    // first..end-1; values is null when all n frames have P = constant.
    template <class F>
    void ForEach(std::uint32_t first, std::uint32_t end, F&& f) {
        end = std::min(end, length_);
        std::uint32_t j = first;
        auto constant = [&](std::uint32_t to, double value) {
            to = std::min(to, end);
            if (to > j) {
                f(j, to - j, static_cast<const double*>(nullptr), value);
                j = to;
            }
        };
        if (p_.lo <= p_.hi) {
            const std::uint32_t a = std::max(p_.lo, 1u);
            const std::uint32_t b = p_.hi >= end ? end : p_.hi + 1;  // range a..b-1
            constant(a, 1.0);
            if (!p_.control) {
                constant(b, p_.factor);
            } else {
                const std::uint32_t data = std::min(b, dataEnd_);
                while (j < data) {
                    std::uint32_t n = std::min(kChunk, data - j);
                    double same;
                    const double* values = Chunk(j, n, same);
                    // Surveyed chunks that follow with the same value come as one.
                    if (!values)
                        while (j + n < data &&
                               std::bit_cast<std::uint64_t>(Surveyed(j + n)) == std::bit_cast<std::uint64_t>(same))
                            n += std::min(kChunk, data - j - n);
                    f(j, n, values, same);
                    j += n;
                }
                constant(b, silent_);
            }
        }
        constant(end, 1.0);
    }

private:
    double ValueOf(std::uint32_t raw) const {
        const double v = p_.control->bits == 8 ? double(raw) : double(sample::FromWord(std::uint16_t(raw)));
        return ControlValue(v, centre_, p_.factor);
    }

    // The control sample of a frame inside the control buffer.
    std::uint32_t Read(std::uint32_t i) const {
        const WaveData& c = *p_.control;
        const std::size_t index = std::size_t(i) * c.channels + p_.controlChannel;
        if (!direct_) return const_cast<WaveData&>(c).DataRead(i, p_.controlChannel);
        if (c.bits == 8) return c.data[index];
        std::uint16_t w;
        std::memcpy(&w, c.data + 2 * index, 2);
        return sample::FromWord(w);
    }

    // The one value of the chunk the survey found from frame j on, else
    // kUnsurveyed.
    double Surveyed(std::uint32_t j) const {
        if (!survey_ || j < surveyFrom_ || (j - surveyFrom_) % kChunk != 0) return kUnsurveyed;
        const std::size_t k = (j - surveyFrom_) / kChunk;
        return k < survey_->size() ? (*survey_)[k] : kUnsurveyed;
    }

    // Values of frames j..j+n-1, all inside the control buffer.
    const double* Chunk(std::uint32_t j, std::uint32_t n, double& same) {
        // A chunk inside a surveyed one holds its one value too.
        if (const double v = Surveyed(j); v != kUnsurveyed) {
            same = v;
            return nullptr;
        }
        const WaveData& c = *p_.control;
        if (direct_ && c.bits == 8) return Direct(reinterpret_cast<const std::uint8_t*>(c.data), j, n, same);
        if (direct_) return Direct(reinterpret_cast<const std::uint16_t*>(c.data), j, n, same);
        for (std::uint32_t k = 0; k < n; ++k) {
            bool neg;
            buffer_[k] = At(j + k, neg);
            if (neg) buffer_[k] = -buffer_[k];
        }
        return buffer_;
    }

    // Whether frames j..j+n-1 of the control share one stored sample; its
    // value then in `same`.
    bool Uniform(std::uint32_t j, std::uint32_t n, double& same) const {
        if (p_.control->bits == 8) return Equal(reinterpret_cast<const std::uint8_t*>(p_.control->data), j, n, same);
        return Equal(reinterpret_cast<const std::uint16_t*>(p_.control->data), j, n, same);
    }

    template <class T>
    bool Equal(const T* data, std::uint32_t j, std::uint32_t n, double& same) const {
        const std::size_t stride = p_.control->channels;
        const T* s = data + std::size_t(j) * stride + p_.controlChannel;
        const T first = s[0];
        bool equal = true;
        std::uint32_t k = 1;
        if (stride == 1) {
            // Eight bytes at a time against the first sample repeated.
            std::uint64_t pattern = 0, diff = 0;
            for (std::size_t b = 0; b < 8 / sizeof(T); ++b) pattern = pattern << (8 * sizeof(T)) | first;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(s);
            for (k = 0; (k + 8 / sizeof(T)) <= n; k += 8 / sizeof(T)) {
                std::uint64_t word;
                std::memcpy(&word, bytes + k * sizeof(T), 8);
                diff |= word ^ pattern;
            }
            equal = diff == 0;
        }
        for (; k < n; ++k) equal &= s[k * stride] == first;
        if (equal) same = table_.empty() ? ValueOf(first) : table_[first];
        return equal;
    }

    template <class T>
    const double* Direct(const T* data, std::uint32_t j, std::uint32_t n, double& same) {
        if (Equal(data, j, n, same)) return nullptr;
        const std::size_t stride = p_.control->channels;
        const T* s = data + std::size_t(j) * stride + p_.controlChannel;
        if (table_.empty())
            for (std::uint32_t k = 0; k < n; ++k) buffer_[k] = ValueOf(s[k * stride]);
        else
            for (std::uint32_t k = 0; k < n; ++k) buffer_[k] = table_[s[k * stride]];
        return buffer_;
    }

    // A chunk without one value throughout (never a control value: those are finite).
    static constexpr double kUnsurveyed = std::numeric_limits<double>::infinity();

    const StretchParams& p_;
    double centre_;
    std::uint32_t length_;
    std::uint32_t surveyFrom_ = 0;
    // By chunk from surveyFrom_: its one value, or kUnsurveyed (shared by copies).
    std::shared_ptr<const std::vector<double>> survey_;
    double silent_ = 0.0;
    std::uint32_t dataEnd_ = 0;
    bool direct_ = false;
    std::vector<double> table_;
    double buffer_[kChunk];
};

// sum after adding s (>= 0) m times, rounding after each addition as a loop
// does. When every partial sum lies on the grid of s below 2^53 grid units no
// addition rounds, and the result is found at once.
double RepeatedSum(double sum, double s, std::uint64_t m) {
    if (m == 0) return sum;
    if (s > 0 && s < 1e300 && sum >= 0 && sum < 9007199254740992.0) {
        int e;
        const double fraction = std::frexp(s, &e);
        std::uint64_t units = std::uint64_t(std::ldexp(fraction, 53));
        int grid = e - 53;
        const int zeros = std::countr_zero(units);
        units >>= zeros;
        grid += zeros;
        const double start = std::ldexp(sum, -grid);
        constexpr std::uint64_t kLimit = std::uint64_t(1) << 53;
        if (start == std::floor(start) && start <= double(kLimit) && std::ldexp(start, grid) == sum) {
            const auto base = std::uint64_t(start);
            if (m <= (kLimit - base) / units) return std::ldexp(double(base + m * units), grid);
        }
    }
    for (std::uint64_t k = 0; k < m; ++k) sum += s;
    return sum;
}

// 1 / x when x is a power of two whose inverse is a normal number, else 0.
// Then x / y == y * (1 / x) exactly: both round the same real number.
inline double PowerInverse(double x) {
    const auto u = std::bit_cast<std::uint64_t>(x);
    const std::uint64_t e = u >> 52;  // with the sign: positive x only
    if ((u & 0xFFFFFFFFFFFFFull) != 0 || e == 0 || e > 2045) return 0.0;
    return std::bit_cast<double>((2046 - e) << 52);
}

// Stored samples of a direct buffer: 8 bits as they stand, 16 bits as
// little-endian words whose top bit is flipped against the unsigned value.
template <class T>
struct Stored;
template <>
struct Stored<std::uint8_t> {
    static std::int32_t Value(std::uint8_t raw) { return raw; }
    static std::uint8_t Raw(std::int32_t v) { return std::uint8_t(v); }
};
template <>
struct Stored<std::uint16_t> {
    static std::int32_t Value(std::uint16_t raw) { return std::int32_t(sample::FromWord(raw)); }
    static std::uint16_t Raw(std::int32_t v) { return sample::ToWord(std::uint32_t(v)); }
};

// The samples of one frame as reals, one lane per channel. Each lane takes
// exactly the operations (and roundings) of a scalar.
template <class T, int C>
struct Lanes;
template <class T>
struct Lanes<T, 1> {
    using V = double;
    static V Load(const T* p) { return double(Stored<T>::Value(p[0])); }
    static V Splat(double x) { return x; }
    // ClampTrunc with the comparisons as selections (NaN gives 0).
    static void Store(T* p, V x, double top) {
        x = x > 0.0 ? x : 0.0;
        x = x < top ? x : top;
        p[0] = Stored<T>::Raw(std::int32_t(x));
    }
};
// Two channels as two scalars side by side (cheaper here than vector
// registers, whose set-up costs more than the one or two frames each source
// frame writes).
struct Pair {
    double l, r;
    friend Pair operator+(Pair a, Pair b) { return {a.l + b.l, a.r + b.r}; }
    friend Pair operator-(Pair a, Pair b) { return {a.l - b.l, a.r - b.r}; }
    friend Pair operator*(Pair a, double f) { return {a.l * f, a.r * f}; }
    friend Pair operator*(double f, Pair a) { return {f * a.l, f * a.r}; }
    friend Pair operator/(Pair a, double f) { return {a.l / f, a.r / f}; }
};
template <class T>
struct Lanes<T, 2> {
    using V = Pair;
    static V Load(const T* p) { return {double(Stored<T>::Value(p[0])), double(Stored<T>::Value(p[1]))}; }
    static V Splat(double x) { return {x, x}; }
    static void Store(T* p, V x, double top) {
        Lanes<T, 1>::Store(p, x.l, top);
        Lanes<T, 1>::Store(p + 1, x.r, top);
    }
};

// The resampling pass on a direct buffer of C channels (out in src's format),
// fed chunk by chunk with the control values. The written values are read
// back from the block, where they stand exactly as computed. Without Write
// it only follows the positions and the reversal state (the first pass of
// the split over threads, StretchFill), in the same steps.
struct StretchState {
    double N = -1.0, floorN = -1.0;  // running position and Floor(N)
    double M = -1.0;                 // previous output frame
    double R = 1.0;                  // frames averaged into the current output frame
    bool started = false, ended = false;
    std::int64_t K = 0, J = 0;  // backward run: first output frame, end
};

template <class T, int C, bool Write = true>
class Stretcher {
    using L = Lanes<T, C>;
    using V = typename L::V;

public:
    using State = StretchState;

    Stretcher(const WaveData& src, const StretchParams& p, WaveData& out)
        : in_(reinterpret_cast<const T*>(src.data)),
          out_(reinterpret_cast<T*>(out.data)),
          lastOut_(std::int64_t(out.length) - 1),
          D_(src.Centre()),
          a_(p.amplitude),
          top_(double(sample::Top(src.bits))) {
        if (src.length) first_ = Source(in_);
    }

    void Run(std::uint32_t j, std::uint32_t n, const double* values, double constant) {
        State st = state_;
        const std::uint32_t end = j + n;
        if (!values) {
            const double s = std::fabs(constant);
            const bool neg = constant < 0;
            const bool whole = s >= 2.0 && s < 2147483648.0 && s == Floor(s);
            const bool fraction = s >= 0.0 && s < 1.0;
            for (; j < end; ++j) {
                if (s == 1.0 && st.N == st.floorN) {
                    UnitRun(st, j, end - j, neg);
                    break;
                }
                if (whole && st.N == st.floorN)
                    j += WholeRun(st, j, end - j, s, neg);
                else if (fraction)
                    j += FractionRun(st, j, end - j, s, neg);
                if (j < end) Frame(st, j, s, neg);
            }
        } else {
            for (std::uint32_t k = 0; k < n; ++k, ++j) {
                const double v = values[k];
                const double s = std::fabs(v);
                if (s == 1.0 && st.N == st.floorN) {
                    std::uint32_t e = k + 1;
                    while (e < n && values[e] == v) ++e;
                    UnitRun(st, j, e - k, v < 0);
                    j += e - k - 1;
                    k = e - 1;
                    continue;
                }
                Frame(st, j, s, v < 0);
            }
        }
        state_ = st;
    }

    // Only a run still open at the end reaches the last frame; one that had
    // already ended keeps its recorded end.
    void Finish() {
        const State& st = state_;
        if (!st.started) return;
        if (!st.ended)
            Reverse(st.K, lastOut_);
        else if (st.J > st.K)
            Reverse(st.K, st.J);
    }

    const State& Now() const { return state_; }
    void Resume(const State& st) { state_ = st; }
    std::int64_t LastOut() const { return lastOut_; }

    // Writes output frame t as a frame whose position lands on it exactly
    // and alone writes it: source frame j's own value.
    void PutAlone(std::int64_t t, std::uint32_t j) {
        T* o = out_ + std::size_t(t) * C;
        const T* i = in_ + std::size_t(j) * C;
        if (a_ == 1.0)
            std::memcpy(o, i, C * sizeof(T));
        else
            L::Store(o, Source(i), top_);
    }

private:
    // Source frame value with the amplitude applied.
    [[gnu::always_inline]] V Source(const T* p) const { return (L::Load(p) - L::Splat(D_)) * a_ + L::Splat(D_); }

    void Reverse(std::int64_t from, std::int64_t to) {
        if constexpr (!Write) return;
        T* a = out_ + from * C;
        T* b = out_ + to * C;
        while (a < b) {
            for (int k = 0; k < C; ++k) std::swap(a[k], b[k]);
            a += C;
            b -= C;
        }
    }

    // A new output frame begins: a backward run that has ended is reversed
    // over the frames it filled (one that ended before filling any has none).
    [[gnu::always_inline]] void NewOutputFrame(State& st) {
        st.R = 1.0;
        st.M = st.floorN;
        if (st.ended) {
            if (st.J > st.K) Reverse(st.K, st.J);
            st.started = st.ended = false;
        }
    }

    // The reversal state after output frames t0..t1 of one source frame.
    [[gnu::always_inline]] static void Track(State& st, double t0, double t1, bool neg) {
        if (!st.started && neg) {
            st.K = std::int64_t(t0);
            st.started = true;
        } else if (st.started && !st.ended && !neg) {
            st.J = std::int64_t(t0) - 1;
            st.ended = true;
        }
        if (st.ended && neg) st.J = std::int64_t(t1) - 1;
    }

    // A unit step from a whole position starts one new output frame that
    // takes the source value itself (the weight of the previous frame is 0).
    [[gnu::always_inline]] void UnitFrame(State& st, std::uint32_t j, bool neg) {
        NewOutputFrame(st);
        st.N += 1.0;
        st.floorN = st.N;
        if (st.N > double(lastOut_)) return;
        if constexpr (Write) PutAlone(std::int64_t(st.N), j);
        Track(st, st.N, st.N, neg);
    }

    // u unit steps of one direction from a whole position: once the reversal
    // state no longer changes the frames are copied as a block.
    [[gnu::always_inline]] void UnitRun(State& st, std::uint32_t j, std::uint32_t u, bool neg) {
        auto settled = [&] {
            if (st.ended) return false;
            return st.N >= double(lastOut_) || (neg ? st.started : !st.started);
        };
        for (; u > 0 && !settled(); ++j, --u) UnitFrame(st, j, neg);
        if (u == 0) return;
        if (Write && st.N < double(lastOut_)) {
            const std::int64_t t = std::int64_t(st.N) + 1;
            const std::int64_t w = std::min<std::int64_t>(u, lastOut_ - t + 1);
            const T* from = in_ + std::size_t(j) * C;
            T* to = out_ + std::size_t(t) * C;
            if (a_ == 1.0)
                std::memcpy(to, from, std::size_t(w) * C * sizeof(T));
            else
                for (std::int64_t i = 0; i < w; ++i) L::Store(to + i * C, Source(from + i * C), top_);
        }
        st.R = 1.0;
        st.N += double(u);
        st.M = st.N - 1.0;
        st.floorN = st.N;
    }

    // Up to u frames of a whole step s >= 2 from a whole position; returns
    // how many it took. Once the reversal state is settled each frame writes
    // s new output frames, the last of them the source value itself, the
    // others on the line from the previous output frame to it.
    [[gnu::always_inline]] std::uint32_t WholeRun(State& st, std::uint32_t j, std::uint32_t u, double s, bool neg) {
        if (st.ended || st.N < 0 || (neg ? !st.started : st.started)) return 0;
        // Only frames whose output lies inside the buffer.
        if (!(st.N + s <= double(lastOut_))) return 0;
        const auto steps = std::int64_t(s);
        const auto count = std::uint32_t(std::min<std::int64_t>(u, (lastOut_ - std::int64_t(st.N)) / steps));
        const double inverse = PowerInverse(s);
        T* o = out_ + (std::size_t(st.N) + 1) * C;
        const T* i = in_ + std::size_t(j) * C;
        std::uint32_t f = 0;
        if constexpr (Write) {
            // Most of them in vector registers, the same operations lane by lane.
            f = std::uint32_t(simd::WholeSteps<T, C>(i, o, count, steps, s, inverse, a_, D_, top_));
            i += std::size_t(f) * C;
            o += std::size_t(f) * std::size_t(steps) * C;
        }
        for (; Write && f < count; ++f, i += C) {
            const V X = a_ == 1.0 ? L::Load(i) : Source(i);
            const V Y = L::Load(o - C);
            for (std::int64_t q = steps - 1; q >= 1; --q, o += C) {
                const V m = (Y - X) * double(q);
                L::Store(o, inverse != 0.0 ? X + m * inverse : X + m / s, top_);
            }
            L::Store(o, X, top_);
            o += C;
        }
        if (count) {
            st.R = 1.0;
            st.N += s * double(count);
            st.M = st.N - s;
            st.floorN = st.N;
        }
        return count;
    }

    // Up to u frames of a step 0 <= s < 1; returns how many it took. Once the
    // reversal state is settled and the previous output frame is the one
    // before floor(N), each frame writes output frame floor(N) alone. Stops
    // (for Frame to take over) at a frame that leaves this pattern.
    [[gnu::always_inline]] std::uint32_t FractionRun(State& st, std::uint32_t j, std::uint32_t u, double s, bool neg) {
        const double last = double(lastOut_);
        if (st.ended || st.N < 0 || !(st.floorN <= last) || st.M != st.floorN - 1.0 || (neg ? !st.started : st.started))
            return 0;
        std::uint32_t f = 0;
        for (; f < u; ++f, ++j) {
            const double next = st.N + s;
            const double floorNext = Floor(next);
            if (floorNext != st.floorN) {
                if (floorNext != st.floorN + 1.0 || floorNext > last) break;
                st.R = 1.0;
                st.M = st.floorN;
            } else {
                st.R += 1.0;
            }
            st.N = next;
            st.floorN = floorNext;
            if constexpr (!Write) continue;
            T* o = out_ + std::size_t(floorNext) * C;
            const V X = a_ == 1.0 ? L::Load(in_ + std::size_t(j) * C) : Source(in_ + std::size_t(j) * C);
            V b = X;
            const double d = st.N - floorNext;
            if (d != 0.0) {
                const V Y = st.M < 0 ? first_ : L::Load(out_ + std::size_t(st.M) * C);
                const double span = st.N - st.M;
                const double spanInverse = PowerInverse(span);
                const V m = (Y - X) * d;
                b = spanInverse != 0.0 ? X + m * spanInverse : X + m / span;
            }
            if (st.R != 1.0) {
                const double inverse = PowerInverse(st.R);
                const V sum = (st.R - 1.0) * L::Load(o) + b;
                b = inverse != 0.0 ? sum * inverse : sum / st.R;
            }
            L::Store(o, b, top_);
        }
        return f;
    }

    // One source frame of step s.
    [[gnu::always_inline]] void Frame(State& st, std::uint32_t j, double s, bool neg) {
        const double next = st.N + s;
        const double floorNext = Floor(next);
        if (floorNext == st.floorN) {
            st.R += 1.0;
        } else {
            NewOutputFrame(st);
        }
        st.N = next;
        st.floorN = floorNext;
        // Output frames M+1 .. floor(N), inside the buffer; none when N is
        // not a number.
        const double t0 = st.M + 1.0;
        const double t1 = std::min(floorNext, double(lastOut_));
        if (!(t0 <= t1)) return;
        if constexpr (!Write) {
            Track(st, t0, t1, neg);
            return;
        }
        const double span = st.N - st.M;
        const double inverse = st.R != 1.0 ? PowerInverse(st.R) : 1.0;
        const V X = a_ == 1.0 ? L::Load(in_ + std::size_t(j) * C) : Source(in_ + std::size_t(j) * C);
        // Only frames before N interpolate, towards the previous output frame.
        const bool between = t0 < st.N;
        const double spanInverse = between ? PowerInverse(span) : 0.0;
        const V Y = !between ? X : st.M < 0 ? first_ : L::Load(out_ + std::size_t(st.M) * C);
        for (double t = t0; t <= t1; t += 1.0) {
            T* o = out_ + std::size_t(t) * C;
            const double d = st.N - t;
            V b = X;
            if (d != 0.0) {
                // Division by a power of two equals multiplication by its inverse.
                const V m = (Y - X) * d;
                b = spanInverse != 0.0 ? X + m * spanInverse : X + m / span;
            }
            if (st.R != 1.0) {
                const V sum = (st.R - 1.0) * L::Load(o) + b;
                b = inverse != 0.0 ? sum * inverse : sum / st.R;
            }
            L::Store(o, b, top_);
        }
        Track(st, t0, t1, neg);
    }

    const T* in_;
    T* out_;
    std::int64_t lastOut_;
    double D_, a_, top_;
    V first_{};  // source frame 0 with the amplitude applied
    State state_;
};

// The pass through DataRead/DataWrite for every buffer the direct forms do
// not cover; DataWrite may not store what it is given, so every value is read
// back through DataRead.
void FillGeneric(WaveData& source, const WaveData& src, const StretchParams& params, WaveData& outBuffer) {
    const Generic in{&source}, out{&outBuffer};
    const StepSource step(src, params);
    const double D = src.Centre();
    const double a = params.amplitude;
    const std::uint16_t bits = src.bits;
    const std::uint16_t chans = src.channels;
    const std::int64_t lastOut = std::int64_t(outBuffer.length) - 1;
    auto reverse = [&outBuffer](std::int64_t from, std::int64_t to) {
        for (std::uint16_t k = 0; k < outBuffer.channels; ++k)
            ReverseFrames(&outBuffer, std::uint32_t(from), std::uint32_t(to), k);
    };

    double N = -1.0, M = -1.0;
    double floorN = -1.0;
    double R = 1.0;
    bool started = false, ended = false;
    std::int64_t K = 0, J = 0;
    auto track = [&](std::int64_t t, bool neg) {
        if (!started && neg) {
            K = t;
            started = true;
        } else if (started && !ended && !neg) {
            J = t - 1;
            ended = true;
        } else if (ended && neg) {
            J = t - 1;
        }
    };

    for (std::uint32_t j = 0; j < src.length; ++j) {
        bool neg = false;
        const double s = step.At(j, neg);
        if (Floor(N + s) == floorN) {
            R += 1.0;
        } else {
            R = 1.0;
            M = floorN;
            if (ended) {
                if (J > K) reverse(K, J);
                started = ended = false;
            }
        }
        N += s;
        floorN = Floor(N);
        if (std::isnan(N) || !(M < double(lastOut))) continue;
        const std::int64_t t0 = std::int64_t(M) + 1;
        const double top = std::min(floorN, double(lastOut));
        const std::int64_t t1 = top < double(t0) ? t0 - 1 : std::int64_t(top);
        const double span = N - M;
        for (std::uint16_t k = 0; k < chans; ++k) {
            const double X = (double(in.Get(j, k)) - D) * a + D;
            const double Y = M < 0 ? (double(in.Get(0, k)) - D) * a + D : double(out.Get(std::size_t(M), k));
            for (std::int64_t t = t0; t <= t1; ++t) {
                const double d = N - double(t);
                double b = d == 0.0 ? X : X + (Y - X) * d / span;
                if (R != 1.0) b = ((R - 1.0) * double(out.Get(std::size_t(t), k)) + b) / R;
                out.Put(std::size_t(t), k, ClampTrunc(b, bits));
            }
        }
        for (std::int64_t t = t0; t <= t1; ++t) track(t, neg);
    }
    if (started) {
        if (!ended)
            reverse(K, lastOut);
        else if (J > K)
            reverse(K, J);
    }
}

}  // namespace

std::int32_t ClampValue(std::int32_t value, std::uint16_t bits) {
    const auto top = std::int32_t(sample::Top(bits));
    return value < 0 ? 0 : value > top ? top : value;
}

void SortPair(std::uint32_t& a, std::uint32_t& b) {
    if (a > b) std::swap(a, b);
}

void ReverseFrames(WaveData* w, std::uint32_t start, std::uint32_t end, std::uint16_t channel) {
    if (!w || w->length == 0) return;
    const std::uint32_t last = w->length - 1;
    if (start > last) start = last;
    if (end > last) end = last;
    SortPair(start, end);
    const bool direct = w->data && (w->bits == 8 || w->bits == 16) && channel < w->channels && channel <= 1;
    const std::uint64_t pairs = (std::uint64_t(end) - start + 1) / 2;
    if (!direct) {
        WithAccess(*w, false, [&](auto a) { ReversePairs(a, start, end, channel, 0, pairs); });
        return;
    }
    // The pairs are independent: pieces of them go to the threads.
    ParallelFor(pairs, kParallelGrain, [&](std::uint64_t b, std::uint64_t e) {
        if (w->bits == 8 && w->channels == 1)
            ReverseWords(w->data, start, end, b, e);
        else if (w->channels == 1)
            ReverseWords(reinterpret_cast<std::uint16_t*>(w->data), start, end, b, e);
        else
            WithAccess(*w, true, [&](auto a) { ReversePairs(a, start, end, channel, b, e); });
    });
}

bool ConvertCopy(WaveData* dst, const WaveData* src, std::uint32_t pos, std::uint32_t start, std::uint32_t end,
                 std::uint16_t dc, std::uint16_t sc) {
    CopyPlan p;
    if (!MakeCopyPlan(dst, src, pos, start, end, p)) return false;
    auto& source = const_cast<WaveData&>(*src);  // read only
    const bool direct = Direct(*dst, dc + 1u) && Direct(source, sc + 1u);
    // The writer is captured by value: a reference would be reloaded after
    // every store through its byte pointer.
    WithAccess(source, direct, [&](auto s) {
        WithAccess(*dst, direct, [&](auto d) {
            CopyByRate<1>(s, std::array<std::uint16_t, 1>{sc}, p,
                          [d, dc](std::uint64_t i, const std::int32_t* v) { d.Put(i, dc, v[0]); });
        });
    });
    return true;
}

bool ConvertCopyMean(WaveData* dst, const WaveData* src) {
    if (!src || src->channels != 2) return false;
    CopyPlan p;
    if (!MakeCopyPlan(dst, src, 0, 0, 0, p)) return false;
    auto& source = const_cast<WaveData&>(*src);  // read only
    const bool direct = Direct(*dst, 1) && Direct(source, 2);
    const std::array<std::uint16_t, 2> sc{0, 1};
    WithAccess(source, direct, [&](auto s) {
        WithAccess(*dst, direct, [&](auto d) {
            // ClampValue(trunc((a - d + b - d) * 0.5 + d)) of two values within
            // the width is exactly the truncated (a + b) / 2.
            CopyByRate<2>(s, sc, p, [d](std::uint64_t i, const std::int32_t* v) { d.Put(i, 0, (v[0] + v[1]) >> 1); });
        });
    });
    return true;
}

namespace {

// ClampValue(trunc(x)) of the real result of a scaled sample v, clamped
// first so that a huge factor cannot overflow the cast; NaN gives 0.
std::int32_t Scaled(const WaveData& w, double factor, std::uint32_t v) {
    const double c = w.Centre();
    return ClampTrunc(c + factor * (double(v) - c), w.bits);
}

// The result depends on the stored sample alone: a table from stored sample
// to stored result.
template <class T>
std::vector<T> ScaleTable(const WaveData& w, double factor) {
    std::vector<T> table(std::size_t(1) << (8 * sizeof(T)));
    for (std::uint32_t raw = 0; raw < table.size(); ++raw)
        table[raw] = Stored<T>::Raw(Scaled(w, factor, std::uint32_t(Stored<T>::Value(T(raw)))));
    return table;
}

// to[i] = f(i) for i in b..e-1, eight bytes to a store that goes around the
// caches where the machine has one: the blocks are far larger than the
// caches, and a plain store would first read every line it writes.
template <class T, class F>
void StreamOut(T* to, std::uint64_t b, std::uint64_t e, F&& f) {
    constexpr std::uint64_t k = 8 / sizeof(T);
    std::uint64_t i = b;
    for (; i < e && (reinterpret_cast<std::uintptr_t>(to + i) & 7) != 0; ++i) to[i] = f(i);
    for (; i + k <= e; i += k) {
        std::uint64_t word = 0;
        for (std::uint64_t t = 0; t < k; ++t) word |= std::uint64_t(f(i + t)) << (8 * sizeof(T) * t);
        simd::StreamStore(to + i, word);
    }
    for (; i < e; ++i) to[i] = f(i);
    simd::Fence();
}

}  // namespace

void ScaleInto(const WaveData& src, WaveData& dst, std::uint16_t ch, double factor) {
    auto pass = [&](auto* to) {
        using T = std::remove_pointer_t<decltype(to)>;
        const std::vector<T> table = ScaleTable<T>(src, factor);
        const T* const from = reinterpret_cast<const T*>(src.data);
        const T* const t = table.data();
        const bool every = ch == kAllChannels || src.channels == 1;
        // 16-bit samples with vector instructions where the processor has
        // them: the table misses the first-level cache on loud material.
        const bool wide = every && sizeof(T) == 2 && simd::CanScaleWords();
        ParallelFor(std::uint64_t(src.length) * src.channels, kParallelGrain, [&](std::uint64_t b, std::uint64_t e) {
            if (wide)
                b = simd::ScaleWords(reinterpret_cast<const std::uint16_t*>(from), reinterpret_cast<std::uint16_t*>(to),
                                     b, e, src.Centre(), factor);
            if (every) {
                StreamOut(to, b, e, [&](std::uint64_t i) { return t[from[i]]; });
                return;
            }
            StreamOut(to, b, e, [&](std::uint64_t i) {
                const T v = from[i];
                return (i & 1) == ch ? t[v] : v;
            });
        });
    };
    if (src.bits == 8)
        pass(dst.data);
    else
        pass(reinterpret_cast<std::uint16_t*>(dst.data));
}

void ScaleRange(WaveData& w, std::uint16_t ch, std::uint32_t start, std::uint32_t end, double factor,
                std::uint8_t* keep) {
    const bool all = ch == kAllChannels;
    if (w.length == 0 || (!all && ch >= w.channels)) return;
    SortPair(start, end);
    end = std::min(end, w.length - 1);
    if (start > end) return;
    auto scaled = [&](std::uint32_t v) { return Scaled(w, factor, v); };
    const std::uint16_t first = all ? 0 : ch, last = all ? std::uint16_t(w.channels - 1) : ch;
    if (!Direct(w, last + 1u)) {
        for (std::uint16_t k = first; k <= last; ++k)
            for (std::uint32_t j = start; j <= end; ++j) w.DataWrite(j, k, scaled(w.DataRead(j, k)));
        return;
    }
    // Through the table; every channel of a frame run is one run of
    // samples, so all channels take one pass.
    const bool run = all || w.channels == 1;
    const std::uint64_t count = (std::uint64_t(end) - start + 1) * (run ? w.channels : 1);
    const std::size_t stride = run ? 1 : w.channels;
    const std::size_t at = run ? std::size_t(start) * w.channels : std::size_t(start) * w.channels + ch;
    auto pass = [&](auto* samples) {
        using T = std::remove_pointer_t<decltype(samples)>;
        const std::vector<T> table = ScaleTable<T>(w, factor);
        T* const kept = reinterpret_cast<T*>(keep);
        // The stride a constant and the table's address in a register (byte
        // stores may alias anything): one channel of two costs what a run does.
        // One channel of two 16-bit channels without the table's lookups.
        const bool wide = sizeof(T) == 2 && stride == 2 && simd::CanScaleWords();
        auto loop = [&](auto strideValue) {
            const std::size_t S = strideValue;
            const T* const tab = table.data();
            ParallelFor(count, kParallelGrain, [&](std::uint64_t b, std::uint64_t e) {
                if (wide)
                    b = simd::ScaleChannelOfTwo(reinterpret_cast<std::uint16_t*>(samples + at - ch),
                                                reinterpret_cast<std::uint16_t*>(kept), b, e, ch, w.Centre(), factor);
                T* p = samples + at + b * S;
                if (!kept) {
                    for (std::uint64_t i = b; i < e; ++i, p += S) *p = tab[*p];
                    return;
                }
                for (std::uint64_t i = b; i < e; ++i, p += S) {
                    const T v = *p;
                    kept[i] = v;
                    *p = tab[v];
                }
            });
        };
        if (stride == 1)
            loop(std::integral_constant<std::size_t, 1>{});
        else if (stride == 2)
            loop(std::integral_constant<std::size_t, 2>{});
        else
            loop(stride);
    };
    if (w.bits == 8)
        pass(w.data);
    else
        pass(reinterpret_cast<std::uint16_t*>(w.data));
}

std::uint32_t StretchLength(const WaveData& src, const StretchParams& params, std::uint32_t* bounds,
                            std::size_t count) {
    StepSource steps(src, params);
    steps.Survey();
    if (!bounds) count = 0;
    // Recorded aside (and converted only once n is known to fit), so a bound
    // already moved cannot match a later frame.
    std::vector<double> recorded(bounds, bounds + count);
    // The frames where a bound is recorded, in order.
    std::vector<std::uint32_t> stops;
    for (std::size_t b = 0; b < count; ++b)
        if (bounds[b] >= 1 && bounds[b] < src.length) stops.push_back(bounds[b]);
    std::sort(stops.begin(), stops.end());
    stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
    std::size_t next = 0;

    double sum = 0.0;
    steps.ForEach(1, src.length, [&](std::uint32_t j, std::uint32_t n, const double* values, double constant) {
        while (n > 0) {
            const bool stop = next < stops.size() && stops[next] < j + n;
            const std::uint32_t m = stop ? stops[next] - j + 1 : n;
            if (values) {
                for (std::uint32_t k = 0; k < m; ++k) sum += std::fabs(values[k]);
                values += m;
            } else {
                sum = RepeatedSum(sum, std::fabs(constant), m);
            }
            if (stop) {
                for (std::size_t b = 0; b < count; ++b)
                    if (bounds[b] == stops[next]) recorded[b] = Floor(sum);
                ++next;
            }
            j += m;
            n -= m;
        }
    });
    const double n = std::floor(sum) + 1.0;
    if (!(n <= 4294967295.0)) return 0;  // does not fit a frame count (or NaN)
    for (std::size_t b = 0; b < count; ++b) bounds[b] = std::uint32_t(recorded[b]);
    return std::uint32_t(n);
}

namespace {

// The resampling pass split over the threads. Output frames depend on the
// frames before them (the running position, the previous output frame, the
// averaging, the reversal of backward runs), so a piece may only start
// where its start state is known and the frames before it need not be read:
// a first pass without writes follows the state and notes such cuts. A cut
// at source frame j is taken where, after j, the position is whole (frame
// j's last output frame is j's own value), j alone wrote that frame (j + 1
// starts the next one), and no backward run is open or waiting for its
// reversal. The piece after the cut writes that frame first (its value is
// known), runs from j + 1 on and never reads below it; the frame j itself,
// which reads the piece before it, is run last, on one thread, from the
// state before j. Every frame is then computed by the same steps, from the
// same state, as on one thread.
template <class T, int C>
void StretchSplit(const WaveData& src, const StretchParams& params, WaveData& out) {
    using Dry = Stretcher<T, C, false>;
    using Wet = Stretcher<T, C, true>;
    using State = StretchState;
    const std::uint32_t length = src.length;
    StepSource steps(src, params);
    steps.Survey();
    // In slices, so that a long constant run shows its progress too.
    constexpr std::uint32_t kSlice = 1u << 20;
    const unsigned threads = ParallelThreads();
    const std::uint64_t grain = ParallelGrainFor(kParallelGrain);
    const std::uint64_t want = threads > 1 ? std::min<std::uint64_t>(threads * 4ull, length / grain) : 1;
    struct Cut {
        std::uint32_t j;
        State before, after;
        // Frame j's control value as the pass met it: one of a chunk's
        // values, or the constant of a chunk without them.
        bool valued;
        double value;
    };
    std::vector<Cut> cuts;
    if (want > 1) {
        const std::uint32_t spacing = std::uint32_t(length / want);
        // The first pass gives up when no cut comes for a long way at the
        // start: its time would then be lost on top of the pass on one
        // thread. Once it found one it goes on (a piece may grow long).
        const std::uint64_t giveUp = 3ull * spacing;
        Dry dry(src, params, out);
        std::uint64_t next = spacing;
        bool stop = false;
        auto clean = [&](const State& st) {
            return !st.started && !st.ended && st.R == 1.0 && st.N == st.floorN && st.N >= 0 &&
                   st.N < double(dry.LastOut());
        };
        steps.ForEach(0, length, [&](std::uint32_t j, std::uint32_t n, const double* values, double constant) {
            while (n > 0 && !stop) {
                if (j >= next && n >= 2) {
                    const State before = dry.Now();
                    dry.Run(j, 1, values, constant);
                    const State after = dry.Now();
                    const double s1 = std::fabs(values ? values[1] : constant);
                    if (clean(after) && Floor(after.N + s1) != after.floorN) {
                        cuts.push_back({j, before, after, values != nullptr, values ? values[0] : constant});
                        next = std::uint64_t(j) + spacing;
                    } else if (cuts.empty() && j > next + giveUp) {
                        stop = true;
                    }
                    if (values) ++values;
                    ++j;
                    --n;
                    continue;
                }
                // Up to the next place a cut is tried.
                std::uint32_t m = std::min(n, kSlice);
                if (j < next) m = std::uint32_t(std::min<std::uint64_t>(m, next - j));
                dry.Run(j, m, values, constant);
                if (values) values += m;
                j += m;
                n -= m;
            }
        });
        if (stop) cuts.clear();
    }
    if (cuts.empty()) {
        Wet wet(src, params, out);
        steps.ForEach(0, length, [&](std::uint32_t j, std::uint32_t n, const double* values, double constant) {
            for (std::uint32_t at = 0; at < n; at += kSlice) {
                ReportProgress(j + at, length);
                wet.Run(j + at, std::min(kSlice, n - at), values ? values + at : nullptr, constant);
            }
        });
        wet.Finish();
        return;
    }
    // Piece k runs frames first(k) .. end(k) - 1.
    const std::size_t pieces = cuts.size() + 1;
    ParallelFor(
        pieces, 1,
        [&](std::uint64_t b, std::uint64_t e) {
            for (std::uint64_t k = b; k < e; ++k) {
                Wet wet(src, params, out);
                std::uint32_t first = 0;
                if (k > 0) {
                    const Cut& c = cuts[k - 1];
                    wet.Resume(c.after);
                    wet.PutAlone(std::int64_t(c.after.floorN), c.j);
                    first = c.j + 1;
                }
                const std::uint32_t end = k + 1 < pieces ? cuts[k].j : length;
                StepSource own(steps);
                own.ForEach(first, end, [&](std::uint32_t j, std::uint32_t n, const double* values, double constant) {
                    for (std::uint32_t at = 0; at < n; at += kSlice)
                        wet.Run(j + at, std::min(kSlice, n - at), values ? values + at : nullptr, constant);
                });
                if (k + 1 == pieces) wet.Finish();
            }
        },
        true);
    // The frames at the cuts, each from its own state, in order.
    for (const Cut& c : cuts) {
        Wet wet(src, params, out);
        wet.Resume(c.before);
        wet.Run(c.j, 1, c.valued ? &c.value : nullptr, c.value);
    }
}

}  // namespace

bool StretchFillsEveryByte(const WaveData& src) { return Direct(src, src.channels); }

void StretchFill(const WaveData& src, const StretchParams& params, WaveData& out) {
    if (out.length == 0) return;
    auto& source = const_cast<WaveData&>(src);  // read only
    const bool direct = Direct(source, src.channels) && Direct(out, src.channels) && out.bits == src.bits &&
                        out.channels == src.channels;
    if (!direct) {
        FillGeneric(source, src, params, out);
        return;
    }
    if (src.bits == 8 && src.channels == 1)
        StretchSplit<std::uint8_t, 1>(src, params, out);
    else if (src.bits == 8)
        StretchSplit<std::uint8_t, 2>(src, params, out);
    else if (src.channels == 1)
        StretchSplit<std::uint16_t, 1>(src, params, out);
    else
        StretchSplit<std::uint16_t, 2>(src, params, out);
}

}  // namespace sl
