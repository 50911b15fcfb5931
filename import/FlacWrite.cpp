// FLAC saved on every core. libFLAC's frames depend on nothing before them
// at this compression level, so sections of the buffer are encoded by
// encoders of their own, one per thread, and joined in order; each frame's
// header then gets its number in the whole stream, and with it new CRC-8 and
// CRC-16 checksums. One thread writes the previous round of sections and
// adds their samples to the MD5 signature while the others encode the next.
// STREAMINFO (lengths, frame sizes, signature) and the seek table are written
// over their placeholders at the end.
#include "import/FlacWrite.h"

#include <FLAC/stream_encoder.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Parallel.h"
#include "core/WaveData.h"
#include "import/Decode.h"
#include "import/FlacFormat.h"
#include "import/Md5.h"
#include "platform/Progress.h"
#include "platform/ReplaceFile.h"

namespace sl::import {
namespace {

constexpr std::uint32_t kBlock = 4096;
constexpr std::uint64_t kSeekSpacingSeconds = 10;
// Blocks one encoder takes at a time: about a megabyte of 16-bit stereo.
constexpr std::uint64_t kSectionBlocks = 64;

// One section's frames as they go into the file, and each frame's size.
struct Encoded {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> frameSizes;
    bool ok = true;
};

struct SectionEncoder {
    Encoded* out;
    std::uint64_t firstFrame;  // number of the section's first frame in the stream

    static FLAC__StreamEncoderWriteStatus WriteCb(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                                  uint32_t samples, uint32_t current_frame, void* c) {
        auto* self = static_cast<SectionEncoder*>(c);
        if (samples == 0) return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;  // the section's own metadata
        return self->Frame(buffer, bytes, current_frame) ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                                         : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }

