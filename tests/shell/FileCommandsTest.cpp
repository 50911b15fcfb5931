// File commands: the change question on every path, Save / Save As, a failed
// save, the recent-file list and dropped files.
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>
#include <functional>

#include "platform/Beep.h"
#include "shell/Settings.h"
#include "shell/WndSep.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/FifoWatchdog.h"
#include "tests/support/GlibXbel.h"
#include "view/Shared.h"

namespace sltest {
namespace {

// The half-width katakana and the line breaks are part of the expected text, since the boxes are
// compared as whole strings. The document's path, or "Unnamed data", goes between the two halves.
// The head also starts the failed-save warning.
const QString kQuestionHead = QString::fromUtf8("ﾌｧｲﾙ ");
const QString kQuestionTail = QString::fromUtf8(" の内容が変更されています。\n\n保存しますか？");

// A file that can't be opened gives the same empty array as an empty file, so comparing two
// results proves something only for a file known to exist.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each pending action, and how to tell that it went on.
struct Pending {
    // Serves as the trace label and also as the key by which WentOn picks its check, so a renamed
    // action must be renamed there too.
    const char* name;
    std::function<void(TSndApp&, const QString& other)> run;
};

// Runs each pending action against data whose length tells where it came from: 300 for the named
// document, 500 for unnamed data, 77 for the other file and 42 for New. A round calls Prepare,
// then Arm, then the action, and WentOn reads the outcome from Window1 or the frame.
class ChangeQuestionTest : public ShellTest {
protected:
    // Window1 holds `doc` (named) or unnamed data, changed; `other` is a file
    // the pending action would open.
    void Prepare(bool named) {
        doc = MakeWav("doc.wav", 300);
        other = MakeWav("other.wav", 77);
        Start(named ? doc : QString(), true);
        Modify();
        // Added after the start, so that it is entry 0, the one the "recent" action opens.
        sl::RecentFiles::Add(other.toStdString());
    }
    // "open", "recent" and "drop" share the last check because all three load `other`, with its 77
    // samples. A name not known here falls through to that check as well.
    bool WentOn(const char* action) const {
        if (std::string(action) == "exit") return !app->Frame()->isVisible();
        if (std::string(action) == "new") return W1()->wave->length == 42;
        return W1()->wave->length == 77;
    }
    // The application comes in as an argument because every round starts a new one; a captured
    // pointer would outlive its round.
    static std::vector<Pending> Actions() {
        return {
            {"new", [](TSndApp& a, const QString&) { a.CmNew(); }},
            {"open", [](TSndApp& a, const QString&) { a.CmOpen(); }},
            {"recent", [](TSndApp& a, const QString&) { a.OpenRecent(0); }},
            {"drop", [](TSndApp& a, const QString& o) { DropOn(a.Frame(), {o}); }},
            {"exit", [](TSndApp& a, const QString&) { a.Frame()->close(); }},
        };
    }
    // Answers are laid out for New and Open alike, whichever action runs, so one setup suits all
    // five. Assigning the list instead of appending drops an answer that an earlier round left
    // unused.
    void Arm() {
        // The order is length, rate, bits, channels: 42 samples at 8000 Hz, 8 bits, mono. The 42
        // is what WentOn looks for after "new".
        ui.newValues = sl::NewDataValues{42, 8000, 8, 1};
        ui.openAnswers = {other};
    }
    QString doc, other;
};

TEST_F(ChangeQuestionTest, UnchangedDataIsNotQuestioned) {
    // Each action needs its own application, as "exit" closes the frame and the others replace the
    // data.
    for (const Pending& p : Actions()) {
        SCOPED_TRACE(p.name);
        doc = MakeWav("doc.wav", 300);
        other = MakeWav("other.wav", 77);
        Start(doc, true);
        sl::RecentFiles::Add(other.toStdString());
        Arm();
        p.run(*app, other);
        EXPECT_TRUE(boxes.empty());
        EXPECT_TRUE(WentOn(p.name));
        Stop();
    }
}

TEST_F(ChangeQuestionTest, EachAnswerOnEachPath) {
    struct Answer {
        const char* name;
        // Chooses between the 300-sample file and unnamed data, and with it the name in the
        // question and the name proposed by Save As.
        bool named;
        sl::MsgAnswer answer;
        // A null pointer means that no chooser is expected, which is different from "", a chooser
        // that is cancelled. "fail" stands for a path in a directory that doesn't exist.
        const char* saveTo;  // Save As chooser's answer: "" cancels, "doc" the document, "new" a new file
        bool goesOn;
        // When set, the target is read back and must hold the changed data; otherwise a named
        // document must be unchanged on disk.
        bool written;
    };
    // Yes leads to the Save As chooser even for a document that has a name, unlike CmSave, which
    // writes straight to the opened path. A cancelled chooser or a failed write counts as Cancel:
    // the pending action must not go on, or the changes would be lost.
    const Answer answers_[] = {
        {"No", true, sl::MsgAnswer::No, nullptr, true, false},
        {"Cancel", true, sl::MsgAnswer::Cancel, nullptr, false, false},
        {"Yes with a name", true, sl::MsgAnswer::Yes, "doc", true, true},
        {"Yes unnamed", false, sl::MsgAnswer::Yes, "new", true, true},
        {"Yes, Save As cancelled", true, sl::MsgAnswer::Yes, "", false, false},
        {"Yes, the save fails", false, sl::MsgAnswer::Yes, "fail", false, false},
    };
    // Five actions times six answers make 30 rounds, each with a fresh application.
    for (const Pending& p : Actions()) {
        for (const Answer& a : answers_) {
            SCOPED_TRACE(std::string(p.name) + " / " + a.name);
            Prepare(a.named);
            Arm();
            // Read before the action runs, so that the later comparison can show that the file was
            // left alone.
            const QByteArray before = ReadAll(doc);
            const QString target = a.saveTo == nullptr               ? QString()
                                   : std::string(a.saveTo) == "doc"  ? doc
                                   : std::string(a.saveTo) == "new"  ? dir.filePath("new.wav")
                                   : std::string(a.saveTo) == "fail" ? dir.filePath("missing/dir/x.wav")
                                                                     : QString();
            // This tests the pointer, not the text: "" passes and queues an empty path, which the
            // chooser hands back as a cancel.
            if (a.saveTo) ui.saveAnswers = {target};
            answers = {a.answer};

            p.run(*app, other);

            // At least one, not exactly one, because a failed save adds a warning after the
            // question. The assertion also guards the access to boxes[0].
            ASSERT_GE(boxes.size(), 1u);
            // The question shows the full path, while the chooser below is offered the bare file
            // name.
            EXPECT_EQ(boxes[0].text, kQuestionHead + (a.named ? doc : QStringLiteral("Unnamed data")) + kQuestionTail);
            EXPECT_EQ(boxes[0].caption, QStringLiteral("Sonolith"));
            EXPECT_EQ(boxes[0].buttons, sl::MsgButtons::YesNoCancel);
            if (a.saveTo) {
                ASSERT_EQ(ui.savePrompts.size(), 1u);
                // Only the file part is proposed, never the directory.
                EXPECT_EQ(ui.savePrompts[0], a.named ? QStringLiteral("doc.wav") : QString());
            }
            // For "exit" with goesOn false this means that the frame is still visible.
            EXPECT_EQ(WentOn(p.name), a.goesOn);
            if (a.written) {
                WaveData back;
                // Reading the target back proves that the changed data reached the disk: 300
                // samples for the named document or 500 for unnamed data, with the 7 that Modify
                // leaves in the first one.
                ASSERT_TRUE(back.Read(target.toLocal8Bit().constData()));
                EXPECT_EQ(back.length, a.named ? 300u : 500u);
                EXPECT_EQ(back.DataRead(0, 0), 7u);
            } else if (a.named) {
                EXPECT_EQ(ReadAll(doc), before);
            }
            // The null pointer is swapped for "" first, since building a std::string from null is
            // undefined.
            if (std::string(a.saveTo ? a.saveTo : "") == "fail") {
                ASSERT_EQ(boxes.size(), 2u);
                EXPECT_EQ(boxes[1].text, kQuestionHead + target + QString::fromUtf8(" を保存できませんでした。"));
                EXPECT_EQ(boxes[1].icon, sl::MsgIcon::Warning);
                EXPECT_TRUE(Main()->IsModified());
            }
            if (!a.goesOn && std::string(p.name) != "exit") {
                EXPECT_TRUE(Main()->IsModified());
            }
            // These lists outlive Stop. Left as they are, the prompt of one round would make the
            // next one count two where exactly one is expected.
            ui.savePrompts.clear();
            ui.saveAnswers.clear();
            boxes.clear();
            Stop();
        }
    }
}

using SaveTest = ShellTest;

// The 7 is the changed sample and the 100 beside it an untouched one, so both the edit and the
// rest of the data must survive the save.
TEST_F(SaveTest, SaveWritesToTheOpenedPathWithoutADialog) {
    const QString path = MakeWav("a.wav", 300);
    Start(path);
    Modify();
    EXPECT_TRUE(app->CmSave());
    EXPECT_TRUE(ui.savePrompts.empty());
    EXPECT_FALSE(Main()->IsModified());
    WaveData back;
    ASSERT_TRUE(back.Read(path.toLocal8Bit().constData()));
    EXPECT_EQ(back.length, 300u);
    EXPECT_EQ(back.DataRead(0, 0), 7u);
    EXPECT_EQ(back.DataRead(1, 0), 100u);
}

TEST_F(SaveTest, CtrlSSavesAndAltF4AsksBeforeClosing) {
    const QString path = MakeWav("k.wav", 300);
    Start(path, true);
    // Key shortcuts reach the active window, so the keys must wait until the frame is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
    Modify();
    Key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(Main()->IsModified());
    WaveData back;
    ASSERT_TRUE(back.Read(path.toLocal8Bit().constData()));
    EXPECT_EQ(back.DataRead(0, 0), 7u);

    // The save cleared the changed state; without a new change Alt+F4 would close the frame with
    // no question.
    Modify();
    answers = {sl::MsgAnswer::Cancel};
    Key(Qt::Key_F4, Qt::AltModifier);
    // Exactly one box also shows that Ctrl+S raised none.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(Frame()->isVisible());
    answers = {sl::MsgAnswer::No};
    Key(Qt::Key_F4, Qt::AltModifier);
    EXPECT_FALSE(Frame()->isVisible());
}

TEST_F(SaveTest, SaveOfUnnamedDataAsksForANameAndTitlesIt) {
    Start();
    Modify();
    const QString path = dir.filePath("named.wav");
    ui.saveAnswers = {path};
    EXPECT_TRUE(app->CmSave());
    ASSERT_EQ(ui.savePrompts.size(), 1u);
    EXPECT_TRUE(ui.savePrompts[0].isEmpty());
    // The title is the program name, two spaces and the full path.
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Sonolith  ") + path);
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(SaveTest, AFailedSaveWarnsAndKeepsTheDataChanged) {
    const QString path = MakeWav("ro.wav", 300);
    Start(path);
    Modify();
    // The document's directory is gone by the time it is saved.
    const QString gone = dir.filePath("gone/ro.wav");
    // Swaps the name of a document that is already loaded for one in a directory that was never
    // made, so the data is intact and just the write fails.
    Main()->File()->Restore({gone.toStdString(), {}, false, {}});
    answers = {sl::MsgAnswer::Ok};
    EXPECT_FALSE(app->CmSave());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kQuestionHead + gone + QString::fromUtf8(" を保存できませんでした。"));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Sonolith"));
    EXPECT_EQ(boxes[0].buttons, sl::MsgButtons::Ok);
    // If a failed write cleared this flag, the next close would drop the data without asking.
    EXPECT_TRUE(W1()->fEditChange);
}

TEST_F(SaveTest, SaveAsCancelledChangesNothing) {
    const QString path = MakeWav("a.wav", 300);
    Start(path);
    Modify();
    // An empty path is how a chooser reports a cancel.
    ui.saveAnswers = {QString()};
    EXPECT_FALSE(app->CmSaveAs());
    EXPECT_EQ(DocName(), path);
    EXPECT_TRUE(Main()->IsModified());
}

TEST_F(SaveTest, AFailedSaveAsKeepsTheNameOfTheFileThatHoldsTheData) {
    const QString path = MakeWav("kept.wav", 300);
    for (bool named : {true, false}) {
        Start(named ? path : QString());
        Modify();
        // Taken before the failed save, so that the same comparison serves the named and the
        // unnamed round.
        const QString title = Frame()->windowTitle();
        const QString gone = dir.filePath("gone/new.wav");  // no such directory
        ui.saveAnswers = {gone};
        answers = {sl::MsgAnswer::Ok};
        EXPECT_FALSE(app->CmSaveAs());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, kQuestionHead + gone + QString::fromUtf8(" を保存できませんでした。"));
        EXPECT_EQ(DocName().toStdString(), named ? path.toStdString() : std::string());
        EXPECT_EQ(Frame()->windowTitle().toStdString(), title.toStdString());
        EXPECT_TRUE(Main()->IsModified());
        // The next Ctrl+S goes to the file that holds the data (or asks again).
        ui.saveAnswers = {QString()};
        boxes.clear();
        app->CmSave();
        // The prompts add up over both commands. The failed Save As gives one; the save that
        // follows adds none for a named document, but a second for unnamed data, which is
        // cancelled by the empty answer.
        EXPECT_EQ(ui.savePrompts.size(), named ? 1u : 2u);
        if (named) {
            WaveData back;
            ASSERT_TRUE(back.Read(path.toLocal8Bit().constData()));
            EXPECT_EQ(back.DataRead(0, 0), 7u);
        }
        ui.savePrompts.clear();
        Stop();
    }
}

// The real choosers open in the document's folder, and for unnamed data in
// the folder of the last Open or Save, so a bare name typed there lands
// beside the document, wherever the program was started.
TEST_F(SaveTest, SaveAsWithABareNameLandsBesideTheDocument) {
    const QString started = dir.filePath(QStringLiteral("started")), docs = dir.filePath(QStringLiteral("docs")),
                  other = dir.filePath(QStringLiteral("other"));
    for (const QString& d : {started, docs, other}) ASSERT_TRUE(QDir().mkpath(d));
    // The working directory is a third folder, so a chooser that fell back on it would show
    // "started" and fail the comparisons.
    QDir::setCurrent(started);
    const QString doc = MakeWav("docs/x.wav", 100);
    sl::DialogShellUi real;
    app = std::make_unique<TSndApp>(&real);
    app->CreateMainWindow(doc.toLocal8Bit().constData());
    // The handler is set before the command because CmSaveAs returns when the dialog is finished.
    // The folder is noted before the name is typed, so the result is where the chooser opened, not
    // where the file went.
    auto saveAsTyping = [&](const QString& name) {
        QString shown;
        OnFileDialog([&](QFileDialog* d) {
            shown = d->directory().absolutePath();
            TypeName(d, name);
        });
        EXPECT_TRUE(app->CmSaveAs());
        return shown;
    };

    // A named document: its folder, not the one the program started in.
    EXPECT_EQ(saveAsTyping(QStringLiteral("y.wav")), docs);
    EXPECT_TRUE(QFileInfo::exists(docs + QStringLiteral("/y.wav")));
    EXPECT_FALSE(QFileInfo::exists(started + QStringLiteral("/y.wav")));
    EXPECT_EQ(DocName(), docs + QStringLiteral("/y.wav"));

    // Unnamed data after a save into another folder: that folder.
    Modify();
    // The chooser still opens in "docs", where y.wav was just saved; the full path typed there
    // moves the document to "other".
    EXPECT_EQ(saveAsTyping(other + QStringLiteral("/z.wav")), docs);
    Main()->MakeNewData(50, 8, 1, 11025);
    EXPECT_EQ(saveAsTyping(QStringLiteral("new.wav")), other);
    EXPECT_TRUE(QFileInfo::exists(other + QStringLiteral("/new.wav")));

    // Open follows the same rule, and the folder is "cur" at the close.
    Main()->MakeNewData(50, 8, 1, 11025);
    QString shown;
    OnFileDialog([&](QFileDialog* d) {
        shown = d->directory().absolutePath();
        TypeName(d, QStringLiteral("z.wav"));
    });
    app->CmOpen();
    EXPECT_EQ(shown, other);
    EXPECT_EQ(DocName(), other + QStringLiteral("/z.wav"));
    // The settings are written during CanClose, so the folder can be read from the settings file
    // after this and not before.
    ASSERT_TRUE(app->CanClose());
    EXPECT_EQ(Ini("Window", "cur"), other.toStdString());
}

// The choosers are told the folder: the document's, the last Open's or
// Save's for unnamed data (the fake choosers here record it).
TEST_F(SaveTest, EveryChooserIsGivenTheDocumentsFolder) {
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("a"))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("b"))));
    const QString a = MakeWav("a/one.wav", 10), b = MakeWav("b/two.wav", 10);
    Start(a);
    // The choosers are cancelled here, since the folder is recorded when they are asked, whatever
    // the answer.
    ui.openAnswers = {QString()};
    app->CmOpen();
    EXPECT_EQ(ui.lastFolder, dir.filePath(QStringLiteral("a")).toStdString());
    ui.saveAnswers = {b};
    // This save must succeed: it moves the document from folder "a" to "b", and both later checks
    // rest on that.
    ASSERT_TRUE(app->CmSaveAs());  // over b/two.wav
    ui.saveAnswers = {QString()};
    app->CmSaveAs();
    EXPECT_EQ(ui.lastFolder, dir.filePath(QStringLiteral("b")).toStdString());
    Main()->MakeNewData(50, 8, 1, 11025);
    ui.openAnswers = {QString()};
    app->CmOpen();
    EXPECT_EQ(ui.lastFolder, dir.filePath(QStringLiteral("b")).toStdString()) << "unnamed: the last Save's";
}

