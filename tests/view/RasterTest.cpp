// The raster helpers keep the pixel rules of the drawing code.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <cmath>
#include <vector>

#include "platform/qt/Raster.h"

namespace {

using sl::raster::Mode;

// Both colours carry full alpha because QImage::pixel returns opaque values for Format_RGB32, and
// the tests compare whole pixels.
constexpr QRgb kBg = 0xFF101010, kInk = 0xFF00FF00;

QImage Blank() {
    QImage img(12, 10, QImage::Format_RGB32);
    img.fill(kBg);
    return img;
}

// The set pixels of a picture as a string of rows, '#' for ink.
std::string Picture(const QImage& img) {
    std::string s;
    for (int y = 0; y < img.height(); ++y) {
        // Whatever differs from the background counts as ink, so results of exclusive-or show up
        // too, whatever their colour.
        for (int x = 0; x < img.width(); ++x) s += img.pixel(x, y) == kBg ? '.' : '#';
        s += '\n';
    }
    return s;
}

// The arguments are two corners: 2, 1, 5, 3 covers columns 2 to 4 and rows 1 to 2. Corners in
// reverse order give the same pixels, and a rectangle reaching beyond the image is cut to it.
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

// A line covers its start but not its end, so direction matters: 1 to 5 inks columns 1 to 4, while
// 5 to 1 inks 5 down to 2. Equal points draw nothing.
TEST(Raster, LinesLeaveOutTheirEndPoint) {
    for (const LineCase& c : {LineCase{1, 1, 5, 1, "............\n.####.......\n............\n"},
                              LineCase{5, 1, 1, 1, "............\n..####......\n............\n"},
                              LineCase{1, 0, 1, 2, ".#..........\n.#..........\n............\n"},
                              LineCase{1, 2, 1, 0, "............\n.#..........\n.#..........\n"},
                              LineCase{0, 0, 3, 3, "#...........\n.#..........\n..#.........\n"},
                              LineCase{3, 3, 3, 3, "............\n............\n............\n"}}) {
        QImage img = Blank();
        sl::raster::Line(img, c.x0, c.y0, c.x1, c.y1, kInk);
        // Three rows of 12 pixels and a line end each make 39 characters.
        EXPECT_EQ(Picture(img).substr(0, 39), c.rows) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    }
}

TEST(Raster, ModesCombineSourceAndDestination) {
    struct Case {
        Mode mode;
        QRgb expected;
    };
    const QRgb d = 0xFF0F00F0, s = 0xFF3300CC;
    // MergePenNot is source OR NOT destination: NOT 0F00F0 is F0FF0F, and OR 3300CC gives F3FFCF.
    // Xor gives 3C003C, and NotXorPen its complement C3FFC3. Alpha stays FF in each mode.
    for (const Case& c : {Case{Mode::Copy, s}, Case{Mode::MergePenNot, 0xFFF3FFCF}, Case{Mode::Xor, 0xFF3C003C},
                          Case{Mode::NotXorPen, 0xFFC3FFC3}})
        EXPECT_EQ(sl::raster::Combine(d, s, c.mode), c.expected) << int(c.mode);
    QImage img = Blank();
    sl::raster::FillRect(img, 0, 0, 1, 1, kInk, Mode::Xor);
    sl::raster::FillRect(img, 0, 0, 1, 1, kInk, Mode::Xor);
    EXPECT_EQ(img.pixel(0, 0), kBg) << "twice exclusive-or restores";
}

// Dots fall on 0, 3 and 6 of each tile in both directions. Since 9 is a multiple of 3, the next
// tile carries the spacing on without a seam.
TEST(Raster, DotGridEveryThreePixelsInNineByNineTiles) {
    QImage img = Blank();
    sl::raster::XorDotGrid(img, 9, 3, 0xFF00FF00);
    EXPECT_EQ(Picture(img).substr(0, 26), "#..#..#..#..\n............\n");
    EXPECT_EQ(img.pixel(3, 3), kBg ^ 0x0000FF00);
    EXPECT_EQ(img.pixel(9, 9), kBg ^ 0x0000FF00) << "next tile";
}

// Pictures for a device pixel ratio: logical coordinates land on whole
// device pixels by one rule, so that a line has one width wherever it falls.
struct RatioCase {
    qreal s;
    int lineWidth;
};

// Drawing calls take logical coordinates and the checks count device pixels; sl::raster::Device
// converts between the two. The pictures measure 20 by 12 logical units.
class RasterAtRatio : public ::testing::TestWithParam<RatioCase> {
protected:
    QImage Blank() const {
        QImage img = sl::raster::NewPicture(20, 12, GetParam().s);
        img.fill(kBg);
        return img;
    }
    // The device rows (or columns) of ink crossing device column (row) `at`.
    static std::vector<int> InkAcross(const QImage& img, int at, bool rows) {
        std::vector<int> ink;
        for (int i = 0; i < (rows ? img.height() : img.width()); ++i)
            if ((rows ? img.pixel(at, i) : img.pixel(i, at)) != kBg) ink.push_back(i);
        return ink;
    }
    // The range is half open, matching lines and rectangles that leave out their end.
    static std::vector<int> Span(int from, int to) {
        std::vector<int> v;
        for (int i = from; i < to; ++i) v.push_back(i);
        return v;
    }
};

void PrintTo(const RatioCase& c, std::ostream* os) { *os << "ratio " << c.s; }

// At ratio 1.25 a 7 by 5 picture is 8.75 by 6.25 device pixels and rounds to 9 by 6.
TEST_P(RasterAtRatio, PictureHasTheRoundedDeviceSize) {
    const qreal s = GetParam().s;
    const QImage img = sl::raster::NewPicture(7, 5, s);
    EXPECT_EQ(img.width(), int(std::lround(7 * s)));
    EXPECT_EQ(img.height(), int(std::lround(5 * s)));
    EXPECT_EQ(img.devicePixelRatio(), s);
    EXPECT_TRUE(sl::raster::Fits(img, 7, 5, s));
    EXPECT_FALSE(sl::raster::Fits(img, 7, 5, s + 0.5)) << "another ratio";
    EXPECT_FALSE(sl::raster::Fits(img, 8, 5, s)) << "another size";
}

TEST_P(RasterAtRatio, EveryLineHasOneWidthWhereverItFalls) {
    const qreal s = GetParam().s;
    const int n = GetParam().lineWidth;
    for (int v = 0; v < 10; ++v) {
        const int d = sl::raster::Device(v, s);
        QImage across = Blank();
        sl::raster::Line(across, 2, v, 15, v, kInk);
        for (int x = sl::raster::Device(2, s); x < sl::raster::Device(15, s); ++x)
            ASSERT_EQ(InkAcross(across, x, true), Span(d, d + n)) << "horizontal at y " << v << ", column " << x;
        EXPECT_EQ(InkAcross(across, d, false), Span(sl::raster::Device(2, s), sl::raster::Device(15, s)))
            << "the end point is left out";
        QImage down = Blank();
        sl::raster::Line(down, v, 11, v, 1, kInk);  // upwards: from 11 to 2
        // Drawn upwards, the line includes row 11 and leaves out row 1, so its ink begins at
        // Device(2) and stops before Device(12).
        for (int y = sl::raster::Device(2, s); y < sl::raster::Device(12, s); ++y)
            ASSERT_EQ(InkAcross(down, y, false), Span(d, d + n)) << "vertical at x " << v << ", row " << y;
        EXPECT_EQ(InkAcross(down, d, true), Span(sl::raster::Device(2, s), sl::raster::Device(12, s)));
    }
}

TEST_P(RasterAtRatio, NeighbouringRectanglesTileTheDevicePixels) {
    const qreal s = GetParam().s;
    QImage img = Blank();
    // Exclusive-or: a device pixel covered twice would come back to the background.
    for (int x = 0; x < 20; ++x) sl::raster::FillRect(img, x, 3, x + 1, 7, 0xFF00FF00 ^ kBg, Mode::Xor);
    EXPECT_EQ(InkAcross(img, sl::raster::Device(5, s), false), Span(0, img.width()));
    EXPECT_EQ(InkAcross(img, 0, true), Span(sl::raster::Device(3, s), sl::raster::Device(7, s)));
}

TEST_P(RasterAtRatio, ShadingDotsAreLineWideSquaresOnTheLogicalGrid) {
    const qreal s = GetParam().s;
    QImage dots = Blank();
    sl::raster::XorDotGrid(dots, 9, 3, 0xFF00FF00);
    // At ratio 2 the dots at 0, 3 and 6 cover device pixels 0, 1, 6, 7, 12 and 13.
    auto expected = [&](int size) {
        std::vector<int> v;
        for (int at = 0; at < size; at += 3)
            for (int i = 0; i < GetParam().lineWidth; ++i) v.push_back(sl::raster::Device(at, s) + i);
        return v;
    };
    EXPECT_EQ(InkAcross(dots, 0, false), expected(20)) << "the first device row";
    EXPECT_EQ(InkAcross(dots, 0, true), expected(12)) << "the first device column";
}

INSTANTIATE_TEST_SUITE_P(Ratios, RasterAtRatio,
                         ::testing::Values(RatioCase{1, 1}, RatioCase{1.25, 1}, RatioCase{1.5, 2}, RatioCase{2, 2},
                                           RatioCase{3, 3}),
                         [](const auto& info) {
                             // Test names may not contain a dot, so 1.25 becomes x1_25.
                             return "x" + QString::number(info.param.s).replace('.', '_').toStdString();
                         });

}  // namespace
