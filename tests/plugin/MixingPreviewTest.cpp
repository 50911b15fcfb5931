// Mixing's preview through the real sound server: what it plays is recorded
// back from the sink's monitor by a device object of the host's own.
#include <QTest>
#include <cstdlib>

#include "audio/LowWave.h"
#include "mixing/MixingIds.h"
#include "plugin/PluginHost.h"
#include "tests/audio/AudioServer.h"
#include "tests/plugin/PluginTestSupport.h"

using plugtest::Click;
using plugtest::ModalScript;

namespace {

using namespace mixing;

class MixingPreviewTest : public plugtest::PluginShellTest {
protected:
    void SetUp() override {
        if (sl::test::AudioDisabled()) GTEST_SKIP() << "SONOLITH_NO_AUDIO=1: no sound server on this machine";
        ASSERT_TRUE(sl::test::ServerReachable()) << "run the tests under scripts/with-pulse.sh";
        PluginShellTest::SetUp();
    }
};

// Largest distance from silence among frames [from, to) of an 8-bit block.
int Loudest(const std::vector<std::uint8_t>& rec, std::uint32_t from, std::uint32_t to) {
    int loudest = 0;
    for (std::uint32_t i = from; i < to && i < rec.size(); ++i) loudest = std::max(loudest, std::abs(rec[i] - 128));
    return loudest;
}

TEST_F(MixingPreviewTest, PreviewPlaysTheMixAndASecondPressStopsIt) {
    Start();
    const std::uint32_t rate = 11025, frames = rate * 3 / 2;  // 1.5 s of a 441 Hz square wave, +-60
    W1()->NewData(frames, 8, 1, rate);
    for (std::uint32_t i = 0; i < frames; ++i) W1()->wave->DataWrite(i, 0, (i / 12) % 2 ? 188 : 68);
    W1()->selStart = W1()->selEnd = 0;

    std::vector<std::uint8_t> rec(rate * 4, 0x80);
    sl::LowWave recorder;
    ASSERT_TRUE(recorder.OpenIn(rec.data(), std::uint32_t(rec.size()), 1, rate, 8, sl::kDefaultDevice));
    recorder.RecordIn();

    std::uint32_t stoppedAt = 0, endAt = 0;
    ModalScript script({{[](QWidget* w) { return ModalScript::Titled(w, "ﾐｷｼﾝｸﾞ"); },
                         [&](QWidget* d) {
                             QTest::keyClick(sl::FindControl(d, IdDataVolume), Qt::Key_Home);  // volume 2
                             Click(d, IdPreview);
                             QTest::qWait(700);
                             Click(d, IdPreview);  // still playing: this press stops it
                             stoppedAt = recorder.PosIn();
                             QTest::qWait(900);
                             endAt = recorder.PosIn();
                             Click(d, IdCancel);
                         }}});
    EXPECT_EQ(sl::RunPlugin(MIXING_PLUGIN, *Main()->Pair(), 1, 1, Main(), Main()), 0);
    recorder.CloseIn();
    ASSERT_TRUE(script.Finished());
    ASSERT_GT(endAt, stoppedAt + rate / 2);

    // The mix at twice the data's level was heard (the data alone reaches 60).
    EXPECT_GE(Loudest(rec, 0, stoppedAt), 90);
    // Nothing once the device's latency has passed after the second press.
    EXPECT_LT(Loudest(rec, stoppedAt + rate * 4 / 10, endAt), 8);
    // The preview never touches the window, and Cancel saves no undo.
    EXPECT_EQ(W1()->wave->DataRead(12, 0), 188u);
    EXPECT_FALSE(W1()->fUndo);
}

}  // namespace
