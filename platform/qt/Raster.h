#pragma once
// Small raster helpers over RGB32 QImage pictures that keep the pixel rules
// the drawing code was designed with: a filled rectangle covers left..right-1
// and top..bottom-1 (right and bottom edges excluded), a line leaves out its
// end point. Everything is clipped to the picture. Colours are QRgb; only the
// red, green and blue bits take part in the raster modes, alpha stays 0xFF.
#include <QImage>
#include <QRgb>

namespace sl::raster {

enum class Mode {
    Copy,         // d = s
    MergePenNot,  // d = s | ~d  (QPainter::RasterOp_SourceOrNotDestination)
    Xor,          // d = s ^ d   (QPainter::RasterOp_SourceXorDestination)
    NotXorPen,    // d = ~(s ^ d) (QPainter::RasterOp_NotSourceXorDestination)
};

// Applies `mode` with source colour s to the destination pixel d.
inline QRgb Combine(QRgb d, QRgb s, Mode mode) {
    switch (mode) {
    case Mode::Copy: return s | 0xFF000000u;
    case Mode::MergePenNot: return (s | ~d) | 0xFF000000u;
    case Mode::Xor: return (s ^ d) | 0xFF000000u;
    case Mode::NotXorPen: return ~(s ^ d) | 0xFF000000u;
    }
    return d;
}

// Fills the rectangle; an inverted rectangle is normalised first.
void FillRect(QImage& img, int left, int top, int right, int bottom, QRgb colour, Mode mode = Mode::Copy);
// A 1-pixel line from (x0, y0) towards (x1, y1), end point excluded.
void Line(QImage& img, int x0, int y0, int x1, int y1, QRgb colour, Mode mode = Mode::Copy);
// Exclusive-or with a size x size pattern tile repeated from the top-left
// corner: black, with dots of `colour` where the tile-relative x and y are
// both multiples of `step`.
void XorDotGrid(QImage& img, int size, int step, QRgb colour);

}  // namespace sl::raster
