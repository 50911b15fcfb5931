// Reading and writing a one-hour 44.1 kHz WAV file, 16-bit stereo (635 MB of
// samples) and 8-bit mono (159 MB), the file in the page cache, beside the
// plain ways of moving the same bytes. The baselines are the fastest plain
// ways found by trying several: the targets are Read within 1.3x of the
// fastest plain read into fresh memory, and Write (with its flush and
// rename) within 1.3x of the fastest plain write + fsync, through the page
// cache or past it (O_DIRECT). bench/ratios.py prints the ratios of a run.
//
// Under a hypervisor that takes back memory which has lain free for a few
// seconds, the first use of such pages (page cache or fresh memory) costs a
// fault in the host: a 635 MB write then takes 1.2-1.7 s instead of 0.25 s.
// Every write benchmark therefore makes one untimed pass first,
// and BM_Write times the fastest plain write in each of its iterations too,
// so that both meet the same moments.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/support/HourFile.h"
#include "bench/support/InChild.h"
#include "bench/support/PlainRead.h"
#include "core/WaveData.h"
#include "platform/Progress.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::size_t Bytes(std::uint16_t bits, std::uint16_t channels) {
    return std::size_t(bench::kHour) * channels * (bits / 8);
}

void Processed(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

// --- reading ------------------------------------------------------------------------

void BM_Read(benchmark::State& state, std::uint16_t bits, std::uint16_t channels) {
    const std::string& path = bench::HourFile(bits, channels);
    for (auto _ : state) {
        WaveData w;
        if (!w.Read(path.c_str())) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(w.data);
    }
    Processed(state, Bytes(bits, channels));
}

// The samples read by `threads` threads, each its share in pieces of
// `piece` MiB (0: one call per thread).
void PlainRead(benchmark::State& state, std::uint16_t bits, std::uint16_t channels, bench::Memory kind) {
    const std::string& path = bench::HourFile(bits, channels);
    const unsigned threads = unsigned(state.range(0));
    const std::size_t piece = std::size_t(state.range(1)) << 20;
    for (auto _ : state) bench::PlainRead(path, Bytes(bits, channels), 44, threads, piece, kind);
    Processed(state, Bytes(bits, channels));
}
void BM_PlainRead(benchmark::State& s, std::uint16_t b, std::uint16_t c) { PlainRead(s, b, c, bench::Memory::Malloc); }
void BM_PlainReadHugePages(benchmark::State& s, std::uint16_t b, std::uint16_t c) {
    PlainRead(s, b, c, bench::Memory::HugePages);
}
void BM_PlainReadPopulated(benchmark::State& s, std::uint16_t b, std::uint16_t c) {
    PlainRead(s, b, c, bench::Memory::Populated);
}

// --- writing ------------------------------------------------------------------------

// The plain write + fsync of n bytes into a new file: `threads` threads,
// each its share in pieces of `piece` bytes (0: one call per thread), the
// bytes at file offset `offset`. The old file of that name is removed first
// and untimed.
double PlainWrite(const std::string& path, const std::uint8_t* data, std::size_t n, unsigned threads, std::size_t piece,
                  std::size_t offset) {
    ::unlink(path.c_str());
    const auto t0 = Clock::now();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bench::OnThreads(threads, [&](unsigned t) {
        const auto [b, e] = bench::Share(n, threads, t);
        const std::size_t step = piece ? piece : e - b;
        for (std::size_t at = b; at < e;) {
            const ssize_t put = ::pwrite(fd, data + at, std::min(step, e - at), off_t(offset + at));
            if (put <= 0) break;
            at += std::size_t(put);
        }
    });
    ::fsync(fd);
    ::close(fd);
    return Seconds(t0);
}

// The fastest of the plain writes below in most runs: one thread, 16 MiB
// pieces, the bytes at offset 0.
double FastestPlainWrite(const std::string& path, const std::uint8_t* data, std::size_t n) {
    return PlainWrite(path, data, n, 1, 16u << 20, 0);
}

// Open descriptors of this process.
std::size_t OpenFiles() {
    std::size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}

// Until a save's release of the file it replaced (on another thread, just
// after the save returned) is done, so that it does not slow what comes next.
void AwaitRelease(std::size_t openBefore) {
    for (int i = 0; i < 2000 && OpenFiles() > openBefore; ++i) ::usleep(500);
}

// Save over the file of the previous iteration; each iteration also times
// the fastest plain write of the same bytes (counter plain_ms), so that the
// ratio compares two writes that met the same moments of the machine.
void BM_Write(benchmark::State& state, std::uint16_t bits, std::uint16_t channels) {
    WaveData& w = bench::HourOfNoise(bits, channels);
    const std::size_t n = Bytes(bits, channels);
    const std::string path = bench::BenchDir() + "/out.wav", plain = bench::BenchDir() + "/plain.raw";
    const std::size_t open = OpenFiles();
    if (!w.Write(path.c_str())) state.SkipWithError("write failed");
    AwaitRelease(open);
    FastestPlainWrite(plain, w.data, n);
    double plainTotal = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!w.Write(path.c_str())) state.SkipWithError("write failed");
        state.SetIterationTime(Seconds(t0));
        AwaitRelease(open);
        plainTotal += FastestPlainWrite(plain, w.data, n);
    }
    state.counters["plain_ms"] = plainTotal * 1e3 / double(state.iterations());
    Processed(state, n);
    ::unlink(path.c_str());
    ::unlink(plain.c_str());
}

