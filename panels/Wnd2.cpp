/*
 * Draws the generator's waveform and turns mouse input into edits of it. Kind, period, phase,
 * amplitude, offset and curve point are static members of TFx, so code outside the pad can change
 * them, and Redraw must follow for the picture and cursor to match; freehand points go through the
 * pad's own fx object. Render paints everything into bmpPad, and paintEvent mostly just copies
 * that image. Mouse handlers write to the generator first and call Redraw afterwards. Resizing
 * comes before any drawing, because it creates the image and sets one freehand point per column.
 */
#include "panels/Wnd2.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/qt/Colours.h"
#include "platform/qt/Raster.h"
#include "view/Fx.h"
#include "view/Shared.h"

namespace sl {

namespace {

// trunc() into an int for pixel arithmetic; NaN and far values saturate.
int TruncInt(double v) {
    // Converting NaN or an out-of-range double to int is undefined in C++. The 1e9 limit also
    // leaves room for callers to add small pixel offsets without overflow.
    if (std::isnan(v)) return 0;
    if (v >= 1e9) return 1000000000;
    if (v <= -1e9) return -1000000000;
    return int(v);
}

// More ticks than this would only stack up on the same few columns.
constexpr std::uint64_t kMaxTicks = 1000000;

}  // namespace

TWnd2::TWnd2(QWidget* parent, MessageTarget* owner) : QFrame(parent), owner_(owner) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);  // the sunken client edge
    setLineWidth(2);
    // Qt no longer erases the background, so paintEvent has to cover the whole widget itself: the
    // frame plus the picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    // The right button levels the shape: no context menu or help bubble from it.
    setContextMenuPolicy(Qt::PreventContextMenu);
    fx = new TFx(0);
    hCursorPad = QCursor(Qt::CrossCursor);
    LoadColors();
}

TWnd2::~TWnd2() {
    bmpPad = QImage();
    delete fx;  // frees the generator's point list
}

// Copies only; the picture keeps its former colours until the next Render.
void TWnd2::LoadColors() {
    for (int i = 0; i < 5; ++i) colors[i] = g_display.colour[i];
}

void TWnd2::SetPadCursor(const QCursor& c) {
    hCursorPad = c;
    UpdateCursor();
}

// The kind can change outside the pad, so Redraw calls this each time instead of relying on
// SetPadCursor alone.
void TWnd2::UpdateCursor() {
    if (TFx::kind == TFx::Freehand || TFx::kind == TFx::Curve)
        setCursor(hCursorPad);
    else
        unsetCursor();
}

std::int32_t TWnd2::ValueAtY(int y) const {
    const std::int64_t half = ClientHeight() / 2;
    const std::int64_t range = half - kMarginY;
    // Heights below 20 leave nothing between the margins and would divide by zero. With h = 218,
    // half is 109 and range 100: y = 9 gives 32768, y = 109 gives 0, and y = 0 gives 35717, beyond
    // full scale.
    if (range <= 0) return 0;
    return std::int32_t((half - y) * 32768 / range);
}

int TWnd2::Column(int x) const {
    // The last column index: a width of 216 has 200 columns, 0 to 199. Positions in the margins
    // snap to the nearest end.
    const int last = ClientWidth() - 17;
    if (last < 0) return 0;
    return std::clamp(x - kMarginX, 0, last);
}

// ---- picture ------------------------------------------------------------------

void TWnd2::Redraw() {
    Render();
    UpdateCursor();
    update();
}

void TWnd2::Render() {
    if (bmpPad.isNull()) return;
    const int w = ClientWidth();
    const int h = ClientHeight();
    const QPalette& pal = palette();
    const QRgb data = ResolveColour(colors[0], pal).rgb();
    const QRgb scale = ResolveColour(colors[1], pal).rgb();
    const QRgb background = ResolveColour(colors[2], pal).rgb();
    const QRgb frame = ResolveColour(colors[3], pal).rgb();
    raster::FillRect(bmpPad, 0, 0, w, h, background);

    // With h = 218 the five grid lines fall at y = 9, 59, 109, 158 and 208. They are drawn before
    // the waveform, which therefore covers them.
    const int c = h / 2;
    const int h2 = (h - 18) / 2;
    const int h4 = (h - 18) / 4;
    for (int y : {c - h2, c - h4, c, c + h4 - 1, c + h2 - 1}) raster::Line(bmpPad, 8, y, w - 8, y, frame);
    raster::Line(bmpPad, 8, 9, 8, h - 9, frame);
    raster::Line(bmpPad, w - 8, 9, w - 8, h - 9, frame);

    const int n = TFx::kind == TFx::Noise ? 40 : 1;
    const double P = TFx::period;
    const int columns = w - 16;
    for (int i = 0; i < columns; ++i) {
        int y;
        if (TFx::kind == TFx::Freehand) {
            // Inverse of the mapping in ValueAtY, so a drawn point appears under the mouse: with c
            // = 109, a value of 32768 lands on y = 9.
            const double p = fx->GetPoint(i);
            y = TruncInt(c - (c - 9) * p / 32768);
        } else {
            // Column to whole sample position: with 200 columns, n = 1 and P = 441, column 100
            // reads sample 220.
            const double x = std::trunc(double(i) * n * P / columns);
            const double v = std::clamp(fx->Value(x), -1.0, 1.0);
            y = TruncInt(c - (h - 18) * v * 0.5);
        }
        // The bar runs from the centre line to the value. The added 1 keeps a zero value visible
        // as a single pixel.
        raster::FillRect(bmpPad, i + 8, std::min(c, y), i + 9, std::max(c, y) + 1, data);
    }
    DrawScale(scale, n);
}

