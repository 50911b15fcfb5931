/*
 * Holds two waveform views with a separator between them and ties them to the document pair, its
 * file and the sound device. Messages and commands change a view or the pair, then Refresh copies
 * the result into the shared record CurrentDataInfo and passes it on to the bars and the frame. An
 * edit stops the audio first, because the device works directly on a view's block. Imports run on
 * a task with its own thread, while the window takes the result on its own. SetupWindow has to run
 * before the commands do anything: until then the null views turn them away.
 */
#include "shell/MainWnd.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QResizeEvent>
#include <QStatusBar>
#include <algorithm>

#include "audio/LowWave.h"
#include "audio/Transport.h"
#include "dialogs/DlgInput.h"
#include "dialogs/DlgOpt.h"
#include "document/Arithmetic.h"
#include "document/DocumentPair.h"
#include "import/SoundImport.h"
#include "panels/DlgArea.h"
#include "panels/DlgMulti.h"
#include "panels/DlgWave.h"
#include "panels/Wnd2.h"
#include "panels/Wnd5.h"
#include "platform/Beep.h"
#include "platform/Memory.h"
#include "platform/qt/Colours.h"
#include "platform/qt/MessageBox.h"
#include "platform/qt/PathText.h"
#include "platform/qt/ProgressStatus.h"
#include "platform/qt/WaitCursor.h"
#include "plugin/PluginHost.h"
#include "shell/DocumentFile.h"
#include "shell/Frame.h"
#include "shell/OpenTask.h"
#include "shell/Recovery.h"
#include "shell/Settings.h"
#include "shell/StartupRead.h"
#include "shell/TestHooks.h"
#include "shell/WndSep.h"
#include "view/Clipboard.h"
#include "view/Fx.h"
#include "view/Shared.h"
#include "view/Wnd1.h"

using sl::Send;

// Brackets one edit: the audio stops on entry, without a refresh since the destructor does one.
// Declared before the edit's other locals, it is destroyed last, so the refresh sees the finished
// state.
EditBracket::EditBracket(TMainWnd* w) : w_(w) { w_->StopAudio(false); }

EditBracket::~EditBracket() { w_->Refresh(); }

// The transport keeps the raw pointer of the wave device, so the device must be made first and
// outlive it. The two timers are only prepared here; StartAudio starts them.
TMainWnd::TMainWnd(QWidget* parent)
    : QWidget(parent),
      waveDevice_(std::make_unique<sl::LowWave>(nullptr, false)),
      transport_(std::make_unique<sl::AudioTransport>(waveDevice_.get())) {
    audioTimer_.setInterval(int(kAudioTimerMs));
    connect(&audioTimer_, &QTimer::timeout, this, &TMainWnd::AudioTick);
    lineTimer_.setInterval(int(kLineTimerMs));
    lineTimer_.setTimerType(Qt::PreciseTimer);  // evenly spaced moves
    connect(&lineTimer_, &QTimer::timeout, this, &TMainWnd::LineTick);
}

// CleanupWindow leaves null pointers behind, so an earlier call of it does no harm here.
TMainWnd::~TMainWnd() { CleanupWindow(); }

// Does nothing: the progress and the end of the audio are polled by LineTick and AudioTick.
void TMainWnd::WaveOutFunc(void*, std::uint32_t, std::uintptr_t, std::uintptr_t, std::uintptr_t) {}

void TMainWnd::SetupWindow() {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, sl::ResolveColour(sl::SysColourRef(sl::SYS_BTNFACE)));
    setPalette(pal);

    TFx::ResetState();  // the generator's start values
    sl::generatorRate = 8000;
    sl::NewDataFormat = sl::NewDataValues{};  // 500 frames, 11025 Hz, 8 bits, mono

    separator = new TWndSep(this);
    separator->SetupWindow();

    // The views report while they are being made (scroll range): the
    // pointers are still null then and those reports only refresh.
    window1 = new TWnd1(this, 1, this, frame_);
    window2 = new TWnd1(this, 2, this, frame_);
    pair_ = std::make_unique<sl::DocumentPair>(*window1, *window2);
    // The undo limits are set before the first document is made. APPLY_DATA sets them again when
    // the options change.
    pair_->SetHistory(sl::g_undo.levels, sl::g_undo.CapBytes());
    file_ = std::make_unique<sl::DocumentFile>(*pair_);
    window1->setAccessibleName(QStringLiteral("Window1"));
    window2->setAccessibleName(QStringLiteral("Window2"));
    window1->fActive = true;
    window2->fActive = false;
    window1->hwndFrame = window2->hwndFrame = frame_;
    window1->show();
    window2->show();
    separator->show();
    // PortAudio's initialisation would compete with the building of the
    // windows (the cores, the loader's lock): it begins once they are up.
    window1->Client()->installEventFilter(this);
    window2->Client()->installEventFilter(this);

    // Window1 comes first, because RemakeWindow2 takes length, bits and rate from its wave.
    window1->NewData(sl::NewDataFormat.length, sl::NewDataFormat.bits, sl::NewDataFormat.channels,
                     sl::NewDataFormat.rate);
    RemakeWindow2();
    UpdateTitle();
    Refresh();

    Layout();
    // From here on FollowLink may move a view; position reports during the setup are not followed.
    setupDone = true;
}

