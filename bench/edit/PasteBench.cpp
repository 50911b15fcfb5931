// Repeated paste of a clip whose rate is far above the document's: 60 s of
// 44.1 kHz 16-bit mono, a 10000-frame clip that is 1 or 100 frames long at
// the document's rate. The time must follow the frames written (2.6 M), not
// their number times the clip's length (2.6e10 sample reads for a step of 1).
// Baseline: filling the same frames with one value (std::fill), the plainest
// way to write them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "core/WaveData.h"
#include "document/Document.h"

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kFrames = kRate * 60;
constexpr std::uint32_t kClip = 10000;

// Arg: the clip's length in frames at the document's rate.
void BM_RepeatPasteOfAHighRateClip(benchmark::State& state) {
    const auto step = std::uint32_t(state.range(0));
    sl::Document doc;
    doc.wave->Make(kFrames, 16, 1, kRate);
    WaveData clip;
    clip.Make(kClip, 16, 1, std::uint32_t(std::uint64_t(kClip) * kRate / step));
    for (std::uint32_t i = 0; i < kClip; ++i) clip.DataWrite(i, 0, std::int32_t(i * 7 % 65536));
    for (auto _ : state) {
        doc.selStart = doc.selEnd = 0;
        if (doc.PasteClip(clip, sl::PASTE_REPEAT) != kFrames) state.SkipWithError("paste refused");
    }
    state.counters["frames/s"] = benchmark::Counter(double(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RepeatPasteOfAHighRateClip)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RepeatPasteBaselineFill(benchmark::State& state) {
    WaveData w;
    w.Make(kFrames, 16, 1, kRate);
    auto* s = reinterpret_cast<std::int16_t*>(w.data);
    std::int16_t v = 0;
    for (auto _ : state) {
        std::fill(s, s + kFrames, ++v);
        benchmark::DoNotOptimize(w.data);
    }
    state.counters["frames/s"] = benchmark::Counter(double(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RepeatPasteBaselineFill)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
