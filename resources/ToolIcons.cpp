/*
 * Draws the tool bar pictures as vector shapes on an 18 x 18 unit grid and wraps them as icons
 * that prefer the desktop theme's picture where a standard name exists. ToolIcon first paints a
 * trial image to learn whether the command has a picture, then builds an icon engine that holds
 * just the command id. Whenever that engine is asked for a pixmap it reads the application
 * palette, looks in the shared QPixmapCache and, on a miss, runs PaintToolImage, which picks the
 * inks and lets Draw choose the shape function. The shape functions share one painter that is new
 * for each image, so they may rely on its default state and need not restore it.
 */
#include "resources/ToolIcons.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <cmath>

#include "platform/Protocol.h"

namespace sl {

namespace {

// In tool bar order, then the calculation bar's.
constexpr int kCommands[] = {
    CM_NEW,      CM_OPEN,    CM_SAVE,      CM_UNDO, CM_EDITMODE, CM_SELECTMODE, CM_CHANNEL1,
    CM_CHANNEL2, CM_WINDOW1, CM_WINDOW2,   CM_FIT,  CM_ZOOMOUT,  CM_ZOOMIN,     CM_LINK,
    CM_PLAY,     CM_RECORD,  CM_OVERWRITE, CM_ADD,  CM_MULTIPLY, CM_WAVELENGTH,
};

// The inks of one palette. Outlines and marks are drawn in its button text,
// pages in its base; the blue of the waves, the red of the signs and the tint
// of selections are chosen for the lightness of its buttons, behind the icons.
struct Inks {
    // InksFor fills this struct by position, so the order of the fields must match its return
    // list.
    QColor ink;
    QColor paper;
    QColor wave;
    QColor accent;
    QColor tint;
};

// A button lightness below 128 (of 0..255) counts as dark: a button of grey 48 gets the bright
// blue 96, 176, 255, one of grey 240 the deep blue 0, 96, 192. Text and base come from `group`,
// which is how disabled icons get their own outline.
Inks InksFor(const QPalette& palette, QPalette::ColorGroup group) {
    const bool dark = palette.color(group, QPalette::Button).lightness() < 128;
    return {palette.color(group, QPalette::ButtonText), palette.color(group, QPalette::Base),
            dark ? QColor(96, 176, 255) : QColor(0, 96, 192), dark ? QColor(255, 112, 112) : QColor(192, 32, 32),
            dark ? QColor(48, 80, 128) : QColor(160, 192, 240)};
}

// A digit 1 or 2 of a 3 x 5 grid of square dots `d` pixels wide, top left at x, y.
void Digit(QPainter& p, const Inks& k, int digit, double x, double y, double d) {
    // One string per row, '#' for a filled dot. Any digit other than 1 draws the 2. With d = 2 the
    // figure is 6 wide and 10 high.
    static const char* const kOne[5] = {".#.", "##.", ".#.", ".#.", "###"};
    static const char* const kTwo[5] = {"##.", "..#", ".#.", "#..", "###"};
    const char* const* rows = digit == 1 ? kOne : kTwo;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 3; ++c)
            if (rows[r][c] == '#') p.fillRect(QRectF(x + c * d, y + r * d, d, d), k.ink);
}

// One period of a sine across x0..x1 around the line y with amplitude a.
QPainterPath Sine(double x0, double x1, double y, double a, double periods = 1.0) {
    // `y - a * sin` makes the first half wave rise, since y grows downwards on the screen. The
    // curve has 32 segments however many periods it holds, so 3 periods leave fewer than 11
    // segments for each.
    QPainterPath path;
    const int steps = 32;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        const QPointF pt(x0 + (x1 - x0) * t, y - a * std::sin(t * periods * 2 * M_PI));
        i == 0 ? path.moveTo(pt) : path.lineTo(pt);
    }
    return path;
}

