// A window dragged from a plain screen onto a finer one (two screens of
// ratios 1 and 2 side by side): its pictures are drawn again for the new
// ratio the next time they are painted, and reach that screen pixel for pixel.
#include <QScreen>

#include "ShellFixture.h"
#include "ShownPictures.h"
#include "platform/qt/Raster.h"

namespace {

class ScreenMove : public sltest::ShellTest {};

TEST_F(ScreenMove, PicturesFollowTheWindowToAFinerScreen) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    QScreen* plain = nullptr;
    QScreen* fine = nullptr;
    for (QScreen* screen : QGuiApplication::screens()) (screen->devicePixelRatio() == 1 ? plain : fine) = screen;
    ASSERT_TRUE(plain && fine);
    ASSERT_EQ(fine->devicePixelRatio(), 2);
    Start(MakeWav("move.wav", 3000, 16), true);
    const std::vector<ShownPicture> pictures = ShownPictures(Frame(), W1(), W2());
    ASSERT_EQ(pictures.size(), 4u);
    // To the plain screen, to the fine one and back.
    for (QScreen* to : {plain, fine, plain}) {
        const qreal ratio = to->devicePixelRatio();
        SCOPED_TRACE(testing::Message() << "ratio " << ratio);
        Frame()->move(to->geometry().topLeft() + QPoint(50, 50));
        QApplication::processEvents();
        ASSERT_EQ(Frame()->screen(), to);
        ASSERT_EQ(Frame()->devicePixelRatioF(), ratio);
        const QImage shot = Frame()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (const ShownPicture& p : pictures) {
            SCOPED_TRACE(p.name);
            EXPECT_TRUE(sl::raster::Fits(*p.picture, p.client.width(), p.client.height(), ratio));
            const QPoint at = p.widget->mapTo(Frame(), p.client.topLeft()) * ratio;
            EXPECT_EQ(shot.copy(QRect(at, p.picture->size())), p.picture->convertToFormat(QImage::Format_RGB32));
        }
    }
}

}  // namespace