using RecentTest = ShellTest;

TEST_F(RecentTest, NewestFirstAndTheSixthPushesTheOldestOff) {
    Start();
    std::vector<QString> files;
    // File i gets 10 + i samples, so the length alone tells which file is open.
    for (int i = 0; i < 6; ++i) files.push_back(MakeWav(QStringLiteral("f%1.wav").arg(i), 10 + i));
    for (const QString& f : files) {
        ui.openAnswers = {f};
        app->CmOpen();
    }
    // The list holds five entries, so files[0], the first one opened, is gone.
    const std::vector<QString> want = {files[5], files[4], files[3], files[2], files[1]};
    EXPECT_EQ(Recent(), want);

    // Opening one again moves it to the top without doubling it.
    ui.openAnswers = {files[2]};
    app->CmOpen();
    // files[2] moves from third place to the top, and the others keep their order.
    const std::vector<QString> again = {files[2], files[5], files[4], files[3], files[1]};
    EXPECT_EQ(Recent(), again);

    // A recent entry opens that file.
    app->OpenRecent(3);
    // Entries count from 0, so entry 3 is files[3], with 10 + 3 = 13 samples.
    EXPECT_EQ(W1()->wave->length, 13u);
    EXPECT_EQ(DocName(), files[3]);
}

TEST_F(RecentTest, AnUnreadableFileStillGoesFirst) {
    Start();
    const QString junk = MakeJunk("bad.wav");
    ui.openAnswers = {junk};
    // The counter is compared with its earlier value, as other tests may have raised it already.
    const auto beeps = sl::BeepCount();
    app->CmOpen();
    EXPECT_GT(sl::BeepCount(), beeps);
    // After a failed read Window1 holds a single sample and the document has no name, yet the path
    // still enters the list.
    EXPECT_EQ(W1()->wave->length, 1u);
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Sonolith  Unnamed data"));
    ASSERT_FALSE(Recent().empty());
    EXPECT_EQ(Recent().front(), junk);
}

