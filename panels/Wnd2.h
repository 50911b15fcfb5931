#pragma once
// TWnd2: the waveform panel's drawing pad. Shows one period of the generator
// (forty for noise) as a filled area over a grid and a time scale, and edits
// the generator's class-wide state: the freehand shape (left button draws,
// right button levels the whole shape) and the curve's control point (drag).
//
// Geometry in pixels of the client area (inside the sunken edge), w x h:
// margins 8 left/right and 9 top/bottom; column i (0..w-17) is x = i + 8 and
// owns freehand point i; mouse y maps to the value
// trunc((h/2 - y) * 32768 / (h/2 - 9)).
#include <QCursor>
#include <QFrame>
#include <QImage>
#include <cstdint>

#include "platform/Colours.h"
#include "platform/Messages.h"

class TFx;

namespace sl {

class TWnd2 : public QFrame {
    Q_OBJECT
public:
    static constexpr int kMarginX = 8;
    static constexpr int kMarginY = 9;

    // owner: receives 32700 code 20 when freehand drawing starts (the panel;
    // not owned, may be null).
    explicit TWnd2(QWidget* parent = nullptr, MessageTarget* owner = nullptr);
    ~TWnd2() override;

    // Renders the picture and asks for a repaint.
    void Redraw();
    // Copies the display colours c1..c5.
    void LoadColors();
    // The cursor over the pad for freehand and curve (the views' edit cursor).
    void SetPadCursor(const QCursor& c);

    int ClientWidth() const { return contentsRect().width(); }
    int ClientHeight() const { return contentsRect().height(); }
    // Widget coordinates of a client point (for mouse events).
    QPoint ClientToWidget(QPoint p) const { return p + contentsRect().topLeft(); }
    const QImage& Picture() const { return bmpPad; }
    // The point value for a client y (not limited).
    std::int32_t ValueAtY(int y) const;

    // Fields (this order).
    TFx* fx = nullptr;  // owned
    QImage bmpPad;      // client size at the device pixel ratio; null when the client area is empty
    bool pressed = false;
    QCursor hCursorPad;
    ColourValue colors[5] = {};
    std::int32_t lastIndex = 0;
    std::int32_t lastValue = 0;
    std::int32_t dragX = 0;
    std::int32_t dragY = 0;
    bool curveLeft = false;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void Render();
    void DrawScale(QRgb colour, int n);
    void FreehandTo(int x, int y);
    void MoveControlPoint(int x, int y);
    double PeriodBoundary() const;
    int Column(int x) const;
    void UpdateCursor();

    MessageTarget* owner_ = nullptr;
};

}  // namespace sl
