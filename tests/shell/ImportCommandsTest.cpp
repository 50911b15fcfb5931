// Files in other formats than the editor's own WAV, from every place a file
// comes in: how they are named, that Save never writes less over the source,
// Save As FLAC, and the status bar's word on a file nothing reads.
#include <sys/stat.h>
#include <utime.h>

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QStatusBar>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "platform/Beep.h"
#include "shell/Commands.h"
#include "shell/OpenTask.h"
#include "shell/Settings.h"
#include "tests/shell/ShellFixture.h"

namespace sltest {
namespace {

const QString kImported = QString::fromUtf8(" から読み込み");

// sox's standard output; the test fails when sox does.
QByteArray Sox(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("sox"), QStringList{QStringLiteral("-V1")} + args);
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << args.join(' ').toStdString() << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

QByteArray Block(const WaveData& w) {
    return w.data ? QByteArray(reinterpret_cast<const char*>(w.data), qsizetype(w.ByteSize())) : QByteArray();
}

// What a file holds on disk: its bytes and its modification time.
struct Snapshot {
    QByteArray bytes;
    std::int64_t mtimeNs = 0;
    bool operator==(const Snapshot&) const = default;
};
Snapshot Take(const QString& path) {
    Snapshot s;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) s.bytes = f.readAll();
    struct stat st {};
    if (::stat(path.toLocal8Bit().constData(), &st) == 0)
        s.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

class ImportCommandsTest : public ShellTest {
protected:
    // A sound file made by sox, dated a day back so that any rewrite shows.
    QString SoxFile(const QString& name, const QString& format, int channels = 2) {
        const QString path = dir.filePath(name);
        QStringList args{QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("32000"), QStringLiteral("-c"),
                         QString::number(channels)};
        args += format.split(' ', Qt::SkipEmptyParts);
        args += {path,
                 QStringLiteral("synth"),
                 QStringLiteral("0.5"),
                 QStringLiteral("sine"),
                 QStringLiteral("440"),
                 QStringLiteral("sine"),
                 QStringLiteral("1000"),
                 QStringLiteral("vol"),
                 QStringLiteral("0.9")};
        Sox(args);
        struct utimbuf old {};
        old.actime = old.modtime = ::time(nullptr) - 86400;
        ::utime(path.toLocal8Bit().constData(), &old);
        return path;
    }
    // sox's own 16-bit samples of the file, no dither, first two channels.
    static QByteArray Reference(const QString& path, int channels = 2) {
        QStringList args{QStringLiteral("-D"), path,
                         QStringLiteral("-t"), QStringLiteral("raw"),
                         QStringLiteral("-b"), QStringLiteral("16"),
                         QStringLiteral("-e"), QStringLiteral("signed"),
                         QStringLiteral("-")};
        if (channels > 2) args += {QStringLiteral("remix"), QStringLiteral("1"), QStringLiteral("2")};
        return Sox(args);
    }
    QString Title() const { return Frame()->windowTitle(); }
};

// Each place a file comes in, given the path.
struct Entry {
    const char* name;
    bool recorded;  // the recent list gets the path
    std::function<void(TSndApp&, FakeUi&, const QString&)> open;
};

std::vector<Entry> Entries() {
    return {
        {"command line", false, {}},
        {"open", true,
         [](TSndApp& a, FakeUi& ui, const QString& p) {
             ui.openAnswers = {p};
             a.CmOpen();
         }},
        {"drop", true, [](TSndApp& a, FakeUi&, const QString& p) { DropOn(a.Frame(), {p}); }},
        {"recent", true,
         [](TSndApp& a, FakeUi&, const QString& p) {
             sl::RecentFiles::Add(p.toStdString());
             a.OpenRecent(0);
         }},
    };
}

TEST_F(ImportCommandsTest, EveryPlaceAFileComesInImports) {
    const QString source = SoxFile(QStringLiteral("song.flac"), QStringLiteral("-b 24"));
    const QByteArray expected = Reference(source);
    const std::vector<Entry> entries = Entries();
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        QFile::remove(iniPath);
        if (e.open) {
            Start(QString(), true);
            e.open(*app, ui, source);
        } else {
            Start(source, true);
        }
        EXPECT_EQ(W1()->wave->bits, 16);
        EXPECT_EQ(W1()->wave->rate, 32000u);
        EXPECT_EQ(Block(*W1()->wave), expected);
        EXPECT_EQ(W2()->wave->length, W1()->wave->length);
        // 24 bits became 16: unnamed, the title names the source.
        EXPECT_TRUE(DocName().isEmpty());
        EXPECT_EQ(Title(), QStringLiteral("Sonolith  ") + source + kImported);
        const std::vector<QString> recent = Recent();
        EXPECT_EQ(!recent.empty() && recent.front() == source, e.recorded);
        Stop();
    }
}

TEST_F(ImportCommandsTest, SaveOfAReducedImportNeverTouchesTheSource) {
    struct Source {
        const char* name;
        const char* format;
        int channels;
    };
    for (const Source& s : {Source{"a24.wav", "-b 24", 2}, Source{"float.wav", "-b 32 -e float", 1},
                            Source{"six.flac", "-b 16", 6}, Source{"lossy.ogg", "", 2}, Source{"w.aiff", "-b 24", 1}}) {
        SCOPED_TRACE(s.name);
        const QString source = SoxFile(QString::fromUtf8(s.name), QString::fromUtf8(s.format), s.channels);
        const Snapshot before = Take(source);
        Start(source, true);
        Modify();
        ui.savePrompts.clear();

        // Save asks for a name, proposing none; cancelled, nothing is written.
        ui.saveAnswers = {QString()};
        EXPECT_FALSE(app->CmSave());
        ASSERT_EQ(ui.savePrompts.size(), 1u);
        EXPECT_TRUE(ui.savePrompts[0].isEmpty());
        EXPECT_TRUE(Main()->IsModified());

        // The change question names the source, and its Yes saves elsewhere too.
        const QString other = MakeWav(QStringLiteral("other.wav"), 5);
        answers = {sl::MsgAnswer::Cancel};
        ui.openAnswers = {other};
        app->CmOpen();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.contains(source + kImported));
        boxes.clear();

        // A failed Save As leaves it an import: the title names the source,
        // and the next Save still asks instead of writing over the source.
        const QString title = Title();
        const std::size_t prompts = ui.savePrompts.size();
        ui.saveAnswers = {dir.filePath(QStringLiteral("gone/new.wav"))};
        answers = {sl::MsgAnswer::Ok};
        EXPECT_FALSE(app->CmSaveAs());
        boxes.clear();
        EXPECT_EQ(Title(), title);
        EXPECT_TRUE(Main()->File()->SaveAsksFirst());
        ui.saveAnswers = {QString()};
        EXPECT_FALSE(app->CmSave());
        EXPECT_EQ(ui.savePrompts.size(), prompts + 2);
        EXPECT_EQ(Take(source), before);
        ui.savePrompts.resize(prompts);

        // Save As FLAC: sox reads back exactly the buffer.
        const QString out = dir.filePath(QStringLiteral("out.flac"));
        ui.saveAnswers = {out};
        EXPECT_TRUE(app->CmSave());
        EXPECT_EQ(Sox({out, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-")}), Block(*W1()->wave));
        EXPECT_EQ(Title(), QStringLiteral("Sonolith  ") + out);
        EXPECT_FALSE(Main()->IsModified());
        EXPECT_EQ(Take(source), before);

        // Now named by what it wrote: Save goes there without a dialog.
        Modify();
        EXPECT_TRUE(app->CmSave());
        EXPECT_EQ(ui.savePrompts.size(), 2u);
        EXPECT_EQ(Sox({out, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-")}), Block(*W1()->wave));
        EXPECT_EQ(Take(source), before);
        Stop();
        QFile::remove(out);
    }
}

TEST_F(ImportCommandsTest, AnExactImportKeepsItsNameAndSaveAsksInWavOrFlac) {
    struct Source {
        const char* name;
        const char* format;
        const char* proposed;
    };
    for (const Source& s : {Source{"keep.flac", "-b 16", "keep.flac"}, Source{"keep.aiff", "-b 16", "keep.wav"},
                            Source{"keep8.aif", "-b 8", "keep8.wav"}}) {
        SCOPED_TRACE(s.name);
        const QString source = SoxFile(QString::fromUtf8(s.name), QString::fromUtf8(s.format));
        const Snapshot before = Take(source);
        Start(source, true);
        EXPECT_EQ(DocName(), source);
        EXPECT_EQ(Title(), QStringLiteral("Sonolith  ") + source);
        Modify();
        ui.savePrompts.clear();
        ui.saveAnswers = {QString()};
        EXPECT_FALSE(app->CmSave());
        ASSERT_EQ(ui.savePrompts.size(), 1u);
        EXPECT_EQ(ui.savePrompts[0], QString::fromUtf8(s.proposed));
        EXPECT_EQ(Take(source), before);
        Stop();
    }
}

// An import that takes a while (held by the test's pace on the import's
// thread) runs behind the window, from every place a file comes in: the
// window shows the documents as they were, the status bar the progress, the
// commands that change data are refused (by key too); Escape cancels and
// leaves everything as it was, nothing counted as a change; let go, the file
// comes in as a quick open's does.
TEST_F(ImportCommandsTest, ALongImportRunsBehindTheWindowAndEscapeCancelsIt) {
    const QString source = SoxFile(QStringLiteral("long.flac"), QStringLiteral("-b 24"));
    const QByteArray expected = Reference(source);
    const std::vector<Entry> entries = Entries();
    std::atomic<bool> letGo{false};
    const std::string held = source.toStdString();
    sl::OpenTask::SetTestPace([&letGo, held](const std::string& path, const std::atomic<bool>& cancel) {
        while (path == held && !letGo.load() && !cancel.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    auto enabled = [this](int id) { return app->Commands()->Action(id)->isEnabled(); };
    for (const Entry& e : entries) {
        for (const bool cancel : {true, false}) {
            SCOPED_TRACE(std::string(e.name) + (cancel ? ", cancelled" : ", let go"));
            QFile::remove(iniPath);
            letGo = false;
            // What the window held before: the start-up buffer, or a file opened.
            const QString before = MakeWav(QStringLiteral("before.wav"), 300, 16, 2, 8000, 9000);
            Start(e.open ? before : source, true);
            if (e.open) {
                ASSERT_FALSE(Main()->Importing());
                e.open(*app, ui, source);
            }
            ASSERT_TRUE(Main()->Importing());
            const QByteArray shown = Block(*W1()->wave);
            const QString title = Title();
            const std::uint64_t revisions[2] = {W1()->Revision(), W2()->Revision()};
            EXPECT_TRUE(Frame()->isVisible());
            EXPECT_EQ(shown.size(), e.open ? 300 * 4 : 500);

            // The view and help answer; what changes data does not, by key neither.
            EXPECT_TRUE(enabled(sl::CM_FIT));
            EXPECT_TRUE(enabled(sl::CM_ABOUT));
            for (int id : {sl::CM_REVERSE, sl::CM_SAVE, sl::CM_OPEN, sl::CM_NEW, sl::CM_UNDO, sl::CM_CHANGE,
                           sl::CM_PLAY, sl::CM_RECORD})
                EXPECT_FALSE(enabled(id)) << id;
            Key(Qt::Key_R, Qt::ControlModifier);
            Key(Qt::Key_D, Qt::ControlModifier);
            Key(Qt::Key_F9);
            EXPECT_EQ(Block(*W1()->wave), shown);
            EXPECT_EQ(Main()->AudioState(), 0);
            ASSERT_TRUE(QTest::qWaitFor(
                [this] { return Frame()->statusBar()->currentMessage().startsWith(QString::fromUtf8("読み込み  ")); },
                5000));

            if (cancel) {
                Key(Qt::Key_Escape);
                EXPECT_FALSE(Main()->Importing());
                EXPECT_EQ(Block(*W1()->wave), shown);
                EXPECT_EQ(W2()->wave->length, W1()->wave->length);
                EXPECT_EQ(Title(), title);
                // Nothing to save and nothing for the recovery copy: no change was reported.
                EXPECT_FALSE(Main()->IsModified());
                EXPECT_EQ(W1()->Revision(), revisions[0]);
                EXPECT_EQ(W2()->Revision(), revisions[1]);
                EXPECT_TRUE(Frame()->statusBar()->currentMessage().isEmpty());
            } else {
                letGo = true;
                ASSERT_TRUE(QTest::qWaitFor([this] { return !Main()->Importing(); }, 20000));
                EXPECT_EQ(Block(*W1()->wave), expected);
                EXPECT_EQ(W2()->wave->length, W1()->wave->length);
                EXPECT_EQ(Title(), QStringLiteral("Sonolith  ") + source + kImported);
                EXPECT_FALSE(Main()->IsModified());
            }
            EXPECT_TRUE(enabled(sl::CM_REVERSE));
            EXPECT_TRUE(enabled(sl::CM_OPEN));
            const std::vector<QString> recent = Recent();
            EXPECT_EQ(!recent.empty() && recent.front() == source, e.recorded);
            Stop();
        }
    }
    sl::OpenTask::SetTestPace({});
}

// Closing the window while an import runs stops it first.
TEST_F(ImportCommandsTest, ClosingDuringALongImportStopsIt) {
    const QString source = SoxFile(QStringLiteral("long.flac"), QStringLiteral("-b 16"));
    sl::OpenTask::SetTestPace([](const std::string&, const std::atomic<bool>& cancel) {
        while (!cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    Start(source, true);
    ASSERT_TRUE(Main()->Importing());
    EXPECT_TRUE(Frame()->close());
    sl::OpenTask::SetTestPace({});
    Stop();
}

// A file nothing loads says why in the status bar: a damaged file of a format
// read here, or a format nothing here reads.
TEST_F(ImportCommandsTest, AFileNothingReadsSaysSoInTheStatusBar) {
    const QString good = SoxFile(QStringLiteral("good.flac"), QStringLiteral("-b 16"));
    QByteArray bytes = Take(good).bytes;
    bytes.truncate(bytes.size() / 2);
    const QString cut = dir.filePath(QStringLiteral("cut.flac")), text = dir.filePath(QStringLiteral("notes.ogg"));
    for (const auto& [path, content] : {std::pair{cut, bytes}, std::pair{text, QByteArray(500, 'x')}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    const QString damaged = QString::fromUtf8("壊れています: cut.flac");

    Start(QString(), true);
    const auto beeps = sl::BeepCount();
    ui.openAnswers = {cut};
    app->CmOpen();
    EXPECT_GT(sl::BeepCount(), beeps);
    EXPECT_EQ(W1()->wave->length, 1u);
    EXPECT_EQ(Title(), QStringLiteral("Sonolith  Unnamed data"));
    EXPECT_EQ(Frame()->statusBar()->currentMessage(), damaged);
    EXPECT_EQ(Recent().front(), cut);
    ui.openAnswers = {text};
    app->CmOpen();
    EXPECT_EQ(Frame()->statusBar()->currentMessage(), QString::fromUtf8("対応していない形式です: notes.ogg"));
    Stop();
    Start(cut, true);  // the command line says so too
    EXPECT_EQ(Frame()->statusBar()->currentMessage(), damaged);

    // A damaged file of the editor's own format is refused as before, unnamed.
    Frame()->statusBar()->clearMessage();
    const QString wav = MakeWav(QStringLiteral("whole.wav"), 100);
    QFile w(wav);
    ASSERT_TRUE(w.open(QIODevice::ReadWrite));
    w.resize(40);  // the data chunk's header is gone
    w.close();
    ui.openAnswers = {wav};
    app->CmOpen();
    EXPECT_EQ(W1()->wave->length, 1u);
    EXPECT_TRUE(Frame()->statusBar()->currentMessage().isEmpty());
}

TEST_F(ImportCommandsTest, TheRealChoosersOfferTheFormats) {
    sl::DialogShellUi real;
    QDir::setCurrent(dir.path());
    const QString flac = SoxFile(QStringLiteral("pick.flac"), QStringLiteral("-b 16"));
    QStringList filters;
    OnFileDialog([&](QFileDialog* d) {
        filters = d->nameFilters();
        TypeName(d, QStringLiteral("pick.flac"));
    });
    EXPECT_EQ(QFileInfo(QString::fromStdString(real.ChooseOpenFile(nullptr, std::string(), false))), QFileInfo(flac));
    ASSERT_EQ(filters.size(), 3);
    for (const char* pattern : {"*.wav", "*.flac", "*.aif", "*.aiff", "*.ogg", "*.opus", "*.mp3"})
        EXPECT_TRUE(filters[0].contains(QString::fromUtf8(pattern))) << pattern;
    EXPECT_TRUE(filters[0].startsWith(QString::fromUtf8("音声ファイル (")));
    EXPECT_EQ(filters[1], QString::fromUtf8("ｻｳﾝﾄﾞﾌｧｲﾙ (*.wav)"));

    // Save As: WAV first; choosing FLAC in the type box gives its extension.
    struct Case {
        const char* name;
        QString proposed, typed;
        int typeKey;  // Qt::Key_Down to pick the next type, 0 none
        QString selected, result;
    };
    const QString wavFilter = QString::fromUtf8("ｻｳﾝﾄﾞﾌｧｲﾙ (*.wav)"), flacFilter = QStringLiteral("FLAC (*.flac)");
    for (const Case& c : {Case{"wav by default", {}, "plain", 0, wavFilter, "plain.wav"},
                          Case{"flac chosen in the type box", {}, "song", Qt::Key_Down, wavFilter, "song.flac"},
                          Case{"a flac name preselects flac", "x.flac", "y", 0, flacFilter, "y.flac"},
                          Case{"another extension gets the type's", {}, "z.aiff", 0, wavFilter, "z.aiff.wav"}}) {
        SCOPED_TRACE(c.name);
        QString selected;
        QStringList saveFilters;
        OnFileDialog([&](QFileDialog* d) {
            saveFilters = d->nameFilters();
            selected = d->selectedNameFilter();
            if (c.typeKey) {
                auto* box = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
                ASSERT_NE(box, nullptr);
                QTest::keyClick(box, Qt::Key(c.typeKey));
            }
            TypeName(d, c.typed);
        });
        const QString path = QString::fromStdString(real.ChooseSaveFile(nullptr, std::string(), c.proposed, false));
        EXPECT_EQ(saveFilters, (QStringList{wavFilter, flacFilter}));
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(QFileInfo(path).fileName(), c.result);
    }

    // The last dialog is deleted only once the command that asked has run
    // (the save must not wait for its teardown), and then none stays.
    auto dialogs = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) n += qobject_cast<QFileDialog*>(w) != nullptr;
        return n;
    };
    EXPECT_EQ(dialogs(), 1);
    for (int pass = 0; pass < 10 && dialogs() > 0; ++pass) QCoreApplication::processEvents();
    EXPECT_EQ(dialogs(), 0);
}

}  // namespace
}  // namespace sltest
