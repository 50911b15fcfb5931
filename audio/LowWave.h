#pragma once
// LowWave: one block of PCM played from, or recorded into, the caller's memory
// through PortAudio, polled for its position. No streaming, no double
// buffering: the stream callback copies between the caller's block and the
// device and counts frames; the user polls PosOut/IsEndOut (PosIn/IsEndIn).
// PosOut is the frame being heard (the count handed over less what the device
// still holds, from PortAudio's converter times), so a block closed as soon
// as IsEndOut answers true has been heard to its end. Streams ask for at least
// 100 ms of latency: less drops out through ALSA's pulse plug-in.
//
// Routes: a device is opened as PortAudio lists it, with one exception. When
// ALSA's default device is PipeWire's own plug-in (a GNOME desktop), which
// plays PortAudio's 100 ms of start-up silence before the block, the default
// device is reached through the pulse plug-in (PipeWire's PulseAudio service)
// where PortAudio lists that one, and through the default when it refuses.
// That service reports one cycle of PipeWire's graph too little delay, so
// through it (the pulse plug-in while a PipeWire server runs) IsEndOut
// answers true some 43 ms after PosOut has reached the end.
//
// The streams carry the application name "Sonolith", the icon name
// "io.github.sonolith.Sonolith" (the hicolor icon) and the media role
// "production", for PulseAudio and PipeWire mixers. The plug-ins read them
// from PULSE_PROP_OVERRIDE and PIPEWIRE_ALSA, which are set for the duration
// of an open only (a value the user set is kept and wins).
//
// A plug-in may compile this file into itself (SONOLITH_LOWWAVE_SOURCE in
// audio/CMakeLists.txt; it needs sl_platform and PortAudio, whose pkg-config
// file links ALSA too).
//
// Device numbers: output number n is the n-th PortAudio device (in PortAudio's
// order) that has output channels; inputs likewise with input channels.
// kDefaultDevice (0xFFFFFFFF, "-1") is PortAudio's default device.
//
// Formats: 8 bits (unsigned, centre 0x80) or 16 bits (signed little-endian),
// frames interleaved as in a PCM WAV data chunk. Other widths are refused.
// Streams carry 16 bits (8-bit blocks are converted in the callbacks). A mono
// recording from a device with two or more inputs takes two channels and
// stores their mean. `format` is always the block's own.
//
// Memory: the block passed to OpenOut/OpenIn is not owned and not copied; it
// must stay valid and unmoved until the matching CloseOut/CloseIn (or the
// destructor). While recording, the callback writes into it from PortAudio's
// thread; the caller may only read it (for display) until CloseIn.
//
// Threads: every member is called from one thread (the UI thread); only
// PortAudio's initialisation may run on a thread of its own (StartPortAudio).
// Failures beep through sl::Beep() (Error) and leave the direction closed.
//
// One object plays or records, never both at once: output and input share
// `format` and `header`, so the user keeps a single state (see Transport.h).
#include <atomic>
#include <cstdint>
#include <future>
#include <string>

struct PaStreamCallbackTimeInfo;

namespace sl {

inline constexpr std::uint32_t kDefaultDevice = 0xFFFFFFFFu;

// Capabilities of a device. PortAudio knows the name and the channel count;
// the identifiers it has no notion of stay 0.
struct WaveCaps {
    std::uint16_t mid = 0;  // manufacturer id
    std::uint16_t pid = 0;  // product id
    std::uint32_t driverVersion = 0;
    std::string name;            // product name, UTF-8
    std::uint16_t channels = 0;  // maximum channel count of the direction
};
using WaveOutCaps = WaveCaps;
using WaveInCaps = WaveCaps;

// The PCM format of the device last opened.
struct WaveFormat {
    std::uint16_t formatTag = 0;  // 1 (PCM) once filled
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t avgBytesPerSec = 0;  // channels * (bits / 8) * rate
    std::uint16_t blockAlign = 0;      // channels * (bits / 8)
    std::uint16_t bitsPerSample = 0;
};

// The one buffer handed to the device last opened.
struct WaveHeader {
    std::uint8_t* data = nullptr;     // caller's memory, not owned
    std::uint32_t bufferLength = 0;   // bytes
    std::uint32_t bytesRecorded = 0;  // input: bytes recorded so far (at close)
    std::uint32_t flags = 0;          // output 13 (done, begin loop, end loop), input 1 (done)
    std::uint32_t loops = 0;          // output 1
};

class LowWave {
public:
    // notifyWnd: kept, never used for notifications (null in every use).
    // endWhenClosed: what IsEndOut answers while no output is open; false for
    // the editor, true for the copy a plug-in compiles in.
    explicit LowWave(void* notifyWnd = nullptr, bool endWhenClosed = false);
    virtual ~LowWave();  // CloseOut, then CloseIn

