// The play / record line over the view's picture and the paging that keeps
// it in view: the line inverts one client column of the composed picture,
// a move repaints only the column it left and the one it reaches and
// rebuilds no picture, and PageTo moves the view on only when the line has
// passed its right edge.
#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QScrollBar>
#include <QTest>
#include <string>

#include "view/ViewTestSupport.h"

namespace {

// The regions the viewport is asked to paint.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
        return false;
    }
    QRegion painted;
};

class ViewAudioLine : public ::testing::Test {
protected:
    void SetUp() override {
        h.SetClient(400, 200);
        // A loud square wave, so that the line crosses data, scale and background.
        h.Fill(20000, 8, 1, 11025, [](std::uint32_t i, std::uint16_t) { return (i / 50) % 2 ? 230 : 20; });
        h.view->selStart = 100;
        h.view->selEnd = 180;  // and a selection
        h.view->Compose();
        QApplication::processEvents();
    }
    ViewHarness h;
};

TEST_F(ViewAudioLine, InvertsOneColumnAndMovesWithoutRebuildingAPicture) {
    TWnd1& v = *h.view;
    EXPECT_EQ(v.AudioLineX(), -1);
    EXPECT_EQ(Shown(v), v.ViewPicture());
    const qint64 wave = v.WavePicture().cacheKey(), view = v.ViewPicture().cacheKey();
    PaintLog log(v.Client());

    v.ShowAudioLine(150);  // inside the selection
    const int x1 = v.FrameToX(150);
    EXPECT_EQ(v.AudioLineX(), x1);
    QApplication::processEvents();
    EXPECT_EQ(log.painted, QRegion(x1, 0, 1, v.ClientHeight()));
    EXPECT_EQ(Shown(v), WithLine(v, x1));

    log.painted = QRegion();
    v.ShowAudioLine(300);
    const int x2 = v.FrameToX(300);
    QApplication::processEvents();
    EXPECT_EQ(log.painted, QRegion(x1, 0, 1, v.ClientHeight()) + QRegion(x2, 0, 1, v.ClientHeight()))
        << "the old column and the new one";
    EXPECT_EQ(Shown(v), WithLine(v, x2));

    log.painted = QRegion();
    v.ShowAudioLine(300);  // the same column: nothing to paint
    QApplication::processEvents();
    EXPECT_TRUE(log.painted.isEmpty());

    EXPECT_EQ(v.WavePicture().cacheKey(), wave);
    EXPECT_EQ(v.ViewPicture().cacheKey(), view);

    v.HideAudioLine();
    EXPECT_FALSE(v.AudioLineShown());
    QApplication::processEvents();
    EXPECT_EQ(Shown(v), v.ViewPicture());
}

// The line follows the view's mapping; outside the visible part it is not drawn.
TEST_F(ViewAudioLine, NotDrawnOutsideTheVisiblePart) {
    TWnd1& v = *h.view;
    v.ScrollBar()->setValue(v.ScrollBar()->maximum() / 4);  // frames from about 5000 on
    QApplication::processEvents();
    const std::uint32_t first = v.FirstVisibleFrame(), last = v.XToFrame(v.ClientWidth() - 1);
    const struct {
        std::uint32_t frame;
        bool drawn;
    } cases[] = {{first - 1, false}, {first + 10, true}, {last, true},        {last + 2, false},
                 {19999, false},     {20000, false},     {0xFFFFFFFFu, false}};
    for (const auto& c : cases) {
        v.ShowAudioLine(c.frame);
        QApplication::processEvents();
        const int x = v.AudioLineX();
        EXPECT_EQ(x >= 0, c.drawn) << c.frame;
        EXPECT_EQ(Shown(v), WithLine(v, c.drawn ? v.FrameToX(c.frame) : -1)) << c.frame;
    }
    // A zoom redraws the picture; the line is drawn where its frame now is.
    v.ShowAudioLine(first + 10);
    v.Zoom(TWnd1::ZOOM_IN);
    QApplication::processEvents();
    EXPECT_EQ(Shown(v), WithLine(v, v.AudioLineX()));
}

