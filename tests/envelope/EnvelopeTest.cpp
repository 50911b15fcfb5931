// Envelope drawing of the views and the overview bar. Each picture is
// compared pixel by pixel with the envelope a frame-by-frame scan of the
// buffer gives (EnvelopeScan.h), after every kind of edit, so that a summary
// left behind by an edit shows as a wrong column.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <functional>
#include <string>

#include "document/Arithmetic.h"
#include "edit/EditFixture.h"
#include "envelope/EnvelopeScan.h"
#include "plugin/PluginApi.h"
#include "plugin/PluginHost.h"
#include "view/Clipboard.h"
#include "view/Fx.h"
#include "view/ViewTestSupport.h"

namespace {

using namespace envelope_test;

// Quiet noise whose loudness rises in a saw-tooth, with single full-scale
// frames scattered about: neighbouring columns differ, and moving frames by
// a few hundred changes the picture.
std::int32_t Sample(std::uint32_t i, std::uint16_t ch, std::uint16_t bits) {
    const std::int32_t c = bits == 8 ? 128 : 32768, top = bits == 8 ? 255 : 65535;
    std::uint32_t x = (i + 1) * 2654435761u + ch * 40503u;
    x ^= x >> 13;
    if (x % 9973 == 0) return x & 1 ? top : 0;
    const double loud = double((i + 77777u * ch) % 400000u) / 400000.0 * 0.6;
    return c + std::int32_t(loud * (double(x % 2001) - 1000.0) / 1000.0 * c);
}

// The edit tests' stand-in main window, also answering the plug-in's requests.
struct FakeMain : edit_test::FakeMain {
    std::intptr_t HandleMessage(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) override {
        if (msg == PluginSaveUndo) return sl::HandleSaveUndo(pair, l);
        if (msg == PluginSetBuffers) return sl::HandleSetBuffers(pair, l);
        return edit_test::FakeMain::HandleMessage(msg, w, l);
    }
};

constexpr std::uint32_t kFrames = 3000000;  // about 8000 frames per column of the fitted view

// Two fitted views of 400 x 200 under a stand-in main window, and an
// overview bar on Window1, envelope drawing on.
class Envelope : public ::testing::Test {
protected:
    void SetUp() override {
        UsePlainColours();
        sl::g_display.envelope = true;
        parent = std::make_unique<QWidget>();
        for (int i = 0; i < 2; ++i) {
            views[i] = new TWnd1(parent.get(), i + 1, &main, nullptr);
        }
        pair = std::make_unique<sl::DocumentPair>(*views[0], *views[1]);
        main.pair = pair.get();
        w1()->fActive = true;
        parent->resize(420, 440);
        const int fw = 2 * w1()->frameWidth();
        w1()->setGeometry(0, 0, 400 + fw, 200 + fw);
        w2()->setGeometry(0, 220, 400 + fw, 200 + fw);
        bar = new sl::TWnd5(parent.get());
        bar->move(0, 430);
        parent->show();
        (void)QTest::qWaitForWindowExposed(parent.get());
        Load(*w1(), kFrames, 16, 2);
        Load(*w2(), kFrames, 16, 1);
    }
    void TearDown() override {
        sl::g_display.envelope = false;
        main.pair = nullptr;
        pair.reset();
        parent.reset();
    }
    TWnd1* w1() { return views[0]; }
    TWnd1* w2() { return views[1]; }
    // A fresh buffer of the test signal, fitted and drawn (which builds its summary).
    void Load(TWnd1& v, std::uint32_t length, std::uint16_t bits, std::uint16_t channels) {
        v.NewData(length, bits, channels, 44100);
        for (std::uint32_t i = 0; i < length; ++i)
            for (std::uint16_t ch = 0; ch < channels; ++ch) v.wave->DataWrite(i, ch, Sample(i, ch, bits));
        v.DataChanged();
        if (!v.IsFit()) v.ToggleFit();
        v.Redraw();
    }
    // Both views, each channel, and the overview bar agree with the scan.
    void ExpectBothMatch() {
        for (TWnd1* v : views) {
            SCOPED_TRACE(testing::Message() << "Window" << v->wndNumber);
            ASSERT_LT(v->zoom, 1.0f);
            const int shown = v->channel;
            for (int ch = 0; ch < v->wave->channels; ++ch) {
                v->SetChannel(ch);
                EXPECT_TRUE(EnvelopeMatchesScan(*v)) << "channel " << ch;
            }
            v->SetChannel(shown);
        }
        bar->BindView(w1());
        EXPECT_TRUE(OverviewMatchesScan(*bar));
    }
    void Select(TWnd1& v, std::uint32_t a, std::uint32_t b) {
        v.selStart = a;
        v.selEnd = b;
    }
    void Undo() { pair->Undo(); }