    // Output. frames: block length in frames; memory holds
    // frames * channels * (bits / 8) bytes. device: a number below
    // DeviceNumOut() or kDefaultDevice; any other number keeps the previous
    // outDevice. Opens paused (not started) with the whole block queued.
    bool OpenOut(std::uint8_t* memory, std::uint32_t frames, std::uint16_t channels, std::uint32_t rate,
                 std::uint16_t bits, std::uint32_t device);
    void PlayOut();    // starts / resumes an open output; no-op when closed
    void PauseyOut();  // pauses an open output (position kept)
    bool CloseOut();   // always true; stops at once
    // Frames heard so far, 0..frames: never less than the last answer while
    // the output stays open; 0 when closed. Cheap (reads a clock, no system
    // call into the device), so it may be polled at display rate.
    std::uint32_t PosOut() const;
    // PosOut >= frames - 1 (unsigned), and while playing a block of two
    // frames or more through PipeWire's PulseAudio service 2048/48000 s of
    // the device's clock later; see endWhenClosed.
    bool IsEndOut() const;
    std::uint32_t DeviceNumOut() const;
    bool DeviceInfoOut(std::uint32_t device, WaveOutCaps* caps) const;
    // Seconds from a frame handed to the open output to its sound, as the
    // device reported it at the open; 0 when closed. PosOut runs about this
    // much behind the frames handed over.
    double LatencyOut() const;

    // Input; the same rules. Recording starts with RecordIn.
    bool OpenIn(std::uint8_t* memory, std::uint32_t frames, std::uint16_t channels, std::uint32_t rate,
                std::uint16_t bits, std::uint32_t device);
    void RecordIn();
    bool CloseIn();
    // Frames written into the block, 0..frames, in steps of one device buffer; 0 when closed.
    std::uint32_t PosIn() const;
    bool IsEndIn() const;  // false when closed
    std::uint32_t DeviceNumIn() const;
    bool DeviceInfoIn(std::uint32_t device, WaveInCaps* caps) const;

    // Beeps once; the code (0 device call, 1 open, 2 buffer hand-over) is not shown.
    bool Error(std::int32_t code);

    // PortAudio is initialised at the first need of any LowWave of the
    // process, which takes tens of milliseconds. StartPortAudio begins it
    // now on a thread of its own (unless it has begun): the first need then
    // waits only for the rest of it. Ready waits for it (running it here if
    // it has not begun); true when it succeeded. The members that need
    // PortAudio call Ready themselves; call it before anything else in the
    // process may enter PortAudio (a plug-in with its own copy).
    void StartPortAudio() const;
    bool Ready() const;

    bool IsOutOpen() const { return hWaveOut != nullptr; }
    bool IsInOpen() const { return hWaveIn != nullptr; }

    std::uint32_t outDevice = kDefaultDevice;
    std::uint32_t inDevice = kDefaultDevice;
    void* notifyWnd = nullptr;
    void* hWaveOut = nullptr;  // PaStream*, null when closed
    WaveFormat format;
    WaveHeader header;
    void* hWaveIn = nullptr;  // PaStream*, null when closed

    // Why the last refused open of any device object failed, in PortAudio's
    // words ("Invalid sample rate", "Device unavailable"); empty after an open
    // that succeeded. User-interface thread only.
    static const std::string& LastOpenError();

    LowWave(const LowWave&) = delete;
    LowWave& operator=(const LowWave&) = delete;

protected:
    bool CloseDataOut();
    bool CloseDataIn();
    bool UnPrepareOut();
    bool UnPrepareIn();

private:
    bool Open(bool output, std::uint8_t* memory, std::uint32_t frames, std::uint16_t channels, std::uint32_t rate,
              std::uint16_t bits, std::uint32_t device);
    bool OpenData(bool output, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits);
    bool Prepare(bool output, std::uint8_t* memory, std::uint32_t bytes);
    bool CloseData(void*& handle);
    static int OutCallback(const void*, void*, unsigned long, const PaStreamCallbackTimeInfo*, unsigned long, void*);
    static int InCallback(const void*, void*, unsigned long, const PaStreamCallbackTimeInfo*, unsigned long, void*);
    void FillFormat(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits);
    std::uint32_t EndFrames() const;

    std::uint32_t PlayedFrames() const;
    bool StreamFrameNow(double& frame) const;

    // Written by the callback thread, read by the UI thread.
    std::atomic<std::uint32_t> position_{0};  // frames of the block handed over / recorded
    // Output: where the device is. At steady-clock time anchorNs_ the frame
    // anchorFrame_ of the stream (block, then silence) is at the converter;
    // a sequence counter (odd while writing) keeps the pair consistent.
    std::atomic<std::uint32_t> anchorSeq_{0};
    std::atomic<std::int64_t> anchorFrame_{0};
    std::atomic<std::int64_t> anchorNs_{0};
    std::uint64_t streamFrames_ = 0;      // callback thread only
    mutable std::uint32_t heard_ = 0;     // the last PosOut answered since the open (UI thread)
    std::uint32_t endGuard_ = 0;          // frames IsEndOut waits past the block (see OpenData)
    std::uint16_t inStreamChannels_ = 0;  // channels of the input stream (2 for a mono block from a pair)
    bool outRunning_ = false;             // started and not paused
    // The result of PortAudio's initialisation until Ready has taken it into
    // paHeld_.
    mutable std::shared_future<int> paInit_;
    mutable bool paHeld_ = false;  // this object holds a Pa_Initialize
    bool endWhenClosed_;
};

}  // namespace sl
