#pragma once
// Runs of one channel's samples, addressed in the block directly. The
// per-sample DataRead/DataWrite calls cost more than the work itself on
// hour-long buffers; these give the same stored bytes.
//
// Every function wants frames from..to (inclusive, from <= to) inside each
// buffer it is given, a channel below 2 and below the buffer's channel count,
// 8- or 16-bit samples (so a frame is 1, 2 or 4 bytes) and a block; callers
// check with Fits().
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/Parallel.h"
#include "core/SampleFormat.h"
#include "core/WaveData.h"

namespace sl::run {

inline bool Fits(const WaveData& w, std::uint16_t ch, std::uint32_t to) {
    return w.data && (w.bits == 8 || w.bits == 16) && ch < w.channels && ch < 2 && to < w.length;
}

inline std::size_t SampleBytes(const WaveData& w) { return w.bits / 8; }
inline std::size_t Stride(const WaveData& w) { return std::size_t(w.channels) * SampleBytes(w); }
inline std::uint8_t* At(const WaveData& w, std::uint32_t frame, std::uint16_t ch) {
    return w.data + std::size_t(frame) * Stride(w) + ch * SampleBytes(w);
}

// The unsigned value of the stored sample at p, and its inverse.
inline std::uint32_t Get(const std::uint8_t* p, std::uint16_t bits) { return sample::Decode(p, bits); }
inline void Put(std::uint8_t* p, std::uint16_t bits, std::int32_t v) { sample::Encode(p, bits, v); }

// Calls f(a, b) with pointers to the stored samples of `count` frames of
// channel ca of a from frame fa on and, in the same order or backwards (from
// fb + count - 1 down), of channel cb of b from frame fb. The strides are
// made constants so that the loops over hundreds of millions of frames
// compile to plain loads and stores.
template <class F>
void PairwiseAt(const WaveData& a, std::uint16_t ca, std::uint32_t fa, const WaveData& b, std::uint16_t cb,
                std::uint32_t fb, std::uint64_t count, F&& f, bool backwards = false) {
    std::uint8_t* pa = At(a, fa, ca);
    std::uint8_t* pb = At(b, std::uint32_t(backwards ? fb + count - 1 : fb), cb);
    auto loop = [&](auto sa, auto sb) {
        constexpr std::ptrdiff_t A = decltype(sa)::value;
        const std::ptrdiff_t B = backwards ? -decltype(sb)::value : decltype(sb)::value;
        // Every pair stands alone: pieces of them go to the threads. Indexed
        // from the piece's first frame, so no pointer steps past the last
        // frame; unrolled, so that the few instructions of a frame do not
        // depend on where the loop happens to be placed in the code.
        sl::ParallelFor(count, sl::kParallelGrain, [&](std::uint64_t from, std::uint64_t end) {
#pragma GCC unroll 4
            for (std::uint64_t k = from; k < end; ++k) f(pa + std::ptrdiff_t(k) * A, pb + std::ptrdiff_t(k) * B);
        });
    };
    auto withB = [&](auto sa) {
        switch (Stride(b)) {
        case 1: return loop(sa, std::integral_constant<std::ptrdiff_t, 1>{});
        case 2: return loop(sa, std::integral_constant<std::ptrdiff_t, 2>{});
        default: return loop(sa, std::integral_constant<std::ptrdiff_t, 4>{});
        }
    };
    switch (Stride(a)) {
    case 1: return withB(std::integral_constant<std::ptrdiff_t, 1>{});
    case 2: return withB(std::integral_constant<std::ptrdiff_t, 2>{});
    default: return withB(std::integral_constant<std::ptrdiff_t, 4>{});
    }
}

// PairwiseAt over frames from..to of both.
template <class F>
void Pairwise(const WaveData& a, std::uint16_t ca, const WaveData& b, std::uint16_t cb, std::uint32_t from,
              std::uint32_t to, F&& f, bool backwards = false) {
    PairwiseAt(a, ca, from, b, cb, from, std::uint64_t(to) - from + 1, f, backwards);
}

// `count` frames of channel cs of src from frame `from` on into channel cd
// of dst from frame `to` on; same width.
// Reversed: frame from + k of src goes to frame to + count - 1 - k of dst.
inline void CopyChannelAt(const WaveData& src, std::uint16_t cs, std::uint32_t from, WaveData& dst, std::uint16_t cd,
                          std::uint32_t to, std::uint64_t count, bool reversed = false) {
    if (src.bits == 8)
        PairwiseAt(
            src, cs, from, dst, cd, to, count, [](std::uint8_t* s, std::uint8_t* d) { *d = *s; }, reversed);
    else
        PairwiseAt(
            src, cs, from, dst, cd, to, count, [](std::uint8_t* s, std::uint8_t* d) { std::memcpy(d, s, 2); },
            reversed);
}

// Channel cs of src into channel cd of dst, frames from..to; same width.
// Reversed: frame from + k of src goes to frame to - k of dst.
inline void CopyChannel(const WaveData& src, std::uint16_t cs, WaveData& dst, std::uint16_t cd, std::uint32_t from,
                        std::uint32_t to, bool reversed = false) {
    CopyChannelAt(src, cs, from, dst, cd, from, std::uint64_t(to) - from + 1, reversed);
}

// Exchanges channel ca of a with channel cb of b, frames from..to; same width.
inline void ExchangeChannel(WaveData& a, std::uint16_t ca, WaveData& b, std::uint16_t cb, std::uint32_t from,
                            std::uint32_t to) {
    if (a.bits == 8) {
        Pairwise(a, ca, b, cb, from, to, [](std::uint8_t* x, std::uint8_t* y) {
            const std::uint8_t t = *x;
            *x = *y;
            *y = t;
        });
    } else {
        Pairwise(a, ca, b, cb, from, to, [](std::uint8_t* x, std::uint8_t* y) {
            std::uint8_t t[2];
            std::memcpy(t, x, 2);
            std::memcpy(x, y, 2);
            std::memcpy(y, t, 2);
        });
    }
}

// Writes the unsigned sample value v into channel ch, frames from..to.
inline void FillChannel(WaveData& w, std::uint16_t ch, std::uint32_t from, std::uint32_t to, std::int32_t v) {
    std::uint8_t stored[2] = {};
    Put(stored, w.bits, v);
    const std::size_t n = SampleBytes(w), stride = Stride(w);
    if (stride == n && (n == 1 || stored[0] == stored[1])) {
        sl::ParallelFill(At(w, from, ch), stored[0], (std::size_t(to) - from + 1) * n);
        return;
    }
    if (n == 1)
        Pairwise(w, ch, w, ch, from, to, [&](std::uint8_t* p, std::uint8_t*) { *p = stored[0]; });
    else
        Pairwise(w, ch, w, ch, from, to, [&](std::uint8_t* p, std::uint8_t*) { std::memcpy(p, stored, 2); });
}

// Calls loop(samples, stride) with w's block as 8- or 16-bit samples and its
// channel count as a constant.
template <class F>
void Typed(WaveData& w, F&& loop) {
    using One = std::integral_constant<std::size_t, 1>;
    using Two = std::integral_constant<std::size_t, 2>;
    if (w.bits == 8)
        w.channels == 1 ? loop(w.data, One{}) : loop(w.data, Two{});
    else
        w.channels == 1 ? loop(reinterpret_cast<std::uint16_t*>(w.data), One{})
                        : loop(reinterpret_cast<std::uint16_t*>(w.data), Two{});
}

#if defined(__SSE2__)
template <std::size_t B>
std::uint64_t FillSse2(std::uint8_t* frames, std::uint8_t* keep, std::uint64_t b, std::uint64_t e, std::uint16_t ch,
                       std::uint32_t stored);
#endif

// Writes the unsigned sample value v into channel ch of w, frames from..to,
// and the samples as they were into the one-channel `keep` (same width, same
// frame numbers): the undo copy and the fill in one pass.
inline void FillKeeping(WaveData& w, std::uint16_t ch, WaveData& keep, std::uint32_t from, std::uint32_t to,
                        std::int32_t v) {
    Typed(w, [&](auto* samples, auto stride) {
        using T = std::remove_pointer_t<decltype(samples)>;
        constexpr std::size_t S = decltype(stride)::value;
        T value;
        Put(reinterpret_cast<std::uint8_t*>(&value), w.bits, v);
        T* const s = samples + ch;
        T* const u = reinterpret_cast<T*>(keep.data);
        sl::ParallelFor(std::uint64_t(to) - from + 1, sl::kParallelGrain, [&, value](std::uint64_t b, std::uint64_t e) {
#if defined(__SSE2__)
            if constexpr (S == 2)
                b = FillSse2<sizeof(T)>(reinterpret_cast<std::uint8_t*>(samples + std::size_t(from) * 2),
                                        reinterpret_cast<std::uint8_t*>(u + from), b, e, ch, value);
#endif
            for (std::size_t i = from + b; i < from + e; ++i) {
                u[i] = s[i * S];
                s[i * S] = value;
            }
        });
    });
}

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

// Samples b.. of channel `channel` of two-channel `frames` into `out`,
// sixteen bytes to a store; returns where it stopped (fewer than 16 / B
// samples before e are left).
template <std::size_t B>
std::uint64_t ExtractSse2(const std::uint8_t* frames, std::uint8_t* out, std::uint64_t b, std::uint64_t e,
                          std::uint16_t channel) {
    constexpr std::uint64_t K = 16 / B;
    std::uint64_t i = b;
    for (; i + K <= e; i += K) {
        const auto* f = reinterpret_cast<const __m128i*>(frames + i * 2 * B);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * B),
                         ChannelOf<B>(_mm_loadu_si128(f), _mm_loadu_si128(f + 1), channel));
    }
    return i;
}

