// The program on screens of other device pixel ratios, as users meet them:
// its default window run at QT_SCALE_FACTOR 1, 1.5 and 2 (the test names end
// in @1, @1.5 and @2) and looked at in screenshots (QWidget::grab paints
// every widget as the screen does). The pictures reach the screen pixel for
// pixel, lines keep one width wherever they fall, the waveform is drawn for
// the device pixels (compared with the same view drawn at ratio 1), and the
// plug-in list keeps its frame.
#include <QBackingStore>
#include <QListWidget>
#include <vector>

#include "ShellFixture.h"
#include "ShownPictures.h"
#include "panels/Wnd2.h"
#include "panels/Wnd5.h"
#include "platform/qt/Colours.h"
#include "platform/qt/Raster.h"
#include "plugin/DlgDLL.h"
#include "view/Shared.h"

namespace {

using sl::raster::Device;

// 16 bits: silent up to frame kLoud, then bars alternating above and below
// the centre, growing.
constexpr std::uint32_t kFrames = 400, kLoud = 150;
std::int32_t Sample(std::uint32_t i) {
    if (i < kLoud) return 32768;
    const int a = 8000 + 80 * int(i - kLoud);
    return 32768 + (i % 2 ? a : -a);
}

// A stretch [from, to) of one colour along a row or a column of a picture.
struct Stretch {
    QRgb colour;
    int from, to;
};

std::vector<Stretch> Runs(const QImage& img, int at, bool down, int from, int to) {
    std::vector<Stretch> runs;
    for (int i = from; i < to; ++i) {
        const QRgb c = down ? img.pixel(at, i) : img.pixel(i, at);
        if (runs.empty() || runs.back().colour != c)
            runs.push_back({c, i, i + 1});
        else
            runs.back().to = i + 1;
    }
    return runs;
}

// The lengths of the runs of colour c.
std::vector<int> Widths(const std::vector<Stretch>& runs, QRgb c) {
    std::vector<int> w;
    for (const Stretch& r : runs)
        if (r.colour == c) w.push_back(r.to - r.from);
    return w;
}

class ScreenScale : public sltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        WaveData w;
        ASSERT_TRUE(w.Make(kFrames, 16, 1, 11025));
        for (std::uint32_t i = 0; i < kFrames; ++i) w.DataWrite(i, 0, Sample(i));
        const QString path = dir.filePath("scale.wav");
        ASSERT_TRUE(w.Write(path.toLocal8Bit().constData()));
        Start(path, true);
        s = Frame()->devicePixelRatioF();
        ASSERT_EQ(s, qEnvironmentVariable("QT_SCALE_FACTOR", "1").toDouble());
        view = W1();
        ASSERT_EQ(view->zoom, 1.0f);
        ASSERT_EQ(view->FirstVisibleX(), TWnd1::LEFT_MARGIN);
        n = int(std::lround(s));  // the width of a line
    }
    static QImage Shot(QWidget* top) { return top->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The device pixel of a screenshot of `top` where the logical point p of w lies.
    QPoint Origin(const QWidget* w, const QWidget* top, QPoint p = {}) const {
        const QPoint at = w->mapTo(top, p);
        return {Device(at.x(), s), Device(at.y(), s)};
    }
    QRgb Colour(int i) const { return sl::ResolveColour(sl::g_display.colour[i], view->palette()).rgb(); }

    qreal s = 1;
    int n = 1;
    TWnd1* view = nullptr;
};

