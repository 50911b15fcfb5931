// The raster helpers keep the pixel rules of the drawing code.
#include <gtest/gtest.h>

#include <QImage>

#include "platform/qt/Raster.h"

namespace {

using sl::raster::Mode;

// Both have alpha 0xFF because pixel() on a Format_RGB32 image returns opaque values; a constant
// without it would never compare equal.
constexpr QRgb kBg = 0xFF101010, kInk = 0xFF00FF00;

QImage Blank() {
    QImage img(12, 10, QImage::Format_RGB32);
    img.fill(kBg);
    return img;
}

// The set pixels of a picture as a string of rows, '#' for ink.
std::string Picture(const QImage& img) {
    // Each row is 12 characters and a newline, 13 in all, which is what the substr lengths below
    // rest on: 39 for three rows, 26 for two. Any colour other than kBg counts as ink, so
    // exclusive-or results show up too.
    std::string s;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) s += img.pixel(x, y) == kBg ? '.' : '#';
        s += '\n';
    }
    return s;
}

// From (2, 1) to (5, 3) fills x 2 to 4 and y 1 to 2. The last case reaches past all four sides and
// must fill up to the corners without writing outside the image.
TEST(Raster, FilledRectangleExcludesRightAndBottomEdges) {
    QImage img = Blank();
    sl::raster::FillRect(img, 2, 1, 5, 3, kInk);
    EXPECT_EQ(img.pixel(2, 1), kInk);
    EXPECT_EQ(img.pixel(4, 2), kInk);
    EXPECT_EQ(img.pixel(5, 2), kBg);
    EXPECT_EQ(img.pixel(4, 3), kBg);
    QImage inverted = Blank();
    sl::raster::FillRect(inverted, 5, 3, 2, 1, kInk);
    EXPECT_EQ(Picture(inverted), Picture(img)) << "an inverted rectangle is the same rectangle";
    QImage clipped = Blank();
    sl::raster::FillRect(clipped, -5, -5, 100, 100, kInk);
    EXPECT_EQ(clipped.pixel(0, 0), kInk);
    EXPECT_EQ(clipped.pixel(11, 9), kInk);
}

struct LineCase {
    int x0, y0, x1, y1;
    const char* rows;  // the first three rows
};

// The start pixel is drawn and the end pixel is not, so direction matters: 1 to 5 covers x 1 to 4,
// while 5 to 1 covers x 5 down to 2. A line whose ends coincide draws nothing.
TEST(Raster, LinesLeaveOutTheirEndPoint) {
    for (const LineCase& c : {LineCase{1, 1, 5, 1, "............\n.####.......\n............\n"},
                              LineCase{5, 1, 1, 1, "............\n..####......\n............\n"},
                              LineCase{1, 0, 1, 2, ".#..........\n.#..........\n............\n"},
                              LineCase{1, 2, 1, 0, "............\n.#..........\n.#..........\n"},
                              LineCase{0, 0, 3, 3, "#...........\n.#..........\n..#.........\n"},
                              LineCase{3, 3, 3, 3, "............\n............\n............\n"}}) {
        QImage img = Blank();
        sl::raster::Line(img, c.x0, c.y0, c.x1, c.y1, kInk);
        EXPECT_EQ(Picture(img).substr(0, 39), c.rows) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    }
}

// MergePenNot is s | ~d: ~0F00F0 = F0FF0F, and with 3300CC that gives F3FFCF. Xor gives 0F ^ 33 =
// 3C in red, and NotXorPen its complement C3. Alpha stays 0xFF in each mode, although a plain
// exclusive-or would clear it.
TEST(Raster, ModesCombineSourceAndDestination) {
    struct Case {
        Mode mode;
        QRgb expected;
    };
    const QRgb d = 0xFF0F00F0, s = 0xFF3300CC;
    for (const Case& c : {Case{Mode::Copy, s}, Case{Mode::MergePenNot, 0xFFF3FFCF}, Case{Mode::Xor, 0xFF3C003C},
                          Case{Mode::NotXorPen, 0xFFC3FFC3}})
        EXPECT_EQ(sl::raster::Combine(d, s, c.mode), c.expected) << int(c.mode);
    QImage img = Blank();
    sl::raster::FillRect(img, 0, 0, 1, 1, kInk, Mode::Xor);
    sl::raster::FillRect(img, 0, 0, 1, 1, kInk, Mode::Xor);
    EXPECT_EQ(img.pixel(0, 0), kBg) << "twice exclusive-or restores";
}

// In a tile of 9 the dots sit at 0, 3 and 6, and the next tile goes on at 9, so the pattern has no
// seam. The colour is passed with alpha, but just its RGB bits flip.
TEST(Raster, DotGridEveryThreePixelsInNineByNineTiles) {
    QImage img = Blank();
    sl::raster::XorDotGrid(img, 9, 3, 0xFF00FF00);
    EXPECT_EQ(Picture(img).substr(0, 26), "#..#..#..#..\n............\n");
    EXPECT_EQ(img.pixel(3, 3), kBg ^ 0x0000FF00);
    EXPECT_EQ(img.pixel(9, 9), kBg ^ 0x0000FF00) << "next tile";
}

}  // namespace
