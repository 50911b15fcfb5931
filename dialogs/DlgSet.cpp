/*
 * Runs the settings dialog: a tab bar over three pages for display colours and scale, wave
 * devices, and undo depth. A page's Load copies its global record into the controls and Read
 * copies them back. User changes reach the tab dialog as MSG_PAGE_CHANGED, which enables the
 * update button; Apply then calls Read and Load on the current page and sends MSG_DIALOG_APPLY to
 * the main window. Changing tabs reloads the page that appears, so unapplied edits are dropped.
 * Colours are picked through a replaceable process-wide chooser and a table of custom colours kept
 * for the run.
 */
#include "dialogs/DlgSet.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>

#include "audio/LowWave.h"
#include "audio/Transport.h"
#include "dialogs/HelpWindow.h"
#include "dialogs/QtDialogs.h"
#include "dialogs/TabButtons.h"
#include "platform/qt/Colours.h"
#include "platform/qt/DialogUnits.h"
#include "platform/qt/Raster.h"
#include "view/Shared.h"

namespace sl {

namespace {

// Page order (data, background, selection, scale, frame) to the index of the
// colour in g_display (c1 data, c2 scale, c3 background, c4 frame, c5 selection).
constexpr int kPageToSetting[5] = {0, 2, 4, 1, 3};

// The built-in chooser. Returns false and leaves colour as it was when the user cancels. The
// custom table is copied into the toolkit before the dialog opens and copied back after it closes.
bool DialogChooser(QWidget* owner, ColourValue& colour, ColourValue custom[16]) {
    // The custom colours are the run's table, not the toolkit's own.
    for (int i = 0; i < 16; ++i) {
        const ColourValue c = custom[i];
        // A ColourValue holds red in its lowest byte, then green, then blue: 0x00FF8000 is red 0,
        // green 128, blue 255.
        QColorDialog::setCustomColor(i, QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)));
    }
    // The stored value may be a reference to a system colour, so it is resolved to a real one to
    // start from. An accepted choice is stored as a plain RGB value.
    const QColor c = ChooseColour(owner, ResolveColour(colour, owner ? owner->palette() : QPalette()));
    // Read back before the cancel test, so custom colours defined in a cancelled dialog are kept.
    for (int i = 0; i < 16; ++i) {
        const QColor k = QColorDialog::customColor(i);
        custom[i] = Rgb(std::uint8_t(k.red()), std::uint8_t(k.green()), std::uint8_t(k.blue()));
    }
    if (!c.isValid()) return false;
    colour = Rgb(std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue()));
    return true;
}

// Holds the replacement set by SetColourChooser. A local static, so it is constructed on first
// use; empty means that DialogChooser does the work.
ColourChooser& Chooser() {
    static ColourChooser chooser;
    return chooser;
}

// Both ways of choosing share the same custom-colour table, and both report a choice by returning
// true.
bool ChooseWith(QWidget* owner, ColourValue& colour) {
    const ColourChooser& c = Chooser();
    return c ? c(owner, colour, CustomColours()) : DialogChooser(owner, colour, CustomColours());
}

// An id of 0 leaves the control without one, as for fixed captions. The page's font, inherited
// from the dialog, sets the size of a dialog unit.
void PlaceWithId(QWidget* page, QWidget* w, int id, int x, int y, int cx, int cy) {
    if (id) SetControlId(w, id);
    PlaceControl(w, x, y, cx, cy, BaseUnitsOf(page->font()));
}

// The control with `id` among the direct children: the pages reuse ids of
// the tab dialog (101), so a deep search could find the wrong one.
QWidget* DirectChild(const QWidget* parent, int id) {
    for (QObject* o : parent->children()) {
        // children() also lists objects that are not widgets; the cast yields null for those and
        // they are passed over.
        auto* w = qobject_cast<QWidget*>(o);
        if (w && ControlId(w) == id) return w;
    }
    return nullptr;
}

