#include "panels/DlgMulti.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>

#include "panels/BarKeys.h"
#include "panels/NumberText.h"
#include "platform/qt/DialogUnits.h"

namespace sl {

namespace {
QComboBox* MakeFactorList(QWidget* parent, int id, const char* name) {
    auto* list = new QComboBox(parent);
    list->setEditable(true);
    // Enter in the edit field must not add the typed text to the list.
    list->setInsertPolicy(QComboBox::NoInsert);
    // A typed factor is taken as typed: no completion against the entries
    // ("1" would become "10.0").
    list->setCompleter(nullptr);
    list->setMaxVisibleItems(8);
    for (int n = 10; n >= 1; --n) list->addItem(QStringLiteral("%1.0").arg(n));
    list->addItem(QStringLiteral("0.5"));
    list->addItem(QStringLiteral("0.1"));
    list->addItem(QStringLiteral("0.01"));
    list->setCurrentIndex(9);  // "1.0"
    SetControlId(list, id);
    // The edit field is what has the focus and what screen readers read.
    list->setAccessibleName(QString::fromUtf8(name));
    list->lineEdit()->setAccessibleName(list->accessibleName());
    return list;
}
}  // namespace

TDlgMulti::TDlgMulti(QWidget* parent) : QWidget(parent) {
    setFont(DialogFont(9));
    const DialogBaseUnits u = BaseUnitsOf(font());
    // Fields in this order, as the window's own record keeps them.
    factor2List_ = MakeFactorList(this, IdFactor2, "Window2 の倍率");
    factor1List_ = MakeFactorList(this, IdFactor1, "Window1 の倍率");
    // Tab runs as the bar reads, from the left list to the right one.
    setTabOrder(factor1List_, factor2List_);
    PlaceControl(factor1List_, 0, 0, 34, 0, u);
    PlaceControl(factor2List_, 36, 0, 34, 0, u);
    const QSize size = DialogSizeToPixels(QSize(71, 14), u);
    setFixedSize(size.width(), std::max(size.height(), factor1List_->height()));
}

double TDlgMulti::GetFactor(int which) const {
    const QComboBox* list = which == 2 ? factor2List_ : factor1List_;
    return LeadingNumber(list->currentText());
}

void TDlgMulti::keyPressEvent(QKeyEvent* event) {
    if (!SwallowDialogKey(event)) QWidget::keyPressEvent(event);
}

}  // namespace sl