// PlaceKeeping's pass over two-channel `frames` from b on, 16 / B frames at
// a time: channel ch to `keep`, the clip's samples into it (each read before
// `keep` is written: the clip may be `keep` itself); returns where it stopped.
template <std::size_t B>
std::uint64_t PlaceSse2(const std::uint8_t* clip, std::uint8_t* frames, std::uint8_t* keep, std::uint64_t b,
                        std::uint64_t e, std::uint16_t ch) {
    constexpr std::uint64_t K = 16 / B;
    const __m128i zero = _mm_setzero_si128();
    // The other channel's bits of a frame lane.
    const __m128i other = B == 1 ? _mm_set1_epi16(std::int16_t(ch == 0 ? 0xFF00 : 0x00FF))
                                 : _mm_set1_epi32(ch == 0 ? std::int32_t(0xFFFF0000u) : 0x0000FFFF);
    std::uint64_t i = b;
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
    return i;
}
#endif

// FillKeeping's pass over two-channel `frames` from b on, 16 / B frames at a
// time: channel ch to `keep`, the stored sample `stored` into it; returns
// where it stopped.
template <std::size_t B>
std::uint64_t FillSse2(std::uint8_t* frames, std::uint8_t* keep, std::uint64_t b, std::uint64_t e, std::uint16_t ch,
                       std::uint32_t stored) {
    constexpr std::uint64_t K = 16 / B;
    const __m128i other = B == 1 ? _mm_set1_epi16(std::int16_t(ch == 0 ? 0xFF00 : 0x00FF))
                                 : _mm_set1_epi32(ch == 0 ? std::int32_t(0xFFFF0000u) : 0x0000FFFF);
    const __m128i put =
        B == 1 ? _mm_set1_epi16(std::int16_t(stored << (8 * ch))) : _mm_set1_epi32(std::int32_t(stored << (16 * ch)));
    std::uint64_t i = b;
    for (; i + K <= e; i += K) {
        auto* const f = reinterpret_cast<__m128i*>(frames + i * 2 * B);
        const __m128i x = _mm_loadu_si128(f), y = _mm_loadu_si128(f + 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(keep + i * B), ChannelOf<B>(x, y, ch));
        _mm_storeu_si128(f, _mm_or_si128(_mm_and_si128(x, other), put));
        _mm_storeu_si128(f + 1, _mm_or_si128(_mm_and_si128(y, other), put));
    }
    return i;
}

