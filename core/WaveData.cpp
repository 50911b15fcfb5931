#include "core/WaveData.h"

#include <cstdlib>
#include <cstring>

#include "core/Block.h"
#include "core/SampleFormat.h"
#include "platform/Beep.h"
#include "platform/Memory.h"

namespace sl {

std::uint8_t* AllocateBlock(std::uint64_t size, bool zeroed) {
    constexpr std::uint64_t kCheckFrom = 64ull << 20;
    if (size > std::uint64_t(PTRDIFF_MAX)) return nullptr;
    if (size >= kCheckFrom) {
        const std::uint64_t available = AvailableMemory();
        if (available != 0 && size > available) return nullptr;
    }
    const std::size_t n = size ? std::size_t(size) : 1;
    return static_cast<std::uint8_t*>(zeroed ? std::calloc(n, 1) : std::malloc(n));
}

}  // namespace sl

WaveData::WaveData() : data(nullptr), length(0), rate(0), channels(0), bits(0) {}

WaveData::~WaveData() { std::free(data); }

namespace {
bool MakeBuffer(WaveData& w, std::uint32_t length, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate,
                bool onDemand) {
    std::free(w.data);
    w.data = nullptr;
    w.bits = bits;
    w.channels = channels;
    w.rate = rate;
    w.length = length;

    const std::uint64_t size = w.ByteSize();
    // Centre 32768 is the stored word 0 in every wider sample, and widths that
    // DataWrite cannot store still get a defined block.
    const bool zeroPages = onDemand && bits != 8;
    w.data = sl::AllocateBlock(size, zeroPages);
    if (!w.data) {
        sl::Beep();
        return false;
    }
    if (!zeroPages) std::memset(w.data, sl::sample::SilenceByte(bits), static_cast<std::size_t>(size));
    return true;
}
}  // namespace

bool WaveData::Make(std::uint32_t newLength, std::uint16_t newBits, std::uint16_t newChannels,
                    std::uint32_t newRate) {
    return MakeBuffer(*this, newLength, newBits, newChannels, newRate, false);
}

bool sl::MakeOnDemand(WaveData& w, std::uint32_t length, std::uint16_t bits, std::uint16_t channels,
                      std::uint32_t rate) {
    return MakeBuffer(w, length, bits, channels, rate, true);
}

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
