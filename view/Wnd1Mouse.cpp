// TWnd1: the mouse side: cursor images, cursor placement, selection drags and
// freehand drawing of sample values.
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <cmath>

#include "view/Wnd1.h"

// Turns left-button gestures into a selection or a pen stroke, depending on mouseMode. A press
// goes through PressAt, which sets fDrag; moves change the selection or samples only while it is
// set, and the release clears it. When selecting, selAnchor stays put and selStart and selEnd are
// ordered around it; when editing, drawPos and drawValue carry the last point from one DrawTo to
// the next.
QCursor TWnd1::MakeEditCursor() {
    // A pen leaning to the right; its tip, bottom left, is the hot spot.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QPolygon body({QPoint(1, 30), QPoint(4, 22), QPoint(22, 4), QPoint(27, 9), QPoint(9, 27)});
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawPolygon(body);
    p.drawLine(4, 22, 9, 27);   // the sharpened end
    p.drawLine(19, 7, 24, 12);  // the ferrule
    p.setBrush(Qt::black);
    p.drawPolygon(QPolygon({QPoint(1, 30), QPoint(2, 26), QPoint(5, 29)}));
    // The painter has to let go of the pixmap before the cursor is made from it.
    p.end();
    return QCursor(pm, 1, 30);
}

QCursor TWnd1::MakeSelectCursor() {
    // A thin cross-hair with a white outline, hot spot in the middle.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, false);
    // White goes first, three pixels wide, so the black lines drawn over it keep a one-pixel rim.
    p.setPen(QPen(Qt::white, 3));
    p.drawLine(15, 2, 15, 12);
    p.drawLine(15, 18, 15, 28);
    p.drawLine(2, 15, 12, 15);
    p.drawLine(18, 15, 28, 15);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(15, 2, 15, 12);
    p.drawLine(15, 18, 15, 28);
    p.drawLine(2, 15, 12, 15);
    p.drawLine(18, 15, 28, 15);
    p.end();
    return QCursor(pm, 15, 15);
}

void TWnd1::UpdateCursor() {
    // Our cursors only over the client area of the active view.
    if (fActive)
        viewport()->setCursor(mouseMode == sl::CM_EDITMODE ? hCursorEdit : hCursorSelect);
    else
        viewport()->unsetCursor();
}

void TWnd1::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    PressAt(e->position().toPoint(), e->modifiers());
}

void TWnd1::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    PressAt(e->position().toPoint(), e->modifiers());  // a second press
}

void TWnd1::PressAt(const QPoint& p, Qt::KeyboardModifiers mods) {
    if (parentWidget()) parentWidget()->setFocus(Qt::MouseFocusReason);
    if (!fActive) {
        Notify(sl::NOTIFY_ACTIVATE, wndNumber);
        return;
    }
    if (fDrag) return;
    if (mouseMode != sl::CM_EDITMODE) {
        fDrag = true;  // the button press holds the mouse for this widget
        {
            const PictureHold hold(*this, mods & Qt::ShiftModifier);
            PressSelection(XToFrame(p.x()), mods & Qt::ControlModifier);
        }
        Notify(std::uintptr_t(wndNumber), 0);
        return;
    }
    sl::Send(MainWnd(), sl::WM_USER, sl::USER_STOP, 0);
    fDrag = true;
    const std::int32_t v = YToValue(p.y());
    const std::uint32_t s = XToFrame(p.x());
    BeginStroke(s);
    drawValue = v;
    drawPos = s;
    DrawTo(p.x(), p.y());
}

void TWnd1::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    if (fDrag) {
        if (mouseMode == sl::CM_EDITMODE) {
            DrawTo(p.x(), p.y());
        } else {
            {
                const PictureHold hold(*this, e->modifiers() & Qt::ShiftModifier);
                DragSelection(XToFrame(p.x()));
            }
            Notify(sl::NOTIFY_SEL_DRAG, 0);
        }
    }
    const std::uint32_t s = XToFrame(p.x());
    sl::Send(hwndFrame, sl::MSG_NOTIFY, std::uintptr_t(wndNumber), std::intptr_t(std::trunc(FrameTime(s + 1))));
}

void TWnd1::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !fDrag) return;
    fDrag = false;
    if (mouseMode == sl::CM_EDITMODE) {
        sl::Send(MainWnd(), sl::WM_USER, sl::USER_REFRESH, 0);
        return;
    }
    DragSelection(XToFrame(e->position().toPoint().x()));  // shown also with Shift held
    Notify(sl::NOTIFY_SEL_END, 0);
}

void TWnd1::DrawTo(int x, int y) {
    const std::int32_t v = YToValue(y);
    const std::uint32_t s = XToFrame(x);
    std::uint32_t lo = s, hi = drawPos;
    double a = v, b = drawValue;
    // Values swap along with positions: going from frame 100 to 110, lo is 100 with the old value;
    // going back to 90, lo is 90 with the new one.
    if (drawPos < s) {
        lo = drawPos;
        hi = s;
        a = drawValue;
        b = v;
    }
    StrokeSegment(lo, a, hi, b, s);
    // Consecutive segments share this point, so frames skipped by a fast move still lie within a
    // segment.
    drawValue = v;
    drawPos = s;
}
