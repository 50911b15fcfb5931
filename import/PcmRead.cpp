// Uncompressed samples (WAV, RF64, W64, AIFF and AIFF-C, integers of 8 to 32
// bits and floats) on every core: every frame lies at a known offset, so each
// thread reads its share of the file in small pieces and converts them
// straight into the block. The walk of the container is this reader's own;
// it takes a file only when libsndfile, which opened it first, sees the same
// channels, frames and sample coding.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "core/Parallel.h"
#include "core/WavFile.h"
#include "core/WaveData.h"
#include "import/Decode.h"

namespace sl::import {
namespace {

using wav::Le16;
using wav::Le32;
using wav::ReadAt;

enum class Coding { Unsigned, Signed, Float };

struct Layout {
    std::uint64_t offset = 0, frames = 0;
    int channels = 0, bytes = 0;  // bytes of one sample
    Coding coding = Coding::Signed;
    bool bigEndian = false;
};

inline std::uint64_t Le64(const std::uint8_t* p) { return std::uint64_t(Le32(p)) | std::uint64_t(Le32(p + 4)) << 32; }
inline std::uint32_t Be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
inline std::uint16_t Be16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }

// The sample coding of a WAVE format record (tag, block align, channels).
bool WaveCoding(const std::uint8_t* rec, std::size_t size, Layout& l) {
    unsigned tag = Le16(rec);
    l.channels = Le16(rec + 2);
    const unsigned align = Le16(rec + 12);
    if (tag == 0xFFFE) {
        static const std::uint8_t kTail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        if (size < 40 || std::memcmp(rec + 26, kTail, 14) != 0) return false;
        tag = Le16(rec + 24);
    }
    if (l.channels == 0 || align == 0 || align % unsigned(l.channels) != 0) return false;
    l.bytes = int(align / unsigned(l.channels));
    if (tag == 1 && l.bytes >= 1 && l.bytes <= 4) {
        l.coding = l.bytes == 1 ? Coding::Unsigned : Coding::Signed;
        return true;
    }
    if (tag == 3 && (l.bytes == 4 || l.bytes == 8)) {
        l.coding = Coding::Float;
        return true;
    }
    return false;
}

// RIFF, RF64 and BW64 forms: the chunk walk of the editor's own reader; the
// 64-bit data size of a ds64 chunk where the form has one.
bool RiffLayout(int fd, std::uint64_t size, Layout& l) {
    std::uint8_t head[12];
    if (size < 12 || !ReadAt(fd, head, 12, 0) || std::memcmp(head + 8, "WAVE", 4) != 0) return false;
    const bool wide = std::memcmp(head, "RF64", 4) == 0 || std::memcmp(head, "BW64", 4) == 0;
    if (!wide && std::memcmp(head, "RIFF", 4) != 0) return false;
    std::uint64_t wideData = 0;
    wav::Chunk c;
    if (wide) {
        std::uint8_t ds64[16];
        if (!wav::FindChunk(wav::FdSource{fd}, size, 12, "ds64", c) || c.present < 16 || !ReadAt(fd, ds64, 16, c.body))
            return false;
        wideData = Le64(ds64 + 8);
    }
    std::uint8_t rec[40] = {};
    if (!wav::FindChunk(wav::FdSource{fd}, size, 12, "fmt ", c) || c.present < 16) return false;
    const std::size_t recSize = std::size_t(std::min<std::uint64_t>(c.present, sizeof rec));
    if (!ReadAt(fd, rec, recSize, c.body) || !WaveCoding(rec, recSize, l)) return false;
    if (!wav::FindChunk(wav::FdSource{fd}, size, 12, "data", c)) return false;
    std::uint64_t present = c.present;
    if (wide && c.declared == 0xFFFFFFFF) present = std::min(wideData, size - c.body);
    l.offset = c.body;
    l.frames = present / (std::uint64_t(l.channels) * std::uint64_t(l.bytes));
    return true;
}

// Sony Wave64: RIFF with GUIDs and 64-bit sizes (which count the chunk's
// 24-byte header), chunks aligned to 8 bytes.
bool W64Layout(int fd, std::uint64_t size, Layout& l) {
    static const std::uint8_t kRiff[16] = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                                           0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
    static const std::uint8_t kTail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    auto is = [&](const std::uint8_t* g, const char* id) {
        return std::memcmp(g, id, 4) == 0 && std::memcmp(g + 4, kTail, 12) == 0;
    };
    std::uint8_t head[40];
    if (size < 40 || !ReadAt(fd, head, 40, 0) || std::memcmp(head, kRiff, 16) != 0 || !is(head + 24, "wave"))
        return false;
    bool haveFormat = false;
    for (std::uint64_t pos = 40; pos + 24 <= size;) {
        std::uint8_t c[24];
        if (!ReadAt(fd, c, 24, pos)) return false;
        const std::uint64_t length = Le64(c + 16);
        if (length < 24) return false;
        const std::uint64_t body = pos + 24;
        if (is(c, "fmt ")) {
            std::uint8_t rec[40] = {};
            const std::size_t n = std::size_t(std::min<std::uint64_t>({length - 24, sizeof rec, size - body}));
            if (n < 16 || !ReadAt(fd, rec, n, body) || !WaveCoding(rec, n, l)) return false;
            haveFormat = true;
        } else if (is(c, "data")) {
            if (!haveFormat) return false;
            l.offset = body;
            l.frames = std::min(length - 24, size - body) / (std::uint64_t(l.channels) * std::uint64_t(l.bytes));
            return true;
        }
        if (length > size) return false;
        pos += (length + 7) & ~std::uint64_t(7);
    }
    return false;
}

// AIFF and AIFF-C: big-endian chunks padded to even sizes; COMM holds the
// format, SSND the samples after its own offset field.
bool AiffLayout(int fd, std::uint64_t size, Layout& l) {
    std::uint8_t head[12];
    if (size < 12 || !ReadAt(fd, head, 12, 0) || std::memcmp(head, "FORM", 4) != 0) return false;
    const bool compressed = std::memcmp(head + 8, "AIFC", 4) == 0;
    if (!compressed && std::memcmp(head + 8, "AIFF", 4) != 0) return false;
    bool haveFormat = false, haveData = false;
    std::uint64_t declaredFrames = 0, dataBytes = 0;
    for (std::uint64_t pos = 12; pos + 8 <= size && !(haveFormat && haveData);) {
        std::uint8_t c[8];
        if (!ReadAt(fd, c, 8, pos)) return false;
        const std::uint64_t length = Be32(c + 4), body = pos + 8;
        if (std::memcmp(c, "COMM", 4) == 0) {
            std::uint8_t rec[22];
            const std::size_t need = compressed ? 22 : 18;
            if (length < need || body + need > size || !ReadAt(fd, rec, need, body)) return false;
            l.channels = Be16(rec);
            declaredFrames = Be32(rec + 2);
            const int bits = Be16(rec + 6);
            l.bytes = (bits + 7) / 8;
            l.coding = Coding::Signed;
            l.bigEndian = true;
            if (compressed) {
                const auto is = [&](const char* id) { return std::memcmp(rec + 18, id, 4) == 0; };
                if (is("sowt")) {
                    l.bigEndian = false;
                } else if (is("fl32") || is("FL32")) {
                    l.coding = Coding::Float;
                    l.bytes = 4;
                } else if (is("fl64") || is("FL64")) {
                    l.coding = Coding::Float;
                    l.bytes = 8;
                } else if (!is("NONE") && !is("twos")) {
                    return false;
                }
            }
            if (l.channels == 0 || l.bytes < 1 || l.bytes > 4 + 4 * (l.coding == Coding::Float)) return false;
            haveFormat = true;
        } else if (std::memcmp(c, "SSND", 4) == 0) {
            std::uint8_t rec[8];
            if (length < 8 || body + 8 > size || !ReadAt(fd, rec, 8, body)) return false;
            l.offset = body + 8 + Be32(rec);
            if (l.offset > size) return false;
            dataBytes = std::min(length - 8 - std::min<std::uint64_t>(Be32(rec), length - 8), size - l.offset);
            haveData = true;
        }
        pos = body + length + (length & 1);
    }
    if (!haveFormat || !haveData) return false;
    l.frames = std::min(declaredFrames, dataBytes / (std::uint64_t(l.channels) * std::uint64_t(l.bytes)));
    return true;
}

// libsndfile's name for the same coding.
int Subtype(const Layout& l) {
    if (l.coding == Coding::Float) return l.bytes == 4 ? SF_FORMAT_FLOAT : SF_FORMAT_DOUBLE;
    if (l.coding == Coding::Unsigned) return SF_FORMAT_PCM_U8;
    static constexpr int kSigned[5] = {0, SF_FORMAT_PCM_S8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32};
    return kSigned[l.bytes];
}

// Converts `frames` frames of the file (`stride` bytes each) into the block.
using Converter = void (*)(const std::uint8_t* in, std::uint64_t frames, unsigned stride, unsigned keep,
                           std::uint8_t* out);

// One sample at p, left-justified in 32 bits (64 for doubles). Reads up to
// four bytes from p whatever the width: the pieces end with slack for that.
template <int B, bool Big>
inline std::uint64_t Load(const std::uint8_t* p) {
    if constexpr (B == 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        return Big ? __builtin_bswap64(v) : v;
    } else {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        if constexpr (Big) v = __builtin_bswap32(v);
        // The sample's bytes at the top: little-endian loads keep the first
        // bytes low, big-endian ones high.
        return Big ? v & (0xFFFFFFFFu << (8 * (4 - B))) : std::uint32_t(v << (8 * (4 - B)));
    }
}

template <int B, bool Big, Coding C>
inline void Put(const std::uint8_t* p, std::uint8_t*& out) {
    if constexpr (B == 1) {
        *out++ = C == Coding::Unsigned ? p[0] : std::uint8_t(p[0] ^ 0x80);
    } else {
        if constexpr (C == Coding::Float) {
            const double x = B == 4 ? double(std::bit_cast<float>(std::uint32_t(Load<4, Big>(p))))
                                    : std::bit_cast<double>(Load<8, Big>(p));
            Store16(out, Float16(x));
        } else {
            Store16(out, Wide16(std::int32_t(std::uint32_t(Load<B, Big>(p)))));
        }
        out += 2;
    }
}

template <int B, bool Big, Coding C>
void Convert(const std::uint8_t* in, std::uint64_t frames, unsigned stride, unsigned keep, std::uint8_t* out) {
    if (stride == keep * unsigned(B)) {
        // Every channel kept: one run of samples.
        const std::uint64_t n = frames * keep;
        for (std::uint64_t i = 0; i < n; ++i, in += B) Put<B, Big, C>(in, out);
        return;
    }
    for (std::uint64_t f = 0; f < frames; ++f, in += stride)
        for (unsigned c = 0; c < keep; ++c) Put<B, Big, C>(in + c * unsigned(B), out);
}

template <bool Big>
Converter ConverterFor(const Layout& l) {
    if (l.coding == Coding::Float)
        return l.bytes == 4 ? &Convert<4, Big, Coding::Float> : &Convert<8, Big, Coding::Float>;
    switch (l.bytes) {
    case 1: return l.coding == Coding::Unsigned ? &Convert<1, Big, Coding::Unsigned> : &Convert<1, Big, Coding::Signed>;
    case 2: return &Convert<2, Big, Coding::Signed>;
    case 3: return &Convert<3, Big, Coding::Signed>;
    default: return &Convert<4, Big, Coding::Signed>;
    }
}

// Bytes read and converted at a time: they stay in the core's cache.
constexpr std::uint64_t kPieceBytes = 256u << 10;

}  // namespace

