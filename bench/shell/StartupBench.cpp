// Start-up time of sl with a 100 MB WAV file, from the start of the process
// to the first paint of Window1 (sl reports it with SONOLITH_STARTUP_TIME=1),
// on the offscreen platform. The wall time of the whole run (start, first
// paint, quit) is reported as well.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/WaveData.h"

namespace {

// 16-bit stereo at 44100 Hz: 25 M frames are 100 MB of samples.
const std::string& BigFile() {
    static const std::string path = [] {
        const auto dir = std::filesystem::temp_directory_path() / "sonolith-bench";
        std::filesystem::create_directories(dir);
        const std::string p = (dir / "big100mb.wav").string();
        if (!std::filesystem::exists(p)) {
            WaveData w;
            if (!w.Make(25'000'000, 16, 2, 44100)) std::abort();
            for (std::uint32_t i = 0; i < w.length; i += 7) w.DataWrite(i, 0, (i * 37) & 0xFFFF);
            if (!w.Write(p.c_str())) std::abort();
        }
        return p;
    }();
    return path;
}

void BM_StartupToFirstPaint100MB(benchmark::State& state) {
    const std::string file = BigFile();
    const auto ini = std::filesystem::temp_directory_path() / "sonolith-bench" / "bench.ini";
    const std::string cmd = "env QT_QPA_PLATFORM=offscreen SONOLITH_STARTUP_TIME=1 SONOLITH_INI='" + ini.string() +
                            "' '" SL_PROGRAM "' '" + file + "' 2>/dev/null";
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
}
BENCHMARK(BM_StartupToFirstPaint100MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
