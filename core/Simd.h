#pragma once
// Every piece of the sample kernels that works on vector registers, and the
// choice of the instructions: SSE2 where the build targets it (every x86-64),
// AVX2 where the processor has it (asked at run time, once), and the
// compiler's own vector types elsewhere. Each piece gives the bytes its plain
// loop gives; where a piece is not available it does nothing and returns
// where it started, so the caller's plain loop does the whole range.
//
// Positions are sample or frame indices into the blocks given; blocks may be
// unaligned.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/SampleFormat.h"

namespace sl::simd {

// The AVX2 pieces: where the processor has it (asked at run time, once).
// Not in builds with fused multiply-add, whose scalar loops round products
// and sums together where these round each.
#if defined(__x86_64__) && !defined(__FMA__)
#define SL_SIMD_AVX2 1
#endif
inline bool HasAvx2() {
#if defined(SL_SIMD_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

// ---- stores around the caches ------------------------------------------------

// Writes the eight bytes of `word` to `to` (8-byte aligned) without reading
// the line into the caches where the machine can; then Fence() once before
// the data is read by another thread.
inline void StreamStore(void* to, std::uint64_t word) {
#if defined(__x86_64__)
    _mm_stream_si64(static_cast<long long*>(to), static_cast<long long>(word));
#else
    std::memcpy(to, &word, sizeof word);
#endif
}
inline void Fence() {
#if defined(__x86_64__)
    _mm_sfence();
#endif
}

// ---- one channel of two ------------------------------------------------------

#if defined(__SSE2__)
// Channel `channel` of the 16 / B two-channel frames of B-byte samples in
// x and y (32 bytes), as 16 bytes of samples.
template <std::size_t B>
inline __m128i ChannelOf(__m128i x, __m128i y, std::uint16_t channel) {
    if constexpr (B == 1) {
        // A frame is a 16-bit lane; the samples are unsigned bytes.
        const __m128i low = _mm_set1_epi16(0xFF);
        return channel == 0 ? _mm_packus_epi16(_mm_and_si128(x, low), _mm_and_si128(y, low))
                            : _mm_packus_epi16(_mm_srli_epi16(x, 8), _mm_srli_epi16(y, 8));
    } else {
        // A frame is a 32-bit lane; the samples are signed words.
        return channel == 0 ? _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(x, 16), 16),
                                              _mm_srai_epi32(_mm_slli_epi32(y, 16), 16))
                            : _mm_packs_epi32(_mm_srai_epi32(x, 16), _mm_srai_epi32(y, 16));
    }
}
#endif

// Samples b.. of channel `channel` of the two-channel `frames` (B-byte
// samples) into `out`, sixteen bytes to a store; returns where it stopped
// (fewer than 16 / B samples before e are left).
template <std::size_t B>
std::uint64_t ExtractChannel(const std::uint8_t* frames, std::uint8_t* out, std::uint64_t b, std::uint64_t e,
                             std::uint16_t channel) {
    std::uint64_t i = b;
#if defined(__SSE2__)
    constexpr std::uint64_t K = 16 / B;
    for (; i + K <= e; i += K) {
        const auto* f = reinterpret_cast<const __m128i*>(frames + i * 2 * B);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * B),
                         ChannelOf<B>(_mm_loadu_si128(f), _mm_loadu_si128(f + 1), channel));
    }
#else
    (void)frames, (void)out, (void)e, (void)channel;
#endif
    return i;
}

// Over the two-channel `frames` from frame b on, 16 / B frames at a time:
// channel ch's samples to `keep`, the clip's samples into channel ch (each
// read before `keep` is written: the clip may be `keep` itself, which then
// exchanges them); returns where it stopped.
template <std::size_t B>
std::uint64_t PlaceChannel(const std::uint8_t* clip, std::uint8_t* frames, std::uint8_t* keep, std::uint64_t b,
                           std::uint64_t e, std::uint16_t ch) {
    std::uint64_t i = b;
#if defined(__SSE2__)
    constexpr std::uint64_t K = 16 / B;
    const __m128i zero = _mm_setzero_si128();
    // The other channel's bits of a frame lane.
    const __m128i other = B == 1 ? _mm_set1_epi16(std::int16_t(ch == 0 ? 0xFF00 : 0x00FF))
                                 : _mm_set1_epi32(ch == 0 ? std::int32_t(0xFFFF0000u) : 0x0000FFFF);
    for (; i + K <= e; i += K) {
        auto* const f = reinterpret_cast<__m128i*>(frames + i * 2 * B);
        const __m128i x = _mm_loadu_si128(f), y = _mm_loadu_si128(f + 1);
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(clip + i * B));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(keep + i * B), ChannelOf<B>(x, y, ch));
        __m128i lo, hi;
        if constexpr (B == 1) {
            lo = ch == 0 ? _mm_unpacklo_epi8(v, zero) : _mm_unpacklo_epi8(zero, v);
            hi = ch == 0 ? _mm_unpackhi_epi8(v, zero) : _mm_unpackhi_epi8(zero, v);
        } else {
            lo = ch == 0 ? _mm_unpacklo_epi16(v, zero) : _mm_unpacklo_epi16(zero, v);
            hi = ch == 0 ? _mm_unpackhi_epi16(v, zero) : _mm_unpackhi_epi16(zero, v);
        }
        _mm_storeu_si128(f, _mm_or_si128(_mm_and_si128(x, other), lo));
        _mm_storeu_si128(f + 1, _mm_or_si128(_mm_and_si128(y, other), hi));
    }
