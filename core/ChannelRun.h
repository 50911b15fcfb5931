#pragma once
// Runs of one channel's samples, addressed in the block directly (the
// vector pieces are core/Simd.h's). The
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

#include "core/Parallel.h"
#include "core/SampleFormat.h"
#include "core/Simd.h"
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
            if constexpr (S == 2)
                b = simd::FillChannel<sizeof(T)>(reinterpret_cast<std::uint8_t*>(samples + std::size_t(from) * 2),
                                                 reinterpret_cast<std::uint8_t*>(u + from), b, e, ch, value);
            for (std::size_t i = from + b; i < from + e; ++i) {
                u[i] = s[i * S];
                s[i * S] = value;
            }
        });
    });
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
            if constexpr (S == 2 * B) k = simd::PlaceChannel<B>(c, s - B * ch, u, b, e, ch);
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
