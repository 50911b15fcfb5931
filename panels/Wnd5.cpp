/*
 * Draws a whole sample buffer as a small strip and turns mouse actions on it into selecting and
 * scrolling in the bound view. RenderOverview scans the buffer into dcWave; ShowMarkers copies
 * that into dcView and adds the selection and the visible-range bar, so a drag needs no new scan.
 * paintEvent puts dcView on the screen. BindView sets the scale that the drawing and the mouse
 * code share, so it has to run again when the buffer changes. Press fixes the kind of drag, and
 * later moves go to SelectTo or ScrollToX, which change the view first and then have ShowMarkers
 * read its new state.
 */
#include "panels/Wnd5.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/SampleFormat.h"
#include "platform/qt/Colours.h"
#include "platform/qt/Raster.h"
#include "view/ColumnScan.h"
#include "view/Shared.h"
#include "view/Wnd1.h"

namespace sl {

namespace {
int Trunc(double v) { return static_cast<int>(v); }  // toward zero

// A frame count from a non-negative real, truncated and kept in 32 bits.
std::uint32_t ToFrame(double v) {
    // Written as a negated test so that NaN also gives 0.
    if (!(v > 0)) return 0;
    // The limit is tested before the cast, since converting a double outside the 32-bit range is
    // undefined.
    return v >= 4294967295.0 ? 0xFFFFFFFFu : std::uint32_t(v);
}
}  // namespace

TWnd5::TWnd5(QWidget* parent) : QWidget(parent) {
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);  // the status bar time follows every move
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString::fromUtf8("全体表示"));
    dcWave = raster::NewPicture(kWidth, kHeight, devicePixelRatioF());
    dcView = raster::NewPicture(kWidth, kHeight, devicePixelRatioF());
    clientRect = QRect(0, 0, kWidth, kHeight);
    // With a height of 22 this is 14: rows 0 to 13 select, rows 14 to 21 scroll.
    splitY = clientRect.height() * 2 / 3;
    hCursorSelect = QCursor(Qt::ArrowCursor);
    hCursorScroll = QCursor(Qt::SizeHorCursor);
    // Needs clientRect, which gives the drawing its size. ShowMarkers returns early while no view
    // is bound, so dcView is filled by hand afterwards.
    RenderOverview();
    dcView = dcWave;
}

TWnd5::~TWnd5() = default;

// ---- mapping ------------------------------------------------------------------

int TWnd5::FrameToX(std::uint32_t s) const { return Trunc(double(s) * scale + kLeft); }

// Undoes FrameToX up to rounding. A buffer of 756 frames has scale 378 / 756 = 0.5, so x = 105
// gives (105 - 5) / 0.5 = 200, and frame 200 maps back to 105. Beyond the right end the last frame
// is returned.
std::uint32_t TWnd5::XToFrame(int x) const {
    if (!view || !view->wave || x < kLeft) return 0;
    const std::uint32_t last = view->wave->length - 1;  // no limit for an empty buffer
    const std::uint32_t s = ToFrame(double(x - kLeft) / scale);
    return s < last ? s : last;
}

// ---- pictures -------------------------------------------------------------------

void TWnd5::BindView(TWnd1* v) {
    view = v;
    if (!view) {
        RenderOverview();
        return;
    }
    hCursorSelect = view->hCursorSelect;
    // An empty buffer leaves scale as it was, which avoids a division by zero. Otherwise the
    // frames share 387 - 9 = 378 pixels, from kLeft to about x = 383.
    if (view->wave && view->wave->length) {
        const double s = double(clientRect.width() - 9) / double(view->wave->length);
        scale = s > 0 ? s : 1.0;
    }
    RenderOverview();
}