#else
    (void)clip, (void)frames, (void)keep, (void)e, (void)ch;
#endif
    return i;
}

// Over the two-channel `frames` from frame b on, 16 / B frames at a time:
// channel ch's samples to `keep`, the stored sample `stored` (B bytes, low
// first) into channel ch; returns where it stopped.
template <std::size_t B>
std::uint64_t FillChannel(std::uint8_t* frames, std::uint8_t* keep, std::uint64_t b, std::uint64_t e, std::uint16_t ch,
                          std::uint32_t stored) {
    std::uint64_t i = b;
#if defined(__SSE2__)
    constexpr std::uint64_t K = 16 / B;
    const __m128i other = B == 1 ? _mm_set1_epi16(std::int16_t(ch == 0 ? 0xFF00 : 0x00FF))
                                 : _mm_set1_epi32(ch == 0 ? std::int32_t(0xFFFF0000u) : 0x0000FFFF);
    const __m128i put =
        B == 1 ? _mm_set1_epi16(std::int16_t(stored << (8 * ch))) : _mm_set1_epi32(std::int32_t(stored << (16 * ch)));
    for (; i + K <= e; i += K) {
        auto* const f = reinterpret_cast<__m128i*>(frames + i * 2 * B);
        const __m128i x = _mm_loadu_si128(f), y = _mm_loadu_si128(f + 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(keep + i * B), ChannelOf<B>(x, y, ch));
        _mm_storeu_si128(f, _mm_or_si128(_mm_and_si128(x, other), put));
        _mm_storeu_si128(f + 1, _mm_or_si128(_mm_and_si128(y, other), put));
    }
#else
    (void)frames, (void)keep, (void)e, (void)ch, (void)stored;
#endif
    return i;
}

// ---- scaling of 16-bit samples ---------------------------------------------------

#if defined(SL_SIMD_AVX2)
// Four doubles at a time: the operations of the scalar scaling lane by lane
// (a subtraction, a product and a sum, each rounded; no fused multiply-add
// in this build, so the scalar results are made the same way), then max
// with 0 (which a NaN does not pass) and min with the top, and the
// truncation; exactly the scalar results.
[[gnu::target("avx2")]] inline __m128i ScaleFour(__m128i v, __m256d c, __m256d f, __m256d top) {
    __m256d x = _mm256_cvtepi32_pd(v);
    x = _mm256_add_pd(c, _mm256_mul_pd(f, _mm256_sub_pd(x, c)));
    x = _mm256_min_pd(_mm256_max_pd(x, _mm256_setzero_pd()), top);
    // The stored form: the unsigned value less the centre, as a signed word.
    return _mm_sub_epi32(_mm256_cvttpd_epi32(x), _mm_set1_epi32(std::int32_t(sample::Centre(16))));
}

[[gnu::target("avx2")]] inline std::uint64_t ScaleWordsAvx2(const std::uint16_t* from, std::uint16_t* to,
                                                            std::uint64_t b, std::uint64_t e, double centre,
                                                            double factor) {
    const __m256d c = _mm256_set1_pd(centre), f = _mm256_set1_pd(factor), top = _mm256_set1_pd(double(sample::Top(16)));
    const __m128i flip = _mm_set1_epi16(std::int16_t(sample::kWordFlip));
    std::uint64_t i = b;
    for (; i + 8 <= e; i += 8) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m256i v = _mm256_cvtepu16_epi32(_mm_xor_si128(raw, flip));  // the unsigned values
        const __m128i lo = ScaleFour(_mm256_castsi256_si128(v), c, f, top);
        const __m128i hi = ScaleFour(_mm256_extracti128_si256(v, 1), c, f, top);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_packs_epi32(lo, hi));
    }
    return i;
}

// Channel ch of the two-channel frames b..e-1 from `frames` on, scaled in
// place as ScaleWordsAvx2 scales, and the stored samples as they were into
// kept[b..] unless it is null.
[[gnu::target("avx2")]] inline std::uint64_t ScaleChannelOfTwoAvx2(std::uint16_t* frames, std::uint16_t* kept,
                                                                   std::uint64_t b, std::uint64_t e, unsigned ch,
                                                                   double centre, double factor) {
    const __m256d c = _mm256_set1_pd(centre), f = _mm256_set1_pd(factor), top = _mm256_set1_pd(double(sample::Top(16)));
    const __m256i other = _mm256_set1_epi32(ch == 0 ? std::int32_t(0xFFFF0000u) : 0x0000FFFF);
    const __m256i low = _mm256_set1_epi32(0xFFFF), centreWord = _mm256_set1_epi32(std::int32_t(sample::Centre(16)));
    std::uint64_t i = b;
    for (; i + 8 <= e; i += 8) {
        auto* const p = reinterpret_cast<__m256i*>(frames + 2 * i);
        const __m256i x = _mm256_loadu_si256(p);
        // The channel's stored words, one to a lane, as signed values.
        const __m256i s = ch == 0 ? _mm256_srai_epi32(_mm256_slli_epi32(x, 16), 16) : _mm256_srai_epi32(x, 16);
        if (kept) {
            const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(s, s), 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(kept + i), _mm256_castsi256_si128(words));
        }
        const __m256i v = _mm256_add_epi32(s, centreWord);  // the unsigned values
        const __m256i r = _mm256_set_m128i(ScaleFour(_mm256_extracti128_si256(v, 1), c, f, top),
                                           ScaleFour(_mm256_castsi256_si128(v), c, f, top));
        const __m256i placed = ch == 0 ? _mm256_and_si256(r, low) : _mm256_slli_epi32(r, 16);
        _mm256_storeu_si256(p, _mm256_or_si256(_mm256_and_si256(x, other), placed));
    }
    return i;
}
#endif

