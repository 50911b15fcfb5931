// The min/max summary of a one-hour 44.1 kHz stereo 16-bit file (158.76 M
// frames, 635 MB) beside Read of the same file and a plain pread of its
// bytes. Target: Build <= 10 % of Read. Baselines: one plain pass reading
// every byte of the block, in one thread and in as many threads as Build uses.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/PeakSummary.h"
#include "core/WaveData.h"

namespace {

constexpr std::uint32_t kHour = 44100u * 3600;

// A noise file, written once and then kept in the page cache; removed at exit.
struct HourFile {
    std::string dir, path;
    HourFile() {
        WaveData w;
        w.Make(kHour, 16, 2, 44100);
        auto* s = reinterpret_cast<std::int16_t*>(w.data);
        std::uint32_t x = 1;
        for (std::uint32_t i = 0; i < kHour; ++i) {
            x = x * 1664525u + 1013904223u;
            const auto v = std::int16_t(std::int32_t(x >> 16) - 32768);
            s[2 * i] = v;
            s[2 * i + 1] = std::int16_t(v / 2);
        }
        char name[] = "/tmp/sonolith-peak-bench-XXXXXX";
        if (!::mkdtemp(name)) return;
        dir = name;
        path = dir + "/hour.wav";
        w.Write(path.c_str());
    }
    ~HourFile() {
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
};

const std::string& HourPath() {
    static HourFile file;
    return file.path;
}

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

// The plainest read of the same bytes: pread of the data into a fresh block.
void BM_PlainReadHour(benchmark::State& state) {
    const std::size_t bytes = std::size_t(kHour) * 4;
    for (auto _ : state) {
        auto* block = static_cast<std::uint8_t*>(std::malloc(bytes));
        const int fd = ::open(HourPath().c_str(), O_RDONLY);
        std::size_t done = 0;
        while (fd >= 0 && done < bytes) {
            const ssize_t n = ::pread(fd, block + done, bytes - done, off_t(44 + done));
            if (n <= 0) break;
            done += std::size_t(n);
        }
        if (fd >= 0) ::close(fd);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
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
        auto part = [&](unsigned t) {
            const std::size_t a = words * t / threads, b = words * (t + 1) / threads;
            std::uint64_t acc = 0;
            for (std::size_t i = a; i < b; ++i) acc |= p[i];
            out[t] = acc;
        };
        std::vector<std::thread> pool;
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back(part, t);
        part(0);
        for (auto& t : pool) t.join();
        benchmark::DoNotOptimize(out.data());
    }
    Bytes(state);
}

BENCHMARK(BM_ReadHour)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadHour)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildSummaryHour)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdateTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainPass)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
