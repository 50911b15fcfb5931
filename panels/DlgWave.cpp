/*
 * Runs the panel where the user picks or draws one cycle of a waveform, sets its period and nudges
 * its amplitude, offset and phase, then asks the main window to write it. The settings live in the
 * pad's TFx object: each control changes it through a small Apply or command method, which then
 * redraws the pad. The arrow buttons paint themselves and emit Command once per press and again
 * while held, and the panel turns the button's id into a change. The period is read again from the
 * controls just before the write request is sent to hwndMain.
 */
#include "panels/DlgWave.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <iterator>

#include "panels/NumberText.h"
#include "panels/Wnd2.h"
#include "platform/qt/Colours.h"
#include "platform/qt/DialogUnits.h"
#include "platform/qt/Raster.h"
#include "platform/qt/WaitCursor.h"
#include "view/Fx.h"
#include "view/Shared.h"

namespace sl {

namespace {

// Both the background the arrows are drawn on and the key WithFace searches for, so a triangle
// filled with this colour would vanish into the button face.
constexpr QRgb kLightGrey = qRgb(192, 192, 192);

// The arrow images: a filled triangle pointing its way on light grey, darker
// when released, lighter when pressed. Up and down are 15 x 10, left and
// right 10 x 15.
QImage ArrowImage(int id) {
    // Ids 1021, 1022, 1027 and 1028 are the up and down pairs, 1023 to 1026 the sideways ones. Any
    // other id yields a plain grey 15 x 10 image.
    const bool vertical = id >= 1021 && id <= 1022 ? true : id >= 1027 && id <= 1028;
    const bool horizontal = id >= 1023 && id <= 1026;
    QImage img(vertical || !horizontal ? QSize(15, 10) : QSize(10, 15), QImage::Format_RGB32);
    img.fill(kLightGrey);
    if (!vertical && !horizontal) return img;
    // In each pair the odd id is the released image and the even one the pressed: 1021 is drawn
    // black, 1022 in grey 96.
    const bool pressedImage = id % 2 == 0;
    const QColor fill = pressedImage ? QColor(96, 96, 96) : QColor(0, 0, 0);
    QPolygon tri;
    switch (id) {
    case 1021:
    case 1022: tri << QPoint(7, 1) << QPoint(13, 8) << QPoint(1, 8); break;  // up
    case 1027:
    case 1028: tri << QPoint(1, 1) << QPoint(13, 1) << QPoint(7, 8); break;  // down
    case 1025:
    case 1026: tri << QPoint(1, 7) << QPoint(8, 1) << QPoint(8, 13); break;  // left
    // Only 1023 and 1024 get here, because ids outside the two ranges have already returned.
    default: tri << QPoint(1, 1) << QPoint(8, 7) << QPoint(1, 13); break;    // right
    }
    QPainter p(&img);
    // Smoothed edges would blend the fill with the grey; WithFace matches the exact grey only, so
    // those pixels would stay as a fringe on another face colour.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(fill);
    p.setBrush(fill);
    p.drawPolygon(tri);
    return img;
}

// Replaces the light grey of an image by `face`.
QImage WithFace(QImage img, QRgb face) {
    for (int y = 0; y < img.height(); ++y) {
        // Reading a line as QRgb needs a 32-bit image, which ArrowImage supplies. The comparison
        // masks out the top byte, so only red, green and blue decide.
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] & 0xFFFFFFu) == (kLightGrey & 0xFFFFFFu)) line[x] = face;
    }
    return img;
}

