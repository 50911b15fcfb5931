#pragma once
// TWnd5: the overview bar. A 387 x 22 pixel strip that shows the whole buffer
// of the active view in miniature, with the view's selection and a two-pixel
// bar under the part the view shows. Dragging in the upper two thirds selects
// in the view, dragging in the lower third scrolls it.
//
// Units: x and y are pixels of the bar's client area (the widget itself; the
// frame puts the sunken edge around it); positions are frame indices of the
// bound view's buffer; `scale` is pixels per frame.
//
// Messages: MSG_NOTIFY code 62 (while selecting) and 63 (button released) to
// hwndMain; MSG_NOTIFY with the view's number and the time under the mouse
// (tenths of a ms, plus one) to hwndFrame on every move.
#include <QCursor>
#include <QImage>
#include <QRect>
#include <QWidget>
#include <cstdint>

#include "platform/Messages.h"

class TWnd1;

namespace sl {

class TWnd5 : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 387;
    static constexpr int kHeight = 22;
    static constexpr int kLeft = 5;  // x of frame 0

    explicit TWnd5(QWidget* parent = nullptr);
    ~TWnd5() override;

    // The active view (not owned; null: none). Recomputes `scale` for a
    // non-empty buffer, then RenderOverview. Call again whenever the view's
    // data may have changed (the main window does at every refresh).
    void BindView(TWnd1* v);
    // The whole buffer into dcWave (background only without a view), then ShowMarkers.
    void RenderOverview();
    // dcWave + selection + visible-range bar -> dcView -> screen. Nothing without a view.
    void ShowMarkers();

    // Mapping (client pixels <-> frames of the bound buffer).
    int FrameToX(std::uint32_t s) const;
    std::uint32_t XToFrame(int x) const;  // 0 without a view or left of the buffer

    TWnd1* View() const { return view; }
    double Scale() const { return scale; }
    int SplitY() const { return splitY; }
    const QImage& WavePicture() const { return dcWave; }
    const QImage& ViewPicture() const { return dcView; }

    // ---- Fields (this order) -------------------------------------------------
    MessageTarget* hwndMain = nullptr;   // selection notifications; not owned
    MessageTarget* hwndFrame = nullptr;  // mouse-time notification; not owned

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void Press(const QPoint& p, Qt::KeyboardModifiers mods);
    void ScrollToX(int x);
    // The bound view's selection drag to x; with `follow` the bar and the
    // view show it at once.
    void SelectTo(int x, bool follow);
    void UpdateCursorAt(int y);
    void NotifyTime(int x);

    TWnd1* view = nullptr;
    QImage dcWave;  // the rendered buffer
    QImage dcView;  // dcWave plus the markers
    double scale = 1.0;
    bool pressed = false;
    std::int32_t dragMode = 0;  // 1 selecting, 0 scrolling
    std::int32_t splitY = 0;
    QRect clientRect;
    std::uint32_t grabOffset = 0;
    QCursor hCursorSelect;  // the views' select cursor once a view is bound
    QCursor hCursorScroll;
};

}  // namespace sl
