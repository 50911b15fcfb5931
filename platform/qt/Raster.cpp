/*
 * Draws rectangles, lines and dot grids straight into the pixel memory of an image, combining
 * colours by raster mode. Straight lines are handed to FillRect(), which clips once for the whole
 * area; slanted ones go through Plot(), which checks each pixel. Pixels are accessed as 32-bit
 * QRgb, so the image must have a 32-bit format.
 */
#include "platform/qt/Raster.h"

#include <algorithm>
#include <cstdlib>

namespace sl::raster {

namespace {

inline void Plot(QImage& img, int x, int y, QRgb colour, Mode mode) {
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return;
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    row[x] = Combine(row[x], colour, mode);
}

}  // namespace

void FillRect(QImage& img, int left, int top, int right, int bottom, QRgb colour, Mode mode) {
    // Swapped edges keep the half-open rule: left 5 and right 2 cover columns 2 to 4.
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, img.width());
    bottom = std::min(bottom, img.height());
    if (left >= right || top >= bottom) return;
    const int n = right - left;
    QRgb* const bits = reinterpret_cast<QRgb*>(img.bits());  // detaches once, not per row
    // Counted in pixels, from the image's real row length rather than its width.
    const qsizetype stride = img.bytesPerLine() / qsizetype(sizeof(QRgb));
    for (int y = top; y < bottom; ++y) {
        QRgb* p = bits + y * stride + left;
        if (mode == Mode::Copy) {
            std::fill(p, p + n, colour | 0xFF000000u);
        } else {
            for (int i = 0; i < n; ++i) p[i] = Combine(p[i], colour, mode);
        }
    }
}

void Line(QImage& img, int x0, int y0, int x1, int y1, QRgb colour, Mode mode) {
    if (x0 == x1) {  // vertical: the common case, one column
        if (y0 == y1) return;
        // The start is drawn and the end is not, in either direction: from y = 5 to 2 the rows are
        // 5, 4 and 3, hence the + 1 on both edges.
        if (y0 < y1)
            FillRect(img, x0, y0, x0 + 1, y1, colour, mode);
        else
            FillRect(img, x0, y1 + 1, x0 + 1, y0 + 1, colour, mode);
        return;
    }
    if (y0 == y1) {
        if (x0 < x1)
            FillRect(img, x0, y0, x1, y0 + 1, colour, mode);
        else
            FillRect(img, x1 + 1, y0, x0 + 1, y0 + 1, colour, mode);
        return;
    }
    // Bresenham along the major axis; the end point is not plotted.
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int x = x0, y = y0;
    if (dx >= dy) {
        // err decides when to step sideways. For dx = 4 and dy = 2 it starts at 0 and the pixels
        // are (0,0), (1,0), (2,1) and (3,1). The strict > 0 below delays the step on a tie.
        int err = 2 * dy - dx;
        for (int i = 0; i < dx; ++i) {
            Plot(img, x, y, colour, mode);
            if (err > 0) {
                y += sy;
                err -= 2 * dx;
            }
            err += 2 * dy;
            x += sx;
        }
    } else {
        int err = 2 * dx - dy;
        for (int i = 0; i < dy; ++i) {
            Plot(img, x, y, colour, mode);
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
    // Without the alpha bits the exclusive-or leaves the picture's alpha alone; black would change
    // nothing.
    const QRgb c = colour & 0x00FFFFFFu;
    if (size <= 0 || step <= 0 || c == 0) return;
    for (int y = 0; y < img.height(); ++y) {
        // The pattern restarts with each tile: size 8 and step 3 give rows 0, 3, 6, 8, 11 and so
        // on.
        if ((y % size) % step != 0) continue;
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int tx = 0; tx < img.width(); tx += size)
            for (int dx = 0; dx < size && tx + dx < img.width(); dx += step) row[tx + dx] ^= c;
    }
}

}  // namespace sl::raster
