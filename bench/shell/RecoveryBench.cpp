// The snapshot the interface thread takes for a recovery copy of a one-hour
// 44.1 kHz stereo 16-bit window (635 MB), beside the fastest memcpy of its
// bytes into memory already touched, on one thread and split over plain
// threads (BM_MemcpyTouched/threads). Target: the snapshot (a window's
// second and later, into the block of its previous one) within 1.5x of the
// fastest of them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <thread>
#include <vector>

#include "bench/support/HourFile.h"
#include "shell/Recovery.h"

namespace {

sl::RecoveryCopy HourCopy(const WaveData& hour) {
    sl::RecoveryCopy copy;
    copy.length = hour.length;
    copy.rate = hour.rate;
    copy.channels = hour.channels;
    copy.bits = hour.bits;
    return copy;
}

// Every snapshot after a window's first: into the previous snapshot's block.
void BM_RecoverySnapshot(benchmark::State& state) {
    const WaveData& hour = bench::HourOfNoise(16, 2);
    sl::RecoveryCopy first = HourCopy(hour);  // the window's first snapshot, untimed
    if (!sl::SnapshotSamples(first, hour.data)) state.SkipWithError("no memory");
    sl::RecoveryCopy::Block kept = std::move(first.owned);
    for (auto _ : state) {
        sl::RecoveryCopy copy = HourCopy(hour);
        if (!sl::SnapshotSamples(copy, hour.data, std::move(kept), hour.ByteSize())) state.SkipWithError("no memory");
        benchmark::ClobberMemory();
        kept = std::move(copy.owned);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(hour.ByteSize()));
}
BENCHMARK(BM_RecoverySnapshot)->Unit(benchmark::kMillisecond)->UseRealTime();

// A window's first snapshot: a new block, every page faulted in (for
// information; no target).
void BM_RecoverySnapshotFirst(benchmark::State& state) {
    const WaveData& hour = bench::HourOfNoise(16, 2);
    for (auto _ : state) {
        sl::RecoveryCopy copy = HourCopy(hour);
        if (!sl::SnapshotSamples(copy, hour.data)) state.SkipWithError("no memory");
        benchmark::ClobberMemory();
        state.PauseTiming();
        copy.owned.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(hour.ByteSize()));
}
BENCHMARK(BM_RecoverySnapshotFirst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

void BM_MemcpyTouched(benchmark::State& state) {
    const WaveData& hour = bench::HourOfNoise(16, 2);
    const std::size_t bytes = std::size_t(hour.ByteSize());
    std::vector<std::uint8_t> to(bytes, 2);
    const unsigned threads = unsigned(state.range(0));
    for (auto _ : state) {
        std::vector<std::thread> pool;
        auto share = [&](unsigned t) {
            const std::size_t b = bytes / threads * t, e = t + 1 == threads ? bytes : bytes / threads * (t + 1);
            std::memcpy(to.data() + b, hour.data + b, e - b);
        };
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back(share, t);
        share(0);
        for (auto& t : pool) t.join();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}
BENCHMARK(BM_MemcpyTouched)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
