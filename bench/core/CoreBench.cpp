// Throughput of the signal functions in frames per second (WAV files:
// FileBench.cpp).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "slfunc/slfunc.h"

namespace {

constexpr std::uint32_t kFrames = 8u * 1024 * 1024;  // for the signal functions

void Noise(WaveData& w) {
    std::uint32_t x = 12345;
    for (std::uint64_t i = 0; i < w.ByteSize(); ++i) {
        x = x * 1664525u + 1013904223u;
        w.data[i] = std::uint8_t(x >> 24);
    }
}

void Frames(benchmark::State& state, std::uint64_t frames) {
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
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

BENCHMARK(BM_CopyWaveData)->Args({1, 1})->Args({2, 1})->Args({1, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReverseDataSub)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pitch2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeRamda1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeRamdaSine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFrames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
