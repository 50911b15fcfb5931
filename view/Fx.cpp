#include "view/Fx.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "core/SampleFormat.h"
#include "core/Simd.h"
#include "view/Shared.h"

std::int32_t TFx::kind = TFx::Sine;
double TFx::period = 20.0;
double TFx::amplitude = 0.5;
double TFx::phase = 0.0;
double TFx::offset = 0.0;
double TFx::curveX = 0.5;
double TFx::curveY = 0.7;
std::int32_t* TFx::points = nullptr;
std::int32_t TFx::pointCount = 0;
std::int32_t TFx::noiseTable[TFx::kNoiseSize] = {};

namespace {

constexpr double kPi = 3.141592653589793;
// Relative distance of the control point from the diagonal that counts as on it.
constexpr double kDiagonalTolerance = 1e-9;

// Truncation toward zero that saturates instead of overflowing (a phase the
// user nudged far, or a NaN, must not be undefined behaviour).
std::int64_t Trunc64(double v) {
    if (std::isnan(v)) return 0;
    constexpr double kLimit = 4611686018427387904.0;  // 2^62
    if (v >= kLimit) return std::int64_t(kLimit);
    if (v <= -kLimit) return -std::int64_t(kLimit);
    return std::int64_t(v);
}

// trunc(v) limited to the 16-bit point range.
std::int32_t ClampTrunc(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    return std::int32_t(v);
}

// Never seeded: the same levels in every run.
std::minstd_rand& NoiseEngine() {
    static std::minstd_rand engine;
    return engine;
}

}  // namespace

TFx::TFx(std::int32_t n) {
    if (n > 0) SetPointCount(n);
    FillNoise();
}

TFx::~TFx() { SetPointCount(0); }

void TFx::ResetState() {
    kind = Sine;
    period = 20.0;
    amplitude = 0.5;
    phase = 0.0;
    offset = 0.0;
    curveX = 0.5;
    curveY = 0.7;
    std::free(points);
    points = nullptr;
    pointCount = 0;
}

void TFx::FillNoise() {
    // minstd yields 1..2^31-2: non-negative 31-bit draws; the table keeps the low 16 bits.
    std::minstd_rand& e = NoiseEngine();
    for (std::int32_t& level : noiseTable) level = std::int32_t(e() % 65536u);
}

void TFx::SetKind(std::int32_t k) {
    kind = k;
    if (k == Noise) FillNoise();
    amplitude = 1.0;
    phase = 0.0;
    offset = 0.0;
    curveX = 0.5;
    curveY = 0.7;
}

void TFx::SetPeriod(double value, bool inMs) {
    double p = inMs ? std::ceil(double(sl::generatorRate) * value * 0.001) : std::floor(value);
    // The period is an unsigned 32-bit whole number, never below 1.
    if (!(p >= 1.0)) p = 1.0;
    if (p > 4294967295.0) p = 4294967295.0;
    period = p;
}

std::uint32_t TFx::GetPeriod() const {
    if (!(period >= 0.0)) return 0;
    if (period >= 4294967295.0) return 0xFFFFFFFFu;
    return std::uint32_t(period);
}

int TFx::SetPointCount(std::int32_t n) {
    std::free(points);
    points = nullptr;
    pointCount = 0;
    if (n <= 0) return 0;
    auto* list = static_cast<std::int32_t*>(std::calloc(std::size_t(n), sizeof(std::int32_t)));
    if (!list) return 0;
    points = list;
    pointCount = n;
    return 1;
}

std::int32_t TFx::GetPoint(std::int32_t i) const {
    if (!points || i < 0 || i > pointCount - 1) return 0;
    return points[i];
}

std::int32_t TFx::SetPoint(std::int32_t i, std::int32_t v) {
    if (points && i >= 0 && i <= pointCount - 1) points[i] = v;
    return i;
}

std::int32_t TFx::ClampSample(std::int32_t v) { return std::clamp(v, -32768, 32767); }

void TFx::ChangeAmplitude(double d) {
    if (kind != Freehand) {
        amplitude += d;
        return;
    }
    for (std::int32_t i = 0; points && i < pointCount; ++i) points[i] = ClampTrunc(points[i] * (1.5 * d + 1));
}

