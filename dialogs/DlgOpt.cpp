// The change dialog: three pages under a tab bar, and the apply protocol.
#include "dialogs/DlgOpt.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>

#include "dialogs/HelpWindow.h"
#include "dialogs/TabButtons.h"
#include "platform/qt/DialogUnits.h"
#include "platform/qt/WaitCursor.h"

namespace sl {

// Setup order matters here. The font comes first because the dialog units, and through inheritance
// the pages, depend on it. The buttons come before the pages so that HandleMessage has a valid
// update_ whenever a page reports a change.
TDlgOpt::TDlgOpt(QWidget* parent, MessageTarget* mainWnd) : QDialog(parent), mainWnd_(mainWnd) {
    setFont(DialogFont(9));
    setWindowTitle(QString::fromUtf8("変更"));
    const DialogBaseUnits u = BaseUnitsOf(font());
    setFixedSize(DialogSizeToPixels(QSize(249, 166), u));

    // The tab control: its tabs along the top of 4,4 240x132, a frame below.
    const QRect tabRect = DialogRectToPixels(QRect(4, 4, 240, 132), u);
    tabs_ = new QTabBar(this);
    SetControlId(tabs_, IdTab);
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    tabs_->addTab(QString::fromUtf8("ﾌｫｰﾏｯﾄ"));
    tabs_->addTab(QString::fromUtf8("ﾃﾞｰﾀの長さ"));
    tabs_->addTab(QString::fromUtf8("振幅"));
    const int barHeight = tabs_->sizeHint().height();
    tabs_->setGeometry(tabRect.x(), tabRect.y(), tabRect.width(), barHeight);
    auto* body = new QFrame(this);
    body->setFrameShape(QFrame::StyledPanel);
    // The frame overlaps the bar by one pixel and is one pixel taller to make up for it: with a
    // 20-pixel bar in a 200-pixel area at y 6 it starts at 25, is 181 high and still ends at 206.
    body->setGeometry(tabRect.x(), tabRect.y() + barHeight - 1, tabRect.width(), tabRect.height() - barHeight + 1);

    // The place where the pages are laid; never shown itself.
    pageArea_ = new QLabel(this);
    SetControlId(pageArea_, IdPageArea);
    PlaceControl(pageArea_, 8, 20, 232, 108, u);
    pageArea_->hide();

    const TabDialogButtons buttons = MakeTabDialogButtons(this, u, IdUpdate);
    ok_ = buttons.ok;
    update_ = buttons.update;
    QPushButton* cancel = buttons.cancel;
    connect(ok_, &QPushButton::clicked, this, &TDlgOpt::accept);
    connect(cancel, &QPushButton::clicked, this, &TDlgOpt::reject);
    connect(update_, &QPushButton::clicked, this, &TDlgOpt::Apply);
    // Before the pages exist: their controls answer with their own topics.
    InstallContextHelp(this, DialogId);

    format_ = new TDlgO1(this, this);
    length_ = new TDlgO2(this, this);
    amplitude_ = new TDlgO3(this, this);
    pages_[0] = format_;
    pages_[1] = length_;
    pages_[2] = amplitude_;
    for (TDlgOptPage* p : pages_) p->setGeometry(pageArea_->geometry());
    // The frame was created after the tab bar and would cover its last pixel row; lowering it puts
    // the bar on top.
    body->lower();

    tabs_->setCurrentIndex(0);
    current_ = 0;
    // Connected after the first tab is selected, so setup does not run TabChanged.
    connect(tabs_, &QTabBar::currentChanged, this, &TDlgOpt::TabChanged);
    AddPageKeys(this, tabs_);
    for (TDlgOptPage* p : pages_) p->setVisible(p == format_);
    update_->setEnabled(false);
}

// Ids repeat between pages (102 and 180 are groups on both the format and the length page), so the
// search stops at direct children. Use Page(tab)->Control(id) for a page's controls.
QWidget* TDlgOpt::Control(int id) const {
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (ControlId(w) == id) return w;
    return nullptr;
}

std::intptr_t TDlgOpt::HandleMessage(std::uint32_t msg, std::uintptr_t, std::intptr_t) {
    if (msg == MSG_PAGE_CHANGED) update_->setEnabled(true);
    return 0;
}

void TDlgOpt::TabChanged(int tab) {
    // The bar reports -1 when it has no current tab; that must not reach pages_[tab].
    if (tab == current_ || tab < 0 || tab > 2) return;
    ShowPage(tab);
    update_->setEnabled(false);
    current_ = tab;
    update();
}

void TDlgOpt::ShowPage(int tab) {
    for (TDlgOptPage* p : pages_) p->hide();
    pages_[tab]->Display();  // whatever was typed there before is gone
    pages_[tab]->show();
}

void TDlgOpt::Apply() {
    WaitCursor wait;
    TDlgOptPage* page = pages_[current_];
    page->Read();
    // Shows what was really stored, for example the old length after a refused one. The amplitude
    // edit goes back to 1.0 here, but Read has already saved the factor for the main window.
    page->Display();
    Send(mainWnd_, MSG_DIALOG_APPLY, std::uintptr_t(current_));
    update_->setEnabled(false);
}

void TDlgOpt::accept() {
    // Closing only hides the dialog, so the button state and the page controls can still be read
    // afterwards.
    QDialog::accept();
    if (update_->isEnabled()) Apply();
}

}  // namespace sl
