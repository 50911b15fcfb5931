// The three pages of the change dialog: format, data length and amplitude.
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "dialogs/DlgOpt.h"
#include "dialogs/HelpWindow.h"
#include "platform/Beep.h"
#include "platform/Memory.h"
#include "platform/qt/DialogUnits.h"
#include "view/Shared.h"

namespace sl {

namespace {
// The largest length the user can ask for, as in the new-data dialog.
constexpr std::uint32_t kMaxLength = 2147483647u;

QString Utf8(const char* s) { return QString::fromUtf8(s); }

// Group boxes stay behind the controls they frame.
void Behind(std::initializer_list<QWidget*> boxes) {
    // lower() sends a box to the very bottom of its siblings, so the last box listed ends up
    // undermost.
    for (QWidget* b : boxes) b->lower();
}
}  // namespace

// ---- values ----------------------------------------------------------------------

QString FormatRateText(std::uint32_t rate) {
    char text[64];
    // The width of 6 pads short rates: 8000 gives " 8.000 KHz" and 44100 gives "44.100 KHz".
    std::snprintf(text, sizeof text, "%6.3f KHz", rate / 1000.0);
    return QString::fromLatin1(text);
}

// Truncates: 500 frames at 11025 Hz are 45.35 ms and show as 45. LengthPageFrames rounds up to
// match this.
std::int32_t LengthPageMilliseconds(std::uint32_t length, std::uint32_t rate) {
    if (rate == 0) return 0;
    const float ms = float(length) * 1000.0f / float(rate);
    // A 32-bit length at 1 Hz is beyond int; keep the shown number sane.
    if (!(ms < 2147483648.0f)) return std::numeric_limits<std::int32_t>::max();
    // The test above keeps this cast within range; converting a larger float to int32 would be
    // undefined.
    return std::int32_t(ms);
}

// Rounding up pairs with the truncation in LengthPageMilliseconds, so a typed number is shown
// again unchanged. 45 ms at 11025 Hz is 496.125, which becomes 497 frames and shows as 45; 496
// frames would show as 44.
std::uint32_t LengthPageFrames(std::uint64_t ms, std::uint32_t rate) {
    const float typed = float(ms);
    // The product is formed exactly and only then held in single precision:
    // multiplying by the binary 0.001 lands just above whole numbers and
    // would add a frame to a length typed back as shown (1000 ms at 11025 Hz).
    const float frames = std::ceil(float(double(rate) * double(typed) / 1000.0));
    // 0 ms or a rate of 0 ends here, so a buffer has at least one frame. Written as a negation so
    // that NaN would be caught too.
    if (!(frames > 0.0f)) return 1;
    // As a float, kMaxLength rounds up to 2147483648. Values that reach it are replaced before the
    // cast; the next float below, 2147483520, still converts exactly.
    if (frames >= float(kMaxLength)) return kMaxLength;
    return std::uint32_t(frames);
}

// Marks out the number by hand as s[i..j) and hands just that span to from_chars. The sign is
// taken off first, because from_chars rejects a leading plus, and is put back at the end. Text
// after the number is ignored, so "1,5" reads as 1.
double AmplitudeParseFactor(const QString& text) {
    const std::string s = text.left(255).toStdString();
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // Only a plain decimal number: no "inf", "nan" or hexadecimal forms.
    std::size_t j = i;
    // Set by a digit on either side of the point: "5." and ".5" are numbers, while "." or a lone
    // "-" gives 0.
    bool digits = false;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j, digits = true;
    if (j < s.size() && s[j] == '.') {
        ++j;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j, digits = true;
    }
    if (!digits) return 0.0;
    // The exponent belongs to the number only when a digit follows it. "2e3" is 2000, but "2e" and
    // "2e+" stop before the e and read as 2.
    if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        std::size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && s[k] >= '0' && s[k] <= '9') {
            while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
            j = k;
        }
    }
    double value = 0.0;
    // On an error from_chars leaves value untouched, so the branches below must set the result
    // themselves.
    const auto [end, ec] = std::from_chars(s.data() + i, s.data() + j, value);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small: tell them apart by the exponent's sign.
        const std::size_t e = s.find_first_of("eE", i);
        // "1e-400" has a minus after its e and becomes 0; "1e400" has none and becomes infinity.
        // The test e < j ignores an e that lies behind the number.
        const bool tiny = e != std::string::npos && e < j && e + 1 < j && s[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc()) {
        return 0.0;
    }
    // The detour through float gives the factor single precision: 0.1 comes back as about
    // 0.1000000015.
    return double(float(negative ? -value : value));
}

