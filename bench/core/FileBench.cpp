// Reading and writing a one-hour 44.1 kHz stereo 16-bit WAV file (606 MiB of
// samples, the file in the page cache) beside the plain ways of moving the
// same bytes. The baselines are the fastest plain ways found on this
// machine: the targets are Read within 1.3x of the fastest plain read into
// fresh memory, and Write (with its flush and rename) within 1.3x of the
// fastest plain write + fsync. bench/ratios.py prints the ratios of a run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/support/PlainRead.h"
#include "core/WaveData.h"

namespace {

constexpr std::uint32_t kHour = 44100u * 3600;
constexpr std::size_t kBytes = std::size_t(kHour) * 4;

char g_dir[] = "/tmp/sonolith-file-bench-XXXXXX";

std::string Dir() {
    static const bool made = ::mkdtemp(g_dir) != nullptr;
    (void)made;
    return g_dir;
}

void Noise(std::uint8_t* p, std::size_t n) {
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        p[i] = std::uint8_t(x >> 24);
    }
}

const WaveData& HourOfNoise() {
    static WaveData* w = [] {
        auto* h = new WaveData;
        if (!h->Make(kHour, 16, 2, 44100)) std::abort();
        Noise(h->data, kBytes);
        return h;
    }();
    return *w;
}

const std::string& HourFile() {
    static const std::string path = [] {
        const std::string p = Dir() + "/hour.wav";
        if (!const_cast<WaveData&>(HourOfNoise()).Write(p.c_str())) std::abort();
        return p;
    }();
    return path;
}

// --- reading ------------------------------------------------------------------------

void BM_Read(benchmark::State& state) {
    const std::string& path = HourFile();
    for (auto _ : state) {
        WaveData w;
        if (!w.Read(path.c_str())) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(w.data);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes));
}

// The samples read by `threads` threads, each its share in pieces of
// `piece` MiB (0: one call per thread).
void PlainRead(benchmark::State& state, bench::Memory kind) {
    const std::string& path = HourFile();
    const unsigned threads = unsigned(state.range(0));
    const std::size_t piece = std::size_t(state.range(1)) << 20;
    for (auto _ : state) bench::PlainRead(path, kBytes, 44, threads, piece, kind);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes));
}
void BM_PlainRead(benchmark::State& s) { PlainRead(s, bench::Memory::Malloc); }
void BM_PlainReadHugePages(benchmark::State& s) { PlainRead(s, bench::Memory::HugePages); }
void BM_PlainReadPopulated(benchmark::State& s) { PlainRead(s, bench::Memory::Populated); }

// --- writing ------------------------------------------------------------------------

void BM_Write(benchmark::State& state) {
    auto& w = const_cast<WaveData&>(HourOfNoise());
    const std::string path = Dir() + "/out.wav";
    for (auto _ : state)
        if (!w.Write(path.c_str())) state.SkipWithError("write failed");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes));
    ::unlink(path.c_str());
}

// The same bytes written by `threads` threads in pieces (0: one call per
// thread) into a new file, then fsync.
void BM_PlainWrite(benchmark::State& state) {
    const std::uint8_t* data = HourOfNoise().data;
    const unsigned threads = unsigned(state.range(0));
    const std::size_t piece = std::size_t(state.range(1)) << 20;
    const std::size_t offset = std::size_t(state.range(2));
    const std::string path = Dir() + "/plain.raw";
    for (auto _ : state) {
        ::unlink(path.c_str());
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        bench::OnThreads(threads, [&](unsigned t) {
            const auto [b, e] = bench::Share(kBytes, threads, t);
            const std::size_t step = piece ? piece : e - b;
            for (std::size_t at = b; at < e;) {
                const ssize_t put = ::pwrite(fd, data + at, std::min(step, e - at), off_t(offset + at));
                if (put <= 0) break;
                at += std::size_t(put);
            }
        });
        ::fsync(fd);
        ::close(fd);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes));
    ::unlink(path.c_str());
}

void Shapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"threads", "piece_MiB"});
    for (int threads : {1, 4, 8})
        for (int piece : {0, 16}) b->Args({threads, piece});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}
// For the writes also the file offset of the samples: 0, or 44 as in the WAV file.
void WriteShapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"threads", "piece_MiB", "offset"});
    for (int threads : {1, 4, 8})
        for (int piece : {0, 16}) b->Args({threads, piece, 0});
    b->Args({1, 0, 44});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRead)->Apply(Shapes);
BENCHMARK(BM_PlainReadHugePages)->Apply(Shapes);
BENCHMARK(BM_PlainReadPopulated)->Args({8, 16})->Args({1, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PlainWrite)->Apply(WriteShapes)->Iterations(5);

struct Cleanup {
    ~Cleanup() {
        if (std::strchr(g_dir, 'X') == nullptr) std::system((std::string("rm -rf '") + g_dir + "'").c_str());
    }
} cleanup;

}  // namespace

BENCHMARK_MAIN();