// Writes the `count` samples of the one-channel `clip` (same width; its block
// may be unaligned) into channel ch of w from frame pos on, and the samples
// as they were into the one-channel `keep` (same width, same frame numbers
// as w): the undo copy and the paste in one pass. The clip may be keep's own
// samples from frame pos on: the call then exchanges them with channel ch.
inline void PlaceKeeping(const WaveData& clip, WaveData& w, std::uint16_t ch, WaveData& keep, std::uint32_t pos,
                         std::uint32_t count) {
    auto loop = [&](auto width, auto channels) {
        constexpr std::size_t B = decltype(width)::value, S = decltype(channels)::value * B;
        std::uint8_t* const s = At(w, pos, ch);
        std::uint8_t* const u = keep.data + std::size_t(pos) * B;
        const std::uint8_t* const c = clip.data;
        sl::ParallelFor(count, sl::kParallelGrain, [&](std::uint64_t b, std::uint64_t e) {
            std::uint64_t k = b;
#if defined(__SSE2__)
            if constexpr (S == 2 * B) k = PlaceSse2<B>(c, s - B * ch, u, b, e, ch);
#endif
            for (; k < e; ++k) {
                std::uint8_t sample[B];
                std::memcpy(sample, c + k * B, B);
                std::memcpy(u + k * B, s + k * S, B);
                std::memcpy(s + k * S, sample, B);
            }
        });
    };
    using One = std::integral_constant<std::size_t, 1>;
    using Two = std::integral_constant<std::size_t, 2>;
    if (w.bits == 8)
        w.channels == 1 ? loop(One{}, One{}) : loop(One{}, Two{});
    else
        w.channels == 1 ? loop(Two{}, One{}) : loop(Two{}, Two{});
}

