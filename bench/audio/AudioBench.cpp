// How quickly the device starts counting frames after PlayOut / RecordIn, and
// how late the end is known after the block's last frame is due (start time +
// block duration); and, recorded back from the sink's monitor, when the first
// frame reached the server and whether the block arrived whole. Targets for
// playback on every server set-up of scripts/with-pulse.sh: the first frame
// within 30 ms of the start call, the end known at most 150 ms after the last
// frame is due, no gaps. Times are wall-clock, polled every 0.2 ms (the
// editor polls every 100 ms on top of this).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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
    double first = 0, late = 0, lateMax = -1e9, close = 0;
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
        late += l;
        lateMax = std::max(lateMax, l);
        close += Ms(t4 - t3);
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["first_frame_ms"] = first / n;
    state.counters["end_after_due_ms"] = late / n;
    state.counters["end_after_due_max_ms"] = lateMax;
    state.counters["close_ms"] = close / n;
}

void BM_PlayBlock(benchmark::State& state) { RunBlock(state, true); }
void BM_RecordBlock(benchmark::State& state) { RunBlock(state, false); }

// The block as the server has it: a second device records the sink's monitor
// while a block of constant level (half scale) plays. Counted from the
// recorder's position at the start call, the block's onset in the recording
// bounds from above when its first frame reached the server (the bound holds
// the recording's own delay too). A gap is a run of 1 ms or more below a
// quarter scale between the block's first and last frame in the recording;
// short_ms is what the recording lacks of the block's length (a cut tail).
void BM_PlayToMonitor(benchmark::State& state) {
    const auto frames = static_cast<std::uint32_t>(state.range(0) * kRate / 1000);
    const std::uint32_t recFrames = frames + kRate;  // one second more
    std::vector<std::int16_t> block(frames, 16384), rec(recFrames);
    sl::LowWave player, recorder;
    double first = 0, firstMax = 0, shortMs = 0;
    std::int64_t gaps = 0;
    for (auto _ : state) {
        std::fill(rec.begin(), rec.end(), 0);
        if (!recorder.OpenIn(reinterpret_cast<std::uint8_t*>(rec.data()), recFrames, 1, kRate, 16,
                             sl::kDefaultDevice) ||
            !player.OpenOut(reinterpret_cast<std::uint8_t*>(block.data()), frames, 1, kRate, 16, sl::kDefaultDevice)) {
            state.SkipWithError("the devices did not open (is a sound server running?)");
            return;
        }
        recorder.RecordIn();
        PollUntil([&] { return recorder.PosIn() >= kRate / 10; });
        const std::uint32_t atStart = recorder.PosIn();
        const auto t0 = Clock::now();
        player.PlayOut();
        const auto t1 = PollUntil([&] { return player.IsEndOut(); });
        player.CloseOut();
        const std::uint32_t atEnd = recorder.PosIn();
        PollUntil([&] { return recorder.PosIn() >= std::min(recFrames, atEnd + kRate / 5); });
        recorder.CloseIn();

        auto loud = [&](std::uint32_t i) { return std::abs(rec[i]) >= 8192; };
        std::uint32_t onset = atStart, last = recFrames;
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
        const double f = 1000.0 * (onset - atStart) / kRate;
        first += f;
        firstMax = std::max(firstMax, f);
        shortMs += 1000.0 * (double(frames) - (last - onset)) / kRate;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["monitor_first_ms"] = first / n;
    state.counters["monitor_first_max_ms"] = firstMax;
    state.counters["gaps"] = static_cast<double>(gaps);
    state.counters["short_ms"] = shortMs / n;
}

// Block lengths in ms: one callback's worth, and a short selection.
BENCHMARK(BM_PlayBlock)->Arg(20)->Arg(500)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordBlock)->Arg(20)->Arg(500)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayToMonitor)->Arg(500)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
