#pragma once
// Small raster helpers over RGB32 QImage pictures that keep the pixel rules
// the drawing code was designed with: a filled rectangle covers left..right-1
// and top..bottom-1 (right and bottom edges excluded), a line leaves out its
// end point. Everything is clipped to the picture. Colours are QRgb; only the
// red, green and blue bits take part in the raster modes, alpha stays 0xFF.
//
// A picture drawn for a screen of device pixel ratio s (the QImage's
// devicePixelRatio()) has round(w s) x round(h s) device pixels for a logical
// size of w x h; FillRect, Line and XorDotGrid take logical coordinates and
// map them the same way everywhere: a coordinate v becomes the device pixel
// Device(v, s) = round(v s), a rectangle [x0, x1) covers the device pixels
// [round(x0 s), round(x1 s)), and a line is LineWidth(s) = round(s) device
// pixels thick from round(v s), so that lines keep one width wherever they
// fall. At s = 1 device and logical pixels are the same. The Device* forms
// take device pixels, for drawing finer than a logical pixel.
#include <QImage>
#include <QRgb>
#include <algorithm>
#include <cmath>

namespace sl::raster {

// round(v s), halves away from zero as where Qt places widgets (qRound).
inline int Device(int v, qreal s) { return s == 1 ? v : int(std::lround(v * s)); }
// Device pixels of a logical 1-pixel line, at least one.
inline int LineWidth(qreal s) { return s == 1 ? 1 : std::max(1, int(std::lround(s))); }

// A picture of logical size width x height for ratio s, RGB32, not filled.
QImage NewPicture(int width, int height, qreal s);
// Whether `picture` is NewPicture(width, height, s) in size and ratio.
bool Fits(const QImage& picture, int width, int height, qreal s);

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

// Fills the rectangle of device pixels; an inverted rectangle is normalised first.
void FillDeviceRect(QImage& img, int left, int top, int right, int bottom, QRgb colour, Mode mode = Mode::Copy);
// Fills the rectangle; an inverted rectangle is normalised first.
void FillRect(QImage& img, int left, int top, int right, int bottom, QRgb colour, Mode mode = Mode::Copy);
// A 1-pixel line from (x0, y0) towards (x1, y1), end point excluded. A
// slanted one steps through the device pixels of its mapped end points with
// a square pen of LineWidth(s).
void Line(QImage& img, int x0, int y0, int x1, int y1, QRgb colour, Mode mode = Mode::Copy);
// Exclusive-or with a size x size pattern tile repeated from the top-left
// corner: black, with dots of `colour` where the tile-relative x and y are
// both multiples of `step` (each dot a line's width square at ratio s).
void XorDotGrid(QImage& img, int size, int step, QRgb colour);

}  // namespace sl::raster
