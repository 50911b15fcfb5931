// The memory of the program before any edit: a new process of the real
// program opens the one-hour 44.1 kHz file in each stored format, draws its
// first picture and quits (SONOLITH_STARTUP_TIME=1); its largest resident
// size over that run, taken from outside (wait4), against the target of
// 1.05 times the samples + 80 MB (bench/ratios.py). Window2's silence is not
// written until it is needed, so it costs no memory in any format. Without
// a settings file, and with one that turns the envelope drawing on.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/support/HourFile.h"

namespace {

void BM_ResidentAfterOpen(benchmark::State& state) {
    const auto bits = std::uint16_t(state.range(0)), channels = std::uint16_t(state.range(1));
    const bool envelope = state.range(2) != 0;
    const std::string& file = bench::HourFile(bits, channels);
    const std::string ini = bench::BenchDir() + (envelope ? "/envelope.ini" : "/none.ini");
    if (envelope) std::ofstream(ini) << "[Window]\nenv=1\n";
    double rss = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::setenv("SONOLITH_STARTUP_TIME", "1", 1);
            ::setenv("SONOLITH_INI", ini.c_str(), 1);  // absent: no settings file
            ::execl(SL_PROGRAM, SL_PROGRAM, file.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        rusage usage{};
        if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program did not run to its first paint");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        rss = std::max(rss, double(usage.ru_maxrss) * 1024);
    }
    const double samples = double(bench::kHour) * channels * (bits / 8);
    state.counters["rss_MB"] = rss / 1e6;
    state.counters["samples_MB"] = samples / 1e6;
    state.counters["limit_MB"] = (1.05 * samples + 80e6) / 1e6;
}
BENCHMARK(BM_ResidentAfterOpen)
    ->ArgNames({"bits", "channels", "envelope"})
    ->ArgsProduct({{8, 16}, {1, 2}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
