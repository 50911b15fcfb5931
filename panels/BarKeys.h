#pragma once
#include <QKeyEvent>

namespace sl {
// A bar is no dialog: Enter and Esc must neither close it nor reach the frame.
// True when the key was taken.
inline bool SwallowDialogKey(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: event->accept(); return true;
    default: return false;
    }
}
}  // namespace sl
