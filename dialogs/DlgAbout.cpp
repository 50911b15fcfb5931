/*
 * Builds the about box and animates its logo by masking coloured circles with the letters. The
 * constructor prepares the pictures, draws one frame and starts the timer; each Tick advances the
 * phase, and DrawLogoFrame moves the centre, paints the circles and hands over to Compose. Compose
 * merges the pictures and requests a repaint, and paintEvent copies the result to the window. The
 * mask, logo, rings and background must keep the same size, or ComposeLogo returns plain white.
 */
#include "dialogs/DlgAbout.h"

#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dialogs/HelpWindow.h"
#include "platform/qt/Colours.h"
#include "platform/qt/DialogUnits.h"

#ifndef SONOLITH_VERSION_TEXT
#error "SONOLITH_VERSION_TEXT comes from the build (dialogs/CMakeLists.txt)"
#endif

namespace sl {

std::int32_t TSndAboutDlg::logoX = 0;
std::int32_t TSndAboutDlg::logoY = 0;

QString VersionText() { return QString::fromUtf8(SONOLITH_VERSION_TEXT); }

QPoint CentreOnWindow(QSize window, const QRect* reference, QSize screen) {
    // Widths as right - left: the whole screen counts as 0..width-1.
    const int refLeft = reference ? reference->left() : 0;
    const int refTop = reference ? reference->top() : 0;
    const int refWidth = reference ? reference->width() : screen.width() - 1;
    const int refHeight = reference ? reference->height() : screen.height() - 1;
    // A 200 x 100 window with no reference on a 640 x 480 screen lands at (639 - 200) / 2 = 219
    // and (479 - 100) / 2 = 189.
    int x = refLeft + (refWidth - window.width()) / 2;
    int y = refTop + (refHeight - window.height()) / 2;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    // These tests come last, so the right and bottom edges win: a window 700 wide on a screen 640
    // wide gets x = -60.
    if (x + window.width() > screen.width()) x = screen.width() - window.width();
    if (y + window.height() > screen.height()) y = screen.height() - window.height();
    return QPoint(x, y);
}

QImage MakeLogoBitmap() {
    constexpr int w = TSndAboutDlg::kLogoWidth, h = TSndAboutDlg::kLogoHeight;
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are edited directly through scanLine
        // below.
        QPainter p(&img);
        QFont font(QStringLiteral("Sans Serif"));
        font.setPixelSize(32);
        font.setWeight(QFont::Black);
        font.setStyleStrategy(QFont::NoAntialias);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, QStringLiteral("Sonolith"));
    }
    // A monochrome bitmap: every pixel pure black or pure white.
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        // NoAntialias is a request that the font system may not honour, so the threshold settles
        // each pixel. ComposeLogo uses the pixels as bit masks, and a grey one would mix bits of
        // the background and the rings.
        for (int x = 0; x < w; ++x) line[x] = qGray(line[x]) < 128 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    }
    return img;
}

std::vector<LogoRing> LogoRings(int cx, int cy, int ringPhase, int width, int height) {
    // The larger distance on each axis leads to the farthest corner, even when the centre lies
    // outside the logo. For centre (100, 17) in 200 x 35 that is 100 and 18, which gives a first
    // radius of 102 and 21 circles down to radius 2.
    const double e = std::max(std::abs(cx), std::abs(width - cx));
    const double f = std::max(std::abs(cy), std::abs(height - cy));
    int r = static_cast<int>(std::sqrt(e * e + f * f) + 1);
    const int phase = ringPhase > 19 || ringPhase < 0 ? 0 : ringPhase;
    // Folds the 20 phases into a rise and a fall over the palette: phase 10 starts at colour 10,
    // phase 12 at colour 8 going down. One phase more gives each circle the colour its inner
    // neighbour had, so the colours travel outwards and phase 19 leads smoothly into 0.
    int k = phase <= 10 ? phase : 20 - phase;
    int s = phase < 11 ? 1 : -1;
    std::vector<LogoRing> rings;
    rings.reserve(std::size_t(r / 5 + 1));
    while (r > 0) {
        rings.push_back({r, k});
        k += s;
        r -= 5;
        // Back and forth through the palette.
        if (k < 0) {
            // Restarting one step inside the end keeps the end colour from appearing twice in a
            // row: 1, 0, 1 here and 9, 10, 9 below.
            k = 1;
            s = 1;
        } else if (k >= 11) {
            k = 9;
            s = -1;
        }
    }
    return rings;
}