// Whether ScaleWords does anything on this processor (the tables are used
// where it does not: they miss the first-level cache on loud material).
inline bool CanScaleWords() { return HasAvx2(); }

// Stored 16-bit samples b..e-1 of `from` scaled around `centre` by `factor`
// into `to`, clamped to the width and truncated; returns where it stopped
// (fewer than 8 are left, or all when CanScaleWords() is false).
inline std::uint64_t ScaleWords(const std::uint16_t* from, std::uint16_t* to, std::uint64_t b, std::uint64_t e,
                                double centre, double factor) {
#if defined(SL_SIMD_AVX2)
    if (CanScaleWords()) return ScaleWordsAvx2(from, to, b, e, centre, factor);
#endif
    (void)from, (void)to, (void)e, (void)centre, (void)factor;
    return b;
}

// Channel ch of the two-channel 16-bit frames b..e-1 from `frames` on scaled
// in place as ScaleWords scales, and the stored samples as they were into
// kept[b..] unless it is null; returns where it stopped (as ScaleWords).
inline std::uint64_t ScaleChannelOfTwo(std::uint16_t* frames, std::uint16_t* kept, std::uint64_t b, std::uint64_t e,
                                       unsigned ch, double centre, double factor) {
#if defined(SL_SIMD_AVX2)
    if (CanScaleWords()) return ScaleChannelOfTwoAvx2(frames, kept, b, e, ch, centre, factor);
#endif
    (void)frames, (void)kept, (void)e, (void)ch, (void)centre, (void)factor;
    return b;
}

// ---- the generator's sine -----------------------------------------------------

#if defined(SL_SIMD_AVX2)
// sample::FromSignal(A * s + B) of four finite values, step by step as there.
[[gnu::target("avx2")]] inline __m128i SignalSamplesAvx2(__m256d s, __m256d A, __m256d B, __m256d full, __m256d top,
                                                         __m256d zero) {
    const __m256d a = _mm256_add_pd(_mm256_mul_pd(A, s), B);
    const __m256d y = _mm256_add_pd(_mm256_mul_pd(a, full), full);
    return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(y, zero), top));
}