// Coordinates ending in .5 centre a pen of width 1 on a pixel, so at 18 pixels the straight
// outlines stay sharp.
void Page(QPainter& p, const Inks& k) {
    QPainterPath page;
    page.moveTo(3.5, 1.5);
    page.lineTo(10.5, 1.5);
    page.lineTo(14.5, 5.5);
    page.lineTo(14.5, 16.5);
    page.lineTo(3.5, 16.5);
    page.closeSubpath();
    p.setPen(QPen(k.ink, 1));
    p.setBrush(k.paper);
    p.drawPath(page);
    p.drawPolyline(QPolygonF({QPointF(10.5, 1.5), QPointF(10.5, 5.5), QPointF(14.5, 5.5)}));
    p.setPen(QPen(k.wave, 1.2));
    // drawPath fills open paths too, so without this the wave's arcs would be filled with the
    // paper colour.
    p.setBrush(Qt::NoBrush);
    p.drawPath(Sine(5, 13, 11, 3));
}

void Folder(QPainter& p, const Inks& k) {
    p.setPen(QPen(k.ink, 1));
    p.setBrush(QColor(224, 176, 48));
    p.drawPolygon(QPolygonF({QPointF(1.5, 4.5), QPointF(6.5, 4.5), QPointF(8.5, 6.5), QPointF(15.5, 6.5),
                             QPointF(15.5, 15.5), QPointF(1.5, 15.5)}));
    // The front flap is painted after the back and covers its lower part.
    p.setBrush(QColor(248, 216, 96));
    p.drawPolygon(QPolygonF({QPointF(4.5, 8.5), QPointF(17.5, 8.5), QPointF(15.5, 15.5), QPointF(1.5, 15.5)}));
}

void Disk(QPainter& p, const Inks& k) {
    p.setPen(QPen(k.ink, 1));
    p.setBrush(QColor(48, 80, 160));
    p.drawRect(QRectF(2.5, 2.5, 13, 13));
    p.setBrush(k.paper);
    p.drawRect(QRectF(5.5, 2.5, 7, 5));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(4.5, 10.5, 9, 5));
    p.fillRect(QRectF(10, 3.5, 1.5, 3), k.ink);
}