// The order follows who points at whom: the transport goes before the device it uses, the recovery
// copies before the pair and the file they refer to, the file before the pair, and the pair before
// the two views it was built on.
void TMainWnd::CleanupWindow() {
    open_.reset();  // a running import stops
    openProgress_.reset();
    recovery_.reset();  // a clean exit: the copies go
    audioTimer_.stop();
    lineTimer_.stop();
    transport_.reset();  // stops what runs
    waveDevice_.reset();
    if (overviewBar) overviewBar->BindView(nullptr);  // it reads the view it shows
    file_.reset();
    pair_.reset();
    delete window1;
    window1 = nullptr;
    delete window2;
    window2 = nullptr;
    delete separator;
    separator = nullptr;
}

// ---- messages ---------------------------------------------------------------

std::intptr_t TMainWnd::HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    // Counts nesting, since handling one message may send another to this window. afterMessage_
    // runs once, when the outermost message is done, and not in the middle of a change.
    ++messageDepth_;
    std::intptr_t result = 0;
    switch (msg) {
    case sl::WM_USER:
        if (wParam == sl::USER_STOP) {
            StopAudio(false);
        } else if (wParam == sl::USER_REFRESH) {
            Refresh();
        } else if (wParam == sl::USER_SELECTION) {
            // The sender has put the wanted selection into CurrentDataInfo. The Refresh that
            // follows reads it back from the view, so the record ends up with what the view really
            // took.
            if (pair_) pair_->Active().SetSelection(sl::CurrentDataInfo.selStart, sl::CurrentDataInfo.selEnd);
            Refresh();
        }
        break;
    case sl::MSG_LAYOUT: Layout(); break;
    case sl::MSG_DIALOG_APPLY: DialogApply(wParam); break;
    case sl::MSG_NOTIFY: Notify(wParam, lParam); break;
    case sl::MSG_PLUGIN_SAVE_UNDO: result = sl::HandleSaveUndo(pair_.get(), lParam); break;
    case sl::MSG_PLUGIN_SET_BUFFERS: result = sl::HandleSetBuffers(pair_.get(), lParam); break;
    default: break;
    }
    if (--messageDepth_ == 0 && afterMessage_) afterMessage_();
    return result;
}

// Brings everything that shows the document into line with the views. The record is filled first;
// parts that do not exist yet are skipped, so this can be called during the setup.
void TMainWnd::Refresh() {
    RefreshDataInfo();
    // The selection bar, waveform panel and overview bar take their part here
    // once they exist.
    if (selectionBar) selectionBar->RefreshSelection();
    if (wavePanel) wavePanel->ApplyPeriod();
    // Bound again even when the view is the same one, so that the overview takes up changed
    // samples.
    if (overviewBar) overviewBar->BindView(ActiveView());
    std::intptr_t duration = 0;
    // Duration of Window1 in tenths of a millisecond, rounded down: 500 frames at 11025 Hz give
    // 5000000 / 11025 = 453. The product is made in 64 bits, as a 32-bit one would overflow from
    // 429497 frames on. No wave or a rate of 0 sends 0.
    if (window1 && window1->wave && window1->wave->rate)
        duration = std::intptr_t(std::uint64_t(window1->wave->length) * 10000 / window1->wave->rate);
    Send(frame_, sl::MSG_NOTIFY, sl::FRAME_STATUS, duration);
}

// Carries out what a dialog asks for; the wanted values come in globals, not in the message. An
// unknown code changes nothing.
void TMainWnd::DialogApply(std::uintptr_t code) {
    if (!window1 || !window2) return;
    if (open_ && (code == sl::APPLY_FORMAT || code == sl::APPLY_LENGTH || code == sl::APPLY_AMPLITUDE)) {
        sl::Beep();  // the documents wait for the import that will replace them
        return;
    }
    sl::WaitCursor wait;
    switch (code) {
    case sl::APPLY_FORMAT: {
        // A copy, because a RefreshDataInfo on the way would overwrite the wanted values in the
        // record with those the document has now.
        const sl::DataInfo want = sl::CurrentDataInfo;
        StopAudio(false);
        sl::ProgressStatus progress(QString::fromUtf8("ﾌｫｰﾏｯﾄの変更"), 2);
        pair_->ConvertFormat(want.bits, want.channels, want.rate, [&progress] { progress.NextStage(); });
        // The waveform generator follows the rate the document really has after the conversion.
        if (window1->wave) sl::generatorRate = window1->wave->rate;
        Refresh();
        break;
    }
    case sl::APPLY_LENGTH: {
        // Taken out of the record before the audio stops, for the same reason as the format above.
        const std::uint32_t n = sl::CurrentDataInfo.length;
        StopAudio(false);
        pair_->ChangeLength(n);
        Refresh();
        break;
    }
    case sl::APPLY_AMPLITUDE:
        StopAudio(false);
        if (TWnd1* v = ActiveView()) v->ScaleAmplitude(sl::amplitudeFactor, sl::amplitudeAllChannels);
        // No WM_USER 2 here, so the overview is given the new samples itself.
        if (overviewBar) overviewBar->BindView(ActiveView());
        RefreshDataInfo();
        break;
    case sl::APPLY_NOTHING:
    case sl::APPLY_NOTHING_200: RefreshDataInfo(); break;
    case sl::APPLY_DISPLAY:
        StopAudio(false);
        // Both views reload their colours, whichever is active, and so does the pad of the
        // waveform panel.
        for (TWnd1* v : {window1, window2}) {
            v->LoadColors();
            v->Redraw();
        }
        if (wavePanel) {
            wavePanel->Pad()->LoadColors();
            wavePanel->Pad()->Redraw();
        }
        Refresh();
        break;
    case sl::APPLY_DEVICE:
        StopAudio(false);
        Refresh();
        break;
    case sl::APPLY_DATA:
        pair_->SetHistory(sl::g_undo.levels, sl::g_undo.CapBytes());
        RefreshDataInfo();
        break;
    default: break;
    }
}

