#pragma once
// TMainWnd: the frame's client. Holds Window1 above, the separator and
// Window2 below, the pair of their documents (which holds the active one and
// the undo), the document's file, the position link, the playback/recording
// state, and is the hub of the internal messages: views, panels and dialogs
// tell it what happened and it brings the others up to date. Every change of
// the data goes through the documents or their pair; the window only
// brackets it (stop the audio first, refresh afterwards).
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Messages.h"
#include "platform/qt/WaitCursor.h"

class TWnd1;
class TWndSep;
class TSDIDecFrame;

namespace sl {
class DocumentFile;
class DocumentPair;
class Recovery;
struct OrphanSet;
class LowWave;
class AudioTransport;
class StartupRead;
class OpenTask;
class ProgressWatch;
class TDlgMulti;
class TDlgWave;
class TDlgArea;
class TWnd5;
}  // namespace sl

class TMainWnd : public QWidget, public sl::MessageTarget {
    Q_OBJECT
public:
    static constexpr std::uint32_t kAudioTimerMs = 100;
    // The play or record line's timer while a device runs: about 60 moves a
    // second (the caption and the end stay on the 100 ms timer).
    static constexpr std::uint32_t kLineTimerMs = 16;

    // Only the wave device is made here (PortAudio is initialised after the
    // first paint, on a thread of its own); the rest in SetupWindow().
    explicit TMainWnd(QWidget* parent = nullptr);
    ~TMainWnd() override;

    // The frame receives the status bar notifications and carries the title.
    void SetFrame(TSDIDecFrame* frame) { frame_ = frame; }
    TSDIDecFrame* Frame() const { return frame_; }
    // Run after every internal message (the command enablers).
    void SetAfterMessage(std::function<void()> f) { afterMessage_ = std::move(f); }

    // Creates the separator and the two views with the start-up buffer from
    // NewDataFormat (a command-line file is opened after the frame's setup).
    void SetupWindow();
    // Deletes the device, the views and the separator.
    void CleanupWindow();

    // The message function of the protocol (WM_USER 1/2/100, 32696..32700).
    std::intptr_t HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;

    // ---- document ------------------------------------------------------------
    // How long an open waits for its read (ms) before the window goes on
    // without it: a long import.
    static constexpr int kOpenWaitMs = 150;
    // Opening a path (bytes): stop audio, the read on a thread of its own
    // (sl::OpenTask), and once it is in: link off, Window1 takes the samples
    // (one frame and a beep when it can't be read; the status bar names a
    // format nothing reads), Window2 remade, refresh, then `opened(read)`
    // (not after a cancel). `preread`: the start-up read, whose samples are
    // taken when it read this path. When the read takes longer than
    // kOpenWaitMs (and `waitForEnd` is false) OpenPath returns with the
    // import running (Importing()): the status bar shows its progress,
    // Escape cancels it (the documents stay as they were), and the commands
    // that change data are refused until it ends. True when the file was
    // read before OpenPath returned.
    bool OpenPath(const std::string& path, sl::StartupRead* preread = nullptr, bool waitForEnd = false,
                  std::function<void(bool read)> opened = {});
    // An import runs behind the window (the states: idle, importing).
    bool Importing() const { return open_ != nullptr; }
    // Stops a running import and waits for it; the documents stay as they were.
    void CancelImport();
    // Window1 new with the given format (one frame 8 bits mono 11025 Hz when
    // that can't be made), Window2 silent of its length; link off; unnamed.
    void MakeNewData(std::uint32_t length, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate);
    // The document's name, import source and Save-asks-first (null before
    // SetupWindow and after CleanupWindow).
    sl::DocumentFile* File() const { return file_.get(); }
    // Writes Window1 to `path` (bytes) through the file, with the wait cursor
    // and the progress display; the name changes only when the write
    // succeeded. False when it failed.
    bool SaveTo(const std::string& path);
    void RemakeWindow2();
    // CurrentDataInfo from the views; the recovery copies follow the documents.
    void RefreshDataInfo();
    bool IsModified() const;
    // The file's title plus the audio suffix.
    QString Title() const;
    void UpdateTitle();

    // Close query: stops audio, checks the device numbers (they are
    // written to the settings next); true.
    bool CanClose();

    // ---- recovery copies ------------------------------------------------------
    // Keeps recovery copies of the modified windows in `dir` (bytes) from
    // now on (after SetupWindow; the program's main does this, tests may).
    void EnableRecovery(const std::string& dir);
    sl::Recovery* Recovery() const { return recovery_.get(); }
    // Both windows' copies on the disk now (before a plug-in runs), with the
    // wait cursor. False when a write failed.
    bool WriteRecoveryNow();
    // Puts an orphan set's copies back, each into its own window, modified,
    // under its own name; a copy that fails its check is refused with a
    // message naming it. Window2's copy alone comes back beside its named
    // file, opened again when it has not changed. If the named file changed
    // on the disk since, the first Save goes to Save As. True when
    // anything came back (the set is then this session's).
    bool RestoreOrphans(sl::OrphanSet& set);

