// Importing a one-hour 44.1 kHz stereo recording (24-bit WAV and FLAC) into
// the 16-bit buffer, beside sox converting the same file to a 16-bit WAV in
// the same run. The files are made once by sox and then stay in the page cache.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/WaveData.h"
#include "import/SoundImport.h"

extern char** environ;

namespace {

constexpr std::uint64_t kFrames = 3600ull * 44100;

char g_dir[] = "/tmp/sonolith-import-bench-XXXXXX";

std::string Dir() {
    static const bool made = ::mkdtemp(g_dir) != nullptr;
    (void)made;
    return g_dir;
}

// Runs a program and waits; true when it exited with 0.
bool Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Music-like material: two tones under pink noise, so FLAC has work to do.
const std::string& Wav24() {
    static const std::string path = [] {
        const std::string p = Dir() + "/hour24.wav";
        Run({"sox", "-V1", "-n", "-r", "44100", "-c", "2", "-b", "24", p, "synth", "3600", "pinknoise", "sine", "440",
             "vol", "0.5"});
        return p;
    }();
    return path;
}

const std::string& Flac() {
    static const std::string path = [] {
        const std::string p = Dir() + "/hour.flac";
        Run({"sox", "-V1", Wav24(), p});
        return p;
    }();
    return path;
}

void Import(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        WaveData w;
        if (sl::ImportSound(w, path.c_str()) != sl::ImportKind::Reduced || w.length != kFrames)
            state.SkipWithError("import failed");
        benchmark::DoNotOptimize(w.data);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * kFrames));
}

// The baseline: sox's own conversion of the same file to 16 bits without
// dither. Its output goes to /dev/null, the fastest place sox can write to.
void Sox(benchmark::State& state, const std::string& path) {
    for (auto _ : state)
        if (!Run({"sox", "-V1", "-D", path, "-b", "16", "-t", "wav", "/dev/null"})) state.SkipWithError("sox failed");
    state.SetItemsProcessed(std::int64_t(state.iterations() * kFrames));
}

void BM_ImportWav24(benchmark::State& state) { Import(state, Wav24()); }
void BM_SoxWav24To16(benchmark::State& state) { Sox(state, Wav24()); }
void BM_ImportFlac(benchmark::State& state) { Import(state, Flac()); }
void BM_SoxFlacTo16(benchmark::State& state) { Sox(state, Flac()); }

BENCHMARK(BM_ImportWav24)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SoxWav24To16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportFlac)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SoxFlacTo16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Removes the hour-long files at exit.
struct Cleanup {
    ~Cleanup() {
        if (g_dir[sizeof g_dir - 2] != 'X') Run({"rm", "-rf", g_dir});
    }
} g_cleanup;

}  // namespace

BENCHMARK_MAIN();
