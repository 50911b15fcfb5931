#pragma once
// What the importer's readers share (internal to import/): how a sample of any
// width reaches the buffer's 8 or 16 bits, the block that takes the decoded
// frames, and a reader's outcome.
#include <sndfile.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "import/SoundImport.h"

class WaveData;

namespace sl::import {

static_assert(std::endian::native == std::endian::little, "the block is stored little-endian");

enum class Outcome {
    Loaded,
    NotMine,      // this reader does not take the file: the next one tries
    Unsupported,  // a format nothing here reads
    Damaged,      // a format read here whose content is broken or ends early
    NoMemory,     // more frames than memory (or the 32-bit frame count) holds
    Cancelled,
};

// A sample left-justified in 32 bits (any width) to 16 bits: nearest, halves
// up, clamped at the top. Widths of 16 bits and less come through unchanged.
inline std::int16_t Wide16(std::int32_t s) {
    if (s > 0x7FFF7FFF) return 32767;
    return std::int16_t((s + 0x8000) >> 16);
}
// A left-justified sample of 8 bits or less to the unsigned 8-bit form.
inline std::uint8_t Narrow8(std::int32_t s) { return std::uint8_t((s >> 24) + 128); }

// Full scale +-1.0 to 16 bits: nearest, halves up, clamped.
inline std::int16_t Float16(double x) {
    const double v = std::floor(x * 32768.0 + 0.5);
    if (!(v > -32768.0)) return -32768;  // NaN too
    if (v > 32767.0) return 32767;
    return std::int16_t(v);
}

inline void Store16(std::uint8_t* p, std::int16_t v) { std::memcpy(p, &v, 2); }

// A left-justified sample into a buffer of `bits` (8: only sources of 8 bits or less).
inline void StoreLeft(std::uint8_t* p, int bits, std::int32_t s) {
    if (bits == 8)
        *p = Narrow8(s);
    else
        Store16(p, Wide16(s));
}

// The caller's wishes, as every reader checks them.
struct Run {
    const ImportControl& control;
    bool Cancelled() const { return control.cancel && control.cancel->load(std::memory_order_relaxed); }
};

// The buffer's format for a source: widths of 8 bits and less stay 8 bits,
// the rest become 16; of more than two channels the first two are kept.
inline std::uint16_t BufferBits(int sourceBits) { return sourceBits <= 8 ? 8 : 16; }
inline std::uint16_t BufferChannels(int sourceChannels) { return std::uint16_t(sourceChannels < 2 ? 1 : 2); }

// Frames the 32-bit length of the buffer can count.
constexpr std::uint64_t kMostFrames = 0xFFFFFFFFull;

// A declared length worth a block of its size at once: one the file's bytes
// could hold at kMostExpansion times their size (lossless codecs stay far
// below; silence and the lossy codecs may go beyond, and then grow); else 0.
constexpr std::uint64_t kMostExpansion = 64;
inline std::uint64_t Plausible(std::uint64_t frames, std::uint64_t frameBytes, std::uint64_t fileBytes) {
    return frames <= kMostFrames && frames * frameBytes <= kMostExpansion * fileBytes + (16u << 20) ? frames : 0;
}

// w (without a block) gets the format and a block for exactly `frames`
// frames, made at once but written by the caller (its pages cost nothing until
// then). False when it does not fit in memory or in the frame count.
bool MakeExact(WaveData& w, std::uint64_t frames, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate);

// A block that grows as frames arrive, so that memory follows what a file
// really holds and never what its header claims. Room is taken in steps
// (realloc of an untouched mapping, which moves no bytes), within the memory
// the system and the process's control group still give (sl::AvailableMemory
// when the import began) and the 32-bit frame count.
class GrowingBlock {
public:
    // w gets the format and no block yet; `hint`: frames the source expects,
    // taken as the first step (0: none; see Plausible).
    GrowingBlock(WaveData& w, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate, std::uint64_t hint);
    // Where frames [at, at + n) go; null when they do not fit.
    std::uint8_t* Room(std::uint64_t at, std::uint64_t n);
    // The buffer ends after `frames` frames (the block given back beyond).
    void Finish(std::uint64_t frames);

private:
    WaveData& w_;
    std::uint64_t frameBytes_, capacity_ = 0, limit_, hint_;
};

// The file being imported: a regular file open for reading.
struct Source {
    const char* path;
    int fd;
    std::uint64_t size;
};

// The least bytes of a file that one section of a parallel import reads
// (tests shrink it with sl::SetParallelGrain, as every loop's grain).
constexpr std::uint64_t kSectionBytes = 1u << 20;

// The readers. Each leaves `out` with the format and a block on Loaded (and
// may leave a block otherwise, which the caller frees); `exact`: the buffer
// holds the source's samples as they are.
// FLAC (after an ID3v2 tag or not); NotMine for anything else.
Outcome ReadFlac(const Source& src, WaveData& out, const Run& run, bool& exact);
// WAV, RF64, W64 and AIFF(-C) of integer or float samples, when its own
// walk of the file agrees with libsndfile's `info`; NotMine otherwise.
Outcome ReadPcm(const Source& src, const SF_INFO& info, WaveData& out, const Run& run, bool& exact);
// MPEG audio through libmpg123, to the stream's real end.
Outcome ReadMp3(const Source& src, WaveData& out, const Run& run);
// Anything libsndfile opened, from its start to its end.
Outcome ReadWithSndfile(const Source& src, SNDFILE* f, const SF_INFO& info, WaveData& out, const Run& run);
// An opened file (from a file or from memory) from its position on, `keep`
// channels from `first` on, on one thread into a block that grows from `hint`
// frames; Damaged when fewer frames than declared arrive (estimates aside).
Outcome ReadOpened(SNDFILE* f, const SF_INFO& info, int first, std::uint16_t keep, std::uint64_t hint, WaveData& out,
                   const Run& run);

}  // namespace sl::import
