#include "view/Fx.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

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

double TFx::Generate(double x) const {
    const double P = period;
    const std::int64_t p = Trunc64(P);
    const double A = amplitude;
    const double B = offset;
    switch (kind) {
    case Freehand: {
        if (!points || pointCount < 1 || p < 1) return 0.0;
        const double r = double(Trunc64(x) % p);
        const double g = pointCount * r / P;
        const std::int64_t d = Trunc64(g);
        std::int64_t c = d + 1;
        if (c > pointCount - 1) c = 0;
        const double pd = GetPoint(std::int32_t(d));
        const double pc = GetPoint(std::int32_t(c));
        return (pd + (g - double(d)) * (pc - pd)) / 32768.0;
    }
    case Sine:
        if (P == 0) return 0.0;
        return A * std::sin((x + phase) * 2 * kPi / P) + B;
    case Noise: {
        if (!(P > 0)) return B;
        const std::int64_t k = Trunc64(x / P) % kNoiseSize;
        return A * (noiseTable[k < 0 ? k + kNoiseSize : k] - 32768) / 32768.0 + B;
    }
    default: break;
    }
    if (p < 1) return 0.0;
    const std::int64_t ri = Trunc64(x + phase) % p;  // sign of the dividend, as C's %
    const double r = double(ri);
    switch (kind) {
    case Square: {
        const bool high = ri >= 0 ? r <= P * 0.5 : r <= -P * 0.5;
        return (high ? 1.0 : -1.0) * A + B;
    }
    case Triangle: {
        const double m = std::fabs(r);
        const double s = m <= P * 0.5 ? 1 - 4 * m / P : 4 * (m - P * 0.5) / P - 1;
        return s * A + B;
    }
    case Line: return ri >= 0 ? A * r / P + B : A * (r / P + 1) + B;
    case Curve: return CurveValue(r);
    default: return 0.0;
    }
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