// Reports from the views and panels. The cases differ in cost: a drag or a scroll updates just
// what depends on it, while a finished action goes through the full Refresh.
void TMainWnd::Notify(std::uintptr_t code, std::intptr_t lParam) {
    switch (code) {
    case sl::NOTIFY_WRITE_WAVEFORM:
        // The waveform panel's write button: the active view writes the generator.
        if (open_) {
            sl::Beep();
            break;
        }
        StopAudio(false);
        if (TWnd1* v = ActiveView()) {
            sl::WaitCursor wait;
            v->ApplyFunction();
        }
        Refresh();
        break;
    case sl::NOTIFY_ACTIVATE:
        StopAudio(false);
        Activate(int(lParam));
        Refresh();
        break;
    // Comes repeatedly while the mouse moves, so the audio goes on and the overview and the frame
    // are left alone. NOTIFY_SEL_END does the rest.
    case sl::NOTIFY_SEL_DRAG:
        RefreshDataInfo();
        if (selectionBar) selectionBar->RefreshSelection();
        break;
    case sl::NOTIFY_SEL_END:
        StopAudio(false);
        Refresh();  // the record, then the selection bar and the others
        break;
    case sl::NOTIFY_POSITION:
        if (overviewBar) overviewBar->ShowMarkers();
        // lParam is the number of the view that moved. The record is filled after the follower has
        // moved, because the active view may be the follower and its scroll position goes into
        // firstVisible.
        FollowLink(int(lParam));
        RefreshDataInfo();
        break;
    default:  // 1 and 2 (a click in select mode) and any other code
        RefreshDataInfo();
        break;
    }
}

// Number 1 makes Window1 the leader, any other number Window2. A follower that is in the fit state
// stays as it is.
void TMainWnd::FollowLink(int number) {
    if (!window1 || !window2 || !setupDone || !linkOn) return;
    TWnd1* leader = number == 1 ? window1 : window2;
    TWnd1* follower = number == 1 ? window2 : window1;
    if (follower->IsFit() || followBusy) return;
    followBusy = true;  // the follower's own report must not move the leader back
    follower->Follow(*leader);
    followBusy = false;
}

// The pair's active number decides what ActiveView returns; the fActive flags repeat it for the
// views. Both must change together, and both views are composed again, since one loses the mark
// and the other gains it.
void TMainWnd::Activate(int number) {
    if (!window1 || !window2) return;
    pair_->SetActive(number);
    window1->fActive = number == 1;
    window2->fActive = number != 1;
    window1->Compose();
    window2->Compose();
}

// ---- layout -------------------------------------------------------------------

bool TMainWnd::eventFilter(QObject* watched, QEvent* e) {
    // The first paint of Window1 shows that the windows are up. The flag is set before the call is
    // queued, so further paints do not queue another. The zero timer lets the paint finish first,
    // and the device is tested again because CleanupWindow may have run in between.
    if (e->type() == QEvent::Paint && window1 && watched == window1->Client() && !portAudioBegun_) {
        portAudioBegun_ = true;
        QTimer::singleShot(0, this, [this] {
            if (waveDevice_) waveDevice_->StartPortAudio();
        });
    }
    // Escape over the frame or its bars while an import runs cancels it. The
    // override is taken, so that the key comes as a press whatever has the focus.
    if (open_ && (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride)) {
        const auto* key = static_cast<QKeyEvent*>(e);
        auto* widget = qobject_cast<QWidget*>(watched);
        QWidget* top = widget ? widget->window() : nullptr;
        // A floating bar is a window of its own, the frame's child.
        if (top && top != frame_ && top->parentWidget()) top = top->parentWidget()->window();
        // Escape counts only without modifiers and only in the frame or a window directly below
        // it. The override is merely accepted; the key press that follows does the cancelling, so
        // one keystroke cancels once.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && top && top == frame_) {
            e->accept();
            if (e->type() == QEvent::KeyPress) CancelImport();
            return true;
        }
    }
    // A press in edit mode begins a freehand stroke: refused while an import runs.
    const bool press = e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick;
    // Both views are covered though only Window1's mode is tested: CM_EDITMODE and CM_SELECTMODE
    // set the two alike.
    if (press && open_ && window1 && window1->mouseMode == sl::CM_EDITMODE &&
        (watched == window1->Client() || watched == window2->Client())) {
        sl::Beep();
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

// The separator adapts its position to the new height first, because Layout divides the window at
// separator->y.
void TMainWnd::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (separator) separator->FitTo(height());
    Layout();
}

