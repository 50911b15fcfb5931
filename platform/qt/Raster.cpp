/*
 * Draws rectangles, lines and a dot grid straight into a picture's 32-bit pixels. FillRect and
 * Line take logical coordinates, convert them with Device at the picture's own ratio and pass
 * device pixels to FillDeviceRect, which clips and combines; XorDotGrid writes its pixels itself.
 * Shapes that share a logical edge get the same device edge, so they neither overlap nor leave a
 * gap. That matters for Xor, where drawing a pixel twice with one colour undoes it.
 */
#include "platform/qt/Raster.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace sl::raster {

namespace {

// A pen square of n x n device pixels at (x, y), clipped.
inline void Plot(QImage& img, int x, int y, int n, QRgb colour, Mode mode) {
    if (n != 1) return FillDeviceRect(img, x, y, x + n, y + n, colour, mode);
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return;
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    row[x] = Combine(row[x], colour, mode);
}

}  // namespace

QImage NewPicture(int width, int height, qreal s) {
    // QImage leaves these pixels uninitialised, so the caller has to paint the whole picture
    // before showing it.
    QImage img(Device(width, s), Device(height, s), QImage::Format_RGB32);
    if (s != 1) img.setDevicePixelRatio(s);
    return img;
}

bool Fits(const QImage& picture, int width, int height, qreal s) {
    // Different ratios can round to the same pixel size, so the ratio is compared too; otherwise
    // later drawing would use the wrong scale.
    return picture.width() == Device(width, s) && picture.height() == Device(height, s) &&
           picture.devicePixelRatio() == s;
}

void FillDeviceRect(QImage& img, int left, int top, int right, int bottom, QRgb colour, Mode mode) {
    // Edges may come in either order, and the larger one is exclusive: 5 and 2 fill 2, 3 and 4.
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, img.width());
    bottom = std::min(bottom, img.height());
    if (left >= right || top >= bottom) return;
    const int n = right - left;
    QRgb* const bits = reinterpret_cast<QRgb*>(img.bits());  // detaches once, not per row
    // Counted in pixels, because the row pointer moves in QRgb steps.
    const qsizetype stride = img.bytesPerLine() / qsizetype(sizeof(QRgb));
    // One loop per mode, so that each is a plain loop over the row.
    auto rows = [&](auto combine) {
        for (int y = top; y < bottom; ++y) {
            QRgb* p = bits + y * stride + left;
            for (int i = 0; i < n; ++i) p[i] = combine(p[i]);
        }
    };
    switch (mode) {
    // Copy ignores the old pixel and forces full alpha, so a colour given without alpha is still
    // stored as opaque.
    case Mode::Copy: rows([c = colour | 0xFF000000u](QRgb) { return c; }); break;
    case Mode::MergePenNot: rows([colour](QRgb d) { return Combine(d, colour, Mode::MergePenNot); }); break;
    case Mode::Xor: rows([colour](QRgb d) { return Combine(d, colour, Mode::Xor); }); break;
    case Mode::NotXorPen: rows([colour](QRgb d) { return Combine(d, colour, Mode::NotXorPen); }); break;
    }
}

void FillRect(QImage& img, int left, int top, int right, int bottom, QRgb colour, Mode mode) {
    const qreal s = img.devicePixelRatio();
    FillDeviceRect(img, Device(left, s), Device(top, s), Device(right, s), Device(bottom, s), colour, mode);
}

void Line(QImage& img, int x0, int y0, int x1, int y1, QRgb colour, Mode mode) {
    const qreal s = img.devicePixelRatio();
    const int n = LineWidth(s);
    if (x0 == x1) {  // vertical: the common case, one column
        if (y0 == y1) return;
        const int x = Device(x0, s);
        // The start is drawn and the end is not, in both directions. Going up from 5 to 2 covers
        // rows 3, 4 and 5, hence the + 1 on both ends; the horizontal case below does the same.
        if (y0 < y1)
            FillDeviceRect(img, x, Device(y0, s), x + n, Device(y1, s), colour, mode);
        else
            FillDeviceRect(img, x, Device(y1 + 1, s), x + n, Device(y0 + 1, s), colour, mode);
        return;
    }
    if (y0 == y1) {
        const int y = Device(y0, s);
        if (x0 < x1)
            FillDeviceRect(img, Device(x0, s), y, Device(x1, s), y + n, colour, mode);
        else
            FillDeviceRect(img, Device(x1 + 1, s), y, Device(x0 + 1, s), y + n, colour, mode);
        return;
    }
    // Bresenham along the major axis; the end point is not plotted.
    x0 = Device(x0, s);
    y0 = Device(y0, s);
    x1 = Device(x1, s);
    y1 = Device(y1, s);
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int x = x0, y = y0;
    if (dx >= dy) {
        // err tells when the minor axis is due for a step. From (0,0) to (4,2), err runs 0, 4, 0,
        // 4 and the pixels are (0,0), (1,0), (2,1) and (3,1).
        int err = 2 * dy - dx;
        for (int i = 0; i < dx; ++i) {
            Plot(img, x, y, n, colour, mode);
            if (err > 0) {
                y += sy;
                err -= 2 * dx;
            }
            err += 2 * dy;
            x += sx;
        }
    } else {
        // The same walk with the axes exchanged, for steep lines, so that every row gets a point.
        int err = 2 * dx - dy;
        for (int i = 0; i < dy; ++i) {
            Plot(img, x, y, n, colour, mode);
            if (err > 0) {
                x += sx;
                err -= 2 * dy;
            }
            err += 2 * dx;
            y += sy;
        }
    }
}

void XorDotGrid(QImage& img, int size, int step, QRgb colour) {
    // Alpha is masked off so that the XOR leaves the picture's own alpha alone. A second call with
    // the same arguments takes the grid away again.
    const QRgb c = colour & 0x00FFFFFFu;
    if (size <= 0 || step <= 0 || c == 0) return;
    const qreal s = img.devicePixelRatio();
    if (s != 1) {
        // Dots of a line's width on the logical grid; they never touch, so
        // none cancels another.
        const int n = LineWidth(s);
        // Rounded up, so that a last logical pixel only partly inside the picture still gets its
        // dots; the loops below clip them.
        const int W = int(std::ceil(img.width() / s)), H = int(std::ceil(img.height() / s));
        std::vector<int> columns;
        // The grid starts afresh in each tile of size pixels: size 8 and step 3 give 0, 3, 6, 8,
        // 11, 14. The device columns are the same for every dotted row, so they are worked out
        // once.
        for (int x = 0; x < W; ++x)
            if ((x % size) % step == 0)
                for (int i = 0; i < n && Device(x, s) + i < img.width(); ++i) columns.push_back(Device(x, s) + i);
        for (int y = 0; y < H; ++y) {
            if ((y % size) % step != 0) continue;
            for (int i = 0; i < n && Device(y, s) + i < img.height(); ++i) {
                auto* row = reinterpret_cast<QRgb*>(img.scanLine(Device(y, s) + i));
                for (int x : columns) row[x] ^= c;
            }
        }
        return;
    }
    for (int y = 0; y < img.height(); ++y) {
        if ((y % size) % step != 0) continue;
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        // At ratio 1 no conversion is needed: tx goes tile by tile and dx restarts at 0, reaching
        // the same columns as the remainder test above.
        for (int tx = 0; tx < img.width(); tx += size)
            for (int dx = 0; dx < size && tx + dx < img.width(); dx += step) row[tx + dx] ^= c;
    }
}

}  // namespace sl::raster