void Undo(QPainter& p, const Inks& k) {
    p.setPen(QPen(k.wave, 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath arc;
    arc.moveTo(5, 7);
    arc.cubicTo(10, 3, 17, 6, 15, 12);
    arc.cubicTo(14, 15, 11, 16, 8, 15);
    p.drawPath(arc);
    // Without a pen the arrow head keeps its exact size; it is painted last and hides the round
    // start of the arc at (5, 7).
    p.setPen(Qt::NoPen);
    p.setBrush(k.wave);
    p.drawPolygon(QPolygonF({QPointF(1.5, 8.5), QPointF(7.5, 2.5), QPointF(8.5, 10.5)}));
}

void Pencil(QPainter& p, const Inks& k) {
    p.setPen(QPen(k.wave, 1));
    // No brush is set before this: a new painter has none, so the curve stays unfilled. Drawing it
    // after the pencil's body would fill it.
    p.drawPath(Sine(1, 9, 13, 3));
    p.setPen(QPen(k.ink, 1));
    p.setBrush(QColor(240, 200, 64));
    p.drawPolygon(QPolygonF({QPointF(8.5, 12.5), QPointF(15.5, 3.5), QPointF(17.0, 5.0), QPointF(10.0, 14.0)}));
    p.setBrush(k.ink);
    p.drawPolygon(QPolygonF({QPointF(8.5, 12.5), QPointF(10.0, 14.0), QPointF(7.5, 15.5)}));
}

void Select(QPainter& p, const Inks& k) {
    // The band spans x 5 to 13, and the two border lines, centred on 4.5 and 13.5, lie just
    // outside it. It comes first so that the wave shows on top.
    p.fillRect(QRectF(5, 3, 8, 12), k.tint);
    p.setPen(QPen(k.wave, 1.2));
    p.drawPath(Sine(1, 17, 9, 4, 1.5));
    p.setPen(QPen(k.ink, 1));
    p.drawLine(QPointF(4.5, 2), QPointF(4.5, 16));
    p.drawLine(QPointF(13.5, 2), QPointF(13.5, 16));
}

void Channel(QPainter& p, const Inks& k, int n) {
    p.setPen(QPen(k.wave, 1.2));
    p.drawPath(Sine(1, 17, 13, 3, 2));
    // Covers x 6 to 12 and y 1 to 11; the wave reaches up to y 10, so the digit goes last to stay
    // readable.
    Digit(p, k, n, 6, 1, 2);
}

void Window(QPainter& p, const Inks& k, int n) {
    p.setPen(QPen(k.ink, 1));
    p.setBrush(k.paper);
    p.drawRect(QRectF(1.5, 1.5, 15, 15));
    // 1 marks the upper half, any other number the lower one. The wave below is centred in the
    // same half: 5.5 lies midway between 2 and 9, 12.5 midway between 9 and 16.
    const QRectF pane = n == 1 ? QRectF(2, 2, 14, 7) : QRectF(2, 9, 14, 7);
    p.fillRect(pane, k.tint);
    p.drawLine(QPointF(1.5, 9), QPointF(16.5, 9));
    p.setPen(QPen(k.wave, 1));
    p.drawPath(Sine(3, 15, n == 1 ? 5.5 : 12.5, 2, 1.5));
}

void Magnifier(QPainter& p, const Inks& k, int sign) {
    p.setPen(QPen(k.ink, 1.5));
    p.setBrush(k.paper);
    p.drawEllipse(QPointF(7, 7), 5, 5);
    p.setPen(QPen(k.ink, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11, 11), QPointF(16, 16));
    p.setPen(QPen(k.accent, 1.5));
    p.drawLine(QPointF(4.5, 7), QPointF(9.5, 7));
    // The horizontal stroke alone is the minus; a positive sign adds the vertical one to make a
    // plus.
    if (sign > 0) p.drawLine(QPointF(7, 4.5), QPointF(7, 9.5));
}

void Whole(QPainter& p, const Inks& k) {
    p.setPen(QPen(k.ink, 1));
    p.setBrush(k.paper);
    p.drawRect(QRectF(1.5, 3.5, 15, 11));
    p.setPen(QPen(k.wave, 1));
    p.drawPath(Sine(2, 16, 9, 4, 3));
    p.setPen(QPen(k.accent, 1));
    for (double x : {1.5, 16.5}) p.drawLine(QPointF(x, 1), QPointF(x, 17));
}

void Link(QPainter& p, const Inks& k) {
    p.setPen(QPen(k.ink, 1));
    p.setBrush(k.paper);
    p.drawRect(QRectF(1.5, 1.5, 15, 6));
    p.drawRect(QRectF(1.5, 10.5, 15, 6));
    p.setPen(QPen(k.accent, 2));
    p.drawLine(QPointF(7, 0), QPointF(7, 18));
}

// Takes no inks: its greens are the same in every palette, and a disabled button differs only by
// the painter's opacity.
void Play(QPainter& p) {
    p.setPen(QPen(QColor(0, 96, 0), 1));
    p.setBrush(QColor(48, 176, 48));
    p.drawPolygon(QPolygonF({QPointF(4.5, 2.5), QPointF(15.5, 9), QPointF(4.5, 15.5)}));
}

void Record(QPainter& p, const Inks& k) {
    p.setPen(QPen(k.ink, 1));
    p.setBrush(QColor(224, 32, 32));
    p.drawEllipse(QPointF(9, 9), 6, 6);
}

// The arithmetic buttons: two small waves and the operation's sign.
void Operation(QPainter& p, const Inks& k, int id) {
    // Both waves are 7 units wide, the second with twice the periods. They end at y 8, which
    // leaves the space below for the sign.
    p.setPen(QPen(k.wave, 1));
    p.drawPath(Sine(1, 8, 5, 3));
    p.drawPath(Sine(10, 17, 5, 3, 2));
    p.setPen(QPen(k.accent, 2, Qt::SolidLine, Qt::RoundCap));
    switch (id) {
    case CM_OVERWRITE:  // =
        p.drawLine(QPointF(5, 11.5), QPointF(13, 11.5));
        p.drawLine(QPointF(5, 15.5), QPointF(13, 15.5));
        break;
    case CM_ADD:  // +
        p.drawLine(QPointF(5, 13.5), QPointF(13, 13.5));
        p.drawLine(QPointF(9, 9.5), QPointF(9, 17.5));
        break;
    case CM_MULTIPLY:  // x
        p.drawLine(QPointF(6, 10.5), QPointF(12, 16.5));
        p.drawLine(QPointF(12, 10.5), QPointF(6, 16.5));
        break;
    default: break;
    }
}

void Wavelength(QPainter& p, const Inks& k) {
    // A wave whose period grows from left to right.
    QPainterPath path;
    // The phase is summed step by step, so the period can change without a jump in the curve. Each
    // step is 0.25 units wide; the phase advance falls from 0.6 at the left to 0.15 at the right,
    // so a period grows from about 2.6 to about 10.5 units.
    double phase = 0;
    for (int i = 0; i <= 64; ++i) {
        const double x = 1 + 16.0 * i / 64;
        phase += (1.2 - 0.9 * i / 64.0) * 0.5;
        const QPointF pt(x, 9 - 5 * std::sin(phase));
        i == 0 ? path.moveTo(pt) : path.lineTo(pt);
    }
    p.setPen(QPen(k.wave, 1.2));
    p.drawPath(path);
    p.setPen(QPen(k.accent, 1));
    p.drawLine(QPointF(1, 16.5), QPointF(17, 16.5));
    p.drawLine(QPointF(14, 14.5), QPointF(17, 16.5));
}

// False means nothing was painted, which PaintToolImage turns into a null image. Every id in
// kCommands has a case here; a new command needs both entries.
bool Draw(QPainter& p, const Inks& k, int id) {
    switch (id) {
    case CM_NEW: Page(p, k); return true;
    case CM_OPEN: Folder(p, k); return true;
    case CM_SAVE: Disk(p, k); return true;
    case CM_UNDO: Undo(p, k); return true;
    case CM_EDITMODE: Pencil(p, k); return true;
    case CM_SELECTMODE: Select(p, k); return true;
    case CM_CHANNEL1: Channel(p, k, 1); return true;
    case CM_CHANNEL2: Channel(p, k, 2); return true;
    case CM_WINDOW1: Window(p, k, 1); return true;
    case CM_WINDOW2: Window(p, k, 2); return true;
    case CM_FIT: Whole(p, k); return true;
    case CM_ZOOMOUT: Magnifier(p, k, -1); return true;
    case CM_ZOOMIN: Magnifier(p, k, +1); return true;
    case CM_LINK: Link(p, k); return true;
    case CM_PLAY: Play(p); return true;
    case CM_RECORD: Record(p, k); return true;
    case CM_OVERWRITE:
    case CM_ADD:
    case CM_MULTIPLY: Operation(p, k, id); return true;
    case CM_WAVELENGTH: Wavelength(p, k); return true;
    default: return false;
    }
}

}  // namespace

// The span views a constant array of static lifetime, so callers may keep it.
std::span<const int> ToolIconCommands() { return kCommands; }

// An empty name tells ToolIcon to skip the theme and use our own picture.
QString ToolIconThemeName(int commandId) {
    switch (commandId) {
    case CM_NEW: return QStringLiteral("document-new");
    case CM_OPEN: return QStringLiteral("document-open");
    case CM_SAVE: return QStringLiteral("document-save");
    case CM_UNDO: return QStringLiteral("edit-undo");
    case CM_FIT: return QStringLiteral("zoom-fit-best");
    case CM_ZOOMOUT: return QStringLiteral("zoom-out");
    case CM_ZOOMIN: return QStringLiteral("zoom-in");
    case CM_PLAY: return QStringLiteral("media-playback-start");
    case CM_RECORD: return QStringLiteral("media-record");
    default: return QString();
    }
}

namespace {

// Our image of a command, `size` pixels square, in the inks of `palette` for
// `mode`. A disabled image is drawn in the disabled inks, half transparent.
QImage PaintToolImage(int commandId, QSize size, const QPalette& palette, QIcon::Mode mode) {
    if (size.isEmpty()) return QImage();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be cleared before shapes are blended
    // onto it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 18-unit grid to the requested pixels: 36 pixels double every shape. Width and
    // height scale separately, so a size that is not square stretches the picture.
    p.scale(size.width() / 18.0, size.height() / 18.0);
    // Only the disabled mode looks different; the active and selected modes get the same inks as
    // the normal one.
    const bool disabled = mode == QIcon::Disabled;
    if (disabled) p.setOpacity(0.5);
    const bool known = Draw(p, InksFor(palette, disabled ? QPalette::Disabled : QPalette::Active), commandId);
    p.end();
    return known ? image : QImage();
}

// Paints the command whenever the icon is drawn, in the inks of the
// application's palette at that moment: a switch to a dark theme is followed.
class OwnIconEngine : public QIconEngine {
public:
    explicit OwnIconEngine(int commandId) : id_(commandId) {}
    QIconEngine* clone() const override { return new OwnIconEngine(id_); }
    QString key() const override { return QStringLiteral("sonolith-tool"); }
    // Shapes are painted afresh at any size, so whatever is asked for is available exactly.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(18, 18), QSize(36, 36)}; }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        const QPalette palette = QGuiApplication::palette();
        // Converts to device pixels: 18 x 18 at scale 1.5 paints 27 x 27.
        const QSize pixels = size * scale;
        // The key must name everything the painted pixels depend on, or a stale picture would be
        // found. The palette's cacheKey makes a theme change miss the cache and repaint. The scale
        // is left out, since it matters only through the pixel size: 18 at scale 2 and 36 at scale
        // 1 share one entry.
        const QString cacheKey = QStringLiteral("sl-tool-%1-%2x%3-%4-%5")
                                     .arg(id_)
                                     .arg(pixels.width())
                                     .arg(pixels.height())
                                     .arg(int(mode))
                                     .arg(palette.cacheKey());
        QPixmap pm;
        if (!QPixmapCache::find(cacheKey, &pm)) {
            pm = QPixmap::fromImage(PaintToolImage(id_, pixels, palette, mode));
            QPixmapCache::insert(cacheKey, pm);
        }
        // Set on the local copy after the cache lookup; QPixmap detaches on this change, so the
        // shared entry keeps its own ratio.
        pm.setDevicePixelRatio(scale);
        return pm;
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // Asks for as many pixels as the target device really has in `rect`, so the picture is not
        // blurred on a high-density screen.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, scale));
    }

private:
    int id_;
};

}  // namespace

QImage OwnToolImage(int commandId, int scale, const QPalette& palette) {
    if (scale < 1) scale = 1;
    return PaintToolImage(commandId, QSize(18, 18) * scale, palette, QIcon::Normal);
}

QIcon ToolIcon(int commandId) {
    // An id that Draw does not know yields a null icon here, instead of an engine that would paint
    // nothing.
    if (OwnToolImage(commandId).isNull()) return QIcon();
    // The QIcon takes ownership of the engine.
    const QIcon own(new OwnIconEngine(commandId));
    const QString theme = ToolIconThemeName(commandId);
    // `own` is the fallback when the theme lacks the name. A picture found in the theme does not
    // go through our engine and so does not use these inks.
    return theme.isEmpty() ? own : QIcon::fromTheme(theme, own);
}

}  // namespace sl
