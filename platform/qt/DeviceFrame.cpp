#include "platform/qt/DeviceFrame.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cmath>

#include "platform/qt/Raster.h"

namespace sl {

namespace {

// QFrame's own option for its frame (protected there), through a member pointer.
struct FrameOption : QFrame {
    using QFrame::initStyleOption;
};

class FrameOnDevicePixels : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::Paint) return false;
        auto* area = static_cast<QAbstractScrollArea*>(watched);
        static_cast<QObject*>(area)->event(e);  // the area's own painting first
        PaintBands(*area);
        return true;
    }

private:
    static void PaintBands(QAbstractScrollArea& area);
};

void FrameOnDevicePixels::PaintBands(QAbstractScrollArea& area) {
    QPainter p(&area);
    // The ratio of what is painted on: the screen's, or a picture's when rendered into one.
    const qreal s = p.deviceTransform().m11();
    if (s == std::floor(s)) return;  // whole ratios keep every line on a device pixel
    const int W = area.width(), H = area.height(), fw = area.frameWidth();
    if (W < 1 || H < 1 || fw < 1) return;
    // The frame as the style draws it at ratio 1.
    QImage flat(W, H, QImage::Format_ARGB32_Premultiplied);
    flat.fill(Qt::transparent);
    {
        QStyleOptionFrame option;
        void (QFrame::*init)(QStyleOptionFrame*) const = &FrameOption::initStyleOption;
        (area.*init)(&option);
        QPainter fp(&flat);
        area.style()->drawControl(QStyle::CE_ShapedFrame, &option, &fp, &area);
    }
    // Each of its pixels on the device pixels of its logical pixel; the bands
    // reach one device pixel further in, under the contents, which round their
    // own edges and may leave that pixel to the frame.
    QImage device(raster::Device(W, s), raster::Device(H, s), QImage::Format_ARGB32_Premultiplied);
    device.fill(Qt::transparent);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (x >= fw && x < W - fw && y >= fw && y < H - fw) {
                x = W - fw - 1;  // across the inside
                continue;
            }
            const QRgb c = reinterpret_cast<const QRgb*>(flat.constScanLine(y))[x];
            if (qAlpha(c) == 0) continue;
            const int left = std::max(raster::Device(x, s) - (x == W - fw), 0);
            const int right = std::min(raster::Device(x + 1, s) + (x == fw - 1), device.width());
            const int top = std::max(raster::Device(y, s) - (y == H - fw), 0);
            const int bottom = std::min(raster::Device(y + 1, s) + (y == fw - 1), device.height());
            for (int yd = top; yd < bottom; ++yd) {
                QRgb* row = reinterpret_cast<QRgb*>(device.scanLine(yd));
                std::fill(row + left, row + std::max(left, right), c);
            }
        }
    device.setDevicePixelRatio(s);
    p.drawImage(0, 0, device);
}

}  // namespace

void KeepFrameOnDevicePixels(QAbstractScrollArea* area) {
    if (area) area->installEventFilter(new FrameOnDevicePixels(area));
}

}  // namespace sl
