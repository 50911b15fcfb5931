/*
 * Computes an MD5 digest of bytes that arrive in pieces of any size. Input gathers into 64-byte
 * blocks, and each block is mixed into four state words that carry over to the next, so pieces
 * must be added in stream order. The low six bits of the byte count double as the fill of the
 * partial-block buffer. Finishing pads through the same path as ordinary data, which changes the
 * state.
 */
#include "import/Md5.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace sl {
namespace {

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// Four shifts for each round, reused every four steps.
constexpr int kShift[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

// Block loads words and Finish stores the digest by plain memcpy, with no byte swap.
static_assert(std::endian::native == std::endian::little, "MD5 words are little-endian");

// One step of round R: a = b + rotl(a + F(b, c, d) + m[g] + k, s).
template <int R>
inline void Step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t m, std::uint32_t k,
                 int s) {
    std::uint32_t f;
    if constexpr (R == 0)
        f = d ^ (b & (c ^ d));
    else if constexpr (R == 1)
        f = c ^ (d & (b ^ c));
    else if constexpr (R == 2)
        f = b ^ c ^ d;
    else
        f = c ^ (b | ~d);
    a = b + std::rotl(a + f + m + k, s);
}

// The 16 steps of round R, the words taken as the round orders them; the
// loop is unrolled by the compiler, so every shift is a constant.
template <int R>
inline void Round(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d, const std::uint32_t* m) {
    // Round 1, for example, takes words 1, 6, 11, then 16 & 15 = 0.
    constexpr int kStart[4] = {0, 1, 5, 0}, kStride[4] = {1, 5, 3, 7};
#pragma GCC unroll 16
    for (int i = 0; i < 16; i += 4) {
        const int k = R * 16 + i;
        // The arguments rotate instead of the values; after four steps each variable is back in
        // its place.
        Step<R>(a, b, c, d, m[(kStart[R] + kStride[R] * i) & 15], kSine[k], kShift[R * 4]);
        Step<R>(d, a, b, c, m[(kStart[R] + kStride[R] * (i + 1)) & 15], kSine[k + 1], kShift[R * 4 + 1]);
        Step<R>(c, d, a, b, m[(kStart[R] + kStride[R] * (i + 2)) & 15], kSine[k + 2], kShift[R * 4 + 2]);
        Step<R>(b, c, d, a, m[(kStart[R] + kStride[R] * (i + 3)) & 15], kSine[k + 3], kShift[R * 4 + 3]);
    }
}

}  // namespace

Md5::Md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void Md5::Block(const std::uint8_t* p) {
    std::uint32_t m[16];
    // A copy, because p may point into the caller's bytes at any alignment.
    std::memcpy(m, p, 64);
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    Round<0>(a, b, c, d, m);
    Round<1>(a, b, c, d, m);
    Round<2>(a, b, c, d, m);
    Round<3>(a, b, c, d, m);
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void Md5::Add(const void* bytes, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    std::size_t used = std::size_t(length_ & 63);
    length_ += n;
    if (used) {
        const std::size_t take = std::min<std::size_t>(64 - used, n);
        std::memcpy(buffer_ + used, p, take);
        p += take;
        n -= take;
        // Still short of a block: the bytes wait in buffer_ for the next call.
        if (used + take < 64) return;
        Block(buffer_);
    }
    for (; n >= 64; n -= 64, p += 64) Block(p);
    // The buffer is empty here, so the tail of under 64 bytes starts at its front.
    std::memcpy(buffer_, p, n);
}

void Md5::Finish(std::uint8_t digest[16]) {
    // Taken before padding, since Add advances length_.
    const std::uint64_t bits = length_ * 8;
    static const std::uint8_t kPad[64] = {0x80};
    const std::size_t used = std::size_t(length_ & 63);
    // Pads to 56 mod 64, leaving room for the 8-byte length: 55 used adds 1 byte, 56 adds 64, 60
    // adds 60.
    Add(kPad, used < 56 ? 56 - used : 120 - used);
    std::uint8_t tail[8];
    for (int i = 0; i < 8; ++i) tail[i] = std::uint8_t(bits >> (8 * i));
    Add(tail, 8);
    std::memcpy(digest, state_, 16);
}

}  // namespace sl
