#include "document/Arithmetic.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/Block.h"
#include "core/Signal.h"
#include "core/WaveData.h"
#include "document/Document.h"
#include "document/DocumentPair.h"
#include "platform/Beep.h"

namespace sl {
namespace {

// trunc toward zero, kept inside int32 for any factor.
std::int32_t Trunc(double v) {
    if (std::isnan(v)) return 0;
    return std::int32_t(std::trunc(std::clamp(v, -2147483648.0, 2147483647.0)));
}

bool SameSign(std::int32_t x, std::int32_t y) { return (x >= 0) == (y >= 0); }

}  // namespace

std::int32_t CombineValue(int type, std::int32_t a, std::int32_t b, std::int32_t c, double f1, double f2) {
    const double da = (a - c) * f1;
    const double db = (b - c) * f2;
    switch (type) {
    case COMBINE_OVERWRITE: return Trunc(c + db);
    case COMBINE_ADD: return Trunc(c + da + db);
    case COMBINE_AND:
        // Same side of the centre: the smaller deviation (ties to Window1); else silence.
        if (!SameSign(a - c, b - c)) return c;
        return Trunc(std::fabs(db) >= std::fabs(da) ? c + da : c + db);
    case COMBINE_OR:
        // The larger deviation (ties to Window2).
        return Trunc(std::fabs(db) >= std::fabs(da) ? c + db : c + da);
    case COMBINE_MULTIPLY: return c + Trunc(da * f2 * (b - c) / c);
    default: return a;
    }
}

bool DocumentPair::Combine(int type, double f1, double f2) {
    if (type < COMBINE_OVERWRITE || type > COMBINE_MULTIPLY) return false;
    std::uint32_t lo, hi;
    if (!CommonRange(RangeKind::Span, lo, hi)) return false;
    Document& w1 = w1_;
    const Document& w2 = w2_;
    w2_.RealizeSilence();  // its samples are read
    const Step step(*this);
    w1.SaveUndoRange(lo, hi, 1);
    w1.fUndoSwap = false;
    WaveData& a = *w1.wave;
    WaveData& b = *w2.wave;
    const auto c = std::int32_t(a.Centre());
    const auto ch1 = std::uint16_t(w1.channel);
    const auto ch2 = std::uint16_t(w2.channel);
    for (std::uint32_t i = lo; i <= hi; ++i) {
        const std::int32_t v =
            CombineValue(type, std::int32_t(a.DataRead(i, ch1)), std::int32_t(b.DataRead(i, ch2)), c, f1, f2);
        w1.WriteIfAllowed(i, ch1, ClampValue(v, a.bits));
    }
    w1.fEditChange = true;
    w1.ReportFrames(lo, hi);
    return true;
}

bool DocumentPair::ChangeWavelength(double f1, double f2) {
    std::uint32_t lo, hi;
    if (!CommonRange(RangeKind::Span, lo, hi)) return false;
    Document& w1 = w1_;
    Document& w2 = w2_;
    w1.RealizeSilence();
    w2.RealizeSilence();  // the control's samples are read
    const WaveData& src = *w1.wave;
    StretchParams params;
    params.amplitude = f1;
    params.control = w2.wave;
    params.controlChannel = 0;
    params.factor = f2;
    params.lo = lo;
    params.hi = hi;
    std::uint32_t bounds[4] = {w1.selStart, w1.selEnd, w2.selStart, w2.selEnd};
    // Window2 may be longer than Window1: a bound past Window1's frames is
    // not moved by the length pass and goes to the new end.
    bool past[4];
    for (int i = 0; i < 4; ++i) past[i] = bounds[i] >= src.length;
    const std::uint32_t n = StretchLength(src, params, bounds, 4);
    if (n == 0) {  // the result would not fit 32-bit frame numbers
        Beep();
        return false;
    }

    // Both new buffers before either view changes.
    auto out1 = std::make_unique<WaveData>();
    // Window1's is written through at once, Window2's stays silent.
    if (!out1->Make(n, src.bits, src.channels, src.rate) || !out1->data) return false;
    auto out2 = std::make_unique<WaveData>();
    if (!out2->Make(n, src.bits, 1, src.rate) || !out2->data) return false;
    StretchFill(src, params, *out1);

    const Step step(*this);
    w1.InstallBuffer(out1.release());
    w2.InstallBuffer(out2.release());
    w2.channel = 0;  // Window2 is mono now
    // Every bound in its new place: each selection keeps start <= end.
    for (int i = 0; i < 4; ++i) bounds[i] = past[i] ? n - 1 : std::min(bounds[i], n - 1);
    w1.selStart = bounds[0];
    w1.selEnd = bounds[1];
    w2.selStart = bounds[2];
    w2.selEnd = bounds[3];
    w1.ReportReplaced();
    w2.ReportReplaced();
    return true;
}

}  // namespace sl
