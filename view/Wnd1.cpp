// TWnd1: life cycle, coordinate mapping, scrolling, zoom and channel choice.
#include "view/Wnd1.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/SampleFormat.h"
#include "platform/Beep.h"
#include "view/Fx.h"
#include "view/Shared.h"

namespace {

// Truncates toward zero into an unsigned frame index, saturating.
std::uint32_t ToFrame(double v) {
    // Written as a negated test so that NaN, which fails every comparison, also gives 0 and never
    // reaches the cast.
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return std::uint32_t(v);
}

// Truncates toward zero into an int, saturating (pixels never get this far).
int ToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return int(v);
}

}  // namespace

TWnd1::TWnd1(QWidget* parent, int number, sl::MessageTarget* main, sl::MessageTarget* frame)
    : QAbstractScrollArea(parent) {
    mainWnd = main;
    wndNumber = std::int16_t(number);
    hwndFrame = frame;
    setFrameStyle(QFrame::Panel | QFrame::Sunken);  // the sunken client edge
    setLineWidth(2);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBar()->setRange(0, 0);
    ScrollBar()->setSingleStep(1);
    ScrollBar()->setFocusPolicy(Qt::NoFocus);
    connect(ScrollBar(), &QScrollBar::valueChanged, this, &TWnd1::ScrollBarMoved);
    // Qt no longer clears the viewport before a paint, so paintEvent has to cover every pixel it
    // is asked for.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(true);  // the cursor time follows every move
    viewport()->setFocusPolicy(Qt::NoFocus);
    hCursorEdit = MakeEditCursor();
    hCursorSelect = MakeSelectCursor();
    LoadColors();
    fx = new TFx(0);
    NewData(100, 8, 1, 11025);
}

TWnd1::~TWnd1() {
    ReleasePictures();
    delete fx;
}

void TWnd1::Notify(std::uintptr_t code, std::intptr_t lParam) { sl::Send(mainWnd, sl::MSG_NOTIFY, code, lParam); }

// The order matters: the range is computed from the zoom, the position from the range and thumb,
// and the picture from all of them.
void TWnd1::RefreshAfterResize() {
    FitZoom();
    UpdateScrollRange();
    UpdateScrollPos();
    Redraw();
}

void TWnd1::OnChanged(const sl::DocChange& change) {
    // The envelope's summary follows every change of the samples.
    if (change.kind == sl::DocChange::Whole) {
        DataChanged();
        RefreshAfterResize();
        return;
    }
    if (change.kind == sl::DocChange::Selection) {
        if (!holdPicture_) Compose();  // the waveform itself is as it was
        return;
    }
    // `end` is exclusive here while DataChanged takes an inclusive last frame: 10 to 20 becomes
    // 10..19. The test skips empty changes and keeps `end - 1` from wrapping below 0.
    if (change.end > change.first) DataChanged(change.first, change.end - 1);
    Redraw();
}

QScrollBar* TWnd1::ScrollBar() const { return horizontalScrollBar(); }
int TWnd1::ClientWidth() const { return viewport()->width(); }
int TWnd1::ClientHeight() const { return viewport()->height(); }

// ---- data ---------------------------------------------------------------------

void TWnd1::NewData(std::uint32_t length, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate) {
    // An empty buffer would leave nothing to map: it falls back like a failure.
    if (length == 0 || !MakeSilence(length, bits, channels, rate)) wave->Make(1, 8, 1, 11025);
    ResetView();
}

bool TWnd1::LoadFile(const char* path) {
    // A file that reads well but holds no frames counts as a failure too, since the mapping needs
    // at least one frame.
    if (path && wave->Read(path) && wave->length > 0 && wave->data) {
        ResetView();
        return true;
    }
    sl::Beep();
    NewData(1, 8, 1, 11025);
    return false;
}

void TWnd1::ResetView() {
    DataChanged();
    sl::generatorRate = wave->rate;
    zoom = 1.0f;
    zoomSaved = 1.0f;
    fFit = false;
    ResetDocument();
    UpdateScrollRange();
    // UpdateScrollRange keeps the thumb's old relative place, so fresh data needs the thumb put
    // back to 0 before UpdateScrollPos reads it.
    SetThumb(0);
    UpdateScrollPos();
    Redraw();
}

// ---- mapping ------------------------------------------------------------------

