/*
 * Gives a WaveData its format and the memory for decoded frames, either in one allocation or in
 * steps through realloc. Both ways first free any block it held and zero the length. The length is
 * set again only when MakeExact has its block or Finish is called, so frames written through Room
 * are not counted before then.
 */
#include "import/Decode.h"

#include <algorithm>
#include <cstdlib>

#include "core/Block.h"
#include "core/WaveData.h"
#include "platform/Memory.h"

namespace sl::import {
namespace {

void SetFormat(WaveData& w, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate) {
    std::free(w.data);
    w.data = nullptr;
    w.length = 0;
    w.bits = bits;
    w.channels = channels;
    w.rate = rate;
}

// The first step of a growing block, and the least one after it.
constexpr std::uint64_t kFirstStepBytes = 4u << 20;

}  // namespace

bool MakeExact(WaveData& w, std::uint64_t frames, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate) {
    SetFormat(w, bits, channels, rate);
    // Past this check the cast to 32 bits below loses nothing; a refusal leaves the format set, no
    // block and length 0.
    if (frames > kMostFrames) return false;
    w.data = AllocateBlock(frames * channels * (bits / 8));
    if (!w.data) return false;
    w.length = std::uint32_t(frames);
    return true;
}

GrowingBlock::GrowingBlock(WaveData& w, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate,
                           std::uint64_t hint)
    : w_(w), frameBytes_(std::uint64_t(channels) * (bits / 8)), limit_(AvailableMemory()), hint_(hint) {
    SetFormat(w, bits, channels, rate);
}

// The pointer holds only until a later call grows the block, since realloc may move it.
std::uint8_t* GrowingBlock::Room(std::uint64_t at, std::uint64_t n) {
    const std::uint64_t need = at + n;
    if (need > kMostFrames) return nullptr;
    if (need > capacity_) {
        std::uint64_t most = kMostFrames;
        if (limit_ != 0) most = std::min(most, limit_ / frameBytes_);
        if (need > most) return nullptr;
        // Doubling, so that the steps cost little; the hint as the first step
        // where it fits.
        std::uint64_t want = std::max({need, capacity_ * 2, kFirstStepBytes / frameBytes_});
        // For 16-bit stereo (4 bytes a frame), a small first request without a hint takes 1048576
        // frames, and the next growth 2097152, limits permitting.
        if (capacity_ == 0) want = std::max(want, hint_);
        want = std::min(want, most);
        void* grown = std::realloc(w_.data, std::size_t(want * frameBytes_));
        if (!grown && want > need) {
            want = need;
            grown = std::realloc(w_.data, std::size_t(want * frameBytes_));
        }
        // The failed realloc left the old block and its frames in w_.data, and capacity_ still
        // matches it.
        if (!grown) return nullptr;
        w_.data = static_cast<std::uint8_t*>(grown);
        capacity_ = want;
    }
    return w_.data + at * frameBytes_;
}

void GrowingBlock::Finish(std::uint64_t frames) {
    frames = std::min(frames, capacity_);
    // Zero frames must not reach realloc, which may free the block and return null while w_.data
    // still points to it.
    if (frames > 0 && frames < capacity_) {
        if (void* fitted = std::realloc(w_.data, std::size_t(frames * frameBytes_)))
            w_.data = static_cast<std::uint8_t*>(fitted);
    }
    w_.length = std::uint32_t(frames);
}

}  // namespace sl::import
