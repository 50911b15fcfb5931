// TWnd1: the two pictures (waveform, composed view) and their drawing.
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/qt/Colours.h"
#include "platform/qt/Raster.h"
#include "view/Shared.h"
#include "view/Wnd1.h"

using sl::raster::FillRect;
using sl::raster::Line;
using sl::raster::Mode;

namespace {

int Trunc(double v) { return int(std::trunc(v)); }

QFont LabelFont() {
    QFont f;
    // Asked for by name; where it is missing, a Japanese Gothic face.
    f.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAPGothic"),
                   QStringLiteral("VL PGothic")});
    f.setPixelSize(11);
    f.setWeight(QFont::Normal);
    f.setStyleHint(QFont::SansSerif);
    f.setStyleStrategy(QFont::NoAntialias);  // label pixels in exactly c2
    return f;
}

// Unsigned sample value of frame r, channel ch, straight from the block.
inline std::int32_t Sample(const WaveData& w, std::uint32_t r, std::uint16_t ch) {
    const std::size_t i = std::size_t(r) * w.channels + ch;
    if (w.bits == 8) return w.data[i];
    const std::uint8_t* p = w.data + 2 * i;
    return std::int32_t(std::int16_t(std::uint16_t(p[0] | (p[1] << 8)))) + 32768;
}

struct Label {
    int x, y;
    QString text;
};

}  // namespace

void TWnd1::LoadColors() {
    for (int i = 0; i < 5; ++i) colors[i] = sl::g_display.colour[i];
}

void TWnd1::ReleasePictures() {
    bmpWave = QImage();
    bmpView = QImage();
}

void TWnd1::CreatePictures(int width, int height) {
    ReleasePictures();
    if (width < 1 || height < 1) return;
    const QRgb background = sl::ResolveColour(colors[2], palette()).rgb();
    bmpWave = QImage(width, height, QImage::Format_RGB32);
    bmpView = QImage(width, height, QImage::Format_RGB32);
    bmpWave.fill(background);
    bmpView.fill(background);
}