void TWnd5::RenderOverview() {
    const QPalette pal = palette();
    const int W = clientRect.width(), h = clientRect.height();
    const qreal ratio = devicePixelRatioF();
    // Both pictures are replaced together, because ShowMarkers copies dcWave byte for byte and
    // needs dcView to have the same size.
    if (!raster::Fits(dcWave, W, h, ratio)) {
        dcWave = raster::NewPicture(W, h, ratio);
        dcView = raster::NewPicture(W, h, ratio);
    }
    raster::FillRect(dcWave, 0, 0, W, h, ResolveColour(g_display.colour[2], pal).rgb());
    if (!view || !view->wave) {
        ShowMarkers();
        return;
    }
    const WaveData& w = *view->wave;
    const QRgb data = ResolveColour(g_display.colour[0], pal).rgb();
    const QRgb frame = ResolveColour(g_display.colour[3], pal).rgb();
    // The bars in device pixels, as in the view: the strip's scale, heights
    // and step are the device's.
    const double sd = scale * ratio;  // device pixels per frame
    const double A = (h - 5) * ratio;
    const int m = raster::Device((h - 5) / 2 + 1, ratio);
    const int yTop = raster::Device(1, ratio), yBottom = raster::Device(h - 4, ratio);
    const int x0 = raster::Device(kLeft, ratio);
    // Once a frame is wider than a device pixel, the bar width is rounded up so that neighbouring
    // bars leave no gap.
    const int b = sd >= 1 ? int(std::ceil(sd)) : 1;
    const double c = double(sample::Centre(w.bits));
    // Height of one sample step, at least one pixel. It is added to the bottom of each bar, so
    // silence still shows as a thin line instead of an empty rectangle.
    double t = (h - 5) / (2 * c);
    if (t < 1) t = 1;
    const int T = Trunc(t * ratio);

    raster::Line(dcWave, kLeft, 0, kLeft, h, frame);
    const int xEnd = FrameToX(w.length);
    raster::Line(dcWave, xEnd, 0, xEnd, h, frame);

    const int ch = view->channel;
    // The length test also protects length - 1 below, which would wrap to the largest frame
    // number.
    if (w.length && w.data && ch >= 0 && ch < w.channels && (w.bits == 8 || w.bits == 16)) {
        // The centre value lands on row m and the full range spans A. At ratio 1, m is 9 and A is
        // 17: v = 0 gives 17.5, cut to 17, and v = 2c gives 0.5, cut to 0, which the drawing code
        // then limits to yTop.
        auto yOf = [&](std::int32_t v) { return Trunc(m - A * (double(v) - c) / (2 * c)); };
        auto bar = [&](int x, std::int32_t lo, std::int32_t hi) {
            int top = std::min(m, yOf(hi));
            int bottom = std::max(m, yOf(lo)) + T;
            if (top < yTop) top = yTop;
            if (bottom > yBottom) bottom = yBottom;
            if (top != bottom) raster::FillDeviceRect(dcWave, x, top, x + b, bottom, data);
        };
        // Every bar holds the centre row, so the bars of one column make one.
        const bool merge = m >= yTop && m + T <= yBottom;
        // q is a distance in device pixels and q / sd the frames it covers: precision 50 and sd
        // 0.01 give 0.5 and 50 frames.
        const double q = g_display.precision / 100.0;
        auto xOf = [&](std::uint32_t r) { return Trunc(double(r) * sd + x0); };  // FrameToX in device pixels
        const std::int32_t silence = view->SilenceDeferred() ? std::int32_t(c) : -1;
        if (g_display.envelope && sd < 1) {
            // As in the view: one frame keeps its bar, several show their span.
            auto column = [&](int x, std::int32_t lo, std::int32_t hi, bool single) {
                if (single) return bar(x, lo, hi);
                const int top = std::max(yOf(hi), yTop);
                const int bottom = std::min(yOf(lo) + T, yBottom);
                if (top < bottom) raster::FillDeviceRect(dcWave, x, top, x + 1, bottom, data);
            };
            EnvelopeColumns(w, view->Peaks(), std::uint16_t(ch), 0, w.length - 1, INT_MAX, xOf, column, silence);
        } else {
            ScanColumns(w, std::uint16_t(ch), 0, w.length - 1, sd >= q, q / sd, INT_MAX, merge, xOf, bar, silence);
        }
    }
    ShowMarkers();
}

void TWnd5::ShowMarkers() {
    if (!view || !view->wave) return;
    const QPalette pal = palette();
    const int W = clientRect.width(), h = clientRect.height();
    // Starting from a fresh copy of dcWave removes the old markers, which could not be undone in
    // place.
    std::memcpy(dcView.bits(), dcWave.constBits(), std::size_t(dcWave.sizeInBytes()));

    const QRgb sel = ResolveColour(g_display.colour[4], pal).rgb();
    // Widens the selection to the last pixel of its end frame. At scale 4, frames 2 to 3 start at
    // x = 13 and 17, and e = 3 extends the right edge to 20.
    const int e = scale > 1 ? Trunc(scale - 1) : 0;
    const int left = FrameToX(view->selStart);
    const int right = FrameToX(view->selEnd) + e;
    // Merged with the inverse of the picture, so the waveform shows through.
    const raster::Mode mode = view->selStart != view->selEnd ? raster::Mode::MergePenNot : raster::Mode::Copy;
    // Different frames can share a pixel: at scale 0.5, frames 100 and 101 both map to 55. Such a
    // selection becomes a line but keeps the merging mode.
    if (view->selStart == view->selEnd || left >= right)
        raster::Line(dcView, left, -1, left, h + 1, sel, mode);
    else
        raster::FillRect(dcView, left, -1, right + 1, h + 1, sel, mode);

    raster::FillRect(dcView, 0, h - 3, W, h, ResolveColour(SysColourRef(SYS_BTNFACE), pal).rgb());
    const int x1 = FrameToX(view->scrollPos);
    int x2 = FrameToX(view->XToFrame(view->ClientWidth())) + 1;
    // In a long buffer the visible part can shrink to a single pixel, so the ends are kept at
    // least two apart.
    if (x2 - x1 < 2) x2 = x1 + 2;
    const QRgb text = ResolveColour(SysColourRef(SYS_BTNTEXT), pal).rgb();
    raster::Line(dcView, x1, h - 2, x2, h - 2, text);
    raster::Line(dcView, x1, h - 1, x2, h - 1, text);
    update();
}