// Paints the swatches above every control of the page: the group box around
// them draws its own panel over whatever the page itself paints.
class SwatchLayer : public QWidget {
public:
    SwatchLayer(QWidget* page, std::function<void(QPainter&)> paint) : QWidget(page), paint_(std::move(paint)) {
        // The layer covers the whole page, so without this it would swallow the clicks meant for
        // the buttons beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(page->rect());
        // Raised above the controls that exist now, which is why the page creates the layer after
        // the rest.
        raise();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paint_(p);
    }

private:
    std::function<void(QPainter&)> paint_;
};

}  // namespace

// Returns the chooser that was in place so that a caller can put it back later. Passing an empty
// one brings back the built-in dialog.
ColourChooser SetColourChooser(ColourChooser chooser) {
    ColourChooser previous = std::move(Chooser());
    Chooser() = std::move(chooser);
    return previous;
}

// The table starts zeroed and lives until the program ends, so the returned pointer to its 16
// entries stays valid.
ColourValue* CustomColours() {
    static ColourValue table[16] = {};
    return table;
}

QString DriverVersionText(std::uint32_t version) {
    // The major number is in bits 8 to 15 and the minor one in bits 0 to 7: 0x050A gives "5.10".
    // Higher bits are ignored.
    return QStringLiteral("%1.%2").arg((version >> 8) & 0xFF).arg(version & 0xFF);
}

QImage SwatchImage(int w, int h, QColor fill, QColor darkShadow, QColor highlight) {
    // An area without pixels gives a null image.
    if (w < 1 || h < 1) return QImage();
    QImage img(w, h, QImage::Format_RGB32);
    raster::FillRect(img, 0, 0, w, h, fill.rgb());
    // A sunken edge: the dark lines first, the light ones over their ends.
    raster::Line(img, 0, h - 1, 0, 0, darkShadow.rgb());
    raster::Line(img, 0, 0, w, 0, darkShadow.rgb());
    raster::Line(img, w - 1, 0, w - 1, h, highlight.rgb());
    // The end coordinates w, h and -1 used for these edges lie one step outside the image; keep
    // that when changing the sizes.
    raster::Line(img, w - 1, h - 1, -1, h - 1, highlight.rgb());
    return img;
}

// ---- display page -------------------------------------------------------------