    FakeMain main;
    std::unique_ptr<sl::DocumentPair> pair;
    std::unique_ptr<QWidget> parent;
    TWnd1* views[2] = {nullptr, nullptr};
    sl::TWnd5* bar = nullptr;
};

TEST_F(Envelope, FreshBuffersMatchTheScan) { ExpectBothMatch(); }

// A file or new data of the same format and length may land in the very
// block the old buffer had.
TEST_F(Envelope, LoadedFileAndNewDataOfTheSameFormat) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = dir.filePath(QStringLiteral("other.wav")).toUtf8();
    {
        WaveData other;
        ASSERT_TRUE(other.Make(kFrames, 16, 2, 44100));
        for (std::uint32_t i = 0; i < kFrames; ++i) other.DataWrite(i, 1, Sample(kFrames - 1 - i, 0, 16));
        ASSERT_TRUE(other.Write(path.constData()));
    }
    ASSERT_TRUE(w1()->LoadFile(path.constData()));
    w1()->ToggleFit();
    ExpectBothMatch();
    w1()->NewData(kFrames, 16, 2, 44100);
    w1()->ToggleFit();
    ExpectBothMatch();
}

// A recording writes silence into the block chunk after chunk, behind the
// summary's back, as the device does; each chunk reported shows at once, with
// the envelope on and off. Chunks out of view rebuild no picture, and show
// once they come into view.
TEST_F(Envelope, RecordedChunksShowAsTheyArrive) {
    for (bool envelope : {true, false}) {
        SCOPED_TRACE(envelope ? "envelope" : "stepped");
        sl::g_display.envelope = envelope;
        TWnd1& v = *w1();
        Load(v, kFrames, 16, 2);
        // The picture is the one a drawing from scratch gives.
        auto current = [&]() -> ::testing::AssertionResult {
            if (envelope) return EnvelopeMatchesScan(v);
            const QImage shown = v.WavePicture().copy();
            v.DataChanged();
            v.Redraw();
            if (shown == v.WavePicture()) return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "differs from a fresh drawing";
        };
        constexpr std::uint32_t kChunk = 70000;
        for (std::uint32_t first = 1000000; first < 1500000; first += kChunk) {
            for (std::uint32_t i = first; i < first + kChunk; ++i)
                for (std::uint16_t ch = 0; ch < 2; ++ch) v.wave->DataWrite(i, ch, 32768);
            v.FramesRecorded(first, first + kChunk - 1);
            ASSERT_TRUE(current()) << "after frame " << first + kChunk - 1;
        }
        // Zoomed in at the start: the chunk lies out of view.
        v.ToggleFit();
        const qint64 picture = v.WavePicture().cacheKey();
        for (std::uint32_t i = 2000000; i < 2100000; ++i) v.wave->DataWrite(i, 0, 65535);
        v.FramesRecorded(2000000, 2099999);
        EXPECT_EQ(v.WavePicture().cacheKey(), picture);
        v.ToggleFit();
        EXPECT_TRUE(current());
    }
}