void TFx::ChangeOffset(double d) {
    if (kind != Freehand) {
        offset += d;
        return;
    }
    for (std::int32_t i = 0; points && i < pointCount; ++i) points[i] = ClampTrunc(points[i] + d * 32768);
}

void TFx::ChangePhase(double d) {
    if (kind != Freehand) {
        phase += d;
        return;
    }
    // Only the sign counts: two columns per step.
    RotatePoints(d >= 0);
    RotatePoints(d >= 0);
}

void TFx::RotatePoints(bool left) {
    if (!points || pointCount < 1) return;
    if (left)
        std::rotate(points, points + 1, points + pointCount);
    else
        std::rotate(points, points + pointCount - 1, points + pointCount);
}

double TFx::Value(double x) const {
    // The pad and the views both read this: a value that is not finite is 0
    // for both, so what the pad shows is what gets written.
    const double v = Generate(x);
    return std::isfinite(v) ? v : 0.0;
}

double TFx::FreehandValue(std::int64_t ri) {
    const double r = double(ri);
    const double g = pointCount * r / period;
    const std::int64_t d = Trunc64(g);
    std::int64_t c = d + 1;
    if (c > pointCount - 1) c = 0;
    // The point list's own guard (GetPoint): 0 outside it.
    auto point = [](std::int64_t i) { return points && i >= 0 && i < pointCount ? double(points[i]) : 0.0; };
    const double pd = point(d);
    const double pc = point(c);
    return (pd + (g - double(d)) * (pc - pd)) / 32768.0;
}

double TFx::SquareValue(std::int64_t ri) {
    const double r = double(ri);
    const double P = period;
    const bool high = ri >= 0 ? r <= P * 0.5 : r <= -P * 0.5;
    return (high ? 1.0 : -1.0) * amplitude + offset;
}

double TFx::TriangleValue(std::int64_t ri) {
    const double P = period;
    const double m = std::fabs(double(ri));
    const double s = m <= P * 0.5 ? 1 - 4 * m / P : 4 * (m - P * 0.5) / P - 1;
    return s * amplitude + offset;
}

double TFx::LineValue(std::int64_t ri) {
    const double r = double(ri);
    const double P = period;
    const double A = amplitude;
    return ri >= 0 ? A * r / P + offset : A * (r / P + 1) + offset;
}

double TFx::NoiseValue(std::int64_t q) {
    const std::int64_t k = q % kNoiseSize;
    return amplitude * (noiseTable[k < 0 ? k + kNoiseSize : k] - 32768) / 32768.0 + offset;
}

double TFx::Generate(double x) {
    const double P = period;
    const std::int64_t p = Trunc64(P);
    switch (kind) {
    case Freehand:
        if (!points || pointCount < 1 || p < 1) return 0.0;
        return FreehandValue(Trunc64(x) % p);
    case Sine:
        if (P == 0) return 0.0;
        return amplitude * std::sin((x + phase) * 2 * kPi / P) + offset;
    case Noise:
        if (!(P > 0)) return offset;
        return NoiseValue(Trunc64(x / P));
    default: break;
    }
    if (p < 1) return 0.0;
    const std::int64_t ri = Trunc64(x + phase) % p;  // sign of the dividend, as C's %
    switch (kind) {
    case Square: return SquareValue(ri);
    case Triangle: return TriangleValue(ri);
    case Line: return LineValue(ri);
    case Curve: return CurveValue(double(ri));
    default: return 0.0;
    }
}

void TFx::FillPlain(std::uint64_t first, std::size_t count, std::uint16_t bits, std::int32_t* out) {
    // FromSignal counts a value that is not finite as 0, as Value does.
    for (std::size_t j = 0; j < count; ++j) out[j] = sl::sample::FromSignal(Generate(double(first + j)), bits);
}