// Window1 gets the space above the separator and Window2 what is left below it. Neither height
// falls below 1, even with the separator at an edge. A window not yet sized, or one without its
// children, is left alone.
void TMainWnd::Layout() {
    const int w = width(), h = height();
    if (w <= 1 || h <= 1 || !separator || !window1 || !window2) return;
    const int h1 = std::max(separator->y, 1);
    const int b = h1 + TWndSep::kHeight;
    const int h2 = std::max(h - b, 1);
    window1->setGeometry(0, 0, w, h1);
    window2->setGeometry(0, b, w, h2);
    separator->setGeometry(0, separator->y, w, TWndSep::kHeight);
    window1->update();
    window2->update();
    separator->update();
}

// ---- document -------------------------------------------------------------------

bool TMainWnd::OpenPath(const std::string& path, sl::StartupRead* preread, bool waitForEnd,
                        std::function<void(bool)> opened) {
    // One import at a time: a second request is turned away while the first is running.
    if (!window1 || !window2 || !file_ || open_) return false;
    StopAudio(false);
    opened_ = std::move(opened);
    // Numbers the imports, so that a late message can be told from a current one. If import 3 ends
    // within the wait below, its result is taken at once but its queued message still arrives; by
    // then import 4 may be running, and the message carrying 3 is ignored.
    const std::uint64_t generation = ++openGeneration_;
    openProgress_ = std::make_unique<sl::ProgressWatch>(QString::fromUtf8("読み込み"));
    open_ = std::make_unique<sl::OpenTask>(
        path, preread, sl::ProgressWatch::Handler(), openProgress_.get(), [this, generation] {
            // From the task's thread: the window takes the result in its own time.
            QMetaObject::invokeMethod(
                this, [this, generation] { OpenFinishedLater(generation); }, Qt::QueuedConnection);
        });
    {
        sl::WaitCursor wait;
        // A short import ends within kOpenWaitMs and is finished here as if it were an ordinary
        // call. With waitForEnd the wait has no limit. Otherwise false is returned although the
        // import goes on, and the caller learns the outcome through `opened`.
        if (open_->Wait(waitForEnd ? -1 : kOpenWaitMs)) return FinishOpen();
    }
    // A long import: the window goes on showing the documents as they are;
    // Escape anywhere in it cancels (the application's filter: the focused
    // widget may want the key for itself).
    sl::testhooks::Event("import-running");
    qApp->installEventFilter(this);
    // Lets the surroundings show that an import is running; it is called again when the import
    // ends.
    if (afterMessage_) afterMessage_();
    return false;
}

void TMainWnd::OpenFinishedLater(std::uint64_t generation) {
    // The message may come after the import was finished or cancelled by another way, or belong to
    // an earlier one. In these cases there is nothing left to take.
    if (!open_ || generation != openGeneration_ || !open_->Done()) return;
    FinishOpen();
    if (afterMessage_) afterMessage_();
}

// Asks the task to stop and waits without limit until it has. FinishOpen then goes by the kind the
// task reports. Without a running import this does nothing, so callers need not ask first.
void TMainWnd::CancelImport() {
    if (!open_) return;
    open_->Cancel();
    open_->Wait(-1);
    FinishOpen();
    if (afterMessage_) afterMessage_();
}

// Takes the result of a task that has ended, by whichever way: the short wait, the queued message
// or a cancel. Returns true only when the file was loaded.
bool TMainWnd::FinishOpen() {
    // open_ is emptied first, so everything below, the callback included, sees that no import is
    // running and may start a new one.
    std::unique_ptr<sl::OpenTask> task = std::move(open_);
    openProgress_.reset();
    qApp->removeEventFilter(this);
    if (!task) return false;
    const std::string path = task->Path();
    sl::ImportKind kind = task->Kind();
    if (kind == sl::ImportKind::Cancelled) {
        // The documents were never touched: nothing changed, nothing to save.
        sl::testhooks::Event("import-cancelled");
        return false;
    }
    bool ok;
    {
        sl::WaitCursor wait;
        StopAudio(false);
        linkOn = false;
        // The task owns the samples until they are handed over here, so it is destroyed only
        // afterwards. The kind is taken anew from the result, as the handover can still fail.
        kind = file_->Opened(path, kind, task->Samples());
        task.reset();
        ok = sl::Loaded(kind);
        if (ok) {
            window1->ResetView();
        } else {
            sl::Beep();
            // After a failure the window still needs a valid wave: one frame, 8 bits, mono, 11025
            // Hz. Window2 is then remade to match, as after a success.
            window1->NewData(1, 8, 1, 11025);
        }
        RemakeWindow2();
        UpdateTitle();
        if ((kind == sl::ImportKind::Unsupported || kind == sl::ImportKind::Damaged) && frame_)
            frame_->statusBar()->showMessage(
                QString::fromUtf8(kind == sl::ImportKind::Damaged ? "壊れています: " : "対応していない形式です: ") +
                sl::FileNameText(path));
        Refresh();
    }
    std::function<void(bool)> opened;
    // Swapped out before the call, so that opened_ is empty if the callback opens another file and
    // stores its own. The wait cursor is gone by then. A cancelled import returns earlier and does
    // not call it.
    opened.swap(opened_);
    if (opened) opened(ok);
    return ok;
}

// Replaces both documents with new data. The link is switched off first, and the file is cleared
// before the title, which is made from it.
void TMainWnd::MakeNewData(std::uint32_t length, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate) {
    if (!window1 || !window2) return;
    sl::WaitCursor wait;
    linkOn = false;
    StopAudio(false);
    window1->NewData(length, bits, channels, rate);  // one frame 8 bits mono 11025 Hz when it can't be made
    RemakeWindow2();
    file_->Clear();
    UpdateTitle();
    Refresh();
}

