#pragma once
// The button row shared by the tab dialogs (change and settings): OK, ｷｬﾝｾﾙ and
// 更新 at their dialog-unit places, each with its control id.
class QDialog;
class QPushButton;

namespace sl {
struct DialogBaseUnits;

struct TabDialogButtons {
    QPushButton* ok;
    QPushButton* cancel;
    QPushButton* update;  // starts without auto-default: Enter means OK
};

// Owned by `dialog`; the caller connects the clicks.
TabDialogButtons MakeTabDialogButtons(QDialog* dialog, const DialogBaseUnits& units, int updateId);
}  // namespace sl