std::uint32_t TWnd1::FirstVisibleFrame() const {
    const double z = zoom;
    if (LEFT_MARGIN / z > double(scrollPos)) return 0;
    // The view starts LEFT_MARGIN pixels before scrollPos. At zoom 2 and scrollPos 100 that is 8.5
    // frames earlier, 91.5, truncated to frame 91.
    return ToFrame(double(scrollPos) - LEFT_MARGIN / z);
}

int TWnd1::FirstVisibleX() const {
    const double z = zoom;
    // Near the start there are too few frames to fill the margin, so frame 0 moves right instead:
    // scrollPos 3 at zoom 2 puts it at x 11, and frame 3 at 17.
    if (LEFT_MARGIN / z > double(scrollPos)) return ToInt(LEFT_MARGIN - z * double(scrollPos));
    return 0;
}

int TWnd1::FrameToX(std::uint32_t s) const {
    // The signed 64-bit difference cannot wrap for an earlier frame. ForEachRulerMark in
    // view/TimeRuler.h repeats this rounding through float; change both together, or ticks may
    // land a column away from their frames.
    const float r = float(double(std::int64_t(s) - std::int64_t(FirstVisibleFrame())) * double(zoom));
    return ToInt(double(FirstVisibleX()) + double(r));
}

std::uint32_t TWnd1::XToFrame(int x) const {
    const int x0 = FirstVisibleX();
    // Points in the blank margin left of frame 0 map to the first visible frame. In a client
    // narrower than x0 the difference below turns negative, and ToFrame makes that 0.
    x = std::min(std::max(x, x0), ClientWidth());
    const std::uint32_t s = ToFrame(double(FirstVisibleFrame()) + double(x - x0) / double(zoom));
    const std::uint32_t last = wave && wave->length ? wave->length - 1 : 0;
    return std::min(s, last);
}

int TWnd1::ValueToY(std::int32_t v) const {
    const int H = ClientHeight();
    const double c = wave ? wave->Centre() : 128.0;
    // Leaves 16 pixels free above and below the full swing. With height 288 and centre 128, value
    // 128 lies at y 144 and value 0 at 272.
    return ToInt(H / 2 - double(H - 32) * (double(v) - c) / (2 * c));
}

double TWnd1::UnitHeight() const {
    const double c = wave ? wave->Centre() : 128.0;
    return std::max(1.0, double(ClientHeight() - 32) / (2 * c));
}

std::int32_t TWnd1::YToValue(int y) const {
    const int H = ClientHeight();
    const int h = H / 2;
    const double c = wave ? wave->Centre() : 128.0;
    const double u = UnitHeight();
    double yy = y;
    // Points more than one value step below the middle are moved up a step first. With height 544
    // and centre 128 a step is 2 pixels and the middle 272: y 277 becomes 275 and gives 126, where
    // the plain division would give 125.
    if (yy > h + u) yy = std::trunc(yy - u);
    double v = std::trunc(2 * c * (h - yy) / double(H - 32) + c);
    // Only the middle row gives 0/0 at that height; the other rows give an infinity, which the
    // clamp below turns into 0 or the top value.
    if (std::isnan(v)) v = c;  // a client exactly 32 pixels high
    const double top = double(sl::sample::Top(wave ? wave->bits : 16));
    return std::int32_t(std::clamp(v, 0.0, top));
}

double TWnd1::FrameTime(std::uint32_t s) const {
    return wave && wave->rate ? double(s) * 10000.0 / double(wave->rate) : 0.0;
}

// ---- scrolling ----------------------------------------------------------------

void TWnd1::SetThumb(int value) {
    // setValue emits valueChanged before it returns, and the flag makes ScrollBarMoved ignore it.
    // The move is then not counted as the user's, and the caller has to update scrollPos and
    // redraw itself.
    settingScroll = true;
    ScrollBar()->setValue(value);
    settingScroll = false;
}

void TWnd1::ScrollBarMoved(int) {
    if (settingScroll) return;
    ++userScrolls;
    UpdateScrollPos();
    Redraw();
}

void TWnd1::scrollContentsBy(int, int) {
    // The picture is redrawn from the new position; nothing is scrolled.
}