// The audio stops before the write, because a recording would go on changing the buffer while it
// is being saved. The samples stay as they are, so the title is updated without a full Refresh.
bool TMainWnd::SaveTo(const std::string& path) {
    if (!file_) return false;
    StopAudio(false);
    bool ok;
    {
        sl::WaitCursor wait;
        sl::ProgressStatus progress(QString::fromUtf8("保存"));
        // A failed write leaves the data changed, so nothing is lost at the next question.
        sl::testhooks::Event("save-begin");
        ok = file_->WriteTo(path);
        sl::testhooks::Event(ok ? "save-end 1" : "save-end 0");
    }
    if (recovery_) recovery_->Poll();  // saved: the copies go
    UpdateTitle();
    return ok;
}

// Gives Window2 new data with the length, bits and rate of Window1 but a single channel: 1000
// frames of 16-bit stereo at 44100 Hz give 1000 frames of 16-bit mono at 44100 Hz. What Window2
// held is replaced.
void TMainWnd::RemakeWindow2() {
    if (!window1 || !window2 || !window1->wave) return;
    window2->NewData(window1->wave->length, window1->wave->bits, 1, window1->wave->rate);
}

// Fills the record the dialogs and bars share. Length, rate, bits and channels are those of
// Window1 even when Window2 is active; the selection, the scroll position and the active... fields
// come from the active view. Without a wave the old values stay.
void TMainWnd::RefreshDataInfo() {
    // Nearly all changes pass through here, which makes it the place where the recovery copies are
    // polled.
    if (recovery_) recovery_->Poll();
    auto& info = sl::CurrentDataInfo;
    if (window1 && window1->wave) {
        info.length = window1->wave->length;
        info.rate = window1->wave->rate;
        info.bits = window1->wave->bits;
        info.channels = window1->wave->channels;
    }
    const TWnd1* v = ActiveView();
    if (v && v->wave) {
        info.selStart = v->selStart;
        info.selEnd = v->selEnd;
        info.firstVisible = v->scrollPos;
        info.channel = std::uint16_t(v->channel);
        info.activeLength = v->wave->length;
        info.activeRate = v->wave->rate;
        info.activeBits = v->wave->bits;
        info.activeChannels = v->wave->channels;
    }
}

bool TMainWnd::IsModified() const { return file_ && file_->Modified(); }

// Adds the state and position of the audio while the transport is busy; idle, it is the file's
// title alone.
QString TMainWnd::Title() const {
    QString t = file_ ? file_->Title() : QStringLiteral("Sonolith");
    if (transport_ && transport_->state() != sl::AudioTransport::Idle && window1 && window1->wave)
        t +=
            QString::fromStdString(sl::CaptionSuffix(transport_->state(), transport_->Position(), window1->wave->rate));
    return t;
}

void TMainWnd::UpdateTitle() {
    if (frame_) frame_->setWindowTitle(Title());
}

// Never refuses. The frame writes its settings after this answer, device numbers included, so the
// devices are checked here in case nothing was played or recorded.
bool TMainWnd::CanClose() {
    CancelImport();
    StopAudio(false);
    CheckDevices();
    return true;
}

// Replaces device numbers that are not valid by the default, once in the window's life: the first
// StartAudio or the close does it, whichever comes first.
void TMainWnd::CheckDevices() {
    if (devicesChecked_ || !waveDevice_) return;
    devicesChecked_ = true;
    sl::g_devices.out = sl::ValidDeviceOrDefault(*waveDevice_, sl::g_devices.out, true);
    sl::g_devices.in = sl::ValidDeviceOrDefault(*waveDevice_, sl::g_devices.in, false);
}

// ---- view commands --------------------------------------------------------------

TWnd1* TMainWnd::ActiveView() const { return pair_ && pair_->ActiveNumber() == 2 ? window2 : window1; }
// Without a pair ActiveView gives Window1, and this gives Window2.
TWnd1* TMainWnd::OtherView() const { return ActiveView() == window1 ? window2 : window1; }

void TMainWnd::Command(int id) {
    if (!window1 || !window2) return;
    switch (id) {
    case sl::CM_WINDOW1:
    case sl::CM_WINDOW2: {
        StopAudio(false);
        setFocus();
        TWnd1* v = id == sl::CM_WINDOW1 ? window1 : window2;
        // A view that is active already is not composed again, but the focus and the refresh
        // happen in either case.
        if (!v->fActive) Activate(v->wndNumber);
        Refresh();
        break;
    }
    case sl::CM_CHANNEL1:
    case sl::CM_CHANNEL2:
        StopAudio(false);
        // Channels are chosen in Window1 only, since RemakeWindow2 gives Window2 a single one. The
        // view counts them from 0.
        window1->SetChannel(id == sl::CM_CHANNEL1 ? 0 : 1);
        Refresh();
        break;
    case sl::CM_EDITMODE:
    case sl::CM_SELECTMODE:
        window1->SetMouseMode(id);
        window2->SetMouseMode(id);
        break;
    case sl::CM_ZOOMIN1:
    case sl::CM_ZOOMIN2:
    case sl::CM_ZOOMOUT1:
    case sl::CM_ZOOMOUT2: {
        sl::WaitCursor wait;
        TWnd1* v = (id == sl::CM_ZOOMIN1 || id == sl::CM_ZOOMOUT1) ? window1 : window2;
        v->Zoom((id == sl::CM_ZOOMIN1 || id == sl::CM_ZOOMIN2) ? TWnd1::ZOOM_IN : TWnd1::ZOOM_OUT);
        break;
    }
    case sl::CM_FIT1:
    case sl::CM_FIT2: {
        sl::WaitCursor wait;
        (id == sl::CM_FIT1 ? window1 : window2)->ToggleFit();
        break;
    }
    // The commands without a number are turned into the numbered one of the active view, so both
    // take the same path.
    case sl::CM_ZOOMIN: Command(ActiveView() == window1 ? sl::CM_ZOOMIN1 : sl::CM_ZOOMIN2); break;
    case sl::CM_ZOOMOUT: Command(ActiveView() == window1 ? sl::CM_ZOOMOUT1 : sl::CM_ZOOMOUT2); break;
    case sl::CM_FIT: Command(ActiveView() == window1 ? sl::CM_FIT1 : sl::CM_FIT2); break;
    case sl::CM_LINK:
        linkOn = !linkOn;
        // Switching the link on lines up the other view at once, as if the active view had just
        // reported its position.
        if (linkOn) Notify(sl::NOTIFY_POSITION, ActiveView()->wndNumber);
        break;
    default: break;
    }
}