// ---- page base ---------------------------------------------------------------------

TDlgOptPage::TDlgOptPage(QWidget* parent, MessageTarget* owner, int dialogId)
    : QWidget(parent), owner_(owner), dialogId_(dialogId) {}

// An id of 0 marks a control that needs no lookup, such as a fixed caption. The units come from
// the page's font, inherited from the tab dialog, which sets its own before it builds the pages.
void TDlgOptPage::Place(QWidget* w, int id, int x, int y, int cx, int cy) {
    if (id) SetControlId(w, id);
    PlaceControl(w, x, y, cx, cy, BaseUnitsOf(font()));
}

QWidget* TDlgOptPage::Control(int id) const { return FindControl(this, id); }

void TDlgOptPage::Changed() {
    // Filling the edits and the rate list raises the same signals as typing does. Without this
    // guard a mere Display would enable the update button.
    if (!displaying_) Send(owner_, MSG_PAGE_CHANGED);
}

void TDlgOptPage::FinishSetup() { InstallContextHelp(this, dialogId_); }

// ---- format page ---------------------------------------------------------------------

TDlgO1::TDlgO1(QWidget* parent, MessageTarget* owner) : TDlgOptPage(parent, owner, DialogId) {
    // The left group shows the present format as text, the right one holds the choices to apply.
    // Display fills both from CurrentDataInfo.
    auto* current = new QGroupBox(Utf8("現在のデータ"), this);
    Place(current, IdCurrentGroup, 4, 8, 108, 92);
    auto* l1 = new QLabel(Utf8("ｻﾝﾌﾟﾘﾝｸﾞ周波数"), this);
    Place(l1, 0, 8, 28, 54, 8);
    auto* l2 = new QLabel(Utf8("量子化ﾋﾞｯﾄ数"), this);
    Place(l2, 0, 8, 40, 54, 8);
    auto* l3 = new QLabel(Utf8("ﾁｬﾝﾈﾙ数"), this);
    Place(l3, 0, 8, 52, 54, 8);
    rateNow_ = new QLabel(this);
    Place(rateNow_, IdRateNow, 62, 28, 48, 8);
    bitsNow_ = new QLabel(this);
    Place(bitsNow_, IdBitsNow, 62, 40, 48, 8);
    channelsNow_ = new QLabel(this);
    Place(channelsNow_, IdChannelsNow, 62, 52, 48, 8);
    auto* after = new QGroupBox(Utf8("変更後のデータ"), this);
    Place(after, IdAfterGroup, 120, 8, 108, 92);
    // The value column fits its longest text in the installed font ("1 ch
    // (Monaural)"): it starts early enough, and the group grows into the gap
    // before the next one when the labels leave too little room.
    {
        const QFontMetrics fm(font());
        int need = 0;
        for (const char* t : {"1 ch (Monaural)", "2 ch (Stereo)", "16 bit", "48.000 KHz"})
            need = std::max(need, fm.horizontalAdvance(Utf8(t)));
        int labels = 0;
        for (QLabel* l : {l1, l2, l3}) labels = std::max(labels, fm.horizontalAdvance(l->text()));
        // The value column can start 4 pixels after the widest caption and no earlier, or text
        // would overlap.
        const int labelsEnd = l1->x() + labels + 4;
        const int inset = 3;  // the group's frame
        QRect group = current->geometry();
        // The group widens just when captions and values do not fit, and stops 3 pixels short of
        // the next group. Its geometry must be settled before the column is worked out from its
        // right edge.
        if (labelsEnd + need > group.right() - inset)
            group.setRight(std::min(labelsEnd + need + inset, after->x() - 3));
        current->setGeometry(group);
        // QRect::right() is the last pixel inside the rectangle, so + 1 turns it into an exclusive
        // edge and right - left is the true width.
        const int right = group.right() - inset + 1;
        // Keeps the designed position unless the longest text needs more room. With right 200,
        // need 90, labelsEnd 100 and a designed x of 120, the column moves to 110; it would not go
        // below 100.
        const int left = std::max(labelsEnd, std::min(channelsNow_->x(), right - need));
        for (QLabel* l : {rateNow_, bitsNow_, channelsNow_}) l->setGeometry(left, l->y(), right - left, l->height());
        // Captions end where the values begin, so the two columns cannot cover one another.
        for (QLabel* l : {l1, l2, l3}) l->setFixedWidth(left - l->x());
    }
    auto* rateBox = new QGroupBox(Utf8("ｻﾝﾌﾟﾘﾝｸﾞ周波数"), this);
    Place(rateBox, IdRateGroup, 128, 20, 92, 32);
    rateList_ = new QComboBox(this);
    Place(rateList_, IdRate, 136, 32, 76, 0);
    rateList_->setAccessibleName(rateBox->title());
    auto* bitsBox = new QGroupBox(this);
    Place(bitsBox, IdBitsGroup, 128, 56, 36, 36);
    bits8_ = new QRadioButton(QStringLiteral("8bit"), this);
    Place(bits8_, Id8Bit, 132, 64, 30, 10);
    bits16_ = new QRadioButton(QStringLiteral("16bit"), this);
    Place(bits16_, Id16Bit, 132, 76, 30, 10);
    auto* channelBox = new QGroupBox(this);
    Place(channelBox, IdChannelGroup, 170, 56, 50, 36);
    mono_ = new QRadioButton(QStringLiteral("Monaural"), this);
    Place(mono_, IdMono, 174, 64, 44, 10);
    stereo_ = new QRadioButton(QStringLiteral("Stereo"), this);
    Place(stereo_, IdStereo, 174, 76, 44, 10);
    Behind({current, after, rateBox, bitsBox, channelBox});

    // The four buttons are siblings; each pair is a group of its own.
    auto* bits = new QButtonGroup(this);
    bits->addButton(bits8_);
    bits->addButton(bits16_);
    auto* channels = new QButtonGroup(this);
    channels->addButton(mono_);
    channels->addButton(stereo_);
    // clicked comes from the user and not from setChecked, so Display does not set it off.
    // Clicking the button that is already chosen counts as a change as well.
    for (QRadioButton* b : {bits8_, bits16_, mono_, stereo_})
        connect(b, &QRadioButton::clicked, this, [this] { Changed(); });
    connect(rateList_, &QComboBox::currentIndexChanged, this, [this] { Changed(); });

    // The list first, then the display.
    displaying_ = true;
    // Adding the first item to an empty list selects it and raises currentIndexChanged, hence the
    // displaying_ guard. Items follow NewDataRates, so list index i is rate position i + 1, which
    // Display and Read rely on.
    for (std::uint32_t rate : NewDataRates) rateList_->addItem(NewDataRateText(rate));
    displaying_ = false;
    Display();
    FinishSetup();
}