void TWnd1::UpdateScrollRange() {
    QScrollBar* sb = ScrollBar();
    auto noRange = [&] {
        scrollPos = 0;
        // Shrinking the range can move the thumb and emit valueChanged, which must not pass for a
        // scroll by the user.
        settingScroll = true;
        sb->setRange(0, 0);
        settingScroll = false;
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        Notify(sl::NOTIFY_POSITION, wndNumber);
    };
    if (!wave) return noRange();
    const double z = zoom;
    const double total = double(wave->length) * z + LEFT_MARGIN;
    const int W = ClientWidth() - 2;
    // Only the width decides whether a bar is needed, while showing or hiding the horizontal bar
    // changes only the client's height. A resize caused by the policy change therefore comes to
    // the same answer.
    if (W >= total) return noRange();
    const int oldRange = sb->maximum() - sb->minimum();
    // Taken before setRange, which may clamp the value: the thumb keeps its relative place when
    // the zoom or the length changes.
    const double f = oldRange ? double(sb->value()) / oldRange : 0.0;
    // For 10000 frames at zoom 1 and W 798 this is 9236 / 5 = 1847 units. Long buffers stop at
    // SCROLL_RANGE_MAX, and a unit then covers more than SCROLL_UNIT pixels.
    std::uint32_t range = ToFrame(std::trunc(double(wave->length) * z + 2 * LEFT_MARGIN - W)) / SCROLL_UNIT;
    range = std::clamp<std::uint32_t>(range, 1, SCROLL_RANGE_MAX);
    // A tenth of the width, cut to whole frames: W 798 at zoom 2 gives 39 frames, so 78, which is
    // then used as a number of scroll units.
    const double page = std::trunc(z * std::trunc(W / (10 * z)));
    settingScroll = true;
    sb->setRange(0, int(range));
    sb->setPageStep(std::clamp(ToInt(page), 1, std::numeric_limits<int>::max()));
    sb->setSingleStep(1);
    // Moves only the thumb; scrollPos stays as it was until UpdateScrollPos derives it from this
    // value.
    sb->setValue(ToInt(std::trunc(range * f)));
    settingScroll = false;
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Notify(sl::NOTIFY_POSITION, wndNumber);
}

std::uint32_t TWnd1::ScrollPosOf(int thumb) const {
    const QScrollBar* sb = ScrollBar();
    const int range = sb->maximum() - sb->minimum();
    const std::uint32_t length = wave ? wave->length : 0;
    // Spreads the whole buffer over the range: thumb 1000 of 1847 with 10000 frames gives frame
    // 5414. The thumb at its maximum gives `length`, which the next line cuts to the last frame.
    const std::uint32_t pos = range ? ToFrame(std::trunc(double(thumb) / range * length)) : 0;
    return length && pos > length - 1 ? length - 1 : pos;
}

void TWnd1::UpdateScrollPos() {
    scrollPos = ScrollPosOf(ScrollBar()->value());
    Notify(sl::NOTIFY_POSITION, wndNumber);
}

bool TWnd1::PageTo(std::uint32_t frame) {
    const QScrollBar* sb = ScrollBar();
    const int low = sb->minimum(), high = sb->maximum();
    if (fFit || high <= low || !wave || frame >= wave->length) return false;
    // The first test has to come first, as FrameToX expects a frame not before the first visible
    // one. A frame left of the view never pages.
    if (frame < FirstVisibleFrame() || FrameToX(frame) < ClientWidth()) return false;
    // The last thumb value whose position is not past the frame (positions
    // grow with the value).
    int lo = low, hi = high;
    while (lo < hi) {
        // Rounded up so that `lo = mid` always makes progress; rounded down, the loop would never
        // end once hi is lo + 1.
        const int mid = lo + (hi - lo + 1) / 2;
        if (ScrollPosOf(mid) <= frame)
            lo = mid;
        else
            hi = mid - 1;
    }
    // The frame then sits LEFT_MARGIN + (frame - position) * zoom pixels in;
    // beyond the view when a unit is wider than it.
    if (lo < high && LEFT_MARGIN + double(frame - ScrollPosOf(lo)) * zoom >= ClientWidth()) ++lo;
    // With the thumb already at its best place nothing is redrawn, and the caller learns that the
    // view did not move.
    if (lo == sb->value()) return false;
    // Goes through SetThumb so that paging during a playback does not raise userScrolls.
    SetThumb(lo);
    UpdateScrollPos();
    Redraw();
    return true;
}