void TWnd2::DrawScale(QRgb colour, int n) {
    const double P = TFx::period;
    const std::uint32_t rate = generatorRate;
    const std::uint64_t periodSamples = fx->GetPeriod();
    // These values are divisors further down; without a period or rate there is no scale.
    if (!(P > 0) || rate == 0 || periodSamples == 0) return;
    const int w = ClientWidth();
    const int h = ClientHeight();
    const std::uint64_t total = periodSamples * std::uint64_t(n);  // n * P samples
    const double span = double(total);
    const std::uint64_t u = g_display.timeInMs ? 10 : 100;
    // Tick length follows the label, not the position: in milliseconds, multiples of 1000 get 7,
    // multiples of 100 get 6, the rest 3. In samples the steps are 10000 and 1000.
    auto tick = [&](std::uint64_t s, std::uint64_t label) {
        int len = 3;
        if (label % (100 * u) == 0)
            len = 7;
        else if (label % (10 * u) == 0)
            len = 6;
        const int x = TruncInt(double(w - 16) * double(s) / span + 8);
        raster::Line(bmpPad, x, 0, x, len, colour);
        raster::Line(bmpPad, x, h - 1, x, h - 1 - len, colour);
    };
    if (g_display.timeInMs) {
        const std::uint64_t g = std::uint64_t(double(u) * rate * 0.001);
        if (g <= 1) {
            // Below 200 Hz a step of 10 ms is at most one sample: tick the first
            // sample of each 10 ms whose time t = trunc(s * 1000 / rate) is exactly it.
            if (total * 1000 / rate / 10 > kMaxTicks) return;
            for (std::uint64_t t = 0;; t += 10) {
                // Rounds up to the first sample at or after t. At rate 150, t = 10 gives sample 2,
                // whose time is 13, so no tick; t = 20 gives sample 3, whose time is exactly 20.
                const std::uint64_t s = (t * rate + 999) / 1000;
                if (s > total) break;
                if (s * 1000 / rate == t) tick(s, t);
            }
            return;
        }
        // Too many ticks drop the whole scale rather than thinning it.
        if (total / g > kMaxTicks) return;
        for (std::uint64_t s = 0, label = 0; s <= total; s += g, label += u) tick(s, label);
        return;
    }
    if (total / u > kMaxTicks) return;
    for (std::uint64_t s = 0, label = 0; s <= total; s += u, label += u) tick(s, label);
}

void TWnd2::paintEvent(QPaintEvent*) {
    // Moved to a screen of another ratio: drawn again for it first.
    if (!bmpPad.isNull() && bmpPad.devicePixelRatio() != devicePixelRatioF()) {
        // Render is called directly because Redraw would request another repaint from inside this
        // one.
        bmpPad = raster::NewPicture(ClientWidth(), ClientHeight(), devicePixelRatioF());
        Render();
    }
    QPainter p(this);
    drawFrame(&p);
    if (!bmpPad.isNull()) p.drawImage(contentsRect().topLeft(), bmpPad);
}

void TWnd2::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    bmpPad = QImage();
    const int w = ClientWidth();
    const int h = ClientHeight();
    if (w > 0 && h > 0) bmpPad = raster::NewPicture(w, h, devicePixelRatioF());
    // Point i belongs to column i, so the count has to follow the width before Redraw reads the
    // points.
    fx->SetPointCount(w - 16);  // clears the drawn shape
    Redraw();
}

void TWnd2::changeEvent(QEvent* e) {
    QFrame::changeEvent(e);
    // Display colours are resolved against the palette, so the stored picture is outdated once it
    // changes.
    if (e->type() == QEvent::PaletteChange) Redraw();
}

// ---- mouse --------------------------------------------------------------------