// A width other than 8 is shown as 16 bit and a channel count other than 1 as stereo. The old
// values and the choices are set together, so right after a display they agree.
void TDlgO1::Display() {
    const DataInfo& info = CurrentDataInfo;
    displaying_ = true;
    (info.bits == 8 ? bits8_ : bits16_)->setChecked(true);
    (info.channels == 1 ? mono_ : stereo_)->setChecked(true);
    // A rate that is not in the table leaves the list without a selection; the label still shows
    // the real rate.
    int selected = -1;
    for (int i = 0; i < 9; ++i)
        if (NewDataRates[i] == info.rate) selected = i;
    rateList_->setCurrentIndex(selected);
    channelsNow_->setText(Utf8(info.channels == 1 ? "1 ch (Monaural)" : "2 ch (Stereo)"));
    bitsNow_->setText(Utf8(info.bits == 8 ? "8 bit" : "16 bit"));
    rateNow_->setText(FormatRateText(info.rate));
    displaying_ = false;
}

void TDlgO1::Read() {
    CurrentDataInfo.bits = bits8_->isChecked() ? 8 : 16;
    CurrentDataInfo.channels = mono_->isChecked() ? 1 : 2;
    // The list counts from 0 and positions from 1: 44100 is index 7, so position 8. With no
    // selection, -1 becomes position 0, which falls back to 8000.
    CurrentDataInfo.rate = NewDataRateAt(rateList_->currentIndex() + 1);
}

// ---- length page ---------------------------------------------------------------------

