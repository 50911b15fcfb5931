// The external-program dialog: registering, unregistering and choosing
// plug-ins, with section "DLL" of the settings file as the only store.
#include <sys/wait.h>

#include <QDir>
#include <QListWidget>
#include <deque>

#include "dialogs/HelpWindow.h"
#include "platform/Beep.h"
#include "plugin/DlgDLL.h"
#include "plugin/PluginHost.h"
#include "shell/Commands.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/support/FifoWatchdog.h"

using plugtest::Click;
using plugtest::ClickRow;

namespace {

// Fixture that swaps the plug-in file chooser for a scripted queue, so pressing the register
// button takes the next path from `chosen` and opens no real file dialog. Tests open the dialog
// with Open(), press its buttons, then compare the list, the recorded message boxes and the
// settings entries.
class DlgDLLTest : public plugtest::PluginShellTest {
protected:
    void SetUp() override {
        PluginShellTest::SetUp();
        // Installed after the base set-up. The call hands back the chooser it replaces, which
        // TearDown() needs.
        previous = sl::SetPluginFileChooser([this](QWidget*) {
            // A null path is how a cancelled chooser answers, so a test that queues nothing gets a
            // cancel.
            if (chosen.empty()) return QString();
            QString path = chosen.front();
            chosen.pop_front();
            return path;
        });
    }
    // The installed lambda holds `this`, so it has to be replaced before the fixture is destroyed;
    // a later call would otherwise use a dead object.
    void TearDown() override {
        sl::SetPluginFileChooser(previous);
        PluginShellTest::TearDown();
    }
    // Shown without a modal loop, so control returns to the test, which can click and look at the
    // dialog step by step. The caller owns the dialog, and the pointer's end destroys it.
    std::unique_ptr<sl::TDlgDLL> Open() {
        auto d = std::make_unique<sl::TDlgDLL>();
        d->show();
        return d;
    }
    // The texts in row order, so one comparison checks the number of lines, their order and their
    // wording.
    QStringList Lines(const sl::TDlgDLL& d) {
        QStringList lines;
        for (int i = 0; i < d.List()->count(); ++i) lines << d.List()->item(i)->text();
        return lines;
    }
    // The path is queued before the click because the chooser is asked while the click is being
    // handled.
    void RegisterByButton(sl::TDlgDLL& d, const std::string& path) {
        chosen.push_back(QString::fromStdString(path));
        Click(&d, sl::TDlgDLL::IdRegister);
    }

