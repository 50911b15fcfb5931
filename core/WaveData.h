#pragma once
// The one container of PCM sound.
//
// Layout: `length` frames of interleaved samples, channel 0 first, stored
// exactly as in a PCM WAV data chunk (8 bits unsigned with silence 0x80,
// 16 bits signed little-endian with silence 0). The block is
// channels * length * (bits / 8) bytes, owned by the buffer, from malloc().
//
// Outside the block a sample is an unsigned value: 0..255 (centre 128) for
// 8 bits, 0..65535 (centre 32768) for 16 bits. DataWrite does not clamp.
//
// Field order and widths are part of the plug-in interface and of the slfunc
// ABI: vtable pointer, data, length, rate, channels, bits. Do not reorder.
//
// Beeps: where a comment below says a failure beeps, that is the editor,
// which installs a beep handler. The slfunc library (the copy plug-ins link)
// installs none and never beeps: a plug-in sees only the false result, the 0
// read or the dropped write.
#include <cstdint>

#include "core/Export.h"

class SONOLITH_EXPORT WaveData {
public:
    WaveData();  // data null, length 0; format fields unset until Make/Read
    virtual ~WaveData();

    // Discards the old block, stores the format (before allocating, so a failed
    // Make keeps the requested format with no block), allocates and fills every
    // sample with the centre value. False (and a beep) when allocation fails;
    // a block whose size does not fit in memory fails the same way.
    bool Make(std::uint32_t length, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate);

    // Drops the last n frames by lowering `length`. False when there is no
    // block or n >= length.
    bool DeleteData(std::uint32_t n);

    // Out-of-range position or channel beeps and reads 0 / writes nothing.
    std::uint32_t DataRead(std::uint32_t position, std::uint16_t channel);
    void DataWrite(std::uint32_t position, std::uint16_t channel, std::int32_t value);

    // RIFF WAVE PCM files (8 or 16 bits, 1 or 2 channels, rate above 0).
    // Read: true when loaded. No size field is trusted: the chunks are walked
    // to the real end of the file, and a data chunk shorter than declared
    // (a cut-off file, a stream with 0xFFFFFFFF sizes) loads the whole frames
    // present. Not a regular file, a missing or short "fmt ", a missing
    // "data" after it or another format: false, and no block.
    // Write: true when every byte reached the disk. A new file beside the
    // target takes its name only then, so the old file stays intact on a
    // failure (beep, false); a file the process may not write is refused the
    // same way, and one in a read-only directory is written in place (see
    // sl::SaveFile). A buffer whose data does not fit the 32-bit RIFF sizes
    // is refused.
    bool Read(const char* name);
    bool Write(const char* name);

    std::uint8_t* data;
    std::uint32_t length;
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint16_t bits;

    // Bytes of the block for the current format, in 64 bits.
    std::uint64_t ByteSize() const { return std::uint64_t(channels) * length * (bits / 8); }
    // Centre (silence) value of the current width.
    // The installed header stands alone: the value of sl::sample::Centre.
    std::uint32_t Centre() const { return bits == 8 ? 128u : 32768u; }

    WaveData(const WaveData&) = delete;
    WaveData& operator=(const WaveData&) = delete;
};
