// The copy written, and waited for, before a recording starts: the installed
// program records from the private sound server into the data on the
// screen and is killed halfway through; the next start brings back what was
// on the screen before F10.
#include "RecoveryProgram.h"
#include "audio/AudioServer.h"

namespace {

using namespace recoverytest;

class RecoveryRecordTest : public RecoveryProgramTest {
protected:
    void SetUp() override {
        if (sl::test::AudioDisabled()) GTEST_SKIP() << "SONOLITH_NO_AUDIO=1: no sound server on this machine";
        ASSERT_TRUE(sl::test::ServerReachable()) << sl::test::PrivateServerProblem();
        RecoveryProgramTest::SetUp();
    }
};

// The milliseconds recorded so far, as the caption shows them; -1 when it
// shows no recording.
int RecordedMs(const std::string& title) {
    const std::string mark = "  Record : ";
    const std::size_t at = title.find(mark);
    return at == std::string::npos ? -1 : std::atoi(title.c_str() + at + mark.size());
}

// F10 right after a change, with no timed copy to stand in for the one
// written before the recording: killed once samples have arrived over what
// was shown, the editor leaves that copy, whole.
TEST_F(RecoveryRecordTest, KilledWhileRecordingRestoresWhatWasOnTheScreenBeforeF10) {
    // Eight seconds: the recording over the whole selection is still going
    // when the test kills the editor.
    WriteFile(wav, Riff({Chunk("fmt ", Fmt(1, 1, 11025, 8)), Chunk("data", Ramp(8 * 11025, 3))}));
    Screen before;
    {
        auto e = Start(wav, {kNoTimedCopy});
        e->AwaitStart();
        e->Change("ctrl+a");
        before = e->Change("ctrl+r");
        e->Key("F10");
        std::string title;
        ASSERT_TRUE(Await([&] { return RecordedMs(title = e->Title()) > 0; })) << title << "\n" << e->Events();
        // On the disk before the device wrote a sample.
        EXPECT_TRUE(e->HasEvent("copy 1 " + std::to_string(before.rev1))) << e->Events();
        e->Kill();
    }
    auto e = Start();
    EXPECT_TRUE(Same(Restore(*e), before));
    EXPECT_EQ(WEXITSTATUS(Quit(*e, true)), 0);
}

}  // namespace