TEST_F(ScreenScale, PicturesReachTheScreenPixelForPixel) {
    const std::vector<ShownPicture> shown = ShownPictures(Frame(), W1(), W2());
    ASSERT_EQ(shown.size(), 4u);
    const QImage shot = Shot(Frame());
    for (const ShownPicture& c : shown) {
        const QImage& picture = *c.picture;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(picture.devicePixelRatio(), s);
        ASSERT_EQ(picture.size(), QSize(Device(c.client.width(), s), Device(c.client.height(), s)));
        // Qt gives the client the device pixels from round(x s) to round((x + w) s)
        // of the window, which may be one fewer than round(w s): that last row or
        // column of the picture is not shown.
        const QPoint o = Origin(c.widget, Frame(), c.client.topLeft());
        const QPoint end = Origin(c.widget, Frame(), c.client.bottomRight() + QPoint(1, 1));
        EXPECT_LE(picture.width() - (end.x() - o.x()), 1);
        EXPECT_LE(picture.height() - (end.y() - o.y()), 1);
        int differ = 0;
        for (int y = 0; y < end.y() - o.y(); ++y)
            for (int x = 0; x < end.x() - o.x(); ++x)
                if (shot.pixel(o.x() + x, o.y() + y) != picture.pixel(x, y) && ++differ <= 3)
                    ADD_FAILURE() << "device pixel " << x << "," << y << " of the picture shows " << std::hex
                                  << shot.pixel(o.x() + x, o.y() + y) << " instead of " << picture.pixel(x, y);
        EXPECT_EQ(differ, 0);
    }
}

TEST_F(ScreenScale, LinesKeepOneWidthWhereverTheyFall) {
    const QImage shot = Shot(Frame());
    const QRgb grid = Colour(3), cursor = Colour(4), ink = Colour(1);
    {
        SCOPED_TRACE("Window1");
        const QPoint o = Origin(view->viewport(), Frame());
        const int H = view->ClientHeight(), X0 = view->FirstVisibleX();
        const int top = o.y(), bottom = o.y() + Device(H, s);
        // Where the buffer is silent a column holds the four level lines and
        // the centre bar; every column the same, each line n device pixels
        // (right of the cursor line, and where no label lies over the top one).
        auto labelled = [&](int x) {
            return !Widths(Runs(shot, o.x() + x, true, top + Device(4, s), top + Device(16, s) + n), ink).empty();
        };
        const int x0 = Device(X0, s) + n;
        ASSERT_FALSE(labelled(x0 + 20));
        const std::vector<Stretch> first = Runs(shot, o.x() + x0 + 20, true, top, bottom);
        EXPECT_EQ(Widths(first, grid), std::vector<int>(4, n));
        int columns = 0;
        for (int x = x0; x < Device(view->FrameToX(kLoud - 1), s); ++x) {
            if (labelled(x)) continue;
            ++columns;
            const std::vector<Stretch> runs = Runs(shot, o.x() + x, true, top, bottom);
            std::vector<int> starts, firstStarts;
            for (const Stretch& r : runs)
                if (r.colour == grid) starts.push_back(r.from);
            for (const Stretch& r : first)
                if (r.colour == grid) firstStarts.push_back(r.from);
            ASSERT_EQ(starts, firstStarts) << "device column " << x;
            ASSERT_EQ(Widths(runs, grid), std::vector<int>(4, n)) << "device column " << x;
        }
        EXPECT_GT(columns, Device(100, s));
        // Across, just below the top level line, above the highest bar: the
        // cursor at frame 0 and the right end of the buffer.
        const std::vector<Stretch> across =
            Runs(shot, o.y() + Device(18, s), false, o.x(), o.x() + Device(view->ClientWidth(), s));
        EXPECT_EQ(Widths(across, cursor), std::vector<int>{n});
        EXPECT_EQ(Widths(across, grid), std::vector<int>{n});
        // The ruler's ticks at 10, 20 and 30 ms, 110 pixels apart (the one at
        // 0 is under the cursor).
        const std::vector<int> ticks =
            Widths(Runs(shot, o.y(), false, o.x(), o.x() + Device(view->ClientWidth(), s)), ink);
        EXPECT_EQ(ticks, std::vector<int>(3, n));
    }
    {
        SCOPED_TRACE("overview");
        auto* overview = Frame()->findChild<sl::TWnd5*>();
        const QPoint o = Origin(overview, Frame());
        const int h = sl::TWnd5::kHeight;
        const std::vector<Stretch> across =
            Runs(shot, o.y() + Device(3, s), false, o.x(), o.x() + Device(sl::TWnd5::kWidth, s));
        EXPECT_EQ(Widths(across, cursor), std::vector<int>{n}) << "the cursor over the left end";
        EXPECT_EQ(Widths(across, grid), std::vector<int>{n}) << "the right end";
        // The bar of the visible range: two lines, the bottom two rows.
        const std::vector<Stretch> down = Runs(shot, o.x() + Device(overview->FrameToX(kFrames / 2), s), true,
                                               o.y() + Device(h - 3, s), o.y() + Device(h, s));
        const QRgb text = sl::ResolveColour(sl::SysColourRef(sl::SYS_BTNTEXT), overview->palette()).rgb();
        EXPECT_EQ(Widths(down, text), std::vector<int>{Device(h, s) - Device(h - 2, s)});
    }
    {
        SCOPED_TRACE("drawing pad");
        auto* pad = Frame()->findChild<sl::TWnd2*>();
        const QPoint o = Origin(pad, Frame(), pad->contentsRect().topLeft());
        const int w = pad->ClientWidth(), h = pad->ClientHeight();
        // Five level lines, the centre one under the flat shape.
        const std::vector<Stretch> down = Runs(shot, o.x() + Device(w / 3, s), true, o.y(), o.y() + Device(h, s));
        EXPECT_EQ(Widths(down, grid), std::vector<int>(4, n));
        const std::vector<Stretch> across =
            Runs(shot, o.y() + Device(h / 2 - (h - 18) / 8, s), false, o.x(), o.x() + Device(w, s));
        EXPECT_EQ(Widths(across, grid), std::vector<int>(2, n)) << "the two ends";
    }
}