TDlgO2::TDlgO2(QWidget* parent, MessageTarget* owner)
    : TDlgOptPage(parent, owner, DialogId), memoryQuery_([] { return AvailableMemory(); }) {
    auto* current = new QGroupBox(Utf8("現在のﾃﾞｰﾀの長さ"), this);
    Place(current, IdCurrentGroup, 4, 8, 108, 92);
    lengthNow_ = new QLabel(this);
    Place(lengthNow_, IdLengthNow, 8, 28, 96, 8);
    auto* after = new QGroupBox(Utf8("変更後のﾃﾞｰﾀの長さ"), this);
    Place(after, IdAfterGroup, 120, 8, 108, 92);
    lengthEdit_ = new QLineEdit(this);
    lengthEdit_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), lengthEdit_));
    // Matches the 255 characters NewDataParseMs reads, so no typed digit is dropped.
    lengthEdit_->setMaxLength(255);
    Place(lengthEdit_, IdLength, 132, 28, 56, 12);
    lengthEdit_->setAccessibleName(after->title());
    auto* ms = new QLabel(QStringLiteral("ms"), this);
    Place(ms, 0, 196, 32, 16, 8);
    Behind({current, after});

    // textChanged also fires for setText, so Display relies on displaying_ to stay silent.
    connect(lengthEdit_, &QLineEdit::textChanged, this, [this] { Changed(); });
    Display();
    FinishSetup();
}

void TDlgO2::Display() {
    const std::int32_t ms = LengthPageMilliseconds(CurrentDataInfo.length, CurrentDataInfo.rate);
    displaying_ = true;
    lengthEdit_->setText(QString::number(ms));
    lengthNow_->setText(QStringLiteral(" %1 ms").arg(ms));
    displaying_ = false;
}

// Uses the rate already in CurrentDataInfo. 1000 ms at 11025 Hz are 11025 frames; in 8-bit mono
// the check asks for 5 * 11025 = 55125 bytes, in 16-bit stereo for 220500.
void TDlgO2::Read() {
    const std::uint32_t frames = LengthPageFrames(NewDataParseMs(lengthEdit_->text()), CurrentDataInfo.rate);
    // An empty query counts as unknown memory, and 0 skips the check below.
    const std::uint64_t available = memoryQuery_ ? memoryQuery_() : 0;
    if (available != 0 && available < NewDataNeededMemory(frames, CurrentDataInfo.channels, CurrentDataInfo.bits)) {
        Beep();
        // Leaves the stored length alone. TDlgOpt::Apply carries on regardless: its Display puts
        // the old length back into the edit, and the main window is still told.
        return;
    }
    CurrentDataInfo.length = frames;
}

// ---- amplitude page ---------------------------------------------------------------------

TDlgO3::TDlgO3(QWidget* parent, MessageTarget* owner) : TDlgOptPage(parent, owner, DialogId) {
    auto* label = new QLabel(Utf8("倍率"), this);
    Place(label, 0, 8, 12, 18, 8);
    factorEdit_ = new QLineEdit(this);
    factorEdit_->setMaxLength(255);
    Place(factorEdit_, IdFactor, 28, 8, 56, 12);
    label->setBuddy(factorEdit_);  // its name for screen readers
    auto* target = new QGroupBox(Utf8("対象領域"), this);
    Place(target, IdTargetGroup, 120, 8, 80, 40);
    current_ = new QRadioButton(Utf8("現在のﾁｬﾝﾈﾙ"), this);
    Place(current_, IdCurrentChannel, 124, 20, 72, 10);
    all_ = new QRadioButton(Utf8("すべてのﾁｬﾝﾈﾙ"), this);
    Place(all_, IdAllChannels, 124, 32, 72, 10);
    Behind({target});

    // A click on the choices alone does not count as a change.
    connect(factorEdit_, &QLineEdit::textChanged, this, [this] { Changed(); });
    Display();
    FinishSetup();
}

void TDlgO3::Display() {
    displaying_ = true;
    // An earlier display for a mono view may have disabled both buttons, so they are enabled again
    // before the channel count is looked at.
    current_->setEnabled(true);
    all_->setEnabled(true);
    current_->setChecked(true);
    // With a single channel the choice stays on the current channel, and Read then yields
    // amplitudeAllChannels = false.
    if (CurrentDataInfo.activeChannels < 2) {
        current_->setEnabled(false);
        all_->setEnabled(false);
    }
    factorEdit_->setText(QStringLiteral("1.0"));
    displaying_ = false;
}

void TDlgO3::Read() {
    // An empty edit, or text that does not start with a number, gives a factor of 0 and not 1.
    amplitudeFactor = AmplitudeParseFactor(factorEdit_->text());
    amplitudeAllChannels = !current_->isChecked();
}

}  // namespace sl