    // ---- views ------------------------------------------------------------
    TWnd1* Window1() const { return window1; }
    TWnd1* Window2() const { return window2; }
    TWndSep* Separator() const { return separator; }
    TWnd1* ActiveView() const;
    TWnd1* OtherView() const;
    // The documents of the two views (null before SetupWindow and after CleanupWindow).
    sl::DocumentPair* Pair() const { return pair_.get(); }
    bool LinkOn() const { return linkOn; }
    int UndoOwner() const;

    // View commands (platform/Protocol.h: windows, channels, mouse modes,
    // zoom, the zoom of each view, fit, link). Unknown ids do nothing.
    void Command(int id);
    bool CommandEnabled(int id) const;
    bool CommandChecked(int id) const;

    // Editing, clipboard and arithmetic commands; each stops audio first and
    // refreshes afterwards, with the wait cursor.
    void CmUndo();
    void CmRedo();
    void CmDelete();
    void CmErase();
    void CmReverse();
    void CmSelectAll();
    void CmCopy();
    void CmCut();
    void CmPaste(int mode);  // PASTE_OVERWRITE or PASTE_REPEAT
    void CmInsert();
    void CmCombine(int type);
    void CmWavelength();
    // Command 55546: the change dialog, modal; it applies through 32697.
    void CmChange();
    bool CanUndo() const;
    bool CanRedo() const;
    // Whether the redo command shows (an undo history of several levels).
    bool HasHistory() const;

    // Playback and recording (F9 / F10): start when idle, else stop with refresh.
    void CmPlay();
    void CmRecord();
    bool PlayEnabled() const;
    bool RecordEnabled() const;
    int AudioState() const;
    sl::AudioTransport* Transport() const { return transport_.get(); }
    sl::LowWave* Device() const { return waveDevice_.get(); }
    // One poll of the 100 ms timer.
    void AudioTick();
    // One poll of the line timer: the recorded frames that arrived are drawn,
    // the view pages forward when the position passed its right edge (unless
    // the user scrolled it since the start), and the line moves there.
    void LineTick();
    // Stops playback or recording; with refresh: WM_USER 2 afterwards.
    void StopAudio(bool refresh);

    // An empty wave-output callback, exported from the program.
    __attribute__((visibility("default"))) static void WaveOutFunc(void* handle, std::uint32_t message,
                                                                   std::uintptr_t instance, std::uintptr_t param1,
                                                                   std::uintptr_t param2);

    // The calculation bar (made by the frame's setup; may stay null).
    sl::TDlgMulti* calcBar = nullptr;
    // The waveform panel (made by the frame's setup; may stay null).
    sl::TDlgWave* wavePanel = nullptr;
    // The selection bar and the overview bar (made by the frame's setup; may stay null).
    sl::TDlgArea* selectionBar = nullptr;
    sl::TWnd5* overviewBar = nullptr;
    // The factors of Window1 and Window2 from the calculation bar (1 without it).
    double Factor(int window) const;

protected:
    void resizeEvent(QResizeEvent* e) override;
    // Window1's first paint begins PortAudio's initialisation.
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    friend class EditBracket;
    void Layout();
    void Notify(std::uintptr_t code, std::intptr_t lParam);
    void DialogApply(std::uintptr_t code);
    void Refresh();  // WM_USER 2
    void FollowLink(int number);
    void StartAudio(bool record);  // idle: start; otherwise stop with refresh
    // A stored device number that names no device any more becomes the
    // default, once, where the numbers are first needed (not at the start:
    // counting the devices waits for PortAudio).
    void CheckDevices();
    void Activate(int number);
    // The read of the open is in: the documents take it (FinishOpen), or a
    // cancel leaves them.
    bool FinishOpen();
    void OpenFinishedLater(std::uint64_t generation);

    TSDIDecFrame* frame_ = nullptr;
    std::function<void()> afterMessage_;
    int messageDepth_ = 0;

    // Fields of the window (names as the rest of the program knows them).
    TWnd1* window1 = nullptr;
    TWnd1* window2 = nullptr;
    TWndSep* separator = nullptr;
    std::unique_ptr<sl::DocumentPair> pair_;
    std::unique_ptr<sl::DocumentFile> file_;
    std::unique_ptr<sl::Recovery> recovery_;
    bool followBusy = false;
    bool setupDone = false;
    bool linkOn = false;
    bool devicesChecked_ = false;
    bool portAudioBegun_ = false;
    std::unique_ptr<sl::LowWave> waveDevice_;
    std::unique_ptr<sl::AudioTransport> transport_;
    TWnd1* audioView = nullptr;
    QTimer audioTimer_;
    QTimer lineTimer_;
    std::uint32_t scrollsAtStart_ = 0;  // audioView's UserScrolls() when the device started
    // The open whose read runs (null: none) and its progress display (which
    // the task reports to, so it goes after the task).
    std::unique_ptr<sl::ProgressWatch> openProgress_;
    std::unique_ptr<sl::OpenTask> open_;
    std::uint64_t openGeneration_ = 0;
    std::function<void(bool)> opened_;
};

// Stop before a change, refresh after it, with the wait cursor: the bracket
// of every command that changes data.
class EditBracket {
public:
    explicit EditBracket(TMainWnd* w);
    ~EditBracket();
    EditBracket(const EditBracket&) = delete;
    EditBracket& operator=(const EditBracket&) = delete;

private:
    sl::WaitCursor wait_;  // first on, last off
    TMainWnd* w_;
};
