/*
 * Lets the user move the split between the two views while only a picture of the window changes. A
 * press freezes the main window into picture_, each move erases the old outline and draws the new
 * one, and the release drops the picture, sets y and divPercent and asks the main window for a
 * layout. FitTo later derives y from divPercent, so the share of the height is what lasts.
 */
#include "shell/WndSep.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/Messages.h"
#include "platform/qt/Colours.h"
#include "platform/qt/Raster.h"
#include "shell/MainWnd.h"
#include "shell/Settings.h"

namespace {
// Shows the frozen picture of the main window with the outline on it.
class OutlineOverlay : public QWidget {
public:
    // The picture stays owned by the TWndSep and is read afresh at each paint, so a change to it
    // needs only an update().
    OutlineOverlay(QWidget* parent, const QImage* picture) : QWidget(parent), picture_(picture) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(0, 0, *picture_);
    }

private:
    const QImage* picture_;
};
}  // namespace

TWndSep::TWndSep(TMainWnd* parent) : QWidget(parent), main_(parent) {
    setGeometry(0, 0, 200, kHeight);
    setCursor(Qt::SizeVerCursor);
    overlay_ = new OutlineOverlay(parent, &picture_);
}

void TWndSep::SetupWindow() {
    // 0x7FFFFFFF stands for an absent key; divPercent then keeps its value.
    const int div = sl::ReadSettingInt("Window", "div", 0x7FFFFFFF);
    if (div != 0x7FFFFFFF) divPercent = std::clamp(div, 0, 100);
}

void TWndSep::FitTo(int height) {
    // In real numbers first: the product must not overflow the conversion.
    const double top = std::trunc(height * divPercent * 0.01);
    // Height 400 at 50 percent gives 200; at height 20 the bounds are 10 and 6, and the outer min
    // makes y 6.
    y = int(std::min(std::max(top, double(kMinTop)), double(height - kHeight - kMinTop)));
}

bool TWndSep::CanClose() {
    sl::WriteSetting("Window", "div", QString::number(int(divPercent)));
    return true;
}

void TWndSep::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), sl::ResolveColour(sl::SysColourRef(sl::SYS_BTNFACE), palette()));
}

QRect TWndSep::TrackRectFor(const QPoint& global) const {
    const int h = main_->height();
    int top = main_->mapFromGlobal(global).y();
    top = std::max(top, kMinTop);
    top = std::min(top, h - kHeight - kMinTop);  // the upper bound wins in a very low window
    return QRect(0, top, main_->width(), kHeight);
}

void TWndSep::ToggleOutline(const QRect& r) {
    if (r.isEmpty() || picture_.isNull()) return;
    const QRgb shadow = sl::ResolveColour(sl::SysColourRef(sl::SYS_3DDKSHADOW), palette()).rgb();
    // Right and bottom are sums because QRect::right() and bottom() lie one pixel short of them.
    sl::raster::FillRect(picture_, r.left(), r.top(), r.left() + r.width(), r.top() + r.height(), shadow,
                         sl::raster::Mode::NotXorPen);
    overlay_->update();
}

void TWndSep::mousePressEvent(QMouseEvent* e) {
    // The press holds the mouse for this widget until the release (Qt's implicit grab).
    if (dragging || e->button() != Qt::LeftButton) return;
    dragging = true;
    // Grabbed before the overlay is shown, so the overlay is not part of its own picture.
    picture_ = main_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    overlay_->setGeometry(0, 0, main_->width(), main_->height());
    overlay_->raise();
    overlay_->show();
    trackRect = TrackRectFor(e->globalPosition().toPoint());
    ToggleOutline(trackRect);
}

void TWndSep::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging) return;
    ToggleOutline(trackRect);  // drawing it again removes it
    trackRect = TrackRectFor(e->globalPosition().toPoint());
    ToggleOutline(trackRect);
}

void TWndSep::mouseReleaseEvent(QMouseEvent* e) {
    if (!dragging) return;
    dragging = false;
    ToggleOutline(trackRect);
    overlay_->hide();
    picture_ = QImage();
    const QRect last = TrackRectFor(e->globalPosition().toPoint());
    y = last.top();
    const int h = main_->height();
    // The fraction is kept: y 130 in height 390 gives 33.33 percent, of which CanClose stores 33.
    if (h > 0) divPercent = y * 100.0 / h;
    sl::Send(main_, sl::MSG_LAYOUT);
}