TDlg100::TDlg100(QWidget* parent, MessageTarget* tabDialog) : QWidget(parent), tabDialog_(tabDialog) {
    auto* colourGroup = new QGroupBox(QString::fromUtf8("表示色"), this);
    Place(colourGroup, IdColourGroup, 4, 8, 128, 92);

    struct Row {
        int button, swatch, y;
        const char* text;
    };
    // The row order is the index order of colours_, swatches_ and kPageToSetting, and i is what
    // ChooseColour receives. Moving a row means changing them together.
    const Row rows[5] = {{IdData, IdDataSwatch, 19, "ﾃﾞｰﾀ"},
                         {IdBackground, IdBackgroundSwatch, 35, "背景"},
                         {IdSelection, IdSelectionSwatch, 51, "選択領域"},
                         {IdScale, IdScaleSwatch, 67, "目盛り"},
                         {IdFrame, IdFrameSwatch, 83, "枠"}};
    for (int i = 0; i < 5; ++i) {
        auto* button = new QPushButton(QString::fromUtf8(rows[i].text), this);
        Place(button, rows[i].button, 40, rows[i].y, 44, 13);
        // i is captured by value, because the loop variable is gone by the time the button is
        // clicked.
        connect(button, &QPushButton::clicked, this, [this, i] {
            ChooseColour(i);
            Changed();
        });
        // The swatch's place: a hidden button the page paints over.
        auto* swatch = new QPushButton(this);
        Place(swatch, rows[i].swatch, 12, rows[i].y, 20, 13);
        swatch->hide();
        swatches_[i] = swatch;
    }
    auto* defaults = new QPushButton(QString::fromUtf8("ﾃﾞﾌｫﾙﾄ"), this);
    Place(defaults, IdDefault, 90, 83, 36, 13);
    connect(defaults, &QPushButton::clicked, this, [this] {
        SetDefaults();
        Changed();
    });

    auto* precisionGroup = new QGroupBox(QString::fromUtf8("表示精度"), this);
    Place(precisionGroup, IdPrecisionGroup, 140, 8, 88, 56);
    slider_ = new QSlider(Qt::Horizontal, this);
    Place(slider_, IdPrecision, 141, 22, 85, 20);
    slider_->setAccessibleName(precisionGroup->title());
    // The slider runs opposite to the stored precision, as 100 minus its value, so 1 to 99 covers
    // the same range both ways.
    slider_->setRange(1, 99);
    slider_->setTickInterval(10);
    slider_->setTickPosition(QSlider::TicksBelow);
    // Every movement by the user (keys, clicks, drags), not the page's own loads.
    connect(slider_, &QSlider::actionTriggered, this, [this] { Changed(); });
    connect(slider_, &QSlider::sliderReleased, this, [this] { Changed(); });
    auto* low = new QLabel(QString::fromUtf8("低"), this);
    Place(low, 0, 145, 46, 10, 8);
    auto* high = new QLabel(QString::fromUtf8("高"), this);
    Place(high, 0, 214, 46, 10, 8);
    // Envelope drawing replaces the precision's stepping, so it sits with it.
    envelope_ = new QCheckBox(QString::fromUtf8("包絡線で表示"), this);
    Place(envelope_, IdEnvelope, 146, 55, 78, 8);
    envelope_->setStatusTip(QString::fromUtf8("縮小表示で各列のﾃﾞｰﾀの最小値から最大値までを描く"));
    envelope_->setToolTip(envelope_->statusTip());
    // clicked, unlike toggled, is not raised by the setChecked in Load, so this page needs no
    // loading flag.
    connect(envelope_, &QCheckBox::clicked, this, [this] { Changed(); });

    auto* unitGroup = new QGroupBox(QString::fromUtf8("目盛りの単位"), this);
    Place(unitGroup, IdUnitGroup, 140, 68, 88, 32);
    ms_ = new QRadioButton(QStringLiteral("ms"), this);
    Place(ms_, IdMs, 148, 81, 30, 10);
    sample_ = new QRadioButton(QStringLiteral("Sample"), this);
    Place(sample_, IdSample, 188, 81, 38, 10);
    // These are the page's two radio buttons and share it as parent, so Qt makes them exclude one
    // another without a button group.
    connect(ms_, &QRadioButton::clicked, this, [this] { Changed(); });
    connect(sample_, &QRadioButton::clicked, this, [this] { Changed(); });

    // Group boxes stay behind the controls they frame.
    for (QGroupBox* g : {colourGroup, precisionGroup, unitGroup}) g->lower();
    // Comes after the controls it must cover and before Load, which asks the layer to repaint.
    swatchLayer_ = new SwatchLayer(this, [this](QPainter& p) { PaintSwatches(p); });
    Load();
}

void TDlg100::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The tab dialog sizes the page after construction, so the layer has to follow or the swatches
    // would be clipped. The test covers a resize that arrives before the layer exists.
    if (swatchLayer_) swatchLayer_->setGeometry(rect());
}

void TDlg100::Place(QWidget* w, int id, int x, int y, int cx, int cy) { PlaceWithId(this, w, id, x, y, cx, cy); }

QWidget* TDlg100::Control(int id) const { return FindControl(this, id); }

// Refills the controls from g_display and so discards colours picked but not applied.
void TDlg100::Load() {
    // Translates page order to record order: page index 1, the background, comes from colour[2].
    for (int i = 0; i < 5; ++i) colours_[i] = g_display.colour[kPageToSetting[i]];
    // A stored 30 puts the slider at 70, so a smaller stored number lies nearer the high end.
    slider_->setValue(100 - g_display.precision);
    (g_display.timeInMs ? ms_ : sample_)->setChecked(true);
    envelope_->setChecked(g_display.envelope);
    swatchLayer_->update();
}

// The reverse of Load, with the same index table and the same 100 - x, so a Load right after it
// shows the same state.
void TDlg100::Read() {
    for (int i = 0; i < 5; ++i) g_display.colour[kPageToSetting[i]] = colours_[i];
    g_display.precision = 100 - slider_->value();
    g_display.timeInMs = ms_->isChecked();
    g_display.envelope = envelope_->isChecked();
}