QImage ComposeLogo(const QImage& rings, const QImage& mask, const QImage& background, const QImage& logo) {
    QImage out(background.size(), QImage::Format_RGB32);
    // The loop below reads the inputs by the width and height of the background, so a picture of
    // another size could be read past its end.
    if (rings.size() != out.size() || mask.size() != out.size() || logo.size() != out.size()) {
        out.fill(Qt::white);
        return out;
    }
    for (int y = 0; y < out.height(); ++y) {
        const auto* r = reinterpret_cast<const QRgb*>(rings.constScanLine(y));
        const auto* m = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(background.constScanLine(y));
        const auto* l = reinterpret_cast<const QRgb*>(logo.constScanLine(y));
        // White is all ones and black all zeros. Outside the letters the logo passes the
        // background and the mask blocks the rings; inside them the roles swap. The final OR sets
        // the unused alpha byte to the 0xFF that RGB32 expects.
        auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        // Background outside the letters, the rings inside them.
        for (int x = 0; x < out.width(); ++x) o[x] = ((b[x] & l[x]) | (r[x] & m[x])) | 0xFF000000u;
    }
    return out;
}

TSndAboutDlg::TSndAboutDlg(QWidget* frame) : QDialog(frame) {
    setWindowTitle(QString::fromUtf8("ﾊﾞｰｼﾞｮﾝ情報"));
    setFont(DialogFont(9));
    // The font is set first because the conversion from dialog units to pixels is derived from it.
    const DialogBaseUnits u = BaseUnitsOf(font());
    setFixedSize(DialogSizeToPixels(QSize(163, 135), u));

    // This label stays hidden and serves as a ruler: its converted top edge becomes logoY further
    // down.
    auto* logoRow = new QLabel(this);
    SetControlId(logoRow, IdLogoRow);
    PlaceControl(logoRow, 12, 8, 100, 10, u);
    logoRow->hide();

    auto* version = new QLabel(VersionText(), this);
    version->setAlignment(Qt::AlignCenter);
    PlaceControl(version, 51, 36, 60, 8, u);
    auto* rights = new QLabel(QStringLiteral("(C) 2026 The Sonolith developers"), this);
    rights->setAlignment(Qt::AlignCenter);
    PlaceControl(rights, 9, 50, 144, 8, u);
    auto* separator = new QFrame(this);
    separator->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    PlaceControl(separator, 6, 68, 152, 1, u);
    // Set in pixels after the placement, so the line keeps its thickness whatever the font size.
    separator->setFixedHeight(2);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    SetControlId(ok, IdOk);
    PlaceControl(ok, 58, 114, 47, 14, u);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // Centred on the frame, kept on the screen.
    const QScreen* screen = frame && frame->screen() ? frame->screen() : QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->geometry().size() : QSize(640, 480);
    const QRect reference = frame ? frame->frameGeometry() : QRect();
    move(CentreOnWindow(size(), frame ? &reference : nullptr, screenSize));

    logoY = logoRow->geometry().top();
    logoX = (width() - kLogoWidth) / 2;
    logoWidth = kLogoWidth;
    logoHeight = kLogoHeight;
    // Deep blue to light cyan.
    for (int i = 0; i < 11; ++i) ringColors[i] = qRgb(80 + i, 70 + 13 * i, 185 + 5 * i);
    // The start lies at -20..179 across and -10..24 down, inside the margins where DrawLogoFrame
    // turns the movement round.
    centerX = float(std::rand() % 200 - 20);
    centerY = float(std::rand() % 35 - 10);
    velocityX = 0.3f;
    velocityY = 0.35f;

    logoDC = MakeLogoBitmap();
    // The copy shares pixels with logoDC until invertPixels detaches it, so the logo itself stays
    // black on white.
    maskDC = logoDC;
    maskDC.invertPixels();
    composedDC = QImage(kLogoWidth, kLogoHeight, QImage::Format_RGB32);
    ringsDC = QImage(kLogoWidth, kLogoHeight, QImage::Format_RGB32);
    ringsDC.fill(Qt::black);
    backgroundDC = QImage(kLogoWidth, kLogoHeight, QImage::Format_RGB32);
    // A provisional background for frames composed before the first paintEvent, which replaces it
    // with the dialog's own colour.
    backgroundDC.fill(ResolveColour(SysColourRef(SYS_BTNFACE), palette()));

    ringPhase = 0;
    // The pictures, colours and velocities must be ready by now. Drawing once here gives the first
    // paint a finished frame without waiting for the timer.
    DrawLogoFrame();
    timer_.setInterval(kTimerMs);
    connect(&timer_, &QTimer::timeout, this, &TSndAboutDlg::Tick);
    timer_.start();
}