    // The frame with its number in the whole stream.
    bool Frame(const std::uint8_t* p, std::size_t n, std::uint32_t current) {
        flac::FrameHeader h;
        if (n < 8 || !flac::ParseFrameHeader(p, n, h) || h.variable || h.number != current) return false;
        std::uint8_t head[flac::kMostHeaderBytes];
        std::memcpy(head, p, h.numberAt);
        std::size_t at = h.numberAt + flac::PutNumber(firstFrame + current, head + h.numberAt);
        const std::size_t rest = h.length - 1 - (h.numberAt + h.numberBytes);
        std::memcpy(head + at, p + h.numberAt + h.numberBytes, rest);
        at += rest;
        head[at] = flac::Crc8(head, at);
        ++at;
        const std::size_t body = n - h.length - 2;
        std::vector<std::uint8_t>& b = out->bytes;
        const std::size_t start = b.size();
        b.insert(b.end(), head, head + at);
        b.insert(b.end(), p + h.length, p + h.length + body);
        const std::uint16_t crc = flac::Crc16(0, b.data() + start, b.size() - start);
        b.push_back(std::uint8_t(crc >> 8));
        b.push_back(std::uint8_t(crc));
        out->frameSizes.push_back(std::uint32_t(b.size() - start));
        return true;
    }
};

// Encodes frames [first, end) of w into `out`.
void EncodeSection(const WaveData& w, std::uint64_t first, std::uint64_t end, Encoded& out) {
    out.bytes.clear();
    out.frameSizes.clear();
    out.ok = false;
    std::unique_ptr<FLAC__StreamEncoder, decltype(&FLAC__stream_encoder_delete)> e(FLAC__stream_encoder_new(),
                                                                                   &FLAC__stream_encoder_delete);
    if (!e) return;
    FLAC__StreamEncoder* enc = e.get();
    FLAC__stream_encoder_set_channels(enc, w.channels);
    FLAC__stream_encoder_set_bits_per_sample(enc, w.bits);
    FLAC__stream_encoder_set_sample_rate(enc, w.rate);
    FLAC__stream_encoder_set_streamable_subset(enc, FLAC__format_sample_rate_is_subset(w.rate));
    FLAC__stream_encoder_set_compression_level(enc, 5);
    FLAC__stream_encoder_set_blocksize(enc, kBlock);
    SectionEncoder client{&out, first / kBlock};
    if (FLAC__stream_encoder_init_stream(enc, &SectionEncoder::WriteCb, nullptr, nullptr, nullptr, &client) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return;
    const unsigned channels = w.channels, step = w.bits / 8;
    std::vector<FLAC__int32> chunk(std::size_t(kBlock) * channels);
    bool ok = true;
    for (std::uint64_t f = first; f < end && ok;) {
        const std::uint64_t n = std::min<std::uint64_t>(kBlock, end - f);
        const std::uint8_t* in = w.data + f * channels * step;
        const std::size_t samples = std::size_t(n) * channels;
        if (step == 2) {
            for (std::size_t i = 0; i < samples; ++i) {
                std::int16_t s;
                std::memcpy(&s, in + 2 * i, 2);
                chunk[i] = s;
            }
        } else {
            for (std::size_t i = 0; i < samples; ++i) chunk[i] = FLAC__int32(in[i]) - 128;
        }
        ok = FLAC__stream_encoder_process_interleaved(enc, chunk.data(), unsigned(n));
        f += n;
    }
    ok = FLAC__stream_encoder_finish(enc) && ok;
    out.ok = ok;
}

// The signature's bytes of frames [first, end): samples as signed
// little-endian integers of their width.
void AddToSignature(Md5& md5, const WaveData& w, std::uint64_t first, std::uint64_t end) {
    const std::uint64_t frameBytes = std::uint64_t(w.channels) * (w.bits / 8);
    const std::uint8_t* p = w.data + first * frameBytes;
    const std::uint64_t n = (end - first) * frameBytes;
    if (w.bits == 16) {
        md5.Add(p, std::size_t(n));
        return;
    }
    std::uint8_t flipped[4096];
    for (std::uint64_t at = 0; at < n; at += sizeof flipped) {
        const std::size_t m = std::size_t(std::min<std::uint64_t>(sizeof flipped, n - at));
        for (std::size_t i = 0; i < m; ++i) flipped[i] = p[at + i] ^ 0x80;
        md5.Add(flipped, m);
    }
}

void Put(std::vector<std::uint8_t>& b, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(std::uint8_t(v >> (8 * i)));
}

}  // namespace

bool FlacHolds(const WaveData& w) {
    return (w.bits == 8 || w.bits == 16) && w.channels >= 1 && w.channels <= 2 && w.rate > 0 &&
           FLAC__format_sample_rate_is_valid(w.rate) && (w.data || w.length == 0);
}

bool WriteFlac(const WaveData& w, int fd) {
    if (!FlacHolds(w)) return false;
    const std::uint64_t total = w.length;
    const std::uint64_t frames = (total + kBlock - 1) / kBlock;
    // Sections of whole blocks, so that only the last frame is short.
    const std::uint64_t sectionFrames = (ParallelGrainFor(kSectionBlocks * kBlock) + kBlock - 1) / kBlock * kBlock;
    const std::uint64_t sections = (total + sectionFrames - 1) / sectionFrames;

    // The frames the seek points name: the one holding every tenth second.
    std::vector<std::uint64_t> points;
    for (std::uint64_t t = 0; t < total; t += kSeekSpacingSeconds * w.rate)
        if (points.empty() || points.back() != t / kBlock) points.push_back(t / kBlock);

    // Head: "fLaC", STREAMINFO, the seek table; placeholders until the end.
    const std::uint64_t headSize = 4 + 4 + 34 + (points.empty() ? 0 : 4 + 18 * points.size());
    std::vector<std::uint8_t> head(headSize, 0);
    if (!WriteAll(fd, head.data(), head.size())) return false;

    const unsigned threads = ParallelThreads();
    const std::uint64_t perRound = threads > 1 ? threads - 1 : 1;
    const std::uint64_t rounds = (sections + perRound - 1) / perRound;
    std::vector<Encoded> encoded[2] = {std::vector<Encoded>(perRound), std::vector<Encoded>(perRound)};
    std::vector<std::uint64_t> offsets;  // of every frame, from the first
    offsets.reserve(frames);
    std::uint64_t written = 0;
    std::uint32_t minFrame = ~0u, maxFrame = 0;
    Md5 md5;
    std::atomic<bool> ok{true};
    auto sectionEnd = [&](std::uint64_t s) { return std::min(total, (s + 1) * sectionFrames); };

    // Round i writes round i - 1 (item 0) while it encodes round i (the others).
    for (std::uint64_t i = 0; i <= rounds && ok; ++i) {
        ReportProgress(std::min(total, (i > 0 ? i - 1 : 0) * perRound * sectionFrames), total);
        const std::uint64_t encodeCount = i < rounds ? std::min(perRound, sections - i * perRound) : 0;
        ParallelFor(encodeCount + 1, 1, [&](std::uint64_t b, std::uint64_t e) {
            for (std::uint64_t k = b; k < e; ++k) {
                if (k > 0) {
                    const std::uint64_t s = i * perRound + k - 1;
                    EncodeSection(w, s * sectionFrames, sectionEnd(s), encoded[i & 1][k - 1]);
                    continue;
                }
                if (i == 0) continue;
                const std::uint64_t first = (i - 1) * perRound, count = std::min(perRound, sections - first);
                for (std::uint64_t j = 0; j < count && ok; ++j) {
                    const Encoded& en = encoded[(i - 1) & 1][j];
                    if (!en.ok || !WriteAll(fd, en.bytes.data(), en.bytes.size())) {
                        ok = false;
                        break;
                    }
                    for (std::uint32_t size : en.frameSizes) {
                        offsets.push_back(written);
                        written += size;
                        minFrame = std::min(minFrame, size);
                        maxFrame = std::max(maxFrame, size);
                    }
                    AddToSignature(md5, w, (first + j) * sectionFrames, sectionEnd(first + j));
                }
            }
        });
    }
    if (!ok || offsets.size() != frames) return false;

    head.clear();
    head.insert(head.end(), {'f', 'L', 'a', 'C', std::uint8_t(points.empty() ? 0x80 : 0x00), 0, 0, 34});
    Put(head, kBlock, 2);
    Put(head, kBlock, 2);
    Put(head, frames ? minFrame : 0, 3);
    Put(head, maxFrame, 3);
    // 20 bits rate, 3 bits channels - 1, 5 bits width - 1, 36 bits length.
    Put(head,
        std::uint64_t(w.rate) << 44 | std::uint64_t(w.channels - 1) << 41 | std::uint64_t(w.bits - 1) << 36 | total, 8);
    std::uint8_t digest[16];
    md5.Finish(digest);
    head.insert(head.end(), digest, digest + 16);
    if (!points.empty()) {
        head.push_back(0x80 | 3);
        Put(head, 18 * points.size(), 3);
        for (std::uint64_t f : points) {
            Put(head, f * kBlock, 8);
            Put(head, offsets[f], 8);
            Put(head, std::min<std::uint64_t>(kBlock, total - f * kBlock), 2);
        }
    }
    if (head.size() != headSize || ::pwrite(fd, head.data(), head.size(), 0) != ssize_t(head.size())) return false;
    // The stream ends where the last frame did (pwrite moved no offset).
    return ::lseek(fd, 0, SEEK_CUR) == off_t(headSize + written);
}

}  // namespace sl::import