// The same save with a progress handler installed (the editor's shows at
// most ten a second); counter without_ms: the save without one, in the same
// iterations, the two in turns so that neither always goes first; reports:
// the handler's calls per save.
void BM_WriteShowingProgress(benchmark::State& state, std::uint16_t bits, std::uint16_t channels) {
    WaveData& w = bench::HourOfNoise(bits, channels);
    const std::string path = bench::BenchDir() + "/out.wav";
    std::int64_t reports = 0;
    auto handler = [](int, void* context) { ++*static_cast<std::int64_t*>(context); };
    const std::size_t open = OpenFiles();
    if (!w.Write(path.c_str())) state.SkipWithError("write failed");
    AwaitRelease(open);
    double without = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool shown = (turn == 0) == (state.iterations() % 2 == 0);
            sl::SetProgressHandler(shown ? +handler : nullptr, &reports);
            const auto t0 = Clock::now();
            if (!w.Write(path.c_str())) state.SkipWithError("write failed");
            const double t = Seconds(t0);
            sl::SetProgressHandler(nullptr, nullptr);
            AwaitRelease(open);
            if (shown)
                state.SetIterationTime(t);
            else
                without += t;
        }
    }
    state.counters["without_ms"] = without * 1e3 / double(state.iterations());
    state.counters["reports"] = double(reports) / double(state.iterations());
    Processed(state, Bytes(bits, channels));
    ::unlink(path.c_str());
}

// --- the first save of a process ---------------------------------------------------

// As the editor meets it: a new process opens the file, the machine idles
// for a few seconds (long enough for free memory to go back to the host),
// then one save. Beside it, each in a process of its own that read its
// file into fresh memory first: the plain overwrite of a file of the same
// bytes (open with O_TRUNC, which frees the old pages first, 16 MiB pieces,
// fsync; counter plain_ms, the baseline) and the plain write into a new
// file after the old one was removed untimed (counter new_file_ms).
void BM_FirstSave(benchmark::State& state, std::uint16_t bits, std::uint16_t channels) {
    const std::string path = bench::BenchDir() + "/first.wav", raw = bench::BenchDir() + "/first.raw",
                      fresh = bench::BenchDir() + "/first-new.raw";
    constexpr unsigned kIdle = 3;
    WaveData& noise = bench::HourOfNoise(bits, channels);
    const std::size_t n = Bytes(bits, channels);
    if (!noise.Write(path.c_str())) state.SkipWithError("write failed");
    auto plain = [n](const std::string& name, const std::uint8_t* data) {
        const auto t0 = Clock::now();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (std::size_t at = 0, piece = 16u << 20; at < n;) {
            const ssize_t put = ::pwrite(fd, data + at, std::min(piece, n - at), off_t(at));
            if (put <= 0) return -1.0;
            at += std::size_t(put);
        }
        ::fsync(fd);
        ::close(fd);
        return Seconds(t0);
    };
    plain(raw, noise.data);
    // The plain programs' open: the whole file into fresh memory.
    auto load = [&] {
        auto* block = static_cast<std::uint8_t*>(std::malloc(n));
        const int fd = ::open(raw.c_str(), O_RDONLY);
        for (std::size_t at = 0; block && fd >= 0 && at < n;) {
            const ssize_t got = ::pread(fd, block + at, n - at, off_t(at));
            if (got <= 0) break;
            at += std::size_t(got);
        }
        if (fd >= 0) ::close(fd);
        return block;
    };
    double plainTotal = 0, freshTotal = 0;
    for (auto _ : state) {
        const double save = bench::InChild([&] {
            WaveData w;
            if (!w.Read(path.c_str())) return -1.0;
            ::sleep(kIdle);
            const auto t0 = Clock::now();
            return w.Write(path.c_str()) ? Seconds(t0) : -1.0;
        });
        const double over = bench::InChild([&] {
            const std::uint8_t* block = load();
            ::sleep(kIdle);
            return block ? plain(raw, block) : -1.0;
        });
        const double created = bench::InChild([&] {
            const std::uint8_t* block = load();
            ::unlink(fresh.c_str());
            ::sleep(kIdle);
            return block ? plain(fresh, block) : -1.0;
        });
        if (save < 0 || over < 0 || created < 0) state.SkipWithError("a child failed");
        state.SetIterationTime(std::max(save, 0.0));
        plainTotal += over;
        freshTotal += created;
    }
    state.counters["plain_ms"] = plainTotal * 1e3 / double(state.iterations());
    state.counters["new_file_ms"] = freshTotal * 1e3 / double(state.iterations());
    Processed(state, n);
    for (const std::string& f : {path, raw, fresh}) ::unlink(f.c_str());
}

