#pragma once
// The about box (dialog 22000): the version, the rights notice and, at the
// top, the animated logo: the product name in black letters whose insides are
// filled with coloured rings that drift and pulse while the box is active.
#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QSize>
#include <QTimer>
#include <cstdint>
#include <vector>

namespace sl {

// The version text of the build ("Version 1.3c").
QString VersionText();

// The top-left corner that centres a window of `window` size on `reference`
// (screen coordinates; null: the whole screen), kept on a screen of `screen`
// size whose origin is (0, 0).
QPoint CentreOnWindow(QSize window, const QRect* reference, QSize screen);

// The logo bitmap: the product name in black on white, 200 x 35, only pure
// black and pure white pixels.
QImage MakeLogoBitmap();

// One filled circle of the rings picture: radius in pixels, index into the
// eleven ring colours.
struct LogoRing {
    int radius;
    int colour;
};
// The circles of one frame, largest first, for the centre (cx, cy) relative
// to the logo's top-left corner and the animation step `ringPhase` (0..19).
// The first reaches the logo's farthest corner; each next one is 5 pixels smaller.
std::vector<LogoRing> LogoRings(int cx, int cy, int ringPhase, int width, int height);

// Bitwise composition of one frame (all RGB32, the same size):
// (background AND logo) OR (rings AND mask).
QImage ComposeLogo(const QImage& rings, const QImage& mask, const QImage& background, const QImage& logo);

class TSndAboutDlg : public QDialog {
    Q_OBJECT
public:
    enum : int { DialogId = 22000, IdLogoRow = 22001, IdOk = 1, TimerId = 1 };
    static constexpr int kTimerMs = 100;
    static constexpr int kLogoWidth = 200;
    static constexpr int kLogoHeight = 35;

    // `frame`: the main frame, the owner the box is centred on (may be null:
    // centred on the screen). Starts the animation.
    explicit TSndAboutDlg(QWidget* frame = nullptr);
    ~TSndAboutDlg() override;

    // Moves the centre one step, bouncing off the margins, draws the rings of
    // ringPhase and composes the frame shown at (logoX, logoY).
    void DrawLogoFrame();
    // One tick of the timer: the next phase, then a frame.
    void Tick();
    bool AnimationRunning() const { return timer_.isActive(); }
    QRect LogoRect() const { return QRect(logoX, logoY, logoWidth, logoHeight); }

    // Fields of the animation (pictures are RGB32, 200 x 35).
    QImage logoDC;        // the logo: black letters on white
    QImage composedDC;    // the frame to show
    QImage ringsDC;       // the rings of the current frame
    QImage maskDC;        // the logo inverted: white letters on black
    QImage backgroundDC;  // what lies behind the logo
    bool backgroundTaken = false;
    QRgb ringColors[11] = {};
    std::int32_t ringPhase = 0;  // 0..19
    std::int32_t logoWidth = kLogoWidth;
    std::int32_t logoHeight = kLogoHeight;
    float centerX = 0;  // centre of the rings relative to the logo's top-left corner
    float centerY = 0;
    float velocityX = 0.3f;  // movement of the centre per step
    float velocityY = 0.35f;

    // The logo's place in the client area, class-wide.
    static std::int32_t logoX;
    static std::int32_t logoY;

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void Compose();
    QTimer timer_;
};

}  // namespace sl