void TDlg100::Changed() { Send(tabDialog_, MSG_PAGE_CHANGED); }

void TDlg100::ChooseColour(int index) {
    // Works on a copy, so a cancelled dialog changes nothing. An accepted colour goes into the
    // page's own array; g_display waits for Read.
    ColourValue colour = colours_[index];
    if (ChooseWith(window(), colour) && colour != colours_[index]) {
        colours_[index] = colour;
        swatchLayer_->update();
    }
}

// Stores references to system colours, not fixed values; PaintSwatches resolves them against the
// palette at each painting. As with a chosen colour, g_display is untouched until Read.
void TDlg100::SetDefaults() {
    colours_[DATA] = SysColourRef(SYS_WINDOWTEXT);
    colours_[BACKGROUND] = SysColourRef(SYS_WINDOW);
    colours_[SELECTION] = SysColourRef(SYS_ACTIVECAPTION);
    colours_[SCALE] = SysColourRef(SYS_WINDOWTEXT);
    colours_[FRAME] = SysColourRef(SYS_GRAYTEXT);
    swatchLayer_->update();
}

void TDlg100::PaintSwatches(QPainter& p) {
    const QColor dark = ResolveColour(SysColourRef(SYS_3DDKSHADOW), palette());
    const QColor light = ResolveColour(SysColourRef(SYS_3DHILIGHT), palette());
    for (int i = 0; i < 5; ++i) {
        // The hidden buttons still carry their geometry. It is in page coordinates, which equal
        // the layer's because the layer starts at the page's corner.
        const QRect r = swatches_[i]->geometry();
        p.drawImage(r.topLeft(),
                    SwatchImage(r.width(), r.height(), ResolveColour(colours_[i], palette()), dark, light));
    }
}

// ---- device page ----------------------------------------------------------------

TDlgO4::TDlgO4(QWidget* parent, MessageTarget* tabDialog)
    : QWidget(parent), tabDialog_(tabDialog), wave_(std::make_unique<LowWave>(nullptr, false)) {
    const char* const labels[4] = {"製造元 ID", "ﾌﾟﾛﾀﾞｸﾄ ID", "ﾄﾞﾗｲﾊﾞｰ ﾊﾞｰｼﾞｮﾝ", "ﾁｬﾝﾈﾙ数"};
    struct Side {
        int group, list, firstValue, x;
        const char* title;
    };
    // firstValue is the first of four consecutive ids, in the order of the captions above:
    // firstValue + 2 is the driver version. ShowInfo finds the value labels by the same sum.
    const Side sides[2] = {{IdOutGroup, IdOutList, IdOutMid, 4, "出力"}, {IdInGroup, IdInList, IdInMid, 120, "入力"}};
    QGroupBox* groups[2] = {};
    for (int s = 0; s < 2; ++s) {
        const Side& side = sides[s];
        groups[s] = new QGroupBox(QString::fromUtf8(side.title), this);
        Place(groups[s], side.group, side.x, 8, 108, 92);
        auto* name = new QLabel(QString::fromUtf8("ﾃﾞﾊﾞｲｽ名"), this);
        Place(name, 0, side.x + 4, 20, 60, 8);
        auto* list = new QComboBox(this);
        Place(list, side.list, side.x + 4, 30, 100, 0);
        // Named for screen readers by its label (a list is read by its relations here).
        name->setBuddy(list);
        list->setAccessibleName(groups[s]->title() + QString::fromUtf8("のﾃﾞﾊﾞｲｽ名"));
        (s == 0 ? outList_ : inList_) = list;
        for (int row = 0; row < 4; ++row) {
            auto* label = new QLabel(QString::fromUtf8(labels[row]), this);
            Place(label, 0, side.x + 4, 52 + 12 * row, 58, 8);
            auto* value = new QLabel(this);
            Place(value, side.firstValue + row, side.x + 64, 52 + 12 * row, 40, 8);
        }
        connect(list, &QComboBox::currentIndexChanged, this, [this] {
            // Filling a list and selecting an entry in code raise this signal too. Without the
            // flag, Load would report a change the user did not make.
            if (loading_) return;
            ShowInfoFromLists();
            Send(tabDialog_, MSG_PAGE_CHANGED);
        });
    }
    // The boxes are siblings of the controls they frame and must lie beneath them.
    for (QGroupBox* g : groups) g->lower();

    loading_ = true;
    FillList(outList_, true);
    FillList(inList_, false);
    loading_ = false;
    // A stored number that names no device any more becomes the default.
    g_devices.out = ValidDeviceOrDefault(*wave_, g_devices.out, true);
    g_devices.in = ValidDeviceOrDefault(*wave_, g_devices.in, false);
    // Runs after the stored numbers were checked against the devices present, so the lists and the
    // info labels start from corrected values.
    Load();
}

