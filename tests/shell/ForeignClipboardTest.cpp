// The clipboard between the editor and other programs on a real X server:
// xclip offers a WAV file as another program would, and the editor's own
// keys paste, insert and repeat it; what the editor copies, xclip reads and
// sox takes as a WAV file.
#include <QAction>
#include <QProcess>
#include <QStandardPaths>
#include <cstring>

#include "ShellFixture.h"
#include "core/WavBytes.h"
#include "platform/Beep.h"
#include "platform/Protocol.h"
#include "shell/Commands.h"
#include "support/XServer.h"

namespace {

using wavtest::Bytes;

Bytes Wav(std::uint16_t channels, std::uint16_t bits, const Bytes& samples) {
    return wavtest::Wav(1, channels, 11025, bits, samples);
}

class ForeignClipboard : public sltest::ShellTest {
protected:
    void SetUp() override {
        if (!sltest::HaveXServer()) GTEST_SKIP() << "Xvfb is not installed";
        if (QStandardPaths::findExecutable("xclip").isEmpty()) GTEST_SKIP() << "xclip is not installed";
        ShellTest::SetUp();
        Start(QString(), true);
    }
    void TearDown() override {
        if (xclip.state() != QProcess::NotRunning) {
            xclip.terminate();
            xclip.waitForFinished(5000);
        }
        ShellTest::TearDown();
    }
    bool Enabled(int id) const { return app->Commands()->Action(id)->isEnabled(); }

    // xclip owns the clipboard with `wav` under `type`, until the test ends.
    void Offer(const char* type, const Bytes& wav) {
        const QString path = dir.filePath("offer.wav");
        wavtest::WriteFile(path.toStdString(), wav);
        ASSERT_FALSE(Enabled(sl::CM_PASTE));
        // -quiet: in the foreground, so that the test can end it (its
        // messages are not wanted).
        xclip.setStandardErrorFile(QProcess::nullDevice());
        xclip.start("xclip", {"-quiet", "-selection", "clipboard", "-t", type, "-i", path});
        ASSERT_TRUE(xclip.waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return Enabled(sl::CM_PASTE); }, 10000)) << "the offer never arrived";
        EXPECT_TRUE(Enabled(sl::CM_INSERT));
        EXPECT_TRUE(Enabled(sl::CM_PASTE_REPEAT));
    }
    std::vector<std::uint32_t> Values(TWnd1* v) {
        std::vector<std::uint32_t> out(v->wave->length);
        for (std::uint32_t i = 0; i < out.size(); ++i) out[i] = v->wave->DataRead(i, 0);
        return out;
    }

    QProcess xclip;
};

constexpr std::uint32_t C = 32768;  // 16-bit silence

struct Case {
    const char* name;
    const char* type;
    Bytes wav;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    std::uint32_t selStart, selEnd;
    std::vector<std::uint32_t> window1;  // afterwards; Window2 gets silence of the same length
};

// Every offered type through every command, in a new 8-frame 16-bit document.
TEST_F(ForeignClipboard, AnotherProgramsWavPastesInsertsAndRepeats) {
    const Case cases[] = {
        {"16-bit stereo, its left channel pasted",
         "audio/wav",
         Wav(2, 16, wavtest::Samples({1000, -1, 2000, -1, 3000, -1}, 2)),
         Qt::Key_V,
         Qt::ControlModifier,
         2,
         2,
         {C, C, C + 1000, C + 2000, C + 3000, C, C, C}},
        {"8-bit mono inserted",
         "audio/x-wav",
         Wav(1, 8, {0, 255}),
         Qt::Key_I,
         Qt::ControlModifier,
         1,
         1,
         {C, 0, 65280, C, C, C, C, C, C, C}},
        {"24-bit, rounded, repeated over the selection",
         "audio/vnd.wave",
         Wav(1, 24, wavtest::Samples({0x10080, -0x10000}, 3)),
         Qt::Key_V,
         Qt::ControlModifier | Qt::ShiftModifier,
         0,
         4,
         {C + 257, C - 256, C + 257, C - 256, C + 257, C, C, C}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Main()->MakeNewData(8, 16, 1, 11025);
        W1()->selStart = c.selStart, W1()->selEnd = c.selEnd;
        Offer(c.type, c.wav);
        const std::uint64_t beeps = sl::BeepCount();
        Key(c.key, c.mods);
        EXPECT_EQ(sl::BeepCount(), beeps);
        EXPECT_EQ(Values(W1()), c.window1);
        EXPECT_EQ(Values(W2()), std::vector<std::uint32_t>(c.window1.size(), C));
        EXPECT_TRUE(Main()->IsModified());
        xclip.terminate();
        ASSERT_TRUE(xclip.waitForFinished(5000));
        // The owner gone, the commands go off again.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !Enabled(sl::CM_PASTE); }, 10000));
    }
}

// More than xclip sends at once (a megabyte) crosses in increments and
// arrives whole.
TEST_F(ForeignClipboard, ALargeOfferArrivesWhole) {
    constexpr std::uint32_t kFrames = 600000;
    Bytes samples(std::size_t(kFrames) * 2);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        const auto v = std::uint16_t(i * 37);
        samples[2 * i] = std::uint8_t(v), samples[2 * i + 1] = std::uint8_t(v >> 8);
    }
    Main()->MakeNewData(kFrames, 16, 1, 11025);
    Offer("audio/wav", Wav(1, 16, samples));
    Key(Qt::Key_V, Qt::ControlModifier);
    const auto got = Values(W1());
    for (std::uint32_t i = 0; i < kFrames; ++i) ASSERT_EQ(got[i], std::uint32_t(std::uint16_t(i * 37) ^ 0x8000)) << i;
}

