/*
 * Reads the command line, prepares Qt for the process, and joins the main window, its frame and
 * the command table into one application object. kCommandRows describes the commands;
 * BuildCommands turns its rows into closures over TSndApp, and the menus and bars are then built
 * on that table. The file commands share one path: AskChange settles unsaved data, the ShellUi
 * supplies a file name, and OpenAndRecord or Write does the work. CreateMainWindow has to run
 * before Show, StartRecovery or the file commands, which use main_, frame_ and commands_ without
 * testing them.
 */
#include "shell/App.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QLibraryInfo>
#include <QLocale>
#include <QShortcut>
#include <QStatusBar>
#include <QTranslator>
#include <cstring>

#include "audio/LowWave.h"
#include "dialogs/DlgAbout.h"
#include "dialogs/DlgInput.h"
#include "dialogs/DlgSet.h"
#include "dialogs/HelpWindow.h"
#include "dialogs/QtDialogs.h"
#include "document/Arithmetic.h"
#include "import/SoundImport.h"
#include "panels/DlgWave.h"
#include "platform/qt/DesktopRecent.h"
#include "platform/qt/MessageBox.h"
#include "platform/qt/PathText.h"
#include "plugin/DlgDLL.h"
#include "resources/ToolIcons.h"
#include "shell/Commands.h"
#include "shell/DocumentFile.h"
#include "shell/Frame.h"
#include "shell/MainWnd.h"
#include "shell/Recovery.h"
#include "shell/Settings.h"
#include "shell/ShellUi.h"
#include "shell/TestHooks.h"
#include "view/Clipboard.h"
#include "view/Wnd1.h"

#ifndef SONOLITH_VERSION_TEXT
#error "SONOLITH_VERSION_TEXT comes from the build (shell/CMakeLists.txt)"
#endif

namespace sl {

namespace {
// The stream is a parameter because --help prints this to the normal output, while an unknown
// option prints it to the error output.
void PrintUsage(std::FILE* to) {
    std::fprintf(to,
                 "Usage: %s [--] [FILE]\n"
                 "       %s --help | --version\n",
                 kProgramName, kProgramName);
}
}  // namespace

// Decides on argv[1] alone, looking at argv[2] just after "--". exitCode is set to 0 or 2 when the
// program should end at once, and keeps its initial value otherwise. So "-a.wav" gives exit code
// 2, "-- -a.wav" opens "-a.wav", and "a.wav b.wav" opens "a.wav".
CommandLine CommandLineInfo(int argc, char** argv, std::FILE* out, std::FILE* err) {
    CommandLine line;
    if (argc < 2) return line;
    const char* first = argv[1];
    if (std::strcmp(first, "--version") == 0) {
        std::fprintf(out, "%s %s\n", kProgramName, SONOLITH_VERSION_TEXT);
        line.exitCode = 0;
    } else if (std::strcmp(first, "--help") == 0) {
        PrintUsage(out);
        std::fprintf(out,
                     "Sound editor for short PCM recordings (WAV, 8 or 16 bits, mono or stereo).\n"
                     "\n"
                     "  FILE       a WAV file to open at start; further arguments are ignored\n"
                     "  --         ends the options: a FILE whose name begins with '-' follows it\n"
                     "  --help     print this help and exit\n"
                     "  --version  print the version and exit\n"
                     "\n"
                     "Any other option is an error (exit status 2).\n"
                     "Settings: the file named by $SONOLITH_INI; else %s.ini beside the program when\n"
                     "it exists there; else $XDG_CONFIG_HOME/sonolith/%s.ini (~/.config/sonolith/).\n",
                     kProgramName, kProgramName);
        line.exitCode = 0;
    } else if (std::strcmp(first, "--") == 0) {
        // A bare "--" has argc 2 and yields no file, the same result as a start without arguments.
        line.file = argc > 2 ? argv[2] : nullptr;
    } else if (first[0] == '-') {
        // A single "-" also ends here, since just the first character is tested; it does not stand
        // for standard input.
        std::fprintf(err, "%s: unknown option '%s'\n", kProgramName, first);
        PrintUsage(err);
        line.exitCode = 2;
    } else {
        line.file = first;
    }
    return line;
}

// Needs an existing application object, because the translator becomes a child of qApp and lives
// as long as it does. Returns null when Qt's Japanese texts cannot be loaded, which is not an
// error for the caller.
QTranslator* InstallQtTranslations() {
    // Japanese like the rest of the interface, whatever the desktop's locale.
    auto* translator = new QTranslator(qApp);
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // From these parts Qt builds names such as qt_ja_JP.qm and falls back to shorter ones such as
    // qt_ja.qm in the same directory.
    if (translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qt"), QStringLiteral("_"), dir)) {
        QCoreApplication::installTranslator(translator);
    } else {
        // Without this the unused object would stay attached to qApp until exit. The null set next
        // tells UseJapaneseForQt that there are no texts to go with the formats.
        delete translator;
        translator = nullptr;
    }
    // The Japanese formats come with Qt itself, with or without its texts.
    UseJapaneseForQt(translator);
    return translator;
}

// Call this once the QApplication exists and before any window is made, so that the first window
// already gets the name, the icon and the Japanese texts.
void SetUpApplication() {
    // The class of the windows (X11's WM_CLASS, the entry's StartupWMClass).
    QCoreApplication::setApplicationName(QStringLiteral("Sonolith"));
    // On Wayland this name serves as the application id, by which the desktop matches a window to
    // its desktop entry and icon.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));
    QGuiApplication::setWindowIcon(AppIcon());
    InstallQtTranslations();
}

}  // namespace sl

