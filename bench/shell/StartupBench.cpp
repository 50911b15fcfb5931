// Start-up time of sl with no file, a 100 MB and a one-hour WAV file (44.1 kHz
// stereo 16-bit, 606 MiB of samples, in the page cache; and the hour in 8-bit
// mono, 151 MiB), from the start of
// the process to the first paint of Window1 (sl reports it with
// SONOLITH_STARTUP_TIME=1), on the offscreen platform; the wall time of the
// whole run (start, first paint, quit) is the benchmark's time. Beside it,
// in the same run, the plain reads of the hour's samples into fresh memory:
// the target is the first paint within 2x of the fastest of them
// (bench/ratios.py prints the ratio).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/HourFile.h"
#include "bench/support/InChild.h"
#include "bench/support/PlainRead.h"
#include "core/WaveData.h"

namespace {

// A file of `frames` frames at 44100 Hz (16-bit stereo unless told), made once.
std::string File(const char* name, std::uint32_t frames, std::uint16_t bits = 16, std::uint16_t channels = 2) {
    const std::string p = bench::BenchDir() + "/" + name;
    if (!std::filesystem::exists(p)) {
        WaveData w;
        if (!w.Make(frames, bits, channels, 44100)) std::abort();
        for (std::uint32_t i = 0; i < w.length; i += 7) w.DataWrite(i, 0, (i * 37) & 0xFFFF);
        if (!w.Write(p.c_str())) std::abort();
    }
    bench::IntoPageCache(p);
    return p;
}

const std::string& BigFile() {
    static const std::string path = File("big100mb.wav", 25'000'000);  // 100 MB of samples
    return path;
}
const std::string& HourFile() {
    static const std::string path = File("hour.wav", bench::kHour);
    return path;
}
// The 8-bit mono hour: Window2's silence there is 0x80 (written when first needed).
const std::string& Hour8File() {
    static const std::string path = File("hour8.wav", bench::kHour, 8, 1);
    return path;
}

void StartupToFirstPaint(benchmark::State& state, const std::string& file) {
    const std::filesystem::path ini = bench::BenchDir() + "/bench.ini";
    const std::string cmd = "env QT_QPA_PLATFORM=offscreen SONOLITH_STARTUP_TIME=1 SONOLITH_INI='" + ini.string() +
                            "' '" SL_PROGRAM "'" + (file.empty() ? "" : " '" + file + "'") + " 2>/dev/null";
    double paintTotal = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) {
            state.SkipWithError("cannot start sl");
            return;
        }
        long long ms = -1;
        char line[256];
        while (std::fgets(line, sizeof line, p)) std::sscanf(line, "first paint: %lld ms", &ms);
        const int rc = pclose(p);
        const auto t1 = std::chrono::steady_clock::now();
        if (rc != 0 || ms < 0) {
            state.SkipWithError("sl did not report its first paint");
            return;
        }
        paintTotal += double(ms);
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["first_paint_ms"] = benchmark::Counter(paintTotal, benchmark::Counter::kAvgIterations);
    // The largest resident size of any sl run so far (the hour's runs come last).
    rusage children{};
    ::getrusage(RUSAGE_CHILDREN, &children);
    state.counters["max_rss_MB"] = double(children.ru_maxrss) * 1024 / 1e6;
}
void BM_StartupToFirstPaintNoFile(benchmark::State& s) { StartupToFirstPaint(s, {}); }
void BM_StartupToFirstPaint100MB(benchmark::State& s) { StartupToFirstPaint(s, BigFile()); }
void BM_StartupToFirstPaintHour(benchmark::State& s) { StartupToFirstPaint(s, HourFile()); }
void BM_StartupToFirstPaintHour8Bit(benchmark::State& s) { StartupToFirstPaint(s, Hour8File()); }
BENCHMARK(BM_StartupToFirstPaintNoFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StartupToFirstPaint100MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
// Before the 16-bit hour, so that its largest resident size is its own.
BENCHMARK(BM_StartupToFirstPaintHour8Bit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StartupToFirstPaintHour)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The hour's samples read into fresh memory the plain ways (threads, pieces
// in MiB, huge pages or not): in this process, where freed memory is soon
// given out again, and in a process of its own, which like sl meets memory
// the system has to provide first.
void PlainReadHour(const benchmark::State& state, bool eightBitMono = false) {
    const auto kind = state.range(2) ? bench::Memory::HugePages : bench::Memory::Malloc;
    bench::PlainRead(eightBitMono ? Hour8File() : HourFile(), std::size_t(bench::kHour) * (eightBitMono ? 1 : 4), 44,
                     unsigned(state.range(0)), std::size_t(state.range(1)) << 20, kind);
}
void BM_PlainReadHour(benchmark::State& state) {
    for (auto _ : state) PlainReadHour(state);
}
void BM_PlainReadHour8Bit(benchmark::State& state) {
    for (auto _ : state) PlainReadHour(state, true);
}
void BM_PlainReadHourNewProcess(benchmark::State& state) {
    HourFile();
    for (auto _ : state) {
        const double seconds = bench::InChild([&] {
            const auto t0 = std::chrono::steady_clock::now();
            PlainReadHour(state);
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        });
        if (seconds < 0) {
            state.SkipWithError("plain read failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_PlainReadHour)
    ->ArgNames({"threads", "piece_MiB", "huge"})
    ->Args({1, 0, 0})
    ->Args({8, 16, 0})
    ->Args({4, 0, 1})
    ->Args({8, 0, 1})
    ->Args({8, 16, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PlainReadHour8Bit)
    ->ArgNames({"threads", "piece_MiB", "huge"})
    ->Args({8, 16, 0})
    ->Args({4, 0, 1})
    ->Args({8, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PlainReadHourNewProcess)
    ->ArgNames({"threads", "piece_MiB", "huge"})
    ->Args({8, 16, 0})
    ->Args({8, 0, 1})
    ->Args({8, 16, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// Start-up with a settings file of one 50 MB line (no WAV file): every reader
// of the settings parses the file once. Baseline: one plain read() of the
// same file, the least any reader of it can take; and the start with no
// settings file at all.
void BM_StartupWithA50MBSettingsLine(benchmark::State& state) {
    const std::filesystem::path dir = bench::BenchDir();
    const std::string original = (dir / "long-line.ini.orig").string();
    const std::string ini = (dir / "long-line.ini").string();
    if (!std::filesystem::exists(original)) {
        FILE* f = std::fopen(original.c_str(), "wb");
        if (!f) std::abort();
        std::fputs("[Window]\nw=640\nh=400\n[Junk]\nlong=", f);
        const std::string chunk(1 << 20, 'x');
        for (int i = 0; i < 50; ++i) std::fwrite(chunk.data(), 1, chunk.size(), f);
        std::fputs("\n", f);
        std::fclose(f);
    }
    auto start = [&](const std::string& settings) {
        const std::string cmd = "env QT_QPA_PLATFORM=offscreen SONOLITH_STARTUP_TIME=1 SONOLITH_INI='" + settings +
                                "' '" SL_PROGRAM "' 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return -1LL;
        long long ms = -1;
        char line[256];
        while (std::fgets(line, sizeof line, p)) std::sscanf(line, "first paint: %lld ms", &ms);
        return pclose(p) == 0 ? ms : -1LL;
    };
    double paintTotal = 0, emptyTotal = 0, readTotal = 0;
    for (auto _ : state) {
        std::filesystem::copy_file(original, ini, std::filesystem::copy_options::overwrite_existing);
        const auto r0 = std::chrono::steady_clock::now();
        FILE* f = std::fopen(ini.c_str(), "rb");
        std::string buffer(1 << 20, '\0');
        while (f && std::fread(buffer.data(), 1, buffer.size(), f) == buffer.size()) {
        }
        if (f) std::fclose(f);
        readTotal += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - r0).count();
        const auto t0 = std::chrono::steady_clock::now();
        const long long ms = start(ini);
        const auto t1 = std::chrono::steady_clock::now();
        std::filesystem::remove(dir / "none.ini");
        const long long empty = start((dir / "none.ini").string());
        if (ms < 0 || empty < 0) {
            state.SkipWithError("sl did not report its first paint");
            return;
        }
        paintTotal += double(ms);
        emptyTotal += double(empty);
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["first_paint_ms"] = benchmark::Counter(paintTotal, benchmark::Counter::kAvgIterations);
    state.counters["no_settings_first_paint_ms"] = benchmark::Counter(emptyTotal, benchmark::Counter::kAvgIterations);
    state.counters["one_read_ms"] = benchmark::Counter(readTotal, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StartupWithA50MBSettingsLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
