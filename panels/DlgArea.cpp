#include "panels/DlgArea.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "panels/BarKeys.h"
#include "panels/NumberText.h"
#include "platform/qt/DialogUnits.h"
#include "view/Shared.h"

namespace sl {

namespace {
QToolButton* MakeArrow(QWidget* parent, Qt::ArrowType type) {
    auto* b = new QToolButton(parent);
    b->setArrowType(type);
    b->setAutoRepeat(true);
    b->setFocusPolicy(Qt::NoFocus);  // the caret stays in the field being edited
    b->setAutoRaise(false);
    return b;
}

QLineEdit* MakeField(QWidget* parent, int id, const char* name) {
    auto* f = new QLineEdit(parent);
    f->setAccessibleName(QString::fromUtf8(name));
    f->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), f));
    SetControlId(f, id);
    return f;
}

// A field's number: its leading decimal number rounded down, 0 for none.
double FieldNumber(const QLineEdit* f) { return std::floor(LeadingNumber(f->text())); }

QString FrameText(double v) {
    // The clamp comes before the cast because converting a double outside the integer's range is
    // undefined. 99999999999 becomes 4294967295.
    return QString::number(static_cast<long long>(std::clamp(v, -2147483648.0, 4294967295.0)));
}

// Places the field at the dialog-unit rectangle and its arrows of width
// `spinWidth` at the field's right edge, inside that rectangle.
void PlacePair(QLineEdit* field, SpinArrows* spin, int x, int cx, int spinWidth, const DialogBaseUnits& u) {
    const QRect r = DialogRectToPixels(QRect(x, 0, cx, 13), u);
    const int sw = DialogXToPixels(spinWidth, u);
    // The width is split in pixels after the conversion, so rounding leaves no gap or overlap
    // between field and arrows.
    field->setGeometry(r.x(), r.y(), r.width() - sw, r.height());
    spin->setGeometry(r.x() + r.width() - sw, r.y(), sw, r.height());
}
}  // namespace

SpinArrows::SpinArrows(const QString& field, QWidget* parent)
    : QWidget(parent), up_(MakeArrow(this, Qt::UpArrow)), down_(MakeArrow(this, Qt::DownArrow)) {
    setFocusPolicy(Qt::NoFocus);
    up_->setAccessibleName(field + QString::fromUtf8("を 1 増やす"));
    down_->setAccessibleName(field + QString::fromUtf8("を 1 減らす"));
    connect(up_, &QToolButton::clicked, this, [this] { emit step(-1); });
    connect(down_, &QToolButton::clicked, this, [this] { emit step(+1); });
}

void SpinArrows::resizeEvent(QResizeEvent*) {
    const int h = height() / 2;
    up_->setGeometry(0, 0, width(), h);
    // The lower button takes the odd pixel: a height of 21 gives 10 and 11.
    down_->setGeometry(0, h, width(), height() - h);
}

TDlgArea::TDlgArea(MessageTarget* mainWnd, QWidget* parent) : QWidget(parent), hwndMain(mainWnd) {
    setFont(DialogFont(9));
    const DialogBaseUnits u = BaseUnitsOf(font());
    startEdit = MakeField(this, IdStart, "選択範囲の始め");
    endEdit = MakeField(this, IdEnd, "選択範囲の終わり");
    startSpin = new SpinArrows(startEdit->accessibleName(), this);
    endSpin = new SpinArrows(endEdit->accessibleName(), this);
    SetControlId(startSpin, IdStartSpin);
    SetControlId(endSpin, IdEndSpin);
    PlacePair(startEdit, startSpin, 0, 61, 10, u);
    PlacePair(endEdit, endSpin, 63, 61, 9, u);
    setFixedSize(DialogSizeToPixels(QSize(125, 14), u));

    connect(startEdit, &QLineEdit::returnPressed, this, [this] { Apply(false); });
    connect(endEdit, &QLineEdit::returnPressed, this, [this] { Apply(true); });
    connect(startSpin, &SpinArrows::step, this, [this](int d) { StepSelection(d, true); });
    connect(endSpin, &SpinArrows::step, this, [this](int d) { StepSelection(d, false); });

    startEdit->setText(QStringLiteral("0"));
    endEdit->setText(QStringLiteral("0"));
    ApplySelection();
}

void TDlgArea::ApplySelection() { Apply(endEdit->hasFocus()); }

void TDlgArea::Apply(bool endWins) {
    const DataInfo& info = CurrentDataInfo;
    // Window1's length limits both views; a shorter active buffer limits
    // too, so a typed bound never lies beyond the data it selects in.
    std::uint32_t n = info.length;
    // A length of 0 means no limit from that side. With length 1000 and activeLength 600, n is 600
    // and the highest bound 599.
    if (info.activeLength && (n == 0 || info.activeLength < n)) n = info.activeLength;
    // Without data the limit is the largest 32-bit value, which keeps the casts below in range.
    const double upper = n ? double(n - 1) : 4294967295.0;
    auto limit = [upper](double v) { return std::clamp(v, 0.0, upper); };
    double s = limit(FieldNumber(startEdit));
    double e = limit(FieldNumber(endEdit));
    // With start 50 and end 20, Enter in the start field gives 50..50, Enter in the end field
    // 20..20.
    if (endWins)
        s = std::min(s, e);  // the field being edited wins
    else
        e = std::max(s, e);
    if (!hwndMain) return;
    CurrentDataInfo.selStart = std::uint32_t(s);
    CurrentDataInfo.selEnd = std::uint32_t(e);
    Send(hwndMain, WM_USER, USER_SELECTION, 0);
}

void TDlgArea::StepSelection(int delta, bool startField) {
    double s = FieldNumber(startEdit);
    double e = FieldNumber(endEdit);
    if (startField) {
        s -= delta;
        // The moving bound stops at the other one instead of pushing it along.
        if (s > e) s = e;
        if (s < 0) s = 0;
    } else {
        e -= delta;
        if (e < s) e = s;
        const std::uint32_t n = CurrentDataInfo.length;
        // This limit knows Window1's length alone; Apply adds that of a shorter active buffer.
        if (n && e > double(n - 1)) e = double(n - 1);
    }
    // ApplySelection reads the fields, so the new texts must be in place first.
    startEdit->setText(FrameText(s));
    endEdit->setText(FrameText(e));
    ApplySelection();
}

namespace {
// The field shows `frame` from here on. Its own undo then starts there: an
// older text would show a number the selection does not have.
void ShowFrame(QLineEdit* f, std::uint32_t frame) {
    if (FieldNumber(f) != double(frame)) {
        f->setText(QString::number(frame));  // also clears the undo history
        return;
    }
    // A field that already shows the value keeps its text and caret.
    if (!f->isUndoAvailable() && !f->isRedoAvailable()) return;
    const int caret = f->cursorPosition();
    f->setText(f->text());
    f->setCursorPosition(caret);
}
}  // namespace

void TDlgArea::RefreshSelection() {
    ShowFrame(startEdit, CurrentDataInfo.selStart);
    ShowFrame(endEdit, CurrentDataInfo.selEnd);
}

void TDlgArea::keyPressEvent(QKeyEvent* event) {
    if (!SwallowDialogKey(event)) QWidget::keyPressEvent(event);
}

}  // namespace sl
