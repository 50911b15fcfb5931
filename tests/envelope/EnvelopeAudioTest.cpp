// A recording through the real sound server writes into the view's memory
// behind the summary's back; once it stops, the envelope shows what was
// recorded.
#include <QTest>

#include "audio/Transport.h"
#include "envelope/EnvelopeScan.h"
#include "tests/shell/ShellFixture.h"

namespace sltest {
namespace {

class EnvelopeRecording : public ShellTest {
protected:
    void TearDown() override {
        sl::g_display.envelope = false;
        ShellTest::TearDown();
    }
};

TEST_F(EnvelopeRecording, ShowsTheRecordedFramesOnceItStops) {
    Start(QString(), true);
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
    UsePlainColours();
    sl::g_display.envelope = true;
    Main()->MakeNewData(11025 * 60, 8, 1, 11025);  // a minute, about 1000 frames a column
    TWnd1& w = *W1();
    for (std::uint32_t i = 0; i < w.wave->length; ++i) w.wave->DataWrite(i, 0, i % 7 ? 30 : 230);
    w.DataChanged();
    w.LoadColors();
    if (!w.IsFit()) w.ToggleFit();
    ASSERT_TRUE(envelope_test::EnvelopeMatchesScan(w));  // the summary of the loud buffer is built
    w.selStart = 200000;
    w.selEnd = 400000;
    Key(Qt::Key_F10);
    ASSERT_EQ(Main()->AudioState(), sl::AudioTransport::Recording) << "no input device";
    QTest::qWait(1500);
    Key(Qt::Key_F10);
    ASSERT_EQ(Main()->AudioState(), sl::AudioTransport::Idle);
    bool changed = false;  // the server's input is quieter than the buffer was
    for (std::uint32_t i = 200000; i <= 400000 && !changed; ++i)
        changed = w.wave->DataRead(i, 0) != (i % 7 ? 30u : 230u);
    ASSERT_TRUE(changed) << "nothing was recorded";
    EXPECT_TRUE(envelope_test::EnvelopeMatchesScan(w));
}

}  // namespace
}  // namespace sltest
