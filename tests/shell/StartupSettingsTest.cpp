// Start-up (no file, a file, an unreadable file) and the settings file round trip.
#include <QDockWidget>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <algorithm>
#include <string>

#include "platform/Beep.h"
#include "shell/Commands.h"
#include "shell/Settings.h"
#include "shell/StartupRead.h"
#include "shell/WndSep.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/BytesRead.h"
#include "view/Shared.h"

namespace sltest {
namespace {

using StartupTest = ShellTest;

// With no file named, both views start from the same silence: 500 frames at 11025 Hz, 8-bit mono.
// An 8-bit sample is unsigned, so its resting level is 128, not 0.
TEST_F(StartupTest, NoArgumentHoldsFiveHundredSilentFramesInBothViews) {
    Start();
    ASSERT_NE(W1(), nullptr);
    for (TWnd1* w : {W1(), W2()}) {
        EXPECT_EQ(w->wave->length, 500u);
        EXPECT_EQ(w->wave->rate, 11025u);
        EXPECT_EQ(w->wave->bits, 8);
        EXPECT_EQ(w->wave->channels, 1);
        // ASSERT leaves the test at the first wrong frame, where EXPECT would report up to 500 of
        // them.
        for (std::uint32_t i = 0; i < w->wave->length; ++i) ASSERT_EQ(w->wave->DataRead(i, 0), 128u) << i;
        EXPECT_FALSE(w->fEditChange);
    }
    EXPECT_TRUE(W1()->fActive);
    EXPECT_FALSE(W2()->fActive);
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Sonolith  Unnamed data"));
    EXPECT_EQ(Frame()->size(), QSize(640, 400));
    // 500 frames / 11025 Hz is 45.35 ms, shown as whole milliseconds.
    EXPECT_EQ(Frame()->InfoGadget()->text(), QStringLiteral("45ms  11.025KHz  8bit  1ch(Monaural)"));
    EXPECT_EQ(Frame()->UnitGadget()->text(), QStringLiteral("ms"));
    // No settings file: every bar shows, the waveform bar on the right, the others on top.
    for (int bar = 0; bar < TSDIDecFrame::BAR_COUNT; ++bar) EXPECT_TRUE(Frame()->BarVisible(bar)) << bar;
    EXPECT_EQ(Frame()->dockWidgetArea(Frame()->Dock(TSDIDecFrame::BAR_WAVE)), Qt::RightDockWidgetArea);
    EXPECT_EQ(Frame()->dockWidgetArea(Frame()->Dock(TSDIDecFrame::BAR_CALC)), Qt::TopDockWidgetArea);
    EXPECT_EQ(Frame()->toolBarArea(Frame()->ToolBar()), Qt::TopToolBarArea);
    EXPECT_DOUBLE_EQ(Main()->Separator()->divPercent, 50.0);
}

// Window2 takes the file's length, rate and bits but has one channel, so a stereo file shows that
// it is made anew as mono and not copied from Window1.
TEST_F(StartupTest, FileArgumentOpensIntoWindow1AndRemakesWindow2) {
    const QString path = MakeWav("start.wav", 2205, 16, 2, 22050, 40000);
    Start(path);
    EXPECT_EQ(W1()->wave->length, 2205u);
    EXPECT_EQ(W1()->wave->channels, 2);
    EXPECT_EQ(W1()->wave->DataRead(10, 1), 40000u);
    EXPECT_EQ(W2()->wave->length, 2205u);
    EXPECT_EQ(W2()->wave->channels, 1);
    EXPECT_EQ(W2()->wave->bits, 16);
    EXPECT_EQ(W2()->wave->rate, 22050u);
    // DataRead gives 16-bit samples with their zero level at 32768, so silence reads as 32768 here
    // and as 128 in an 8-bit buffer.
    EXPECT_EQ(W2()->wave->DataRead(10, 0), 32768u);
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Sonolith  ") + path);
    EXPECT_EQ(Frame()->InfoGadget()->text(), QStringLiteral("100ms  22.050KHz  16bit  2ch(Stereo)"));
    // The start-up file is not recorded among the recent files.
    EXPECT_TRUE(Recent().empty());
}

TEST_F(StartupTest, UnreadableFileFallsBackToOneFrameWithABeep) {
    const QString junk = MakeJunk("junk.wav");
    // The counter is read before Start because the beep comes during the start. Only the increase
    // is tested, so earlier beeps do not matter.
    const auto beeps = sl::BeepCount();
    Start(junk);
    EXPECT_GT(sl::BeepCount(), beeps);
    // One frame, not the 500 of a start without a file, shows that the failed open took its own
    // fallback.
    EXPECT_EQ(W1()->wave->length, 1u);
    EXPECT_EQ(W1()->wave->bits, 8);
    EXPECT_EQ(W1()->wave->rate, 11025u);
    EXPECT_EQ(W2()->wave->length, 1u);
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Sonolith  Unnamed data"));
}

// What a start with a file leaves for the user to see.
struct Opened {
    QString title, status, name, importSource;
    bool saveAsks = false, changed = false, beeped = false;
    // The fields ending in 2 describe Window2, the plain ones Window1.
    std::uint32_t length = 0, rate = 0, length2 = 0, rate2 = 0;
    std::uint16_t bits = 0, channels = 0, bits2 = 0, channels2 = 0;
    // Window1's bytes are kept in full for comparison. For Window2 only the verdict in silent2 is
    // kept.
    QByteArray samples;
    bool silent2 = false;
    // The defaulted comparison covers every field, so one added to the struct joins it without
    // further code, but it must then come out the same on both ways of opening.
    bool operator==(const Opened&) const = default;
};

class StartupReadTest : public StartupTest {
protected:
    // Runs one complete start and stop and returns what was seen. With preread the file's read is
    // begun before Start, as the program does it; otherwise Start gets a null pointer and the open
    // reads alone. The read object lives until this method returns, so it outlasts both Start and
    // Stop.
    Opened StartWith(const QString& path, bool preread) {
        // Taken before the early read is created, so that a beep from the read or from the open
        // counts alike.
        const auto beeps = sl::BeepCount();
        std::unique_ptr<sl::StartupRead> read;
        if (preread) read = std::make_unique<sl::StartupRead>(path.toLocal8Bit().toStdString());
        Start(path, false, read.get());
        Opened o;
        o.title = Frame()->windowTitle();
        o.status = Frame()->statusBar()->currentMessage();
        o.name = DocName();
        o.importSource = ImportSource();
        o.saveAsks = Main()->File()->SaveAsksFirst();
        o.changed = Main()->IsModified();
        o.beeped = sl::BeepCount() > beeps;
        const WaveData& w = *W1()->wave;
        o.length = w.length;
        o.rate = w.rate;
        o.bits = w.bits;
        o.channels = w.channels;
        // This QByteArray constructor copies the bytes. The result must not point into Window1's
        // buffer, because it is compared after Stop.
        o.samples = QByteArray(reinterpret_cast<const char*>(w.data), qsizetype(w.ByteSize()));
        const WaveData& w2 = *W2()->wave;
        o.length2 = w2.length;
        o.rate2 = w2.rate;
        o.bits2 = w2.bits;
        o.channels2 = w2.channels;
        // Silence is the byte 0x80 in 8-bit data and 0 otherwise. An empty buffer passes, since
        // all_of is true for an empty range.
        o.silent2 = std::all_of(w2.data, w2.data + w2.ByteSize(),
                                [&](std::uint8_t b) { return b == (w2.bits == 8 ? 0x80 : 0); });
        EXPECT_TRUE(Recent().empty());
        Stop();
        return o;
    }
    // A file made by sox; false when sox is not there.
    QString Sox(const QString& name, const QStringList& format) {
        const QString path = dir.filePath(name);
        // With -n sox reads no input file, so the rate here and the options in format describe the
        // output that follows them.
        QStringList args{QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000")};
        args += format;
        // The output path must come before the effect. The effect makes 0.2 s of a 440 Hz sine,
        // which at 8000 Hz is 1600 frames.
        args += {path, QStringLiteral("synth"), QStringLiteral("0.2"), QStringLiteral("sine"), QStringLiteral("440")};
        QProcess p;
        p.start(QStringLiteral("sox"), args);
        // Both checks are EXPECTs, so a failed run is reported and the path is still returned.
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return path;
    }
};

// The program begins reading its command-line file before it builds the
// windows; the open takes that read where it succeeded and otherwise goes
// its own way (import, beep, message). Every kind of file must come out as
// from the open alone.
TEST_F(StartupReadTest, TheReadBegunAtTheStartOpensEveryFileAsTheOpenAlone) {
    QFile text(dir.filePath("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a sound\n");
    // Closing writes out the buffered text, so the starts below find the whole file on disk.
    text.close();
    // The last checks of this test pick files by index (0, 3, 4, 5 and 6), so a new file belongs
    // at the end of the list. The last two entries are a file that was never made and a directory.
    const QString files[] = {
        MakeWav("stereo16.wav", 3000, 16, 2, 22050, 40000),
        MakeWav("mono8.wav", 5000, 8, 1, 11025, 200),
        MakeWav("empty.wav", 0, 16, 1, 8000),
        MakeJunk("junk.wav"),
        Sox("exact.flac", {QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-c"), QStringLiteral("2")}),
        Sox("wide.wav", {QStringLiteral("-b"), QStringLiteral("24"), QStringLiteral("-c"), QStringLiteral("1")}),
        text.fileName(),
        dir.filePath("missing.wav"),
        dir.path(),
    };
    // Each file is started twice, first by the open alone and then with the early read. The first
    // result is the standard for the second.
    for (const QString& f : files) {
        SCOPED_TRACE(f.toStdString());
        const Opened alone = StartWith(f, false);
        const Opened read = StartWith(f, true);
        // This compares every field but can only report false. The EXPECT_EQs after it repeat some
        // fields so that a failure prints their values.
        EXPECT_TRUE(read == alone);
        EXPECT_EQ(read.title, alone.title);
        EXPECT_EQ(read.status, alone.status);
        EXPECT_EQ(read.beeped, alone.beeped);
        EXPECT_EQ(read.length, alone.length);
        EXPECT_TRUE(read.silent2);
        EXPECT_EQ(read.length2, read.length);
    }
    // The cases above cover each way out of the open.
    EXPECT_TRUE(StartWith(files[0], true).name == files[0]);
    // Equality alone would also hold if neither start beeped, so the marks of each way out are
    // tested by themselves: a beep for junk, a question before saving for the FLAC file, an import
    // source for the 24-bit file, a status message for the text.
    EXPECT_TRUE(StartWith(files[3], true).beeped);
    EXPECT_TRUE(StartWith(files[4], true).saveAsks);
    EXPECT_FALSE(StartWith(files[5], true).importSource.isEmpty());
    EXPECT_FALSE(StartWith(files[6], true).status.isEmpty());
}

TEST_F(StartupReadTest, AReadOfAnotherFileIsNotTaken) {
    const QString first = MakeWav("first.wav", 100, 8, 1, 11025, 10);
    // The two files differ in length, bits, rate and sample value, so data taken from the wrong
    // read cannot pass for the right data.
    const QString second = MakeWav("second.wav", 200, 16, 1, 8000, 50000);
    sl::StartupRead read(first.toLocal8Bit().toStdString());
    Start(second, false, &read);
    EXPECT_EQ(W1()->wave->length, 200u);
    EXPECT_EQ(W1()->wave->DataRead(5, 0), 50000u);
    EXPECT_EQ(DocName(), second);
    // Taken once: a later open reads for itself.
    EXPECT_TRUE(Main()->OpenPath(first.toStdString(), &read));
    // 100 frames is the length of the first file, so offering the same read object again did not
    // bring back the second file's data.
    EXPECT_EQ(W1()->wave->length, 100u);
}

// Window2's silence of an 8-bit file is written once, and the undo blocks of
// the start are not written at all: whatever reads them later (a freehand
// stroke reuses a block of the right size as it is) must see silence or the
// frames it copied, never the unwritten bytes.
TEST_F(StartupReadTest, EightBitStartUpBuffersAreSilentAndAStrokeOnWindow2UndoesToSilence) {
    constexpr std::uint32_t kFrames = 3'000'000;  // large enough for blocks of their own
    const QString path = MakeWav("long8.wav", kFrames, 8, 1, 22050, 30);
    sl::StartupRead read(path.toLocal8Bit().toStdString());
    Start(path, true, &read);
    // The reference is to the WaveData and not to its buffer, so each check below looks at the
    // data pointer as it is then, also after the stroke and the undo.
    const WaveData& w2 = *W2()->wave;
    ASSERT_EQ(w2.length, kFrames);
    EXPECT_EQ(w2.bits, 8);
    EXPECT_EQ(w2.channels, 1);
    EXPECT_EQ(w2.rate, 22050u);
    EXPECT_TRUE(std::all_of(w2.data, w2.data + w2.ByteSize(), [](std::uint8_t b) { return b == 0x80; }));
    EXPECT_TRUE(std::all_of(W1()->wave->data, W1()->wave->data + kFrames, [](std::uint8_t b) { return b == 30; }));
    // Neither view may offer an undo yet: nothing has been edited, whatever blocks the start has
    // set aside.
    EXPECT_FALSE(W1()->fUndo);
    EXPECT_FALSE(W2()->fUndo);

    // A freehand stroke on Window2 with the mouse, then Ctrl+Z.
    app->Commands()->Action(sl::CM_EDITMODE)->trigger();
    QWidget* client = W2()->Client();
    // Turns a frame number into a point in the view. All points share y = 10, so the stroke is
    // level and only its x changes.
    auto at = [&](std::uint32_t frame) { return QPoint(W2()->FrameToX(frame), 10); };
    QTest::mouseClick(client, Qt::LeftButton, {}, at(40));  // activates Window2
    ASSERT_TRUE(W2()->fActive);
    QTest::mousePress(client, Qt::LeftButton, {}, at(50));
    // Ten moves, at frames 60, 70 and so on to 150, carry the stroke on from the press at frame
    // 50.
    for (std::uint32_t f = 60; f <= 150; f += 10) {
        // In a move event no button has changed, hence NoButton, while LeftButton is listed as
        // held down. Without the held button the event would describe a plain hover and not a
        // drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(at(f)), client->mapToGlobal(QPointF(at(f))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(client, &move);
    }
    QTest::mouseRelease(client, Qt::LeftButton, {}, at(150));
    ASSERT_TRUE(W2()->fUndo);
    // Frame 100 lies inside the stroke from 50 to 150. If nothing had been drawn there, the check
    // after the undo would pass without testing anything, so the test stops here.
    ASSERT_NE(w2.data[100], 0x80) << "the stroke drew";
    Key(Qt::Key_Z, Qt::ControlModifier);
    // The whole buffer is checked, not just frames 50 to 150, because unwritten bytes brought back
    // by the undo could lie anywhere in it.
    EXPECT_TRUE(std::all_of(w2.data, w2.data + w2.ByteSize(), [](std::uint8_t b) { return b == 0x80; }));
    EXPECT_TRUE(std::all_of(W1()->wave->data, W1()->wave->data + kFrames, [](std::uint8_t b) { return b == 30; }));
}

// StartupPath gets the start directory as an argument, so this needs neither a running program nor
// a change of the current directory. Relative names are joined to that directory and absolute ones
// stay as they are.
TEST(StartupPath, NamesAreTakenRelativeToTheStartDirectory) {
    struct Case {
        const char* arg;
        const char* expected;
    };
    const Case cases[] = {
        {"a.wav", "/home/u/snd/a.wav"},
        {"sub/b.wav", "/home/u/snd/sub/b.wav"},
        {"/abs/c.wav", "/abs/c.wav"},
    };
    for (const Case& c : cases) EXPECT_EQ(TSndApp::StartupPath(c.arg, "/home/u/snd"), c.expected) << c.arg;
}

using SettingsTest = ShellTest;

TEST_F(SettingsTest, EveryKeyIsWrittenAtCloseAndReadBackAtStart) {
    Start(QString(), true);
    Frame()->setGeometry(50, 60, 700, 500);
    sl::g_display.precision = 7;
    sl::g_display.timeInMs = false;
    // The list mixes plain colours with references to system colours, which must come back as
    // references.
    const sl::ColourValue colours[5] = {sl::Rgb(1, 2, 3), sl::SysColourRef(sl::SYS_WINDOW), sl::Rgb(255, 0, 0),
                                        sl::SysColourRef(sl::SYS_GRAYTEXT), sl::Rgb(0, 0, 255)};
    for (int i = 0; i < 5; ++i) sl::g_display.colour[i] = colours[i];
    sl::g_devices.out = 0xFFFFFFFFu;
    sl::g_devices.in = 0xFFFFFFFFu;
    Frame()->ToggleBar(TSDIDecFrame::BAR_TOOL);
    Frame()->ToggleBar(TSDIDecFrame::BAR_OVERVIEW);
    // The half percent is there on purpose: the file holds whole percents, so 37.5 is written as
    // 37 and returns as 37.0.
    Main()->Separator()->divPercent = 37.5;
    // The current directory is saved too, so it is set to a known one before the close.
    QDir::setCurrent(dir.path());

    // CanClose is the step that writes the settings, so it must come before any key is read from
    // the file.
    ASSERT_TRUE(app->CanClose());  // unchanged data: no question
    EXPECT_TRUE(boxes.empty());

    EXPECT_EQ(Ini("Window", "f"), "0");
    EXPECT_EQ(Ini("Window", "x"), "50");
    EXPECT_EQ(Ini("Window", "y"), "60");
    EXPECT_EQ(Ini("Window", "w"), "700");
    EXPECT_EQ(Ini("Window", "h"), "500");
    EXPECT_EQ(Ini("Window", "p"), "7");
    EXPECT_EQ(Ini("Window", "gr"), "0");
    EXPECT_EQ(Ini("Window", "div"), "37");
    EXPECT_EQ(Ini("Color", "c1"), std::to_string(std::int32_t(colours[0])));
    EXPECT_EQ(Ini("Color", "c2"), std::to_string(std::int32_t(colours[1])));  // negative: a system colour
    // tb1 is the tool bar and tb5 the overview bar, both just hidden; tb2, the calc bar, was left
    // showing.
    EXPECT_EQ(Ini("tb1", "f"), "0");
    EXPECT_EQ(Ini("tb2", "f"), "1");
    EXPECT_EQ(Ini("tb5", "f"), "0");
    EXPECT_EQ(Ini("Device", "Out"), "4294967295");
    EXPECT_EQ(Ini("Device", "In"), "4294967295");
    EXPECT_EQ(Ini("Window", "cur"), dir.path().toStdString());
    Stop();

    // Next start: everything comes back.
    sl::g_display = sl::DisplaySettings{};
    // The globals outlive Stop. Unless they and the current directory are set to something else,
    // the checks below would pass on leftovers without the file being read.
    sl::g_devices = sl::DeviceNumbers{0, 0};
    QDir::setCurrent(savedCwd);
    Start();
    EXPECT_EQ(Frame()->geometry(), QRect(50, 60, 700, 500));
    EXPECT_EQ(sl::g_display.precision, 7);
    EXPECT_FALSE(sl::g_display.timeInMs);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sl::g_display.colour[i], colours[i]) << i;
    EXPECT_EQ(sl::g_devices.out, 0xFFFFFFFFu);  // -1 read back from 4294967295
    EXPECT_EQ(sl::g_devices.in, 0xFFFFFFFFu);
    EXPECT_FALSE(Frame()->BarVisible(TSDIDecFrame::BAR_TOOL));
    EXPECT_TRUE(Frame()->BarVisible(TSDIDecFrame::BAR_CALC));
    EXPECT_FALSE(Frame()->BarVisible(TSDIDecFrame::BAR_OVERVIEW));
    EXPECT_DOUBLE_EQ(Main()->Separator()->divPercent, 37.0);  // only the whole percent survives
    EXPECT_EQ(QDir::currentPath(), dir.path());
    EXPECT_EQ(Frame()->UnitGadget()->text(), QStringLiteral("Sample"));
}

TEST_F(SettingsTest, ASettingsFileWithOneLongLineIsReadOnceByEachReader) {
    // 8 << 20 is 8,388,608 characters, so this line makes up nearly the whole file and each full
    // read of it shows in the byte count.
    const std::string line(8 << 20, 'x');
    {
        // The inner block closes the file at its end, so all of it is written before its size is
        // taken and the program starts.
        QFile f(iniPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // [Window] stands before the long line and [Color] after it, so the checks on both prove
        // that the reader gets past it.
        f.write("[Window]\nx=10\ny=20\nw=700\nh=300\np=7\n[Junk]\nlong=");
        f.write(line.data(), qint64(line.size()));
        f.write("\n[Color]\nc1=255\n");
    }
    const std::uint64_t size = std::uint64_t(QFileInfo(iniPath).size());
    // Taken after the file is made, so that only the reading done by Start is counted.
    const std::uint64_t before = BytesRead();
    Start();
    const std::uint64_t read = BytesRead() - before;
    EXPECT_EQ(Frame()->size(), QSize(700, 300));
    EXPECT_EQ(sl::g_display.precision, 7);
    EXPECT_EQ(sl::g_display.colour[0], sl::ColourValue(255));
    // Each step of the start reads the file once, not once per key.
    EXPECT_LT(read, 8 * size) << "read " << read << " bytes of a file of " << size;
    // The close writes the separator's key, then the frame's keys all at once.
    const std::uint64_t written = BytesWritten();
    ASSERT_TRUE(app->CanClose());
    // Two writes of the whole file come to about 2 * size, which fits. A rewrite for every key
    // would go far beyond the limit.
    EXPECT_LT(BytesWritten() - written, 3 * size) << "wrote " << BytesWritten() - written;
    EXPECT_EQ(Ini("Window", "w"), "700");
    // The close rewrites the file, and a key the program has no use for must survive that at its
    // full length.
    EXPECT_EQ(Ini("Junk", "long").size(), line.size());
    Stop();
}

// Placements read from the settings, on one screen and on two side by side.
TEST(FramePlacement, OnlyAFrameOutsideEveryScreenIsMovedAndSizesFitTheScreen) {
    // The second screen covers x from 1920 to 3199, so a frame at x = 3200 is the first to miss
    // it.
    const QRect primary(0, 0, 1920, 1040), second(1920, 0, 1280, 1000);
    struct Case {
        const char* name;
        std::vector<QRect> screens;
        std::int32_t x, y, w, h;
        QRect expected;
    };
    // A frame that touches no screen is centred on the first one: (1920 - 640) / 2 = 640 and (1040
    // - 400) / 2 = 320. The size is limited before that test. A frame at x = -1000000000 that is
    // 2000000000 wide would cross the screen, but cut to 1920 it ends far to the left and is
    // centred at x = 0. Sizes below 1 become 1.
    const Case cases[] = {
        {"inside", {primary}, 10, 20, 800, 300, QRect(10, 20, 800, 300)},
        {"partly off the top left", {primary}, -300, -100, 640, 400, QRect(-300, -100, 640, 400)},
        {"one pixel on the screen", {primary}, 1919, 1039, 640, 400, QRect(1919, 1039, 640, 400)},
        {"across both screens", {primary, second}, 1700, 500, 640, 400, QRect(1700, 500, 640, 400)},
        {"on the second screen", {primary, second}, 2000, 100, 640, 400, QRect(2000, 100, 640, 400)},
        {"wider than the second screen", {primary, second}, 2000, 100, 5000, 400, QRect(2000, 100, 1280, 400)},
        {"far to the left", {primary}, -99999, -99999, 640, 400, QRect(640, 320, 640, 400)},
        {"10^12 read modulo 2^32", {primary}, -727379968, 20, 640, 400, QRect(640, 320, 640, 400)},
        {"beyond the right screen", {primary, second}, 3200, 0, 640, 400, QRect(640, 320, 640, 400)},
        {"far below", {primary}, 10, 99999, 640, 400, QRect(640, 320, 640, 400)},
        {"huge", {primary}, 0, 0, 2000000000, 2000000000, QRect(0, 0, 1920, 1040)},
        {"huge and far", {primary}, 2000000000, 2000000000, 2000000000, 2000000000, QRect(0, 0, 1920, 1040)},
        {"off once its size is limited", {primary}, -1000000000, 0, 2000000000, 400, QRect(0, 320, 1920, 400)},
        {"no size", {primary}, 10, 20, -5, 0, QRect(10, 20, 1, 1)},
    };
    for (const Case& c : cases) {
        sl::FramePlacement p;
        // Marks the rectangle as present; the cases here are about where it goes, not about
        // missing keys.
        p.hasRect = true;
        p.x = c.x;
        p.y = c.y;
        p.w = c.w;
        p.h = c.h;
        EXPECT_EQ(sl::PlaceFrame(p, c.screens), c.expected) << c.name;
    }
}

TEST_F(SettingsTest, PlacementsOutOfReachComeBackOntoTheScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* x;
        const char* y;
        const char* w;
        const char* h;
    };
    // The second x, 10^12, does not fit in 32 bits. Modulo 2^32 it becomes -727379968, the value
    // used in the placement table above.
    for (const Case& c : {Case{"-99999", "-99999", "640", "400"}, Case{"1000000000000", "20", "640", "400"},
                          Case{"99999", "99999", "640", "400"}, Case{"0", "0", "2000000000", "2000000000"}}) {
        SCOPED_TRACE(std::string(c.x) + " " + c.y + " " + c.w + " " + c.h);
        // The close in the previous round wrote a full settings file, so it is removed to leave
        // only this case's keys.
        QFile::remove(iniPath);
        PutIni("Window", "x", c.x);
        PutIni("Window", "y", c.y);
        PutIni("Window", "w", c.w);
        PutIni("Window", "h", c.h);
        Start(QString(), true);
        const QRect g = Frame()->geometry();
        EXPECT_TRUE(screen.intersects(g)) << g.x() << "," << g.y();
        EXPECT_LE(g.width(), screen.width());
        EXPECT_LE(g.height(), screen.height());
        ASSERT_TRUE(app->CanClose());
        // What is written back is where the frame was.
        EXPECT_LE(std::stoll(Ini("Window", "w")), screen.width());
        EXPECT_LE(std::stoll(Ini("Window", "h")), screen.height());
        // A 10 by 10 square at the written corner must meet the screen. This is stricter than the
        // check on the frame, which could be met by its far edge alone.
        EXPECT_TRUE(screen.intersects(QRect(std::stoi(Ini("Window", "x")), std::stoi(Ini("Window", "y")), 10, 10)));
        Stop();
    }
}

TEST_F(SettingsTest, TheSeparatorStaysWithinItsDragLimits) {
    struct Case {
        const char* div;
        int percent;  // of the main window's height, for the expected top
        const char* written;
    };
    // A value outside 0 to 100 is written back as the nearer limit. 99 stays 99 even where the
    // separator itself is held higher up, so the percentage is not worked out again from the
    // position.
    const Case cases[] = {{"37", 37, "37"},           {"-99999", 0, "0"}, {"200", 100, "100"},
                          {"2147483646", 100, "100"}, {"0", 0, "0"},      {"99", 99, "99"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.div);
        QFile::remove(iniPath);
        PutIni("Window", "div", c.div);
        Start(QString(), true);
        const int h = Main()->height();
        // The height must leave room between the two limits, because std::clamp needs its lower
        // bound, 10, to be no greater than its upper, h - 14.
        ASSERT_GT(h, 100);
        // With h = 400, 37 percent gives 148, 0 percent is raised to 10, and 100 percent is
        // lowered from 400 to 386. The separator is 4 high, so at 386 there are still 10 rows
        // below it.
        const int expected = std::clamp(h * c.percent / 100, 10, h - 14);
        EXPECT_EQ(Main()->Separator()->y, expected);
        EXPECT_EQ(W1()->height(), expected);
        EXPECT_EQ(W2()->geometry().top(), expected + 4);
        EXPECT_GT(W2()->height(), 1);
        ASSERT_TRUE(app->CanClose());
        EXPECT_EQ(Ini("Window", "div"), c.written);
        Stop();
    }
}

TEST_F(SettingsTest, AbsentOrOutOfRangeValuesKeepTheDefaults) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> window;  // section "Window"
        QSize size;
        int precision;
    };
    // A placement counts only if x, y, w and h are all there. For p, 0 and 100 are refused and
    // leave 50, while 99 is the highest value tested that is taken.
    const std::vector<Case> cases = {
        {"no file", {}, QSize(640, 400), 50},
        {"placement without h", {{"x", "10"}, {"y", "20"}, {"w", "800"}}, QSize(640, 400), 50},
        {"p = 0", {{"p", "0"}}, QSize(640, 400), 50},
        {"p = 100", {{"p", "100"}}, QSize(640, 400), 50},
        {"p = 99", {{"p", "99"}}, QSize(640, 400), 99},
        {"whole placement", {{"x", "10"}, {"y", "20"}, {"w", "800"}, {"h", "300"}}, QSize(800, 300), 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(iniPath);
        for (const auto& [key, value] : c.window) PutIni("Window", key, value);
        Start();
        EXPECT_EQ(Frame()->size(), c.size);
        // The case after p = 99 expects 50 again, so a precision left over from the round before
        // would be noticed.
        EXPECT_EQ(sl::g_display.precision, c.precision);
        EXPECT_TRUE(sl::g_display.timeInMs);
        Stop();
    }
}

TEST_F(SettingsTest, BarValuesOtherThanOneHideTheFirstTwoBarsOnly) {
    struct Case {
        const char* value;
        bool toolShown;  // tb1 / tb2 rule: shown only for 1
        bool waveShown;  // tb3..tb5 rule: shown for non-zero
    };
    // Only 2 and -1 tell the two rules apart: they hide the first two bars and show the other
    // three. 1 shows all five and 0 hides all five.
    const Case cases[] = {{"1", true, true}, {"2", false, true}, {"0", false, false}, {"-1", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        QFile::remove(iniPath);
        for (const char* s : {"tb1", "tb2", "tb3", "tb4", "tb5"}) PutIni(s, "f", c.value);
        Start();
        EXPECT_EQ(Frame()->BarVisible(TSDIDecFrame::BAR_TOOL), c.toolShown);
        EXPECT_EQ(Frame()->BarVisible(TSDIDecFrame::BAR_CALC), c.toolShown);
        EXPECT_EQ(Frame()->BarVisible(TSDIDecFrame::BAR_WAVE), c.waveShown);
        EXPECT_EQ(Frame()->BarVisible(TSDIDecFrame::BAR_SELECTION), c.waveShown);
        EXPECT_EQ(Frame()->BarVisible(TSDIDecFrame::BAR_OVERVIEW), c.waveShown);
        Stop();
    }
}

TEST_F(SettingsTest, ExitCancelledInTheChangeQuestionHasSavedTheSettingsAlready) {
    Start(QString(), true);
    Frame()->ToggleBar(TSDIDecFrame::BAR_WAVE);
    Modify();
    // The answer is set up before the close, which asks its question while close() is still
    // running.
    answers = {sl::MsgAnswer::Cancel};
    EXPECT_FALSE(Frame()->close());
    EXPECT_TRUE(Frame()->isVisible());
    // Exactly one question was asked, so the settings checked below were written although the exit
    // did not go through.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Ini("tb3", "f"), "0");
    // normalGeometry is the frame's rectangle when not maximized or minimized, and its width is
    // what the file holds.
    EXPECT_EQ(Ini("Window", "w"), std::to_string(Frame()->normalGeometry().width()));
    EXPECT_EQ(Ini("Window", "div"), "50");
    // After Cancel the data still counts as changed, so the next attempt to close has to ask
    // again.
    EXPECT_TRUE(W1()->fEditChange);
}

TEST_F(SettingsTest, DstyleChoosesTheNativeFileDialogs) {
    for (const char* value : {"0", "1"}) {
        PutIni("Window", "dstyle", value);
        Start();
        ui.openAnswers = {QString()};
        app->CmOpen();
        // The first character of the value gives the expected flag: "0" is false and "1" is true.
        EXPECT_EQ(ui.lastNative, value[0] == '1') << value;
        Stop();
    }
}

}  // namespace
}  // namespace sltest
