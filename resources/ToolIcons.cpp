#include "resources/ToolIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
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

const QColor kInk(32, 32, 32);
const QColor kPaper(255, 255, 255);
const QColor kWave(0, 96, 192);
const QColor kAccent(192, 32, 32);

// A digit 1 or 2 of a 3 x 5 grid of square dots `d` pixels wide, top left at x, y.
void Digit(QPainter& p, int digit, double x, double y, double d) {
    static const char* const kOne[5] = {".#.", "##.", ".#.", ".#.", "###"};
    static const char* const kTwo[5] = {"##.", "..#", ".#.", "#..", "###"};
    const char* const* rows = digit == 1 ? kOne : kTwo;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 3; ++c)
            if (rows[r][c] == '#') p.fillRect(QRectF(x + c * d, y + r * d, d, d), kInk);
}

// One period of a sine across x0..x1 around the line y with amplitude a.
QPainterPath Sine(double x0, double x1, double y, double a, double periods = 1.0) {
    QPainterPath path;
    const int steps = 32;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        const QPointF pt(x0 + (x1 - x0) * t, y - a * std::sin(t * periods * 2 * M_PI));
        i == 0 ? path.moveTo(pt) : path.lineTo(pt);
    }
    return path;
}

void Page(QPainter& p) {
    QPainterPath page;
    page.moveTo(3.5, 1.5);
    page.lineTo(10.5, 1.5);
    page.lineTo(14.5, 5.5);
    page.lineTo(14.5, 16.5);
    page.lineTo(3.5, 16.5);
    page.closeSubpath();
    p.setPen(QPen(kInk, 1));
    p.setBrush(kPaper);
    p.drawPath(page);
    p.drawPolyline(QPolygonF({QPointF(10.5, 1.5), QPointF(10.5, 5.5), QPointF(14.5, 5.5)}));
    p.setPen(QPen(kWave, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(Sine(5, 13, 11, 3));
}

void Folder(QPainter& p) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(QColor(224, 176, 48));
    p.drawPolygon(QPolygonF({QPointF(1.5, 4.5), QPointF(6.5, 4.5), QPointF(8.5, 6.5), QPointF(15.5, 6.5),
                             QPointF(15.5, 15.5), QPointF(1.5, 15.5)}));
    p.setBrush(QColor(248, 216, 96));
    p.drawPolygon(QPolygonF({QPointF(4.5, 8.5), QPointF(17.5, 8.5), QPointF(15.5, 15.5), QPointF(1.5, 15.5)}));
}

void Disk(QPainter& p) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(QColor(48, 80, 160));
    p.drawRect(QRectF(2.5, 2.5, 13, 13));
    p.setBrush(kPaper);
    p.drawRect(QRectF(5.5, 2.5, 7, 5));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(4.5, 10.5, 9, 5));
    p.fillRect(QRectF(10, 3.5, 1.5, 3), kInk);
}

void Undo(QPainter& p) {
    p.setPen(QPen(kWave, 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath arc;
    arc.moveTo(5, 7);
    arc.cubicTo(10, 3, 17, 6, 15, 12);
    arc.cubicTo(14, 15, 11, 16, 8, 15);
    p.drawPath(arc);
    p.setPen(Qt::NoPen);
    p.setBrush(kWave);
    p.drawPolygon(QPolygonF({QPointF(1.5, 8.5), QPointF(7.5, 2.5), QPointF(8.5, 10.5)}));
}

void Pencil(QPainter& p) {
    p.setPen(QPen(kWave, 1));
    p.drawPath(Sine(1, 9, 13, 3));
    p.setPen(QPen(kInk, 1));
    p.setBrush(QColor(240, 200, 64));
    p.drawPolygon(QPolygonF({QPointF(8.5, 12.5), QPointF(15.5, 3.5), QPointF(17.0, 5.0), QPointF(10.0, 14.0)}));
    p.setBrush(kInk);
    p.drawPolygon(QPolygonF({QPointF(8.5, 12.5), QPointF(10.0, 14.0), QPointF(7.5, 15.5)}));
}

void Select(QPainter& p) {
    p.fillRect(QRectF(5, 3, 8, 12), QColor(160, 192, 240));
    p.setPen(QPen(kWave, 1.2));
    p.drawPath(Sine(1, 17, 9, 4, 1.5));
    p.setPen(QPen(kInk, 1));
    p.drawLine(QPointF(4.5, 2), QPointF(4.5, 16));
    p.drawLine(QPointF(13.5, 2), QPointF(13.5, 16));
}

void Channel(QPainter& p, int n) {
    p.setPen(QPen(kWave, 1.2));
    p.drawPath(Sine(1, 17, 13, 3, 2));
    Digit(p, n, 6, 1, 2);
}

void Window(QPainter& p, int n) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(kPaper);
    p.drawRect(QRectF(1.5, 1.5, 15, 15));
    const QRectF pane = n == 1 ? QRectF(2, 2, 14, 7) : QRectF(2, 9, 14, 7);
    p.fillRect(pane, QColor(160, 192, 240));
    p.drawLine(QPointF(1.5, 9), QPointF(16.5, 9));
    p.setPen(QPen(kWave, 1));
    p.drawPath(Sine(3, 15, n == 1 ? 5.5 : 12.5, 2, 1.5));
}

void Magnifier(QPainter& p, int sign) {
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(kPaper);
    p.drawEllipse(QPointF(7, 7), 5, 5);
    p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11, 11), QPointF(16, 16));
    p.setPen(QPen(kAccent, 1.5));
    p.drawLine(QPointF(4.5, 7), QPointF(9.5, 7));
    if (sign > 0) p.drawLine(QPointF(7, 4.5), QPointF(7, 9.5));
}