namespace {

// Offsets are below 2^33 and the shifted offsets are kept below 2^52 here:
// every step is exact, and Trunc64 is a plain truncation.
constexpr double kExactLimit = 4503599627370496.0;  // 2^52
// Periods up to this many samples get a table of one period's samples.
constexpr double kTableLimit = 1 << 20;
// Amplitude and offset far from overflowing.
constexpr double kModest = 0x1p500;

// Whether x + phase is exact for every whole x with |x + phase| below
// reach: phase lies on a grid of g (a power of two, at most 1) that holds
// every double below 2^53 g. Then trunc(x + phase) = x + floor(phase)
// wherever x + phase is not negative.
bool ShiftsExactly(double phase, double reach) {
    double g = 1;
    while (std::fmod(phase, g) != 0) g *= 0.5;  // exact; ends for any finite phase
    return reach < 0x1p53 * g;
}

std::int64_t FloorMod(std::int64_t a, std::int64_t p) {
    const std::int64_t m = a % p;
    return m < 0 ? m + p : m;
}

// Calls f(j, ri) for j = 0..count-1 with ri = Trunc64(first + j + shift) %
// p, C's remainder (the sign of the dividend), without a division per
// sample: the shifted offset's truncation t never falls as j grows (each
// rounded step is monotone) and moves by a few at most, so its remainder
// modulo p (kept from 0 to p - 1) runs along; C's is that, less p, for a
// negative t that p does not divide.
template <class F>
void ForRemainders(std::uint64_t first, std::size_t count, double shift, std::int64_t p, F&& f) {
    std::int64_t t = std::int64_t(double(first) + shift);
    std::int64_t m = FloorMod(t, p);
    for (std::size_t j = 0; j < count; ++j) {
        const std::int64_t tj = std::int64_t(double(first + j) + shift);
        m += tj - t;
        t = tj;
        while (m >= p) m -= p;
        f(j, t < 0 && m != 0 ? m - p : m);
    }
}

}  // namespace

std::int32_t TFx::PeriodicSample(std::int64_t ri, std::uint16_t bits) {
    switch (kind) {
    case Freehand: return sl::sample::FromSignal(FreehandValue(ri), bits);
    case Square: return sl::sample::FromSignal(SquareValue(ri), bits);
    case Triangle: return sl::sample::FromSignal(TriangleValue(ri), bits);
    case Line: return sl::sample::FromSignal(LineValue(ri), bits);
    case Curve: return sl::sample::FromSignal(CurveValue(double(ri)), bits);
    default: return std::int32_t(sl::sample::Centre(bits));
    }
}

TFx::Plan::Plan(std::uint16_t bits, std::uint64_t limit) : bits_(bits) {
    const double P = period;
    const bool wholePeriod = P >= 1.0 && P <= 4294967295.0 && P == std::floor(P);
    const bool tablePeriod = wholePeriod && P <= kTableLimit && P <= double(limit);
    const std::int64_t p = std::int64_t(wholePeriod ? P : 1.0);
    const bool modest = std::fabs(amplitude) <= kModest && std::fabs(offset) <= kModest;
    const double reach = std::fabs(phase) + double(limit) + 1;  // beyond every shifted offset
    switch (kind) {
    case Sine:
        if (!(P > 0 && P <= 4294967295.0 && std::isfinite(phase) && modest)) return;
        if (tablePeriod && reach < kExactLimit) {
            // With phase = I + f (I whole, 0 <= f < 1) and n = x + I, the
            // angle a is 2 pi (n + f) / P to within four roundings of it and
            // the difference of pi and kPi: |a - 2 pi (n + f) / P| <= 2.4e-15
            // |n + f| / P. So sin(a) lies within 2.4e-15 reach / P of sin(2
            // pi (m + f) / P), m = n mod P, which the table's argument and
            // sine give to 4e-15 (the library's error is an ulp or so). The
            // bound below is twice all that and more; where it leaves the
            // sample in doubt the plain formula writes it. As the sample rule
            // is monotone in the sine (every rounded step is), a sample that
            // both ends of the bound give is the one sin(a) gives.
            const double I = std::floor(phase), f = phase - I;
            const double bound = 2 * (2.5e-15 * reach / P + 1e-13);
            table_.resize(std::size_t(p));
            for (std::int64_t m = 0; m < p; ++m) {
                const double s = std::sin((double(m) + f) * (2 * kPi) / P);
                const std::int32_t lo = sl::sample::FromSignal(amplitude * (s - bound) + offset, bits);
                const std::int32_t hi = sl::sample::FromSignal(amplitude * (s + bound) + offset, bits);
                table_[std::size_t(m)] = lo;
                if (lo != hi) doubtful_.push_back(m);
            }
            shift_ = std::int64_t(I);
            way_ = Way::SineTable;
        } else if (sl::simd::HasAvx2()) {
            way_ = Way::SineKernel;
        }
        return;
    case Noise:
        if (wholePeriod) way_ = Way::Noise;
        return;
    case Freehand:
        if (!points || pointCount < 1) return;
        [[fallthrough]];
    case Square:
    case Triangle:
    case Line:
    case Curve:
        if (!wholePeriod || reach >= kExactLimit) return;
        // A phase that shifts whole offsets exactly (Freehand has none) makes
        // ri run through the period: from where the shifted offset is no
        // longer negative the samples repeat with it.
        if (kind == Freehand || ShiftsExactly(phase, reach)) {
            shift_ = kind == Freehand ? 0 : std::int64_t(std::floor(phase));
            exact_ = true;
        }
        if (exact_ && tablePeriod) {
            table_.resize(std::size_t(p));
            for (std::int64_t m = 0; m < p; ++m) table_[std::size_t(m)] = PeriodicSample(m, bits);
            way_ = Way::Table;
        } else {
            way_ = Way::Remainders;
        }
        return;
    default: return;
    }
}