// The rectangle is in dialog units and is converted to pixels when the panel is built; released
// and pressed are image ids for AddImage.
struct ButtonPlace {
    int id, x, y, cx, cy, released, pressed;
    const char* tip;
};
// Placeholders of the arrow buttons, their two images and their tips.
constexpr ButtonPlace kButtons[6] = {
    {TDlgWave::IdAmplitudeUp, 0, 131, 14, 11, 1021, 1022, "振幅を大きくする"},
    {TDlgWave::IdAmplitudeDown, 0, 143, 14, 11, 1027, 1028, "振幅を小さくする"},
    {TDlgWave::IdOffsetUp, 28, 131, 14, 11, 1021, 1022, "ｵﾌｾｯﾄを上げる"},
    {TDlgWave::IdPhaseLeft, 17, 131, 10, 23, 1025, 1026, "位相を左へずらす"},
    {TDlgWave::IdPhaseRight, 43, 131, 10, 23, 1023, 1024, "位相を右へずらす"},
    {TDlgWave::IdOffsetDown, 28, 143, 14, 11, 1027, 1028, "ｵﾌｾｯﾄを下げる"},
};

// The unit list in its order, and the mode of each entry.
constexpr const char* kUnitTexts[5] = {"ms", "Sample", "Hz", "Select", "Note"};
// Runs parallel to kUnitTexts: the list's index picks the mode here, so both tables must change
// together.
constexpr std::int32_t kUnitModes[5] = {TDlgWave::UnitMs, TDlgWave::UnitSamples, TDlgWave::UnitHz,
                                        TDlgWave::UnitSelection, TDlgWave::UnitNote};
// The position in this table is the kind number handed to TFx::SetKind, so reordering the texts
// would select the wrong waveform.
constexpr const char* kKindTexts[TFx::kKindCount] = {"ﾌﾘｰﾊﾝﾄﾞ", "正弦波", "矩形波", "三角波", "雑音", "直線", "曲線"};

// An arrow as screen readers see it: a button named by its tip, whose press
// action nudges once, as one click does.
class ArrowAccessible : public QAccessibleWidget {
public:
    explicit ArrowAccessible(TWndBtn* b) : QAccessibleWidget(b, QAccessible::Button) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.pressed = Button()->IsPressed();
        return s;
    }
    // The press action comes first, followed by whatever the base class offers, such as setting
    // the focus.
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override {
        if (action == pressAction())
            Button()->Trigger();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    TWndBtn* Button() const { return static_cast<TWndBtn*>(widget()); }
};

// Returning null tells Qt to go on to its other factories, so widgets of other classes keep their
// usual accessible objects.
QAccessibleInterface* ArrowFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("sl::TWndBtn")) return nullptr;
    auto* b = qobject_cast<TWndBtn*>(object);
    return b ? new ArrowAccessible(b) : nullptr;
}

// A dotted rectangle one pixel wide: the keyboard focus on a button.
void DottedRect(QImage& pic, const QRect& r, QRgb colour) {
    // Only pixels with an even x + y are set, which gives the dots. The corners are visited by
    // both loops, but with the same colour and the same test.
    for (int x = r.left(); x <= r.right(); ++x)
        for (int y : {r.top(), r.bottom()})
            if ((x + y) % 2 == 0) pic.setPixel(x, y, colour);
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x : {r.left(), r.right()})
            if ((x + y) % 2 == 0) pic.setPixel(x, y, colour);
}

}  // namespace

// ---- TWndBtn ------------------------------------------------------------------

TWndBtn::TWndBtn(QWidget* parent, int id) : QWidget(parent), commandId(id) {
    // The initialiser of a static local runs once, so the factory is installed with the first
    // button and not again for each of the six.
    static const bool named = [] {
        QAccessible::installFactory(ArrowFactory);
        return true;
    }();
    (void)named;
    resize(200, 200);  // the panel moves it at once
    SetControlId(this, id);
    // In the Tab chain; a click leaves the focus where it is, as on the selection bar's arrows.
    setFocusPolicy(Qt::TabFocus);
    // One interval serves for the first repeat and all later ones; there is no longer initial
    // delay.
    timer_.setInterval(kRepeatMs);
    connect(&timer_, &QTimer::timeout, this, &TWndBtn::SendCommand);
}