namespace {
// The popups of the menu bar; ids missing from the table are left out.
const std::vector<sl::MenuRow> kMenuLayout = {
    {sl::POPUP, "ﾌｧｲﾙ(&F)"},
    {sl::CM_NEW},
    {sl::CM_OPEN},
    {sl::SEPARATOR},
    {sl::CM_SAVE},
    {sl::CM_SAVEAS},
    {sl::SEPARATOR},
    {sl::CM_SETTINGS},
    {sl::SEPARATOR},
    {sl::RECENT_FILES},
    {sl::CM_EXIT},
    {sl::POPUP, "編集(&E)"},
    {sl::CM_UNDO},
    {sl::CM_REDO},
    {sl::SEPARATOR},
    {sl::CM_CUT},
    {sl::CM_COPY},
    {sl::SEPARATOR},
    {sl::CM_INSERT},
    {sl::CM_PASTE},
    {sl::CM_PASTE_REPEAT},
    {sl::SEPARATOR},
    {sl::CM_ERASE},
    {sl::CM_DELETE},
    {sl::CM_RECORD},
    {sl::CM_REVERSE},
    {sl::SEPARATOR},
    {sl::CM_CHANGE},
    {sl::CM_PLUGIN},
    {sl::SEPARATOR},
    {sl::CM_SELECT_ALL},
    {sl::SEPARATOR},
    {sl::SUBMENU, "演算(&L)"},
    {sl::CM_OVERWRITE},
    {sl::CM_ADD},
    {sl::CM_MULTIPLY},
    {sl::CM_WAVELENGTH},
    {sl::SUBMENU_END},
    {sl::POPUP, "操作(&O)"},
    {sl::CM_EDITMODE},
    {sl::CM_SELECTMODE},
    {sl::SEPARATOR},
    {sl::CM_CHANNEL1},
    {sl::CM_CHANNEL2},
    {sl::SEPARATOR},
    {sl::CM_WINDOW1},
    {sl::CM_WINDOW2},
    {sl::SEPARATOR},
    {sl::CM_FIT},
    {sl::CM_ZOOMOUT},
    {sl::CM_ZOOMIN},
    {sl::SEPARATOR},
    {sl::CM_LINK},
    {sl::SEPARATOR},
    {sl::CM_PLAY},
    {sl::POPUP, "表示(&V)"},
    {sl::CM_BAR_TOOL},
    {sl::CM_BAR_CALC},
    {sl::CM_BAR_OVERVIEW},
    {sl::CM_BAR_SELECTION},
    {sl::CM_BAR_WAVE},
    {sl::POPUP, "ﾍﾙﾌﾟ(&H)"},
    {sl::CM_HELP_CONTENTS},
    {sl::CM_HELP_ON_HELP},
    {sl::SEPARATOR},
    {sl::CM_ABOUT},
};

// The commands: id, menu text (with the key as the menu shows it), key, help
// line, what it does, when it is enabled and checked (null: always enabled,
// no check mark). Rows without a menu text are reached by their ids alone.
using Action = void (*)(TSndApp& app, int id);
using Query = bool (*)(const TSndApp& app, int id);
// One row of the command table. Rows are filled by position, so a row that skips a query but sets
// a later one has to write nullptr in its place, as the bar rows do for enabled. The functions are
// plain pointers: a lambda in a row cannot capture anything and gets the application and the id as
// arguments, which lets one function such as View serve many rows.
struct CommandRow {
    int id;
    const char* text;
    const char* key;
    const char* help;
    // Called without a null test, so a row cannot leave it out.
    Action run;
    Query enabled = nullptr;
    Query checked = nullptr;
    bool keyIgnoresEnabler = false;  // play and record: either key stops either activity
    Query visible = nullptr;         // null: always shown
};

// The commands that leave the documents and the file alone.
bool AnswersWhileImporting(int id) {
    switch (id) {
    case sl::CM_EXIT:
    case sl::CM_COPY:
    case sl::CM_SELECT_ALL:
    case sl::CM_EDITMODE:
    case sl::CM_SELECTMODE:
    case sl::CM_CHANNEL1:
    case sl::CM_CHANNEL2:
    case sl::CM_WINDOW1:
    case sl::CM_WINDOW2:
    case sl::CM_FIT:
    case sl::CM_ZOOMOUT:
    case sl::CM_ZOOMIN:
    case sl::CM_LINK:
    case sl::CM_ZOOMIN1:
    case sl::CM_ZOOMOUT1:
    case sl::CM_FIT1:
    case sl::CM_ZOOMIN2:
    case sl::CM_ZOOMOUT2:
    case sl::CM_FIT2:
    case sl::CM_BAR_TOOL:
    case sl::CM_BAR_CALC:
    case sl::CM_BAR_OVERVIEW:
    case sl::CM_BAR_SELECTION:
    case sl::CM_BAR_WAVE:
    case sl::CM_WAVE_PANEL:
    case sl::CM_HELP_CONTENTS:
    case sl::CM_HELP_ON_HELP:
    case sl::CM_ABOUT: return true;
    // The list names what is allowed, so a new command is held back during an import until it is
    // added above. Play, record and the settings dialog fall through to here as well.
    default: return false;
    }
}

// Dereferences without a test, so it is valid only after CreateMainWindow. A const application
// still gives a mutable window, which lets the queries and the actions share this helper.
TMainWnd& Main(const TSndApp& a) { return *a.MainWnd(); }
// The main window's view commands, and the frame's bars, by their ids.
void View(TSndApp& a, int id) { Main(a).Command(id); }
bool ViewEnabled(const TSndApp& a, int id) { return Main(a).CommandEnabled(id); }
bool ViewChecked(const TSndApp& a, int id) { return Main(a).CommandChecked(id); }
// Finds the bar whose command is this id by its position in kBarCommand.
int BarOf(int id) {
    for (int bar = 0; bar < TSDIDecFrame::BAR_COUNT; ++bar)
        if (TSDIDecFrame::kBarCommand[bar] == id) return bar;
    // An id outside kBarCommand ends up as bar 0, so ToggleBar and BarShown belong only in rows
    // whose ids that array holds.
    return 0;
}
void ToggleBar(TSndApp& a, int id) { a.Frame()->ToggleBar(BarOf(id)); }
bool BarShown(const TSndApp& a, int id) { return a.Frame()->BarVisible(BarOf(id)); }
// The unused parameters give it the shape of a Query. Its answer can change without any command
// being run, which is why CreateMainWindow ties the clipboard's dataChanged signal to UpdateAll.
bool ClipboardOffers(const TSndApp&, int) { return sl::ClipboardHasData(); }

// The text after the tab is what the menu shows, while the third column is the key handed to the
// command table. The two are separate strings and have to be changed together; they may differ in
// spelling, as "Ctrl+Delete" and "Ctrl+Del" do for CM_DELETE.
const CommandRow kCommandRows[] = {
    // File
    {sl::CM_NEW, "新規作成(&N)...", nullptr, "新しくﾃﾞｰﾀを作成する", [](TSndApp& a, int) { a.CmNew(); }},
    {sl::CM_OPEN, "開く(&O)...", nullptr, "ﾌｧｲﾙを開く", [](TSndApp& a, int) { a.CmOpen(); }},
    {sl::CM_SAVE, "上書き保存(&S)\tCtrl+S", "Ctrl+S", "現在のﾃﾞｰﾀを上書き保存する",
     [](TSndApp& a, int) { a.CmSave(); }},
    {sl::CM_SAVEAS, "名前を付けて保存(&A)...", nullptr, "現在のﾃﾞｰﾀに名前を付けて保存する",
     [](TSndApp& a, int) { a.CmSaveAs(); }},
    {sl::CM_SETTINGS, "設定(&P)...", nullptr, "設定ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽを表示する",
     [](TSndApp& a, int) {
         TMainWnd* m = a.MainWnd();
         m->RefreshDataInfo();
         sl::TDlgOpt2 dialog(m, m);
         dialog.exec();
     }},
    {sl::CM_EXIT, "終了(&X)\tAlt+F4", "Alt+F4", "Sonolithを終了する", [](TSndApp& a, int) { a.Frame()->close(); }},
    // Edit
    {sl::CM_UNDO, "元に戻す(&U)\tCtrl+Z", "Ctrl+Z", "直前の操作の取り消し", [](TSndApp& a, int) { Main(a).CmUndo(); },
     [](const TSndApp& a, int) { return Main(a).CanUndo(); }},
    // With more than one level of undo.
    {sl::CM_REDO, "やり直し(&Y)\tCtrl+Y", "Ctrl+Y", "元に戻した操作をやり直す",
     [](TSndApp& a, int) { Main(a).CmRedo(); }, [](const TSndApp& a, int) { return Main(a).CanRedo(); }, nullptr, false,
     [](const TSndApp& a, int) { return Main(a).HasHistory(); }},
    {sl::CM_CUT, "切り取り(&T)\tCtrl+X", "Ctrl+X", "選択領域を切り取ってﾃﾞｰﾀをｸﾘｯﾌﾟﾎﾞｰﾄﾞへｺﾋﾟｰする",
     [](TSndApp& a, int) { Main(a).CmCut(); }},
    {sl::CM_COPY, "ｺﾋﾟｰ(&C)\tCtrl+C", "Ctrl+C", "選択領域のﾃﾞｰﾀをｸﾘｯﾌﾟﾎﾞｰﾄﾞへｺﾋﾟｰする",
     [](TSndApp& a, int) { Main(a).CmCopy(); }},
    {sl::CM_INSERT, "挿入(&I)\tCtrl+I", "Ctrl+I", "ｸﾘｯﾌﾟﾎﾞｰﾄﾞのﾃﾞｰﾀをｶｰｿﾙの位置に挿入する",
     [](TSndApp& a, int) { Main(a).CmInsert(); }, ClipboardOffers},
    {sl::CM_PASTE, "貼り付け(&V)\tCtrl+V", "Ctrl+V", "ﾘｯﾌﾟﾎﾞｰﾄﾞのﾃﾞｰﾀをｶｰｿﾙの位置に貼り付ける",
     [](TSndApp& a, int) { Main(a).CmPaste(sl::PASTE_OVERWRITE); }, ClipboardOffers},
    {sl::CM_PASTE_REPEAT, "連続貼り付け(&S)\tCtrl+Shift+V", "Ctrl+Shift+V",
     "ｸﾘｯﾌﾟﾎﾞｰﾄﾞのﾃﾞｰﾀをｶｰｿﾙの位置に連続して貼り付ける", [](TSndApp& a, int) { Main(a).CmPaste(sl::PASTE_REPEAT); },
     ClipboardOffers},
    {sl::CM_ERASE, "消去(&E)\tCtrl+D", "Ctrl+D", "選択領域のﾃﾞｰﾀを0にする", [](TSndApp& a, int) { Main(a).CmErase(); }},
    {sl::CM_DELETE, "削除(&D)\tCtrl+Delete", "Ctrl+Del", "選択領域を削除する",
     [](TSndApp& a, int) { Main(a).CmDelete(); }},
    {sl::CM_RECORD, "録音(&W)\tF10", "F10", "録音したﾃﾞｰﾀをｶｰｿﾙの位置に貼り付ける",
     [](TSndApp& a, int) { Main(a).CmRecord(); }, [](const TSndApp& a, int) { return Main(a).RecordEnabled(); },
     [](const TSndApp& a, int) { return Main(a).AudioState() == 2; }, true},
    {sl::CM_REVERSE, "逆転(&R)\tCtrl+R", "Ctrl+R", "選択領域のﾃﾞｰﾀを逆転する",
     [](TSndApp& a, int) { Main(a).CmReverse(); }},
    {sl::CM_PLUGIN, "外部ﾌﾟﾛｸﾞﾗﾑ(&P)...\tCtrl+P", "Ctrl+P", "外部ﾌﾟﾛｸﾞﾗﾑを実行するためのﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽを表示する",
     [](TSndApp& a, int) {
         TMainWnd* m = a.MainWnd();
         // A plug-in may start PortAudio through its own copy of the device
         // wrapper: ours must be out of it by then.
         if (const sl::LowWave* device = m->Device()) device->Ready();
         // The two callbacks hold the window pointer by value. Through them the external-program
         // code can ask for a window's Factor and have the recovery data written at the moment it
         // chooses.
         sl::ExternalProgramCommand(
             m, m, m->Pair(), [m](int w) { return m->Factor(w); }, m->File()->Folder(), [m] { m->WriteRecoveryNow(); });
     }},
    {sl::CM_CHANGE, "変更.(&H)...\tCtrl+H", "Ctrl+H", "ﾃﾞｰﾀの変更を行うためのﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽを表示する",
     [](TSndApp& a, int) { Main(a).CmChange(); }},
    {sl::CM_SELECT_ALL, "すべて選択(&A)\tCtrl+A", "Ctrl+A", "すべての領域を選択する",
     [](TSndApp& a, int) { Main(a).CmSelectAll(); }},
    // Arithmetic (and, or: no menu item, reached only by their numbers)
    {sl::CM_OVERWRITE, "上書き(&W)", nullptr, "Window1のﾃﾞｰﾀをWindow2のﾃﾞｰﾀで上書きする",
     [](TSndApp& a, int) { Main(a).CmCombine(sl::COMBINE_OVERWRITE); }},
    {sl::CM_ADD, "和(&P)", nullptr, "Window1のﾃﾞｰﾀにWindow2のﾃﾞｰﾀを加える",
     [](TSndApp& a, int) { Main(a).CmCombine(sl::COMBINE_ADD); }},
    {sl::CM_AND, nullptr, nullptr, "Window1のﾃﾞｰﾀとWindow2のﾃﾞｰﾀの論理積",
     [](TSndApp& a, int) { Main(a).CmCombine(sl::COMBINE_AND); }},
    {sl::CM_OR, nullptr, nullptr, "Window1のﾃﾞｰﾀとWindow2のﾃﾞｰﾀの論理和",
     [](TSndApp& a, int) { Main(a).CmCombine(sl::COMBINE_OR); }},
    {sl::CM_MULTIPLY, "積(&M)", nullptr, "Window1のﾃﾞｰﾀにWindow2のﾃﾞｰﾀを掛ける",
     [](TSndApp& a, int) { Main(a).CmCombine(sl::COMBINE_MULTIPLY); }},
    {sl::CM_WAVELENGTH, "波長(&R)", nullptr, "Window2のﾃﾞｰﾀにしたがってWindow1の波長を変更する",
     [](TSndApp& a, int) { Main(a).CmWavelength(); }},
    // Operation
    {sl::CM_EDITMODE, "編集(&E)\tF3", "F3", "直接ﾃﾞｰﾀを編集する", View, ViewEnabled, ViewChecked},
    {sl::CM_SELECTMODE, "選択(&S)\tF4", "F4", "領域を選択する", View, ViewEnabled, ViewChecked},
    {sl::CM_CHANNEL1, "ﾁｬﾝﾈﾙ1(&Q)\tShift+1", "Shift+1", "ﾁｬﾝﾈﾙ1のﾃﾞｰﾀを編集する", View, ViewEnabled, ViewChecked},
    {sl::CM_CHANNEL2, "ﾁｬﾝﾈﾙ2(&W)\tShift+2", "Shift+2", "ﾁｬﾝﾈﾙ2のﾃﾞｰﾀを編集する", View, ViewEnabled, ViewChecked},
    {sl::CM_WINDOW1, "Window&1\tCtrl+1", "Ctrl+1", "操作対象をWindow1にする", View, ViewEnabled, ViewChecked},
    {sl::CM_WINDOW2, "Window&2\tCtrl+2", "Ctrl+2", "操作対象をWindow2にする", View, ViewEnabled, ViewChecked},
    {sl::CM_FIT, "全体(&F)\tF5", "F5", "ﾃﾞｰﾀ全体を表示する", View, ViewEnabled, ViewChecked},
    {sl::CM_ZOOMOUT, "縮小(&D)\tF6", "F6", "表示を縮小する", View, ViewEnabled},
    {sl::CM_ZOOMIN, "拡大(&L)\tF7", "F7", "表示を拡大する", View, ViewEnabled},
    {sl::CM_LINK, "一致(&=)\tF8", "F8", "Window1とWindow2の表示位置を一致させる", View, ViewEnabled, ViewChecked},
    {sl::CM_PLAY, "演奏(&P)\tF9", "F9", "選択領域のﾃﾞｰﾀを演奏する", [](TSndApp& a, int) { Main(a).CmPlay(); },
     [](const TSndApp& a, int) { return Main(a).PlayEnabled(); },
     [](const TSndApp& a, int) { return Main(a).AudioState() == 1; }, true},
    // Zoom of one view, reached only by their numbers
    {sl::CM_ZOOMIN1, nullptr, nullptr, "Window1の表示を拡大する", View, ViewEnabled},
    {sl::CM_ZOOMOUT1, nullptr, nullptr, "Window1の表示を縮小する", View, ViewEnabled},
    {sl::CM_FIT1, nullptr, nullptr, "画面の大きさに合わせる", View, ViewEnabled, ViewChecked},
    {sl::CM_ZOOMIN2, nullptr, nullptr, "Window2の表示を拡大する", View, ViewEnabled},
    {sl::CM_ZOOMOUT2, nullptr, nullptr, "Window2の表示を縮小する", View, ViewEnabled},
    {sl::CM_FIT2, nullptr, nullptr, "画面の大きさに合わせる", View, ViewEnabled, ViewChecked},
    // View: the bars
    {sl::CM_BAR_TOOL, "ﾂｰﾙﾊﾞｰ(&T)", nullptr, "ﾂｰﾙﾊﾞｰを表示する", ToggleBar, nullptr, BarShown},
    {sl::CM_BAR_CALC, "演算(&C)", nullptr, "演算ｳｲﾝﾄﾞｳを表示する", ToggleBar, nullptr, BarShown},
    {sl::CM_BAR_OVERVIEW, "全体表示(&A)", nullptr, "全体表示ｳｲﾝﾄﾞｳを表示する", ToggleBar, nullptr, BarShown},
    {sl::CM_BAR_SELECTION, "選択領域(&S)", nullptr, "選択領域ｳｲﾝﾄﾞｳを表示する", ToggleBar, nullptr, BarShown},
    {sl::CM_BAR_WAVE, "波形(&W)", nullptr, "波形ｳｲﾝﾄﾞｳを表示する", ToggleBar, nullptr, BarShown},
    // The waveform panel itself inside its bar, reached only by its number
    {sl::CM_WAVE_PANEL, nullptr, nullptr, "波形ｳｲﾝﾄﾞｳを表示する",
     [](TSndApp& a, int) {
         // Does nothing when there is no panel. Qt's isVisible is also false while a parent is
         // hidden, so with its bar hidden the panel counts as not shown and this asks for it to be
         // shown.
         if (sl::TDlgWave* p = Main(a).wavePanel) p->setVisible(!p->isVisible());
     },
     nullptr, [](const TSndApp& a, int) { return Main(a).wavePanel && Main(a).wavePanel->isVisible(); }},
    // Help
    {sl::CM_HELP_CONTENTS, "目次(&C)", nullptr, "ﾍﾙﾌﾟの目次", [](TSndApp&, int) { sl::ShowHelpContents(); }},
    {sl::CM_HELP_ON_HELP, "ﾍﾙﾌﾟの使い方(&U)", nullptr, "ｵﾝﾗｲﾝﾍﾙﾌﾟの使い方",
     [](TSndApp&, int) { sl::ShowHelpOnHelp(); }},
    {sl::CM_ABOUT, "ﾊﾞｰｼﾞｮﾝ情報(&A)...", nullptr, "ｱﾌﾟﾘｹｰｼｮﾝについて",
     [](TSndApp& a, int) {
         sl::TSndAboutDlg about(a.Frame());
         about.exec();
     }},
};
}  // namespace