// Reverses channel ch of w, frames from..to, and writes the samples as they
// were into the one-channel `keep` (same width, same frame numbers): the
// undo copy and the reversal in one pass. Frame from + k pairs with to - k.
inline void ReverseKeeping(WaveData& w, std::uint16_t ch, WaveData& keep, std::uint32_t from, std::uint32_t to) {
    const std::uint64_t count = std::uint64_t(to) - from + 1;
    auto loop = [&](auto* samples, auto stride) {
        using T = std::remove_pointer_t<decltype(samples)>;
        constexpr std::size_t S = decltype(stride)::value;
        T* const s = samples + ch;
        T* const u = reinterpret_cast<T*>(keep.data);
        sl::ParallelFor(count / 2, sl::kParallelGrain, [&](std::uint64_t b, std::uint64_t e) {
            for (std::uint64_t k = b; k < e; ++k) {
                const std::size_t i = from + k, j = to - k;
                const T x = s[i * S], y = s[j * S];
                u[i] = x;
                u[j] = y;
                s[i * S] = y;
                s[j * S] = x;
            }
        });
        if (count % 2) {
            const std::size_t m = from + count / 2;
            u[m] = s[m * S];
        }
    };
    Typed(w, loop);
}

// Calls f(frames, keep) with the block of w as whole frames (an unsigned
// integer of 1, 2 or 4 bytes each, little-endian) and the mask of the bits
// of every channel but ch in a frame (0 for one channel).
template <class F>
void Frames(const WaveData& w, std::uint16_t ch, F&& f) {
    auto call = [&](auto* frames) {
        using T = std::remove_pointer_t<decltype(frames)>;
        const std::uint32_t one = w.bits == 8 ? 0xFFu : 0xFFFFu;
        const T keep = w.channels == 1 ? T(0) : T(~(one << (w.bits * ch)));
        f(frames, keep);
    };
    switch (Stride(w)) {
    case 1: return call(w.data);
    case 2: return call(reinterpret_cast<std::uint16_t*>(w.data));
    default: return call(reinterpret_cast<std::uint32_t*>(w.data));
    }
}

// Every frame of src into dst (the same layout, another block) with channel
// ch reversed, the last frame first, and the other channel as it is: the
// buffer ReverseFrames over all of src would leave, in one read of src and
// one write of dst. Frame k pairs with frame length - 1 - k, so each piece
// reads the frames it writes.
inline void ReverseInto(const WaveData& src, WaveData& dst, std::uint16_t ch) {
    const std::uint64_t n = src.length;
    Frames(dst, ch, [&](auto* d, auto keep) {
        using T = std::remove_pointer_t<decltype(d)>;
        const T* const s = reinterpret_cast<const T*>(src.data);
        const T take = T(~keep);
        sl::ParallelFor(n / 2, sl::kParallelGrain, [&](std::uint64_t b, std::uint64_t e) {
            for (std::uint64_t i = b; i < e; ++i) {
                const std::uint64_t j = n - 1 - i;
                const T x = s[i], y = s[j];
                d[i] = T((y & take) | (x & keep));
                d[j] = T((x & take) | (y & keep));
            }
        });
        if (n % 2) d[n / 2] = s[n / 2];
    });
}

// Every frame of src into dst (the same layout, another block) with channel
// ch holding the unsigned sample value v and the other channel as it is.
inline void FillInto(const WaveData& src, WaveData& dst, std::uint16_t ch, std::int32_t v) {
    if (dst.channels == 1) {
        FillChannel(dst, 0, 0, dst.length - 1, v);
        return;
    }
    std::uint8_t stored[2] = {};
    Put(stored, dst.bits, v);
    Frames(dst, ch, [&](auto* d, auto keep) {
        using T = std::remove_pointer_t<decltype(d)>;
        const T* const s = reinterpret_cast<const T*>(src.data);
        const std::uint32_t one = dst.bits == 8 ? stored[0] : stored[0] | std::uint32_t(stored[1]) << 8;
        const T value = T(one << (dst.bits * ch));
        sl::ParallelFor(dst.length, sl::kParallelGrain, [&](std::uint64_t b, std::uint64_t e) {
            for (std::uint64_t i = b; i < e; ++i) d[i] = T((s[i] & keep) | value);
        });
    });
}

}  // namespace sl::run
