#include "core/Signal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/Beep.h"

namespace sl {
namespace {

static_assert(std::endian::native == std::endian::little, "16-bit samples are accessed as host words");

// Clamp of a real result, ClampValue(trunc(x)) without the detour through a
// 32-bit integer: values beyond that range saturate, NaN gives 0.
inline std::int32_t ClampTrunc(double x, std::uint16_t bits) {
    const double top = bits == 8 ? 255.0 : 65535.0;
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
    std::uint32_t Get(std::size_t p, std::uint16_t c) const { return d[p * stride + c]; }
    void Put(std::size_t p, std::uint16_t c, std::int32_t v) const { d[p * stride + c] = std::uint8_t(v); }
};
struct Direct16 {
    std::uint8_t* d;
    std::size_t stride;
    std::uint32_t Get(std::size_t p, std::uint16_t c) const {
        std::int16_t w;
        std::memcpy(&w, d + 2 * (p * stride + c), 2);
        return std::uint32_t(std::int32_t(w) + 32768);
    }
    void Put(std::size_t p, std::uint16_t c, std::int32_t v) const {
        const std::uint16_t w = std::uint16_t(std::uint32_t(v) - 32768u);
        std::memcpy(d + 2 * (p * stride + c), &w, 2);
    }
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

template <class A>
void ReverseLoop(A a, std::uint32_t i, std::uint32_t j, std::uint16_t c) {
    while (i < j) {
        const std::uint32_t x = a.Get(i, c);
        const std::uint32_t y = a.Get(j, c);
        a.Put(i, c, std::int32_t(y));
        a.Put(j, c, std::int32_t(x));
        ++i;
        --j;
    }
}

// --- resampling copy --------------------------------------------------------

struct CopyPlan {
    std::uint32_t first = 0, last = 0;  // destination frames
    double m = 1.0, l = 1.0;            // width factor, dst rate / src rate
    std::uint32_t srcLength = 0;
    std::uint16_t bits = 8;  // destination width (clamp)
};

template <class S, class D>
void CopyUp(S src, std::uint16_t sc, D dst, std::uint16_t dc, const CopyPlan& p) {
    const double f0 = p.first;
    double prev = p.m * src.Get(0, sc);
    std::uint64_t i = p.first;
    for (std::uint32_t j = 0; j < p.srcLength && i <= p.last; ++j) {
        const double r = p.m * src.Get(j, sc);
        while (i <= p.last && Floor((double(i) - f0) / p.l) < double(j)) {
            dst.Put(i, dc, ClampTrunc(r + (f0 + p.l * j - double(i)) * (prev - r) / p.l, p.bits));
            ++i;
        }
        prev = r;
    }
}

template <class S, class D>
void CopyDown(S src, std::uint16_t sc, D dst, std::uint16_t dc, const CopyPlan& p) {
    std::uint32_t j = 0;
    for (std::uint64_t i = p.first; i <= p.last && j < p.srcLength; ++i) {
        const double offset = double(i - p.first);
        double sum = 0.0;
        std::uint32_t count = 0;
        while (j < p.srcLength && Floor(j * p.l) == offset) {
            sum += p.m * src.Get(j, sc);
            ++count;
            ++j;
        }
        if (count) dst.Put(i, dc, ClampTrunc(sum / count, p.bits));
    }
}

// Equal rates: frame k goes to first + k; the width factor is a shift, and
// the averaging of one frame is the frame itself.
template <class S, class D>
void CopyEqual(S src, std::uint16_t sc, D dst, std::uint16_t dc, const CopyPlan& p, int shift) {
    const std::uint64_t span = std::uint64_t(p.last) - p.first + 1;
    const std::uint32_t n = std::uint32_t(std::min<std::uint64_t>(span, p.srcLength));
    std::size_t i = p.first;
    if (shift == 0)
        for (std::uint32_t k = 0; k < n; ++k, ++i) dst.Put(i, dc, ClampValue(std::int32_t(src.Get(k, sc)), p.bits));
    else if (shift > 0)
        for (std::uint32_t k = 0; k < n; ++k, ++i) dst.Put(i, dc, std::int32_t(src.Get(k, sc) << 8));
    else
        for (std::uint32_t k = 0; k < n; ++k, ++i) dst.Put(i, dc, std::int32_t(src.Get(k, sc) >> 8));
}

// --- stretching ---------------------------------------------------------------

// Step and direction of each source frame.
class Steps {
public:
    Steps(const WaveData& src, const StretchParams& p)
        : p_(p), centre_(src.Centre()), constant_(std::fabs(p.factor)), constantNeg_(p.factor < 0) {
        if (p.control) {
            const WaveData& c = *p.control;
            direct_ = c.data && (c.bits == 8 || c.bits == 16) && p.controlChannel < c.channels;
        }
    }