// A ShellUi passed in is borrowed and has to outlive this object. With null the application
// creates a DialogShellUi and owns it through ownUi_; ui_ is the pointer used in both cases.
TSndApp::TSndApp(sl::ShellUi* ui) : ui_(ui) {
    if (!ui_) {
        ownUi_ = std::make_unique<sl::DialogShellUi>();
        ui_ = ownUi_.get();
    }
    // Any value other than 0 selects native file dialogs; 0 is the default handed to the read.
    nativeDialogs_ = sl::ReadSettingInt("Window", "dstyle", 0) != 0;
}

TSndApp::~TSndApp() {
    // The callback uses commands_, which is destroyed together with the frame. Clearing it first
    // keeps a message handled during the teardown from updating a table that is already gone.
    // main_ is null if CreateMainWindow was never called.
    if (main_) main_->SetAfterMessage({});
    delete frame_;  // the main window and the table go with it
}

// Builds the objects from the inside out: window, frame around it, table owned by the frame, then
// commands, bars and callbacks. The file is opened at the end, when everything that reacts to a
// new document is connected.
void TSndApp::CreateMainWindow(const char* startupFile, sl::StartupRead* preread) {
    main_ = new TMainWnd;
    frame_ = new TSDIDecFrame(main_);
    commands_ = new sl::CommandTable(frame_);
    // Has to come before BuildBars, which receives the table and needs the commands in it.
    BuildCommands();
    frame_->BuildBars(commands_);
    // Closing the frame, be it by CM_EXIT or by the window's own button, asks CanClose through
    // this.
    frame_->SetCloseQuery([this] { return CanClose(); });
    frame_->SetDropHandler([this](const std::vector<std::string>& files) {
        // Holds the table's updates together for the whole drop, so that the open ends in one
        // update, as it does after a command.
        sl::CommandTable::Batch batch(commands_);
        DropFiles(files);
    });
    // Menu and button states are worked out afresh after the window's messages, so the code that
    // changes a document need not report which commands it affects.
    main_->SetAfterMessage([this] { commands_->UpdateAll(); });
    if (sl::testhooks::On()) {
        // With the test hooks on, a dump follows an update of the table and so shows the state the
        // commands were computed from. The inner test skips updates that come while the window has
        // no pair.
        commands_->SetAfterUpdate([this] {
            if (main_->Pair()) sl::testhooks::DumpScreen(*main_->Pair(), *main_->File());
        });
        connect(frame_->statusBar(), &QStatusBar::messageChanged, this, [](const QString& text) {
            // Qt also sends this signal, with an empty text, when a message is removed; those are
            // not logged.
            if (!text.isEmpty()) sl::testhooks::Event("status " + text.toStdString());
        });
    }
    // Paste, insert and repeated paste follow what other programs put on the clipboard.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, commands_, &sl::CommandTable::UpdateAll);
    // F1 over the frame: the help contents.
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), frame_);
    connect(f1, &QShortcut::activated, this, [] { sl::ShowHelpContents(); });

    sl::RegisterBundledPlugins();
    main_->SetupWindow();
    frame_->SetupWindow();
    // Its sizes asked once now load the fonts, while the start-up read may
    // still run, rather than in the show after the open.
    frame_->ensurePolished();
    (void)frame_->sizeHint();
    // Last, as any later open: the start-up read has had the time to finish.
    if (startupFile) main_->OpenPath(startupFile, preread);
    // Gives the commands their first states also when no file was named at the start.
    commands_->UpdateAll();
}