// Sends one command without touching pressed or the timer, so nothing is left to release
// afterwards.
void TWndBtn::Trigger() { SendCommand(); }

// The order of calls matters: paintEvent takes image 0 as released and image 1 as pressed. Images
// beyond kMaxImages are dropped. The face colour is baked into the stored image, which is why a
// palette change needs ReloadImages.
void TWndBtn::AddImage(int resourceId) {
    if (imageCount >= kMaxImages) return;
    const QRgb face = ResolveColour(SysColourRef(SYS_BTNFACE), palette()).rgb();
    images[imageCount] = WithFace(ArrowImage(resourceId), face);
    imageIds[imageCount] = resourceId;
    ++imageCount;
}

// The ids are copied out first because AddImage writes imageIds again from slot 0 while it
// rebuilds the images.
void TWndBtn::ReloadImages() {
    int ids[kMaxImages];
    const int n = imageCount;
    std::copy(imageIds, imageIds + n, ids);
    imageCount = 0;
    for (int i = 0; i < n; ++i) AddImage(ids[i]);
    update();
}

// Everything is composed in an off-screen picture and copied to the widget in one go. Held down by
// mouse or key, the button swaps its light and dark edges and moves the arrow one pixel right and
// down.
void TWndBtn::paintEvent(QPaintEvent*) {
    const int w = width(), h = height();
    if (w <= 0 || h <= 0) return;
    const QPalette& pal = palette();
    QImage pic(w, h, QImage::Format_RGB32);
    pic.fill(ResolveColour(SysColourRef(SYS_BTNFACE), pal).rgb());
    QRgb first = ResolveColour(SysColourRef(SYS_3DHILIGHT), pal).rgb();
    QRgb second = ResolveColour(SysColourRef(SYS_3DDKSHADOW), pal).rgb();
    int shift = 0;
    if (pressed || keyDown_) {
        std::swap(first, second);
        shift = 1;
    }
    // A button with a single image shows it in both states.
    const int index = (pressed || keyDown_) && imageCount > 1 ? 1 : 0;
    if (imageCount > 0) {
        const QImage& img = images[index];
        QPainter p(&pic);
        p.drawImage(shift + (w - img.width()) / 2, shift + (h - img.height()) / 2, img);
    }
    raster::Line(pic, 0, h, 0, 0, first);
    raster::Line(pic, 0, 0, w, 0, first);
    raster::Line(pic, w - 1, 0, w - 1, h, second);
    raster::Line(pic, w - 1, h - 1, 0, h - 1, second);
    // The focus rectangle lies two pixels inside each edge; a width or height of 4 or less would
    // leave it empty.
    if (hasFocus() && w > 4 && h > 4)
        DottedRect(pic, QRect(2, 2, w - 4, h - 4), ResolveColour(SysColourRef(SYS_BTNTEXT), pal).rgb());
    QPainter(this).drawImage(0, 0, pic);
}

void TWndBtn::keyPressEvent(QKeyEvent* e) {
    // Space nudges like a click, again with every repeat of the held key.
    if (e->key() != Qt::Key_Space || e->modifiers() != Qt::NoModifier) {
        QWidget::keyPressEvent(e);
        return;
    }
    // Only the first press changes the look. repaint() draws at once, so the button is seen down
    // before the command does its work; update() would wait for the event loop.
    if (!e->isAutoRepeat()) {
        keyDown_ = true;
        repaint();
    }
    SendCommand();
}

// A held key can deliver release events marked as auto-repeat. Taking those as real would pop the
// button up between repeats.
void TWndBtn::keyReleaseEvent(QKeyEvent* e) {
    if (e->key() != Qt::Key_Space || e->isAutoRepeat()) {
        QWidget::keyReleaseEvent(e);
        return;
    }
    keyDown_ = false;
    repaint();
}

void TWndBtn::focusInEvent(QFocusEvent*) { update(); }