// PageTo: only once the frame passed the right edge, to the frame; never in
// fit mode or without a range.
struct PageCase {
    const char* name;
    std::uint32_t length;
    int zoomIns;    // steps of ZOOM_IN from 1
    bool fit;       // fit mode
    int thumb;      // the scroll bar's value before
    int pastRight;  // the frame: this many pixels right of the last visible column (negative: inside)
    bool moves;
    int lineX;  // moved: the frame is drawn less than this right of LEFT_MARGIN; -1: left of the view
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class ViewPaging : public ::testing::TestWithParam<PageCase> {};

TEST_P(ViewPaging, MovesOnOnlyPastTheRightEdge) {
    const PageCase& c = GetParam();
    ViewHarness h;
    h.SetClient(400, 200);
    TWnd1& v = *h.view;
    v.NewData(c.length, 8, 1, 11025);
    for (int i = 0; i < c.zoomIns; ++i) v.Zoom(TWnd1::ZOOM_IN);
    if (c.fit) v.ToggleFit();
    if (!c.fit) v.ScrollBar()->setValue(c.thumb);
    const std::uint32_t scrolls = v.UserScrolls();
    const int before = v.ScrollBar()->value();
    // The frame c.pastRight pixels right of the last visible column.
    const int W = v.ClientWidth();
    const std::uint32_t target = c.pastRight > 0
                                     ? std::min(c.length - 1, v.XToFrame(W - 1) + std::uint32_t(c.pastRight / v.zoom))
                                     : v.XToFrame(W - 1 + c.pastRight);
    EXPECT_EQ(v.PageTo(target), c.moves);
    EXPECT_EQ(v.ScrollBar()->value() != before, c.moves);
    EXPECT_EQ(v.UserScrolls(), scrolls) << "paging is no scroll of the user's";
    v.ShowAudioLine(target);
    if (c.lineX < 0) {
        EXPECT_EQ(v.AudioLineX(), -1);
        EXPECT_LT(target, v.FirstVisibleFrame()) << "the frame comes into view later";
    } else if (c.moves) {
        EXPECT_GE(v.AudioLineX(), TWnd1::LEFT_MARGIN);
        EXPECT_LT(v.AudioLineX(), TWnd1::LEFT_MARGIN + c.lineX);
    }
    EXPECT_FALSE(v.PageTo(target)) << "a second call finds the frame in view";
}

INSTANTIATE_TEST_SUITE_P(
    , ViewPaging,
    ::testing::Values(PageCase{"InsideTheView", 100000, 0, false, 100, -10, false, 0},
                      PageCase{"OnePixelPastTheEdge", 100000, 0, false, 100, 1, true, 6},
                      PageCase{"FarPastTheEdge", 100000, 0, false, 0, 5000, true, 6},
                      PageCase{"AtZoomFive", 100000, 4, false, 30, 10, true, 6},
                      // 8 M frames at zoom 5: a unit of the scroll bar is 800 pixels, twice the view.
                      PageCase{"UnitWiderThanTheView", 8000000, 4, false, 20000, 100, true, -1},
                      PageCase{"FitMode", 100000, 0, true, 0, 0, false, 0},
                      PageCase{"NoScrollRange", 300, 0, false, 0, 0, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// What counts as the user's scroll: the position moved by anything but the
// view itself.
TEST(ViewUserScrolls, CountsTheScrollBarsMovesButNotTheViewsOwn) {
    ViewHarness h;
    h.SetClient(400, 200);
    TWnd1& v = *h.view;
    v.NewData(100000, 8, 1, 11025);
    const std::uint32_t start = v.UserScrolls();
    v.Zoom(TWnd1::ZOOM_IN);
    v.Zoom(TWnd1::ZOOM_OUT);
    v.PageTo(5000);
    EXPECT_EQ(v.UserScrolls(), start) << "zoom and paging";
    QScrollBar* sb = v.ScrollBar();
    QTest::mouseClick(sb, Qt::LeftButton, Qt::NoModifier, QPoint(sb->width() - 5, sb->height() / 2));
    EXPECT_EQ(v.UserScrolls(), start + 1) << "a click on the scroll bar's arrow";
    sb->setValue(sb->value() + 100);  // as the overview bar does
    EXPECT_EQ(v.UserScrolls(), start + 2);
    // The position link following the other view, when that moves it.
    ViewHarness other(2);
    other.SetClient(400, 200);
    other.view->NewData(100000, 8, 1, 11025);
    other.view->ScrollBar()->setValue(sb->value());
    v.Follow(*other.view);
    EXPECT_EQ(v.UserScrolls(), start + 2) << "already there";
    other.view->ScrollBar()->setValue(sb->value() + 300);
    v.Follow(*other.view);
    EXPECT_EQ(v.UserScrolls(), start + 3);
}

}  // namespace