void TFx::Plan::FillTable(std::uint64_t first, std::size_t count, std::int32_t* out) const {
    const std::int64_t p = std::int64_t(table_.size());
    const std::int64_t m0 = FloorMod(std::int64_t(first) + shift_, p);
    std::int64_t m = m0;
    for (std::size_t j = 0; j < count; m = 0) {
        const std::size_t n = std::min<std::size_t>(std::size_t(p - m), count - j);
        std::memcpy(out + j, table_.data() + m, n * sizeof(std::int32_t));
        j += n;
    }
    // The samples the table leaves in doubt, by the plain formula.
    for (const std::int64_t u : doubtful_)
        for (std::uint64_t j = std::uint64_t(FloorMod(u - m0, p)); j < count; j += std::uint64_t(p))
            FillPlain(first + j, 1, bits_, out + j);
}

void TFx::Plan::Fill(std::uint64_t first, std::size_t count, std::int32_t* out) const {
    using sl::sample::FromSignal;
    const std::uint16_t bits = bits_;
    const double P = period;
    const std::int64_t p = std::int64_t(P);
    switch (way_) {
    case Way::Plain: break;
    case Way::SineTable: FillTable(first, count, out); return;
    case Way::SineKernel: {
        const std::size_t done = sl::simd::SineSamples(first, count, phase, P, amplitude, offset, bits, out);
        for (std::size_t j = 0; j < done; ++j)
            if (out[j] < 0) FillPlain(first + j, 1, bits, out + j);
        first += done, out += done, count -= done;
        break;
    }
    case Way::Noise: {
        // floor(x / P) is the rounded quotient truncated for whole x and P
        // and x below 2^53: it only moves on where the remainder wraps.
        std::int64_t q = Trunc64(double(first) / P);
        std::int64_t m = std::int64_t(first) - q * p;
        for (std::size_t j = 0; j < count; m = 0, ++q) {
            const std::size_t n = std::min<std::size_t>(std::size_t(p - m), count - j);
            std::fill_n(out + j, n, FromSignal(NoiseValue(q), bits));
            j += n;
        }
        return;
    }
    case Way::Table:
    case Way::Remainders: {
        const double shift = kind == Freehand ? 0.0 : phase;
        auto one = [&](std::size_t j, std::int64_t ri) { out[j] = PeriodicSample(ri, bits); };
        if (!exact_ && kind == Square) {
            const std::int32_t high = FromSignal(1.0 * amplitude + offset, bits);
            const std::int32_t low = FromSignal(-1.0 * amplitude + offset, bits);
            const double half = P * 0.5;
            ForRemainders(first, count, shift, p, [&](std::size_t j, std::int64_t ri) {
                const double r = double(ri);
                out[j] = (ri >= 0 ? r <= half : r <= -half) ? high : low;
            });
            return;
        }
        if (!exact_) {
            ForRemainders(first, count, shift, p, one);
            return;
        }
        // Offsets whose shifted value is negative take C's remainder of a
        // negative number, one at a time.
        const std::uint64_t negative = shift_ < 0 ? std::uint64_t(-shift_) : 0;
        const std::size_t before = std::size_t(std::min<std::uint64_t>(count, negative > first ? negative - first : 0));
        ForRemainders(first, before, shift, p, one);
        first += before, out += before, count -= before;
        if (way_ == Way::Table) {
            FillTable(first, count, out);
        } else if (kind == Square) {
            // High up to half the period, low after it: runs of two samples.
            const std::int32_t high = FromSignal(1.0 * amplitude + offset, bits);
            const std::int32_t low = FromSignal(-1.0 * amplitude + offset, bits);
            const std::int64_t h = std::int64_t(P * 0.5);
            std::int64_t m = FloorMod(std::int64_t(first) + shift_, p);
            for (std::size_t j = 0; j < count;) {
                const bool up = m <= h;
                const std::size_t n = std::min<std::size_t>(std::size_t((up ? h + 1 : p) - m), count - j);
                std::fill_n(out + j, n, up ? high : low);
                j += n;
                m += std::int64_t(n);
                if (m == p) m = 0;
            }
        } else {
            std::int64_t m = FloorMod(std::int64_t(first) + shift_, p);
            for (std::size_t j = 0; j < count; ++j) {
                out[j] = PeriodicSample(m, bits);
                if (++m == p) m = 0;
            }
        }
        return;
    }
    }
    FillPlain(first, count, bits, out);
}