// If the focus moves away while Space is down, the release goes to another widget, so the button
// must come up here or it would stay drawn as pressed.
void TWndBtn::focusOutEvent(QFocusEvent*) {
    keyDown_ = false;
    update();
}

// The first command goes out at once, and the timer starts only after it, so the first repeat is
// counted from the end of that step.
void TWndBtn::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || pressed) return;
    pressed = true;
    repaint();
    SendCommand();
    timer_.stop();
    timer_.start();
}

// Qt reports the second press of a quick pair as a double click; without this, every other click
// of a fast series would be lost.
void TWndBtn::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

// Stopping the timer here ends the repeats; a release without a press taken by this button is left
// alone.
void TWndBtn::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !pressed) return;
    pressed = false;
    timer_.stop();
    repaint();
}

void TWndBtn::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::PaletteChange) ReloadImages();
}

// All triggers meet here: mouse, timer, Space and screen readers. An id of -1 or a missing parent
// sends nothing. The second argument is 0 because the panel acts only on that notification.
void TWndBtn::SendCommand() {
    if (commandId != -1 && parentWidget()) emit Command(commandId, 0);
}

// ---- TDlgWave -----------------------------------------------------------------

TDlgWave::TDlgWave(QWidget* parent) : QWidget(parent) {
    setFont(DialogFont(9));
    const DialogBaseUnits u = BaseUnitsOf(font());
    // The pad must exist before the rest of the set-up, since the period and the kind are stored
    // in its fx.
    pad = new TWnd2(this, this);
    kindList = new QComboBox(this);
    unitList = new QComboBox(this);
    periodEdit = new QLineEdit(this);
    inputButton_ = new QPushButton(QString::fromUtf8("入力"), this);
    SetControlId(pad, IdPad);
    SetControlId(kindList, IdKind);
    SetControlId(unitList, IdUnit);
    SetControlId(periodEdit, IdPeriod);
    SetControlId(inputButton_, IdInput);
    inputButton_->setAutoDefault(false);
    // Names for screen readers: the help's titles of the controls.
    pad->setAccessibleName(QString::fromUtf8("描画パッド"));
    kindList->setAccessibleName(QString::fromUtf8("波形の種類"));
    unitList->setAccessibleName(QString::fromUtf8("周期の単位"));
    periodEdit->setAccessibleName(QString::fromUtf8("周期"));

    // The pad takes the rectangle of its placeholder.
    pad->setGeometry(DialogRectToPixels(QRect(0, 3, 88, 87), u));
    PlaceControl(kindList, 0, 95, 88, 0, u);
    PlaceControl(periodEdit, 0, 112, 32, 13, u);
    PlaceControl(unitList, 36, 112, 52, 0, u);
    PlaceControl(inputButton_, 59, 140, 29, 14, u);
    for (int i = 0; i < 6; ++i) {
        const ButtonPlace& b = kButtons[i];
        auto* btn = new TWndBtn(this, b.id);
        btn->setGeometry(DialogRectToPixels(QRect(b.x, b.y, b.cx, b.cy), u));
        // Released first, then pressed, as paintEvent expects them.
        btn->AddImage(b.released);
        btn->AddImage(b.pressed);
        btn->setToolTip(QString::fromUtf8(b.tip));
        btn->setAccessibleName(btn->toolTip());
        connect(btn, &TWndBtn::Command, this, [this](int id, int notification) {
            if (notification == 0) OnCommand(id);
        });
        repeatButtons[i] = btn;
    }

    // The unit, the text and the pad's period are set by hand to agree at 10 ms, since no signal
    // is connected yet.
    unitMode = UnitMs;
    periodInMs = true;
    periodEdit->setText(QStringLiteral("10"));
    pad->fx->SetPeriod(10, true);
    for (const char* t : kUnitTexts) unitList->addItem(QString::fromUtf8(t));
    unitList->setCurrentIndex(0);
    for (const char* t : kKindTexts) kindList->addItem(QString::fromUtf8(t));
    kindList->setCurrentIndex(0);
    ApplyKind();

    // Tab runs as the panel reads: the kind, the period and its unit, the
    // arrows column by column, the input button.
    QWidget* const tabOrder[] = {kindList,
                                 periodEdit,
                                 unitList,
                                 RepeatButton(IdAmplitudeUp),
                                 RepeatButton(IdAmplitudeDown),
                                 RepeatButton(IdPhaseLeft),
                                 RepeatButton(IdOffsetUp),
                                 RepeatButton(IdOffsetDown),
                                 RepeatButton(IdPhaseRight),
                                 inputButton_};
    // Links each widget to the next, so ten widgets need nine calls. The arrow buttons are looked
    // up by id and must have been created by now.
    for (std::size_t i = 0; i + 1 < std::size(tabOrder); ++i) setTabOrder(tabOrder[i], tabOrder[i + 1]);

    // Connected only after the lists and the field are filled; otherwise adding the first entry,
    // which moves the index from -1 to 0, would already run these handlers.
    connect(kindList, &QComboBox::currentIndexChanged, this, [this](int) { ApplyKind(); });
    connect(unitList, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index outside the table, such as -1 for no choice, keeps the last mode.
        if (index >= 0 && index < 5) unitMode = kUnitModes[index];
        ApplyPeriod();
    });
    connect(periodEdit, &QLineEdit::textChanged, this, [this](const QString&) { ApplyPeriod(); });
    connect(inputButton_, &QPushButton::clicked, this, [this] { InputWave(); });

    const QSize size = DialogSizeToPixels(QSize(89, 157), u);
    setFixedSize(size);
}