TEST_F(Envelope, FreehandStrokeWithTheMouse) {
    w1()->SetMouseMode(sl::CM_EDITMODE);
    QWidget* c = w1()->Client();
    QTest::mousePress(c, Qt::LeftButton, Qt::NoModifier, QPoint(60, 30));
    QTest::mouseMove(c, QPoint(140, 170));
    QTest::mouseMove(c, QPoint(230, 100));
    ExpectBothMatch();  // in the middle of the stroke, too
    QTest::mouseMove(c, QPoint(200, 20));
    QTest::mouseRelease(c, Qt::LeftButton, Qt::NoModifier, QPoint(200, 20));
    ExpectBothMatch();
    Undo();
    ExpectBothMatch();
}

// Edits of one kind each, then their undo and the undo of the undo.
struct EditCase {
    const char* name;
    std::function<void(TWnd1& w1, TWnd1& w2, sl::DocumentPair& pair)> edit;
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class EnvelopeEdit : public Envelope, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EnvelopeEdit, MatchesTheScanAfterTheEditItsUndoAndRedo) {
    GetParam().edit(*w1(), *w2(), *pair);
    ExpectBothMatch();
    Undo();
    ExpectBothMatch();
    Undo();
    ExpectBothMatch();
}

void Copy(TWnd1& v, std::uint32_t a, std::uint32_t b) {
    v.selStart = a;
    v.selEnd = b;
    v.CopyToClipboard();
}

const EditCase kEdits[] = {
    {"Delete",
     [](TWnd1& a, TWnd1& b, sl::DocumentPair& p) {
         a.selStart = 400000;
         a.selEnd = 1300123;
         b.selStart = b.selEnd = 0;
         ASSERT_TRUE(p.Delete());
     }},
    {"PasteOverwrite",
     [](TWnd1& a, TWnd1&, sl::DocumentPair&) {
         Copy(a, 2000000, 2600000);
         a.selStart = a.selEnd = 100000;
         ASSERT_NE(a.PasteFromClipboard(sl::PASTE_OVERWRITE), 0u);
     }},
    {"PasteRepeated",
     [](TWnd1& a, TWnd1&, sl::DocumentPair&) {
         Copy(a, 2000000, 2030000);
         a.selStart = 500000;
         a.selEnd = 1700000;
         ASSERT_NE(a.PasteFromClipboard(sl::PASTE_REPEAT), 0u);
     }},
    {"PasteInsert",
     [](TWnd1& a, TWnd1& b, sl::DocumentPair& p) {
         Copy(a, 2000000, 2700000);
         a.selStart = a.selEnd = 300000;
         b.selStart = b.selEnd = 0;
         ASSERT_TRUE(sl::InsertFromClipboard(p, 0));
     }},
    {"InsertSilence",
     [](TWnd1& a, TWnd1&, sl::DocumentPair&) { ASSERT_TRUE(a.ChangeLength(kFrames + 900000, 1000000)); }},
    {"Shorten", [](TWnd1& a, TWnd1&, sl::DocumentPair&) { ASSERT_TRUE(a.ChangeLength(kFrames - 1100000, 0)); }},
    {"FormatTo8BitMono", [](TWnd1& a, TWnd1&, sl::DocumentPair&) { ASSERT_TRUE(a.ConvertFormat(8, 1, 44100)); }},
    {"FormatToHalfRate", [](TWnd1& a, TWnd1&, sl::DocumentPair&) { ASSERT_TRUE(a.ConvertFormat(16, 2, 22050)); }},
    {"Erase",
     [](TWnd1& a, TWnd1&, sl::DocumentPair&) {
         a.selStart = 700000;
         a.selEnd = 2100000;
         a.Erase();
     }},
    {"Reverse", [](TWnd1& a, TWnd1&, sl::DocumentPair&) { a.ReverseRange(100000, 2500000, 0); }},
    {"Amplitude",
     [](TWnd1& a, TWnd1&, sl::DocumentPair&) {
         a.selStart = 1000;
         a.selEnd = 1900000;
         a.ScaleAmplitude(2.5, true);
     }},
    {"Waveform",
     [](TWnd1& a, TWnd1&, sl::DocumentPair&) {
         a.fx->SetKind(TFx::Square);
         a.fx->SetPeriod(100000, false);
         a.selStart = 1200000;
         a.selEnd = 1500000;
         a.ApplyFunction();
     }},
    {"SumOfTheWindows",
     [](TWnd1& a, TWnd1& b, sl::DocumentPair& p) {
         a.selStart = a.selEnd = 0;
         b.selStart = 600000;
         b.selEnd = 2400000;
         ASSERT_TRUE(p.Combine(sl::COMBINE_ADD, 1.0, 1.5));
     }},
    {"WavelengthChange",
     [](TWnd1& a, TWnd1& b, sl::DocumentPair& p) {
         a.selStart = a.selEnd = 0;
         b.selStart = b.selEnd = 0;
         ASSERT_TRUE(p.ChangeWavelength(1.0, 1.0));
     }},
};

