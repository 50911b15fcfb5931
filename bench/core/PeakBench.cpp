// The min/max summary of a one-hour 44.1 kHz stereo 16-bit file (158.76 M
// frames, 635 MB) beside Read of the same file and the plain reads of its
// bytes. Target: Build <= 10 % of Read. Baselines: one plain pass reading
// every byte of the block, in one thread and in as many threads as Build
// uses.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/HourFile.h"
#include "bench/support/PlainRead.h"
#include "core/PeakSummary.h"
#include "core/WaveData.h"

namespace {

using bench::kHour;

// The hour of noise as a file, kept in the page cache.
const std::string& HourPath() { return bench::HourFile(16, 2); }

WaveData& Loaded() {
    static WaveData* w = [] {
        auto* d = new WaveData;
        d->Read(HourPath().c_str());
        return d;
    }();
    return *w;
}

void Bytes(benchmark::State& state) { state.SetBytesProcessed(std::int64_t(state.iterations()) * kHour * 4); }

void BM_ReadHour(benchmark::State& state) {
    for (auto _ : state) {
        WaveData w;
        if (!w.Read(HourPath().c_str())) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(w.data);
    }
    Bytes(state);
}

void BM_BuildSummaryHour(benchmark::State& state) {
    WaveData& w = Loaded();
    sl::PeakSummary s;
    for (auto _ : state)
        if (!s.Build(w)) state.SkipWithError("build failed");
    state.counters["summary_bytes"] = double(s.Bytes());
    Bytes(state);
}

// The plain read of the same bytes into fresh memory, in the shapes the
// file benchmarks try (one thread in one call; threads, each in pieces).
void BM_PlainReadHour(benchmark::State& state) {
    const unsigned threads = unsigned(state.range(0));
    const std::size_t piece = std::size_t(state.range(1)) << 20;
    for (auto _ : state)
        bench::PlainRead(HourPath(), std::size_t(kHour) * 4, 44, threads, piece, bench::Memory::Malloc);
    Bytes(state);
}

// One edit's update: ten minutes in the middle.
void BM_UpdateTenMinutes(benchmark::State& state) {
    WaveData& w = Loaded();
    sl::PeakSummary s;
    s.Build(w);
    for (auto _ : state) s.Update(kHour / 2, kHour / 2 + 44100u * 600);
}

// Every byte of the block read once: an OR of 64-bit words over `threads`
// equal parts.
void BM_PlainPass(benchmark::State& state) {
    WaveData& w = Loaded();
    const unsigned threads = unsigned(state.range(0));
    const std::size_t words = std::size_t(w.ByteSize() / 8);
    const auto* p = reinterpret_cast<const std::uint64_t*>(w.data);
    std::vector<std::uint64_t> out(threads);
    for (auto _ : state) {
        bench::OnThreads(threads, [&](unsigned t) {
            const auto [a, b] = bench::Share(words, threads, t);
            std::uint64_t acc = 0;
            for (std::size_t i = a; i < b; ++i) acc |= p[i];
            out[t] = acc;
        });
        benchmark::DoNotOptimize(out.data());
    }
    Bytes(state);
}

BENCHMARK(BM_ReadHour)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadHour)
    ->ArgNames({"threads", "piece_MiB"})
    ->Args({1, 0})
    ->Args({8, 16})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BuildSummaryHour)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdateTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainPass)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