// The zoom commands are disabled while their view is in the fit state, and at the limit the view
// reports through CanZoom. Ids not listed are enabled.
bool TMainWnd::CommandEnabled(int id) const {
    if (!window1 || !window2) return false;
    const TWnd1* active = ActiveView();
    switch (id) {
    case sl::CM_CHANNEL1:
    case sl::CM_CHANNEL2: return window1->ShowsChannel(2);
    case sl::CM_ZOOMIN1: return window1->CanZoom(TWnd1::ZOOM_IN) && !window1->IsFit();
    case sl::CM_ZOOMIN2: return window2->CanZoom(TWnd1::ZOOM_IN) && !window2->IsFit();
    case sl::CM_ZOOMOUT1: return window1->CanZoom(TWnd1::ZOOM_OUT) && !window1->IsFit();
    case sl::CM_ZOOMOUT2: return window2->CanZoom(TWnd1::ZOOM_OUT) && !window2->IsFit();
    case sl::CM_ZOOMIN: return active->CanZoom(TWnd1::ZOOM_IN) && !active->IsFit();
    case sl::CM_ZOOMOUT: return active->CanZoom(TWnd1::ZOOM_OUT) && !active->IsFit();
    default: return true;
    }
}

bool TMainWnd::CommandChecked(int id) const {
    if (!window1 || !window2) return false;
    switch (id) {
    case sl::CM_WINDOW1: return ActiveView() == window1;
    case sl::CM_WINDOW2: return ActiveView() == window2;
    // ShowsChannel(2) is the same condition that enables the two channel commands, so a disabled
    // one is never shown as checked.
    case sl::CM_CHANNEL1: return window1->ShowsChannel(2) && window1->ShowsChannel(0);
    case sl::CM_CHANNEL2: return window1->ShowsChannel(2) && window1->ShowsChannel(1);
    case sl::CM_EDITMODE:
    case sl::CM_SELECTMODE: return window1->mouseMode == id;
    case sl::CM_FIT1: return window1->IsFit();
    case sl::CM_FIT2: return window2->IsFit();
    case sl::CM_FIT: return ActiveView()->IsFit();
    case sl::CM_LINK: return linkOn;
    default: return false;
    }
}

// ---- editing commands -----------------------------------------------------------

bool TMainWnd::CanUndo() const { return pair_ && pair_->CanUndo(); }
bool TMainWnd::CanRedo() const { return pair_ && pair_->CanRedo(); }
bool TMainWnd::HasHistory() const { return pair_ && pair_->Levels() > 1; }
int TMainWnd::UndoOwner() const { return pair_ ? pair_->UndoOwner() : 0; }

// The pattern of the editing commands: what is needed is tested before the bracket, so a command
// that can do nothing leaves the audio running and causes no refresh.
void TMainWnd::CmUndo() {
    if (!pair_) return;
    EditBracket bracket(this);
    pair_->Undo();
}

void TMainWnd::CmRedo() {
    if (!pair_) return;
    EditBracket bracket(this);
    pair_->Redo();
}

void TMainWnd::CmDelete() {
    if (!pair_) return;
    EditBracket bracket(this);
    // Both views change together or not at all (short memory leaves both as they were).
    pair_->Delete();
}

void TMainWnd::CmErase() {
    if (!window1) return;
    EditBracket bracket(this);
    ActiveView()->Erase();
}

// Works on the range and the channel of the active view; the other view is not touched.
void TMainWnd::CmReverse() {
    if (!window1) return;
    EditBracket bracket(this);
    TWnd1* v = ActiveView();
    std::uint32_t s, e;
    v->GetRange(s, e);
    v->ReverseRange(s, e, std::uint16_t(v->channel));
}

void TMainWnd::CmSelectAll() {
    if (!window1) return;
    EditBracket bracket(this);
    ActiveView()->SelectAll();
}

void TMainWnd::CmCopy() {
    if (!window1) return;
    EditBracket bracket(this);
    ActiveView()->CopyToClipboard();
}

void TMainWnd::CmCut() {
    if (!pair_) return;
    EditBracket bracket(this);
    sl::CutToClipboard(*pair_, *ActiveView());
}

