// How quickly the device starts counting frames after PlayOut / RecordIn, and
// how late the end is known after the block's last frame is due (start time +
// block duration). Target: the end at most 150 ms after the last frame.
// Times are wall-clock, polled every 0.2 ms (the editor polls every 100 ms
// on top of this).
#include <benchmark/benchmark.h>

#include <chrono>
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

// Block lengths in ms: one callback's worth, and a short selection.
BENCHMARK(BM_PlayBlock)->Arg(20)->Arg(500)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordBlock)->Arg(20)->Arg(500)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
