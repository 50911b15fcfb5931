#pragma once
namespace sl {
// Installs QApplication::beep() as the sound of sl::Beep().
void InstallQtBeep();
}  // namespace sl