// The sample values FromSignal(amp * sin(a) + offset) of a = (x + phase) * 2
// * pi / period for x = first + j, four at a time, without the C library's
// sin. The angle is the same double as the plain formula's (the same four
// operations in the same order, no fused multiply-add). For |a| <= 1e8 its
// sine comes from a reduction by pi in three parts, the first two short
// enough that k times them is exact (|k| < 2^26), to |r| <= pi/2 + 1e-7, and
// the Taylor polynomial to r^19 there (Estrin's order, for a short chain).
// The error is below 4e-15: reduction 5e-16, truncation 3e-16, rounding of
// the polynomial 3e-15; the library's own is an ulp or so. With a bound of
// 2^-40, far above both, a sample is taken only where s - bound and s +
// bound give the same one: the rule is monotone in s (each rounded step is),
// so the library's sine, which lies between them, gives that sample too.
// Other lanes, and angles beyond 1e8, get -1 for the caller's plain
// formula. Returns how many it did (a whole number of fours).
[[gnu::target("avx2")]] inline std::size_t SineSamplesAvx2(std::uint64_t first, std::size_t count, double phase,
                                                           double period, double amp, double offset, std::uint16_t bits,
                                                           std::int32_t* out) {
    constexpr double kPi = 3.141592653589793;
    const __m256d ph = _mm256_set1_pd(phase), two = _mm256_set1_pd(2.0), pi = _mm256_set1_pd(kPi),
                  per = _mm256_set1_pd(period);
    const __m256d toTurns = _mm256_set1_pd(0x1.45f306dc9c883p-2);  // 1 / pi
    const __m256d c1 = _mm256_set1_pd(0x1.921fb54p+1), c2 = _mm256_set1_pd(0x1.10b461p-29),
                  c3 = _mm256_set1_pd(0x1.a62633145c06ep-57);
    const __m256d limit = _mm256_set1_pd(1e8), absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m256d bound = _mm256_set1_pd(0x1p-40);
    const __m256d A = _mm256_set1_pd(amp), B = _mm256_set1_pd(offset);
    const __m256d full = _mm256_set1_pd(double(sample::Centre(bits))), top = _mm256_set1_pd(double(sample::Top(bits))),
                  zero = _mm256_setzero_pd();
    // sin r / r = sum of (-z)^i / (2i + 1)!, z = r^2.
    const __m256d t0 = _mm256_set1_pd(1.0), t1 = _mm256_set1_pd(-1.0 / 6.0), t2 = _mm256_set1_pd(1.0 / 120.0),
                  t3 = _mm256_set1_pd(-1.0 / 5040.0), t4 = _mm256_set1_pd(1.0 / 362880.0),
                  t5 = _mm256_set1_pd(-1.0 / 39916800.0), t6 = _mm256_set1_pd(1.0 / 6227020800.0),
                  t7 = _mm256_set1_pd(-1.0 / 1307674368000.0), t8 = _mm256_set1_pd(1.0 / 355687428096000.0),
                  t9 = _mm256_set1_pd(-1.0 / 121645100408832000.0);
    const __m128i undecided = _mm_set1_epi32(-1);
    __m256d x = _mm256_add_pd(_mm256_set1_pd(double(first)), _mm256_set_pd(3, 2, 1, 0));
    const __m256d four = _mm256_set1_pd(4.0);
    std::size_t j = 0;
    for (; j + 4 <= count; j += 4, x = _mm256_add_pd(x, four)) {
        const __m256d a = _mm256_div_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_add_pd(x, ph), two), pi), per);
        const __m256d inside = _mm256_cmp_pd(_mm256_and_pd(a, absMask), limit, _CMP_LE_OQ);
        const __m256d k = _mm256_and_pd(
            _mm256_round_pd(_mm256_mul_pd(a, toTurns), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC), inside);
        __m256d r = _mm256_sub_pd(a, _mm256_mul_pd(k, c1));
        r = _mm256_sub_pd(r, _mm256_mul_pd(k, c2));
        r = _mm256_sub_pd(r, _mm256_mul_pd(k, c3));
        const __m256d z = _mm256_mul_pd(r, r), z2 = _mm256_mul_pd(z, z), z4 = _mm256_mul_pd(z2, z2),
                      z8 = _mm256_mul_pd(z4, z4);
        const __m256d p01 = _mm256_add_pd(t0, _mm256_mul_pd(t1, z)), p23 = _mm256_add_pd(t2, _mm256_mul_pd(t3, z)),
                      p45 = _mm256_add_pd(t4, _mm256_mul_pd(t5, z)), p67 = _mm256_add_pd(t6, _mm256_mul_pd(t7, z)),
                      p89 = _mm256_add_pd(t8, _mm256_mul_pd(t9, z));
        const __m256d p03 = _mm256_add_pd(p01, _mm256_mul_pd(p23, z2)),
                      p47 = _mm256_add_pd(p45, _mm256_mul_pd(p67, z2));
        const __m256d p = _mm256_add_pd(_mm256_add_pd(p03, _mm256_mul_pd(p47, z4)), _mm256_mul_pd(p89, z8));
        // sin(r + k pi) = sin r, negated for odd k (k fits 32 bits here).
        const __m256i odd = _mm256_slli_epi64(_mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(k)), 63);
        const __m256d s = _mm256_xor_pd(_mm256_mul_pd(r, p), _mm256_castsi256_pd(odd));
        const __m128i lo = SignalSamplesAvx2(_mm256_sub_pd(s, bound), A, B, full, top, zero);
        const __m128i hi = SignalSamplesAvx2(_mm256_add_pd(s, bound), A, B, full, top, zero);
        const __m128i insideWords = _mm256_castsi256_si128(
            _mm256_permutevar8x32_epi32(_mm256_castpd_si256(inside), _mm256_set_epi32(7, 7, 7, 7, 6, 4, 2, 0)));
        const __m128i same = _mm_and_si128(_mm_cmpeq_epi32(lo, hi), insideWords);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j),
                         _mm_or_si128(_mm_and_si128(same, lo), _mm_andnot_si128(same, undecided)));
    }
    return j;
}
#endif

// SineSamplesAvx2 where the processor has it; else does nothing and returns 0.
inline std::size_t SineSamples(std::uint64_t first, std::size_t count, double phase, double period, double amp,
                               double offset, std::uint16_t bits, std::int32_t* out) {
#if defined(SL_SIMD_AVX2)
    if (HasAvx2()) return SineSamplesAvx2(first, count, phase, period, amp, offset, bits, out);
#endif
    (void)first, (void)count, (void)phase, (void)period, (void)amp, (void)offset, (void)bits, (void)out;
    return 0;
}

// ---- stored samples four and eight at a time ----------------------------------------

#if defined(SL_SIMD_AVX2)
// The unsigned values of the four stored samples from p on, as doubles.
template <class T>
[[gnu::target("avx2")]] inline __m256d ValuesOfFour(const T* p) {
    if constexpr (sizeof(T) == 1) {
        std::int32_t raw;
        std::memcpy(&raw, p, 4);
        return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(raw)));
    } else {
        long long raw;
        std::memcpy(&raw, p, 8);
        const __m128i flip = _mm_set1_epi16(std::int16_t(sample::kWordFlip));
        return _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(_mm_xor_si128(_mm_cvtsi64_si128(raw), flip)));
    }
}

// Clamped to 0..top (NaN gives 0, as max with 0 does not pass it) and
// truncated: the scalar ClampTrunc lane by lane.
[[gnu::target("avx2")]] inline __m128i ClampTruncFour(__m256d x, __m256d top) {
    return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(x, _mm256_setzero_pd()), top));
}