void TWnd2::mousePressEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint() - contentsRect().topLeft();
    if (e->button() == Qt::RightButton) {
        // Levelling is ignored during a left-button stroke, which would otherwise continue from a
        // stale lastValue.
        if (pressed || TFx::kind != TFx::Freehand) return;
        const std::int32_t v = ValueAtY(p.y());  // not limited: the margins reach beyond full scale
        for (int i = 0; i < ClientWidth() - 16; ++i) fx->SetPoint(i, v);
        Redraw();
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    if (!pressed && TFx::kind == TFx::Freehand) {
        pressed = true;
        fx->SetKind(TFx::Freehand);
        Send(owner_, MSG_NOTIFY, NOTIFY_PAD_KIND, 0);
        // Starting the stroke at its own column makes FreehandTo set a single point instead of
        // joining up with the previous stroke.
        lastIndex = Column(p.x());
        lastValue = TFx::ClampSample(ValueAtY(p.y()));
        FreehandTo(p.x(), p.y());
    }
    if (!pressed && TFx::kind == TFx::Curve) {
        pressed = true;
        // Chosen once per drag, so crossing the boundary later does not jump to the other period.
        // The curve itself changes only when the mouse moves.
        curveLeft = p.x() < TruncInt(PeriodBoundary());
    }
}

// Qt reports the second of two quick presses as a double click; without this it would not start a
// stroke.
void TWnd2::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void TWnd2::mouseMoveEvent(QMouseEvent* e) {
    if (!pressed) return;
    const QPoint p = e->position().toPoint() - contentsRect().topLeft();
    if (TFx::kind == TFx::Freehand)
        FreehandTo(p.x(), p.y());
    else if (TFx::kind == TFx::Curve)
        MoveControlPoint(p.x(), p.y());
}

void TWnd2::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && pressed) pressed = false;
}

void TWnd2::FreehandTo(int x, int y) {
    const std::int32_t v = TFx::ClampSample(ValueAtY(y));
    const int j = Column(x);
    // Ends are sorted left to right so that the loop works for both directions. From column 10
    // with value 0 to column 14 with value 1000, column 12 gets 500.
    int li = j, ri = lastIndex;
    std::int32_t lv = v, rv = lastValue;
    if (lastIndex < j) {
        li = lastIndex;
        lv = lastValue;
        ri = j;
        rv = v;
    }
    if (li == ri) {
        fx->SetPoint(j, v);
    } else {
        // Every column between the two ends, so fast moves leave no gaps.
        for (int i = li; i <= ri; ++i)
            fx->SetPoint(i, std::int32_t(std::trunc(lv + double(i - li) * (rv - lv) / (ri - li))));
    }
    lastIndex = j;
    lastValue = v;
    Redraw();
}

// The x where a new period starts, given the phase. With P = 400 and W = 200, phase 100 gives 158,
// phase -100 wraps to 300 and gives 58, and phase 0 gives the right margin.
double TWnd2::PeriodBoundary() const {
    const double P = TFx::period;
    const std::int64_t p = std::int64_t(fx->GetPeriod());
    const double W = ClientWidth() - 16;
    if (p < 1 || !(W > 0)) return 8;
    const double ph = std::trunc(TFx::phase);
    // The remainder needs an integer, and casting an infinite or huge phase would be undefined;
    // such a phase counts as 0.
    std::int64_t b = std::isfinite(ph) && std::fabs(ph) < 9e18 ? std::int64_t(ph) % p : 0;
    if (b < 0) b = std::int64_t(double(b) + P);
    return std::trunc((P - double(b)) * W / P + 8);
}

void TWnd2::MoveControlPoint(int x, int y) {
    const int w = ClientWidth();
    const int h = ClientHeight();
    const double W = w - 16;
    if (!(W > 0)) return;
    const double c = h / 2;
    const double H2 = (h - 18) / 2;
    const double A = TFx::amplitude;
    const double B = TFx::offset;
    double bx = PeriodBoundary();
    // Moves the origin one period back when the drag began left of the boundary.
    if (curveLeft) bx -= W;
    // Both limits keep curveX between about 0.1 and 0.9.
    const double xLo = bx + 8 + 0.1 * W;
    const double xHi = bx + (w - 8) - 0.1 * W;
    const double y0 = c - H2 * B;
    const double yA = c - A * H2 - H2 * B;
    double yLo = c - 0.9 * A * H2 - H2 * B;
    double yHi = c - 0.1 * A * H2 - H2 * B;
    if (A < 0) std::swap(yLo, yHi);
    // False for zero amplitude or too little height, where yA equals y0 and the division below
    // would fail; curveY then keeps its value.
    const bool useY = yLo < yHi;
    dragX = x;
    if (x < xLo)
        dragX = TruncInt(xLo);
    else if (x > xHi)
        dragX = TruncInt(xHi);
    TFx::curveX = std::fabs((dragX - bx - 8) / W);
    if (useY) {
        dragY = y;
        if (y < yLo)
            dragY = TruncInt(yLo);
        else if (y > yHi)
            dragY = TruncInt(yHi);
        // Share of the amplitude, independent of its sign. With h = 218, amplitude 1 and offset 0,
        // y0 is 109 and yA is 9, so y = 59 gives 0.5.
        TFx::curveY = std::fabs(dragY - y0) / std::fabs(yA - y0);
    }
    Redraw();
}

}  // namespace sl