// Defined here, where LowWave is a complete type, as the unique_ptr needs for deleting it.
TDlgO4::~TDlgO4() = default;

void TDlgO4::Place(QWidget* w, int id, int x, int y, int cx, int cy) { PlaceWithId(this, w, id, x, y, cx, cy); }

QWidget* TDlgO4::Control(int id) const { return FindControl(this, id); }

// Entry 0 stands for the default device and device i follows at entry i + 1, so two devices make
// three entries. Load and DeviceOfEntry depend on this shift.
void TDlgO4::FillList(QComboBox* list, bool output) {
    list->clear();
    list->addItem(QStringLiteral("Wave Mapper"));
    const std::uint32_t count = output ? wave_->DeviceNumOut() : wave_->DeviceNumIn();
    for (std::uint32_t i = 0; i < count; ++i) {
        WaveCaps caps;
        const bool known = output ? wave_->DeviceInfoOut(i, &caps) : wave_->DeviceInfoIn(i, &caps);
        // Entry i + 1 must stay device i, even for a device that cannot be read.
        list->addItem(known ? QString::fromStdString(caps.name) : QString());
    }
}

void TDlgO4::Load() {
    loading_ = true;
    // -1 (all bits set) + 1 is entry 0, "Wave Mapper"; beyond the list selects nothing.
    outList_->setCurrentIndex(int(g_devices.out + 1u) < outList_->count() ? int(g_devices.out + 1u) : -1);
    inList_->setCurrentIndex(int(g_devices.in + 1u) < inList_->count() ? int(g_devices.in + 1u) : -1);
    loading_ = false;
    // Takes the stored number and not the list entry; with the signals held back above, the labels
    // would otherwise keep their old text.
    ShowInfo(true, g_devices.out);
    ShowInfo(false, g_devices.in);
}

void TDlgO4::Read() {
    g_devices.out = DeviceOfEntry(outList_->currentIndex(), true);
    g_devices.in = DeviceOfEntry(inList_->currentIndex(), false);
}

// Undoes the shift made by FillList. With two devices, entry 2 is device 1; entry 0, no selection
// (-1) and entry 3 give the default. Testing entry < 1 first keeps -1 out of the unsigned
// comparison.
std::uint32_t TDlgO4::DeviceOfEntry(int entry, bool output) const {
    const std::uint32_t count = output ? wave_->DeviceNumOut() : wave_->DeviceNumIn();
    if (entry < 1 || std::uint32_t(entry) > count) return kDefaultDevice;
    return std::uint32_t(entry - 1);
}

// Shows the entries selected now, applied or not. Both sides are refreshed whichever list changed.
void TDlgO4::ShowInfoFromLists() {
    ShowInfo(true, DeviceOfEntry(outList_->currentIndex(), true));
    ShowInfo(false, DeviceOfEntry(inList_->currentIndex(), false));
}