Outcome ReadPcm(const Source& src, const SF_INFO& info, WaveData& out, const Run& run, bool& exact) {
    const int type = info.format & SF_FORMAT_TYPEMASK;
    Layout l;
    bool walked = false;
    if (type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX || type == SF_FORMAT_RF64)
        walked = RiffLayout(src.fd, src.size, l);
    else if (type == SF_FORMAT_W64)
        walked = W64Layout(src.fd, src.size, l);
    else if (type == SF_FORMAT_AIFF)
        walked = AiffLayout(src.fd, src.size, l);
    if (!walked || l.channels != info.channels || sf_count_t(l.frames) != info.frames || l.frames == 0 ||
        Subtype(l) != (info.format & SF_FORMAT_SUBMASK) || info.samplerate <= 0)
        return Outcome::NotMine;

    const std::uint16_t bits = l.bytes == 1 ? 8 : 16, keep = BufferChannels(l.channels);
    exact = l.coding != Coding::Float && l.bytes <= 2 && l.channels <= 2;
    if (!MakeExact(out, l.frames, bits, keep, std::uint32_t(info.samplerate))) return Outcome::NoMemory;

    const unsigned stride = unsigned(l.channels * l.bytes);
    const std::uint64_t outFrame = std::uint64_t(keep) * (bits / 8);
    const Converter convert = l.bigEndian ? ConverterFor<true>(l) : ConverterFor<false>(l);
    const std::uint64_t pieceFrames = std::max<std::uint64_t>(1, kPieceBytes / stride);
    const std::uint64_t grain = std::max<std::uint64_t>(1, kSectionBytes / stride);
    std::atomic<Outcome> outcome{Outcome::Loaded};
    ParallelFor(
        l.frames, grain,
        [&](std::uint64_t b, std::uint64_t e) {
            std::vector<std::uint8_t> piece(std::size_t(std::min(pieceFrames, e - b) * stride) + 8);
            for (std::uint64_t f = b; f < e && outcome.load(std::memory_order_relaxed) == Outcome::Loaded;) {
                if (run.Cancelled()) {
                    outcome = Outcome::Cancelled;
                    break;
                }
                const std::uint64_t n = std::min(pieceFrames, e - f);
                // A file cut while it is read.
                if (!ReadAt(src.fd, piece.data(), std::size_t(n * stride), l.offset + f * stride)) {
                    outcome = Outcome::Damaged;
                    break;
                }
                convert(piece.data(), n, stride, keep, out.data + f * outFrame);
                f += n;
            }
        },
        run.control.progress);
    return outcome;
}

}  // namespace sl::import