// Four values of 0..top in the stored form of T, in the low 4 * sizeof(T) bytes.
template <class T>
[[gnu::target("avx2")]] inline std::uint64_t StoredOfFour(__m128i v) {
    if constexpr (sizeof(T) == 1)
        return std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packus_epi32(v, v), v)));
    else
        return std::uint64_t(
            _mm_cvtsi128_si64(_mm_packs_epi32(_mm_sub_epi32(v, _mm_set1_epi32(std::int32_t(sample::Centre(16)))), v)));
}

// Channel ch of the eight N-channel frames (N 1 or 2) from p on: the raw
// bytes loaded (N = 2: a frame to a 16-bit or 32-bit lane) and the unsigned
// values of the channel's samples.
template <class T, std::size_t N>
struct EightFrames {
    __m256i raw;
    __m256i values;
};
template <class T, std::size_t N>
[[gnu::target("avx2")]] inline EightFrames<T, N> LoadEight(const T* p, unsigned ch) {
    EightFrames<T, N> f;
    if constexpr (sizeof(T) == 1 && N == 1) {
        f.raw = _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        f.values = _mm256_cvtepu8_epi32(_mm256_castsi256_si128(f.raw));
    } else if constexpr (sizeof(T) == 1) {
        f.raw = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        const __m256i frames = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(f.raw));
        f.values = ch == 0 ? _mm256_and_si256(frames, _mm256_set1_epi32(0xFF)) : _mm256_srli_epi32(frames, 8);
    } else {
        const __m256i flip = _mm256_set1_epi32(sample::kWordFlip);
        if constexpr (N == 1) {
            f.raw = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
            f.values = _mm256_xor_si256(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(f.raw)), flip);
        } else {
            f.raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            const __m256i words =
                ch == 0 ? _mm256_and_si256(f.raw, _mm256_set1_epi32(0xFFFF)) : _mm256_srli_epi32(f.raw, 16);
            f.values = _mm256_xor_si256(words, flip);
        }
    }
    return f;
}

// Eight values of 0..top in the stored form of T (8 or 16 bytes).
template <class T>
[[gnu::target("avx2")]] inline __m128i StoredOfEight(__m256i v) {
    const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
    if constexpr (sizeof(T) == 1) {
        const __m128i words = _mm_packus_epi32(lo, hi);
        return _mm_packus_epi16(words, words);
    } else {
        const __m128i centre = _mm_set1_epi32(std::int32_t(sample::Centre(16)));
        return _mm_packs_epi32(_mm_sub_epi32(lo, centre), _mm_sub_epi32(hi, centre));
    }
}

// The eight stored samples `stored` (StoredOfEight) into channel ch of the
// frames at p, whose bytes LoadEight read as `raw`; the other channel stays.
template <class T, std::size_t N>
[[gnu::target("avx2")]] inline void StoreEight(T* p, unsigned ch, __m256i raw, __m128i stored) {
    if constexpr (N == 1) {
        if constexpr (sizeof(T) == 1)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), stored);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), stored);
    } else if constexpr (sizeof(T) == 1) {
        const __m128i put = _mm_cvtepu8_epi16(stored);
        const __m128i r = _mm256_castsi256_si128(raw);
        const __m128i v = ch == 0 ? _mm_or_si128(_mm_and_si128(r, _mm_set1_epi16(std::int16_t(0xFF00))), put)
                                  : _mm_or_si128(_mm_and_si128(r, _mm_set1_epi16(0x00FF)), _mm_slli_epi16(put, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    } else {
        const __m256i put = _mm256_cvtepu16_epi32(stored);
        const __m256i v =
            ch == 0 ? _mm256_or_si256(_mm256_and_si256(raw, _mm256_set1_epi32(std::int32_t(0xFFFF0000u))), put)
                    : _mm256_or_si256(_mm256_and_si256(raw, _mm256_set1_epi32(0xFFFF)), _mm256_slli_epi32(put, 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    }
}

// The eight stored samples `stored` (StoredOfEight) at p, one channel.
template <class T>
[[gnu::target("avx2")]] inline void StoreStoredEight(T* p, __m128i stored) {
    if constexpr (sizeof(T) == 1)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), stored);
    else
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), stored);
}
#endif

// ---- the arithmetic of two buffers ----------------------------------------------------

// Its combination types, in the order of the arithmetic's own.
enum class Combination { Overwrite, Add, And, Or, Multiply };

