#include "audio/LowWave.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <portaudio.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/SampleFormat.h"
#include "platform/Beep.h"

namespace sl {
namespace {

// PortAudio is initialised for the LowWaves of the process at the first need
// of any of them (or before, on a thread of its own: StartPortAudio) and
// terminated with the last one. The initialisation (ALSA's configuration and
// plug-ins, the probing of every device) takes tens of milliseconds; while it
// runs on its thread, every member that needs PortAudio waits for it, so
// PortAudio is never entered twice at once. Its own counter nests with any
// other user in the process (a plug-in's copy of this class).
std::mutex g_paMutex;
int g_paUsers = 0;                          // objects holding or awaiting the initialisation
std::packaged_task<PaError()> g_paPending;  // the initialisation, until begun
std::shared_future<PaError> g_paInit;       // its result

// ALSA and JACK print their probing failures to stderr; the user hears a beep
// instead. Both libraries come in with PortAudio, so they are looked up at run
// time rather than linked.
extern "C" void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
extern "C" void QuietJack(const char*) {}

void QuietBackends() {
    using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetAlsaHandler = int (*)(AlsaHandler);
    using JackHandler = void (*)(const char*);
    using SetJackHandler = void (*)(JackHandler);
    if (auto f = reinterpret_cast<SetAlsaHandler>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler"))) f(&QuietAlsa);
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
        if (auto f = reinterpret_cast<SetJackHandler>(dlsym(RTLD_DEFAULT, name))) f(&QuietJack);
    // Probing must not start a JACK server as a side effect.
    setenv("JACK_NO_START_SERVER", "1", 0);
}

// Why the last open was refused (user-interface thread only).
std::string g_openError;

std::shared_future<PaError> AcquirePortAudio() {
    std::lock_guard<std::mutex> lock(g_paMutex);
    if (g_paUsers++ == 0) {
        g_paPending = std::packaged_task<PaError()>([] { return Pa_Initialize(); });
        g_paInit = g_paPending.get_future().share();
    }
    return g_paInit;
}

// Runs the initialisation unless it has begun: on a thread of its own, or on
// this one (also where no thread can be started).
void BeginPortAudio(bool background) {
    auto task = std::make_shared<std::packaged_task<PaError()>>();
    {
        std::lock_guard<std::mutex> lock(g_paMutex);
        if (!g_paPending.valid()) return;
        *task = std::move(g_paPending);
    }
    // Here: setenv must not run beside the getenv calls of the initialisation.
    QuietBackends();
    if (background) {
        try {
            std::thread([task] { (*task)(); }).detach();
            return;
        } catch (const std::system_error&) {
        }
    }
    (*task)();
}

// One user fewer. PortAudio is terminated after the last one only when its
// initialisation succeeded; one that never began is dropped.
void ReleasePortAudio(bool held) {
    std::lock_guard<std::mutex> lock(g_paMutex);
    if (g_paUsers > 0 && --g_paUsers == 0) {
        if (held) Pa_Terminate();
        g_paPending = {};
        g_paInit = {};
    }
}

// True when the initialisation has begun (or is over).
bool PortAudioBegun() {
    std::lock_guard<std::mutex> lock(g_paMutex);
    return !g_paPending.valid();
}

// Through ALSA's pulse plug-in the low default latency (about 9 ms) drops out
// every few buffers; 100 ms plays a block without gaps.
constexpr double kMinLatency = 0.1;  // seconds

// The plug-in type ("pipewire", "pulse", "hw", ...) of the ALSA PCM called
// `name`, from ALSA's configuration (nothing is opened); empty when the
// configuration does not define it.
std::string AlsaPcmType(const char* name) {
    std::string type;
    snd_config_t* top = nullptr;
    if (!name || snd_config_update_ref(&top) < 0) return type;
    snd_config_t* pcm = nullptr;
    if (snd_config_search_definition(top, "pcm", name, &pcm) >= 0) {
        snd_config_t* node = nullptr;
        const char* value = nullptr;
        if (snd_config_search(pcm, "type", &node) >= 0 && snd_config_get_string(node, &value) >= 0 && value)
            type = value;
        snd_config_delete(pcm);
    }
    snd_config_unref(top);
    return type;
}

// What the sound server's mixers show for our streams: the program's name,
// its icon in the hicolor theme and a media role (PulseAudio's spelling,
// then PipeWire's). ALSA's plug-ins take these only from the environment
// when a PCM opens (pulse: PULSE_PROP_OVERRIDE, PipeWire: PIPEWIRE_ALSA), so
// they are set for the open alone (on the user-interface thread): a process
// started later, such as a browser for the help, must not inherit them. A
// value of the user's own is kept and comes after ours, so that it wins.
constexpr const char* kPulseIdentity =
    "application.name='Sonolith' application.icon_name='io.github.sonolith.Sonolith' media.role='production'";
constexpr const char* kPipeWireIdentity =
    "application.name=\"Sonolith\" application.icon-name=\"io.github.sonolith.Sonolith\" media.role=\"Production\"";

class StreamIdentity {
public:
    StreamIdentity() {
        const std::string pulse = Keep(0, "PULSE_PROP_OVERRIDE");
        setenv("PULSE_PROP_OVERRIDE", (kPulseIdentity + (pulse.empty() ? "" : " " + pulse)).c_str(), 1);
        // PipeWire's value is an object, whose braces are optional.
        std::string pipewire = Keep(1, "PIPEWIRE_ALSA");
        const auto first = pipewire.find_first_not_of(" \t\n"), last = pipewire.find_last_not_of(" \t\n");
        if (first != std::string::npos && pipewire[first] == '{' && pipewire[last] == '}')
            pipewire = pipewire.substr(first + 1, last - first - 1);
        setenv("PIPEWIRE_ALSA", ("{ " + std::string(kPipeWireIdentity) + " " + pipewire + " }").c_str(), 1);
    }
    ~StreamIdentity() {
        for (const Saved& v : saved_) v.had ? setenv(v.name, v.value.c_str(), 1) : unsetenv(v.name);
    }
    StreamIdentity(const StreamIdentity&) = delete;
    StreamIdentity& operator=(const StreamIdentity&) = delete;

private:
    struct Saved {
        const char* name = nullptr;
        bool had = false;
        std::string value;
    };
    // The variable's value before us ("" when unset), kept for the destructor.
    std::string Keep(int i, const char* name) {
        const char* own = getenv(name);
        saved_[i] = Saved{name, own != nullptr, own ? own : ""};
        return saved_[i].value;
    }
    Saved saved_[2];
};

// PortAudio index of our device number for one direction; paNoDevice when the
// number names none.
PaDeviceIndex ToPaDevice(std::uint32_t number, bool output) {
    if (number == kDefaultDevice) return output ? Pa_GetDefaultOutputDevice() : Pa_GetDefaultInputDevice();
    const PaDeviceIndex count = Pa_GetDeviceCount();
    std::uint32_t n = 0;
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info) continue;
        if ((output ? info->maxOutputChannels : info->maxInputChannels) <= 0) continue;
        if (n++ == number) return i;
    }
    return paNoDevice;
}

std::uint32_t CountDevices(bool output) {
    const PaDeviceIndex count = Pa_GetDeviceCount();
    std::uint32_t n = 0;
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info && (output ? info->maxOutputChannels : info->maxInputChannels) > 0) ++n;
    }
    return n;
}