// Not a WAV that can be read: a beep, and the document stays as it was.
TEST_F(ForeignClipboard, AnUnreadableOfferBeepsAndChangesNothing) {
    const Bytes offers[] = {Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'},
                            wavtest::Riff({wavtest::Chunk("fmt ", wavtest::Fmt(1, 1, 11025, 16))}), Bytes(3000, 0xFF)};
    for (const Bytes& offer : offers) {
        Main()->MakeNewData(8, 16, 1, 11025);
        Offer("audio/wav", offer);
        for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::ControlModifier),
                                           Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier)}) {
            const std::uint64_t beeps = sl::BeepCount();
            Key(Qt::Key_V, mods);
            EXPECT_GT(sl::BeepCount(), beeps);
        }
        const std::uint64_t beeps = sl::BeepCount();
        Key(Qt::Key_I, Qt::ControlModifier);
        EXPECT_GT(sl::BeepCount(), beeps);
        EXPECT_EQ(Values(W1()), std::vector<std::uint32_t>(8, C));
        EXPECT_EQ(W2()->wave->length, 8u);
        EXPECT_FALSE(Main()->IsModified());
        xclip.terminate();
        ASSERT_TRUE(xclip.waitForFinished(5000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !Enabled(sl::CM_PASTE); }, 10000));
    }
}

// Output of `xclip -o` for a target of the editor's clipboard; the editor
// answers from its event loop meanwhile.
QByteArray Read(const char* target) {
    QProcess reader;
    reader.start("xclip", {"-o", "-selection", "clipboard", "-t", target});
    EXPECT_TRUE(reader.waitForStarted(5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(reader.exitCode(), 0) << target;
    return reader.readAllStandardOutput();
}

// What the editor copies, other programs read as a WAV file under each type.
TEST_F(ForeignClipboard, OtherProgramsReadTheCopyAsWav) {
    Main()->MakeNewData(6, 16, 1, 22050);
    const std::int32_t values[] = {0, 1000, 65535, 7, 40000, 32768};
    for (std::uint32_t i = 0; i < 6; ++i) W1()->wave->DataWrite(i, 0, values[i]);
    W1()->selStart = 1, W1()->selEnd = 4;
    Key(Qt::Key_C, Qt::ControlModifier);
    const QList<QByteArray> targets = Read("TARGETS").split('\n');
    for (const char* type : {"Data of Sonolith", "audio/wav", "audio/x-wav", "audio/vnd.wave"})
        EXPECT_TRUE(targets.contains(type)) << type;
    for (const char* type : {"audio/wav", "audio/x-wav", "audio/vnd.wave"}) {
        SCOPED_TRACE(type);
        const QString path = dir.filePath("copy.wav");
        const QByteArray wav = Read(type);
        wavtest::WriteFile(path.toStdString(), Bytes(wav.begin(), wav.end()));
        int status = 0;
        const std::string raw =
            wavtest::Shell("sox -V1 '" + path.toStdString() + "' -t raw -e signed -b 16 -", &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(wavtest::Shell("soxi -r '" + path.toStdString() + "'"), "22050\n");
        EXPECT_EQ(Bytes(raw.begin(), raw.end()), wavtest::Samples({1000 - 32768, 32767, 7 - 32768, 40000 - 32768}, 2));
    }
}

}  // namespace