void BM_PlainWrite(benchmark::State& state, std::uint16_t bits, std::uint16_t channels) {
    const std::uint8_t* data = bench::HourOfNoise(bits, channels).data;
    const std::size_t n = Bytes(bits, channels);
    const unsigned threads = unsigned(state.range(0));
    const std::size_t piece = std::size_t(state.range(1)) << 20;
    const std::size_t offset = std::size_t(state.range(2));
    const std::string path = bench::BenchDir() + "/plain.raw";
    PlainWrite(path, data, n, threads, piece, offset);
    for (auto _ : state) state.SetIterationTime(PlainWrite(path, data, n, threads, piece, offset));
    Processed(state, n);
    ::unlink(path.c_str());
}

// The plain write past the page cache: O_DIRECT from aligned memory (huge
// pages with argument 1, which the kernel pins in a few steps) in 16 MiB
// pieces (the tail that is no whole block written plainly), then fsync.
void BM_DirectWrite(benchmark::State& state, std::uint16_t bits, std::uint16_t channels) {
    const std::size_t n = Bytes(bits, channels), whole = n & ~std::size_t(4095), piece = 16u << 20;
    const std::size_t align = state.range(0) ? 2u << 20 : 4096;
    auto* data = static_cast<std::uint8_t*>(std::aligned_alloc(align, (whole + 4096 + align - 1) / align * align));
    if (state.range(0)) ::madvise(data, whole, MADV_HUGEPAGE);
    std::memcpy(data, bench::HourOfNoise(bits, channels).data, n);
    const std::string path = bench::BenchDir() + "/direct.raw";
    auto once = [&] {
        ::unlink(path.c_str());
        const auto t0 = Clock::now();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_DIRECT, 0644);
        if (fd < 0) return -1.0;
        for (std::size_t at = 0; at < whole;) {
            const ssize_t put = ::pwrite(fd, data + at, std::min(piece, whole - at), off_t(at));
            if (put <= 0) break;
            at += std::size_t(put);
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_DIRECT);
        if (::pwrite(fd, data + whole, n - whole, off_t(whole)) < 0) state.SkipWithError("write failed");
        ::fsync(fd);
        ::close(fd);
        return Seconds(t0);
    };
    if (once() < 0) state.SkipWithError("no O_DIRECT here");
    for (auto _ : state) state.SetIterationTime(std::max(once(), 0.0));
    Processed(state, n);
    ::unlink(path.c_str());
    std::free(data);
}

void ReadShapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"threads", "piece_MiB"});
    for (int threads : {1, 4, 8})
        for (int piece : {0, 16}) b->Args({threads, piece});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}
// For the writes also the file offset of the samples: 0, or 44 as in the WAV file.
void WriteShapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"threads", "piece_MiB", "offset"});
    for (int threads : {1, 4})
        for (int piece : {0, 16}) b->Args({threads, piece, 0});
    b->Args({1, 16, 44});
    b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
}
void Timed(benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime(); }
void FirstSaves(benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3); }
void Saves(benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6); }

#define FORMATS(name, apply)                                \
    BENCHMARK_CAPTURE(name, stereo16, 16, 2)->Apply(apply); \
    BENCHMARK_CAPTURE(name, mono8, 8, 1)->Apply(apply)

FORMATS(BM_Read, Timed);
FORMATS(BM_PlainRead, ReadShapes);
FORMATS(BM_PlainReadHugePages, ReadShapes);
BENCHMARK_CAPTURE(BM_PlainReadPopulated, stereo16, 16, 2)->Args({8, 16})->Args({1, 0})->Apply(Timed);
FORMATS(BM_Write, Saves);
BENCHMARK_CAPTURE(BM_WriteShowingProgress, stereo16, 16, 2)->Apply(Saves);
FORMATS(BM_FirstSave, FirstSaves);
FORMATS(BM_PlainWrite, WriteShapes);
void DirectShapes(benchmark::internal::Benchmark* b) { b->ArgName("huge")->Arg(0)->Arg(1)->Apply(Saves); }
FORMATS(BM_DirectWrite, DirectShapes);

}  // namespace

BENCHMARK_MAIN();
