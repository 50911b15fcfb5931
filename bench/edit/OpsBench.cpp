// The editing operations and their undo on a one-hour 44.1 kHz stereo 16-bit
// view (158.76 M frames, 635 MB).
// Targets: each edit and its undo within 1.5x of the fastest memcpy of the
// bytes it touches into already-touched memory (BM_MemcpyTouched, part 1:
// the whole buffer, part 2: half of it, as for the delete of the middle
// half); the conversion to 22050 Hz mono within 0.5 s; the peak memory of
// delete and conversion at most 2.1 times the buffer, of the edits of one
// channel (reverse, erase, amplitude, waveform) 1.55 times, their time within
// 1.2x of that memcpy (bench/ratios.py).
//
// Memory: before each operation (a first one untimed, as after a load, then
// the timed ones) the peak resident size is reset to the current one
// (clear_refs 5); afterwards VmHWM is the operation's peak.
// Counters: peak_MB, growth over the resident size just before the
// operation; peak_x_buffer, the whole sound memory at the peak (the process
// without the hour of sound subtracted) over the 635 MB buffer.
// Part of edit_bench (its main() makes the QApplication); run these alone
// with --benchmark_filter='Delete|Reverse|Erase|Convert'.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QMainWindow>
#include <QStatusBar>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Progress.h"
#include "platform/qt/ProgressStatus.h"
#include "view/Wnd1.h"

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kHour = kRate * 3600;
constexpr double kBufferBytes = double(kHour) * 4;

// A field of /proc/self/status in bytes; -1 when unreadable.
double StatusBytes(const char* key) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    double kb = -1;
    const std::size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, n) == 0 && line[n] == ':') {
            kb = std::atof(line + n + 1);
            break;
        }
    std::fclose(f);
    return kb < 0 ? -1 : kb * 1024;
}

