/*
 * Asks for the length, rate, width and channels of a new sound and keeps the answer in
 * NewDataFormat. SetupWindow fills the controls from that global, so the dialog opens with the
 * values last accepted, and accept writes it back. The length is shown and typed in milliseconds
 * but stored in frames, so it passes through NewDataMilliseconds on the way in and NewDataParseMs
 * and NewDataFrames on the way out. Before storing, accept compares the memory needed with what
 * the query reports.
 */
#include "dialogs/DlgInput.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <algorithm>
#include <cstdio>

#include "dialogs/HelpWindow.h"
#include "platform/Memory.h"
#include "platform/qt/DialogUnits.h"
#include "platform/qt/MessageBox.h"

namespace sl {

NewDataValues NewDataFormat;

namespace {
constexpr std::uint32_t kMaxLength = 2147483647u;
// Beyond any real length in milliseconds; keeps rate * ms inside 64 bits.
constexpr std::uint64_t kMaxMs = std::uint64_t(1) << 40;
}  // namespace

// Positions count from 1. With no rate selected the list index is -1, which accept passes as
// position 0, and the fallback of 8000 applies.
std::uint32_t NewDataRateAt(int position) {
    return position >= 1 && position <= 9 ? NewDataRates[position - 1] : 8000u;
}

QString NewDataRateText(std::uint32_t rate) {
    char text[64];
    std::snprintf(text, sizeof text, "%3.3f  [KHz}", rate / 1000.0);
    return QString::fromLatin1(text);
}

// Rounds down, so showing a length and accepting it again can shorten it: 11026 frames at 11025 Hz
// show as 1000 ms, which converts back to 11025 frames.
std::uint32_t NewDataMilliseconds(std::uint32_t length, std::uint32_t rate) {
    if (rate == 0) return 0;
    return static_cast<std::uint32_t>(std::uint64_t(length) * 1000u / rate);
}

std::uint32_t NewDataFrames(std::uint64_t ms, std::uint32_t rate) {
    // ceil(rate * ms / 1000) in integers: exact for every length, where the
    // product with the binary 0.001 could land just above a whole number.
    ms = std::min(ms, kMaxMs);
    // Adding 999 before the division rounds up: 1 ms at 11025 Hz is 12024 / 1000 = 12 frames. Zero
    // milliseconds gives 0 here and becomes one frame below, so a new sound is not empty.
    const std::uint64_t frames = (std::uint64_t(rate) * ms + 999u) / 1000u;
    if (frames == 0) return 1;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, kMaxLength));
}

// Reads leading blanks, one optional plus and then digits up to the first other character: "12a"
// gives 12, while an empty text or "-5" gives 0.
std::uint64_t NewDataParseMs(const QString& text) {
    const QString t = text.left(255);
    int i = 0;
    while (i < t.size() && (t[i] == u' ' || t[i] == u'\t')) ++i;
    if (i < t.size() && t[i] == u'+') ++i;
    std::uint64_t value = 0;
    for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i) {
        value = value * 10 + (t[i].unicode() - u'0');
        // Leaving at the cap keeps the next multiplication by 10 far from 64-bit overflow, however
        // many digits follow.
        if (value >= kMaxMs) return kMaxMs;
    }
    return value;
}

// The need is five times the size of the sample block. One minute of 16-bit stereo at 44100 Hz has
// 2646000 frames, which makes 52920000 bytes.
std::uint64_t NewDataNeededMemory(std::uint32_t length, std::uint16_t channels, std::uint16_t bits) {
    // In 64 bits: a 32-bit product wraps for long stereo requests and would
    // let an impossible buffer pass the check.
    return 5u * std::uint64_t(length) * channels * (bits / 8u);
}