TEST_F(RecentTest, TheFileMenuListsTheEntries) {
    Start();
    const QString a = MakeWav("a.wav", 10), b = MakeWav("b.wav", 20);
    for (const QString& f : {a, b}) {
        ui.openAnswers = {f};
        app->CmOpen();
    }
    QMenu* file = Frame()->menuBar()->actions().front()->menu();
    ASSERT_NE(file, nullptr);
    // Sent by hand so that the menu brings its entries up to date without being opened on the
    // screen.
    emit file->aboutToShow();
    QStringList texts;
    for (QAction* act : file->actions()) texts << act->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("&1 ") + b));
    EXPECT_TRUE(texts.contains(QStringLiteral("&2 ") + a));
    // The recent entries stand above the exit command. indexOf gives -1 for a missing text, which
    // would pass as smaller, so the contains checks above are needed too.
    EXPECT_LT(texts.indexOf(QStringLiteral("&1 ") + b), texts.indexOf(QString::fromUtf8("終了(&X)\tAlt+F4")));
}

// The desktop's list, which file choosers show, as GLib reads it: every file
// that was opened (chooser, drop) or saved (Save As to FLAC, then a save: one
// more use); a file that could not be read stays out.
TEST_F(RecentTest, OpenedAndSavedFilesGoToTheDesktopsList) {
    if (!HaveGlibReader()) GTEST_SKIP() << "no python3 with GLib to read the list";
    Start(QString(), true);
    const QString a = MakeWav("a.wav", 10), flac = dir.filePath("b.flac"), c = MakeWav("c d.wav", 5);
    ui.openAnswers = {a};
    app->CmOpen();
    Modify();
    ui.saveAnswers = {flac};
    ASSERT_TRUE(app->CmSaveAs());
    Modify();
    // The second save of the FLAC file, which brings its use count from 1 to 2.
    ASSERT_TRUE(app->CmSave());
    ui.openAnswers = {MakeJunk("bad.wav")};
    app->CmOpen();
    DropOn(Frame(), {c});

    int status = 0;
    const std::string glib = GlibRead((dataHome + "/recently-used.xbel").toStdString(), &status);
    ASSERT_EQ(status, 0) << glib;
    // The list holds encoded URIs, so the space in "c d.wav" must appear as %20.
    const auto uri = [](const QString& path) { return QUrl::fromLocalFile(path).toEncoded().toStdString(); };
    // The bars on both sides of the count keep a 1 from matching a 10 or a 21.
    const auto ours = [&](const QString& path, int count) {
        return "  app Sonolith | sonolith " + uri(path) + " | " + std::to_string(count) + " | ";
    };
    EXPECT_NE(glib.find(uri(a) + " audio/x-wav\n"), std::string::npos) << glib;
    EXPECT_NE(glib.find(ours(a, 1)), std::string::npos) << glib;
    EXPECT_NE(glib.find(uri(flac) + " audio/flac\n"), std::string::npos) << glib;
    EXPECT_NE(glib.find(ours(flac, 2)), std::string::npos) << glib;
    EXPECT_NE(glib.find(uri(c) + " audio/x-wav\n"), std::string::npos) << glib;
    // The program's own recent list does take an unreadable file; the desktop's list must not.
    EXPECT_EQ(glib.find("bad.wav"), std::string::npos) << glib;
}

