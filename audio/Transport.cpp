/*
 * Runs at most one playback or recording at a time over a range of a caller's buffer. Both start
 * calls share one routine that checks the range, opens the device on the range's memory, sets it
 * going and only then stores the state. That state decides which direction the polling calls ask
 * and which one Stop closes. The two free functions at the end turn a position into caption text
 * and vet a saved device number.
 */
#include "audio/Transport.h"

#include <cstdio>

#include "core/WaveData.h"
#include "platform/Beep.h"

namespace sl {

AudioTransport::AudioTransport(LowWave* device) : device_(device) {}

AudioTransport::~AudioTransport() { Stop(); }

void AudioTransport::Range(const WaveData& w, std::uint32_t selStart, std::uint32_t selEnd, std::uint32_t& start,
                           std::uint32_t& end) {
    start = selStart;
    // With an empty buffer length - 1 wraps to the largest 32-bit value, which Check then refuses
    // because it is not below length.
    end = selStart != selEnd ? selEnd : w.length - 1;
}

// The device reads or writes end - start + 1 frames from frame start on, so
// the range must lie inside the block (an empty buffer has no range at all).
bool AudioTransport::Check(const WaveData& w, std::uint32_t start, std::uint32_t end) const {
    return device_ && state_ == Idle && w.data && (w.bits == 8 || w.bits == 16) && w.channels && start <= end &&
           end < w.length;
}

bool AudioTransport::Start(State which, WaveData& w, std::uint32_t start, std::uint32_t end, std::uint32_t deviceNumber,
                           const std::function<void()>& opened) {
    if (!Check(w, start, end)) {
        Beep();
        return false;
    }
    // Widened before multiplying so that a long buffer's byte offset can't wrap at 32 bits where
    // size_t is wider. Frame 100 of 16-bit stereo starts at byte 400.
    std::uint8_t* memory = w.data + std::size_t(start) * w.channels * (w.bits / 8);
    const std::uint32_t frames = end - start + 1;
    if (which == Playing) {
        if (!device_->OpenOut(memory, frames, w.channels, w.rate, w.bits, deviceNumber))
            return false;  // LowWave has beeped; nothing is open
        device_->PlayOut();
    } else {
        if (!device_->OpenIn(memory, frames, w.channels, w.rate, w.bits, deviceNumber)) return false;
        if (opened) opened();  // still paused: no sample has been written
        device_->RecordIn();
    }
    // Set only once the device runs, so a refused open leaves every field as it was; during
    // `opened` the state is still Idle.
    state_ = which;
    start_ = start;
    end_ = end;
    arrived_ = start;
    buffer_ = &w;
    return true;
}

bool AudioTransport::StartPlay(WaveData& w, std::uint32_t start, std::uint32_t end, std::uint32_t outDevice) {
    return Start(Playing, w, start, end, outDevice, {});
}

bool AudioTransport::StartRecord(WaveData& w, std::uint32_t start, std::uint32_t end, std::uint32_t inDevice,
                                 const std::function<void()>& opened) {
    return Start(Recording, w, start, end, inDevice, opened);
}

bool AudioTransport::Tick() {
    switch (state_) {
    case Playing: return device_->IsEndOut();
    case Recording: return device_->IsEndIn();
    default: return false;
    }
}

std::uint32_t AudioTransport::Position() const {
    switch (state_) {
    case Playing: return device_->PosOut() + start_;
    case Recording: return device_->PosIn() + start_;
    // Stop keeps start_, so after a run this is the start of the last range.
    default: return start_;
    }
}

bool AudioTransport::Arrived(std::uint32_t& first, std::uint32_t& end) {
    if (state_ != Recording) return false;
    const std::uint32_t reached = Position();
    if (reached <= arrived_) return false;
    first = arrived_;
    // The end handed out is the next call's first, so no frame is reported twice: from start 1000
    // with PosIn at 512 this gives 1000 and 1512.
    end = arrived_ = reached;
    return true;
}

AudioTransport::State AudioTransport::Stop() {
    const State was = state_;
    if (device_) {
        if (was == Playing) device_->CloseOut();
        if (was == Recording) device_->CloseIn();
    }
    state_ = Idle;
    buffer_ = nullptr;
    return was;
}

std::string CaptionSuffix(AudioTransport::State state, std::uint32_t frame, std::uint32_t rate) {
    if (state == AudioTransport::Idle || rate == 0) return {};
    // Tenths of a millisecond in 64 bits: frame * 10000 passes 32 bits after
    // about seven minutes at 11025 Hz.
    const std::uint64_t tenths = std::uint64_t(frame) * 10000u / rate;
    // Both steps round down: frame 100 at 44100 Hz gives 22 tenths, shown as 2 ms.
    const int ms = static_cast<int>(static_cast<double>(tenths) * 0.1);
    char text[48];
    std::snprintf(text, sizeof text, state == AudioTransport::Playing ? "  Play : %dms" : "  Record : %dms", ms);
    return text;
}

std::uint32_t ValidDeviceOrDefault(const LowWave& device, std::uint32_t number, bool output) {
    if (number == kDefaultDevice) return number;
    // With two outputs, 0 and 1 stay and 2 becomes the default; with none, every index does.
    return number < (output ? device.DeviceNumOut() : device.DeviceNumIn()) ? number : kDefaultDevice;
}

}  // namespace sl