// Makes a relative argument absolute by putting cwd in front, without resolving ".." or links.
// "a.wav" in "/tmp" becomes "/tmp/a.wav", and in "/" it becomes "/a.wav" with no doubled slash. An
// absolute or empty argument, or an unknown cwd, leaves the text as it was.
std::string TSndApp::StartupPath(const std::string& arg, const std::string& cwd) {
    if (arg.empty() || arg.front() == '/' || cwd.empty()) return arg;
    return cwd.back() == '/' ? cwd + arg : cwd + "/" + arg;
}

void TSndApp::Show() {
    switch (frame_->Placement().state) {
    case 2: frame_->showMinimized(); break;  // minimised wins over maximised
    case 1: frame_->showMaximized(); break;
    default: frame_->show(); break;
    }
}

// Converts the static rows into commands bound to this application. The closures copy the row and
// keep this, so the application has to outlive any call into the table.
void TSndApp::BuildCommands() {
    std::vector<sl::Command> table;
    for (const CommandRow& r : kCommandRows) {
        sl::Command c{r.id, r.text, r.key, r.help, [this, r] { r.run(*this, r.id); }, {}, {}, r.keyIgnoresEnabler};
        // While an import runs only what leaves the documents and the file
        // alone answers: the view, the bars, help, copy, exit.
        if (!AnswersWhileImporting(r.id)) {
            // The test is repeated inside run because the enabled query alone does not stop every
            // call: the keys of play and record ignore it (keyIgnoresEnabler).
            c.run = [this, r] {
                if (!main_->Importing()) r.run(*this, r.id);
            };
            // A row without a query of its own, such as CM_SAVE, is thereby enabled exactly when
            // no import is running.
            c.enabled = [this, r] { return !main_->Importing() && (!r.enabled || r.enabled(*this, r.id)); };
        } else if (r.enabled) {
            // An allowed row without a query, such as CM_COPY, gets no function here and so stays
            // enabled throughout.
            c.enabled = [this, r] { return r.enabled(*this, r.id); };
        }
        if (r.checked) c.checked = [this, r] { return r.checked(*this, r.id); };
        if (r.visible) c.visible = [this, r] { return r.visible(*this, r.id); };
        table.push_back(std::move(c));
    }
    // The commands have to be in the table before BuildMenus, because a layout id that the table
    // does not know is left out of the menu.
    commands_->Add(std::move(table));
    commands_->BuildMenus(
        frame_->menuBar(), kMenuLayout,
        [] {
            // Keeps the order of RecentFiles::Load, since OpenRecent uses the position of the
            // chosen entry as an index into the same list.
            std::vector<QString> shown;
            for (const std::string& path : sl::RecentFiles::Load()) shown.push_back(sl::PathText(path));
            return shown;
        },
        [this](int index) { OpenRecent(index); });
}

