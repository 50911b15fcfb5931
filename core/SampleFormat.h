#pragma once
// The stored form of a sample, written once. Inside a block, samples are as in
// a PCM WAV data chunk: 8 bits unsigned (silence 0x80), 16 bits signed
// little-endian (silence 0). Outside it a sample is the unsigned value
// 0..255 (centre 128) or 0..65535 (centre 32768).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace sl::sample {

// The centre (silence) value of a width, and its highest value.
constexpr std::uint32_t Centre(std::uint16_t bits) { return bits == 8 ? 128u : 32768u; }
constexpr std::uint32_t Top(std::uint16_t bits) { return bits == 8 ? 255u : 65535u; }

// A stored 16-bit word and the sample value: its bits as unsigned, the top
// one flipped; read as signed, the centre added.
constexpr std::uint16_t kWordFlip = 0x8000;
constexpr std::uint32_t FromWord(std::uint16_t word) { return std::uint32_t(word ^ kWordFlip); }
constexpr std::uint16_t ToWord(std::uint32_t value) { return std::uint16_t(value ^ kWordFlip); }
constexpr std::uint32_t FromSignedWord(std::int16_t word) { return std::uint32_t(std::int32_t(word) + 32768); }

// The byte that fills a block with silence (the stored 16-bit centre is the word 0).
constexpr int SilenceByte(std::uint16_t bits) { return bits == 8 ? 0x80 : 0; }

inline std::uint32_t Decode8(const std::uint8_t* p) { return *p; }
inline void Encode8(std::uint8_t* p, std::int32_t value) { *p = std::uint8_t(value); }

// The word is copied as a whole (the hosts are little-endian): the loops over
// hundreds of millions of samples compile to plain loads and stores.
static_assert(std::endian::native == std::endian::little, "samples are stored little-endian");
inline std::uint32_t Decode16(const std::uint8_t* p) {
    std::int16_t word;
    std::memcpy(&word, p, 2);
    return FromSignedWord(word);
}
inline void Encode16(std::uint8_t* p, std::int32_t value) {
    const std::uint16_t word = ToWord(std::uint32_t(value));
    std::memcpy(p, &word, 2);
}

// A signal value (nominal full scale -1..+1) as a sample value: scaled around
// the centre, clamped to 0..Top, truncated; a value that is not finite counts
// as 0, the centre. The generator's rule, in one place: its fast paths must
// give these samples bit for bit.
inline std::int32_t FromSignal(double a, std::uint16_t bits) {
    const double full = double(Centre(bits));
    const double top = double(Top(bits));
    if (!std::isfinite(a)) a = 0;
    return std::int32_t(std::clamp(a * full + full, 0.0, top));
}

// 8 bits, or else 16.
inline std::uint32_t Decode(const std::uint8_t* p, std::uint16_t bits) { return bits == 8 ? Decode8(p) : Decode16(p); }
inline void Encode(std::uint8_t* p, std::uint16_t bits, std::int32_t value) {
    if (bits == 8)
        Encode8(p, value);
    else
        Encode16(p, value);
}

}  // namespace sl::sample