// A failed query empties the four labels, so text from the device shown before does not linger.
void TDlgO4::ShowInfo(bool output, std::uint32_t device) {
    const int first = output ? IdOutMid : IdInMid;
    WaveCaps caps;
    const bool known = output ? wave_->DeviceInfoOut(device, &caps) : wave_->DeviceInfoIn(device, &caps);
    // Fields of a device that cannot be read stay empty, and so do the
    // identifiers the device layer does not know (0: PortAudio has none).
    auto id = [known](std::uint32_t v, const QString& text) { return known && v != 0 ? text : QString(); };
    // The order must match the captions made in the constructor. The channel count skips the zero
    // test of the others and appears whenever the device could be read.
    const QString texts[4] = {id(caps.mid, QString::number(caps.mid)), id(caps.pid, QString::number(caps.pid)),
                              id(caps.driverVersion, DriverVersionText(caps.driverVersion)),
                              known ? QString::number(caps.channels) : QString()};
    for (int row = 0; row < 4; ++row)
        if (auto* label = qobject_cast<QLabel*>(Control(first + row))) label->setText(texts[row]);
}

// ---- data page ------------------------------------------------------------------

TDlgData::TDlgData(QWidget* parent, MessageTarget* tabDialog) : QWidget(parent), tabDialog_(tabDialog) {
    auto* group = new QGroupBox(QString::fromUtf8("元に戻す"), this);
    PlaceWithId(this, group, IdUndoGroup, 4, 8, 224, 40);
    auto* label = new QLabel(QString::fromUtf8("元に戻す回数"), this);
    PlaceWithId(this, label, 0, 12, 24, 64, 8);
    levels_ = new QSpinBox(this);
    PlaceWithId(this, levels_, IdLevels, 80, 22, 36, 12);
    // Raising the minimum to 1 can change the box's value and raise valueChanged, so the range is
    // set before the signal is connected.
    levels_->setRange(1, UndoSettings::kMaxLevels);
    label->setBuddy(levels_);
    levels_->setStatusTip(QString::fromUtf8("元に戻すで取り消せる操作の数"));
    levels_->setToolTip(levels_->statusTip());
    connect(levels_, &QSpinBox::valueChanged, this, [this] {
        // valueChanged fires for setValue as well as for typing and the arrows; the flag lets just
        // the user's changes through.
        if (!loading_) Send(tabDialog_, MSG_PAGE_CHANGED);
    });
    group->lower();
    Load();
}

QWidget* TDlgData::Control(int id) const { return FindControl(this, id); }

void TDlgData::Load() {
    loading_ = true;
    // The spin box limits the value to its range, so a stored number outside 1 to kMaxLevels is
    // shown as the nearest limit.
    levels_->setValue(g_undo.levels);
    loading_ = false;
}

void TDlgData::Read() { g_undo.levels = levels_->value(); }

// ---- tab dialog -------------------------------------------------------------------