void TMainWnd::CmPaste(int mode) {
    if (!window1) return;
    EditBracket bracket(this);
    // Destroyed before the bracket, so the progress display has ended when the refresh begins.
    sl::ProgressStatus progress(QString::fromUtf8("貼り付け"));
    ActiveView()->PasteFromClipboard(mode);
}

void TMainWnd::CmInsert() {
    if (!pair_) return;
    EditBracket bracket(this);
    sl::InsertRefusal why;
    sl::InsertFromClipboard(*pair_, sl::AvailableMemory(), &why);
    // A refusal before any work: a beep, and here why.
    if (why != sl::InsertRefusal::None && frame_)
        frame_->statusBar()->showMessage(why == sl::InsertRefusal::TooLong
                                             ? QString::fromUtf8("ｸﾘｯﾌﾟﾎﾞｰﾄﾞのﾃﾞｰﾀは長すぎて挿入できません")
                                             : QString::fromUtf8("ﾒﾓﾘが足りないため挿入できません"));
}

// Without a calculation bar the factor is 1.0 for both windows.
double TMainWnd::Factor(int window) const { return calcBar ? calcBar->GetFactor(window) : 1.0; }

void TMainWnd::CmCombine(int type) {
    if (!pair_) return;
    EditBracket bracket(this);
    pair_->Combine(type, Factor(1), Factor(2));
}

void TMainWnd::CmWavelength() {
    if (!pair_) return;
    EditBracket bracket(this);
    sl::ProgressStatus progress(QString::fromUtf8("波長の変更"));
    pair_->ChangeWavelength(Factor(1), Factor(2));
}

// DialogApply reads the wanted format and length from the record, so it must hold the present
// values before the dialog opens.
void TMainWnd::CmChange() {
    RefreshDataInfo();
    sl::TDlgOpt dialog(this, this);
    dialog.exec();
}

// ---- playback and recording -------------------------------------------------------

int TMainWnd::AudioState() const { return transport_ ? int(transport_->state()) : 0; }

// Play stays enabled while playing, and Record while recording, because the same command then
// stops the activity.
bool TMainWnd::PlayEnabled() const { return AudioState() != sl::AudioTransport::Recording; }
bool TMainWnd::RecordEnabled() const { return AudioState() != sl::AudioTransport::Playing; }

// Plays or records the selected range of the active view. An import or an empty wave prevents the
// start; if the transport is busy, the call stops it instead.
void TMainWnd::StartAudio(bool record) {
    if (!transport_ || !window1 || open_) return;
    if (transport_->state() != sl::AudioTransport::Idle) {
        StopAudio(true);  // either key stops either activity
        return;
    }
    TWnd1* v = ActiveView();
    if (!v->wave || !v->wave->length) return;
    v->RealizeSilence();  // the device reads (or writes) the block itself
    // Must come before g_devices is used below, as it may replace the device numbers.
    CheckDevices();
    std::uint32_t s, e;
    sl::AudioTransport::Range(*v->wave, v->selStart, v->selEnd, s, e);
    bool started;
    if (record) {
        // The device writes into the buffer from now on: the copies as they
        // are first.
        WriteRecoveryNow();
        // The undo copy is taken once the device has opened (paused), before
        // it writes a sample; a device that refuses leaves the undo and the
        // changed flag as they were.
        started =
            transport_->StartRecord(*v->wave, s, e, sl::g_devices.in, [v, s, e] { v->SaveUndoForChange(s, e, 0); });
    } else {
        started = transport_->StartPlay(*v->wave, s, e, sl::g_devices.out);
    }
    audioView = v;
    if (started) {
        audioTimer_.start();
        // LineTick compares this count with the current one to notice that the user has scrolled.
        scrollsAtStart_ = v->UserScrolls();
        lineTimer_.start();
        // Draws the line at once instead of after the first timer interval.
        LineTick();
    } else if (frame_)
        frame_->ShowDeviceFailure(record, sl::LowWave::LastOpenError());
    UpdateTitle();
}

void TMainWnd::CmPlay() { StartAudio(false); }
void TMainWnd::CmRecord() { StartAudio(true); }

void TMainWnd::AudioTick() {
    if (!transport_ || transport_->state() == sl::AudioTransport::Idle) return;
    UpdateTitle();
    // Tick reports the end of the range; the stop then refreshes, since no caller does it here.
    if (transport_->Tick()) StopAudio(true);
}

void TMainWnd::LineTick() {
    if (!transport_ || transport_->state() == sl::AudioTransport::Idle || !audioView) return;
    // The position first: the frames drawn then reach at least as far as the
    // line. Past the last frame (all of it heard or written) the line stays on it.
    const std::uint32_t frame = std::min(transport_->Position(), transport_->end());
    std::uint32_t first, end;
    // Arrived gives the end as one past the last new frame, FramesRecorded wants the last one
    // itself: frames 0 to 512 are passed on as 0 and 511.
    if (transport_->Arrived(first, end)) audioView->FramesRecorded(first, end - 1);
    // The view pages along with the audio until the user scrolls it; from then on it stays where
    // the user put it. Paging comes before the line, which is drawn at the final scroll position.
    if (audioView->UserScrolls() == scrollsAtStart_) audioView->PageTo(frame);
    audioView->ShowAudioLine(frame);
}