bool DeviceCaps(std::uint32_t number, bool output, WaveCaps* caps) {
    if (!caps) return false;
    if (number != kDefaultDevice && number >= CountDevices(output)) return false;
    const PaDeviceIndex index = ToPaDevice(number, output);
    if (index == paNoDevice) return false;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (!info) return false;
    *caps = WaveCaps{};
    caps->name = info->name ? info->name : "";
    const int channels = output ? info->maxOutputChannels : info->maxInputChannels;
    caps->channels = static_cast<std::uint16_t>(std::clamp(channels, 0, 0xFFFF));
    return true;
}

// The PortAudio device of the direction named `name`; paNoDevice when none.
PaDeviceIndex DeviceNamed(const char* name, bool output) {
    for (PaDeviceIndex i = 0, count = Pa_GetDeviceCount(); i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info && info->name && std::strcmp(info->name, name) == 0 &&
            (output ? info->maxOutputChannels : info->maxInputChannels) > 0)
            return i;
    }
    return paNoDevice;
}

// ALSA's default device on a PipeWire desktop is PipeWire's own plug-in,
// which plays PortAudio's start-up silence (the whole 100 ms buffer) before
// the block. Its PulseAudio service starts a block within milliseconds
// through the pulse plug-in: that device instead, where PortAudio found it
// (its probe opened it, so a PulseAudio-protocol server answered). Any other
// device, and a default of any other kind, is opened as it is.
PaDeviceIndex PulseInsteadOf(PaDeviceIndex index, bool output) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (!info || !info->name || std::strcmp(info->name, "default") != 0 || AlsaPcmType("default") != "pipewire")
        return paNoDevice;
    return DeviceNamed("pulse", output);
}

