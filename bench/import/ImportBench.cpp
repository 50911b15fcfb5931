// Importing a one-hour 44.1 kHz stereo recording (24-bit WAV and FLAC; MP3
// and Ogg Vorbis of its 16 bits) into the 16-bit buffer, and saving that hour
// as FLAC, each beside sox doing the
// same in the same run (and beside flac's own command line, for reference).
// The peak memory of an import is measured in a process of its own. The
// files are made once by sox and then stay in the page cache.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/WaveData.h"
#include "import/SoundImport.h"

extern char** environ;

namespace {

constexpr std::uint64_t kFrames = 3600ull * 44100;

char g_dir[] = "/tmp/sonolith-import-bench-XXXXXX";
std::string g_self;  // this program, for the processes that measure a peak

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

// dir/name, made once by the command line that `make` gives for that path.
using Maker = std::vector<std::string> (*)(const std::string& path);
const std::string& MadeOnce(const std::string& name, Maker make) {
    static std::map<std::string, std::string> made;
    const auto [at, fresh] = made.try_emplace(name, Dir() + "/" + name);
    if (fresh && !Run(make(at->second))) std::abort();
    return at->second;
}

// Music-like material: two tones under pink noise, so FLAC has work to do.
const std::string& Wav24() {
    return MadeOnce("hour24.wav", [](const std::string& p) {
        return std::vector<std::string>{"sox", "-V1", "-R",    "-n",   "-r",        "44100", "-c",  "2",   "-b",
                                        "24",  p,     "synth", "3600", "pinknoise", "sine",  "440", "vol", "0.5"};
    });
}
const std::string& Flac() {
    return MadeOnce("hour.flac", [](const std::string& p) {
        return std::vector<std::string>{"sox", "-V1", Wav24(), p};
    });
}

// The hour as the editor holds it (16 bits), and as a 16-bit WAV file.
WaveData& Hour16() {
    static WaveData* w = [] {
        auto* made = new WaveData;
        if (sl::ImportSound(*made, Wav24().c_str()) != sl::ImportKind::Reduced) std::abort();
        return made;
    }();
    return *w;
}
const std::string& Wav16() {
    static const std::string path = [] {
        const std::string p = Dir() + "/hour16.wav";
        if (!Hour16().Write(p.c_str())) std::abort();
        return p;
    }();
    return path;
}

// The 16-bit hour in the lossy formats (lame's VBR, sox's Vorbis).
const std::string& Mp3() {
    return MadeOnce("hour.mp3", [](const std::string& p) {
        return std::vector<std::string>{"lame", "--quiet", "-V", "2", Wav16(), p};
    });
}
const std::string& Ogg() {
    return MadeOnce("hour.ogg", [](const std::string& p) {
        return std::vector<std::string>{"sox", "-V1", Wav16(), p};
    });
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

// Runs a command line per iteration.
void Command(benchmark::State& state, const std::vector<std::string>& args) {
    for (auto _ : state)
        if (!Run(args)) state.SkipWithError("the command failed");
    state.SetItemsProcessed(std::int64_t(state.iterations() * kFrames));
}

// The baseline of the targets: sox's own conversion of the same file to 16
// bits without dither, to /dev/null, the fastest place sox can write to; and
// its raw output, which costs it no header.
void Sox(benchmark::State& state, const std::string& path) {
    Command(state, {"sox", "-V1", "-D", path, "-b", "16", "-t", "wav", "/dev/null"});
}
void SoxRaw(benchmark::State& state, const std::string& path) {
    Command(state, {"sox", "-V1", "-D", path, "-b", "16", "-t", "raw", "/dev/null"});
}

void BM_ImportWav24(benchmark::State& state) { Import(state, Wav24()); }
void BM_SoxWav24To16(benchmark::State& state) { Sox(state, Wav24()); }
void BM_SoxWav24To16Raw(benchmark::State& state) { SoxRaw(state, Wav24()); }
void BM_ImportFlac(benchmark::State& state) { Import(state, Flac()); }
void BM_SoxFlacTo16(benchmark::State& state) { Sox(state, Flac()); }
void BM_SoxFlacTo16Raw(benchmark::State& state) { SoxRaw(state, Flac()); }
void BM_FlacDecode(benchmark::State& state) { Command(state, {"flac", "-s", "-d", "-f", "-o", "/dev/null", Flac()}); }

void BM_ImportMp3(benchmark::State& state) { Import(state, Mp3()); }
void BM_SoxMp3To16(benchmark::State& state) { Sox(state, Mp3()); }
void BM_ImportOgg(benchmark::State& state) { Import(state, Ogg()); }
void BM_SoxOggTo16(benchmark::State& state) { Sox(state, Ogg()); }

BENCHMARK(BM_ImportWav24)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SoxWav24To16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SoxWav24To16Raw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportFlac)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SoxFlacTo16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SoxFlacTo16Raw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FlacDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportMp3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SoxMp3To16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ImportOgg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SoxOggTo16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Save As FLAC of the hour, beside sox and flac encoding the 16-bit WAV at
// the same level.
void BM_SaveFlac(benchmark::State& state) {
    WaveData& w = Hour16();
    const std::string out = Dir() + "/saved.flac";
    for (auto _ : state)
        if (!sl::WriteSound(w, out.c_str())) state.SkipWithError("save failed");
    state.SetItemsProcessed(std::int64_t(state.iterations() * kFrames));
}
void BM_SoxWavToFlac(benchmark::State& state) {
    Command(state, {"sox", "-V1", Wav16(), "-C", "5", Dir() + "/sox.flac"});
}
void BM_FlacEncode(benchmark::State& state) {
    Command(state, {"flac", "-s", "-f", "-5", "-o", Dir() + "/flac.flac", Wav16()});
}

BENCHMARK(BM_SaveFlac)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SoxWavToFlac)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_FlacEncode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The peak resident memory of an import in a new process (this program with
// --import), beside the bytes of the samples it decodes. The process reads
// its own peak (VmHWM): the one the system keeps for a child counts the
// memory of its parent too, which it shares until its exec.
void Peak(benchmark::State& state, const std::string& path) {
    const std::string report = Dir() + "/peak";
    for (auto _ : state)
        if (!Run({g_self, "--import", path, report})) state.SkipWithError("import failed");
    std::ifstream in(report);
    double kb = 0;
    in >> kb;
    state.counters["peak_MB"] = kb * 1024 / 1e6;
    state.counters["samples_MB"] = double(kFrames * 4) / 1e6;
}
void BM_ImportPeakWav24(benchmark::State& state) { Peak(state, Wav24()); }
void BM_ImportPeakFlac(benchmark::State& state) { Peak(state, Flac()); }

BENCHMARK(BM_ImportPeakWav24)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ImportPeakFlac)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Removes the hour-long files at exit.
struct Cleanup {
    ~Cleanup() {
        if (g_dir[sizeof g_dir - 2] != 'X') Run({"rm", "-rf", g_dir});
    }
} g_cleanup;

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--import") == 0) {
        WaveData w;
        if (!sl::Loaded(sl::ImportSound(w, argv[2]))) return 1;
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.compare(0, 6, "VmHWM:") == 0) std::ofstream(argv[3]) << std::stoull(line.substr(6)) << "\n";
        return 0;
    }
    g_self = argv[0];
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