    std::deque<QString> chosen;  // answers of the file chooser; empty: cancelled
    sl::PluginFileChooser previous;
};

// Starts without a "DLL" section. The cancelled chooser must not even create the count, hence
// "<absent>" and not "0"; the first real registration then takes the count straight to 1 and
// writes entry 1.
TEST_F(DlgDLLTest, FirstRegistrationOfAnEmptyFile) {
    auto d = Open();
    EXPECT_EQ(d->windowTitle(), QString::fromUtf8("外部ﾌﾟﾛｸﾞﾗﾑ"));
    EXPECT_EQ(d->List()->count(), 0);
    Click(d.get(), sl::TDlgDLL::IdRegister);  // chooser cancelled: nothing
    EXPECT_EQ(Ini("DLL", "n"), "<absent>");
    RegisterByButton(*d, TEST_PLUGIN);
    EXPECT_EQ(Ini("DLL", "n"), "1");
    EXPECT_EQ(Ini("DLL", "1"), TEST_PLUGIN);
    // The line shows the name the library gives itself, not its path.
    EXPECT_EQ(Lines(*d), QStringList{QString::fromUtf8("ﾃｽﾄ")});
    EXPECT_TRUE(d->List()->selectedItems().isEmpty());
    EXPECT_TRUE(boxes.empty());
}

// One good library is registered first, so a count that is still "1" after each case proves that
// the refused path was not added. That entry also serves the last case, where the same path is
// offered again.
TEST_F(DlgDLLTest, RefusedRegistrationsWarnAndChangeNothing) {
    Register({TEST_PLUGIN});
    const std::string junk = MakeJunk("junk.so").toStdString();
    const QString unusable = QString::fromUtf8("このｱﾌﾟﾘｹｰｼｮﾝで使用できるDLLではありません。");
    struct Case {
        std::string path;
        QString text;
        const char* reason;  // the loader's words under the warning; null: none
    };
    const std::vector<Case> cases = {
        {junk, unusable, "junk.so"},
        {TEST_PLUGIN_NOINFO, unusable, "SLInfo"},
        {TEST_PLUGIN_NULLINFO, unusable, nullptr},
        {dir.filePath("gone.so").toStdString(), unusable, "No such file or directory"},
        {TEST_PLUGIN_CRASHINFO, unusable, "読み込みか SLInfo の途中で異常終了しました (SIGSEGV)。"},
        {TEST_PLUGIN_CRASHLOAD, unusable, "読み込みか SLInfo の途中で異常終了しました (SIGSEGV)。"},
        {TEST_PLUGIN_VERSION2, unusable, "ﾌﾟﾗｸﾞｲﾝ API ﾊﾞｰｼﾞｮﾝ 2 には対応していません"},
        {TEST_PLUGIN, QString::fromUtf8(TEST_PLUGIN) + QString::fromUtf8(" は、既に登録されています。"), nullptr},
    };
    auto d = Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Emptied for each case, so the size check below counts the warnings of this one
        // registration.
        boxes.clear();
        RegisterByButton(*d, c.path);
        ASSERT_EQ(boxes.size(), 1u);
        // With a reason the box holds the general sentence, a blank line and then the loader's
        // words. Those words are searched for a fragment, as the rest of them can hold paths or
        // system texts.
        if (c.reason) {
            const QString head = c.text + QStringLiteral("\n\n");
            EXPECT_TRUE(boxes[0].text.startsWith(head)) << boxes[0].text.toStdString();
            EXPECT_TRUE(boxes[0].text.mid(head.size()).contains(QString::fromUtf8(c.reason)))
                << boxes[0].text.toStdString();
        } else {
            // An exact match: with no reason to give, nothing may follow the sentence, not even
            // the blank line.
            EXPECT_EQ(boxes[0].text, c.text);
        }
        EXPECT_EQ(boxes[0].caption, QString::fromUtf8("警告"));
        EXPECT_EQ(boxes[0].icon, sl::MsgIcon::Warning);
        EXPECT_EQ(boxes[0].buttons, sl::MsgButtons::Ok);
        EXPECT_EQ(Ini("DLL", "n"), "1");
    }
    // A library without ExecuteFunc can be registered (running it does
    // nothing), and so can one without a version.
    boxes.clear();
    RegisterByButton(*d, TEST_PLUGIN_NOEXEC);
    RegisterByButton(*d, TEST_PLUGIN_NOVERSION);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Ini("DLL", "n"), "3");
}

