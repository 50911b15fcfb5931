#pragma once
// TWnd1: the waveform view. Shows one channel of its own buffer under a time
// ruler, scrolls and zooms horizontally, places the cursor, selects a range,
// draws samples freehand and holds the one-step undo of its buffer.
//
// Units: positions are frame indices (unsigned 32 bits, ranges include both
// ends); x and y are pixels of the client area (the viewport, inside the
// sunken edge and above the scroll bar); sample values use the unsigned
// convention of WaveData (0..255 / 0..65535); times are tenths of a ms.
//
// The view reports to the main window and the frame with the synchronous
// messages of platform/Messages.h (MSG_NOTIFY codes below, WM_USER 1/2).
// It already sends during construction (its first 100-frame buffer takes an
// undo copy: code 61, and sets its scroll range: code 65), so the main window
// must accept messages while its view pointers are still null.
#include <QAbstractScrollArea>
#include <QCursor>
#include <QImage>
#include <cstdint>

#include "core/PeakSummary.h"
#include "core/WaveData.h"
#include "platform/Colours.h"
#include "platform/Messages.h"

class TFx;  // the waveform function object of the generator
class QMimeData;
class QScrollBar;

class TWnd1 : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Mouse modes (shared by both views; also the command ids).
    static constexpr std::int32_t MODE_EDIT = 55570;
    static constexpr std::int32_t MODE_SELECT = 55571;
    // Zoom directions.
    static constexpr int ZOOM_IN = 55550;
    static constexpr int ZOOM_OUT = 55551;
    // Codes of MSG_NOTIFY (first parameter) sent to the main window. The
    // view number itself (1 or 2) is the code of "a select-mode press ended".
    static constexpr std::uintptr_t CODE_ACTIVATE = 60;     // lParam: wndNumber
    static constexpr std::uintptr_t CODE_UNDO_TAKEN = 61;   // lParam: wndNumber
    static constexpr std::uintptr_t CODE_SEL_DRAG = 62;     // lParam: 0
    static constexpr std::uintptr_t CODE_SEL_END = 63;      // lParam: 0
    static constexpr std::uintptr_t CODE_POSITION = 65;     // lParam: wndNumber
    // To the frame: MSG_NOTIFY with wParam = wndNumber, lParam = cursor time.
    static constexpr std::int16_t UNDO_ALL_CHANNELS = 0x7FFF;
    // Geometry.
    static constexpr int LEFT_MARGIN = 17;
    static constexpr int V_MARGIN = 16;
    static constexpr int SCROLL_UNIT = 5;          // pixels of waveform per scroll unit
    static constexpr int SCROLL_RANGE_MAX = 50000;  // scroll units
    static constexpr float ZOOM_MIN = 0.01f;
    static constexpr float ZOOM_MAX = 5.0f;

    // ---- Wnd1.cpp: life cycle, mapping, scrolling, zoom, channel ----------

    // parent: the main window's widget (gets the keyboard focus on a press);
    // wndNumber: 1 or 2; mainWnd, frame: receivers of the notifications (not
    // owned, may be null). Makes wave and waveUndo and a 100-frame buffer.
    TWnd1(QWidget* parent, int wndNumber, sl::MessageTarget* mainWnd, sl::MessageTarget* frame);
    ~TWnd1() override;

    // Remakes wave; when Make fails, 1 frame 8 bits mono 11025 Hz. Then ResetView.
    void NewData(std::uint32_t length, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate);
    // Reads a WAV file into wave. False (beep, one-frame buffer) on failure or null.
    bool LoadFile(const char* path);
    // State for fresh data: zoom 1, channel 0, cursor 0, not modified, no undo.
    void ResetView();

    // One zoom step (ZOOM_IN / ZOOM_OUT); false in fit mode or at a limit.
    bool Zoom(int direction);
    bool CanZoom(int direction) const;
    void ToggleFit();
    bool IsFit() const { return fFit; }
    void FitZoom();
    // 0: channel 0, non-zero: channel 1. Rebuilds scroll range, position, picture.
    void SetChannel(int ch);
    // 0/1: whether that channel is shown; 2: whether the buffer is stereo.
    bool ShowsChannel(int query) const;
    // Both views share the mode; the main window sets it on each.
    void SetMouseMode(std::int32_t mode);

    // Horizontal mapping (see the algorithms in Wnd1.cpp).
    std::uint32_t FirstVisibleFrame() const;
    int FirstVisibleX() const;
    int FrameToX(std::uint32_t s) const;  // s >= FirstVisibleFrame()
    std::uint32_t XToFrame(int x) const;  // clamped to 0..length-1
    // Vertical mapping for the client height.
    int ValueToY(std::int32_t v) const;
    std::int32_t YToValue(int y) const;  // clamped to the sample range
    double UnitHeight() const;           // pixels per value step, >= 1
    // Time of frame s in tenths of a millisecond.
    double FrameTime(std::uint32_t s) const;

    void UpdateScrollRange();
    void UpdateScrollPos();
    // The position link: this view follows `leader` (nothing in fit mode);
    // the main window holds the re-entry guard.
    void Follow(const TWnd1& leader);

    // The range of an editing command: the selection, or cursor..last frame.
    void GetRange(std::uint32_t& start, std::uint32_t& end) const;
    bool HasSelection() const { return selStart != selEnd; }

    // Client area size (the viewport) and widgets, for the shell and tests.
    int ClientWidth() const;
    int ClientHeight() const;
    QWidget* Client() const { return viewport(); }
    QScrollBar* ScrollBar() const;
    // The notification receivers.
    sl::MessageTarget* MainWnd() const { return mainWnd; }

    // ---- Wnd1Render.cpp: pictures and drawing -------------------------------

    // Rebuilds bmpWave from the buffer, then Compose.
    void Redraw();
    // bmpWave + selection, cursor line, inactive shading -> bmpView -> screen.
    void Compose();
    void CreatePictures(int width, int height);
    void ReleasePictures();
    // Copies c1..c5 from the display settings.
    void LoadColors();
    const QImage& WavePicture() const { return bmpWave; }
    const QImage& ViewPicture() const { return bmpView; }
    // Frames first..last of wave changed (in place); without arguments, or
    // over every frame, the whole buffer is new (also after a swap or a
    // remake). Keeps the min/max summary of the envelope drawing current.
    void DataChanged(std::uint32_t first = 0, std::uint32_t last = 0xFFFFFFFFu);
    // The min/max summary of wave, built when first asked for; null when it
    // cannot be made (the envelope then reads every frame).
    const sl::PeakSummary* Peaks();

    // ---- Wnd1Mouse.cpp: cursor, selection, freehand drawing -----------------

    // Freehand segment from (drawPos, drawValue) to the point (x, y).
    void DrawTo(int x, int y);
    // frame < length and (no selection or inside it).
    bool CanWrite(std::uint32_t frame) const;
    void WriteIfAllowed(std::uint32_t frame, std::uint16_t ch, std::int32_t value);

    // ---- Wnd1Undo.cpp: undo -------------------------------------------------

    // Remakes waveUndo with the view's length, width, rate and n channels;
    // fUndo off. False (beep) when its block cannot be allocated.
    bool ResetUndo(std::uint16_t n);
    // Takes a range undo (mode 1: shown channel, else all channels); sends
    // code 61 first. Returns the ordered, clamped start. When the copy cannot
    // be allocated it beeps and fUndo stays off (the edit goes on without undo).
    std::uint32_t SaveUndoRange(std::uint32_t start, std::uint32_t end, int mode);
    // waveUndo as one channel of the view's length, rate and width.
    void PrepareDrawUndo();
    // Undo (a toggle: undoing again redoes).
    void Undo();
    // Exchanges the wave and waveUndo pointers.
    void SwapBuffers();
    // Discards the undo copy (the other view took one): waveUndo becomes
    // 1 frame 8 bits mono 11025 Hz, fUndo off.
    void DiscardUndo();
    // The undo command over both views: both whole-buffer undos together,
    // else the undo of `undoOwner` (1 or 2) when it holds one.
    static void UndoCommand(TWnd1& window1, TWnd1& window2, int undoOwner);

    // ---- Wnd1Edit.cpp / Clipboard.cpp (edit helper) -------------------------

    // Edit helper: additional declarations
    // Delete frames start..end (the first frame survives); whole-buffer undo.
    // False (beep, nothing changed, no undo) when the new buffer cannot be made.
    bool DeleteRange(std::uint32_t start, std::uint32_t end);
    // Erase command: silence the range on the shown channel; range undo.
    void Erase();
    // Reverse frames start..end of one channel; range undo.
    void ReverseRange(std::uint32_t start, std::uint32_t end, std::uint16_t ch);
    // Select all, or collapse to the cursor at 0 when all is selected.
    void SelectAll();
    // Write the waveform function into the range; range undo.
    void ApplyFunction();
    // Scale the range around the centre (shown channel or all); range undo.
    void ScaleAmplitude(double factor, bool allChannels);
    // New length n, frames inserted at p when growing; whole-buffer undo.
    bool ChangeLength(std::uint32_t n, std::uint32_t p);
    // Resample and convert the whole buffer; whole-buffer undo.
    bool ConvertFormat(std::uint16_t bits, std::uint16_t channels, std::uint32_t rate);
    // Clipboard (Clipboard.cpp).
    void CopyToClipboard();
    // mode 0 paste, 1 repeated paste, 2 insert; the length afterwards, 0 when
    // the clipboard holds no data of ours.
    std::uint32_t PasteFromClipboard(int mode);
    // Delete command (55545) over both views: deletes from both the
    // intersection of the active view's range and the other's (its selection,
    // or its whole buffer). Both new buffers are made before either view
    // changes. False when the intersection is empty or memory is short (beep).
    static bool DeleteCommand(TWnd1& active, TWnd1& other);
    // That intersection (also the range of cut); false when it is empty.
    static bool CommonEditRange(const TWnd1& active, const TWnd1& other, std::uint32_t& lo, std::uint32_t& hi);
    // Deletes lo..hi from both views (DeleteRange's rules in each).
    static bool DeleteFromBoth(TWnd1& active, TWnd1& other, std::uint32_t lo, std::uint32_t hi);
    // Makes `fresh` (owned from now on, in any format) the view's buffer; the
    // old buffer becomes the whole-buffer undo (the previous undo copy is
    // freed); fUndo, fUndoSwap, fEditChange on. The caller then sets the
    // selection and calls RefreshAfterResize().
    void InstallBuffer(WaveData* fresh);
    // FitZoom, UpdateScrollRange, UpdateScrollPos, Redraw (after a length change).
    void RefreshAfterResize();
    // End of edit helper declarations

    // ---- Fields (this order) -------------------------------------------------
    WaveData* wave = nullptr;      // owned
    WaveData* waveUndo = nullptr;  // owned; exchanged with wave by SwapBuffers
    std::int16_t wndNumber = 0;    // 1 or 2
    sl::MessageTarget* hwndFrame = nullptr;  // the frame (cursor time); not owned
    bool fActive = false;
    bool fUndo = false;
    bool fEditChange = false;
    bool fUndoSwap = false;
    std::uint32_t clipFormat = 0;
    std::int32_t mouseMode = MODE_SELECT;
    TFx* fx = nullptr;  // owned: the view's generator object (view/Fx.h)
    std::uint32_t selStart = 0;
    std::uint32_t selEnd = 0;
    std::uint32_t scrollPos = 0;
    std::int16_t channel = 0;
    float zoom = 1.0f;       // pixels per frame
    float zoomSaved = 1.0f;  // restored when fit mode ends
    bool fFit = false;
    // The pictures (RGB32, client size). Their drawing surfaces (dcWave,
    // dcView) are the raster helpers and painters opened on them while drawing.
    QImage bmpWave;
    QImage bmpView;
    bool fDrag = false;
    QMimeData* hClipData = nullptr;  // last block put on the clipboard; not owned
    std::int16_t undoChannel = 0;
    std::uint32_t selAnchor = 0;
    QCursor hCursorEdit;
    QCursor hCursorSelect;
    sl::ColourValue colors[5] = {};
    std::uint32_t drawPos = 0;
    std::int32_t drawValue = 0;
    std::uint32_t undoStart = 0;
    std::uint32_t undoEnd = 0;
    sl::PeakSummary peaks;  // of wave; see DataChanged

protected:
    // Wnd1.cpp
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* e) override;
    // Wnd1Render.cpp
    void paintEvent(QPaintEvent* e) override;
    // Wnd1Mouse.cpp
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    // Wnd1.cpp
    void Notify(std::uintptr_t code, std::intptr_t lParam);
    void ScrollBarMoved(int value);
    void SetThumb(int value);  // moves the thumb without the scroll action
    // Wnd1Mouse.cpp
    void PressAt(const QPoint& p, Qt::KeyboardModifiers mods);
    void UpdateCursor();
    static QCursor MakeEditCursor();
    static QCursor MakeSelectCursor();

    sl::MessageTarget* mainWnd = nullptr;  // not owned
    bool settingScroll = false;            // thumb moved by the view itself
};
