/*
 * Routes beeps from the platform layer to Qt through a handler.
 */
#include "platform/qt/QtBeep.h"

#include <QApplication>

#include "platform/Beep.h"

namespace sl {
void InstallQtBeep() {
    SetBeepHandler([] { QApplication::beep(); });
}
}  // namespace sl