// Opens a stream in our format on PortAudio device `index`.
// streamChannels: the channel count the stream was opened with. A mono input
// is taken as two channels where the device has them, and averaged by the
// caller: a server's own downmix need not average (PipeWire adds the two at
// -3 dB each, so identical channels come out 3 dB louder and clip).
PaError OpenOn(PaDeviceIndex index, const WaveFormat& f, bool output, PaStreamCallback* callback, void* user,
               std::uint16_t& streamChannels, PaStream*& stream) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (!info) return paInvalidDevice;
    // Refused here rather than by PortAudio, which reports it on stderr.
    if (f.channels > (output ? info->maxOutputChannels : info->maxInputChannels)) return paInvalidChannelCount;
    const bool pair = !output && f.channels == 1 && info->maxInputChannels >= 2;
    streamChannels = pair ? 2 : f.channels;
    PaStreamParameters p{};
    p.device = index;
    p.channelCount = streamChannels;
    // 8-bit blocks travel as 16 bits: PipeWire fills the start of a stream
    // with zero bytes, which in unsigned 8 bits is full negative scale (a
    // click of some 50 ms before every playback).
    p.sampleFormat = paInt16;
    p.suggestedLatency = std::max(output ? info->defaultHighOutputLatency : info->defaultHighInputLatency, kMinLatency);
    const StreamIdentity identity;
    return Pa_OpenStream(&stream, output ? nullptr : &p, output ? &p : nullptr, f.samplesPerSec,
                         paFramesPerBufferUnspecified, paNoFlag, callback, user);
}

// True when this user's PipeWire server has its socket: ALSA's pulse plug-in
// then reaches PipeWire's PulseAudio service (a PulseAudio of its own cannot
// hold the same socket, unless PipeWire runs for video alone).
bool PipeWireRuns() {
    const char* dir = std::getenv("PIPEWIRE_RUNTIME_DIR");
    if (!dir || !*dir) dir = std::getenv("XDG_RUNTIME_DIR");
    const char* name = std::getenv("PIPEWIRE_REMOTE");
    if (!name || !*name) name = "pipewire-0";
    if (name[0] != '/' && (!dir || !*dir)) return false;
    const std::string path = name[0] == '/' ? name : std::string(dir) + "/" + name;
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Opens a stream in our format on one direction; null on any refusal, whose
// reason goes to g_openError. pipewirePulse: the stream goes through the pulse
// plug-in to PipeWire's PulseAudio service.
PaStream* OpenStream(const WaveFormat& f, std::uint32_t number, bool output, PaStreamCallback* callback, void* user,
                     std::uint16_t& streamChannels, bool& pipewirePulse) {
    pipewirePulse = false;
    auto refuse = [](PaError why) -> PaStream* {
        g_openError = Pa_GetErrorText(why);
        return nullptr;
    };
    if (f.channels == 0 || f.samplesPerSec == 0) return refuse(paInvalidChannelCount);
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16) return refuse(paSampleFormatNotSupported);
    PaDeviceIndex index = ToPaDevice(number, output);
    if (index == paNoDevice) return refuse(paInvalidDevice);
    PaStream* stream = nullptr;
    // The default device again when the pulse one refuses (its server has gone).
    const PaDeviceIndex pulse = PulseInsteadOf(index, output);
    if (pulse != paNoDevice && OpenOn(pulse, f, output, callback, user, streamChannels, stream) == paNoError) {
        index = pulse;
    } else if (const PaError e = OpenOn(index, f, output, callback, user, streamChannels, stream); e != paNoError) {
        return refuse(e);
    }
    pipewirePulse = AlsaPcmType(Pa_GetDeviceInfo(index)->name) == "pulse" && PipeWireRuns();
    return stream;
}

// Recorded frames (16 bits, streamChannels each) into the block's format: a
// pair into a mono block as its mean, truncated toward zero; 8 bits as the
// upper byte, offset to the unsigned centre.
void StoreRecorded(const std::int16_t* in, std::uint8_t* to, std::uint32_t frames, std::uint16_t streamChannels,
                   std::uint16_t channels, std::uint16_t bits) {
    if (streamChannels == channels && bits == 16) {
        std::memcpy(to, in, std::size_t(frames) * channels * 2);
        return;
    }
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channels; ++c) {
            const int v = streamChannels == channels ? in[i * channels + c] : (int(in[2 * i]) + in[2 * i + 1]) / 2;
            const std::size_t k = i * channels + c;
            if (bits == 8)
                sample::Encode8(to + k, (v >> 8) + 128);
            else
                sample::Encode16(to + 2 * k, v + 32768);
        }
}