// ---- file commands ----------------------------------------------------------------

bool TSndApp::AskChange() {
    // The result true means the caller may now replace or drop the document. Callers ask before
    // doing anything else and stop on false.
    if (!main_->IsModified()) return true;
    const QString text = QString::fromUtf8("ﾌｧｲﾙ ") + main_->File()->DisplayName() +
                         QString::fromUtf8(" の内容が変更されています。\n\n保存しますか？");
    switch (sl::AskYesNoCancel(main_, text)) {
    // Yes leads to the Save As dialog even for a file that has a name, so cancelling that dialog
    // also stops the command that asked.
    case sl::MsgAnswer::Yes:
        // Go on only when the data is safe: a cancelled or failed save keeps it.
        return CmSaveAs();
    case sl::MsgAnswer::No: return true;
    // Cancel, or any answer other than Yes and No, keeps the data and stops the caller.
    default: return false;
    }
}

void TSndApp::CmNew() {
    if (!AskChange()) return;
    if (!ui_->RunNewDataDialog(main_)) return;
    // The chosen values are read from the shared NewDataFormat, so this comes after the dialog was
    // accepted. Until MakeNewData runs the old document is untouched, and cancelling the dialog
    // keeps it even after a No to saving.
    const sl::NewDataValues& v = sl::NewDataFormat;
    main_->MakeNewData(v.length, v.bits, v.channels, v.rate);
}