INSTANTIATE_TEST_SUITE_P(Edits, EnvelopeEdit, ::testing::ValuesIn(kEdits),
                         [](const auto& info) { return std::string(info.param.name); });

// The test plug-in's factor picks what it does (tests/plugin/TestPlugin.cpp):
// 1 adds 1 to the selection in place, 3 silences Window1 in place after a
// whole-buffer undo, 7 exchanges the two windows' blocks.
class EnvelopePlugin : public Envelope, public ::testing::WithParamInterface<int> {};

TEST_P(EnvelopePlugin, MatchesTheScanAfterThePluginAndItsUndo) {
    // 8 bits, where one step of a sample moves its pixel.
    Load(*w1(), kFrames, 8, 1);
    Load(*w2(), kFrames, 8, 1);
    Select(*w1(), 1000000, 2000000);
    ASSERT_NE(sl::RunPlugin(TEST_PLUGIN, *pair, GetParam(), 1, parent.get(), &main), 0);
    if (w1()->IsFit()) w1()->ToggleFit();
    w1()->ToggleFit();  // a plug-in may change the length
    ExpectBothMatch();
    Undo();
    ExpectBothMatch();
}

INSTANTIATE_TEST_SUITE_P(Modes, EnvelopePlugin, ::testing::Values(1, 3, 7));

// ---- what the user sees -----------------------------------------------------

// Rows of column x of the view's picture in the data colour.
std::vector<int> DataRows(const TWnd1& v, int x) {
    std::vector<int> rows;
    const QImage& img = v.WavePicture();
    for (int y = 0; y < img.height(); ++y)
        if (img.pixel(x, y) == kData) rows.push_back(y);
    return rows;
}

bool Solid(const std::vector<int>& rows, int from, int to) {
    if (rows.empty() || rows.front() > from || rows.back() < to) return false;
    return int(rows.size()) == rows.back() - rows.front() + 1;
}

TEST(EnvelopeSeen, AFittedSweepIsASolidBand) {
    ViewHarness v;
    v.SetClient(600, 240);
    // 3 s from 200 to 2000 Hz at 44.1 kHz, at 80 % of full scale.
    const double rate = 44100, seconds = 3;
    v.Fill(std::uint32_t(rate * seconds), 16, 1, 44100, [&](std::uint32_t i, std::uint16_t) {
        const double t = i / rate;
        const double phase = 2 * M_PI * (200 * t + (2000 - 200) / (2 * seconds) * t * t);
        return std::int32_t(32768 + 0.8 * 32767 * std::sin(phase));
    });
    v.view->ToggleFit();
    TWnd1& w = *v.view;
    const int top = w.ValueToY(32768 + 26000), bottom = w.ValueToY(32768 - 26000);
    const int first = w.FrameToX(0) + 1, last = w.FrameToX(w.wave->length - 1) - 1;
    auto solidColumns = [&] {
        int n = 0;
        for (int x = first; x <= last; ++x) n += Solid(DataRows(w, x), top, bottom);
        return n;
    };
    sl::g_display.envelope = true;
    w.Redraw();
    EXPECT_EQ(solidColumns(), last - first + 1);
    EXPECT_TRUE(EnvelopeMatchesScan(w));
    // The stepped drawing leaves gaps in the same sweep.
    sl::g_display.envelope = false;
    w.Redraw();
    EXPECT_LT(solidColumns(), (last - first + 1) / 2);
}

