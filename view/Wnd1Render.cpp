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
#include "view/TimeRuler.h"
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

// The device columns [left, left + width) of the line at client column x,
// by the raster helpers' rule for a line, and the logical columns
// [from, to) that cover them.
struct LineColumns {
    int left, width, from, to;
    LineColumns(int x, qreal ratio)
        : left(sl::raster::Device(x, ratio)),
          width(sl::raster::LineWidth(ratio)),
          from(int(std::floor(left / ratio))),
          to(int(std::ceil((left + width) / ratio))) {}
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

void TWnd1::FramesRecorded(std::uint32_t first, std::uint32_t last) {
    if (!wave || !wave->length || first > last) return;
    DataChanged(first, last);
    // In view when the frames reach the first visible frame and start left of the right edge.
    if (last >= FirstVisibleFrame() && FrameToX(first) < ClientWidth()) Redraw();
}

void TWnd1::ReleasePictures() {
    bmpWave = QImage();
    bmpView = QImage();
}

void TWnd1::CreatePictures(int width, int height) {
    ReleasePictures();
    if (width < 1 || height < 1) return;
    const QRgb background = sl::ResolveColour(colors[2], palette()).rgb();
    // At the screen's own ratio, so that the picture is shown pixel for pixel.
    const qreal s = viewport()->devicePixelRatioF();
    bmpWave = sl::raster::NewPicture(width, height, s);
    bmpView = sl::raster::NewPicture(width, height, s);
    bmpWave.fill(background);
    bmpView.fill(background);
}

void TWnd1::Redraw() {
    if (bmpWave.isNull() || bmpView.isNull() || !wave || !wave->length) return;
    if (!sl::raster::Fits(bmpWave, ClientWidth(), ClientHeight(), viewport()->devicePixelRatioF())) {
        CreatePictures(ClientWidth(), ClientHeight());
        if (bmpWave.isNull()) return;
    }
    RenderWave(bmpWave);
    Compose();
}

void TWnd1::RenderWave(QImage& img) {
    if (img.isNull() || !wave || !wave->length) return;
    const QPalette pal = palette();
    QRgb col[5];
    for (int i = 0; i < 5; ++i) col[i] = sl::ResolveColour(colors[i], pal).rgb();
    const int W = ClientWidth(), H = ClientHeight();
    const qreal ratio = img.devicePixelRatio();
    const double c = wave->Centre();
    const int h = H / 2, m = (H - 32) / 2, q = (H - 32) / 4;
    const double u = UnitHeight();
    const std::uint32_t F = FirstVisibleFrame();
    const int X0 = FirstVisibleX();
    const double z = zoom;
    const std::uint32_t last = wave->length - 1;

    FillRect(img, 0, 0, W, H, col[2]);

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
        sl::RulerView rv;
        rv.first = F;
        rv.end = E;
        rv.firstX = X0;
        rv.zoom = z;
        rv.rate = wave->rate;
        rv.inMs = sl::g_display.timeInMs;
        rv.labelWidth = fm.horizontalAdvance(QString::number(last)) + 3;
        rv.decades = last == 0 ? 1 : Trunc(std::ceil(std::log10(double(last))));  // a 32-bit length has at most 10
        // Ticks straight into the picture: there may be one per pixel column.
        // A tick of k pixels covers the device rows [0, round(k s)) and
        // [round((H - k) s), the bottom), as a line of the raster helpers would.
        QRgb* const bits = reinterpret_cast<QRgb*>(img.bits());
        const qsizetype stride = img.bytesPerLine() / qsizetype(sizeof(QRgb));
        const int Wd = img.width(), Hd = img.height(), tw = sl::raster::LineWidth(ratio);
        auto drawTick = [&](int x, int k) {
            if (x < 0 || x >= W) return;
            const int x0 = sl::raster::Device(x, ratio), x1 = std::min(x0 + tw, Wd);
            const int top = std::min(sl::raster::Device(k, ratio), Hd);
            const int bottom = std::max(sl::raster::Device(H - k, ratio), 0);
            for (int y = 0; y < top; ++y) std::fill(bits + y * stride + x0, bits + y * stride + x1, col[1]);
            for (int y = bottom; y < Hd; ++y) std::fill(bits + y * stride + x0, bits + y * stride + x1, col[1]);
        };
        sl::ForEachRulerMark(rv, drawTick, [&](int x, long long value) {
            labels.push_back({x + 2, 5, QString::number(value)});
        });
        QPainter p(&img);
        p.setFont(font);
        p.setPen(QColor::fromRgb(col[1]));
        p.setBackgroundMode(Qt::TransparentMode);
        for (const Label& l : labels) p.drawText(l.x, l.y + fm.ascent(), l.text);
    }

