#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

#include "resources/ToolIcons.h"

namespace sl {

// Kept in step with icons/io.github.sonolith.Sonolith.svg (the same shapes
// on a 48-unit grid): a dark blue tile, a lighter selection band and a
// decaying white waveform.
QImage PaintAppIcon(int size) {
    if (size < 1) size = 1;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 48.0, size / 48.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x4e, 0x8c));
    p.drawRoundedRect(QRectF(3, 3, 42, 42), 8, 8);
    p.setBrush(QColor(0x3f, 0x7f, 0xcf));
    p.drawRect(QRectF(18, 6, 12, 36));
    p.setPen(QPen(QColor(0x8f, 0xb3, 0xe0), 1));
    p.drawLine(QPointF(7, 24), QPointF(41, 24));
    QPainterPath wave;
    for (int i = 0; i <= 64; ++i) {
        const double t = i / 64.0;
        const QPointF pt(8 + 32 * t, 24 - 14 * std::exp(-2.2 * t) * std::sin(6 * M_PI * t));
        i == 0 ? wave.moveTo(pt) : wave.lineTo(pt);
    }
    p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
    p.end();
    return image;
}

QIcon AppIcon() {
    QIcon own;
    for (int size : {16, 24, 32, 48, 64, 128}) own.addPixmap(QPixmap::fromImage(PaintAppIcon(size)));
    return QIcon::fromTheme(AppId(), own);
}

}  // namespace sl
