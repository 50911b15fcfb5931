#pragma once
// The button row shared by the tab dialogs (change and settings): OK, ｷｬﾝｾﾙ and
// 更新 at their dialog-unit places, each with its control id.
class QDialog;
class QPushButton;
class QTabBar;

namespace sl {
struct DialogBaseUnits;

struct TabDialogButtons {
    QPushButton* ok;
    QPushButton* cancel;
    QPushButton* update;  // starts without auto-default: Enter means OK
};

// Owned by `dialog`; the caller connects the clicks.
TabDialogButtons MakeTabDialogButtons(QDialog* dialog, const DialogBaseUnits& units, int updateId);

// The keys that turn the pages of `tabs` anywhere in `dialog`: Ctrl+Tab and
// Ctrl+PgDn the next page, Ctrl+Shift+Tab and Ctrl+PgUp the previous one,
// round the ends, and the desktop's own keys for the next and previous child.
// A page turned so is chosen as a click on its tab chooses it.
void AddPageKeys(QDialog* dialog, QTabBar* tabs);
}  // namespace sl