// Through Ctrl+P, as a user meets it: libraries that crash while they are
// probed, or have a version this host does not run, are listed by file name
// with the reason; the dialog opens all the same, refuses to choose them, and
// removes them.
TEST_F(DlgDLLTest, UnusableLibrariesAreListedChosenNeverAndRemoved) {
    // Settings entries count from 1 and list rows from 0: the crashing library is entry 1 and row
    // 0, the good one row 1, the version 2 one row 2 and the last one row 3.
    Register({TEST_PLUGIN_CRASHINFO, TEST_PLUGIN, TEST_PLUGIN_VERSION2, TEST_PLUGIN_CRASHLOAD});
    Start(QString(), true);
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
    W1()->NewData(10, 8, 1, 11025);
    W1()->selStart = W1()->selEnd = 0;
    const QString crashed =
        QString::fromUtf8(" (使用できません: 読み込みか SLInfo の途中で異常終了しました (SIGSEGV)。)");
    const QString warning = QString::fromUtf8("このｱﾌﾟﾘｹｰｼｮﾝで使用できるDLLではありません。\n\n");
    // The script has to exist before the key press, because the dialog runs its modal loop inside
    // that press and the test's own lines continue only after it closes.
    plugtest::ModalScript script(
        {{[](QWidget* w) { return plugtest::ModalScript::Titled(w, "外部ﾌﾟﾛｸﾞﾗﾑ"); },
          [&](QWidget* w) {
              auto& d = *static_cast<sl::TDlgDLL*>(w);
              EXPECT_EQ(
                  Lines(d),
                  (QStringList{QStringLiteral("testplugin_crashinfo.so") + crashed, QString::fromUtf8("ﾃｽﾄ"),
                               QString::fromUtf8("testplugin_version2.so (使用できません: "
                                                 "ﾌﾟﾗｸﾞｲﾝ API ﾊﾞｰｼﾞｮﾝ 2 には対応していません (対応ﾊﾞｰｼﾞｮﾝ: 1～1)。)"),
                               QStringLiteral("testplugin_crashload.so") + crashed}));
              EXPECT_EQ(d.List()->item(0)->toolTip(), QStringLiteral(TEST_PLUGIN_CRASHINFO));
              // OK and a double-click on one warn and keep the dialog open.
              ClickRow(d.List(), 2);
              // Row 2 is refused through OK and row 0 through the double-click, so boxes[0]
              // carries the version text and boxes[1] the crash text.
              Click(&d, sl::TDlgDLL::IdOk);
              ClickRow(d.List(), 0, true);
              EXPECT_TRUE(d.isVisible());
              // Guards the two index accesses below. A failed ASSERT leaves just this lambda, not
              // the test.
              ASSERT_EQ(boxes.size(), 2u);
              EXPECT_TRUE(boxes[0].text.startsWith(warning + QString::fromUtf8("ﾌﾟﾗｸﾞｲﾝ API")))
                  << boxes[0].text.toStdString();
              EXPECT_EQ(boxes[1].text,
                        warning + QString::fromUtf8("読み込みか SLInfo の途中で異常終了しました (SIGSEGV)。"));
              EXPECT_EQ(boxes[1].icon, sl::MsgIcon::Warning);
              // The refused choices must not have been recorded as the current plug-in.
              EXPECT_EQ(sl::CurrentPluginPath, "");
              // Removed with the unregister button.
              answers = {sl::MsgAnswer::Ok, sl::MsgAnswer::Ok};
              // Removing row 0 moves the others up by one. The good library becomes row 0, the
              // version 2 one row 1 and the second crashing one row 2, which is why row 2 is the
              // next to go. One queued Ok answers each of the two questions.
              ClickRow(d.List(), 0);
              Click(&d, sl::TDlgDLL::IdUnregister);
              ClickRow(d.List(), 2);
              Click(&d, sl::TDlgDLL::IdUnregister);
              EXPECT_EQ(Lines(d).size(), 2);
              // The good one is chosen and runs.
              ClickRow(d.List(), 0);
              Click(&d, sl::TDlgDLL::IdOk);
          }}});
    // Makes the frame the active window, so that Ctrl+P reaches it as a shortcut.
    QApplication::setActiveWindow(Frame());
    QTest::keyClick(Frame(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(script.Finished());
    EXPECT_FALSE(script.TimedOut());
    // Two of four entries are left, renumbered without a gap and in their old order.
    EXPECT_EQ(Ini("DLL", "n"), "2");
    EXPECT_EQ(Ini("DLL", "1"), TEST_PLUGIN);
    EXPECT_EQ(Ini("DLL", "2"), TEST_PLUGIN_VERSION2);
    EXPECT_EQ(sl::CurrentPluginPath, TEST_PLUGIN);
    EXPECT_EQ(W1()->wave->DataRead(0, 0), 129u);  // the test plug-in's mode 1 ran
}

// A library that hangs while it is probed holds the list up for the time
// limit, however many there are, and is listed with the reason.
TEST_F(DlgDLLTest, HangingLibrariesAreListedAfterTheTimeLimit) {
    // The same hanging library under a second path gives two entries that each have to be probed
    // and each run into the limit.
    const std::string second = CopyAs(TEST_PLUGIN_HANGINFO, "second.so");
    Register({TEST_PLUGIN_HANGINFO, TEST_PLUGIN, second});
    const QString hung = QString::fromUtf8(" (使用できません: 読み込みか SLInfo が 3 秒で終わりませんでした。)");
    auto d = Open();
    EXPECT_EQ(Lines(*d), (QStringList{QStringLiteral("testplugin_hanginfo.so") + hung, QString::fromUtf8("ﾃｽﾄ"),
                                      QStringLiteral("second.so") + hung}));
    int status;
    // With WNOHANG, -1 means that this process has no children left. A result of 0 would mean a
    // probe still running, and a positive one a probe that had ended but was not yet collected.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);  // every child was ended and reaped
}

// Opening a named pipe for reading normally waits until someone opens it for writing. The pipe
// therefore goes through the three places that touch a library file: the list, the registration
// and the run.
TEST_F(DlgDLLTest, APipeNeverBlocksTheListTheRegistrationOrTheRun) {
    const std::string pipe = dir.filePath("pipe.so").toStdString();
    // Set up before the first access, so that it covers the three steps; its state is checked
    // once, at the end.
    sltest::FifoWatchdog fifo(pipe);
    ASSERT_TRUE(fifo.Made());
    Register({TEST_PLUGIN, pipe});  // an entry of the settings file
    {
        auto d = Open();
        EXPECT_EQ(Lines(*d), (QStringList{QString::fromUtf8("ﾃｽﾄ"), QString()}));  // no name: an empty line
        RegisterByButton(*d, pipe);                                                // chosen by the user
        // Exactly one box: listing the pipe stayed silent, and just the attempt to register it
        // warned.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.startsWith(QString::fromUtf8("このｱﾌﾟﾘｹｰｼｮﾝで使用できるDLLではありません。\n\n")))
            << boxes[0].text.toStdString();
        EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("not a regular file"))) << boxes[0].text.toStdString();
    }
    // RunPlugin() below needs the main window and its pair of views, which the dialog part did
    // without.
    Start();
    EXPECT_EQ(sl::RunPlugin(pipe, *Main()->Pair(), 1.0, 1.0, Main(), Main()), 0);
    EXPECT_FALSE(fifo.Done()) << "loading the pipe as a library blocked";
}