// Sets VmHWM back to the current resident size.
bool ResetPeak() {
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// One view holding the hour of sound, as after a load: the undo copy is one
// channel of the buffer's length.
struct Hour {
    QWidget parent;
    TWnd1* w;
    double rssWithoutSound = 0;
    Hour() {
        parent.resize(800, 300);
        w = new TWnd1(&parent, 1, nullptr, nullptr);
        w->setGeometry(0, 0, 800, 300);
        w->fActive = true;
        rssWithoutSound = StatusBytes("VmRSS");
        w->NewData(kHour, 16, 2, kRate);
        auto* s = reinterpret_cast<std::int16_t*>(w->wave->data);
        for (std::uint64_t i = 0; i < std::uint64_t(kHour) * 2; ++i) s[i] = std::int16_t((i * 37) & 0x7FFF) - 16384;
    }
    bool Intact() const { return w->wave->length == kHour && w->wave->channels == 2 && w->wave->rate == kRate; }
};

Hour& TheHour() {
    static Hour* h = new Hour;
    return *h;
}

// Times `op` on the hour; `restore` (untimed) puts the hour back with undo.
// With timeUndo the operation runs untimed and the undo is timed instead.
void RunOp(benchmark::State& state, const std::function<bool(TWnd1&)>& op, bool timeUndo) {
    Hour& h = TheHour();
    TWnd1& w = *h.w;
    if (!h.Intact()) {
        state.SkipWithError("the hour buffer is not in place");
        return;
    }
    double peakGrowth = 0, peakTotal = 0;
    bool measured = true;
    // As after a load (the undo copy a fresh one-channel block, nothing of an
    // earlier benchmark's copies in memory), the first edit untimed: the
    // peak counts it, the timed ones meet the copy's memory in place.
    w.DiscardUndo();
    w.ResetDocument();
    {
        w.selStart = w.selEnd = 0;
        measured = ResetPeak();
        const double before = StatusBytes("VmRSS");
        const bool ok = op(w);
        const double peak = StatusBytes("VmHWM");
        peakGrowth = peak - before;
        peakTotal = peak - h.rssWithoutSound;
        if (!ok) state.SkipWithError("operation failed");
        w.Undo();
        if (!h.Intact()) state.SkipWithError("undo did not restore the hour");
    }
    for (auto _ : state) {
        state.PauseTiming();
        w.selStart = w.selEnd = 0;
        if (timeUndo && !op(w)) {
            state.SkipWithError("operation failed");
            break;
        }
        measured = ResetPeak() && measured;
        const double before = StatusBytes("VmRSS");
        state.ResumeTiming();
        bool ok = true;
        if (timeUndo)
            w.Undo();
        else
            ok = op(w);
        state.PauseTiming();
        const double peak = StatusBytes("VmHWM");
        peakGrowth = std::max(peakGrowth, peak - before);
        peakTotal = std::max(peakTotal, peak - h.rssWithoutSound);
        if (!ok) {
            state.SkipWithError("operation failed");
            break;
        }
        if (!timeUndo) w.Undo();
        if (!h.Intact()) {
            state.SkipWithError("undo did not restore the hour");
            break;
        }
        state.ResumeTiming();
    }
    if (measured) {
        state.counters["peak_MB"] = peakGrowth / 1e6;
        state.counters["peak_x_buffer"] = peakTotal / kBufferBytes;
    }
}

bool DeleteMiddleHalf(TWnd1& w) { return w.DeleteRange(kHour / 4, kHour / 4 * 3 - 1); }
bool ReverseWhole(TWnd1& w) {
    w.ReverseRange(0, kHour - 1, 0);
    return true;
}
bool EraseWhole(TWnd1& w) {
    w.selStart = 0;
    w.selEnd = kHour - 1;
    w.Erase();
    return true;
}
bool ConvertTo22050Mono(TWnd1& w) { return w.ConvertFormat(16, 1, 22050); }
bool AmplitudeHalf(TWnd1& w) {
    w.selStart = 0;
    w.selEnd = kHour - 1;
    w.ScaleAmplitude(0.5, true);
    return true;
}
// The edits of one channel of the stereo hour (the shown one, channel 1).
bool AmplitudeOneChannel(TWnd1& w) {
    w.selStart = 0;
    w.selEnd = kHour - 1;
    w.ScaleAmplitude(0.5, false);
    return true;
}
// The waveform panel's write over the hour: the view's generator (its
// start values) into every frame of the channel.
bool WaveformOneChannel(TWnd1& w) {
    w.selStart = 0;
    w.selEnd = kHour - 1;
    w.ApplyFunction();
    return true;
}

void BM_DeleteMiddleHalf(benchmark::State& s) { RunOp(s, DeleteMiddleHalf, false); }
void BM_UndoDelete(benchmark::State& s) { RunOp(s, DeleteMiddleHalf, true); }
void BM_ReverseWhole(benchmark::State& s) { RunOp(s, ReverseWhole, false); }
void BM_UndoReverse(benchmark::State& s) { RunOp(s, ReverseWhole, true); }
void BM_EraseWhole(benchmark::State& s) { RunOp(s, EraseWhole, false); }
void BM_UndoErase(benchmark::State& s) { RunOp(s, EraseWhole, true); }
void BM_ConvertTo22050Mono(benchmark::State& s) { RunOp(s, ConvertTo22050Mono, false); }
void BM_UndoConvert(benchmark::State& s) { RunOp(s, ConvertTo22050Mono, true); }
// The main window whose status bar shows the progress.
void ShowStatusWindow() {
    static QMainWindow* window = [] {
        auto* m = new QMainWindow;
        m->resize(640, 400);
        m->statusBar()->show();
        m->show();
        return m;
    }();
    (void)window;
}

// The time the progress display itself takes inside an operation: each call
// of the handler the status display installs, timed, and its closing
// repaint. Its share of the operation's time is the display's cost, exact
// where a comparison of two timed runs drowns in the noise of a shared machine.
struct DisplayClock {
    sl::ProgressHandler inner = nullptr;
    void* context = nullptr;
    double seconds = 0;
    std::int64_t calls = 0;
    static void Call(int percent, void* self) {
        auto* d = static_cast<DisplayClock*>(self);
        const auto t0 = std::chrono::steady_clock::now();
        if (d->inner) d->inner(percent, d->context);
        d->seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++d->calls;
    }
};

// Runs op with its progress shown as the main window shows it; adds the
// display's seconds to `display`.
bool WithProgressShown(const char* name, const std::function<bool()>& op, DisplayClock& display) {
    auto progress = std::make_unique<sl::ProgressStatus>(QString::fromLatin1(name));
    sl::SetProgressHandler(&DisplayClock::Call, &display, &display.inner, &display.context);
    const bool ok = op();
    sl::SetProgressHandler(display.inner, display.context);
    const auto t0 = std::chrono::steady_clock::now();
    progress.reset();
    display.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return ok;
}

void DisplayCounters(benchmark::State& state, const DisplayClock& d, double operationSeconds) {
    state.counters["display_ms"] = d.seconds * 1e3 / double(state.iterations());
    state.counters["display_share"] = operationSeconds > 0 ? d.seconds / operationSeconds : 0;
    state.counters["reports"] = double(d.calls) / double(state.iterations());
}

// The conversion with its progress shown in a status bar, as the main
// window runs it: the display may cost at most 2 %.
void BM_ConvertTo22050MonoShowingProgress(benchmark::State& s) {
    ShowStatusWindow();
    DisplayClock display;
    const auto t0 = std::chrono::steady_clock::now();
    RunOp(
        s,
        [&](TWnd1& w) {
            return WithProgressShown(
                "Convert", [&] { return ConvertTo22050Mono(w); }, display);
        },
        false);
    // RunOp's untimed undo is in the wall time too: the share is a bound.
    DisplayCounters(s, display, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}

// The save of the hour with its progress shown, as the main window saves.
void BM_SaveShowingProgress(benchmark::State& state) {
    Hour& h = TheHour();
    ShowStatusWindow();
    char dir[] = "/tmp/sonolith-progress-bench-XXXXXX";
    if (!::mkdtemp(dir)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string path = std::string(dir) + "/hour.wav";
    DisplayClock display;
    double saving = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!WithProgressShown(
                "Save", [&] { return h.w->wave->Write(path.c_str()); }, display))
            state.SkipWithError("save failed");
        saving += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    DisplayCounters(state, display, saving);
    ::unlink(path.c_str());
    ::rmdir(dir);
}
void BM_AmplitudeHalf(benchmark::State& s) { RunOp(s, AmplitudeHalf, false); }
void BM_UndoAmplitude(benchmark::State& s) { RunOp(s, AmplitudeHalf, true); }
void BM_AmplitudeOneChannel(benchmark::State& s) { RunOp(s, AmplitudeOneChannel, false); }
void BM_UndoAmplitudeOneChannel(benchmark::State& s) { RunOp(s, AmplitudeOneChannel, true); }
void BM_WaveformOneChannel(benchmark::State& s) { RunOp(s, WaveformOneChannel, false); }
void BM_UndoWaveform(benchmark::State& s) { RunOp(s, WaveformOneChannel, true); }

// The baselines of the edits: memcpy of the bytes an edit touches into
// memory already touched, on one thread and split over `threads` plain
// threads.
void MemcpyTouched(benchmark::State& state, std::size_t bytes, unsigned threads) {
    std::vector<std::uint8_t> from(bytes, 1), to(bytes, 2);
    for (auto _ : state) {
        std::vector<std::thread> pool;
        auto share = [&](unsigned t) {
            const std::size_t b = bytes / threads * t, e = t + 1 == threads ? bytes : bytes / threads * (t + 1);
            std::memcpy(to.data() + b, from.data() + b, e - b);
        };
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back(share, t);
        share(0);
        for (auto& t : pool) t.join();
        benchmark::ClobberMemory();
    }
}
// The whole buffer (part 1), or half of it (part 2, as for the delete of the middle half).
void BM_MemcpyTouched(benchmark::State& state) {
    MemcpyTouched(state, std::size_t(kBufferBytes) / std::size_t(state.range(0)), unsigned(state.range(1)));
}
// The same into fresh memory (malloc'd for each run, untouched: every page
// faults in as the threads write it), as an edit that needs new memory
// meets it; the free is not timed.
void BM_MemcpyFreshMinutes(benchmark::State& state) {
    const std::size_t bytes = std::size_t(state.range(0)) * 60 * kRate * 2;
    const unsigned threads = unsigned(state.range(1));
    std::vector<std::uint8_t> from(bytes, 1);
    for (auto _ : state) {
        auto* to = static_cast<std::uint8_t*>(std::malloc(bytes));
        if (!to) {
            state.SkipWithError("no memory");
            break;
        }
        std::vector<std::thread> pool;
        auto share = [&](unsigned t) {
            const std::size_t b = bytes / threads * t, e = t + 1 == threads ? bytes : bytes / threads * (t + 1);
            std::memcpy(to + b, from.data() + b, e - b);
        };
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back(share, t);
        share(0);
        for (auto& t : pool) t.join();
        benchmark::ClobberMemory();
        state.PauseTiming();
        std::free(to);
        state.ResumeTiming();
    }
}
// Twice the buffer (what the wavelength change at magnitude 2 writes).
void BM_MemcpyTouchedTwice(benchmark::State& state) {
    MemcpyTouched(state, std::size_t(kBufferBytes) * 2, unsigned(state.range(0)));
}
// Minutes of 44.1 kHz 16-bit mono (the clipboard and paste figures of EditBench.cpp).
void BM_MemcpyTouchedMinutes(benchmark::State& state) {
    MemcpyTouched(state, std::size_t(state.range(0)) * 60 * kRate * 2, unsigned(state.range(1)));
}

#define OPS_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)
OPS_BENCH(BM_DeleteMiddleHalf);
OPS_BENCH(BM_UndoDelete);
OPS_BENCH(BM_ReverseWhole);
OPS_BENCH(BM_UndoReverse);
OPS_BENCH(BM_EraseWhole);
OPS_BENCH(BM_UndoErase);
OPS_BENCH(BM_ConvertTo22050Mono);
OPS_BENCH(BM_UndoConvert);
OPS_BENCH(BM_ConvertTo22050MonoShowingProgress);
OPS_BENCH(BM_SaveShowingProgress);
OPS_BENCH(BM_AmplitudeHalf);
OPS_BENCH(BM_UndoAmplitude);
OPS_BENCH(BM_AmplitudeOneChannel);
OPS_BENCH(BM_UndoAmplitudeOneChannel);
OPS_BENCH(BM_WaveformOneChannel);
OPS_BENCH(BM_UndoWaveform);
BENCHMARK(BM_MemcpyTouched)
    ->ArgNames({"part", "threads"})
    ->Args({1, 1})
    ->Args({1, 4})
    ->Args({1, 8})
    ->Args({2, 1})
    ->Args({2, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MemcpyTouchedTwice)->ArgName("threads")->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyFreshMinutes)
    ->ArgNames({"minutes_mono", "threads"})
    ->ArgsProduct({{210}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_MemcpyTouchedMinutes)
    ->ArgNames({"minutes_mono", "threads"})
    ->ArgsProduct({{10, 20, 60, 210}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
