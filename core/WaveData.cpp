/*
 * Creates, shortens and gives sample access to one block of interleaved PCM sound. Make,
 * MakeUnwritten and MakeZeroed all pass through MakeBuffer and differ in what the new block holds.
 * DataRead and DataWrite turn a frame and a channel into the same sample index, then decode or
 * encode by width. Length and channels are set even when allocation failed, so both test the data
 * pointer as well as the range.
 */
#include "core/WaveData.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/Block.h"
#include "core/Parallel.h"
#include "core/SampleFormat.h"
#include "platform/Beep.h"

WaveData::WaveData() : data(nullptr), length(0), rate(0), channels(0), bits(0) {}

WaveData::~WaveData() { std::free(data); }

namespace {
enum class Fill { Silence, Nothing, Zeros };

bool MakeBuffer(WaveData& w, std::uint32_t length, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate,
                Fill fill = Fill::Silence) {
    // Clearing the pointer right after the free keeps a failed allocation from leaving a dangling
    // block that the destructor would free again.
    std::free(w.data);
    w.data = nullptr;
    w.bits = bits;
    w.channels = channels;
    w.rate = rate;
    w.length = length;

    // ByteSize works from the fields just stored, so the assignments above have to come first.
    const std::uint64_t size = w.ByteSize();
    // Centre 32768 is the stored word 0 in every wider sample (and widths that
    // DataWrite cannot store still get a defined block): such silence comes
    // as zero pages that cost nothing until written.
    const bool zeroPages = bits != 8 || fill == Fill::Zeros;
    w.data = sl::AllocateBlock(size, zeroPages);
    if (!w.data) {
        sl::Beep();
        return false;
    }
    // An 8-bit block asked for with Fill::Nothing stays as allocated; its caller has to write the
    // samples.
    if (!zeroPages && fill == Fill::Silence)
        sl::ParallelFill(w.data, sl::sample::SilenceByte(bits), static_cast<std::size_t>(size));
    return true;
}
}  // namespace

bool WaveData::Make(std::uint32_t newLength, std::uint16_t newBits, std::uint16_t newChannels, std::uint32_t newRate) {
    return MakeBuffer(*this, newLength, newBits, newChannels, newRate);
}

bool sl::MakeUnwritten(WaveData& w, std::uint32_t length, std::uint16_t bits, std::uint16_t channels,
                       std::uint32_t rate) {
    return MakeBuffer(w, length, bits, channels, rate, Fill::Nothing);
}

bool sl::MakeZeroed(WaveData& w, std::uint32_t length, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate) {
    return MakeBuffer(w, length, bits, channels, rate, Fill::Zeros);
}

// The block is not reallocated, so ByteSize afterwards reports less than was allocated. At least
// one frame stays: with length 100, n = 99 leaves 1 and n = 100 is refused.
bool WaveData::DeleteData(std::uint32_t n) {
    if (!data || n >= length) return false;
    length -= n;
    return true;
}

std::uint32_t WaveData::DataRead(std::uint32_t position, std::uint16_t channel) {
    if (position >= length || channel >= channels) {
        sl::Beep();
        return 0;
    }
    if (!data) return 0;
    // Widened before the multiplication so that long sounds do not wrap at 32 bits. Frame 3,
    // channel 1 of a stereo sound is sample 3 * 2 + 1 = 7, at byte 14 when samples are 16 bits
    // wide.
    const std::size_t index = std::size_t(position) * channels + channel;
    if (bits == 8) return data[index];
    if (bits < 16) return 0;  // no defined stored form
    return sl::sample::Decode16(data + index * (bits / 8));
}

void WaveData::DataWrite(std::uint32_t position, std::uint16_t channel, std::int32_t value) {
    if (position >= length || channel >= channels) {
        sl::Beep();
        return;
    }
    if (!data || channel > 1) return;
    const std::size_t index = std::size_t(position) * channels + channel;
    if (bits == 8) {
        sl::sample::Encode8(data + index, value);
        return;
    }
    if (bits < 16) return;
    sl::sample::Encode16(data + index * (bits / 8), value);
}