// The memory query is stored as a callable and runs when OK is pressed, so it reflects memory at
// that moment and not when the dialog opened.
TDlgInput::TDlgInput(QWidget* parent) : QDialog(parent), memoryQuery_([] { return AvailableMemory(); }) {
    setFont(DialogFont(9));
    const DialogBaseUnits u = BaseUnitsOf(font());
    setFixedSize(DialogSizeToPixels(QSize(100, 142), u));

    auto* lengthGroup = new QGroupBox(QString::fromUtf8("ﾃﾞｰﾀの長さ"), this);
    Place(lengthGroup, IdLengthGroup, 4, 4, 92, 32);
    lengthEdit_ = new QLineEdit(this);
    // The pattern keeps signs and letters from being typed but accepts an empty field, which later
    // counts as 0 ms.
    lengthEdit_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), lengthEdit_));
    lengthEdit_->setMaxLength(255);
    Place(lengthEdit_, IdLength, 12, 16, 56, 12);
    lengthEdit_->setAccessibleName(lengthGroup->title());
    auto* ms = new QLabel(QStringLiteral("ms"), this);
    PlaceControl(ms, 72, 20, 16, 8, u);

    auto* rateGroup = new QGroupBox(QString::fromUtf8("ｻﾝﾌﾟﾘﾝｸﾞ周波数"), this);
    Place(rateGroup, IdRateGroup, 4, 40, 92, 32);
    rateList_ = new QComboBox(this);
    Place(rateList_, IdRate, 12, 52, 76, 0);
    rateList_->setAccessibleName(rateGroup->title());

    auto* bitsBox = new QGroupBox(this);
    Place(bitsBox, IdBitsGroup, 4, 76, 36, 36);
    bits8_ = new QRadioButton(QStringLiteral("8bit"), this);
    Place(bits8_, Id8Bit, 8, 84, 30, 10);
    bits16_ = new QRadioButton(QStringLiteral("16bit"), this);
    Place(bits16_, Id16Bit, 8, 96, 30, 10);

    auto* channelBox = new QGroupBox(this);
    Place(channelBox, IdChannelGroup, 46, 76, 50, 36);
    mono_ = new QRadioButton(QStringLiteral("Monaural"), this);
    Place(mono_, IdMono, 51, 84, 43, 10);
    stereo_ = new QRadioButton(QStringLiteral("Stereo"), this);
    Place(stereo_, IdStereo, 51, 96, 43, 10);

    // The four buttons are siblings; each pair is a group of its own.
    bitsGroup_ = new QButtonGroup(this);
    bitsGroup_->addButton(bits8_);
    bitsGroup_->addButton(bits16_);
    channelGroup_ = new QButtonGroup(this);
    channelGroup_->addButton(mono_);
    channelGroup_->addButton(stereo_);

    auto* ok = new QPushButton(QStringLiteral("Ok"), this);
    Place(ok, IdOk, 4, 120, 44, 14);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QString::fromUtf8("ｷｬﾝｾﾙ"), this);
    Place(cancel, IdCancel, 52, 120, 44, 14);
    connect(ok, &QPushButton::clicked, this, &TDlgInput::accept);
    connect(cancel, &QPushButton::clicked, this, &TDlgInput::reject);

    // Group boxes stay behind the controls they frame.
    for (QGroupBox* g : {lengthGroup, rateGroup, bitsBox, channelBox}) g->lower();

    // Runs after the controls exist, since it writes to the radio buttons, the rate list and the
    // length field.
    SetupWindow();
    InstallContextHelp(this, DialogId);
    lengthEdit_->setFocus();
}

// Dialog units are converted with the current font, so setFont has to come before the first call.
// The id set here is what Control looks up.
void TDlgInput::Place(QWidget* w, int id, int x, int y, int cx, int cy) {
    SetControlId(w, id);
    PlaceControl(w, x, y, cx, cy, BaseUnitsOf(font()));
}

QWidget* TDlgInput::Control(int id) const { return FindControl(this, id); }

void TDlgInput::SetupWindow() {
    setWindowTitle(QString::fromUtf8("新規作成"));
    (NewDataFormat.bits == 8 ? bits8_ : bits16_)->setChecked(true);
    (NewDataFormat.channels == 1 ? mono_ : stereo_)->setChecked(true);
    rateList_->clear();
    // A stored rate that is not in the list leaves -1, which shows no selection; accepting then
    // gives 8000.
    int selected = -1;
    for (int i = 0; i < 9; ++i) {
        rateList_->addItem(NewDataRateText(NewDataRates[i]));
        if (NewDataRates[i] == NewDataFormat.rate) selected = i;
    }
    rateList_->setCurrentIndex(selected);
    lengthEdit_->setText(QString::number(NewDataMilliseconds(NewDataFormat.length, NewDataFormat.rate)));
}

void TDlgInput::accept() {
    // The choices are gathered in locals and stored together at the end, so the global keeps its
    // old values until the warning has been answered.
    const std::uint16_t bits = bits8_->isChecked() ? 8 : 16;
    const std::uint16_t channels = mono_->isChecked() ? 1 : 2;
    const std::uint32_t rate = NewDataRateAt(rateList_->currentIndex() + 1);
    std::uint32_t length = NewDataFrames(NewDataParseMs(lengthEdit_->text()), rate);

    // 0 means the query could not tell; then no warning is given.
    const std::uint64_t available = memoryQuery_ ? memoryQuery_() : 0;
    if (available != 0 && available < NewDataNeededMemory(length, channels, bits)) {
        QWidget* owner = parentWidget() ? parentWidget()->window() : this;
        WarnOk(owner, QString::fromUtf8("ﾒﾓﾘｰ不足"), QString::fromUtf8("警告"));
        // Too little memory does not keep the dialog open: after the warning it is accepted with
        // the chosen format and a length of one frame.
        length = 1;
    }

    NewDataFormat.bits = bits;
    NewDataFormat.channels = channels;
    NewDataFormat.rate = rate;
    NewDataFormat.length = length;
    QDialog::accept();
}

}  // namespace sl
