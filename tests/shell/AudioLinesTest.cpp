// The play and record lines through the real sound server: the play line
// marks the frame the null sink's monitor carries (recorded back by a second
// device), the view pages forward until the user scrolls, the line goes at
// the stop; a recording shows in the view as it arrives, envelope on and off.
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/LowWave.h"
#include "audio/Transport.h"
#include "tests/shell/ShellFixture.h"
#include "view/Shared.h"
#include "view/ViewTestSupport.h"

namespace sltest {
namespace {

class AudioLines : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        Start(QString(), true);
        ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
        UsePlainColours();  // after the start, which read the settings
        W1()->LoadColors();
    }
    void TearDown() override {
        sl::g_display.envelope = false;
        ShellTest::TearDown();
    }
    int State() const { return Main()->AudioState(); }
    // After the stop: no line, the screen is the composed picture.
    void ExpectNoLine() {
        EXPECT_FALSE(W1()->AudioLineShown());
        EXPECT_EQ(W1()->AudioLineX(), -1);
        EXPECT_EQ(Shown(*W1()), W1()->ViewPicture());
    }
};

// Silence, then from frame K a tone: the monitor's recording shows where
// frame K was heard, which ties the recorder's count to the frames heard.
// At every poll the monitor has carried the played frames up to
// (recorded - (R - K)), R being where the tone starts in the recording;
// the recorder learns of them a little later, so the line runs ahead of
// that by the recorder's own delay, never behind it. The frame handed to the
// device would run a whole device latency further ahead.
TEST_F(AudioLines, PlayLineMarksTheFrameBeingHeard) {
    constexpr std::uint32_t kRate = 44100, K = kRate / 2, kFrames = kRate * 3 / 2;
    Main()->MakeNewData(kFrames, 16, 1, kRate);
    TWnd1& v = *W1();
    for (std::uint32_t i = K; i < kFrames; ++i)
        v.wave->DataWrite(i, 0, 32768 + std::int32_t(16000 * std::sin(i * 2 * M_PI * 440 / kRate)));
    v.DataChanged();
    v.ToggleFit();  // the whole buffer in view: no paging here

    std::vector<std::int16_t> rec(kRate * 3);
    sl::LowWave monitor;
    ASSERT_TRUE(monitor.OpenIn(reinterpret_cast<std::uint8_t*>(rec.data()), std::uint32_t(rec.size()), 1, kRate, 16,
                               sl::kDefaultDevice));
    monitor.RecordIn();
    QTest::qWait(100);
    Key(Qt::Key_F9);
    ASSERT_EQ(State(), sl::AudioTransport::Playing) << "no output device";
    const double latency = Main()->Device()->LatencyOut();
    EXPECT_GT(latency, 0.0);
    EXPECT_TRUE(Frame()->windowTitle().startsWith(QStringLiteral("Sonolith  Unnamed data  Play : ")));

    struct Poll {
        std::uint32_t line, recorded;
    };
    std::vector<Poll> polls;
    QElapsedTimer clock;
    clock.start();
    while (State() == sl::AudioTransport::Playing && clock.elapsed() < 10000) {
        QTest::qWait(3);
        if (State() != sl::AudioTransport::Playing) break;
        ASSERT_TRUE(v.AudioLineShown());
        // A tick of the line's own, so that the line is not a timer period old.
        Main()->LineTick();
        ASSERT_GE(v.AudioLineX(), 0) << "the line is in view at frame " << v.AudioLineFrame();
        polls.push_back({v.AudioLineFrame(), monitor.PosIn()});
    }
    ASSERT_EQ(State(), sl::AudioTransport::Idle) << "the end was reported";
    ExpectNoLine();
    QTest::qWait(300);  // the tone's start is long in the monitor's block by now
    monitor.CloseIn();

    std::uint32_t R = 0;
    while (R < rec.size() && std::abs(rec[R]) < 4000) ++R;
    ASSERT_LT(R, rec.size()) << "the monitor carried no tone";
    ASSERT_GT(R, K) << "the tone was recorded before it was played";
    const double offset = double(R) - K;
    double closest = 1e9;  // seconds the line ran ahead of the monitor, at its least
    int used = 0;
    for (const Poll& p : polls) {
        const double heard = p.recorded - offset;  // confirmed by the monitor
        if (heard < kRate / 10 || heard > kFrames - kRate / 10) continue;
        const double ahead = (p.line - heard) / kRate;
        closest = std::min(closest, ahead);
        ++used;
    }
    ASSERT_GT(used, 50);
    EXPECT_LT(closest, latency / 2) << "the line runs a device latency ahead of the sound";
    EXPECT_GT(closest, -latency / 2) << "the line runs behind the sound";
    RecordProperty("closest_ms", std::to_string(closest * 1000));
}