#if defined(SL_SIMD_AVX2)
// Four pairs of unsigned values a, b by the rule of the arithmetic around the
// centre c (its scalar form, document/Arithmetic.cpp, lane by lane, with
// the same roundings), clamped to 0..top.
template <Combination Type>
[[gnu::target("avx2")]] inline __m128i CombineFour(__m128i a, __m128i b, __m128i c, __m256d cd, __m256d f1, __m256d f2,
                                                   __m256d top) {
    const __m128i ia = _mm_sub_epi32(a, c), ib = _mm_sub_epi32(b, c);
    const __m256d da = _mm256_mul_pd(_mm256_cvtepi32_pd(ia), f1);
    const __m256d db = _mm256_mul_pd(_mm256_cvtepi32_pd(ib), f2);
    if constexpr (Type == Combination::Overwrite) {
        return ClampTruncFour(_mm256_add_pd(cd, db), top);
    } else if constexpr (Type == Combination::Add) {
        return ClampTruncFour(_mm256_add_pd(_mm256_add_pd(cd, da), db), top);
    } else if constexpr (Type == Combination::And || Type == Combination::Or) {
        const __m256d sign = _mm256_set1_pd(-0.0);
        // |db| >= |da|, false where either is NaN, as the scalar comparison.
        const __m256d larger = _mm256_cmp_pd(_mm256_andnot_pd(sign, db), _mm256_andnot_pd(sign, da), _CMP_GE_OQ);
        const __m256d withA = _mm256_add_pd(cd, da), withB = _mm256_add_pd(cd, db);
        if constexpr (Type == Combination::Or) return ClampTruncFour(_mm256_blendv_pd(withA, withB, larger), top);
        const __m128i v = ClampTruncFour(_mm256_blendv_pd(withB, withA, larger), top);
        // Either side of the centre: the centre.
        return _mm_blendv_epi8(v, c, _mm_srai_epi32(_mm_xor_si128(ia, ib), 31));
    } else {
        __m256d x = _mm256_div_pd(_mm256_mul_pd(_mm256_mul_pd(da, f2), _mm256_cvtepi32_pd(ib)), cd);
        x = _mm256_and_pd(x, _mm256_cmp_pd(x, x, _CMP_ORD_Q));  // NaN gives 0
        // c + trunc(x) clamped to 0..top is c + trunc(x clamped to -c..top-c).
        x = _mm256_min_pd(_mm256_max_pd(x, _mm256_sub_pd(_mm256_setzero_pd(), cd)), _mm256_sub_pd(top, cd));
        return _mm_add_epi32(_mm256_cvttpd_epi32(x), c);
    }
}

template <Combination Type, class S, std::size_t N, class R, std::size_t M>
[[gnu::target("avx2")]] std::uint64_t CombineFramesAvx2(S* a, unsigned ca, const R* b, unsigned cb, S* keep,
                                                        std::uint64_t i, std::uint64_t e, std::int32_t centre,
                                                        double f1, double f2) {
    const __m128i c = _mm_set1_epi32(centre);
    const __m256d cd = _mm256_set1_pd(double(centre)), v1 = _mm256_set1_pd(f1), v2 = _mm256_set1_pd(f2);
    const __m256d top = _mm256_set1_pd(double(sample::Top(sizeof(S) * 8)));
    for (; i + 8 <= e; i += 8) {
        const EightFrames<S, N> x = LoadEight<S, N>(a + i * N, ca);
        const EightFrames<R, M> y = LoadEight<R, M>(b + i * M, cb);
        if (keep) StoreStoredEight(keep + i, StoredOfEight<S>(x.values));
        const __m128i lo =
            CombineFour<Type>(_mm256_castsi256_si128(x.values), _mm256_castsi256_si128(y.values), c, cd, v1, v2, top);
        const __m128i hi = CombineFour<Type>(_mm256_extracti128_si256(x.values, 1),
                                             _mm256_extracti128_si256(y.values, 1), c, cd, v1, v2, top);
        StoreEight<S, N>(a + i * N, ca, x.raw, StoredOfEight<S>(_mm256_set_m128i(hi, lo)));
    }
    return i;
}
#endif

// Frames i..e-1 of the arithmetic, eight at a time: channel ca of the
// N-channel frames `a` (N 1 or 2, 8- or 16-bit samples S) combined with
// channel cb of the M-channel frames `b` (samples R), in place, a's stored
// samples as they were into keep[i..] unless it is null; centre: a's.
// Returns where it stopped (fewer than 8 frames are left, or all without AVX2).
template <Combination Type, class S, std::size_t N, class R, std::size_t M>
inline std::uint64_t CombineFrames(S* a, unsigned ca, const R* b, unsigned cb, S* keep, std::uint64_t i,
                                   std::uint64_t e, std::int32_t centre, double f1, double f2) {
#if defined(SL_SIMD_AVX2)
    if (HasAvx2()) return CombineFramesAvx2<Type, S, N, R, M>(a, ca, b, cb, keep, i, e, centre, f1, f2);
#endif
    (void)a, (void)ca, (void)b, (void)cb, (void)keep, (void)e, (void)centre, (void)f1, (void)f2;
    return i;
}

// ---- the whole steps of the stretching pass ----------------------------------------------

#if defined(SL_SIMD_AVX2)
// The values X of the four C-channel samples at p with the amplitude
// applied, their stored values, and Y - X (Y: each frame's previous output
// frame, the one before's value as stored; `previous` holds the last
// group's stored values and takes these).
template <class T, int C>
[[gnu::target("avx2")]] inline void StepFrames(const T* p, double amplitude, __m256d d, __m256d am, __m256d top,
                                               __m256d& previous, __m256d& x, __m128i& stored, __m256d& yx) {
    x = ValuesOfFour(p);
    if (amplitude != 1.0) x = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(x, d), am), d);
    stored = ClampTruncFour(x, top);
    const __m256d now = _mm256_cvtepi32_pd(stored);
    const __m256d shifted = _mm256_permute2f128_pd(previous, now, 0x21);
    const __m256d y = C == 2 ? shifted : _mm256_shuffle_pd(shifted, now, 5);
    previous = now;
    yx = _mm256_sub_pd(y, x);
}

// The output frame q of s before a frame's own, as stored values.
[[gnu::target("avx2")]] inline __m128i Between(__m256d x, __m256d yx, double q, double inverse, __m256d vinv,
                                               __m256d vs, __m256d top) {
    const __m256d m = _mm256_mul_pd(yx, _mm256_set1_pd(q));
    const __m256d v =
        inverse != 0.0 ? _mm256_add_pd(x, _mm256_mul_pd(m, vinv)) : _mm256_add_pd(x, _mm256_div_pd(m, vs));
    return ClampTruncFour(v, top);
}

