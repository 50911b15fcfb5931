// Drawing a 10-minute 44.1 kHz stereo 16-bit buffer (26.46 M frames) in an
// 800 x 300 view. Targets: Redraw in fit mode <= 2 ms at display precision
// 50 and <= 10 ms at precision 1; Redraw at zoom 1 in mid-buffer; Compose
// (selection, cursor, inactive shading) <= 1 ms.
// The one-hour buffer (158.76 M frames) fitted into the same view: envelope
// drawing (from the min/max summary) <= 2 ms, beside the stepped drawing at
// precision 50 and 1.
// The play line over the one-hour view: one move (the two columns it
// leaves and reaches painted again, the backing store flushed, no picture
// rebuilt) <= 1 ms, beside plain ways of moving the picture's bytes: a
// memcpy of the whole picture, a painter's blit of it, and the whole
// viewport painted again (what a move costs that repaints everything).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QWidget>
#include <cmath>
#include <cstring>
#include <vector>

#include "view/Shared.h"
#include "view/Wnd1.h"

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kFrames = kRate * 600;
constexpr std::uint32_t kHour = kRate * 3600;

struct View {
    QWidget parent;
    TWnd1* view;
    explicit View(std::uint32_t frames = kFrames) {
        parent.resize(820, 320);
        view = new TWnd1(&parent, 1, nullptr, nullptr);
        view->fActive = true;
        view->NewData(frames, 16, 2, kRate);
        // A swept tone with a slow envelope, so that columns differ.
        auto* s = reinterpret_cast<std::int16_t*>(view->wave->data);
        for (std::uint32_t i = 0; i < frames; ++i) {
            const double env = 0.5 + 0.5 * std::sin(i * 1e-6);
            const std::int16_t v = std::int16_t(30000 * env * std::sin(i * (0.01 + i * 1e-10)));
            s[2 * i] = v;
            s[2 * i + 1] = std::int16_t(-v);
        }
        parent.show();
        const int fw = 2 * view->frameWidth();
        view->setGeometry(0, 0, 800 + fw, 300 + fw);
        QApplication::processEvents();
    }
};

View& TheView() {
    static View* v = new View;
    return *v;
}

View& HourView() {
    static View* v = [] {
        auto* h = new View(kHour);
        h->view->ToggleFit();
        return h;
    }();
    return *v;
}

void SetUpFit(int precision) {
    TWnd1& v = *TheView().view;
    sl::g_display.precision = precision;
    if (!v.IsFit()) v.ToggleFit();
}

void BM_RedrawFit(benchmark::State& state) {
    SetUpFit(int(state.range(0)));
    TWnd1& v = *TheView().view;
    for (auto _ : state) v.Redraw();
    state.counters["client_w"] = v.ClientWidth();
    state.counters["client_h"] = v.ClientHeight();
}
BENCHMARK(BM_RedrawFit)->Arg(50)->Arg(1)->Unit(benchmark::kMillisecond);

// Arguments: envelope on (1) or off, display precision.
void BM_RedrawFitHour(benchmark::State& state) {
    TWnd1& v = *HourView().view;
    sl::g_display.envelope = state.range(0) != 0;
    sl::g_display.precision = int(state.range(1));
    v.Redraw();  // the summary is built on the first envelope drawing
    for (auto _ : state) v.Redraw();
    sl::g_display.envelope = false;
    state.counters["client_w"] = v.ClientWidth();
}
BENCHMARK(BM_RedrawFitHour)->Args({1, 50})->Args({0, 50})->Args({0, 1})->Unit(benchmark::kMillisecond);

// The plainest drawing of the same picture: filling it with one colour.
void BM_FillPicture(benchmark::State& state) {
    QImage img(800, 300, QImage::Format_RGB32);
    for (auto _ : state) {
        img.fill(0xFFFFFFFFu);
        benchmark::DoNotOptimize(img.bits());
    }
}
BENCHMARK(BM_FillPicture)->Unit(benchmark::kMillisecond);