// Two paths that differ only in letter case are two different files here, so the second must not
// be taken for one that is already registered.
TEST_F(DlgDLLTest, PathsCompareWithLetterCase) {
    const std::string lower = CopyAs(TEST_PLUGIN, "plug.so");
    const std::string upper = CopyAs(TEST_PLUGIN, "PLUG.so");
    auto d = Open();
    RegisterByButton(*d, lower);
    RegisterByButton(*d, upper);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Ini("DLL", "n"), "2");
    EXPECT_EQ(Ini("DLL", "2"), upper);
}

// Removes entry 2 of 3 and checks the question asked, the effect of both answers and how the
// entries close up.
TEST_F(DlgDLLTest, UnregisteringTheMiddleEntry) {
    const std::string a = CopyAs(TEST_PLUGIN, "a.so"), b = CopyAs(TEST_PLUGIN, "b.so"), c = CopyAs(TEST_PLUGIN, "c.so");
    Register({a, b, c});
    auto d = Open();
    Click(d.get(), sl::TDlgDLL::IdUnregister);  // nothing selected: no question
    EXPECT_TRUE(boxes.empty());

    ClickRow(d->List(), 1);
    // Cancel is tried first: the question appears, yet the count stays 3.
    answers = {sl::MsgAnswer::Cancel};
    Click(d.get(), sl::TDlgDLL::IdUnregister);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QString::fromUtf8("登録を抹消しますか？"));
    EXPECT_EQ(boxes[0].caption, QString::fromUtf8("確認"));
    EXPECT_EQ(boxes[0].icon, sl::MsgIcon::Question);
    EXPECT_EQ(boxes[0].buttons, sl::MsgButtons::OkCancel);
    EXPECT_EQ(Ini("DLL", "n"), "3");

    // No new click on the row: the line is still selected after the cancelled question, so the
    // button asks again about the same entry.
    answers = {sl::MsgAnswer::Ok};
    Click(d.get(), sl::TDlgDLL::IdUnregister);
    EXPECT_EQ(Ini("DLL", "n"), "2");
    EXPECT_EQ(Ini("DLL", "1"), a);
    // Entry 3 moved down into the gap, and the count went from 3 to 2.
    EXPECT_EQ(Ini("DLL", "2"), c);
    EXPECT_EQ(Ini("DLL", "3"), c);  // left above the count, never read
    EXPECT_EQ(d->List()->count(), 2);
    EXPECT_TRUE(d->List()->selectedItems().isEmpty());
}