template <class T, int C>
[[gnu::target("avx2")]] std::uint64_t WholeStepsAvx2(const T* in, T* out, std::uint64_t count, std::int64_t steps,
                                                     double s, double inverse, double amplitude, double centre,
                                                     double top) {
    constexpr std::uint64_t K = 4 / C;  // frames to a register
    const __m256d vtop = _mm256_set1_pd(top), d = _mm256_set1_pd(centre), am = _mm256_set1_pd(amplitude);
    const __m256d vs = _mm256_set1_pd(s), vinv = _mm256_set1_pd(inverse);
    // The previous output frame in the high lanes.
    T last[4] = {};
    std::memcpy(last + 4 - C, out - C, C * sizeof(T));
    __m256d previous = ValuesOfFour(last);
    std::uint64_t f = 0;
    if (steps == 2) {
        constexpr std::size_t frame = C * sizeof(T);
        if (amplitude == 1.0 && count >= 1 + 32 / frame) {
            // The values X are the stored ones and the frame between is
            // X + (Y - X) / 2 exactly, Y the source frame before (from the
            // second frame on); truncated it is (X + Y) >> 1, which takes
            // 32 bytes of samples to a register and no reals.
            {
                __m256d x, yx;
                __m128i stored;
                StepFrames<T, C>(in, amplitude, d, am, vtop, previous, x, stored, yx);
                const std::uint64_t a = StoredOfFour<T>(Between(x, yx, 1.0, inverse, vinv, vs, vtop));
                const std::uint64_t b = StoredOfFour<T>(stored);
                for (std::uint64_t k = 0; k < K; ++k) {
                    std::memcpy(out + 2 * k * C, reinterpret_cast<const std::uint8_t*>(&a) + k * frame, frame);
                    std::memcpy(out + (2 * k + 1) * C, reinterpret_cast<const std::uint8_t*>(&b) + k * frame, frame);
                }
                f = K;
            }
            constexpr std::uint64_t F = 32 / frame;  // frames to a register
            for (; f + F <= count; f += F) {
                const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + f * C));
                const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + (f - 1) * C));
                __m256i half;
                if constexpr (sizeof(T) == 1) {
                    const __m256i odd =
                        _mm256_and_si256(_mm256_srli_epi16(_mm256_xor_si256(x, y), 1), _mm256_set1_epi8(0x7F));
                    half = _mm256_add_epi8(_mm256_and_si256(x, y), odd);
                } else {
                    // On the unsigned values: the stored words with the top bit flipped.
                    const __m256i flip = _mm256_set1_epi16(std::int16_t(sample::kWordFlip));
                    const __m256i xu = _mm256_xor_si256(x, flip), yu = _mm256_xor_si256(y, flip);
                    half = _mm256_xor_si256(
                        _mm256_add_epi16(_mm256_and_si256(xu, yu), _mm256_srli_epi16(_mm256_xor_si256(xu, yu), 1)),
                        flip);
                }
                __m256i lo, hi;  // frame by frame: between, own
                if constexpr (frame == 1) {
                    lo = _mm256_unpacklo_epi8(half, x), hi = _mm256_unpackhi_epi8(half, x);
                } else if constexpr (frame == 2) {
                    lo = _mm256_unpacklo_epi16(half, x), hi = _mm256_unpackhi_epi16(half, x);
                } else {
                    lo = _mm256_unpacklo_epi32(half, x), hi = _mm256_unpackhi_epi32(half, x);
                }
                const __m256i first = _mm256_permute2x128_si256(lo, hi, 0x20);
                const __m256i second = _mm256_permute2x128_si256(lo, hi, 0x31);
                auto* const o = reinterpret_cast<__m256i*>(out + f * 2 * C);
                if ((reinterpret_cast<std::uintptr_t>(o) & 31) == 0) {
                    _mm256_stream_si256(o, first);
                    _mm256_stream_si256(o + 1, second);
                } else {
                    _mm256_storeu_si256(o, first);
                    _mm256_storeu_si256(o + 1, second);
                }
            }
            // The last frame's value for the frames left.
            std::memcpy(last + 4 - C, in + (f - 1) * C, C * sizeof(T));
            previous = ValuesOfFour(last);
        }
        // The frames between and the frames' own interleaved into one store
        // of 8 * sizeof(T) bytes, past the caches once aligned (the output
        // is not read again soon, and a line not fetched first costs half
        // the memory traffic).
        constexpr std::uintptr_t kAlign = sizeof(T) == 1 ? 8 : 16;
        for (; f + K <= count; f += K) {
            __m256d x, yx;
            __m128i stored;
            StepFrames<T, C>(in + f * C, amplitude, d, am, vtop, previous, x, stored, yx);
            const __m128i a = _mm_cvtsi64_si128(
                static_cast<long long>(StoredOfFour<T>(Between(x, yx, 1.0, inverse, vinv, vs, vtop))));
            const __m128i b = _mm_cvtsi64_si128(static_cast<long long>(StoredOfFour<T>(stored)));
            const __m128i both = frame == 1   ? _mm_unpacklo_epi8(a, b)
                                 : frame == 2 ? _mm_unpacklo_epi16(a, b)
                                              : _mm_unpacklo_epi32(a, b);
            T* const o = out + f * 2 * C;
            const bool aligned = (reinterpret_cast<std::uintptr_t>(o) & (kAlign - 1)) == 0;
            if constexpr (sizeof(T) == 1) {
                if (aligned)
                    _mm_stream_si64(reinterpret_cast<long long*>(o), _mm_cvtsi128_si64(both));
                else
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), both);
            } else {
                if (aligned)
                    _mm_stream_si128(reinterpret_cast<__m128i*>(o), both);
                else
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), both);
            }
        }
        _mm_sfence();  // before other threads read the frames
        return f;
    }
    for (; f + K <= count; f += K) {
        __m256d x, yx;
        __m128i stored;
        StepFrames<T, C>(in + f * C, amplitude, d, am, vtop, previous, x, stored, yx);
        T* const o = out + f * std::uint64_t(steps) * C;
        auto put = [&](std::uint64_t word, std::int64_t at) {
            for (std::uint64_t k = 0; k < K; ++k)
                std::memcpy(o + (std::int64_t(k) * steps + at) * C,
                            reinterpret_cast<const std::uint8_t*>(&word) + k * C * sizeof(T), C * sizeof(T));
        };
        for (std::int64_t q = steps - 1; q >= 1; --q)
            put(StoredOfFour<T>(Between(x, yx, double(q), inverse, vinv, vs, vtop)), steps - 1 - q);
        put(StoredOfFour<T>(stored), steps - 1);
    }
    return f;
}
#endif