// The columns of frames in the scale-1 picture and on the screen.
TEST_F(ScreenScale, WaveformColumnsFollowThePictureAtRatioOne) {
    view->Zoom(TWnd1::ZOOM_IN);  // 2 pixels a frame: a column holds one frame at every ratio
    ASSERT_EQ(view->zoom, 2.0f);
    QImage flat = sl::raster::NewPicture(view->ClientWidth(), view->ClientHeight(), 1);
    view->RenderWave(flat);
    const QImage shot = Shot(Frame());
    const QPoint o = Origin(view->viewport(), Frame());
    const int H = view->ClientHeight();
    for (std::uint32_t f : {kLoud - 1, kLoud, kLoud + 1, kLoud + 20, kLoud + 41}) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        const int x = view->FrameToX(f);
        // The waveform band between the top and the bottom level lines.
        const std::vector<Stretch> one = Runs(flat, x, true, 16, H - 16);
        const std::vector<Stretch> device =
            Runs(shot, o.x() + Device(x, s), true, o.y() + Device(16, s), o.y() + Device(H - 16, s));
        ASSERT_EQ(device.size(), one.size());
        for (std::size_t i = 0; i < one.size(); ++i) {
            EXPECT_EQ(device[i].colour, one[i].colour) << "run " << i;
            // Each edge within a device pixel of where ratio s puts the edge at ratio 1.
            EXPECT_NEAR(device[i].to - o.y(), Device(one[i].to, s), 1) << "run " << i;
        }
    }
}

TEST_F(ScreenScale, FinerScreensShowFramesThatShareAPixelAtRatioOne) {
    if (s == 1) GTEST_SKIP() << "ratio 1 is the reference";
    view->Zoom(TWnd1::ZOOM_OUT);  // two frames a pixel, one above and one below the centre
    ASSERT_EQ(view->zoom, 0.5f);
    QImage flat = sl::raster::NewPicture(view->ClientWidth(), view->ClientHeight(), 1);
    view->RenderWave(flat);
    const QImage shot = Shot(Frame());
    const QPoint o = Origin(view->viewport(), Frame());
    const int H = view->ClientHeight(), h = H / 2;
    const QRgb data = Colour(0);
    const int from = view->FrameToX(kLoud + 2), to = view->FrameToX(kFrames - 2);
    // Whether a column has data 3 pixels above and below the centre.
    auto reaches = [&](const QImage& img, int x, int y0, qreal r) {
        return std::make_pair(img.pixel(x, y0 + Device(h - 3, r)) == data, img.pixel(x, y0 + Device(h + 3, r)) == data);
    };
    for (int x = from; x < to; ++x) ASSERT_EQ(reaches(flat, x, 0, 1), std::make_pair(true, true)) << x;
    int oneSided = 0;
    for (int x = Device(from, s); x < Device(to, s); ++x) {
        const auto [above, below] = reaches(shot, o.x() + x, o.y(), s);
        ASSERT_TRUE(above || below) << "device column " << x;
        oneSided += above != below;
    }
    EXPECT_GT(oneSided, 0) << "not the ratio-1 picture made larger";
    if (s == 2) {
        EXPECT_EQ(oneSided, Device(to, s) - Device(from, s)) << "one frame a device pixel";
    }
}