// Zoom 1 shows some 70 ms of an 11025 Hz buffer: the view pages several
// times a second, and the line is in view after every turn. A click on the
// scroll bar ends the paging for this playback.
TEST_F(AudioLines, ViewPagesForwardUntilTheUserScrolls) {
    Main()->MakeNewData(11025 * 3, 8, 1, 11025);
    TWnd1& v = *W1();
    ASSERT_FALSE(v.IsFit());
    Key(Qt::Key_F9);
    ASSERT_EQ(State(), sl::AudioTransport::Playing) << "no output device";
    std::uint32_t pos = v.scrollPos;
    int pages = 0;
    bool inView = true;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            inView = inView && v.AudioLineX() >= 0;
            if (v.scrollPos != pos) ++pages;
            pos = v.scrollPos;
            return pages >= 4 || State() != sl::AudioTransport::Playing;
        },
        5000));
    EXPECT_GE(pages, 4);
    EXPECT_TRUE(inView) << "the line left the view";

    QScrollBar* sb = v.ScrollBar();
    QTest::mouseClick(sb, Qt::LeftButton, Qt::NoModifier, QPoint(5, sb->height() / 2));  // the left arrow
    const std::uint32_t scrolled = v.scrollPos;
    EXPECT_LT(scrolled, pos);
    const std::uint32_t right = v.XToFrame(v.ClientWidth() - 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.AudioLineFrame() > right + 2205; }, 3000));  // 0.2 s past the edge
    ASSERT_EQ(State(), sl::AudioTransport::Playing);
    EXPECT_EQ(v.scrollPos, scrolled) << "paged after the user's scroll";
    EXPECT_EQ(v.AudioLineX(), -1);
    Key(Qt::Key_F9);
    ASSERT_EQ(State(), sl::AudioTransport::Idle);
    ExpectNoLine();
}

// A loud buffer recorded over from the server's silent monitor: while the
// recording runs, the columns before the record line are quiet, those after
// it still loud, and the line is drawn over the picture.
class AudioLinesRecording : public AudioLines, public ::testing::WithParamInterface<bool> {};

TEST_P(AudioLinesRecording, RecordedFramesShowWhileRecording) {
    sl::g_display.envelope = GetParam();
    Main()->MakeNewData(11025 * 60, 8, 1, 11025);  // a minute: some 800 frames a column
    TWnd1& v = *W1();
    for (std::uint32_t i = 0; i < v.wave->length; ++i) v.wave->DataWrite(i, 0, i % 7 ? 30 : 230);
    v.DataChanged();
    v.ToggleFit();
    v.selStart = 200000;
    v.selEnd = 400000;
    Key(Qt::Key_F10);
    ASSERT_EQ(State(), sl::AudioTransport::Recording) << "no input device";
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.AudioLineFrame() > 200000 + 11025; }, 5000));
    ASSERT_EQ(State(), sl::AudioTransport::Recording);

    // Not a step of the event loop from here on: the picture stays as it is.
    const std::uint32_t line = v.AudioLineFrame();
    const QImage& img = v.WavePicture();
    auto loud = [&](int x) {  // a data pixel far from the centre, between the ruler's ticks
        for (int y = 16; y < img.height() - 16; ++y) {
            const std::int32_t value = v.YToValue(y);
            if (img.pixel(x, y) == kData && (value > 188 || value < 68)) return true;
        }
        return false;
    };
    int quiet = 0, still = 0;
    for (int x = 0; x < img.width(); ++x) {
        const std::uint32_t a = v.XToFrame(x), b = v.XToFrame(x + 1);
        if (a > 200000 && b < line) {
            EXPECT_FALSE(loud(x)) << "column " << x << " (frames " << a << "..) is recorded";
            ++quiet;
        }
        if (a > line + 3000 && b < 400000) {
            EXPECT_TRUE(loud(x)) << "column " << x << " (frames " << a << "..) is not recorded yet";
            ++still;
        }
    }
    EXPECT_GT(quiet, 5);
    EXPECT_GT(still, 50);
    ASSERT_GE(v.AudioLineX(), 0);
    EXPECT_EQ(Shown(v), WithLine(v, v.AudioLineX()));
    EXPECT_TRUE(Frame()->windowTitle().contains(QStringLiteral("  Record : ")));

    Key(Qt::Key_F10);
    ASSERT_EQ(State(), sl::AudioTransport::Idle);
    ExpectNoLine();
}

INSTANTIATE_TEST_SUITE_P(, AudioLinesRecording, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Envelope" : "Stepped"; });

}  // namespace
}  // namespace sltest