void TSndApp::CmOpen() {
    if (!AskChange()) return;
    // In the document's folder; for unnamed data, the last Open's or Save's.
    const std::string path = ui_->ChooseOpenFile(frame_, main_->File()->Folder(), nativeDialogs_);
    // An empty path means that no file was chosen; the current document stays.
    if (path.empty()) return;
    OpenAndRecord(path);
}

// Common end of Open, the recent list and a drop; the callers have already settled unsaved data
// with AskChange. The callback owns a copy of the path, because an import can finish after this
// function has returned and the caller's string is gone.
void TSndApp::OpenAndRecord(const std::string& path) {
    sl::RecentFiles::Add(path);  // also when the file could not be read
    // The desktop's list once it is read (a long import ends later).
    main_->OpenPath(path, nullptr, false, [path](bool read) {
        if (read) sl::AddToDesktopRecent(path);
    });
}

// Shared by Save and Save As. It reports a failure to the user itself, so callers just pass the
// result on, and AskChange relies on false to keep the data.
bool TSndApp::Write(const std::string& path) {
    if (main_->SaveTo(path)) {
        sl::AddToDesktopRecent(path);
        return true;
    }
    sl::WarnOk(main_, QString::fromUtf8("ﾌｧｲﾙ ") + sl::PathText(path) + QString::fromUtf8(" を保存できませんでした。"));
    return false;
}