using DropTest = ShellTest;

TEST_F(DropTest, OnlyTheFirstOfSeveralDroppedFilesOpens) {
    Start(QString(), true);
    const QString a = MakeWav("a.wav", 11), b = MakeWav("b.wav", 22), c = MakeWav("c.wav", 33);
    DropOn(Frame(), {a, b, c});
    EXPECT_EQ(W1()->wave->length, 11u);
    EXPECT_EQ(DocName(), a);
    // The files that were not opened must not be recorded either.
    EXPECT_EQ(Recent(), std::vector<QString>{a});
}

using NewTest = ShellTest;

TEST_F(NewTest, NewMakesWindow1FromTheDialogAndASilentMonoWindow2) {
    const QString path = MakeWav("a.wav", 300);
    Start(path);
    // The link is switched on first, so that the check below can show that New switches it off.
    Main()->Command(sl::CM_LINK);
    ASSERT_TRUE(Main()->LinkOn());
    ui.newValues = sl::NewDataValues{1000, 22050, 16, 2};
    app->CmNew();
    EXPECT_EQ(ui.newCalls, 1);
    EXPECT_EQ(W1()->wave->length, 1000u);
    EXPECT_EQ(W1()->wave->channels, 2);
    EXPECT_EQ(W1()->wave->bits, 16);
    // Window2 takes the length, bits and rate from the dialog but stays mono, although two
    // channels were asked for.
    EXPECT_EQ(W2()->wave->length, 1000u);
    EXPECT_EQ(W2()->wave->channels, 1);
    EXPECT_EQ(W2()->wave->bits, 16);
    EXPECT_EQ(W2()->wave->rate, 22050u);
    EXPECT_FALSE(Main()->LinkOn());
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Sonolith  Unnamed data"));
    EXPECT_EQ(sl::CurrentDataInfo.length, 1000u);

    ui.newAccept = false;  // Cancel leaves everything
    app->CmNew();
    EXPECT_EQ(W1()->wave->length, 1000u);
}