// Each case closes the dialog in another way and compares two results: the path for this session
// and the remembered "r". "<absent>" means that "r" was not written, "" that it was written empty,
// which is how Cancel differs from OK with no selection.
TEST_F(DlgDLLTest, ClosingRecordsTheChoice) {
    const std::string a = CopyAs(TEST_PLUGIN, "a.so"), b = CopyAs(TEST_PLUGIN, "b.so");
    const std::string gone = dir.filePath("gone.so").toStdString();
    Register({a, gone, b});
    struct Case {
        const char* name;
        std::function<void(sl::TDlgDLL&)> act;
        std::string path;        // CurrentPluginPath afterwards
        std::string remembered;  // "r" afterwards
    };
    const std::vector<Case> cases = {
        {"cancel with a line selected",
         [](sl::TDlgDLL& d) {
             ClickRow(d.List(), 2);
             Click(&d, sl::TDlgDLL::IdCancel);
         },
         "", "<absent>"},
        {"OK with nothing selected", [](sl::TDlgDLL& d) { Click(&d, sl::TDlgDLL::IdOk); }, "", ""},
        {"OK on the last line",
         [](sl::TDlgDLL& d) {
             ClickRow(d.List(), 2);
             Click(&d, sl::TDlgDLL::IdOk);
         },
         b, b},
        {"double-click", [](sl::TDlgDLL& d) { ClickRow(d.List(), 0, true); }, a, a},
        {"a deleted library",
         [](sl::TDlgDLL& d) {
             // A file that no longer exists shows as an empty line but can still be chosen, unlike
             // a library whose probe failed with a reason.
             ClickRow(d.List(), 1);
             Click(&d, sl::TDlgDLL::IdOk);
         },
         gone, gone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with fresh settings. An "r" left by the case before would select a line
        // on opening and spoil both the case without a selection and the "<absent>" check.
        QFile::remove(iniPath);
        Register({a, gone, b});
        sl::CurrentPluginPath.clear();
        auto d = Open();
        EXPECT_EQ(Lines(*d), (QStringList{QString::fromUtf8("ﾃｽﾄ"), QString(), QString::fromUtf8("ﾃｽﾄ")}));
        c.act(*d);
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(sl::CurrentPluginPath, c.path);
        EXPECT_EQ(Ini("DLL", "r"), c.remembered);
    }
    EXPECT_TRUE(boxes.empty());
}

// Follows one long path through listing, the duplicate check, choosing and remembering. A path cut
// short anywhere on the way would no longer equal the original.
TEST_F(DlgDLLTest, PathsBeyond260BytesAreKeptWhole) {
    const QString sub = QString(200, u'd');
    ASSERT_TRUE(QDir(dir.path()).mkpath(sub));
    // The length is split over a folder of 200 characters and a file name of 103, because common
    // file systems limit a single name to 255 bytes. Together with the slash that is 304, before
    // the temporary folder is added.
    const std::string longPath = CopyAs(TEST_PLUGIN, sub + QStringLiteral("/") + QString(100, u'p') + ".so");
    ASSERT_GT(longPath.size(), 300u);
    Register({TEST_PLUGIN, longPath});
    {
        auto d = Open();
        EXPECT_EQ(Lines(*d), (QStringList{QString::fromUtf8("ﾃｽﾄ"), QString::fromUtf8("ﾃｽﾄ")}));
        RegisterByButton(*d, longPath);  // the same path again is recognised
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QString::fromStdString(longPath) + QString::fromUtf8(" は、既に登録されています。"));
        ClickRow(d->List(), 1);
        Click(d.get(), sl::TDlgDLL::IdOk);
    }
    EXPECT_EQ(sl::CurrentPluginPath, longPath);
    EXPECT_EQ(Ini("DLL", "r"), longPath);
    EXPECT_EQ(Open()->List()->currentRow(), 1);  // the remembered path, whole
}

// The remembered path is looked up among the entries: a match selects its row, and a path that
// matches none leaves the list without a selection.
TEST_F(DlgDLLTest, ReopeningSelectsTheRememberedLine) {
    const std::string a = CopyAs(TEST_PLUGIN, "a.so"), b = CopyAs(TEST_PLUGIN, "b.so");
    Register({a, b});
    PutIni("DLL", "r", b.c_str());
    EXPECT_EQ(Open()->List()->currentRow(), 1);
    PutIni("DLL", "r", (b + "x").c_str());  // no longer registered
    EXPECT_TRUE(Open()->List()->selectedItems().isEmpty());
}