bool TSndApp::CmSave() {
    const sl::DocumentFile& file = *main_->File();
    // The document decides whether its own name may be written directly. Where it may not, the
    // user picks a name, and a cancelled dialog makes Save return false too.
    if (file.SaveGoesToSaveAs()) return CmSaveAs();
    return Write(file.Name());
}

// Returns true only after a completed write. The proposed name is empty for unnamed data; for a
// file that asks first, just the last extension is replaced: "take.one.aiff" is proposed as
// "take.one.wav", while a FLAC name is kept.
bool TSndApp::CmSaveAs() {
    const sl::DocumentFile& file = *main_->File();
    QString proposed;
    if (!file.Name().empty()) proposed = sl::FileNameText(file.Name());
    // An imported file is proposed in a format Save As writes: its own name
    // would put WAV bytes into an ".aiff".
    if (file.SaveAsksFirst() && !proposed.isEmpty() && !sl::IsFlacName(proposed.toStdString()))
        proposed = QFileInfo(proposed).completeBaseName() + QStringLiteral(".wav");
    const std::string path = ui_->ChooseSaveFile(main_, file.Folder(), proposed, nativeDialogs_);
    if (path.empty()) return false;
    // The file names the document only once it is written: after a failure
    // the data is still (only) in the file of the old name.
    return Write(path);
}

