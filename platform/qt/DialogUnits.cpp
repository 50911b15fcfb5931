/*
 * Converts designed layouts from dialog units to pixels and tags controls with numeric ids. A
 * dialog measures its font once with BaseUnitsOf() and passes the result to each placement, so its
 * controls share one scale. The ids live in a dynamic property of the widget, which lets
 * FindControl() search by number without a separate table.
 */
#include "platform/qt/DialogUnits.h"

#include <QFontMetrics>
#include <QVariant>
#include <QWidget>
#include <algorithm>

namespace sl {

QFont DialogFont(int points) {
    QFont font(QString::fromUtf8("ＭＳ Ｐゴシック"), points);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogBaseUnits u;
    // A width of 390 gives 15, then 16 / 2 = 8, where 390 / 52 = 7.5 would be cut to 7.
    u.x = std::max(1, (width / 26 + 1) / 2);  // width / 52, rounded
    u.y = std::max(1, fm.height());
    return u;
}

// du * base / divisor rounded half away from zero, in 64 bits.
static int Scale(int du, int base, int divisor) {
    const long long p = static_cast<long long>(du) * base;
    // Division truncates towards zero, so a negative product is negated first: 35 / 4 gives 9 and
    // -35 / 4 gives -9.
    const long long r = p >= 0 ? (p + divisor / 2) / divisor : -((-p + divisor / 2) / divisor);
    return static_cast<int>(r);
}

int DialogXToPixels(int du, const DialogBaseUnits& units) { return Scale(du, units.x, 4); }
int DialogYToPixels(int du, const DialogBaseUnits& units) { return Scale(du, units.y, 8); }

QRect DialogRectToPixels(const QRect& du, const DialogBaseUnits& units) {
    // Convert both corners so adjacent controls stay adjacent after rounding.
    const int left = DialogXToPixels(du.x(), units);
    const int top = DialogYToPixels(du.y(), units);
    // With a base of 7, x = 2 and width 1 give edges 4 and 5, and a neighbour at 3 starts at 5.
    // The width scaled alone would be 2 and overlap it.
    const int right = DialogXToPixels(du.x() + du.width(), units);
    const int bottom = DialogYToPixels(du.y() + du.height(), units);
    return QRect(left, top, right - left, bottom - top);
}

QSize DialogSizeToPixels(const QSize& du, const DialogBaseUnits& units) {
    return QSize(DialogXToPixels(du.width(), units), DialogYToPixels(du.height(), units));
}

void PlaceControl(QWidget* control, int x, int y, int cx, int cy, const DialogBaseUnits& units) {
    if (!control) return;
    QRect r = DialogRectToPixels(QRect(x, y, cx, cy), units);
    if (cy == 0) r.setHeight(control->sizeHint().height());
    control->setGeometry(r);
}

}  // namespace sl

namespace sl {

static constexpr char kControlIdProperty[] = "sl_controlId";

void SetControlId(QWidget* control, int id) {
    if (!control) return;
    control->setProperty(kControlIdProperty, id);
    control->setObjectName(QStringLiteral("ctl%1").arg(id));
}

int ControlId(const QWidget* control) {
    if (!control) return 0;
    const QVariant v = control->property(kControlIdProperty);
    // A widget without the property reads as 0, so a search for id 0 finds the first untagged
    // descendant.
    return v.isValid() ? v.toInt() : 0;
}

QWidget* FindControl(const QWidget* dialog, int id) {
    if (!dialog) return nullptr;
    // The search is recursive, so controls inside group boxes are found too; with duplicate ids
    // the first match wins.
    for (QWidget* w : dialog->findChildren<QWidget*>())
        if (ControlId(w) == id) return w;
    return nullptr;
}

}  // namespace sl