void TWnd1::Redraw() {
    if (bmpWave.isNull() || bmpView.isNull() || !wave || !wave->length) return;
    if (bmpWave.width() != ClientWidth() || bmpWave.height() != ClientHeight()) {
        CreatePictures(ClientWidth(), ClientHeight());
        if (bmpWave.isNull()) return;
    }
    const QPalette pal = palette();
    QRgb col[5];
    for (int i = 0; i < 5; ++i) col[i] = sl::ResolveColour(colors[i], pal).rgb();
    QImage& img = bmpWave;
    const int W = img.width(), H = img.height();
    const double c = wave->Centre();
    const int h = H / 2, m = (H - 32) / 2, q = (H - 32) / 4;
    const double u = UnitHeight();
    const std::uint32_t F = FirstVisibleFrame();
    const int X0 = FirstVisibleX();
    const double z = zoom;
    const std::uint32_t last = wave->length - 1;

    FillRect(img, 0, 0, W, H, col[2]);
    const int w = z >= 1 ? int(std::ceil(z)) : 1;

    // Grid: maximum, +0.5, -0.5 and minimum levels, the ends of the buffer.
    int xe = std::min(FrameToX(last), W - 1);
    if (z > 1) xe = Trunc(xe + z - 1);
    Line(img, X0, h - m, xe, h - m, col[3]);
    Line(img, X0, h - q, xe, h - q, col[3]);
    Line(img, X0, Trunc(h + q + u), xe, Trunc(h + q + u), col[3]);
    Line(img, X0, Trunc(h + m + u - 1), xe, Trunc(h + m + u - 1), col[3]);
    if (X0 > 0) Line(img, X0, h - m, X0, Trunc(h + m + u), col[3]);
    if (xe < W - 1) Line(img, xe, h - m, xe, Trunc(h + m + u), col[3]);

    // Time ruler with its ticks and labels, amplitude labels at frame 0.
    std::vector<Label> labels;
    const std::uint32_t E = XToFrame(W);
    if (W > 1 && E >= 2 && F <= E - 1) {
        const QFont font = LabelFont();
        const QFontMetrics fm(font);
        const double t = fm.height();
        if (F == 0) {
            const int xl = FrameToX(0) - 14;
            labels.push_back({xl, Trunc(16 - 0.2 * t), QStringLiteral("  1")});
            labels.push_back({xl, Trunc(h - 0.5 * t), QStringLiteral("  0")});
            labels.push_back({xl, Trunc(H - 16 - 0.8 * t), QStringLiteral("-1")});
        }
        const int lw = fm.horizontalAdvance(QString::number(last)) + 3;
        const int n = last == 0 ? 1 : Trunc(std::ceil(std::log10(double(last))));
        const bool ms = sl::g_display.timeInMs;
        const long long D = ms ? 10 : 100;
        std::vector<double> g(std::size_t(std::max(n, 0)));
        double j = F, s = 1, prev = -1;
        bool started = false;  // once the first mark is found every step is one
        long long M = 0;
        while (j <= double(E) - 1) {
            const std::uint32_t jf = std::uint32_t(j);
            const double L = ms ? FrameTime(jf) * 0.1 : j;
            if (!started && !(static_cast<long long>(L) % D == 0 && L != prev)) {
                j += s;
                continue;
            }
            if (!started) {
                started = true;
                s = ms ? double(D) * wave->rate * 0.001 : double(D);
                M = static_cast<long long>(L);
                for (int i = 0; i < n; ++i) g[i] = std::pow(10.0, i) * s * z;
            }
            int k = 3;
            if (M % (10 * D) == 0) k = 6;
            if (M % (100 * D) == 0) k = 7;
            int v = k;
            for (int i = n - 1; i >= 3; --i)
                if (M % static_cast<long long>(std::trunc(std::pow(10.0, i) * double(D))) == 0) {
                    v = i + 5;
                    break;
                }
            prev = L;
            const int x = FrameToX(jf);
            Line(img, x, 0, x, k, col[1]);
            Line(img, x, H - 1, x, H - 1 - k, col[1]);
            for (int i = 0; i < n; ++i) {
                const int required = i == 0 ? 0 : i + 5;
                if (lw < g[i] && required <= v) {
                    labels.push_back({x + 2, 5, QString::number(M)});
                    break;
                }
            }
            M += D;
            j += s;
            if (s <= 0) break;
        }
        QPainter p(&img);
        p.setFont(font);
        p.setPen(QColor::fromRgb(col[1]));
        p.setBackgroundMode(Qt::TransparentMode);
        for (const Label& l : labels) p.drawText(l.x, l.y + fm.ascent(), l.text);
    }

    // Waveform bars from the centre line. Frames that fall into one pixel
    // column are merged into one bar: each bar contains the centre row, so
    // their union is the bar from the highest to the lowest drawn value.
    if (wave->data && channel < wave->channels) {
        const int U = Trunc(u);
        const double P = sl::g_display.precision * 0.01;
        const double ky = double(H - 32) / (2 * c);  // exact: 2c is a power of two
        auto yOf = [&](std::int32_t v) { return Trunc(h - (double(v) - c) * ky); };
        auto bar = [&](int x, std::int32_t lo, std::int32_t hi) {
            int top = std::min(h, yOf(hi));
            int bottom = std::max(h, yOf(lo)) + U;
            if (top < 16) top = 16;
            if (bottom > H - 16) bottom = H - 16;
            if (top != bottom) FillRect(img, x, top, x + w, bottom, col[0]);
        };
        const bool merge = h >= 17 && h + U <= H - 16;
        const std::uint16_t ch = std::uint16_t(channel);
        std::uint32_t r = F;
        int prevX = INT_MIN;
        int runX = INT_MIN;
        std::int32_t runLo = 0, runHi = 0;
        const bool every = z >= P;
        const double step = P / z;
        while (r <= last && prevX <= W - 1) {
            const std::int32_t v = Sample(*wave, r, ch);
            const int x = Trunc(double(X0) + double(float(double(r - F) * z)));
            if (!merge) {
                bar(x, v, v);
            } else if (x == runX) {
                runLo = std::min(runLo, v);
                runHi = std::max(runHi, v);
            } else {
                if (runX != INT_MIN) bar(runX, runLo, runHi);
                runX = x;
                runLo = runHi = v;
            }
            prevX = x;
            if (every) {
                ++r;
            } else {
                const double next = std::trunc(double(r) + step);
                if (next > double(last)) break;
                r = std::uint32_t(next);
            }
        }
        if (merge && runX != INT_MIN) bar(runX, runLo, runHi);
    }
    Compose();
}

void TWnd1::Compose() {
    UpdateCursor();
    if (bmpWave.isNull() || bmpView.isNull() || bmpWave.size() != bmpView.size()) return;
    std::memcpy(bmpView.bits(), bmpWave.constBits(), std::size_t(bmpWave.sizeInBytes()));
    const QPalette pal = palette();
    const QRgb c4 = sl::ResolveColour(colors[3], pal).rgb();
    const QRgb c5 = sl::ResolveColour(colors[4], pal).rgb();
    const int W = bmpView.width(), H = bmpView.height();
    const std::uint32_t F = FirstVisibleFrame();
    if (selStart != selEnd && F < selEnd) {
        const int left = selStart < F ? 1 : FrameToX(selStart);
        if (left < W - 1) {
            const int g = zoom > 1 ? int(std::trunc(zoom - 1)) : 0;
            int right = g + FrameToX(selEnd);
            if (right >= W - 1) right = W - 1;
            if (left < right) FillRect(bmpView, left, -1, right + 1, H + 1, c5, Mode::MergePenNot);
            else Line(bmpView, left, -1, left, H + 1, c5, Mode::MergePenNot);
        }
    }
    if (selStart == selEnd && selStart >= F) {
        const int x = FrameToX(selStart);
        if (x <= W - 1) Line(bmpView, x, 0, x, H, c5);
    }
    if (!fActive) sl::raster::XorDotGrid(bmpView, 9, 3, c4);
    viewport()->update();
}

void TWnd1::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    if (bmpView.isNull()) return;
    p.drawImage(0, 0, bmpView);
}