// The play line as the screen holds it after each move (the window's backing
// store, which a move paints only in part): the picture with one line of
// device columns inverted where a line of the raster helpers falls, and
// nothing left where it was.
TEST_F(ScreenScale, PlayLineIsOneLineWideAndLeavesNothingBehind) {
    QApplication::processEvents();
    const QPoint o = Origin(view->viewport(), Frame());
    const QPoint end = Origin(view->viewport(), Frame(), QPoint(view->ClientWidth(), view->ClientHeight()));
    for (std::uint32_t frame : {60u, 61u, 90u, kLoud + 33, 120u}) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        view->ShowAudioLine(frame);
        QApplication::processEvents();
        auto* store = dynamic_cast<QImage*>(Frame()->backingStore()->paintDevice());
        ASSERT_NE(store, nullptr) << "no image behind the window";
        const QImage screen = store->convertToFormat(QImage::Format_RGB32);
        const QImage& picture = view->ViewPicture();
        const int x0 = Device(view->FrameToX(frame), s);
        int differ = 0;
        for (int y = 0; y < end.y() - o.y(); ++y)
            for (int x = 0; x < end.x() - o.x(); ++x) {
                const QRgb p = picture.pixel(x, y);
                const QRgb want = x >= x0 && x < x0 + n ? (~p | 0xFF000000u) : p;
                if (screen.pixel(o.x() + x, o.y() + y) != want && ++differ <= 3)
                    ADD_FAILURE() << "device pixel " << x << "," << y << " shows " << std::hex
                                  << screen.pixel(o.x() + x, o.y() + y) << " instead of " << want;
            }
        EXPECT_EQ(differ, 0);
    }
}

// Wherever the list sits, its four sides show the colours of its frame at ratio 1.
TEST_F(ScreenScale, PluginListKeepsItsFourBorders) {
    sl::TDlgDLL dialog(Frame());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QListWidget* list = dialog.List();
    const QRect placed = list->geometry();
    struct Case {
        int dx, dy, dw, dh;  // moved and grown from where the dialog places it
    };
    for (const Case& c : {Case{0, 0, 0, 0}, Case{1, 0, 0, 0}, Case{0, 1, 0, 1}, Case{1, 1, 1, 1}, Case{0, 0, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << "moved " << c.dx << "," << c.dy << ", grown " << c.dw << "," << c.dh);
        list->setGeometry(placed.translated(c.dx, c.dy).adjusted(0, 0, c.dw, c.dh));
        QApplication::processEvents();
        const int W = list->width(), H = list->height();
        QImage flat(W, H, QImage::Format_RGB32);
        list->render(&flat);
        const QImage shot = Shot(&dialog);
        const QPoint o = Origin(list, &dialog);
        const QPoint end = Origin(list, &dialog, QPoint(W, H));
        // Whether one of the device lines [from, to) (columns, or rows when
        // `rows`) is the frame's colour at ratio 1 all along the side.
        auto side = [&](int from, int to, bool rows, QRgb colour) {
            for (int line = from; line < to; ++line) {
                bool all = true;
                for (int i = (rows ? o.x() : o.y()) + Device(4, s);
                     all && i < (rows ? end.x() : end.y()) - Device(4, s); ++i)
                    all = (rows ? shot.pixel(i, line) : shot.pixel(line, i)) == colour;
                if (all) return true;
            }
            return false;
        };
        // The frame's logical pixel at each side and its device lines.
        EXPECT_TRUE(side(o.x(), o.x() + n, false, flat.pixel(0, H / 2))) << "left";
        EXPECT_TRUE(side(end.x() - n, end.x(), false, flat.pixel(W - 1, H / 2))) << "right";
        EXPECT_TRUE(side(o.y(), o.y() + n, true, flat.pixel(W / 2, 0))) << "top";
        EXPECT_TRUE(side(end.y() - n, end.y(), true, flat.pixel(W / 2, H - 1))) << "bottom";
    }
}

}  // namespace