TSndAboutDlg::~TSndAboutDlg() { timer_.stop(); }

void TSndAboutDlg::Tick() {
    // The phase may reach 20 here; DrawLogoFrame wraps it to 0 before use. At 100 ms a tick, a
    // full colour cycle takes 2 seconds.
    ++ringPhase;
    DrawLogoFrame();
}

void TSndAboutDlg::DrawLogoFrame() {
    // The centre wanders over and around the logo, bouncing off a margin.
    centerX += velocityX;
    centerY += velocityY;
    // The sign is forced, not flipped: a centre that is still outside after one step keeps heading
    // inwards instead of turning back out and sticking at the margin.
    if (centerX < -50) velocityX = std::fabs(velocityX);
    if (centerX > float(logoWidth + 50)) velocityX = -std::fabs(velocityX);
    if (centerY < -30) velocityY = std::fabs(velocityY);
    if (centerY > float(logoHeight + 30)) velocityY = -std::fabs(velocityY);

    if (ringPhase > 19) ringPhase = 0;
    // Cut towards zero.
    const int cx = static_cast<int>(centerX);
    const int cy = static_cast<int>(centerY);
    {
        // The old picture needs no clearing, because the first circle reaches past the farthest
        // corner and covers it. The smaller circles then paint over the larger, which is why
        // LogoRings lists them largest first.
        QPainter p(&ringsDC);
        p.setRenderHint(QPainter::Antialiasing, false);
        for (const LogoRing& ring : LogoRings(cx, cy, ringPhase, logoWidth, logoHeight)) {
            const QColor c = QColor::fromRgb(ringColors[std::clamp(ring.colour, 0, 10)]);
            p.setPen(c);
            p.setBrush(c);
            p.drawEllipse(QPoint(cx, cy), ring.radius, ring.radius);
        }
    }
    Compose();
}

void TSndAboutDlg::Compose() {
    composedDC = ComposeLogo(ringsDC, maskDC, backgroundDC, logoDC);
    update(LogoRect());
}

void TSndAboutDlg::paintEvent(QPaintEvent* e) {
    QDialog::paintEvent(e);
    if (!backgroundTaken) {
        // What the dialog paints under the logo: its own background.
        backgroundDC.fill(palette().color(backgroundRole()));
        backgroundTaken = true;
        // Composed directly and not through Compose, whose update() would queue another repaint
        // from inside this one.
        composedDC = ComposeLogo(ringsDC, maskDC, backgroundDC, logoDC);
    }
    QPainter p(this);
    p.drawImage(logoX, logoY, composedDC);
}

void TSndAboutDlg::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    switch (e->type()) {
    case QEvent::ActivationChange:
        // The animation runs only while the box is the active window.
        if (isActiveWindow())
            timer_.start();
        else
            timer_.stop();
        break;
    case QEvent::PaletteChange: DrawLogoFrame(); break;
    default: break;
    }
}

}  // namespace sl
