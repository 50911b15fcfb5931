// Throughput of WAV reading and writing beside plain file I/O of the same
// bytes, and of the signal functions in frames per second.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "slfunc/slfunc.h"

namespace {

constexpr std::uint32_t kWavFrames = 256u * 1024 * 1024 / 4;  // 256 MiB of 16-bit stereo
constexpr std::uint32_t kFrames = 8u * 1024 * 1024;           // for the signal functions

// Plain storage, so it outlives every static object that uses it.
char g_dir[] = "/tmp/sonolith-bench-XXXXXX";

std::string Dir() {
    static const bool made = ::mkdtemp(g_dir) != nullptr;
    (void)made;
    return g_dir;
}

void Noise(WaveData& w) {
    std::uint32_t x = 12345;
    for (std::uint64_t i = 0; i < w.ByteSize(); ++i) {
        x = x * 1664525u + 1013904223u;
        w.data[i] = std::uint8_t(x >> 24);
    }
}

// The test file, written once and then kept in the page cache.
const std::string& WavFile() {
    static std::string path = [] {
        WaveData w;
        w.Make(kWavFrames, 16, 2, 44100);
        Noise(w);
        const std::string p = Dir() + "/big.wav";
        w.Write(p.c_str());
        return p;
    }();
    return path;
}

void BM_ReadWav(benchmark::State& state) {
    const std::string& path = WavFile();
    for (auto _ : state) {
        WaveData w;
        if (!w.Read(path.c_str())) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(w.data);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kWavFrames * 4);
}

void BM_PlainRead(benchmark::State& state) {
    const std::string& path = WavFile();
    const std::size_t bytes = std::size_t(kWavFrames) * 4;
    for (auto _ : state) {
        auto* block = static_cast<std::uint8_t*>(std::malloc(bytes));
        const int fd = ::open(path.c_str(), O_RDONLY);
        std::size_t done = 0;
        while (done < bytes) {
            const ssize_t n = ::pread(fd, block + done, bytes - done, off_t(44 + done));
            if (n <= 0) break;
            done += std::size_t(n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes);
}

void BM_WriteWav(benchmark::State& state) {
    WaveData w;
    w.Make(kWavFrames, 16, 2, 44100);
    Noise(w);
    const std::string path = Dir() + "/out.wav";
    for (auto _ : state)
        if (!w.Write(path.c_str())) state.SkipWithError("write failed");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kWavFrames * 4);
}

// A plain write of the same bytes, flushed to the disk as Write flushes.
void BM_PlainWrite(benchmark::State& state) {
    WaveData w;
    w.Make(kWavFrames, 16, 2, 44100);
    Noise(w);
    const std::string path = Dir() + "/plain.raw";
    const std::size_t bytes = std::size_t(w.ByteSize());
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::size_t done = 0;
        while (done < bytes) {
            const ssize_t n = ::write(fd, w.data + done, bytes - done);
            if (n <= 0) break;
            done += std::size_t(n);
        }
        ::fsync(fd);
        ::close(fd);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes);
}

void Frames(benchmark::State& state, std::uint64_t frames) {
    state.counters["frames/s"] =
        benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
}

// ConvertCopy of one channel: dst rate = src rate * num / den.
void BM_CopyWaveData(benchmark::State& state) {
    const std::uint32_t num = std::uint32_t(state.range(0)), den = std::uint32_t(state.range(1));
    WaveData src, dst;
    src.Make(kFrames, 16, 2, 22050);
    Noise(src);
    dst.Make(std::uint32_t(std::uint64_t(kFrames) * num / den), 16, 2, 22050 * num / den);
    for (auto _ : state) benchmark::DoNotOptimize(CopyWaveData(&dst, &src, 0, 0, 0, 0, 0));
    Frames(state, std::max(src.length, dst.length));
}

void BM_ReverseDataSub(benchmark::State& state) {
    WaveData w;
    w.Make(kFrames, 16, std::uint16_t(state.range(0)), 44100);
    Noise(w);
    for (auto _ : state) ReverseDataSub(&w, 0, kFrames - 1, 0);
    Frames(state, kFrames);
}

// Pitch and ChangeRamda remake their buffers: each round starts from a copy
// of the same noise, made outside the timing.
void CopyOf(const WaveData& master, WaveData& w) {
    w.Make(master.length, master.bits, master.channels, master.rate);
    std::memcpy(w.data, master.data, master.ByteSize());
}

void BM_Pitch2(benchmark::State& state) {
    WaveData master;
    master.Make(kFrames, 16, 2, 44100);
    Noise(master);
    for (auto _ : state) {
        state.PauseTiming();
        WaveData w;
        CopyOf(master, w);
        WaveData* list[] = {&w};
        state.ResumeTiming();
        Pitch(list, 1, 2.0, 0, kFrames - 1);
    }
    Frames(state, kFrames);
}

void BM_ChangeRamda1(benchmark::State& state) {
    WaveData master;
    master.Make(kFrames, 16, 2, 44100);
    Noise(master);
    for (auto _ : state) {
        state.PauseTiming();
        WaveData w, control;
        CopyOf(master, w);
        control.Make(kFrames, 16, 1, 44100);
        state.ResumeTiming();
        ChangeRamda(&w, 1.0, &control, 1.0, 0, false, 0, kFrames - 1);
    }
    Frames(state, kFrames);
}

// A control that changes on every frame (a slow sine between steps 0.5 and
// 1.5): no run of one step for the fast paths.
void BM_ChangeRamdaSine(benchmark::State& state) {
    WaveData master, sine;
    master.Make(kFrames, 16, 2, 44100);
    Noise(master);
    sine.Make(kFrames, 16, 1, 44100);
    auto* c = reinterpret_cast<std::int16_t*>(sine.data);
    for (std::uint32_t i = 0; i < kFrames; ++i) c[i] = std::int16_t(16384 + 8192 * std::sin(i * 0.001));
    for (auto _ : state) {
        state.PauseTiming();
        WaveData w, control;
        CopyOf(master, w);
        CopyOf(sine, control);
        state.ResumeTiming();
        ChangeRamda(&w, 1.0, &control, 2.0, 0, true, 0, kFrames - 1);
    }
    Frames(state, kFrames);
}

// For reading the figures above on a given machine: memcpy of the same frames.
void BM_MemcpyFrames(benchmark::State& state) {
    WaveData a, b;
    a.Make(kFrames, 16, 2, 44100);
    b.Make(kFrames, 16, 2, 44100);
    for (auto _ : state) {
        std::memcpy(b.data, a.data, a.ByteSize());
        benchmark::ClobberMemory();
    }
    Frames(state, kFrames);
}

BENCHMARK(BM_ReadWav)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteWav)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyWaveData)->Args({1, 1})->Args({2, 1})->Args({1, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReverseDataSub)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pitch2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeRamda1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeRamdaSine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFrames)->Unit(benchmark::kMillisecond);

// Removes the files once all benchmarks ran.
struct Cleanup {
    ~Cleanup() {
        if (std::strchr(g_dir, 'X') == nullptr) std::system((std::string("rm -rf '") + g_dir + "'").c_str());
    }
} cleanup;

}  // namespace

BENCHMARK_MAIN();