void Whole(QPainter& p) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(kPaper);
    p.drawRect(QRectF(1.5, 3.5, 15, 11));
    p.setPen(QPen(kWave, 1));
    p.drawPath(Sine(2, 16, 9, 4, 3));
    p.setPen(QPen(kAccent, 1));
    for (double x : {1.5, 16.5}) p.drawLine(QPointF(x, 1), QPointF(x, 17));
}

void Link(QPainter& p) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(kPaper);
    p.drawRect(QRectF(1.5, 1.5, 15, 6));
    p.drawRect(QRectF(1.5, 10.5, 15, 6));
    p.setPen(QPen(kAccent, 2));
    p.drawLine(QPointF(7, 0), QPointF(7, 18));
}

void Play(QPainter& p) {
    p.setPen(QPen(QColor(0, 96, 0), 1));
    p.setBrush(QColor(48, 176, 48));
    p.drawPolygon(QPolygonF({QPointF(4.5, 2.5), QPointF(15.5, 9), QPointF(4.5, 15.5)}));
}

void Record(QPainter& p) {
    p.setPen(QPen(QColor(128, 0, 0), 1));
    p.setBrush(QColor(224, 32, 32));
    p.drawEllipse(QPointF(9, 9), 6, 6);
}

// The arithmetic buttons: two small waves and the operation's sign.
void Operation(QPainter& p, int id) {
    p.setPen(QPen(kWave, 1));
    p.drawPath(Sine(1, 8, 5, 3));
    p.drawPath(Sine(10, 17, 5, 3, 2));
    p.setPen(QPen(kAccent, 2, Qt::SolidLine, Qt::RoundCap));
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

void Wavelength(QPainter& p) {
    // A wave whose period grows from left to right.
    QPainterPath path;
    double phase = 0;
    for (int i = 0; i <= 64; ++i) {
        const double x = 1 + 16.0 * i / 64;
        phase += (1.2 - 0.9 * i / 64.0) * 0.5;
        const QPointF pt(x, 9 - 5 * std::sin(phase));
        i == 0 ? path.moveTo(pt) : path.lineTo(pt);
    }
    p.setPen(QPen(kWave, 1.2));
    p.drawPath(path);
    p.setPen(QPen(kAccent, 1));
    p.drawLine(QPointF(1, 16.5), QPointF(17, 16.5));
    p.drawLine(QPointF(14, 14.5), QPointF(17, 16.5));
}

bool Draw(QPainter& p, int id) {
    switch (id) {
    case CM_NEW: Page(p); return true;
    case CM_OPEN: Folder(p); return true;
    case CM_SAVE: Disk(p); return true;
    case CM_UNDO: Undo(p); return true;
    case CM_EDITMODE: Pencil(p); return true;
    case CM_SELECTMODE: Select(p); return true;
    case CM_CHANNEL1: Channel(p, 1); return true;
    case CM_CHANNEL2: Channel(p, 2); return true;
    case CM_WINDOW1: Window(p, 1); return true;
    case CM_WINDOW2: Window(p, 2); return true;
    case CM_FIT: Whole(p); return true;
    case CM_ZOOMOUT: Magnifier(p, -1); return true;
    case CM_ZOOMIN: Magnifier(p, +1); return true;
    case CM_LINK: Link(p); return true;
    case CM_PLAY: Play(p); return true;
    case CM_RECORD: Record(p); return true;
    case CM_OVERWRITE:
    case CM_ADD:
    case CM_MULTIPLY: Operation(p, id); return true;
    case CM_WAVELENGTH: Wavelength(p); return true;
    default: return false;
    }
}

}  // namespace

std::span<const int> ToolIconCommands() { return kCommands; }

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

QImage OwnToolImage(int commandId, int scale) {
    if (scale < 1) scale = 1;
    QImage image(18 * scale, 18 * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    const bool known = Draw(p, commandId);
    p.end();
    return known ? image : QImage();
}

QIcon ToolIcon(int commandId) {
    const QImage small = OwnToolImage(commandId, 1);
    if (small.isNull()) return QIcon();
    QIcon own;
    own.addPixmap(QPixmap::fromImage(small));
    own.addPixmap(QPixmap::fromImage(OwnToolImage(commandId, 2)));
    const QString theme = ToolIconThemeName(commandId);
    return theme.isEmpty() ? own : QIcon::fromTheme(theme, own);
}

}  // namespace sl