TDlgWave::~TDlgWave() = default;  // the pad is a child

TWndBtn* TDlgWave::RepeatButton(int id) const {
    for (TWndBtn* b : repeatButtons)
        if (b && b->commandId == id) return b;
    return nullptr;
}

void TDlgWave::ApplyKind() {
    // With no entry chosen the index is -1, which is raised to kind 0.
    pad->fx->SetKind(std::max(0, kindList->currentIndex()));
    pad->Redraw();
}

// Period in ms of a note name: a letter in either case, an optional # and an octave. "A4" gives
// semitone 9 and octave 4, so the two powers of t cancel and f = 440.1 Hz, about 2.272 ms. "C"
// alone means octave 0, about 16.36 Hz or 61.1 ms. Empty text gives 0.
double TDlgWave::NotePeriodMs(const QString& text) {
    if (text.isEmpty()) return 0;
    int semitone = 0;
    switch (text[0].toUpper().unicode()) {
    case 'C': semitone = 0; break;
    case 'D': semitone = 2; break;
    case 'E': semitone = 4; break;
    case 'F': semitone = 5; break;
    case 'G': semitone = 7; break;
    case 'A': semitone = 9; break;
    case 'B': semitone = 11; break;
    default: semitone = 0; break;  // anything else counts as C
    }
    qsizetype i = 1;
    if (text.size() > 1 && text[1] == u'#') {
        // The sharp may pass the end of the octave: "B#3" reaches semitone 12 and so has the pitch
        // of "C4".
        ++semitone;
        i = 2;
    }
    // The octave: an optional sign and digits, 0 when there are none, limited to 0..10.
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    int octave = 0;
    // The cap of 1000 keeps a long run of digits from overflowing the int; the clamp below then
    // brings it to 10.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        octave = std::min(octave * 10 + (text[i].unicode() - '0'), 1000);
    if (negative) octave = -octave;
    // Negative octaves end up at 0, so "C-1" sounds like "C0".
    octave = std::clamp(octave, 0, 10);
    const double t = std::pow(2.0, 0.08333333333333333);
    const double f = std::pow(t, -9) * 440.1 * std::pow(2.0, octave - 4) * std::pow(t, semitone);
    return f != 0 ? 1000 / f : 0;
}

