// Editing on a one-hour 44.1 kHz stereo 16-bit Window1 (158.76 M frames).
// Targets: select-all copy, the copy of a 10-minute range, paste and insert
// of a 10-minute clip and the undo of each within 1.5x of a memcpy of the
// bytes each writes into memory already touched (BM_MemcpyTouchedMinutes in
// OpsBench.cpp, in minutes of 16-bit mono: the clipboard block of the whole
// channel 60, of 10 minutes 10; the 10 stereo minutes pasted over 20; the
// 70 stereo and 70 mono minutes of both views after an insert 210); one
// change and its undo with a history of 50 levels as fast as with the one
// toggling undo (BM_History*). The wavelength change, the arithmetic of the
// two windows and the generator over the hour: within 2x of a memcpy of the
// bytes each writes on 8 threads into touched memory (BM_MemcpyTouched:
// part 1 the stereo hour; the wavelength change at magnitude 2 writes
// twice that, BM_MemcpyTouchedTwice).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

#include "document/Arithmetic.h"
#include "document/DocumentPair.h"
#include "platform/Memory.h"
#include "view/Clipboard.h"
#include "view/Fx.h"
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
    std::unique_ptr<sl::DocumentPair> pair;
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
        pair = std::make_unique<sl::DocumentPair>(*w1, *w2);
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

// A 10-minute clip on the clipboard (Window1's first ten minutes).
void ClipTenMinutes(Views& v) {
    v.w1->selStart = 0;
    v.w1->selEnd = kTenMinutes - 1;
    v.w1->CopyToClipboard();
    v.w1->selStart = v.w1->selEnd = kHour / 2;
}

