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
#include "view/ColumnScan.h"
#include "view/Shared.h"
#include "view/Wnd1.h"

using sl::raster::FillRect;
using sl::raster::Line;
using sl::raster::Mode;

namespace {

int Trunc(double v) { return static_cast<int>(v); }  // toward zero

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

struct Label {
    int x, y;
    QString text;
};

}  // namespace

void TWnd1::LoadColors() {
    for (int i = 0; i < 5; ++i) colors[i] = sl::g_display.colour[i];
}

void TWnd1::DataChanged(std::uint32_t first, std::uint32_t last) {
    // A change of every frame costs a new summary anyway; it is built when
    // next drawn, so that it is never built while the setting is off.
    if (!wave || !wave->length || (first == 0 && last >= wave->length - 1) || !peaks.Describes(*wave))
        peaks.Reset();
    else
        peaks.Update(first, last);
}

const sl::PeakSummary* TWnd1::Peaks() {
    if (!wave || SilenceDeferred()) return nullptr;  // nothing to read yet
    if (peaks.Describes(*wave) || peaks.Build(*wave)) return &peaks;
    return nullptr;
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
        const int decades = std::clamp(n, 0, 10);  // a 32-bit length has at most 10
        // Ticks straight into the picture: there may be one per pixel column.
        QRgb* const bits = reinterpret_cast<QRgb*>(img.bits());
        const qsizetype stride = img.bytesPerLine() / qsizetype(sizeof(QRgb));
        auto drawTick = [&](int x, int k) {
            if (x < 0 || x >= W) return;
            for (int y = 0; y < k && y < H; ++y) bits[y * stride + x] = col[1];
            for (int y = H - 1; y > H - 1 - k && y >= 0; --y) bits[y * stride + x] = col[1];
        };
        // Labels. The spacing g[i] = 10^i s zoom grows with the decade i and
        // so does the level a decade requires (0, then i + 5); the level of
        // a mark is its tick length, or i + 5 for the largest decade i >= 3
        // whose unit 10^i D divides M. So a mark is labelled exactly when the
        // first decade i0 with room (lw < g[i0]) exists and, for i0 > 0, M
        // is a multiple of 10^i0 D.
        int firstRoom = decades;  // i0; `decades`: no decade has room
        long long labelUnit = D;
        const long long unit10 = 10 * D, unit100 = 100 * D;
        long long rest10 = 0, rest100 = 0, restLabel = 0;
        double j = F, s = 1, prev = -1;
        long long M = 0;
        bool found = false;
        // The first mark: a label value that is a multiple of D.
        while (j <= double(E) - 1) {
            const double L = ms ? FrameTime(std::uint32_t(j)) * 0.1 : j;
            if (static_cast<long long>(L) % D == 0 && L != prev) {
                found = true;
                s = ms ? double(D) * wave->rate * 0.001 : double(D);
                M = static_cast<long long>(L);
                prev = L;
                for (int i = 0; i < decades; ++i)
                    if (lw < std::pow(10.0, i) * s * z) {
                        firstRoom = i;
                        labelUnit = static_cast<long long>(std::trunc(std::pow(10.0, i) * double(D)));
                        break;
                    }
                rest10 = M % unit10;
                rest100 = M % unit100;
                restLabel = M % labelUnit;
                break;
            }
            j += s;
        }
        // From there on every step lands on a mark. The marks are taken a
        // pixel column at a time: of those in one column only the longest
        // tick shows, and at most one of them is labelled (labelled marks
        // are more than lw pixels apart). M grows by D from mark to mark.
        auto xOf = [&](double frame) { return Trunc(double(X0) + double(float((frame - F) * z))); };  // FrameToX
        auto marksBefore = [D](long long rest, long long unit) { return ((unit - rest) % unit) / D; };
        const double jEnd = double(E) - 1;
        while (found && s > 0 && j <= jEnd) {
            const double jf = std::trunc(j);
            const int x = xOf(jf);
            // The first frame right of column x.
            double next = std::max(jf + 1, std::ceil(double(F) + (double(x) + 1 - X0) / z));
            while (next - 1 > jf && xOf(next - 1) > x) next -= 1;
            while (xOf(next) <= x) next += 1;
            long long t = 0;  // marks in this column
            // Marks are summed up one by one, as the fraction of a step adds
            // up. Only where thousands fall into one column (a sampling rate
            // of a few Hz) they are counted in one go, so drawing stays quick.
            const double span = std::min(next, jEnd + 1) - j;
            if (span > 4096 * s) {
                const double bulk = std::floor(span / s) - 2;
                t += static_cast<long long>(bulk);
                j += bulk * s;
            }
            do {
                ++t;
                j += s;
            } while (j <= jEnd && j < next);
            const int k = marksBefore(rest100, unit100) < t ? 7 : marksBefore(rest10, unit10) < t ? 6 : 3;
            drawTick(x, k);
            if (firstRoom < decades) {
                const long long first = firstRoom == 0 ? 0 : marksBefore(restLabel, labelUnit);
                if (first < t) labels.push_back({x + 2, 5, QString::number(M + first * D)});
            }
            M += t * D;
            rest10 = (rest10 + t * D) % unit10;
            rest100 = (rest100 + t * D) % unit100;
            restLabel = (restLabel + t * D) % labelUnit;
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
        // P and the step are single precision, so that at zoom 0.1 and p = 50
        // exactly every fifth frame is drawn.
        const float P = float(sl::g_display.precision * 0.01);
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
        const bool every = zoom >= P;
        auto xOf = [&](std::uint32_t r) { return Trunc(double(X0) + double(float(double(r - F) * z))); };
        const std::int32_t silence = SilenceDeferred() ? std::int32_t(c) : -1;
        if (sl::g_display.envelope && zoom < 1) {
            // A column of one frame keeps its bar from the centre; one of
            // several shows the span from its lowest to its highest sample.
            auto column = [&](int x, std::int32_t lo, std::int32_t hi, bool single) {
                if (single) return bar(x, lo, hi);
                const int top = std::max(yOf(hi), 16);
                const int bottom = std::min(yOf(lo) + U, H - 16);
                if (top < bottom) FillRect(img, x, top, x + 1, bottom, col[0]);
            };
            sl::EnvelopeColumns(*wave, Peaks(), std::uint16_t(channel), F, last, W - 1, xOf, column, silence);
        } else {
            sl::ScanColumns(*wave, std::uint16_t(channel), F, last, every, double(P / zoom), W - 1, merge, xOf, bar,
                            silence);
        }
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
            if (left < right)
                FillRect(bmpView, left, -1, right + 1, H + 1, c5, Mode::MergePenNot);
            else
                Line(bmpView, left, -1, left, H + 1, c5, Mode::MergePenNot);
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