// Stops a stream at once. A stream that never ran counts as stopped.
bool ResetStream(PaStream* stream) {
    if (Pa_IsStreamStopped(stream) == 1) return true;
    const PaError e = Pa_AbortStream(stream);
    return e == paNoError || e == paStreamIsStopped;
}

}  // namespace

LowWave::LowWave(void* notify, bool endWhenClosed)
    : notifyWnd(notify), paInit_(AcquirePortAudio()), endWhenClosed_(endWhenClosed) {}

LowWave::~LowWave() {
    CloseOut();
    CloseIn();
    // An initialisation that never began is not run just to be ended.
    if (paInit_.valid() && !PortAudioBegun())
        ReleasePortAudio(false);
    else if (Ready())
        ReleasePortAudio(true);
}

void LowWave::StartPortAudio() const {
    if (paInit_.valid()) BeginPortAudio(true);
}

bool LowWave::Ready() const {
    if (paInit_.valid()) {
        BeginPortAudio(false);
        const PaError e = paInit_.get();
        paInit_ = {};
        paHeld_ = e == paNoError;
        if (!paHeld_) {
            g_openError = Pa_GetErrorText(e);
            // Not counted any longer: the next object tries again.
            ReleasePortAudio(false);
        }
    }
    return paHeld_;
}

bool LowWave::Error(std::int32_t) {
    Beep();
    return false;
}

void LowWave::FillFormat(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    format.formatTag = 1;
    format.channels = channels;
    format.samplesPerSec = rate;
    format.blockAlign = static_cast<std::uint16_t>(channels * (bits / 8));
    format.avgBytesPerSec = format.blockAlign * rate;
    format.bitsPerSample = bits;
}

std::uint32_t LowWave::EndFrames() const { return format.blockAlign ? header.bufferLength / format.blockAlign : 0; }

// The callbacks run on PortAudio's thread. They touch only the caller's block,
// `header`/`format` (fixed while the stream exists) and the atomic position.
int LowWave::OutCallback(const void*, void* output, unsigned long frameCount, const PaStreamCallbackTimeInfo* time,
                         unsigned long, void* user) {
    auto* self = static_cast<LowWave*>(user);
    const std::uint32_t align = self->format.blockAlign;
    const std::uint32_t total = self->EndFrames();
    const std::uint32_t pos = self->position_.load(std::memory_order_relaxed);
    const std::uint32_t n =
        static_cast<std::uint32_t>(std::min<unsigned long>(frameCount, total - std::min(pos, total)));
    // The stream carries 16-bit samples whatever the block's width.
    auto* out = static_cast<std::int16_t*>(output);
    const std::uint8_t* from = self->header.data + std::size_t(pos) * align;
    const std::size_t samples = std::size_t(n) * self->format.channels;
    if (self->format.bitsPerSample == 16) {
        if (n) std::memcpy(out, from, samples * 2);
    } else {
        for (std::size_t k = 0; k < samples; ++k)
            out[k] = static_cast<std::int16_t>((std::int32_t(sample::Decode8(from + k)) - 128) * 256);
    }
    std::memset(out + samples, sample::SilenceByte(16), std::size_t(frameCount - n) * self->format.channels * 2);

    // The first frame of this buffer reaches the converter `lead` seconds
    // from now; what the device holds ahead of it has not been heard yet.
    double lead = time ? time->outputBufferDacTime - time->currentTime : 0.0;
    if (!(lead >= 0.0 && lead < 10.0)) lead = 0.0;
    const auto now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    const auto anchor =
        static_cast<std::int64_t>(self->streamFrames_) - static_cast<std::int64_t>(lead * self->format.samplesPerSec);
    self->anchorSeq_.fetch_add(1);
    self->anchorFrame_.store(anchor);
    self->anchorNs_.store(now);
    self->anchorSeq_.fetch_add(1);
    self->streamFrames_ += frameCount;

    self->position_.store(pos + n, std::memory_order_release);
    // Silence after the block, never paComplete: PortAudio's ALSA layer drops
    // what the device still holds when a callback completes, which would cut
    // the tail of the block.
    return paContinue;
}