TEST_F(DlgDLLTest, DamagedCountsStayBounded) {
    struct Case {
        const char* n;
        int lines;
    };
    // A negative count and one that is no number both give an empty list. A huge one is cut to
    // kMaxEntries lines, even though just entry 1 was written.
    for (const Case& c : {Case{"-3", 0}, Case{"abc", 0}, Case{"2000000000", sl::plugins::kMaxEntries}}) {
        SCOPED_TRACE(c.n);
        PutIni("DLL", "n", c.n);
        PutIni("DLL", "1", TEST_PLUGIN);
        EXPECT_EQ(Open()->List()->count(), c.lines);
    }
    // A count at the limit adds nothing, so no entry is overwritten.
    PutIni("DLL", "n", "2147483646");
    // Taken before the attempt, since the counter runs on for the whole process. The refusal is
    // heard as a beep, so a higher count afterwards is the evidence.
    const std::uint64_t beeps = sl::BeepCount();
    {
        auto full = Open();
        RegisterByButton(*full, TEST_PLUGIN_NOEXEC);
    }
    EXPECT_GT(sl::BeepCount(), beeps);
    EXPECT_EQ(Ini("DLL", "n"), "2147483646");
    EXPECT_EQ(Ini("DLL", "1000"), "<absent>");
    // A negative count is treated as 0 when registering too: the new library becomes entry 1, in
    // place of the path stored there, and the count becomes 1.
    PutIni("DLL", "n", "-3");
    auto d = Open();
    RegisterByButton(*d, TEST_PLUGIN_NOEXEC);
    EXPECT_EQ(Ini("DLL", "n"), "1");
    EXPECT_EQ(Ini("DLL", "1"), TEST_PLUGIN_NOEXEC);
}

// The register button's own chooser opens where Open and Save As do: the
// document's folder (here the command's, given by the main window), so a
// bare name typed there is a library in that folder.
TEST_F(DlgDLLTest, TheRegisterChooserOpensInTheDocumentsFolder) {
    const QString docs = dir.filePath(QStringLiteral("docs"));
    ASSERT_TRUE(QDir().mkpath(docs));
    const std::string lib = CopyAs(TEST_PLUGIN, "docs/plug.so");
    MakeWav("docs/song.wav", 10);
    Start(docs + QStringLiteral("/song.wav"));
    // An empty function selects the real file dialog. The scripted chooser is kept and put back
    // below, before TearDown() restores the one from before the test.
    const sl::PluginFileChooser scripted = sl::SetPluginFileChooser({});  // the real dialog
    QString shown;
    using plugtest::ModalScript;
    // Three steps, because the file dialog opens from the click on the register button: press it,
    // type the name in the file dialog, then cancel the plug-in dialog once it is in front again.
    ModalScript script({{[](QWidget* w) { return ModalScript::Titled(w, "外部ﾌﾟﾛｸﾞﾗﾑ"); },
                         [](QWidget* w) { plugtest::Click(w, sl::TDlgDLL::IdRegister); }},
                        {ModalScript::IsFileDialog,
                         [&](QWidget* w) {
                             auto* d = static_cast<QFileDialog*>(w);
                             // Read before the name is typed, while the dialog still shows the
                             // folder it opened in.
                             shown = d->directory().absolutePath();
                             sltest::TypeName(d, QStringLiteral("plug.so"));
                         }},
                        {[](QWidget* w) { return ModalScript::Titled(w, "外部ﾌﾟﾛｸﾞﾗﾑ"); },
                         [](QWidget* w) { plugtest::Click(w, sl::TDlgDLL::IdCancel); }}});
    EXPECT_TRUE(app->Commands()->Execute(sl::CM_PLUGIN));
    sl::SetPluginFileChooser(scripted);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(shown, docs);
    // The bare name was completed with the document's folder. The entry is there although the
    // dialog was cancelled, as registering writes it at once.
    EXPECT_EQ(sl::plugins::ReadEntry(1), lib);
}

TEST_F(DlgDLLTest, ControlsCarryTheirHelpTopics) {
    auto d = Open();
    for (int id : {sl::TDlgDLL::IdList, sl::TDlgDLL::IdOk, sl::TDlgDLL::IdCancel, sl::TDlgDLL::IdRegister,
                   sl::TDlgDLL::IdUnregister}) {
        SCOPED_TRACE(id);
        QWidget* w = sl::FindControl(d.get(), id);
        // Stops here when a control is missing, because the next line uses the pointer.
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(w->whatsThis().isEmpty());
    }
}

}  // namespace