void BM_CopyAll(benchmark::State& state) {
    Views& v = TheViews();
    v.w1->selStart = 0;
    v.w1->selEnd = kHour - 1;
    for (auto _ : state) v.w1->CopyToClipboard();
    v.w1->selStart = v.w1->selEnd = 0;
}
BENCHMARK(BM_CopyAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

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
    ClipTenMinutes(v);
    for (auto _ : state) {
        state.PauseTiming();
        if (state.range(0) == 0) {
            v.w1->ResetUndo(1);
            v.w2->ResetUndo(1);
        }
        v.w1->selStart = v.w1->selEnd = kHour / 2;
        state.ResumeTiming();
        if (!sl::InsertFromClipboard(*v.pair, sl::AvailableMemory())) state.SkipWithError("insert failed");
        state.PauseTiming();
        v.pair->Undo();  // both back to one hour
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InsertTenMinutes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

// The paste of the clip over the middle of the hour (timed, then undone
// untimed) or its undo (the paste untimed).
void PasteTenMinutes(benchmark::State& state, bool timeUndo) {
    Views& v = TheViews();
    ClipTenMinutes(v);
    for (auto _ : state) {
        state.PauseTiming();
        v.w1->selStart = v.w1->selEnd = kHour / 2;
        if (timeUndo) {
            v.w1->PasteFromClipboard(sl::PASTE_OVERWRITE);
            state.ResumeTiming();
            v.pair->Undo();
        } else {
            state.ResumeTiming();
            if (v.w1->PasteFromClipboard(sl::PASTE_OVERWRITE) != kHour) state.SkipWithError("paste failed");
            state.PauseTiming();
            v.pair->Undo();
            state.ResumeTiming();
        }
    }
    v.w1->selStart = v.w1->selEnd = 0;
}
void BM_PasteTenMinutes(benchmark::State& state) { PasteTenMinutes(state, false); }
void BM_UndoPasteTenMinutes(benchmark::State& state) { PasteTenMinutes(state, true); }
BENCHMARK(BM_PasteTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_UndoPasteTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The undo of an insert (both views back to one hour); the insert untimed.
void BM_UndoInsertTenMinutes(benchmark::State& state) {
    Views& v = TheViews();
    ClipTenMinutes(v);
    for (auto _ : state) {
        state.PauseTiming();
        v.w1->selStart = v.w1->selEnd = kHour / 2;
        if (!sl::InsertFromClipboard(*v.pair, sl::AvailableMemory())) state.SkipWithError("insert failed");
        state.ResumeTiming();
        v.pair->Undo();
    }
    v.w1->selStart = v.w1->selEnd = 0;
}
BENCHMARK(BM_UndoInsertTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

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
        if (!v.pair->ChangeWavelength(1.0, f2)) state.SkipWithError("wavelength change failed");
        state.PauseTiming();
        v.pair->Undo();
        state.ResumeTiming();
    }
    state.counters["src_frames/s"] =
        benchmark::Counter(double(kHour) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WavelengthWholeBuffer)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The arithmetic of the two one-hour windows (Window2's channel into
// Window1's shown one): it writes that channel and its undo copy, the
// bytes of the whole stereo hour. Arg: the combination type.
void BM_CombineHours(benchmark::State& state) {
    Views& v = TheViews();
    v.SetControl(40000);
    v.w1->selStart = v.w1->selEnd = 0;
    v.w2->selStart = v.w2->selEnd = 0;
    for (auto _ : state) {
        if (!v.pair->Combine(int(state.range(0)), 0.8, 1.2)) state.SkipWithError("combine failed");
        state.PauseTiming();
        v.pair->Undo();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CombineHours)
    ->ArgName("type")
    ->Arg(sl::COMBINE_ADD)
    ->Arg(sl::COMBINE_MULTIPLY)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(4);

// The generator over the hour on Window1's shown channel (as the waveform
// panel's write): that channel and its undo copy, the bytes of the whole
// stereo hour. Arg: the kind (TFx::Kind).
void BM_GeneratorHour(benchmark::State& state) {
    Views& v = TheViews();
    TFx fx;
    fx.SetKind(std::int32_t(state.range(0)));
    fx.SetPeriod(441, false);
    v.w1->selStart = v.w1->selEnd = 0;
    // Once untimed: the first change's undo copy needs memory of its own.
    v.w1->ApplyFunction();
    v.pair->Undo();
    for (auto _ : state) {
        v.w1->ApplyFunction();
        state.PauseTiming();
        v.pair->Undo();
        state.ResumeTiming();
    }
    TFx::ResetState();
}
BENCHMARK(BM_GeneratorHour)
    ->ArgName("kind")
    ->Arg(TFx::Sine)
    ->Arg(TFx::Square)
    ->Arg(TFx::Noise)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

namespace {

// One change and its undo on the hour with an undo history of 50 levels,
// beside the same with the one toggling undo (levels 1): the history keeps
// the documents' own copies and exchanges, so the pair must cost the same.
// Each iteration times the change and then its undo (counters: each alone).
// The change of an iteration drops the step the previous one undid, whose
// block the change takes again, as the toggle reuses its undo copy (a first
// change and undo run untimed).
void ChangeAndUndo(benchmark::State& state, const std::function<bool(Views&)>& change) {
    Views& v = TheViews();
    v.pair->SetHistory(int(state.range(0)), 0);
    double changing = 0, undoing = 0;
    const std::uint32_t length = v.w1->wave->length;
    // Once untimed: the first change's copy needs memory of its own.
    if (!change(v)) state.SkipWithError("the change failed");
    v.pair->Undo();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!change(v)) {
            state.SkipWithError("the change failed");
            break;
        }
        const auto t1 = std::chrono::steady_clock::now();
        v.pair->Undo();
        const auto t2 = std::chrono::steady_clock::now();
        changing += std::chrono::duration<double>(t1 - t0).count();
        undoing += std::chrono::duration<double>(t2 - t1).count();
        if (v.w1->wave->length != length) {
            state.SkipWithError("the undo did not restore the hour");
            break;
        }
    }
    state.counters["change_ms"] = changing * 1e3 / double(state.iterations());
    state.counters["undo_ms"] = undoing * 1e3 / double(state.iterations());
    v.pair->SetHistory(1, 0);
    v.w1->selStart = v.w1->selEnd = 0;
}

bool EraseHour(Views& v) {
    v.w1->selStart = 0;
    v.w1->selEnd = kHour - 1;
    v.w1->Erase();
    return true;
}
bool ReverseHour(Views& v) {
    v.w1->ReverseRange(0, kHour - 1, 0);
    return true;
}
bool ScaleHour(Views& v) {
    v.w1->selStart = 0;
    v.w1->selEnd = kHour - 1;
    v.w1->ScaleAmplitude(0.5, true);
    return true;
}
bool DeleteMiddleHalfOfBoth(Views& v) { return v.pair->DeleteFromBoth(kHour / 4, kHour / 4 * 3 - 1); }
bool PasteTenMinutesAt(Views& v) {
    v.w1->selStart = v.w1->selEnd = kHour / 2;
    return v.w1->PasteFromClipboard(sl::PASTE_OVERWRITE) == kHour;
}

void BM_HistoryErase(benchmark::State& s) { ChangeAndUndo(s, EraseHour); }
void BM_HistoryReverse(benchmark::State& s) { ChangeAndUndo(s, ReverseHour); }
void BM_HistoryAmplitude(benchmark::State& s) { ChangeAndUndo(s, ScaleHour); }
void BM_HistoryDeleteBoth(benchmark::State& s) { ChangeAndUndo(s, DeleteMiddleHalfOfBoth); }
void BM_HistoryPasteTenMinutes(benchmark::State& s) {
    ClipTenMinutes(TheViews());
    ChangeAndUndo(s, PasteTenMinutesAt);
}
#define HISTORY_BENCH(fn) \
    BENCHMARK(fn)->ArgName("levels")->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)
HISTORY_BENCH(BM_HistoryErase);
HISTORY_BENCH(BM_HistoryReverse);
HISTORY_BENCH(BM_HistoryAmplitude);
HISTORY_BENCH(BM_HistoryDeleteBoth);
HISTORY_BENCH(BM_HistoryPasteTenMinutes);

// Changes into the history (nothing to redo, so each copy needs memory of
// its own, as a user's edits one after another meet it), then the undos
// back: 3 whole-buffer erases of one channel and their undos, timed apart.
void BM_HistoryThreeChangesThenBack(benchmark::State& state) {
    Views& v = TheViews();
    double changing = 0, undoing = 0;
    for (auto _ : state) {
        v.pair->SetHistory(50, 0);
        const auto t0 = std::chrono::steady_clock::now();
        for (std::uint16_t i = 0; i < 3; ++i) {
            v.w1->SelectChannel(i % 2);
            EraseHour(v);
        }
        const auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < 3; ++i) v.pair->Undo();
        const auto t2 = std::chrono::steady_clock::now();
        changing += std::chrono::duration<double>(t1 - t0).count();
        undoing += std::chrono::duration<double>(t2 - t1).count();
        v.pair->SetHistory(1, 0);  // its copies go
        v.w1->SelectChannel(0);
    }
    state.counters["change_ms"] = changing * 1e3 / double(state.iterations()) / 3;
    state.counters["undo_ms"] = undoing * 1e3 / double(state.iterations()) / 3;
}
BENCHMARK(BM_HistoryThreeChangesThenBack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