void TWnd5::paintEvent(QPaintEvent*) {
    // Moved to a screen of another ratio: drawn again for it first.
    if (dcView.devicePixelRatio() != devicePixelRatioF()) {
        RenderOverview();
        if (!view) dcView = dcWave;
    }
    QPainter p(this);
    p.drawImage(0, 0, dcView);
}

void TWnd5::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // Colours are resolved while drawing, so the finished pictures keep the old palette until they
    // are drawn again.
    if (e->type() == QEvent::PaletteChange && view) RenderOverview();
}

// ---- mouse ------------------------------------------------------------------------

void TWnd5::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) Press(e->position().toPoint(), e->modifiers());
}

// Qt sends this in place of the second press of a quick pair; without it that press would start no
// drag.
void TWnd5::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) Press(e->position().toPoint(), e->modifiers());
}

void TWnd5::Press(const QPoint& p, Qt::KeyboardModifiers mods) {
    if (pressed) return;
    pressed = true;  // the widget holds the mouse until the release
    const std::uint32_t a = XToFrame(p.x());
    if (p.y() >= splitY) {
        dragMode = 0;
        if (!view || !view->wave) return;
        const std::uint32_t o = view->scrollPos;
        const std::uint32_t l = view->XToFrame(view->ClientWidth());
        // Frames between the view's left edge and the mouse, kept during the drag. With the view
        // showing 1000 to 3000, a press at 1800 gives 800 and the view stays put; at 500 it gives
        // 0 and the view starts there; at 5000 it gives 2000, so the view starts at 3000.
        grabOffset = a < o ? 0 : a > l ? (l > o ? l - o : 0) : a - o;  // a view narrower than its margin: l < o
        ScrollToX(p.x());
        return;
    }
    dragMode = 1;
    if (!view) return;
    const bool shift = mods & Qt::ShiftModifier;
    {
        // The view's own rule, and its picture follows unless Shift is held.
        const TWnd1::PictureHold hold(*view, shift);
        view->PressSelection(a, mods & Qt::ControlModifier);
    }
    if (!shift) ShowMarkers();
    Send(hwndMain, MSG_NOTIFY, sl::NOTIFY_SEL_DRAG, 0);
}

// Uses view unchecked, so callers test it first. Without follow the strip keeps its old markers
// until a later call with follow.
void TWnd5::SelectTo(int x, bool follow) {
    {
        const TWnd1::PictureHold hold(*view, !follow);
        view->DragSelection(XToFrame(x));
    }
    if (follow) ShowMarkers();
}

void TWnd5::ScrollToX(int x) {
    if (!view || !view->wave || !view->wave->length) return;
    const std::uint32_t length = view->wave->length;
    std::uint32_t r = x > 4 ? ToFrame(double(x - kLeft) / scale) : 0;
    // Compared before subtracting, because the unsigned difference would wrap near the start of
    // the buffer.
    r = grabOffset > r ? 0 : r - grabOffset;
    if (r > length - 1) r = length - 1;
    // Position as a fraction of the last frame; a single frame would give 0 / 0. With 1001 frames,
    // r = 500 gives 0.5, which is step 100 on a bar from 0 to 200.
    const double f = length == 1 ? 0.0 : double(r) / double(length - 1);
    QScrollBar* sb = view->ScrollBar();
    const double R = std::abs(double(sb->maximum()) - double(sb->minimum()));
    const int thumb = Trunc(R * f);
    // The view is told once, below, rather than by the bar's own signal.
    const bool blocked = sb->blockSignals(true);
    sb->setValue(sb->minimum() + thumb);
    sb->blockSignals(blocked);
    view->UpdateScrollPos();
    view->Redraw();
    // Last, because it reads the view's scrollPos for the visible-range bar.
    ShowMarkers();
}

void TWnd5::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    UpdateCursorAt(p.y());
    if (pressed && view) {
        // The mode comes from the press, so crossing splitY during a drag changes the cursor but
        // not the action.
        if (dragMode == 0) {
            ScrollToX(p.x());
        } else {
            SelectTo(p.x(), !(e->modifiers() & Qt::ShiftModifier));
            Send(hwndMain, MSG_NOTIFY, sl::NOTIFY_SEL_DRAG, 0);
        }
    }
    NotifyTime(p.x());
}

void TWnd5::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !pressed) return;
    // Cleared before the early return, or a scrolling drag would never end and Press would ignore
    // the next click.
    pressed = false;
    if (dragMode != 1 || !view) return;
    // Follows even with Shift held, so a selection dragged without redrawing appears at the
    // release.
    SelectTo(e->position().toPoint().x(), true);
    Send(hwndMain, MSG_NOTIFY, sl::NOTIFY_SEL_END, 0);
}

void TWnd5::UpdateCursorAt(int y) { setCursor(y < splitY ? hCursorSelect : hCursorScroll); }

void TWnd5::NotifyTime(int x) {
    if (!view) return;
    const double t = view->FrameTime(XToFrame(x)) + 1;
    Send(hwndFrame, MSG_NOTIFY, std::uintptr_t(view->wndNumber), std::intptr_t(t));
}

}  // namespace sl