TEST(EnvelopeSeen, ASingleFrameClickShowsAtEveryZoom) {
    ViewHarness v;
    v.SetClient(400, 200);
    constexpr std::uint32_t kLength = 2000000, kClick = 1234567;
    v.Fill(kLength, 16, 1, 44100, [](std::uint32_t i, std::uint16_t) { return i == kClick ? 65535 : 32768; });
    TWnd1& w = *v.view;
    sl::g_display.envelope = true;
    const int peak = std::max(w.ValueToY(65535), 16);
    auto clickShows = [&] {
        if (kClick < w.FirstVisibleFrame()) return false;
        const int x = w.FrameToX(kClick);
        if (x >= w.ClientWidth()) return false;
        const std::vector<int> rows = DataRows(w, x);
        return !rows.empty() && rows.front() == peak;
    };
    auto showClick = [&] {
        // Scroll so that the click lies near the left edge.
        QScrollBar* sb = w.ScrollBar();
        sb->setValue(int(double(kClick) / kLength * sb->maximum()));
        ASSERT_LE(w.FirstVisibleFrame(), kClick);
    };
    w.ToggleFit();
    EXPECT_TRUE(clickShows()) << "fitted";
    EXPECT_TRUE(EnvelopeMatchesScan(w));
    {
        // The overview bar's column of the click reaches its top row (1).
        sl::TWnd5 bar;
        bar.BindView(&w);
        EXPECT_EQ(bar.WavePicture().pixel(bar.FrameToX(kClick), 1), kData);
        EXPECT_TRUE(OverviewMatchesScan(bar));
    }
    w.ToggleFit();
    while (w.Zoom(TWnd1::ZOOM_OUT)) {
    }
    for (;;) {
        showClick();
        EXPECT_TRUE(clickShows()) << "zoom " << w.zoom;
        if (w.zoom < 1) {
            EXPECT_TRUE(EnvelopeMatchesScan(w)) << "zoom " << w.zoom;
        }
        if (!w.Zoom(TWnd1::ZOOM_IN)) break;
    }
    // The stepped drawing at the widest zoom (every 99th frame) misses it
    // at one scroll position or another.
    while (w.Zoom(TWnd1::ZOOM_OUT)) {
    }
    sl::g_display.envelope = false;
    sl::g_display.precision = 99;
    showClick();
    int shown = 0;
    for (int back = 0; back < 3; ++back) {
        w.ScrollBar()->setValue(w.ScrollBar()->value() - 1);
        shown += clickShows();
    }
    EXPECT_LT(shown, 3);
    sl::g_display.precision = 50;
}

TEST(EnvelopeSeen, OffTheDrawingStaysAsItWas) {
    // The same buffer drawn with the setting off before and after envelope
    // drawings gives the same picture.
    ViewHarness v;
    v.SetClient(400, 200);
    v.Fill(500000, 8, 2, 11025, [](std::uint32_t i, std::uint16_t ch) { return Sample(i, ch, 8); });
    TWnd1& w = *v.view;
    w.ToggleFit();
    const QImage before = w.WavePicture().copy();
    sl::g_display.envelope = true;
    w.Redraw();
    EXPECT_NE(w.WavePicture(), before);
    sl::g_display.envelope = false;
    w.Redraw();
    EXPECT_EQ(w.WavePicture(), before);
}

}  // namespace
