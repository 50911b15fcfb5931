#pragma once
// What screen readers read of the program's menus: every menu item is named
// by its text without the key column, the mnemonic and a closing "...";
// its key stays available as the item's accelerator. Part of sl_help, so
// that every layer with menus names them the same way.
#include <QString>

namespace sl {

// The name of a command's menu text: "上書き保存(&S)\tCtrl+S" gives
// "上書き保存", "Window&1\tCtrl+1" gives "Window1", "変更(&H)..." gives "変更".
QString CommandName(const QString& menuText);

// Names every menu item of the process (menu bar, popups, context menus) by
// CommandName of its text. Installs itself once; later calls do nothing.
void NameMenuItems();

}  // namespace sl
