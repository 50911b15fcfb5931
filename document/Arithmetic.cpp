#include "document/Arithmetic.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>

#include "core/Block.h"
#include "core/ChannelRun.h"
#include "core/Parallel.h"
#include "core/SampleFormat.h"
#include "core/Signal.h"
#include "core/Simd.h"
#include "core/WaveData.h"
#include "document/Document.h"
#include "document/DocumentPair.h"
#include "platform/Beep.h"

namespace sl {
namespace {

// trunc toward zero, kept inside int32 for any factor (the conversion of a
// real inside that range truncates; no call of the library).
inline std::int32_t Trunc(double v) {
    const double w = v != v ? 0.0 : v;  // NaN gives 0
    return std::int32_t(std::min(std::max(w, -2147483648.0), 2147483647.0));
}

bool SameSign(std::int32_t x, std::int32_t y) { return (x >= 0) == (y >= 0); }

// One pair of samples by a type known at compile time (the loops below).
template <int Type>
inline std::int32_t CombineAs(std::int32_t a, std::int32_t b, std::int32_t c, double f1, double f2) {
    const double da = (a - c) * f1;
    const double db = (b - c) * f2;
    if constexpr (Type == COMBINE_OVERWRITE) {
        return Trunc(c + db);
    } else if constexpr (Type == COMBINE_ADD) {
        return Trunc(c + da + db);
    } else if constexpr (Type == COMBINE_AND) {
        // Same side of the centre: the smaller deviation (ties to Window1); else silence.
        if (!SameSign(a - c, b - c)) return c;
        return Trunc(std::fabs(db) >= std::fabs(da) ? c + da : c + db);
    } else if constexpr (Type == COMBINE_OR) {
        // The larger deviation (ties to Window2).
        return Trunc(std::fabs(db) >= std::fabs(da) ? c + db : c + da);
    } else {
        // Kept below the 32-bit range with the centre added (the sum would
        // wrap round to a large negative value).
        return c + Trunc(std::min(da * f2 * (b - c) / c, 2147483647.0 - c));
    }
}

// The unsigned value of a stored sample, and the stored form of one.
inline std::uint32_t Unsigned(std::uint8_t raw) { return raw; }
inline std::uint32_t Unsigned(std::uint16_t raw) { return sample::FromWord(raw); }
template <class S>
inline S Stored(std::int32_t v) {
    if constexpr (sizeof(S) == 1)
        return S(v);
    else
        return sample::ToWord(std::uint32_t(v));
}

static_assert(int(simd::Combination::Overwrite) == COMBINE_OVERWRITE && int(simd::Combination::Add) == COMBINE_ADD &&
                  int(simd::Combination::And) == COMBINE_AND && int(simd::Combination::Or) == COMBINE_OR &&
                  int(simd::Combination::Multiply) == COMBINE_MULTIPLY,
              "the vector pieces take the types by their numbers");

// Calls f(std::integral_constant<int, type>) for one of CombineType.
template <class F>
void WithType(int type, F&& f) {
    switch (type) {
    case COMBINE_OVERWRITE: return f(std::integral_constant<int, COMBINE_OVERWRITE>{});
    case COMBINE_ADD: return f(std::integral_constant<int, COMBINE_ADD>{});
    case COMBINE_AND: return f(std::integral_constant<int, COMBINE_AND>{});
    case COMBINE_OR: return f(std::integral_constant<int, COMBINE_OR>{});
    default: return f(std::integral_constant<int, COMBINE_MULTIPLY>{});
    }
}

// Frames lo..hi of channel ca of a combined with channel cb of b, in place,
// the stored samples as they were into the one-channel `keep` (null: none;
// a's width, a's frame numbers): the undo copy and the change in one read.
// Every frame stands alone, so the frames go to the threads in pieces.
void CombineRun(int type, WaveData& a, std::uint16_t ca, const WaveData& b, std::uint16_t cb, std::uint32_t lo,
                std::uint32_t hi, double f1, double f2, std::uint8_t* keep) {
    const auto c = std::int32_t(a.Centre());
    WithType(type, [&](auto kind) {
        constexpr int T = decltype(kind)::value;
        // Both layouts as constants: the loop then has no branch but the
        // rule's own.
        run::Typed(a, [&](auto* samples, auto stride) {
            using S = std::remove_pointer_t<decltype(samples)>;
            constexpr std::size_t N = decltype(stride)::value;
            constexpr auto top = std::int32_t(sample::Top(sizeof(S) * 8));
            S* const s = samples + ca;
            S* const u = reinterpret_cast<S*>(keep);
            run::Typed(const_cast<WaveData&>(b), [&](auto* other, auto strideB) {
                using R = std::remove_pointer_t<decltype(other)>;
                constexpr std::size_t M = decltype(strideB)::value;
                const R* const r = other + cb;
                // Eight frames at a time in vector registers, the rest
                // without a branch inside.
                auto pass = [&](std::size_t b, std::size_t e, auto keeping) {
                    constexpr auto kind = static_cast<simd::Combination>(T);
                    for (std::size_t i = simd::CombineFrames<kind, S, N, R, M>(
                             samples, ca, other, cb, decltype(keeping)::value ? u : nullptr, b, e, c, f1, f2);
                         i < e; ++i) {
                        const S old = s[i * N];
                        const auto va = std::int32_t(Unsigned(old));
                        const auto vb = std::int32_t(Unsigned(r[i * M]));
                        if constexpr (decltype(keeping)::value) u[i] = old;
                        const std::int32_t v = CombineAs<T>(va, vb, c, f1, f2);
                        s[i * N] = Stored<S>(std::min(std::max(v, 0), top));
                    }
                };
                ParallelFor(std::uint64_t(hi) - lo + 1, kParallelGrain, [&](std::uint64_t from, std::uint64_t to) {
                    if (u)
                        pass(lo + from, lo + to, std::true_type{});
                    else
                        pass(lo + from, lo + to, std::false_type{});
                });
            });
        });
    });
}

}  // namespace

std::int32_t CombineValue(int type, std::int32_t a, std::int32_t b, std::int32_t c, double f1, double f2) {
    if (type < COMBINE_OVERWRITE || type > COMBINE_MULTIPLY) return a;
    std::int32_t v = a;
    WithType(type, [&](auto kind) { v = CombineAs<decltype(kind)::value>(a, b, c, f1, f2); });
    return v;
}

bool DocumentPair::Combine(int type, double f1, double f2) {
    if (type < COMBINE_OVERWRITE || type > COMBINE_MULTIPLY) return false;
    std::uint32_t lo, hi;
    if (!CommonRange(RangeKind::Span, lo, hi)) return false;
    Document& w1 = w1_;
    const Document& w2 = w2_;
    w2_.RealizeSilence();  // its samples are read
    const Step step(*this);
    WaveData& a = *w1.wave;
    WaveData& b = *w2.wave;
    const auto ch1 = std::uint16_t(w1.channel);
    const auto ch2 = std::uint16_t(w2.channel);
    // Straight on the blocks when every frame of the range may be written
    // (the selection is one interval: its ends tell).
    const bool direct = run::Fits(a, ch1, hi) && run::Fits(b, ch2, hi) && w1.CanWrite(lo) && w1.CanWrite(hi);
    bool fused = false;
    if (direct)
        fused = w1.TakeUndoRange(lo, hi, 1, true);  // else it copied the range itself
    else
        w1.SaveUndoRange(lo, hi, 1);
    w1.fUndoSwap = false;
    if (direct) {
        CombineRun(type, a, ch1, b, ch2, lo, hi, f1, f2, fused ? w1.waveUndo->data : nullptr);
    } else {
        const auto c = std::int32_t(a.Centre());
        for (std::uint32_t i = lo; i <= hi; ++i) {
            const std::int32_t v =
                CombineValue(type, std::int32_t(a.DataRead(i, ch1)), std::int32_t(b.DataRead(i, ch2)), c, f1, f2);
            w1.WriteIfAllowed(i, ch1, ClampValue(v, a.bits));
        }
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

    // Both new buffers before either view changes. Window1's is written
    // through at once, in its undo copy's block where every byte is written
    // (a fresh block of this size costs more in page faults than the pass
    // itself); Window2's stays silent.
    const Step step(*this);
    std::unique_ptr<WaveData> out1;
    if (StretchFillsEveryByte(src)) {
        out1 = w1.NewBufferBlock(n, src.bits, src.channels, src.rate);
    } else {
        out1 = std::make_unique<WaveData>();
        if (!out1->Make(n, src.bits, src.channels, src.rate) || !out1->data) out1.reset();
    }
    if (!out1) return false;
    auto out2 = std::make_unique<WaveData>();
    if (!out2->Make(n, src.bits, 1, src.rate) || !out2->data) {
        if (!w1.waveUndo->data) w1.DiscardUndo();  // its block went into out1
        return false;
    }
    StretchFill(src, params, *out1);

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
