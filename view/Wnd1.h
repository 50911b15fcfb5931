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
// It already sends during construction (its first 100-frame buffer sets its
// scroll range: code 65), so the main window must accept messages while its
// view pointers are still null. Its undo copies are announced to the pair
// of documents it belongs to (document/DocumentPair.h), not to the window.
#include <QAbstractScrollArea>
#include <QCursor>
#include <QImage>
#include <cstdint>

#include "core/PeakSummary.h"
#include "core/WaveData.h"
#include "document/Document.h"
#include "platform/Colours.h"
#include "platform/Messages.h"

class TFx;  // the waveform function object of the generator
class QMimeData;
class QScrollBar;

class TWnd1 : public QAbstractScrollArea, public sl::Document {
    Q_OBJECT
public:
    // Zoom directions.
    static constexpr int ZOOM_IN = 55550;
    static constexpr int ZOOM_OUT = 55551;
    // The mouse mode is sl::CM_EDITMODE or sl::CM_SELECTMODE (shared by both
    // views). Notifications go to the main window as MSG_NOTIFY with the
    // codes of platform/Protocol.h (NOTIFY_ACTIVATE, NOTIFY_POSITION with the
    // view's number; NOTIFY_SEL_DRAG, NOTIFY_SEL_END with 0; the view's own
    // number when a select-mode press ended), and to the frame as MSG_NOTIFY
    // with the view's number and the cursor time.
    // Geometry.
    static constexpr int LEFT_MARGIN = 17;
    static constexpr int V_MARGIN = 16;
    static constexpr int SCROLL_UNIT = 5;           // pixels of waveform per scroll unit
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
    // 0: channel 0, non-zero: channel 1 (SelectChannel). Rebuilds scroll
    // range, position, picture.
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
    // Pages forward while a line runs: when `frame` lies past the right edge
    // of the visible part, the view moves on so that it starts at `frame` (as
    // closely as the scroll bar's units allow; where one unit is wider than
    // the view, one unit further, and the frame comes into view later).
    // Nothing in fit mode or without a scroll range. True when it moved.
    bool PageTo(std::uint32_t frame);
    // How often the view's position was moved other than by the view itself:
    // its scroll bar (the user's drags, clicks and wheel, the overview bar)
    // and the position link following the other view. The main window
    // compares it to know whether the user scrolled during a playback.
    std::uint32_t UserScrolls() const { return userScrolls; }
    // The position link: this view follows `leader` (nothing in fit mode);
    // the main window holds the re-entry guard.
    void Follow(const TWnd1& leader);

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
    // Draws the waveform picture (grid, ruler, labels, bars) into `picture`,
    // made by raster::NewPicture for the client size at any ratio.
    void RenderWave(QImage& picture);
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
    // Frames first..last of wave were recorded into it (in place, while the
    // device may still write after them): the summary takes them and the
    // picture is rebuilt when any of them is in view.
    void FramesRecorded(std::uint32_t first, std::uint32_t last);

    // The play or record line: a vertical line at the left edge of frame
    // `frame` (a buffer position), drawn in the paint over the composed
    // picture, its column inverted, so that moving it rebuilds no picture:
    // only the column it left and the one it reaches are painted again.
    // It is not drawn while its frame lies outside the visible part.
    void ShowAudioLine(std::uint32_t frame);
    void HideAudioLine();
    bool AudioLineShown() const { return lineShown; }
    std::uint32_t AudioLineFrame() const { return lineFrame; }
    // The client column the line is drawn in; -1 when hidden or out of view.
    int AudioLineX() const;

    // ---- Wnd1Mouse.cpp: cursor, selection, freehand drawing -----------------

    // Freehand segment from (drawPos, drawValue) to the point (x, y).
    void DrawTo(int x, int y);

    // The undo, the selection and the editing of the data are sl::Document's
    // (document/Document.h); its changes redraw the view. While a
    // PictureHold lives (a selection drag with Shift held), a change of the
    // selection alone does not recompose the picture.
    class PictureHold {
    public:
        PictureHold(TWnd1& view, bool hold) : view_(view), was_(view.holdPicture_) { view_.holdPicture_ = hold; }
        ~PictureHold() { view_.holdPicture_ = was_; }
        PictureHold(const PictureHold&) = delete;
        PictureHold& operator=(const PictureHold&) = delete;

    private:
        TWnd1& view_;
        bool was_;
    };

    // ---- Wnd1Apply.cpp / Clipboard.cpp ----------------------------------------

    // Write the view's waveform function into the range; range undo.
    void ApplyFunction();
    // Clipboard (Clipboard.cpp).
    void CopyToClipboard();
    // mode 0 paste, 1 repeated paste, 2 insert; the length afterwards, 0 when
    // the clipboard holds no clip (view/Clipboard.h: the private block, or
    // another program's WAV, refused with a beep when unreadable or too big).
    std::uint32_t PasteFromClipboard(int mode);
    // FitZoom, UpdateScrollRange, UpdateScrollPos, Redraw (after a length change).
    void RefreshAfterResize();

    // ---- Fields (this order; wave, waveUndo, the flags, the selection, the
    // channel and the undo range are the document's) -------------------------
    std::int16_t wndNumber = 0;              // 1 or 2
    sl::MessageTarget* hwndFrame = nullptr;  // the frame (cursor time); not owned
    bool fActive = false;
    std::uint32_t clipFormat = 0;
    std::int32_t mouseMode = sl::CM_SELECTMODE;
    TFx* fx = nullptr;  // owned: the view's generator object (view/Fx.h)
    std::uint32_t scrollPos = 0;
    float zoom = 1.0f;       // pixels per frame
    float zoomSaved = 1.0f;  // restored when fit mode ends
    bool fFit = false;
    // The pictures (RGB32, client size at the viewport's device pixel ratio:
    // platform/qt/Raster.h). Their drawing surfaces (dcWave, dcView) are the
    // raster helpers and painters opened on them while drawing.
    QImage bmpWave;
    QImage bmpView;
    bool fDrag = false;
    QMimeData* hClipData = nullptr;  // last block put on the clipboard; not owned
    QCursor hCursorEdit;
    QCursor hCursorSelect;
    sl::ColourValue colors[5] = {};
    std::uint32_t drawPos = 0;
    std::int32_t drawValue = 0;
    sl::PeakSummary peaks;  // of wave; see DataChanged

protected:
    // Wnd1.cpp
    void OnChanged(const sl::DocChange& change) override;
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

    // Wnd1Render.cpp
    void UpdateColumn(int x);  // paints the line's column at client x again (nothing for x < 0)
    // Wnd1.cpp
    std::uint32_t ScrollPosOf(int thumb) const;  // scrollPos at that thumb value

    sl::MessageTarget* mainWnd = nullptr;  // not owned
    bool settingScroll = false;            // thumb moved by the view itself
    std::uint32_t userScrolls = 0;         // see UserScrolls
    bool lineShown = false;                // the play or record line
    std::uint32_t lineFrame = 0;
    bool holdPicture_ = false;  // see PictureHold
};
