#pragma once
// TWndSep: the 4-pixel bar between the two views. Dragging it shows an
// inverting outline over the main window (drawn twice, it is gone) and, on
// release, moves the split; the share of the height is kept as a fraction
// while running and stored as whole percent ("div" of section "Window").
#include <QImage>
#include <QRect>
#include <QWidget>

class TMainWnd;

class TWndSep : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 4;
    static constexpr int kMinTop = 10;  // the outline's top stays >= 10 and <= H - 4 - 10

    explicit TWndSep(TMainWnd* parent);

    // Reads "div" (whole percent) when present; values beyond 0..100, which
    // no drag can store, count as the nearer end.
    void SetupWindow();
    // The top for a main window of this height: its share of it, kept
    // within the drag's limits (10 .. height - 14, the upper bound winning).
    void FitTo(int height);
    // Writes trunc(divPercent) as "div".
    bool CanClose();

    double divPercent = 50.0;  // of the main window's client height
    int y = 100;               // top in the main window's client coordinates
    bool dragging = false;
    QRect trackRect;  // last outline drawn

    // The picture of the main window with the outline, shown during a drag.
    const QImage& TrackPicture() const { return picture_; }
    QWidget* TrackOverlay() const { return overlay_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QRect TrackRectFor(const QPoint& global) const;
    void ToggleOutline(const QRect& r);  // not-xor with the dark shadow colour

    TMainWnd* main_;
    QWidget* overlay_ = nullptr;
    QImage picture_;
};
