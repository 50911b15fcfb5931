// The delivered Mixing plug-in, loaded by the host as users run it: its
// dialog driven with real clicks and keys, a WAV file chosen in the file
// dialog, and the mixed samples checked against the arithmetic by hand.
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QSlider>
#include <cstdio>
#include <optional>
#include <set>

#include "mixing/MixingIds.h"
#include "plugin/PluginHost.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/support/ClippedTexts.h"
#include "tests/support/FifoWatchdog.h"

using plugtest::Click;
using plugtest::ModalScript;

namespace {

using namespace mixing;

// Sample data as the tests write it: raw unsigned values, so silence is 128 with 8 bits and 32768
// with 16. Load() copies it into wave data and Frames() reads wave data back in the shape of
// `frames`. Each row must hold at least `channels` values, because Load() indexes that many.
struct Buffer {
    std::uint16_t bits = 8;
    std::uint16_t channels = 1;
    std::uint32_t rate = 11025;
    std::vector<std::vector<std::int32_t>> frames;  // per frame, per channel
};

// Each value becomes a frame of its own with one channel.
Buffer Mono(std::vector<std::int32_t> v, std::uint16_t bits = 8, std::uint32_t rate = 11025) {
    Buffer b;
    b.bits = bits;
    b.rate = rate;
    for (std::int32_t x : v) b.frames.push_back({x});
    return b;
}
// Each inner list is one frame, left before right. The rate stays at the default of 11025.
Buffer Stereo(std::vector<std::vector<std::int32_t>> f, std::uint16_t bits = 8) {
    Buffer b;
    b.bits = bits;
    b.channels = 2;
    b.frames = std::move(f);
    return b;
}
// `n` equal frames of 8 bits; the value goes into each channel.
Buffer Constant(std::uint32_t n, std::int32_t v, std::uint16_t channels = 1, std::uint32_t rate = 11025) {
    Buffer b;
    b.channels = channels;
    b.rate = rate;
    b.frames.assign(n, std::vector<std::int32_t>(channels, v));
    return b;
}

// Make() sets length and format first, then the samples are written one by one. A failed ASSERT
// returns from this helper alone and the caller goes on.
void Load(WaveData& w, const Buffer& b) {
    ASSERT_TRUE(w.Make(std::uint32_t(b.frames.size()), b.bits, b.channels, b.rate));
    for (std::uint32_t i = 0; i < b.frames.size(); ++i)
        for (std::uint16_t c = 0; c < b.channels; ++c) w.DataWrite(i, c, b.frames[i][c]);
}

// The reverse of Load(), so the result compares directly with a Buffer's `frames` or with a
// literal list.
std::vector<std::vector<std::int32_t>> Frames(WaveData& w) {
    std::vector<std::vector<std::int32_t>> out;
    for (std::uint32_t i = 0; i < w.length; ++i) {
        out.emplace_back();
        for (std::uint16_t c = 0; c < w.channels; ++c) out.back().push_back(std::int32_t(w.DataRead(i, c)));
    }
    return out;
}

// A key pressed on one of the dialog's trackbars.
struct Press {
    // The control's id in the dialog. Presses are sent in list order, straight to that control.
    int control;
    Qt::Key key;
};

// Fixture that runs the plug-in through a scripted dialog and writes the WAV files it mixes in.
// Mix() does one whole run, from opening the dialog to closing it, and returns what the host
// reports.
class MixingTest : public plugtest::PluginShellTest {
protected:
    // Runs Mixing on the views; `file` empty: no file chosen. `ok` false
    // presses Cancel. `inspect` sees the dialog just before it closes.
    std::int32_t Mix(const QString& file, const std::vector<Press>& presses, bool ok = true,
                     std::function<void(QWidget*)> inspect = {}) {
        // Built before RunPlugin(), which returns only when the dialog has closed; the script does
        // its work in between.
        ModalScript script(
            {{[](QWidget* w) { return ModalScript::Titled(w, "ﾐｷｼﾝｸﾞ"); },
              [&](QWidget* d) {
                  // The file is chosen first, so the presses and `inspect` meet the controls as
                  // the file has left them.
                  if (!file.isEmpty()) Click(d, IdOpen);  // the file dialog runs inside
                  for (const Press& p : presses) QTest::keyClick(sl::FindControl(d, p.control), p.key);
                  if (inspect) inspect(d);
                  Click(d, ok ? IdOk : IdCancel);
              }},
             {ModalScript::IsFileDialog, [file](QWidget* w) { plugtest::ChooseInFileDialog(w, file); }}});
        // The result is the number of the window that was mixed into, 1 or 2, and 0 after Cancel.
        const std::int32_t result = sl::RunPlugin(MIXING_PLUGIN, *Main()->Pair(), 1, 1, Main(), Main());
        EXPECT_FALSE(script.TimedOut());
        // The script's second step waits for a file dialog. Without a file it must stay undone,
        // which shows that no file dialog came up; with a file both steps must have run.
        EXPECT_TRUE(file.isEmpty() ? !script.Finished() : script.Finished());
        return result;
    }
    // Into the test's directory, as mixN.wav unless `name` says otherwise.
    QString WriteFile(const Buffer& b, const QString& name = QString()) {
        WaveData w;
        Load(w, b);
        // The number grows only when no name is given, so the automatic names of one test never
        // collide.
        const QString path = dir.filePath(name.isEmpty() ? QStringLiteral("mix%1.wav").arg(++files) : name);
        EXPECT_TRUE(w.Write(path.toLocal8Bit().constData()));
        return path;
    }
    int files = 0;
};

// A FLAC file of 24 bits mixes in as the editor would open it: the same
// result as sox's own 16-bit WAV of it (no dither).
TEST_F(MixingTest, MixesInAFlacFileAsItsSixteenBitForm) {
    // The first sox call makes a tone of 0.1 s with 24 bits, and the second turns it into a 16-bit
    // WAV. Its -D switches dither off; the random noise would otherwise make the two files differ.
    const QString flac = dir.filePath(QStringLiteral("tone.flac")), wav = dir.filePath(QStringLiteral("tone.wav"));
    for (const QStringList& args : {QStringList{"-V1", "-n", "-r", "11025", "-c", "2", "-b", "24", flac, "synth", "0.1",
                                                "sine", "440", "vol", "0.8"},
                                    QStringList{"-V1", "-D", flac, "-b", "16", wav}})
        ASSERT_EQ(QProcess::execute(QStringLiteral("sox"), args), 0);
    std::vector<std::vector<std::vector<std::int32_t>>> results;
    for (const QString& file : {wav, flac}) {
        Start();
        // Longer than the tone of about 1100 frames, so it fits whole. Both rounds begin with the
        // same window data.
        W1()->NewData(2000, 16, 2, 11025);
        Mix(file, {}, true, [](QWidget* d) {
            // Expected for both files: the FLAC file must already be shown with 16 bits, not its
            // own 24.
            EXPECT_EQ(static_cast<QLineEdit*>(sl::FindControl(d, IdFormat))->text(),
                      QStringLiteral("100ms 11.025KHz 16bit 2ch(Stereo)"));
        });
        results.push_back(Frames(*W1()->wave));
        // Closes the program, so that the second file starts from a new one and not from the first
        // mix.
        Stop();
    }
    EXPECT_EQ(results[0], results[1]);
}

// Checks the arithmetic case by case, then undoes the mix and expects the old samples back.
TEST_F(MixingTest, MixesIntoTheSelection) {
    struct Case {
        const char* name;
        Buffer window;
        // Both ends belong to the range. Equal ends are a cursor, and the mix then runs from there
        // to the last frame.
        std::uint32_t selStart, selEnd;
        std::optional<Buffer> file;
        std::vector<Press> presses;
        // The whole window after the mix, so frames outside the range are checked as well.
        std::vector<std::vector<std::int32_t>> expected;
    };
    // Values are distances from silence. Without a file the data is just scaled: 100 at volume 2
    // is 128 - 28 * 2 = 72, and 200 would be 272 and stops at 255. With a file the two are
    // averaged: 101 and 200 give 150.5, cut to 150. A mono file enters a stereo window at half
    // level, so 228 over silence adds 100 / 2 / 2 = 25 and gives 153. A balance at one end mutes
    // the other side and doubles its own: 178 becomes 228. Eight frames at 22050 become four at
    // 11025.
    const std::vector<Case> cases = {
        {"unchanged at volume 1 without a file", Mono({10, 100, 200, 250}), 0, 3, {}, {}, {{10}, {100}, {200}, {250}}},
        {"data volume 2 clamps (8 bits)",
         Mono({100, 200, 128, 10}),
         0,
         3,
         {},
         {{IdDataVolume, Qt::Key_Home}},
         {{72}, {255}, {128}, {0}}},
        {"data volume 2 clamps (16 bits)",
         Mono({10000, 60000, 33000}, 16),
         0,
         2,
         {},
         {{IdDataVolume, Qt::Key_Home}},
         {{0}, {65535}, {33232}}},
        {"data volume 0 from the cursor to the end",
         Mono({1, 2, 3, 4, 5}),
         2,
         2,
         {},
         {{IdDataVolume, Qt::Key_End}},
         {{1}, {2}, {128}, {128}, {128}}},
        {"one page up is volume 1.2", Mono({28, 228}), 0, 1, {}, {{IdDataVolume, Qt::Key_PageUp}}, {{8}, {248}}},
        {"file and data averaged, truncated",
         Mono({101, 200, 50}),
         0,
         2,
         Mono({200, 100, 50}),
         {},
         {{150}, {150}, {50}}},
        {"selection longer than the file",
         Constant(6, 128),
         1,
         5,
         Mono({228, 28}),
         {},
         {{128}, {178}, {78}, {128}, {128}, {128}}},
        {"mono file into a stereo window at half level",
         Stereo({{128, 128}, {28, 228}}),
         0,
         1,
         Mono({228, 228}),
         {},
         {{153, 153}, {103, 203}}},
        {"stereo file balanced full left into a mono window",
         Mono({128, 128}),
         0,
         1,
         Stereo({{228, 28}, {178, 178}}),
         {{IdFileBalance, Qt::Key_Home}},
         {{178}, {153}}},
        {"stereo file centred into a mono window", Mono({128}), 0, 0, Stereo({{228, 28}}), {}, {{128}}},
        {"data balance full right",
         Stereo({{178, 178}, {78, 28}}),
         0,
         1,
         {},
         {{IdDataBalance, Qt::Key_End}},
         {{128, 228}, {128, 0}}},
        {"file at twice the rate is halved first",
         Constant(6, 128),
         0,
         5,
         Constant(8, 228, 1, 22050),
         {},
         {{178}, {178}, {178}, {178}, {128}, {128}}},
        {"file volume 0 leaves half the data", Mono({228}), 0, 0, Mono({28}), {{IdFileVolume, Qt::Key_End}}, {{178}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        // The samples go straight into the window's data, so the view is reset to match them
        // before the selection is set.
        Load(*W1()->wave, c.window);
        W1()->ResetView();
        W1()->selStart = c.selStart;
        W1()->selEnd = c.selEnd;
        const QString file = c.file ? WriteFile(*c.file) : QString();
        EXPECT_EQ(Mix(file, c.presses), 1);
        EXPECT_EQ(Frames(*W1()->wave), c.expected);
        // The undo covers the whole range, every channel.
        EXPECT_TRUE(W1()->fUndo);
        EXPECT_EQ(W1()->undoChannel, TWnd1::UNDO_ALL_CHANNELS);
        EXPECT_EQ(W1()->undoStart, c.selStart);
        // A cursor stands for the range up to the last frame: with 5 frames and the cursor at 2,
        // the undo covers 2 to 4.
        EXPECT_EQ(W1()->undoEnd, c.selStart == c.selEnd ? W1()->wave->length - 1 : c.selEnd);
        // Flags alone would not show that the right samples were saved, so the undo is carried out
        // and compared with the input.
        Main()->CmUndo();
        Buffer back = c.window;
        EXPECT_EQ(Frames(*W1()->wave), back.frames);
        Stop();
    }
}

// Compares the library's dynamic symbols with the plug-in interface as sets: a missing name fails
// as well as an extra one.
TEST(MixingLibrary, ExportsOnlyThePluginInterface) {
    EXPECT_EQ(sl::ProbePlugin(MIXING_PLUGIN), "ﾐｷｼﾝｸﾞ");
    // -D lists the dynamic symbols, the ones other modules can see. The awk filter keeps global
    // code and data, marked by capital letters, and prints the name alone.
    FILE* nm = popen("nm -D --defined-only '" MIXING_PLUGIN "' | awk '$2 ~ /^[TWRDB]$/ {print $3}'", "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, nm)) {
        std::string name(line);
        // Drops the line end that fgets() keeps; the names would not match with it.
        name.erase(name.find_last_not_of('\n') + 1);
        if (name.find("san") == std::string::npos) names.insert(name);  // sanitizer builds add their own
    }
    pclose(nm);
    EXPECT_EQ(names, (std::set<std::string>{"ExecuteFunc", "SLInfo", "SLApiVersion"}));
}

// The plug-in carries the help window but no copy of the host's dialogs,
// views, transport or process-wide records: a private g_display or
// CurrentDataInfo inside it would silently differ from the host's.
TEST(MixingLibrary, HoldsNoCopyOfTheHostsState) {
    // Without -D the full symbol table is read, so copies that are not exported are found too. -C
    // turns the names into readable C++, which the search below relies on.
    FILE* nm = popen("nm -C --defined-only '" MIXING_PLUGIN "'", "r");
    ASSERT_NE(nm, nullptr);
    std::vector<std::string> symbols;
    char line[4096];
    while (std::fgets(line, sizeof line, nm)) symbols.emplace_back(line);
    pclose(nm);
    // Returns the first line that contains the name, or an empty string. Comparing with "" thus
    // makes a failure print the offending symbol.
    const auto holds = [&](const std::string& name) {
        for (const std::string& s : symbols)
            if (s.find(name) != std::string::npos) return s;
        return std::string();
    };
    EXPECT_NE(holds("sl::THelpWindow::"), "");  // what it uses is there (and nm read the file)
    for (const char* host : {"sl::TDlgOpt", "sl::TDlgOpt2", "sl::TDlgInput", "sl::TDlg100", "sl::TSndAboutDlg",
                             "sl::NewDataFormat", "TWnd1::", "sl::AudioTransport", "sl::g_display", "sl::g_devices",
                             "sl::CurrentDataInfo", "sl::generatorRate", "sl::amplitudeFactor"})
        EXPECT_EQ(holds(host), "") << host;
}

// Both windows get the same samples, so whichever one is mixed stands out against the other.
TEST_F(MixingTest, TargetsTheActiveWindowAndCancelKeepsEverything) {
    Start();
    Load(*W2()->wave, Mono({28, 228}));
    W2()->ResetView();
    Load(*W1()->wave, Mono({28, 228}));
    W1()->ResetView();
    Activate(2);
    // The trackbar is moved before Cancel, so there is a change to throw away: the samples stay,
    // no undo is saved and the result is 0.
    EXPECT_EQ(Mix(QString(), {{IdDataVolume, Qt::Key_End}}, false), 0);
    EXPECT_EQ(Frames(*W2()->wave), (std::vector<std::vector<std::int32_t>>{{28}, {228}}));
    EXPECT_FALSE(W2()->fUndo);
    // The same press with OK: volume 0 turns window 2 into silence, 128, and the result names that
    // window.
    EXPECT_EQ(Mix(QString(), {{IdDataVolume, Qt::Key_End}}), 2);
    EXPECT_EQ(Frames(*W2()->wave), (std::vector<std::vector<std::int32_t>>{{128}, {128}}));
    EXPECT_EQ(Frames(*W1()->wave), (std::vector<std::vector<std::int32_t>>{{28}, {228}}));
}

TEST_F(MixingTest, AFileBeyond260BytesOfPathIsMixed) {
    const QString sub = QString(200, u'd');
    ASSERT_TRUE(QDir(dir.path()).mkpath(sub));
    // A folder of 200 characters and a name of 64 keep each part within the usual 255 bytes, while
    // the whole path passes 260.
    const QString file = WriteFile(Mono({200, 100, 50}), sub + QStringLiteral("/") + QString(60, u'f') + ".wav");
    ASSERT_GT(file.toUtf8().size(), 267);
    Start();
    Load(*W1()->wave, Mono({101, 200, 50}));
    W1()->ResetView();
    W1()->selStart = 0;
    W1()->selEnd = 2;
    // The path box must show the name uncut. The samples below then prove that the file was really
    // read: 101 and 200 average to 150.
    EXPECT_EQ(Mix(file, {}, true,
                  [&](QWidget* d) { EXPECT_EQ(static_cast<QLineEdit*>(sl::FindControl(d, IdPath))->text(), file); }),
              1);
    EXPECT_EQ(Frames(*W1()->wave), (std::vector<std::vector<std::int32_t>>{{150}, {150}, {50}}));
}

TEST_F(MixingTest, APipeChosenAsTheFileIsRefusedWithoutBlocking) {
    // Tries the reader on a pipe of its own first. If that waits, the dialog would wait as well,
    // so the test is skipped.
    if (sltest::BlocksOnPipe(dir.filePath("probe.wav").toStdString(),
                             [](const std::string& p) { WaveData().Read(p.c_str()); }))
        GTEST_SKIP() << "the WAV reader itself still waits on a named pipe";
    Start();
    // Stereo on purpose: the file balance is then enabled until a file is chosen, so finding it
    // disabled below shows that the choice was handled and refused.
    W1()->NewData(10, 8, 2, 11025);
    sltest::FifoWatchdog fifo(dir.filePath("pipe.wav").toStdString());
    ASSERT_TRUE(fifo.Made());
    Mix(QString::fromStdString(fifo.Path()), {}, false, [](QWidget* d) {
        EXPECT_EQ(static_cast<QLineEdit*>(sl::FindControl(d, IdPath))->text(), QString());
        EXPECT_FALSE(sl::FindControl(d, IdFileBalance)->isEnabled());
    });
    EXPECT_FALSE(fifo.Done()) << "reading the pipe blocked";
}

// No label, button or group title of the dialog is cut off, mono or stereo.
TEST_F(MixingTest, NoTextOfTheDialogIsCutOff) {
    // One program serves both rounds, as loading new data is enough to change the channels the
    // dialog sees.
    Start();
    for (const Buffer& b : {Mono({28, 228}), Stereo({{28, 30}, {228, 200}})}) {
        Load(*W1()->wave, b);
        W1()->ResetView();
        QStringList clipped;
        // The texts are measured while the dialog is still open and are judged after it has
        // closed.
        Mix(QString(), {}, false, [&](QWidget* d) { clipped = sltest::ClippedTexts(d); });
        EXPECT_TRUE(clipped.isEmpty()) << b.channels << " ch:\n" << clipped.join(QLatin1Char('\n')).toStdString();
    }
}

// Opens the dialog for various windows and files and cancels it, looking at which controls are
// enabled and what the path and format boxes say.
TEST_F(MixingTest, BalanceControlsFollowTheChannels) {
    struct Case {
        const char* name;
        std::uint16_t windowChannels;
        std::optional<Buffer> file;  // nullopt: none; empty frames: unreadable
        bool dataBalance, fileBalance;
        const char* path;    // what 105 shows: "" none, "file" the path
        const char* format;  // what 108 shows
    };
    // The data balance needs a stereo window. The file balance follows the file's channels once
    // one is read, follows the window while none is chosen, and is off after an unreadable file.
    // The durations are frames over rate: 11025 / 11025 is 1000 ms and 22050 / 44100 is 500 ms.
    const std::vector<Case> cases = {
        {"mono window", 1, {}, false, false, "", ""},
        {"stereo window", 2, {}, true, true, "", ""},
        {"mono file", 2, Constant(11025, 128), true, false, "file", "1000ms 11.025KHz 8bit 1ch(Monaural)"},
        {"stereo file in a mono window", 1, Constant(22050, 128, 2, 44100), false, true, "file",
         "500ms 44.100KHz 8bit 2ch(Stereo)"},
        {"unreadable file", 2, Buffer{}, true, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        W1()->NewData(10, 8, c.windowChannels, 11025);
        QString file;
        // Three ways: no file leaves the path empty, a Buffer without frames stands for a junk
        // file, and others are written as real WAV files.
        if (c.file) file = c.file->frames.empty() ? MakeJunk("junk.wav") : WriteFile(*c.file);
        Mix(file, {}, false, [&](QWidget* d) {
            EXPECT_EQ(sl::FindControl(d, IdDataBalance)->isEnabled(), c.dataBalance);
            EXPECT_EQ(sl::FindControl(d, IdFileBalance)->isEnabled(), c.fileBalance);
            EXPECT_EQ(static_cast<QLineEdit*>(sl::FindControl(d, IdPath))->text(),
                      std::string(c.path) == "file" ? file : QString());
            EXPECT_EQ(static_cast<QLineEdit*>(sl::FindControl(d, IdFormat))->text(), QString::fromUtf8(c.format));
            auto* volume = static_cast<QSlider*>(sl::FindControl(d, IdDataVolume));
            // The middle of the range from 0 to 200 is volume 1. Home, the lowest value, gives
            // volume 2 and End gives 0, as the mixing cases use them.
            EXPECT_EQ(volume->value(), 100);
            EXPECT_EQ(volume->maximum(), 200);
            // The loop covers disabled controls too, as they must explain themselves as well.
            for (int id : {IdOk, IdCancel, IdPreview, IdOpen, IdDataVolume, IdFileVolume, IdDataBalance, IdFileBalance,
                           IdPath, IdFormat})
                EXPECT_FALSE(sl::FindControl(d, id)->whatsThis().isEmpty()) << id;
        });
        Stop();
    }
}

}  // namespace