// Turns the text and the unit into the one number TFx takes, plus a flag for milliseconds or
// samples. Note replaces the number read from the text, Select ignores the text, and Hz is
// inverted: 440 becomes about 2.27 ms.
void TDlgWave::ApplyPeriod() {
    const QString text = periodEdit->text().left(255);
    double v = text.isEmpty() ? 0 : LeadingNumber(text);
    if (unitMode == UnitNote && !text.isEmpty()) {
        const double ms = NotePeriodMs(text);
        if (ms != 0) v = ms;
    }
    if (unitMode == UnitSelection) {
        const DataInfo& info = CurrentDataInfo;
        // Window1's length even when Window2 is active; the end is inclusive.
        const double s = info.selStart, e = info.selEnd;
        // Equal bounds mean from the start to the end of the data: length 1000 and start 200 give
        // 800. Bounds 100 and 299 give 200. In double, a start beyond the length goes negative
        // instead of wrapping, and becomes 1 below.
        v = info.selStart == info.selEnd ? double(info.length) - s : e - s + 1;
        if (v <= 0) v = 1;
    }
    if (unitMode == UnitHz && v > 0) v = 1000 / v;
    // Written as a negation so that NaN also ends up as 0.
    if (!(v > 0)) v = 0;
    periodInMs = !(unitMode == UnitSamples || unitMode == UnitSelection);
    pad->fx->SetPeriod(v, periodInMs);
    pad->Redraw();
}

void TDlgWave::InputWave() {
    // In Select mode the period comes from CurrentDataInfo, and a changed selection fires none of
    // this panel's signals, so the value is refreshed before it is used.
    ApplyPeriod();
    WaitCursor wait;
    // Send runs while `wait` is in scope. With no hwndMain set, nothing is written.
    if (hwndMain) Send(hwndMain, MSG_NOTIFY, NOTIFY_WRITE_WAVEFORM, 0);
}

// Amplitude and offset move in fixed steps of 0.02. An unknown id returns before the redraw.
void TDlgWave::OnCommand(int id) {
    TFx* fx = pad->fx;
    switch (id) {
    case IdAmplitudeUp: fx->ChangeAmplitude(0.02); break;
    case IdAmplitudeDown: fx->ChangeAmplitude(-0.02); break;
    case IdOffsetUp: fx->ChangeOffset(0.02); break;
    case IdOffsetDown: fx->ChangeOffset(-0.02); break;
    case IdPhaseLeft:
    case IdPhaseRight: {
        // A step is a fiftieth of the period but at least 1, so short periods still move: a period
        // of 441 gives 8, one of 30 gives 1 instead of 0.
        const std::uint32_t s = std::max<std::uint32_t>(1, fx->GetPeriod() / 50);
        fx->ChangePhase(id == IdPhaseLeft ? double(s) : -double(s));
        break;
    }
    default: return;
    }
    pad->Redraw();
}

std::intptr_t TDlgWave::HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    if (msg == MSG_NOTIFY && wParam == NOTIFY_PAD_KIND && lParam >= 0 && lParam < kindList->count()) {
        // Selecting an entry already chosen sends no change: apply either way.
        const QSignalBlocker block(kindList);
        // Signals are blocked so that a real change of entry does not run ApplyKind a second time
        // through the list's handler.
        kindList->setCurrentIndex(int(lParam));
        ApplyKind();
    }
    return 0;
}

void TDlgWave::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter reaches the panel when the focused child leaves it unhandled, and then acts like
        // the input button. Escape is accepted without effect, so it does not travel on to the
        // parent.
        InputWave();
        e->accept();
        return;
    case Qt::Key_Escape: e->accept(); return;
    default: QWidget::keyPressEvent(e);
    }
}

// Refusing the event keeps the panel open when something asks it to close.
void TDlgWave::closeEvent(QCloseEvent* e) { e->ignore(); }

}  // namespace sl