// May be called in any state, idle included. Callers that refresh afterwards pass false, so the
// work is not done twice.
void TMainWnd::StopAudio(bool refresh) {
    if (transport_) {
        const auto was = transport_->Stop();
        // Stop returns the state it ended, which tells a recording from a playback. The view
        // pointer is compared with the two windows before it is used, so a view that is no longer
        // one of them is not touched.
        if (was == sl::AudioTransport::Recording && audioView && (audioView == window1 || audioView == window2) &&
            audioView->wave && audioView->wave->length) {
            // The recording becomes visible, and counts as a change of the document.
            audioView->ReportFrames(0, audioView->wave->length - 1);
        }
    }
    if (audioView && (audioView == window1 || audioView == window2)) audioView->HideAudioLine();
    audioTimer_.stop();
    lineTimer_.stop();
    audioView = nullptr;
    if (refresh) Refresh();
    // Comes after the transport has stopped, so the caption loses its playing or recording suffix.
    UpdateTitle();
}

// ---- recovery copies ----------------------------------------------------------------

void TMainWnd::EnableRecovery(const std::string& dir) {
    if (!pair_ || !file_) return;
    // No snapshot while a device or a plug-in (in a dialog of its own) may
    // be writing into a buffer.
    recovery_ = std::make_unique<sl::Recovery>(
        dir, *pair_, *file_, [this] { return AudioState() == sl::AudioTransport::Recording || sl::PluginRunning; });
    recovery_->SetFailureHandler([this](const QString& text) {
        if (frame_) frame_->statusBar()->showMessage(text);
    });
    recovery_->Poll();
}

// True without recovery: there was nothing to write, so nothing failed.
bool TMainWnd::WriteRecoveryNow() {
    if (!recovery_) return true;
    sl::WaitCursor wait;
    return recovery_->WriteNow();
}

namespace {
// The copy's samples become the view's, as fresh data (no undo, the view
// reset) that was never saved.
void PutBack(TWnd1& v, sl::RecoveryCopy& c) {
    // The old block is remembered before AdoptBlock puts the new one in its place, and freed
    // afterwards. Ownership of the new block passes to the view through release(), and the copy's
    // own pointer to it is cleared.
    std::uint8_t* old = v.wave->data;
    v.AdoptBlock(c.owned.release(), c.length, c.rate, c.channels, c.bits, c.channel, c.selectionStart, c.selectionEnd);
    c.samples = nullptr;
    std::free(old);
    v.ResetView();
    // Channel and selection are set after ResetView, which would otherwise undo them.
    v.SetChannel(c.channel);
    v.SetSelection(c.selectionStart, c.selectionEnd);
    v.MarkModified();
}
}  // namespace

// Loads the copies first, puts back at most one per window, then reports those that were refused.
// True means at least one window was restored.
bool TMainWnd::RestoreOrphans(sl::OrphanSet& set) {
    if (!recovery_ || !window1 || !window2) return false;
    CancelImport();  // the copies take the windows, not the file being read
    std::vector<sl::RecoveryCopy> loaded;
    std::vector<sl::RefusedCopy> refused;
    {
        sl::WaitCursor wait;
        for (std::size_t i = 0; i < set.paths.size(); ++i) {
            sl::RecoveryCopy c;
            sl::RefusedCopy r;
            if (recovery_->Load(set, i, c, r))
                loaded.push_back(std::move(c));
            else
                refused.push_back(r);
        }
    }
    // Indexed by window number, 1 or 2; entry 0 is spare. The pointers lead into `loaded`, which
    // must not grow from here on. If two copies name the same window, the first one is used.
    sl::RecoveryCopy* copies[3] = {};
    for (sl::RecoveryCopy& c : loaded)
        if (!copies[c.window]) copies[c.window] = &c;
    std::vector<int> windows;
    if (copies[1] || copies[2]) {
        // The file's state comes from Window1's copy, or from Window2's if that is the only one. A
        // document without a name has no file that could have changed.
        const sl::DocumentFile::State state = (copies[1] ? copies[1] : copies[2])->file;
        const bool fileChanged = !state.name.empty() && !(sl::FileStamp::Of(state.name) == state.stamp);
        StopAudio(false);
        linkOn = false;
        // Without a copy of its own Window1 held what its file holds.
        if (!copies[1] && !state.name.empty() && !fileChanged) OpenPath(state.name, nullptr, true);
        sl::WaitCursor wait;
        if (copies[1]) {
            PutBack(*window1, *copies[1]);
            windows.push_back(1);
            // Without a copy of its own, Window2 is made anew to match the restored Window1.
            if (!copies[2]) RemakeWindow2();
        }
        if (copies[2]) {
            PutBack(*window2, *copies[2]);
            windows.push_back(2);
        }
        if (window1->wave) sl::generatorRate = window1->wave->rate;
        // Comes after OpenPath and the copies, because opening the file has set a state of its
        // own, which the recovered one must replace.
        file_->Restore(state);
        if (fileChanged) file_->SetSaveAsksFirst(true);  // the first Save must not write over it unasked
        recovery_->Adopt(set, windows);
        UpdateTitle();
        Refresh();
    } else {
        recovery_->Discard(set);
    }
    // The warnings wait until the documents are back, so a message box does not hold up the
    // restoring.
    for (const sl::RefusedCopy& r : refused) sl::WarnOk(this, sl::RefusedText(r));
    return !windows.empty();
}
