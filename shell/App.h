#pragma once
// TSndApp: the application. Makes the main window and the frame, owns the
// command table, and handles the file commands, the recent-file list, dropped
// files, help and the close query.
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class QTranslator;
#include "platform/Protocol.h"

class TMainWnd;
class TSDIDecFrame;

namespace sl {
class CommandTable;
class ShellUi;
class StartupRead;

// The program's file name, and the id of its desktop entry (also Wayland's app id).
inline constexpr const char* kProgramName = "sonolith";
inline constexpr const char* kDesktopFileName = "io.github.sonolith.Sonolith";

// The command line: sonolith [--] [FILE], sonolith --help | --version.
struct CommandLine {
    int exitCode = -1;           // >= 0: exit with it at once, no window
    const char* file = nullptr;  // FILE: one of argv's strings, or null for none
};
// --help and --version print their text to `out` (exit code 0). Before
// FILE, any other argument that begins with '-' is an unknown option: the
// usage goes to `err` (exit code 2). "--" ends the options, so the argument
// after it is FILE whatever it begins with. Arguments after FILE are ignored.
CommandLine CommandLineInfo(int argc, char** argv, std::FILE* out, std::FILE* err);

// After the QApplication is made: the names the desktop links the windows to
// its entry by, and Qt's own Japanese texts.
void SetUpApplication();
// Loads Qt's Japanese translations (the qt6-translations-l10n files)
// whatever the locale. The translator belongs to the application; null when
// the files are not installed.
QTranslator* InstallQtTranslations();
}  // namespace sl

class TSndApp : public QObject {
    Q_OBJECT
public:
    // `ui`: the file choosers and the new-data dialog (not owned; null: the
    // real dialogs). Reads "dstyle".
    explicit TSndApp(sl::ShellUi* ui = nullptr);
    ~TSndApp() override;

    // The main window, the frame with its bars and menu, then the setups (the
    // main window makes its start-up buffer, the frame docks its bars) and
    // the open of `startupFile` (null: none), which takes the samples of
    // `preread` where that read them. Nothing is shown yet.
    void CreateMainWindow(const char* startupFile, sl::StartupRead* preread = nullptr);
    // The command-line argument as a path (bytes): a relative name (with or
    // without a directory) is taken relative to `cwd`, the directory sl
    // started in.
    static std::string StartupPath(const std::string& arg, const std::string& cwd);

    // Shows the frame in its restored state (normal, maximised, minimised).
    void Show();

    TSDIDecFrame* Frame() const { return frame_; }
    TMainWnd* MainWnd() const { return main_; }
    sl::CommandTable* Commands() const { return commands_; }

    // The change question: true to go on with the pending action. Asked only
    // when the data is modified; Yes runs Save As and goes on only when the
    // data was saved.
    bool AskChange();

    void CmNew();
    void CmOpen();
    // True when the document was written.
    bool CmSave();
    bool CmSaveAs();
    void OpenRecent(int index);  // 0: the newest entry
    // Dropped local files (bytes), in drop order: the first is opened.
    void DropFiles(const std::vector<std::string>& files);
    // The frame's close query, the main window's, then the change question.
    bool CanClose();
    // Keeps recovery copies in `dir` (bytes) and offers the copies that a
    // killed editor left there: the files that cannot be offered are named
    // in a message each, then every set in turn (newest first) is put to the
    // user, restore (the default), discard or keep for later, until one is
    // restored; the rest stay for a later start.
    void StartRecovery(const std::string& dir);

private:
    void OpenAndRecord(const std::string& path);
    // Saves to `path` (bytes); a failure is told in a warning.
    bool Write(const std::string& path);
    void BuildCommands();

    sl::ShellUi* ui_;
    std::unique_ptr<sl::ShellUi> ownUi_;
    bool nativeDialogs_ = false;
    TSDIDecFrame* frame_ = nullptr;         // owned (deleted with the application)
    TMainWnd* main_ = nullptr;              // owned by the frame
    sl::CommandTable* commands_ = nullptr;  // owned by the frame
};