void TWnd1::Follow(const TWnd1& leader) {
    if (fFit) return;
    const QScrollBar* lsb = leader.ScrollBar();
    const int leaderRange = lsb->maximum() - lsb->minimum();
    int thumb = lsb->value();
    // At equal zoom the thumb value is copied as it is, and the scroll bar bounds it to its own
    // range. Otherwise the relative place is kept: 500 of 1000 in the leader becomes 150 in a
    // range of 300.
    if (zoom != leader.zoom) {
        const double f = leaderRange ? double(lsb->value()) / leaderRange : 0.0;
        thumb = ToInt(std::trunc((ScrollBar()->maximum() - ScrollBar()->minimum()) * f));
    }
    if (thumb != ScrollBar()->value()) ++userScrolls;  // the other view's scroll
    SetThumb(thumb);
    UpdateScrollPos();
    Redraw();
}

// ---- zoom and channel --------------------------------------------------------------

bool TWnd1::Zoom(int direction) {
    if (fFit) return false;
    bool further = true;
    if (direction == ZOOM_IN) {
        if (zoom >= 1) {
            zoom = zoom + 1;
        } else {
            zoom = zoom * 2;
            // Makes every way up stop at 1: doubling from 0.01 reaches 0.64, and the next step
            // would otherwise jump to 1.28.
            if (zoom > 1) zoom = 1;
        }
        if (zoom >= ZOOM_MAX) {
            zoom = ZOOM_MAX;
            further = false;
        }
    } else if (direction == ZOOM_OUT) {
        if (zoom > 1) {
            zoom = zoom - 1;
            if (zoom < 1) zoom = 1;
        } else {
            zoom = zoom * 0.5f;
        }
        if (zoom <= ZOOM_MIN) {
            zoom = ZOOM_MIN;
            further = false;
        }
    }
    UpdateScrollRange();
    UpdateScrollPos();
    Redraw();
    return further;
}

// Looks at the limits alone; in fit mode Zoom refuses even where this returns true.
bool TWnd1::CanZoom(int direction) const {
    if (direction == ZOOM_IN) return zoom < ZOOM_MAX;
    if (direction == ZOOM_OUT) return zoom > ZOOM_MIN;
    return true;
}

void TWnd1::ToggleFit() {
    if (fFit) {
        zoom = zoomSaved;
        fFit = false;
    } else {
        zoomSaved = zoom;
        // Has to be set before FitZoom, which leaves the zoom unchanged outside fit mode.
        fFit = true;
        FitZoom();
    }
    UpdateScrollRange();
    UpdateScrollPos();
    Redraw();
}

void TWnd1::FitZoom() {
    if (!wave || !wave->length) {
        zoom = 1.0f;
        return;
    }
    if (!fFit) return;
    // Taking off 36 pixels covers the left margin and the 2 pixels UpdateScrollRange subtracts, so
    // a fitted view gets no scroll bar. ZOOM_MIN does not apply here: 400000 frames in 836 pixels
    // give 0.002.
    const double z = double(ClientWidth() - 36) / wave->length;
    // A client of 36 pixels or less would give no positive zoom to map with.
    zoom = z > 0 ? float(z) : 1.0f;
}

void TWnd1::SetChannel(int ch) {
    SelectChannel(ch);
    UpdateScrollRange();
    UpdateScrollPos();
    Redraw();
}

bool TWnd1::ShowsChannel(int query) const {
    if (query == 2) return wave && wave->channels == 2;
    return channel == query;
}

void TWnd1::SetMouseMode(std::int32_t mode) {
    mouseMode = mode;
    UpdateCursor();
}

// ---- events ---------------------------------------------------------------------

void TWnd1::resizeEvent(QResizeEvent*) {
    FitZoom();
    // The pictures must have the new client size before Redraw fills them.
    CreatePictures(ClientWidth(), ClientHeight());
    UpdateScrollRange();
    Redraw();
}

void TWnd1::changeEvent(QEvent* e) {
    QAbstractScrollArea::changeEvent(e);
    // The pictures hold finished pixels, so a new palette or style shows in them only once they
    // are drawn again.
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange ||
        e->type() == QEvent::StyleChange)
        Redraw();
}