    double operator()(std::uint32_t i, bool& neg) const {
        if (i == 0 || i < p_.lo || i > p_.hi) {
            neg = false;
            return 1.0;
        }
        if (!p_.control) {
            neg = constantNeg_;
            return constant_;
        }
        const double v = ClampValue(std::int32_t(Control(i)), p_.control->bits);
        const double f = (v - centre_) * p_.factor / centre_;
        neg = f < 0;
        return std::fabs(f);
    }

private:
    // The control sample; a frame beyond the control buffer reads 0, as
    // DataRead gives there, without its beep for every frame.
    std::uint32_t Control(std::uint32_t i) const {
        const WaveData& c = *p_.control;
        if (i >= c.length || p_.controlChannel >= c.channels || !c.data) return 0;
        const std::size_t index = std::size_t(i) * c.channels + p_.controlChannel;
        if (direct_) {
            if (c.bits == 8) return c.data[index];
            std::int16_t w;
            std::memcpy(&w, c.data + 2 * index, 2);
            return std::uint32_t(std::int32_t(w) + 32768);
        }
        return const_cast<WaveData&>(c).DataRead(i, p_.controlChannel);
    }

    const StretchParams& p_;
    double centre_;
    double constant_;
    bool constantNeg_;
    bool direct_ = false;
};

// kChans: the channel count when known at compile time (1 or 2), else 0.
template <int kChans, class S, class O>
void FillLoop(S in, O out, WaveData& outBuffer, const WaveData& src, const StretchParams& params) {
    // Direct access keeps the values of the last written output frame in
    // registers (they read back exactly as written); DataRead/DataWrite may
    // not store what they are given, so there every value is read back.
    constexpr bool kCache = !std::is_same_v<O, Generic>;
    const Steps step(src, params);
    const double D = src.Centre();
    const double a = params.amplitude;
    const std::uint16_t bits = src.bits;
    const std::uint16_t chans = kChans ? std::uint16_t(kChans) : src.channels;
    const std::int64_t lastOut = std::int64_t(outBuffer.length) - 1;

    double last0 = 0, last1 = 0;  // values of frame lastT (-1: none), by channel
    std::int64_t lastT = -1;
    auto reverse = [&outBuffer](std::int64_t from, std::int64_t to) {
        for (std::uint16_t k = 0; k < outBuffer.channels; ++k)
            ReverseFrames(&outBuffer, std::uint32_t(from), std::uint32_t(to), k);
    };

    double N = -1.0, M = -1.0;
    double floorN = -1.0;  // Floor(N), kept along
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
        const double s = step(j, neg);
        if (s == 1.0 && N == floorN) {
            // A unit step from a whole position starts one new output frame
            // that takes the source value itself (the interpolation weight of
            // the previous frame is 0).
            R = 1.0;
            M = floorN;
            if (ended) {
                if (J > K) {
                    reverse(K, J);
                    lastT = -1;
                }
                started = ended = false;
            }
            N += 1.0;
            floorN = N;
            if (N > double(lastOut)) continue;
            const std::int64_t t = std::int64_t(N);
            for (std::uint16_t k = 0; k < chans; ++k) {
                // With amplitude 1 the value is the sample itself, already in range.
                const std::int32_t v = a == 1.0 ? std::int32_t(in.Get(j, k))
                                                : ClampTrunc((double(in.Get(j, k)) - D) * a + D, bits);
                out.Put(std::size_t(t), k, v);
                (k == 0 ? last0 : last1) = v;
            }
            lastT = t;
            track(t, neg);
            continue;
        }
        if (Floor(N + s) == floorN) {
            R += 1.0;
        } else {
            R = 1.0;
            M = floorN;
            if (ended) {
                // A run that ended before it filled an output frame has nothing to reverse.
                if (J > K) {
                    reverse(K, J);
                    lastT = -1;
                }
                started = ended = false;
            }
        }
        N += s;
        floorN = Floor(N);
        if (std::isnan(N)) continue;
        const std::int64_t t0 = std::int64_t(M) + 1;
        const double top = std::min(floorN, double(lastOut));
        const std::int64_t t1 = top < double(t0) ? t0 - 1 : std::int64_t(top);
        const std::int64_t mFrame = std::min<std::int64_t>(std::int64_t(M), lastOut);
        const double span = N - M;
        double written0 = last0, written1 = last1;
        for (std::uint16_t k = 0; k < chans; ++k) {
            const double cached = k == 0 ? last0 : last1;
            const double X = (double(in.Get(j, k)) - D) * a + D;
            const double Y = M < 0                           ? (double(in.Get(0, k)) - D) * a + D
                             : kCache && mFrame == lastT ? cached
                                                         : double(out.Get(std::size_t(mFrame), k));
            for (std::int64_t t = t0; t <= t1; ++t) {
                const double d = N - double(t);
                double b = d == 0.0 ? X : X + (Y - X) * d / span;  // at d == 0 this is X
                if (R != 1.0) {
                    const double old = kCache && t == lastT ? cached : double(out.Get(std::size_t(t), k));
                    b = ((R - 1.0) * old + b) / R;
                }
                const std::int32_t v = ClampTrunc(b, bits);
                out.Put(std::size_t(t), k, v);
                (k == 0 ? written0 : written1) = v;
            }
        }
        if (t1 >= t0) {
            last0 = written0;
            last1 = written1;
            lastT = t1;
        }
        for (std::int64_t t = t0; t <= t1; ++t) track(t, neg);
    }
    // Only a run still open at the end reaches the last frame; one that had
    // already ended keeps its recorded end.
    if (started) {
        if (!ended)
            reverse(K, lastOut);
        else if (J > K)
            reverse(K, J);
    }
}

}  // namespace

std::int32_t ClampValue(std::int32_t value, std::uint16_t bits) {
    const std::int32_t top = bits == 8 ? 255 : 65535;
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
    if (direct && w->bits == 8 && w->channels == 1) {
        std::reverse(w->data + start, w->data + end + 1);
    } else if (direct && w->bits == 16 && w->channels == 1) {
        auto* words = reinterpret_cast<std::uint16_t*>(w->data);
        std::reverse(words + start, words + end + 1);
    } else {
        WithAccess(*w, direct, [&](auto a) { ReverseLoop(a, start, end, channel); });
    }
}

bool ConvertCopy(WaveData* dst, const WaveData* src, std::uint32_t pos, std::uint32_t start, std::uint32_t end,
                 std::uint16_t dc, std::uint16_t sc) {
    if (!dst || !src || dst->length == 0 || src->length == 0) return false;
    // A rate of 0 gives no ratio to convert by.
    if (dst->rate == 0 || src->rate == 0) return false;
    SortPair(start, end);
    const std::uint32_t last = dst->length - 1;
    pos = std::min(pos, last);
    start = std::min(start, last);
    end = std::min(end, last);

    CopyPlan p;
    if (start != end) {
        if (pos > end) return false;
        p.first = std::max(start, pos);
        p.last = end;
    } else {
        p.first = pos;
        p.last = last;
    }
    int shift = 0;
    if (dst->bits == 8 && src->bits == 16) {
        p.m = 1.0 / 256;
        shift = -1;
    } else if (dst->bits == 16 && src->bits == 8) {
        p.m = 256.0;
        shift = 1;
    }
    p.l = double(dst->rate) / double(src->rate);
    p.srcLength = src->length;
    p.bits = dst->bits;

    auto& source = const_cast<WaveData&>(*src);  // read only
    const bool direct = Direct(*dst, dc + 1u) && Direct(source, sc + 1u);
    WithAccess(source, direct, [&](auto s) {
        WithAccess(*dst, direct, [&](auto d) {
            if (p.l > 1.0)
                CopyUp(s, sc, d, dc, p);
            else if (p.l == 1.0)
                CopyEqual(s, sc, d, dc, p, shift);
            else
                CopyDown(s, sc, d, dc, p);
        });
    });
    return true;
}

std::uint32_t StretchLength(const WaveData& src, const StretchParams& params, std::uint32_t* bounds,
                            std::size_t count) {
    const Steps step(src, params);
    if (!bounds) count = 0;
    // Recorded aside (and converted only once n is known to fit), so a bound
    // already moved cannot match a later frame.
    std::vector<double> recorded(bounds, bounds + count);

    double sum = 0.0;
    for (std::uint32_t i = 1; i < src.length; ++i) {
        bool neg;
        sum += step(i, neg);
        if (count == 0) continue;
        for (std::size_t b = 0; b < count; ++b)
            if (bounds[b] == i) recorded[b] = Floor(sum);
    }
    const double n = std::floor(sum) + 1.0;
    if (!(n <= 4294967295.0)) return 0;  // does not fit a frame count (or NaN)
    for (std::size_t b = 0; b < count; ++b) bounds[b] = std::uint32_t(recorded[b]);
    return std::uint32_t(n);
}

void StretchFill(const WaveData& src, const StretchParams& params, WaveData& out) {
    if (out.length == 0) return;
    auto& source = const_cast<WaveData&>(src);  // read only
    const bool direct = Direct(source, src.channels) && Direct(out, src.channels) && out.bits == src.bits &&
                        out.channels == src.channels;
    WithAccess(source, direct,
               [&](auto s) {
                   WithAccess(out, direct, [&](auto o) {
                       if (direct && src.channels == 1)
                           FillLoop<1>(s, o, out, src, params);
                       else if (direct)
                           FillLoop<2>(s, o, out, src, params);
                       else
                           FillLoop<0>(s, o, out, src, params);
                   });
               });
}

}  // namespace sl
