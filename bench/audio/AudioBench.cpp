// How quickly the device starts counting frames after PlayOut / RecordIn, and
// how late the end is known after the block's last frame is due (start time +
// block duration); and, recorded back from the sink's monitor, when the first
// frame reached the server and whether the block arrived whole. Targets for
// playback on every server set-up of scripts/with-pulse.sh: the first frame
// within 30 ms of the start call, the end known at most 150 ms after the last
// frame is due, no gaps. Times are wall-clock, polled every 0.2 ms (the
// editor polls every 100 ms on top of this).
#include <benchmark/benchmark.h>
#include <portaudio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/LowWave.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kRate = 44100;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

template <class Pred>
Clock::time_point PollUntil(Pred pred) {
    const auto limit = Clock::now() + std::chrono::seconds(10);
    while (!pred() && Clock::now() < limit) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return Clock::now();
}

// One block per iteration; output or input.
void RunBlock(benchmark::State& state, bool output) {
    const auto frames = static_cast<std::uint32_t>(state.range(0) * kRate / 1000);
    std::vector<std::int16_t> block(frames, 0);
    auto* mem = reinterpret_cast<std::uint8_t*>(block.data());
    sl::LowWave w;
    double first = 0, firstMax = 0, late = 0, lateMax = -1e9, close = 0;
    for (auto _ : state) {
        const bool ok = output ? w.OpenOut(mem, frames, 1, kRate, 16, sl::kDefaultDevice)
                               : w.OpenIn(mem, frames, 1, kRate, 16, sl::kDefaultDevice);
        if (!ok) {
            state.SkipWithError("the device did not open (is a sound server running?)");
            return;
        }
        const auto t0 = Clock::now();
        output ? w.PlayOut() : w.RecordIn();
        const auto t1 = PollUntil([&] { return (output ? w.PosOut() : w.PosIn()) > 0; });
        const auto t2 = PollUntil([&] { return output ? w.IsEndOut() : w.IsEndIn(); });
        const auto t3 = Clock::now();
        output ? w.CloseOut() : w.CloseIn();
        const auto t4 = Clock::now();
        const double due = 1000.0 * frames / kRate;
        const double l = Ms(t2 - t0) - due;
        first += Ms(t1 - t0);
        firstMax = std::max(firstMax, Ms(t1 - t0));
        late += l;
        lateMax = std::max(lateMax, l);
        close += Ms(t4 - t3);
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["first_frame_ms"] = first / n;
    state.counters["first_frame_max_ms"] = firstMax;
    state.counters["end_after_due_ms"] = late / n;
    state.counters["end_after_due_max_ms"] = lateMax;
    state.counters["close_ms"] = close / n;
}

void BM_PlayBlock(benchmark::State& state) { RunBlock(state, true); }
void BM_RecordBlock(benchmark::State& state) { RunBlock(state, false); }

// Records the sink's monitor for BM_PlayToMonitor through PortAudio itself,
// at a latency of its own, and notes when each buffer arrived. Through the
// pulse plug-in where PortAudio lists it (a PulseAudio-protocol server
// answers), else the default input.
class MonitorRecorder {
public:
    // latency: what the stream asks for, in seconds.
    MonitorRecorder(std::uint32_t frames, double latency) : rec_(frames), latency_(latency) {
        ok_ = Pa_Initialize() == paNoError;
    }
    ~MonitorRecorder() {
        Stop();
        if (ok_) Pa_Terminate();
    }
    bool Start() {
        if (!ok_) return false;
        std::fill(rec_.begin(), rec_.end(), 0);
        count_ = 0;
        arrivals_ = 0;
        overflows_ = 0;
        PaStreamParameters p{};
        p.device = Pa_GetDefaultInputDevice();
        for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i)
            if (const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
                info && info->maxInputChannels > 0 && std::string(info->name) == "pulse")
                p.device = i;
        p.channelCount = 1;
        p.sampleFormat = paInt16;
        p.suggestedLatency = latency_;
        return Pa_OpenStream(&stream_, &p, nullptr, kRate, paFramesPerBufferUnspecified, paNoFlag, &Callback, this) ==
                   paNoError &&
               Pa_StartStream(stream_) == paNoError;
    }
    void Stop() {
        if (stream_) Pa_CloseStream(stream_);
        stream_ = nullptr;
    }
    std::uint32_t Count() const { return count_.load(); }
    std::uint32_t Overflows() const { return overflows_.load(); }
    const std::vector<std::int16_t>& Recording() const { return rec_; }
    // The latest time at which frame `frame` was on the monitor: when the
    // buffer holding it arrived, less the frames that followed it there.
    // Clock::time_point::max() when it has not arrived.
    Clock::time_point Latest(std::uint32_t frame) const {
        for (std::uint32_t i = 0, n = arrivals_.load(); i < n; ++i)
            if (arrival_[i].count > frame)
                return arrival_[i].at -
                       std::chrono::microseconds(std::int64_t(arrival_[i].count - 1 - frame) * 1000000 / kRate);
        return Clock::time_point::max();
    }

private:
    static int Callback(const void* input, void*, unsigned long n, const PaStreamCallbackTimeInfo*, unsigned long flags,
                        void* user) {
        auto* self = static_cast<MonitorRecorder*>(user);
        const auto at = Clock::now();
        const std::uint32_t count = self->count_.load();
        const auto take = static_cast<std::uint32_t>(std::min<unsigned long>(n, self->rec_.size() - count));
        if (input) std::copy_n(static_cast<const std::int16_t*>(input), take, self->rec_.begin() + count);
        if (flags & paInputOverflow) self->overflows_.fetch_add(1);
        if (const std::uint32_t i = self->arrivals_.load(); i < self->arrival_.size()) {
            self->arrival_[i] = {at, count + take};
            self->arrivals_.store(i + 1);
        }
        self->count_.store(count + take);
        return count + take < self->rec_.size() ? paContinue : paComplete;
    }
    struct Arrival {
        Clock::time_point at;
        std::uint32_t count;  // frames recorded once the buffer was in
    };
    std::vector<std::int16_t> rec_;
    std::array<Arrival, 8192> arrival_{};
    std::atomic<std::uint32_t> count_{0}, arrivals_{0}, overflows_{0};
    double latency_;
    PaStream* stream_ = nullptr;
    bool ok_ = false;
};

