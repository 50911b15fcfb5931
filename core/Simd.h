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

#if defined(__x86_64__) && !defined(__FMA__)
// Four doubles at a time: the operations of the scalar scaling lane by lane
// (a subtraction, a product and a sum, each rounded; no fused multiply-add
// in this build, so the scalar results are made the same way), then max
// with 0 (which a NaN does not pass) and min with the top, and the
// truncation; exactly the scalar results.
#define SL_SIMD_SCALE_AVX2 1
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
inline bool CanScaleWords() {
#if defined(SL_SIMD_SCALE_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

// Stored 16-bit samples b..e-1 of `from` scaled around `centre` by `factor`
// into `to`, clamped to the width and truncated; returns where it stopped
// (fewer than 8 are left, or all when CanScaleWords() is false).
inline std::uint64_t ScaleWords(const std::uint16_t* from, std::uint16_t* to, std::uint64_t b, std::uint64_t e,
                                double centre, double factor) {
#if defined(SL_SIMD_SCALE_AVX2)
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
#if defined(SL_SIMD_SCALE_AVX2)
    if (CanScaleWords()) return ScaleChannelOfTwoAvx2(frames, kept, b, e, ch, centre, factor);
#endif
    (void)frames, (void)kept, (void)e, (void)ch, (void)centre, (void)factor;
    return b;
}

// ---- the generator's sine -----------------------------------------------------

#if defined(__x86_64__) && defined(__GNUC__)
#define SL_SIMD_SINE_AVX2 1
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

// Whether SineSamples does anything on this processor.
inline bool CanSineSamples() {
#if defined(SL_SIMD_SINE_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

// SineSamplesAvx2 where the processor has it; else does nothing and returns 0.
inline std::size_t SineSamples(std::uint64_t first, std::size_t count, double phase, double period, double amp,
                               double offset, std::uint16_t bits, std::int32_t* out) {
#if defined(SL_SIMD_SINE_AVX2)
    if (CanSineSamples()) return SineSamplesAvx2(first, count, phase, period, amp, offset, bits, out);
#endif
    (void)first, (void)count, (void)phase, (void)period, (void)amp, (void)offset, (void)bits, (void)out;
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