// Source frames of a whole step s >= 2 of the stretching pass (its scalar
// form: core/Signal.cpp), 4 / C at a time: the C-channel frames of T from
// `in` on, each writing s output frames from `out` on: for q = s - 1 down to
// 1 the frame on the line from the previous output frame Y to the frame's
// value X, X + (Y - X) q * inverse (or / s where inverse is 0), then X; X is
// the stored value, (v - centre) * amplitude + centre unless the amplitude
// is 1; every value clamped to 0..top and truncated. The previous output
// frame stands just before `out`. Returns how many source frames it took.
template <class T, int C>
inline std::uint64_t WholeSteps(const T* in, T* out, std::uint64_t count, std::int64_t steps, double s, double inverse,
                                double amplitude, double centre, double top) {
#if defined(SL_SIMD_AVX2)
    if (HasAvx2()) return WholeStepsAvx2<T, C>(in, out, count, steps, s, inverse, amplitude, centre, top);
#endif
    (void)in, (void)out, (void)count, (void)steps, (void)s, (void)inverse, (void)amplitude, (void)centre, (void)top;
    return 0;
}

// ---- extremes ---------------------------------------------------------------------

// 32 bytes of samples: the compiler splits them into the registers the target
// has (SSE2 on every x86-64), and min/max of 8-bit unsigned and 16-bit signed
// lanes are single instructions there.
typedef std::int16_t V16 __attribute__((vector_size(32)));
typedef std::uint8_t V8 __attribute__((vector_size(32)));
inline constexpr int kLanes16 = 16, kLanes8 = 32;

// Extremes per channel of `count` interleaved stored samples of 1 or 2
// channels (which divide the lanes evenly), merged into lo[]/hi[] (unsigned
// values). Returns how many samples it took (a whole number of vectors);
// the caller takes the rest one by one.
inline std::size_t Extremes16(const std::uint8_t* bytes, std::size_t count, std::uint16_t channels, std::int32_t* lo,
                              std::int32_t* hi) {
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        if (count >= kLanes16) {
            V16 vlo, vhi;
            for (int k = 0; k < kLanes16; ++k) vlo[k] = INT16_MAX, vhi[k] = INT16_MIN;
            for (; i + kLanes16 <= count; i += kLanes16) {
                V16 v;
                std::memcpy(&v, bytes + 2 * i, sizeof v);
                vlo = v < vlo ? v : vlo;
                vhi = v > vhi ? v : vhi;
            }
            for (int k = 0; k < kLanes16; ++k) {
                const int c = k % channels;
                lo[c] = std::min(lo[c], std::int32_t(sample::FromSignedWord(vlo[k])));
                hi[c] = std::max(hi[c], std::int32_t(sample::FromSignedWord(vhi[k])));
            }
        }
    }
    return i;
}

inline std::size_t Extremes8(const std::uint8_t* bytes, std::size_t count, std::uint16_t channels, std::int32_t* lo,
                             std::int32_t* hi) {
    std::size_t i = 0;
    if (count >= kLanes8) {
        V8 vlo, vhi;
        for (int k = 0; k < kLanes8; ++k) vlo[k] = 255, vhi[k] = 0;
        for (; i + kLanes8 <= count; i += kLanes8) {
            V8 v;
            std::memcpy(&v, bytes + i, sizeof v);
            vlo = v < vlo ? v : vlo;
            vhi = v > vhi ? v : vhi;
        }
        for (int k = 0; k < kLanes8; ++k) {
            const int c = k % channels;
            lo[c] = std::min(lo[c], std::int32_t(vlo[k]));
            hi[c] = std::max(hi[c], std::int32_t(vhi[k]));
        }
    }
    return i;
}

}  // namespace sl::simd