// The stream frame at the converter now, from the last callback's anchor;
// false before the first callback and while paused (Pa_StopStream plays out
// what it holds).
bool LowWave::StreamFrameNow(double& frame) const {
    std::int64_t anchor, ns;
    std::uint32_t seq;
    do {
        seq = anchorSeq_.load();
        anchor = anchorFrame_.load();
        ns = anchorNs_.load();
    } while ((seq & 1) || seq != anchorSeq_.load());
    if (!outRunning_ || seq == 0) return false;
    const auto now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    frame = double(anchor) + double(now - ns) * 1e-9 * format.samplesPerSec;
    return true;
}

std::uint32_t LowWave::PlayedFrames() const {
    const double handed = position_.load(std::memory_order_acquire);
    double played = handed;  // paused or not started: all that was handed over
    // Never past what was handed over (a stopped stream has played all of it).
    if (StreamFrameNow(played)) played = std::clamp(played, 0.0, handed);
    // Each callback re-anchors the estimate, which may then lie a few
    // milliseconds behind the last answer (through pipewire-pulse): the
    // answer never goes back.
    heard_ = std::max(heard_, static_cast<std::uint32_t>(played));
    return heard_;
}

int LowWave::InCallback(const void* input, void*, unsigned long frameCount, const PaStreamCallbackTimeInfo*,
                        unsigned long, void* user) {
    auto* self = static_cast<LowWave*>(user);
    const std::uint32_t align = self->format.blockAlign;
    const std::uint32_t total = self->EndFrames();
    const std::uint32_t pos = self->position_.load(std::memory_order_relaxed);
    const std::uint32_t n =
        static_cast<std::uint32_t>(std::min<unsigned long>(frameCount, total - std::min(pos, total)));
    if (n && input)
        StoreRecorded(static_cast<const std::int16_t*>(input), self->header.data + std::size_t(pos) * align, n,
                      self->inStreamChannels_, self->format.channels, self->format.bitsPerSample);
    self->position_.store(pos + n, std::memory_order_release);
    return pos + n >= total ? paComplete : paContinue;
}

// ---- both directions ----

bool LowWave::OpenData(bool output, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    FillFormat(channels, rate, bits);
    position_.store(0);
    anchorSeq_.store(0);
    heard_ = 0;
    endGuard_ = 0;
    streamFrames_ = 0;
    outRunning_ = false;
    PaStream* s = nullptr;
    std::uint16_t streamChannels = channels;
    const bool held = Ready();
    g_openError.clear();
    if (held) {
        // With a notification window the output goes to the default device.
        const std::uint32_t number = output ? (notifyWnd ? kDefaultDevice : outDevice) : inDevice;
        bool pipewirePulse = false;
        s = OpenStream(format, number, output, output ? &LowWave::OutCallback : &LowWave::InCallback, this,
                       streamChannels, pipewirePulse);
        // PipeWire's PulseAudio service counts a buffer as played once it has
        // queued it for the next cycle of PipeWire's graph, so its delay is
        // one cycle short and a close at the end so reported cuts that cycle
        // off. A cycle is at most 2048 frames at 48 kHz (PipeWire's
        // default.clock.max-quantum): IsEndOut waits that much past the block.
        if (output && pipewirePulse)
            endGuard_ = static_cast<std::uint32_t>((std::uint64_t(rate) * 2048 + 47999) / 48000);
    }
    if (!output) inStreamChannels_ = streamChannels;
    (output ? hWaveOut : hWaveIn) = s;
    if (!s && g_openError.empty()) g_openError = "PortAudio could not be initialised";
    return s ? true : Error(0);
}

const std::string& LowWave::LastOpenError() { return g_openError; }

bool LowWave::Prepare(bool output, std::uint8_t* memory, std::uint32_t bytes) {
    header = WaveHeader{};
    header.data = memory;
    header.bufferLength = bytes;
    header.flags = output ? 13 : 1;
    header.loops = output ? 1 : 0;
    if (!(output ? hWaveOut : hWaveIn) || (bytes && !memory)) return Error(0);
    return true;
}

bool LowWave::CloseData(void*& handle) {
    if (!handle) return true;
    ResetStream(handle);
    Pa_CloseStream(handle);
    handle = nullptr;
    return true;
}

