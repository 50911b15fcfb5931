#pragma once
// Scope guard: the wait cursor while an operation runs, the arrow again when
// the scope ends, whatever path leaves it. Nests.
#include <QApplication>
#include <QCursor>

namespace sl {
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};
}  // namespace sl