double TFx::CurveValue(double r) {
    const double P = period;
    double D = r;
    if (D < 0) D += P;
    const double A = amplitude;
    const double E = std::fabs(A);
    const double K = P * curveX;
    const double L = E * curveY;
    const double diag = E * K / P;
    // On the diagonal (or with no amplitude) there is no arc, and no offset
    // either. The two sides differ by rounding for many periods even when
    // curveX equals curveY, and the arc's arithmetic is unstable that close to
    // the chord, so "on" has a tolerance far below one pixel of the pad.
    if (!(E > 0) || std::fabs(diag - L) <= kDiagonalTolerance * E) return 0.0;
    const bool upper = diag < L;
    // The control point in the frame of the hyperbola y = -1/x, 0.2 <= x <= 5.
    const double Q = K * 4.8 / P + 0.2;
    const double N = -(E - L) * 4.8 / E - 0.2;
    // Perpendicular to the chord y = x - 5.2 through (Q, N), and its foot.
    const double R = N + Q;
    const double S = (-5.2 - R) / (-1.0 - 1.0);
    const double U = -S + R;
    const double a = -1.0;
    const double b = upper ? R : 5.2 + 5.2 + R;
    const double c = upper ? 1.0 : 1 - 5.2 * 5.2 - 5.2 * R;
    const double root = std::sqrt(b * b - 4 * a * c);
    const double X = std::max((-b + root) / (2 * a), (-b - root) / (2 * a));
    const double Y = -X + R;
    const double W = std::fabs(4.8 * (Q - S) / (X - S));
    const double V = std::fabs(4.8 * (N - U) / (Y - U));
    const double Z = (std::sqrt(W * W * V * V + 4 * W * V) - W * V) / (2 * V);
    const double Y2 = 1 / (Z + W);
    double v;
    if (upper) {
        v = E + E * (Y2 - 1 / (D * W / P + Z)) / V;
    } else {
        const double t = D * W / P - W - Z;
        v = E + E * (-1 / t - V - Y2) / V;
    }
    if (A < 0) v = -v;
    return v + offset;
}