// The block as the server has it: the monitor is recorded while a block of
// constant level (half scale) plays. monitor_first_ms is the latest time,
// after the start call, at which the block's first frame can have been on the
// monitor (it holds the recording's own delay too). A gap is a run of 1 ms or
// more below a quarter scale between the block's first and last frame in the
// recording; short_ms is what the recording lacks of the block's length: a
// tail cut off by the close (on PulseAudio a few ms are missing even when the
// stream stays open: there the monitor misses part of the start).
// record_overflows counts the recorder's own losses. Arguments: the block and
// the recorder's latency, in ms. At 100 ms the recorder asks what the
// loop-back tests' recorder asks; at 10 ms it dates the first frame more
// closely, but it also makes PipeWire's graph run in short cycles, which the
// private server, without real-time priority, misses under load: gaps
// counted then are not the player's alone.
void BM_PlayToMonitor(benchmark::State& state) {
    const auto frames = static_cast<std::uint32_t>(state.range(0) * kRate / 1000);
    const std::uint32_t recFrames = frames + kRate;  // one second more
    std::vector<std::int16_t> block(frames, 16384);
    sl::LowWave player;
    player.Ready();  // LowWave enters PortAudio first (LowWave.h)
    MonitorRecorder recorder(recFrames, state.range(1) / 1000.0);
    double first = 0, firstMax = 0, shortMs = 0;
    std::int64_t gaps = 0, overflows = 0;
    for (auto _ : state) {
        if (!player.OpenOut(reinterpret_cast<std::uint8_t*>(block.data()), frames, 1, kRate, 16, sl::kDefaultDevice) ||
            !recorder.Start()) {
            state.SkipWithError("the devices did not open (is a sound server running?)");
            return;
        }
        PollUntil([&] { return recorder.Count() >= kRate / 10; });
        const auto t0 = Clock::now();
        player.PlayOut();
        const auto t1 = PollUntil([&] { return player.IsEndOut(); });
        player.CloseOut();
        const std::uint32_t atEnd = recorder.Count();
        PollUntil([&] { return recorder.Count() >= std::min(recFrames, atEnd + kRate / 5); });
        recorder.Stop();

        const std::vector<std::int16_t>& rec = recorder.Recording();
        auto loud = [&](std::uint32_t i) { return std::abs(rec[i]) >= 8192; };
        std::uint32_t onset = 0, last = recFrames;
        while (onset < recFrames && !loud(onset)) ++onset;
        while (last > onset && !loud(last - 1)) --last;
        if (onset == recFrames) {
            state.SkipWithError("the block did not reach the monitor");
            return;
        }
        std::uint32_t quiet = 0;
        for (std::uint32_t i = onset; i < last; ++i) {
            quiet = loud(i) ? 0 : quiet + 1;
            gaps += quiet == kRate / 1000;
        }
        const double f = Ms(recorder.Latest(onset) - t0);
        first += f;
        firstMax = std::max(firstMax, f);
        shortMs += 1000.0 * (double(frames) - (last - onset)) / kRate;
        overflows += recorder.Overflows();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["monitor_first_ms"] = first / n;
    state.counters["monitor_first_max_ms"] = firstMax;
    state.counters["gaps"] = static_cast<double>(gaps);
    state.counters["short_ms"] = shortMs / n;
    state.counters["record_overflows"] = static_cast<double>(overflows);
}

// Block lengths in ms: one callback's worth, and a short selection.
BENCHMARK(BM_PlayBlock)->Arg(20)->Arg(500)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordBlock)->Arg(20)->Arg(500)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayToMonitor)
    ->Args({500, 100})
    ->Args({500, 10})
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