TDlgOpt2::TDlgOpt2(QWidget* parent, MessageTarget* mainWnd) : QDialog(parent), mainWnd_(mainWnd) {
    setWindowTitle(QString::fromUtf8("設定"));
    // Set before the units are measured and before the pages are built, since they inherit it and
    // size their controls by it.
    setFont(DialogFont(9));
    const DialogBaseUnits u = BaseUnitsOf(font());
    setFixedSize(DialogSizeToPixels(QSize(249, 166), u));

    tabs_ = new QTabBar(this);
    tabs_->addTab(QString::fromUtf8("表示"));
    tabs_->addTab(QString::fromUtf8("ﾃﾞﾊﾞｲｽ"));
    tabs_->addTab(QString::fromUtf8("ﾃﾞｰﾀ"));
    tabs_->setDrawBase(false);
    SetControlId(tabs_, IdTab);
    const QRect tabArea = DialogRectToPixels(QRect(4, 4, 240, 132), u);
    // The height hint is asked for after the tabs were added, because it depends on them.
    tabs_->setGeometry(tabArea.x(), tabArea.y(), tabArea.width(), tabs_->sizeHint().height());
    // The tab control's body: a frame under the tabs down to the buttons.
    auto* body = new QFrame(this);
    body->setFrameShape(QFrame::StyledPanel);
    // Moves the top edge and leaves the other three, so the frame shares one pixel row with the
    // bar and ends with the tab area.
    body->setGeometry(tabArea.adjusted(0, tabs_->height() - 1, 0, 0));
    body->lower();

    // Never seen: it turns the page rectangle from dialog units into pixels, and the pages copy
    // its geometry below.
    auto* pageFrame = new QLabel(this);
    SetControlId(pageFrame, IdPageFrame);
    PlaceControl(pageFrame, 8, 20, 232, 108, u);
    pageFrame->hide();

    // Made before the pages so that update_ is valid by the time a page can send MSG_PAGE_CHANGED.
    const TabDialogButtons buttons = MakeTabDialogButtons(this, u, IdUpdate);
    QPushButton* ok = buttons.ok;
    QPushButton* cancel = buttons.cancel;
    update_ = buttons.update;
    connect(ok, &QPushButton::clicked, this, &TDlgOpt2::accept);
    connect(cancel, &QPushButton::clicked, this, &TDlgOpt2::reject);
    connect(update_, &QPushButton::clicked, this, &TDlgOpt2::Apply);

    // The dialog's own controls only: the pages bring their topics below.
    InstallContextHelp(this, DialogId);

    display_ = new TDlg100(this, this);
    device_ = new TDlgO4(this, this);
    data_ = new TDlgData(this, this);
    // The casts give the three page types a common pointer type, which the braced list needs.
    for (QWidget* page :
         {static_cast<QWidget*>(display_), static_cast<QWidget*>(device_), static_cast<QWidget*>(data_)})
        page->setGeometry(pageFrame->geometry());
    InstallContextHelp(display_, TDlg100::DialogId);
    InstallContextHelp(device_, TDlgO4::DialogId);
    InstallContextHelp(data_, TDlgData::DialogId);

    display_->show();
    device_->hide();
    data_->hide();
    update_->setEnabled(false);
    tabs_->setCurrentIndex(TAB_DISPLAY);
    // Connected once the first tab is selected; the display page is already loaded by its
    // constructor and needs no TabChanged.
    connect(tabs_, &QTabBar::currentChanged, this, &TDlgOpt2::TabChanged);
    AddPageKeys(this, tabs_);
}

TDlgOpt2::~TDlgOpt2() = default;

QWidget* TDlgOpt2::Control(int id) const { return DirectChild(this, id); }

// The message does not say which page sent it. That is enough, because Apply works on the current
// tab.
std::intptr_t TDlgOpt2::HandleMessage(std::uint32_t msg, std::uintptr_t, std::intptr_t) {
    if (msg == MSG_PAGE_CHANGED) update_->setEnabled(true);
    return 0;
}

void TDlgOpt2::TabChanged(int index) {
    // -1 means the bar has no current tab; it would otherwise fall through to the data page.
    if (index == current_ || index < 0) return;
    display_->hide();
    device_->hide();
    data_->hide();
    if (index == TAB_DISPLAY) {
        display_->Load();
        display_->show();
    } else if (index == TAB_DEVICE) {
        device_->Load();
        device_->show();
    } else {
        data_->Load();
        data_->show();
    }
    // The page just loaded matches its record, so there is nothing to apply. Edits left on the
    // other page are lost when that page is loaded again.
    update_->setEnabled(false);
    current_ = index;
    update();
}

// The order is fixed: Read completes the record, Load shows what was stored, and then the main
// window is told and can use the new values. It receives an APPLY_ code for the page, not the tab
// index.
void TDlgOpt2::Apply() {
    if (current_ == TAB_DISPLAY) {
        display_->Read();
        display_->Load();
        Send(mainWnd_, MSG_DIALOG_APPLY, APPLY_DISPLAY);
    } else if (current_ == TAB_DEVICE) {
        device_->Read();
        device_->Load();
        Send(mainWnd_, MSG_DIALOG_APPLY, APPLY_DEVICE);
    } else {
        data_->Read();
        data_->Load();
        Send(mainWnd_, MSG_DIALOG_APPLY, APPLY_DATA);
    }
    update_->setEnabled(false);
}

void TDlgOpt2::accept() {
    // Hides the dialog first, then applies what is pending. The controls outlive the closing, so
    // Read still finds their values, and a disabled update button means there is nothing left to
    // do.
    QDialog::accept();
    if (update_->isEnabled()) Apply();
}

}  // namespace sl
