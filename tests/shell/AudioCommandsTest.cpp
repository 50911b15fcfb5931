// Play and record through the real sound server: F9/F10 start and stop,
// either key stops either activity, an edit stops what runs, the caption
// carries the position, recording takes its undo copy first.
#include <QStatusBar>
#include <QTest>

#include "audio/LowWave.h"
#include "audio/Transport.h"
#include "platform/Beep.h"
#include "shell/Commands.h"
#include "tests/shell/ShellFixture.h"
#include "view/Shared.h"

namespace sltest {
namespace {

class AudioCommandsTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        Start(QString(), true);
        ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
        Main()->MakeNewData(11025 * 3, 8, 1, 11025);  // 3 s
    }
    int State() const { return Main()->AudioState(); }
};

// A device that cannot be opened: the beep stays, and the status bar says
// which device and why, in PortAudio's words.
TEST_F(AudioCommandsTest, ARefusedDeviceSaysWhyInTheStatusBar) {
    struct Case {
        Qt::Key key;
        std::uint32_t out, in, rate;
        const char* message;
        const char* reason;  // null: any reason PortAudio gives
    };
    const sl::DeviceNumbers saved = sl::g_devices;
    // (Playback goes to the default device and an unknown number keeps the
    // last one, so a rate no device takes is what refuses.)
    for (const Case& c : {Case{Qt::Key_F10, saved.out, saved.in, 1, "録音ﾃﾞﾊﾞｲｽを開けません: ", "Invalid sample rate"},
                          Case{Qt::Key_F9, saved.out, saved.in, 1, "再生ﾃﾞﾊﾞｲｽを開けません: ", nullptr}}) {
        sl::g_devices.out = c.out;
        sl::g_devices.in = c.in;
        Main()->MakeNewData(2000, 8, 1, c.rate);
        Frame()->statusBar()->clearMessage();
        const std::uint64_t beeps = sl::BeepCount();
        Key(c.key);
        EXPECT_EQ(State(), sl::AudioTransport::Idle) << c.rate;
        EXPECT_GT(sl::BeepCount(), beeps) << c.rate;
        const QString text = Frame()->statusBar()->currentMessage();
        const QString want = QString::fromUtf8(c.message);
        EXPECT_TRUE(text.startsWith(want)) << text.toStdString();
        if (c.reason)
            EXPECT_EQ(text, want + QString::fromLatin1(c.reason));
        else
            EXPECT_GT(text.size(), want.size()) << text.toStdString();
    }
    sl::g_devices = saved;
}

TEST_F(AudioCommandsTest, EitherKeyStopsEitherActivity) {
    Key(Qt::Key_F9);
    ASSERT_EQ(State(), sl::AudioTransport::Playing) << "no output device";
    EXPECT_TRUE(Frame()->windowTitle().startsWith(QStringLiteral("Sonolith  Unnamed data  Play : ")));
    EXPECT_FALSE(app->Commands()->Action(sl::CM_RECORD)->isEnabled());
    EXPECT_TRUE(app->Commands()->Action(sl::CM_PLAY)->isChecked());
    Key(Qt::Key_F10);  // stops the playback, starts nothing
    EXPECT_EQ(State(), sl::AudioTransport::Idle);
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Sonolith  Unnamed data"));

    W1()->selStart = 100;
    W1()->selEnd = 5000;
    Key(Qt::Key_F10);
    ASSERT_EQ(State(), sl::AudioTransport::Recording) << "no input device";
    // The undo copy of the range came first.
    EXPECT_TRUE(W1()->fUndo);
    EXPECT_EQ(W1()->undoStart, 100u);
    EXPECT_EQ(W1()->undoEnd, 5000u);
    EXPECT_TRUE(Main()->IsModified());
    EXPECT_TRUE(Frame()->windowTitle().contains(QStringLiteral("  Record : ")));
    Key(Qt::Key_F9);
    EXPECT_EQ(State(), sl::AudioTransport::Idle);
}

// A device that refuses the format: F10 beeps and stays idle, and the data,
// the changed flags and the program's one undo copy stay as they were.
TEST_F(AudioCommandsTest, ARecordingThatCannotStartTouchesNoUndoAndNoFlag) {
    W1()->NewData(2000, 16, 2, 4000000000u);  // a rate no sound server takes
    W2()->SaveUndoRange(0, 10, 1);            // the undo copy lives in Window2
    ASSERT_EQ(Main()->UndoOwner(), 2);
    W1()->fEditChange = W2()->fEditChange = false;
    const std::uint64_t beeps = sl::BeepCount();
    Key(Qt::Key_F10);
    ASSERT_EQ(State(), sl::AudioTransport::Idle) << "the device took a rate of 4 GHz";
    EXPECT_GT(sl::BeepCount(), beeps);
    EXPECT_FALSE(W1()->fUndo);
    EXPECT_FALSE(Main()->IsModified());
    EXPECT_TRUE(W2()->fUndo);
    EXPECT_EQ(Main()->UndoOwner(), 2);
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Sonolith  Unnamed data"));
}

TEST_F(AudioCommandsTest, AnEditStopsThePlaybackFirst) {
    Key(Qt::Key_F9);
    ASSERT_EQ(State(), sl::AudioTransport::Playing) << "no output device";
    Key(Qt::Key_D, Qt::ControlModifier);  // erase
    EXPECT_EQ(State(), sl::AudioTransport::Idle);
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Sonolith  Unnamed data"));
}

TEST_F(AudioCommandsTest, PlaybackOfTheLastFrameEndsAtATimerTick) {
    W1()->selStart = W1()->selEnd = W1()->wave->length - 1;
    Key(Qt::Key_F9);
    ASSERT_EQ(State(), sl::AudioTransport::Playing) << "no output device";
    EXPECT_TRUE(QTest::qWaitFor([this] { return State() == sl::AudioTransport::Idle; }, 3000));
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Sonolith  Unnamed data"));
}

// F9 at once after a start with a file: the device is still being set up
// (PortAudio's initialisation runs after the first paint), the playback
// waits for it and plays the whole file. Stored device numbers that name no
// device are the default where first needed, and so in the settings after.
using StartupAudioTest = ShellTest;

TEST_F(StartupAudioTest, PlaybackRightAfterTheStartPlaysTheFileOnTheCheckedDevice) {
    const QString path = MakeWav("short.wav", 3300, 16, 1, 11025, 40000);  // 0.3 s
    PutIni("Device", "Out", "99");
    PutIni("Device", "In", "98");
    sl::StartupRead read(path.toLocal8Bit().toStdString());
    Start(path, true, &read);
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
    Main()->Device()->StartPortAudio();  // as after the first paint, if it has not run yet
    Key(Qt::Key_F9);
    ASSERT_EQ(Main()->AudioState(), sl::AudioTransport::Playing) << "no output device";
    EXPECT_EQ(sl::g_devices.out, sl::kDefaultDevice);
    EXPECT_TRUE(QTest::qWaitFor([this] { return Main()->AudioState() == sl::AudioTransport::Idle; }, 5000));
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Sonolith  ") + path);
    ASSERT_TRUE(app->CanClose());
    EXPECT_EQ(Ini("Device", "Out"), "4294967295");
    EXPECT_EQ(Ini("Device", "In"), "4294967295");
}

}  // namespace
}  // namespace sltest
