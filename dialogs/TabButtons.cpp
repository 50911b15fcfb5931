/*
 * Builds a row of three child buttons of the dialog, 52 units apart and 50 wide, which leaves gaps
 * of 2.
 */
#include "dialogs/TabButtons.h"

#include <QDialog>
#include <QPushButton>

#include "platform/qt/DialogUnits.h"

namespace sl {

TabDialogButtons MakeTabDialogButtons(QDialog* dialog, const DialogBaseUnits& u, int updateId) {
    TabDialogButtons b{};
    b.ok = new QPushButton(QStringLiteral("OK"), dialog);
    SetControlId(b.ok, 1);
    PlaceControl(b.ok, 88, 144, 50, 14, u);
    b.ok->setDefault(true);
    b.cancel = new QPushButton(QString::fromUtf8("ｷｬﾝｾﾙ"), dialog);
    SetControlId(b.cancel, 2);
    PlaceControl(b.cancel, 140, 144, 50, 14, u);
    b.update = new QPushButton(QString::fromUtf8("更新"), dialog);
    SetControlId(b.update, updateId);
    PlaceControl(b.update, 192, 144, 50, 14, u);
    // Qt makes push buttons in a dialog auto-default, so with the focus here Enter would press
    // this one.
    b.update->setAutoDefault(false);
    return b;
}

}  // namespace sl
