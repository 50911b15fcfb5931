// Editing on a one-hour 44.1 kHz stereo 16-bit Window1 (158.76 M frames).
// Targets: copying a 10-minute range and inserting a 10-minute clip within
// 1 s each; the wavelength change at 30 M source frames per second or more.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <memory>

#include "document/Arithmetic.h"
#include "view/Clipboard.h"
#include "view/Wnd1.h"

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kHour = kRate * 3600;
constexpr std::uint32_t kTenMinutes = kRate * 600;

// Two views as the main window holds them; Window1 holds the hour of sound,
// Window2 a control buffer of the same length.
struct Views {
    QWidget parent;
    TWnd1* w1;
    TWnd1* w2;
    Views() {
        parent.resize(800, 600);
        w1 = new TWnd1(&parent, 1, nullptr, nullptr);
        w2 = new TWnd1(&parent, 2, nullptr, nullptr);
        w1->setGeometry(0, 0, 800, 300);
        w2->setGeometry(0, 300, 800, 300);
        w1->fActive = true;
        w1->NewData(kHour, 16, 2, kRate);
        auto* s = reinterpret_cast<std::int16_t*>(w1->wave->data);
        for (std::uint64_t i = 0; i < std::uint64_t(kHour) * 2; ++i) s[i] = std::int16_t((i * 37) & 0x7FFF) - 16384;
        w2->NewData(kHour, 16, 1, kRate);
    }
    void SetControl(std::int32_t value) {
        auto* s = reinterpret_cast<std::int16_t*>(w2->wave->data);
        for (std::uint32_t i = 0; i < kHour; ++i) s[i] = std::int16_t(value - 32768);
    }
};

Views& TheViews() {
    static Views* v = new Views;
    return *v;
}

void BM_CopyTenMinutes(benchmark::State& state) {
    Views& v = TheViews();
    v.w1->selStart = kHour / 2;
    v.w1->selEnd = kHour / 2 + kTenMinutes - 1;
    for (auto _ : state) v.w1->CopyToClipboard();
    v.w1->selStart = v.w1->selEnd = 0;
    state.counters["frames/s"] =
        benchmark::Counter(double(kTenMinutes) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CopyTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg 0: right after a load, when each view's undo copy is a one-channel
// buffer of its length. Arg 1: again after an undo, when the undo copies are
// the one-hour-ten buffers of the previous insert.
void BM_InsertTenMinutes(benchmark::State& state) {
    Views& v = TheViews();
    v.w1->selStart = 0;
    v.w1->selEnd = kTenMinutes - 1;
    v.w1->CopyToClipboard();
    for (auto _ : state) {
        state.PauseTiming();
        if (state.range(0) == 0) {
            v.w1->ResetUndo(1);
            v.w2->ResetUndo(1);
        }
        v.w1->selStart = v.w1->selEnd = kHour / 2;
        state.ResumeTiming();
        if (!sl::InsertFromClipboard(*v.w1, *v.w2)) state.SkipWithError("insert failed");
        state.PauseTiming();
        TWnd1::UndoCommand(*v.w1, *v.w2, 1);  // both back to one hour
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InsertTenMinutes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

// Control magnitude 1 (value 49152 with factor 2) keeps the length; magnitude
// 2 (factor 4) doubles it.
void BM_WavelengthWholeBuffer(benchmark::State& state) {
    Views& v = TheViews();
    const double f2 = double(state.range(0)) * 2.0;
    for (auto _ : state) {
        state.PauseTiming();
        v.SetControl(49152);
        v.w1->selStart = v.w1->selEnd = 0;
        v.w2->selStart = v.w2->selEnd = 0;
        state.ResumeTiming();
        if (!sl::ChangeWavelength(*v.w1, *v.w2, 1.0, f2)) state.SkipWithError("wavelength change failed");
        state.PauseTiming();
        TWnd1::UndoCommand(*v.w1, *v.w2, 1);
        state.ResumeTiming();
    }
    state.counters["src_frames/s"] =
        benchmark::Counter(double(kHour) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WavelengthWholeBuffer)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
