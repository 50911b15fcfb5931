/*
 * Builds the tab dialogs' button row and the shortcuts that turn their pages. Buttons and
 * shortcuts are children of the dialog; the shortcuts act on the tab bar alone, so a page change
 * reaches the dialog through the bar's own signals.
 */
#include "dialogs/TabButtons.h"

#include <QDialog>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QTabBar>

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
    b.update->setAutoDefault(false);
    return b;
}

void AddPageKeys(QDialog* dialog, QTabBar* tabs) {
    auto keys = [](std::initializer_list<QKeySequence> own, QKeySequence::StandardKey desktop) {
        QList<QKeySequence> all(own);
        // The desktop's bindings may repeat ours, and a sequence listed twice can make the
        // shortcut ambiguous, so that activated is not sent.
        for (const QKeySequence& k : QKeySequence::keyBindings(desktop))
            if (!all.contains(k)) all << k;
        return all;
    };
    auto turn = [tabs](int by) {
        const int n = tabs->count();
        // C++ keeps the sign in %, hence the second + n: from page 0 of 3 back, -1 % 3 is -1, then
        // 2, the last page. No tabs would mean dividing by zero.
        if (n > 0) tabs->setCurrentIndex(((tabs->currentIndex() + by) % n + n) % n);
    };
    auto* next = new QShortcut(dialog);
    next->setKeys(keys({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)},
                       QKeySequence::NextChild));
    QObject::connect(next, &QShortcut::activated, tabs, [turn] { turn(+1); });
    auto* previous = new QShortcut(dialog);
    // Qt usually reports Shift+Tab as Backtab, so both forms are listed.
    previous->setKeys(keys({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
                           QKeySequence::PreviousChild));
    QObject::connect(previous, &QShortcut::activated, tabs, [turn] { turn(-1); });
}

}  // namespace sl