// Named pipes (and other files that are no regular files) on every path a
// file name takes into the program: never a hang, the failure of an
// unreadable file instead.
using PipeTest = ShellTest;

TEST_F(PipeTest, ASettingsFileThatIsAPipeStartsWithTheDefaults) {
    // The pipe needs a free name: either the file is removed now or it was not there to begin
    // with.
    ASSERT_TRUE(QFile::remove(iniPath) || !QFile::exists(iniPath));
    FifoWatchdog fifo(iniPath.toStdString());
    ASSERT_TRUE(fifo.Made());
    Start(QString(), true);
    EXPECT_EQ(Frame()->size(), QSize(640, 400));
    EXPECT_DOUBLE_EQ(Main()->Separator()->divPercent, 50.0);
    ASSERT_TRUE(app->CanClose());  // the settings are written, or rather not
    // Stopping comes before the check, so a block while closing is caught as well as one while
    // starting.
    Stop();
    EXPECT_FALSE(fifo.Done()) << "the settings file blocked";
}

TEST_F(PipeTest, OpenRecentDropAndCommandLineRefuseAPipe) {
    // The reader is the one that opens the file; its own mend comes separately.
    if (BlocksOnPipe(dir.filePath("probe.wav").toStdString(), [](const std::string& p) { WaveData().Read(p.c_str()); }))
        GTEST_SKIP() << "the WAV reader itself still waits on a named pipe";
    struct Path {
        const char* name;
        std::function<void(const QString&)> open;
        bool recorded;  // goes to the recent-file list
    };
    const Path paths[] = {
        {"command line", [this](const QString& f) { Start(f, true); }, false},
        {"Open",
         [this](const QString& f) {
             Start(QString(), true);
             ui.openAnswers = {f};
             app->CmOpen();
         },
         true},
        {"recent entry",
         [this](const QString& f) {
             // Added before the start, so the entry is already there when the application comes
             // up.
             sl::RecentFiles::Add(f.toStdString());
             Start(QString(), true);
             app->OpenRecent(0);
         },
         true},
        {"drop",
         [this](const QString& f) {
             Start(QString(), true);
             DropOn(app->Frame(), {f});
         },
         true},
    };
    for (const Path& p : paths) {
        SCOPED_TRACE(p.name);
        // Every round begins without a settings file, so nothing stored there by the round before
        // carries over.
        QFile::remove(iniPath);
        const QString file = dir.filePath(QStringLiteral("pipe.wav"));
        FifoWatchdog fifo(file.toStdString());
        ASSERT_TRUE(fifo.Made());
        const auto beeps = sl::BeepCount();
        p.open(file);
        EXPECT_FALSE(fifo.Done()) << "opening the pipe blocked";
        EXPECT_GT(sl::BeepCount(), beeps);
        EXPECT_EQ(W1()->wave->length, 1u);
        EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Sonolith  Unnamed data"));
        const std::vector<QString> recent = Recent();
        // Compares two yes-or-no values, so it fails both when a path is missing from the top of
        // the list and when it is there but should not be. The empty check comes first because
        // front() on an empty vector is undefined.
        EXPECT_EQ(!recent.empty() && recent.front() == file, p.recorded);
        Stop();
    }
}

}  // namespace
}  // namespace sltest