bool LowWave::Open(bool output, std::uint8_t* memory, std::uint32_t frames, std::uint16_t channels, std::uint32_t rate,
                   std::uint16_t bits, std::uint32_t device) {
    std::uint32_t& number = output ? outDevice : inDevice;
    if (device == kDefaultDevice || device < (output ? DeviceNumOut() : DeviceNumIn())) number = device;
    // Output and input share the header: one direction at a time.
    CloseOut();
    CloseIn();
    // Opened and not started is PortAudio's pause: nothing moves before
    // PlayOut / RecordIn.
    if (!OpenData(output, channels, rate, bits)) return Error(1);
    const std::uint64_t bytes = std::uint64_t(frames) * channels * (bits / 8);
    if (bytes > 0xFFFFFFFFu || !Prepare(output, memory, static_cast<std::uint32_t>(bytes))) {
        if (bytes > 0xFFFFFFFFu) Error(0);
        CloseData(output ? hWaveOut : hWaveIn);
        return Error(2);
    }
    return true;
}

// ---- output ----

bool LowWave::UnPrepareOut() { return !hWaveOut || ResetStream(hWaveOut) ? true : Error(0); }

bool LowWave::CloseDataOut() { return CloseData(hWaveOut); }

bool LowWave::OpenOut(std::uint8_t* memory, std::uint32_t frames, std::uint16_t channels, std::uint32_t rate,
                      std::uint16_t bits, std::uint32_t device) {
    return Open(true, memory, frames, channels, rate, bits, device);
}

void LowWave::PlayOut() {
    if (hWaveOut && Pa_IsStreamStopped(hWaveOut) == 1) outRunning_ = Pa_StartStream(hWaveOut) == paNoError;
}

void LowWave::PauseyOut() {
    // Pa_StopStream lets the device play what it holds (through ALSA's pulse
    // plugin part of it may be dropped); the position becomes what was handed
    // over and PlayOut resumes after it. No caller in the editor.
    if (hWaveOut && Pa_IsStreamStopped(hWaveOut) == 0) {
        Pa_StopStream(hWaveOut);
        outRunning_ = false;
    }
}

bool LowWave::CloseOut() {
    if (hWaveOut) {
        UnPrepareOut();
        CloseDataOut();
    }
    return true;
}

std::uint32_t LowWave::PosOut() const { return hWaveOut ? PlayedFrames() : 0; }

double LowWave::LatencyOut() const {
    const PaStreamInfo* info = hWaveOut ? Pa_GetStreamInfo(hWaveOut) : nullptr;
    return info ? info->outputLatency : 0.0;
}

bool LowWave::IsEndOut() const {
    if (!hWaveOut) return endWhenClosed_;
    if (PosOut() < EndFrames() - 1) return false;
    // A block of one frame is at its end at once, before anything played.
    double frame = 0;
    if (!endGuard_ || EndFrames() <= 1 || !StreamFrameNow(frame)) return true;
    return frame >= double(EndFrames()) - 1 + endGuard_;
}

std::uint32_t LowWave::DeviceNumOut() const { return Ready() ? CountDevices(true) : 0; }

bool LowWave::DeviceInfoOut(std::uint32_t device, WaveOutCaps* caps) const {
    return Ready() && DeviceCaps(device, true, caps);
}

// ---- input ----

bool LowWave::UnPrepareIn() {
    if (!hWaveIn) return true;
    const bool ok = ResetStream(hWaveIn);
    header.bytesRecorded = position_.load() * format.blockAlign;
    return ok ? true : Error(0);
}

bool LowWave::CloseDataIn() { return CloseData(hWaveIn); }

bool LowWave::OpenIn(std::uint8_t* memory, std::uint32_t frames, std::uint16_t channels, std::uint32_t rate,
                     std::uint16_t bits, std::uint32_t device) {
    return Open(false, memory, frames, channels, rate, bits, device);
}

void LowWave::RecordIn() {
    if (hWaveIn && Pa_IsStreamStopped(hWaveIn) == 1) Pa_StartStream(hWaveIn);
}

bool LowWave::CloseIn() {
    if (hWaveIn) {
        UnPrepareIn();
        CloseDataIn();
    }
    return true;
}

std::uint32_t LowWave::PosIn() const { return hWaveIn ? position_.load(std::memory_order_acquire) : 0; }

bool LowWave::IsEndIn() const {
    if (!hWaveIn) return false;
    return PosIn() >= EndFrames() - 1;
}

std::uint32_t LowWave::DeviceNumIn() const { return Ready() ? CountDevices(false) : 0; }

bool LowWave::DeviceInfoIn(std::uint32_t device, WaveInCaps* caps) const {
    return Ready() && DeviceCaps(device, false, caps);
}

}  // namespace sl