    // Waveform bars from the centre line. Frames that fall into one pixel
    // column are merged into one bar: each bar contains the centre row, so
    // their union is the bar from the highest to the lowest drawn value.
    // The bars are worked out in device pixels, as in a picture that many
    // times larger: the zoom, the heights and the precision's step are the
    // device's, so a finer screen shows more of the samples.
    if (wave->data && channel < wave->channels) {
        using sl::raster::Device;
        const double zd = z * ratio;  // device pixels per frame
        const int Wd = img.width(), x0 = Device(X0, ratio), hd = Device(h, ratio);
        const int yTop = Device(16, ratio), yBottom = Device(H - 16, ratio);
        const int wd = zd >= 1 ? int(std::ceil(zd)) : 1;
        const int U = Trunc(u * ratio);
        // P and the step are single precision, so that at zoom 0.1 and p = 50
        // exactly every fifth frame is drawn.
        const float P = float(sl::g_display.precision * 0.01);
        const double ky = double(H - 32) / (2 * c) * ratio;  // exact at ratio 1: 2c is a power of two
        auto yOf = [&](std::int32_t v) { return Trunc(hd - (double(v) - c) * ky); };
        auto bar = [&](int x, std::int32_t lo, std::int32_t hi) {
            int top = std::min(hd, yOf(hi));
            int bottom = std::max(hd, yOf(lo)) + U;
            if (top < yTop) top = yTop;
            if (bottom > yBottom) bottom = yBottom;
            if (top != bottom) sl::raster::FillDeviceRect(img, x, top, x + wd, bottom, col[0]);
        };
        const bool merge = hd >= yTop + 1 && hd + U <= yBottom;
        const bool every = zd >= P;
        auto xOf = [&](std::uint32_t r) { return Trunc(double(x0) + double(float(double(r - F) * zd))); };
        const std::int32_t silence = SilenceDeferred() ? std::int32_t(c) : -1;
        if (sl::g_display.envelope && zd < 1) {
            // A column of one frame keeps its bar from the centre; one of
            // several shows the span from its lowest to its highest sample.
            auto column = [&](int x, std::int32_t lo, std::int32_t hi, bool single) {
                if (single) return bar(x, lo, hi);
                const int top = std::max(yOf(hi), yTop);
                const int bottom = std::min(yOf(lo) + U, yBottom);
                if (top < bottom) sl::raster::FillDeviceRect(img, x, top, x + 1, bottom, col[0]);
            };
            sl::EnvelopeColumns(*wave, Peaks(), std::uint16_t(channel), F, last, Wd - 1, xOf, column, silence);
        } else {
            sl::ScanColumns(*wave, std::uint16_t(channel), F, last, every, double(P / float(zd)), Wd - 1, merge, xOf,
                            bar, silence);
        }
    }
}

void TWnd1::Compose() {
    UpdateCursor();
    if (bmpWave.isNull() || bmpView.isNull() || bmpWave.size() != bmpView.size()) return;
    std::memcpy(bmpView.bits(), bmpWave.constBits(), std::size_t(bmpWave.sizeInBytes()));
    const QPalette pal = palette();
    const QRgb c4 = sl::ResolveColour(colors[3], pal).rgb();
    const QRgb c5 = sl::ResolveColour(colors[4], pal).rgb();
    const int W = ClientWidth(), H = ClientHeight();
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

int TWnd1::AudioLineX() const {
    if (!lineShown || !wave || lineFrame >= wave->length || lineFrame < FirstVisibleFrame()) return -1;
    const int x = FrameToX(lineFrame);
    return x >= 0 && x < ClientWidth() ? x : -1;
}

void TWnd1::UpdateColumn(int x) {
    if (x < 0) return;
    const LineColumns c(x, viewport()->devicePixelRatioF());
    viewport()->update(c.from, 0, c.to - c.from, ClientHeight());
}

void TWnd1::ShowAudioLine(std::uint32_t frame) {
    const int was = AudioLineX();
    lineShown = true;
    lineFrame = frame;
    const int now = AudioLineX();
    if (now == was) return;
    UpdateColumn(was);
    UpdateColumn(now);
}

void TWnd1::HideAudioLine() {
    UpdateColumn(AudioLineX());
    lineShown = false;
}

void TWnd1::paintEvent(QPaintEvent*) {
    // Moved to a screen of another ratio: drawn again for it first.
    if (!bmpView.isNull() && bmpView.devicePixelRatio() != viewport()->devicePixelRatioF()) Redraw();
    QPainter p(viewport());
    if (bmpView.isNull()) return;
    p.drawImage(0, 0, bmpView);
    // The line: its column of the composed picture inverted (seen on any
    // colours), painted over it; the paint is clipped to what was updated.
    const int x = AudioLineX();
    if (x < 0) return;
    const qreal ratio = bmpView.devicePixelRatio();
    const LineColumns c(x, ratio);
    if (c.left >= bmpView.width()) return;
    QImage column = bmpView.copy(c.left, 0, c.width, bmpView.height());
    column.invertPixels();
    p.drawImage(QRectF(c.left / ratio, 0, c.width / ratio, bmpView.height() / ratio), column);
}