void TSndApp::OpenRecent(int index) {
    // The recent entries do not pass through the command rows, so the import test that
    // BuildCommands adds to those is made here.
    if (main_->Importing() || !AskChange()) return;
    const std::vector<std::string> entries = sl::RecentFiles::Load();
    // The list was loaded again after the menu was shown and may have become shorter, so the index
    // is checked against the fresh one.
    if (index < 0 || std::size_t(index) >= entries.size()) return;
    OpenAndRecord(entries[std::size_t(index)]);
}

void TSndApp::DropFiles(const std::vector<std::string>& files) {
    // The question comes last, so an empty drop or one during an import does not bother the user
    // with it. Of several files just the first is opened.
    if (files.empty() || main_->Importing() || !AskChange()) return;
    OpenAndRecord(files.front());
}

// Offers the data left by earlier sessions, one set after another. It needs the finished window,
// since a restore goes into the current document and the dialogs use main_ as their parent.
void TSndApp::StartRecovery(const std::string& dir) {
    main_->EnableRecovery(dir);
    sl::Recovery* recovery = main_->Recovery();
    if (!recovery) return;
    std::vector<sl::RefusedCopy> refused;
    // Fills refused as well as returning the usable sets; the refused copies are reported first,
    // before any offer is made.
    std::vector<sl::OrphanSet> sets = recovery->FindOrphans(refused);
    for (const sl::RefusedCopy& r : refused) sl::WarnOk(main_, sl::RefusedText(r));
    bool restored = false;
    for (sl::OrphanSet& set : sets) {
        // The window takes one restored set. After a success the remaining sets are kept without a
        // question, so they are not lost.
        if (restored) {
            recovery->Keep(set);
            continue;
        }
        switch (sl::ShowMessage({main_, sl::OfferText(set), sl::AppCaption(), sl::MsgButtons::RestoreDiscardLater,
                                 sl::MsgIcon::Question})) {
        case sl::MsgAnswer::Restore: {
            sl::CommandTable::Batch batch(commands_);  // one update, as after a command
            // If the restore fails, restored stays false and the next set is still offered.
            restored = main_->RestoreOrphans(set);
            break;
        }
        case sl::MsgAnswer::Discard: recovery->Discard(set); break;
        // Putting the decision off, or any answer other than Restore and Discard, keeps the set;
        // data is discarded only on an explicit request.
        default: recovery->Keep(set); break;
        }
    }
    commands_->UpdateAll();
}

bool TSndApp::CanClose() {
    const bool frameAgrees = frame_->CanCloseFrame();  // writes the settings whatever the answer
    main_->CanClose();
    // Asked even if the frame has already refused, because the two answers are combined only
    // afterwards. A cancelled question or a failed save prevents the closing.
    const bool proceed = AskChange();
    const bool close = frameAgrees && proceed;
    // Help is shut down only when the close is certain, so a cancelled close leaves it open.
    if (close) sl::QuitHelp();
    return close;
}
