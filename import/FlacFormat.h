#pragma once
// The parts of the FLAC stream format that the parallel reader and writer
// handle themselves (internal to import/): frame headers, whose numbers place
// a frame without decoding what came before it, and their checksums.
#include <array>
#include <cstddef>
#include <cstdint>

namespace sl::flac {

// CRC-8 (polynomial 0x07) of a frame header and CRC-16 (0x8005) of a whole
// frame, both from 0, most significant bit first.
inline constexpr std::array<std::uint8_t, 256> kCrc8 = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i;
        for (int k = 0; k < 8; ++k) c = (c & 0x80) ? ((c << 1) ^ 0x07) & 0xFF : (c << 1) & 0xFF;
        t[i] = std::uint8_t(c);
    }
    return t;
}();
// Eight tables: CRC-16 eight bytes at a time (table k: a byte followed by k zero bytes).
inline constexpr std::array<std::array<std::uint16_t, 256>, 8> kCrc16 = [] {
    std::array<std::array<std::uint16_t, 256>, 8> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i << 8;
        for (int k = 0; k < 8; ++k) c = (c & 0x8000) ? ((c << 1) ^ 0x8005) & 0xFFFF : (c << 1) & 0xFFFF;
        t[0][i] = std::uint16_t(c);
    }
    for (unsigned i = 0; i < 256; ++i)
        for (int k = 1; k < 8; ++k) t[k][i] = std::uint16_t((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
    return t;
}();

inline std::uint8_t Crc8(const std::uint8_t* p, std::size_t n) {
    std::uint8_t c = 0;
    while (n--) c = kCrc8[c ^ *p++];
    return c;
}

inline std::uint16_t Crc16(std::uint16_t c, const std::uint8_t* p, std::size_t n) {
    for (; n >= 8; n -= 8, p += 8) {
        c = std::uint16_t(kCrc16[7][p[0] ^ (c >> 8)] ^ kCrc16[6][p[1] ^ (c & 0xFF)] ^ kCrc16[5][p[2]] ^
                          kCrc16[4][p[3]] ^ kCrc16[3][p[4]] ^ kCrc16[2][p[5]] ^ kCrc16[1][p[6]] ^ kCrc16[0][p[7]]);
    }
    while (n--) c = std::uint16_t((c << 8) ^ kCrc16[0][(c >> 8) ^ *p++]);
    return c;
}

// The longest frame header: sync and codes (4), a 7-byte number, two
// 2-byte extensions and the CRC-8.
constexpr std::size_t kMostHeaderBytes = 16;

struct FrameHeader {
    bool variable = false;     // blocking strategy: the number counts samples, not frames
    std::uint64_t number = 0;  // frame number (fixed blocking) or first sample (variable)
    std::uint32_t blocksize = 0;
    int channels = 0;
    int bits = 0;                               // 0: as in STREAMINFO
    std::uint32_t rate = 0;                     // 0: as in STREAMINFO
    std::size_t numberAt = 0, numberBytes = 0;  // where the coded number lies
    std::size_t length = 0;                     // header bytes, CRC-8 included
};

// Parses the frame header at p (n bytes available); false when the bytes are
// not a valid header, its CRC-8 included.
inline bool ParseFrameHeader(const std::uint8_t* p, std::size_t n, FrameHeader& h) {
    if (n < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8) return false;
    h.variable = (p[1] & 1) != 0;
    const unsigned bsCode = p[2] >> 4, rateCode = p[2] & 15, chCode = p[3] >> 4, bitsCode = (p[3] >> 1) & 7;
    if (bsCode == 0 || rateCode == 15 || chCode >= 11 || bitsCode == 3 || (p[3] & 1)) return false;
    // The number, coded as UTF-8 is (up to 36 bits in 7 bytes).
    std::size_t at = 4;
    const std::uint8_t x = p[at];
    int extra;
    std::uint64_t v;
    if (x < 0x80) {
        v = x, extra = 0;
    } else if ((x & 0xE0) == 0xC0) {
        v = x & 0x1F, extra = 1;
    } else if ((x & 0xF0) == 0xE0) {
        v = x & 0x0F, extra = 2;
    } else if ((x & 0xF8) == 0xF0) {
        v = x & 0x07, extra = 3;
    } else if ((x & 0xFC) == 0xF8) {
        v = x & 0x03, extra = 4;
    } else if ((x & 0xFE) == 0xFC) {
        v = x & 0x01, extra = 5;
    } else if (x == 0xFE) {
        v = 0, extra = 6;
    } else {
        return false;
    }
    if (at + 1 + std::size_t(extra) + 5 > n) return false;
    for (int i = 1; i <= extra; ++i) {
        if ((p[at + std::size_t(i)] & 0xC0) != 0x80) return false;
        v = (v << 6) | (p[at + std::size_t(i)] & 0x3F);
    }
    if (!h.variable && v > 0x7FFFFFFF) return false;  // frame numbers have 31 bits
    h.number = v;
    h.numberAt = at;
    h.numberBytes = std::size_t(1 + extra);
    at += h.numberBytes;

    if (bsCode == 1) {
        h.blocksize = 192;
    } else if (bsCode <= 5) {
        h.blocksize = 576u << (bsCode - 2);
    } else if (bsCode == 6) {
        h.blocksize = p[at++] + 1u;
    } else if (bsCode == 7) {
        h.blocksize = (unsigned(p[at]) << 8 | p[at + 1]) + 1u;
        at += 2;
    } else {
        h.blocksize = 256u << (bsCode - 8);
    }
    static constexpr std::uint32_t kRates[12] = {0,     88200, 176400, 192000, 8000,  16000,
                                                 22050, 24000, 32000,  44100,  48000, 96000};
    if (rateCode < 12) {
        h.rate = kRates[rateCode];
    } else if (rateCode == 12) {
        h.rate = p[at++] * 1000u;
    } else {
        h.rate = (unsigned(p[at]) << 8 | p[at + 1]) * (rateCode == 14 ? 10u : 1u);
        at += 2;
    }
    static constexpr int kBits[8] = {0, 8, 12, 0, 16, 20, 24, 32};
    h.bits = kBits[bitsCode];
    h.channels = chCode < 8 ? int(chCode) + 1 : 2;
    if (at + 1 > n || Crc8(p, at) != p[at]) return false;
    h.length = at + 1;
    return true;
}

// The number coded as FLAC codes it (UTF-8 extended to 36 bits); returns its bytes.
inline std::size_t PutNumber(std::uint64_t v, std::uint8_t* out) {
    if (v < 0x80) {
        out[0] = std::uint8_t(v);
        return 1;
    }
    std::size_t n = 2;
    while (n < 7 && v >= (std::uint64_t(1) << (5 * n + 1))) ++n;
    for (std::size_t i = n - 1; i > 0; --i, v >>= 6) out[i] = std::uint8_t(0x80 | (v & 0x3F));
    out[0] = n == 7 ? 0xFE : std::uint8_t((0xFF00 >> n) | v);
    return n;
}

}  // namespace sl::flac