// The ten-minute view at zoom 1 in mid-buffer.
TWnd1& Zoom1Middle() {
    TWnd1& v = *TheView().view;
    sl::g_display.precision = 50;
    if (v.IsFit()) v.ToggleFit();
    while (v.zoom < 1) v.Zoom(TWnd1::ZOOM_IN);
    while (v.zoom > 1) v.Zoom(TWnd1::ZOOM_OUT);
    v.ScrollBar()->setValue(v.ScrollBar()->maximum() / 2);
    return v;
}

void BM_RedrawZoom1Middle(benchmark::State& state) {
    TWnd1& v = Zoom1Middle();
    for (auto _ : state) v.Redraw();
    state.counters["scrollPos"] = v.scrollPos;
}
BENCHMARK(BM_RedrawZoom1Middle)->Unit(benchmark::kMillisecond);

void BM_Compose(benchmark::State& state) {
    SetUpFit(50);
    TWnd1& v = *TheView().view;
    v.selStart = kFrames / 4;
    v.selEnd = kFrames / 2;
    v.fActive = state.range(0) != 0;
    for (auto _ : state) v.Compose();
    v.fActive = true;
}
BENCHMARK(BM_Compose)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Counts the paints of a widget, so that a benchmark knows that its step
// painted what it should.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* w) : w_(w) { w->installEventFilter(this); }
    ~PaintCount() override { w_->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        paints += e->type() == QEvent::Paint;
        return false;
    }
    long paints = 0;

private:
    QWidget* w_;
};

// One move of the line by one column (argument 1: a page of the ten-minute
// buffer at zoom 1, one frame a column; 0: the fitted hour, about 200000
// frames a column), painted as the event loop paints it.
void BM_PlayLineMove(benchmark::State& state) {
    TWnd1& v = state.range(0) ? Zoom1Middle() : *HourView().view;
    v.Redraw();
    QApplication::processEvents();
    const qint64 picture = v.WavePicture().cacheKey();
    const std::uint32_t first = v.XToFrame(TWnd1::LEFT_MARGIN), last = v.XToFrame(v.ClientWidth() - 1);
    const double perColumn = double(last - first) / (v.ClientWidth() - 1 - TWnd1::LEFT_MARGIN);
    PaintCount count(v.Client());
    int column = 0;
    for (auto _ : state) {
        v.ShowAudioLine(first + std::uint32_t(column * perColumn));
        QApplication::processEvents();
        column = (column + 1) % (v.ClientWidth() - TWnd1::LEFT_MARGIN);
    }
    if (v.WavePicture().cacheKey() != picture) state.SkipWithError("a move rebuilt the picture");
    state.counters["paints_per_move"] = double(count.paints) / double(state.iterations());
    v.HideAudioLine();
    QApplication::processEvents();
}
BENCHMARK(BM_PlayLineMove)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Baselines: the view picture's bytes moved whole.
void BM_MemcpyPicture(benchmark::State& state) {
    const QImage& from = HourView().view->ViewPicture();
    std::vector<unsigned char> to(std::size_t(from.sizeInBytes()));
    for (auto _ : state) {
        std::memcpy(to.data(), from.constBits(), to.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyPicture)->Unit(benchmark::kMicrosecond);

void BM_BlitPicture(benchmark::State& state) {
    const QImage& from = HourView().view->ViewPicture();
    QImage to(from.size(), from.format());
    for (auto _ : state) {
        QPainter p(&to);
        p.drawImage(0, 0, from);
        p.end();
        benchmark::DoNotOptimize(to.bits());
    }
}
BENCHMARK(BM_BlitPicture)->Unit(benchmark::kMicrosecond);

// The whole viewport painted and flushed through the event loop.
void BM_RepaintViewport(benchmark::State& state) {
    TWnd1& v = *HourView().view;
    QApplication::processEvents();
    PaintCount count(v.Client());
    for (auto _ : state) {
        v.Client()->update();
        QApplication::processEvents();
    }
    state.counters["paints_per_step"] = double(count.paints) / double(state.iterations());
}
BENCHMARK(BM_RepaintViewport)->Unit(benchmark::kMicrosecond);

}  // namespace
