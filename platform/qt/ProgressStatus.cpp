/*
 * Shows the progress of a running operation in a status bar by taking over the global progress
 * handler for the lifetime of the object. Reports arrive in the static OnProgress(), which gets
 * the object back from the context pointer and calls Show().
 */
#include "platform/qt/ProgressStatus.h"

#include <QApplication>
#include <QMainWindow>
#include <QStatusBar>

namespace sl {
namespace {

constexpr qint64 kFirstShowMs = 250;
constexpr qint64 kIntervalMs = 100;

// Prefers the active main window, else takes the first one found; null if there is none, and
// Show() then does nothing.
QStatusBar* MainStatusBar() {
    QMainWindow* any = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* m = qobject_cast<QMainWindow*>(w);
        if (!m) continue;
        if (m->isActiveWindow()) return m->statusBar();
        if (!any) any = m;
    }
    return any ? any->statusBar() : nullptr;
}

}  // namespace

ProgressStatus::ProgressStatus(const QString& name, int stages)
    : name_(name), stages_(stages < 1 ? 1 : stages), bar_(MainStatusBar()) {
    clock_.start();
    SetProgressHandler(&ProgressStatus::OnProgress, this, &previous_, &previousContext_);
}

ProgressStatus::~ProgressStatus() {
    // Puts back the handler saved at construction, so nested objects must end in reverse order.
    SetProgressHandler(previous_, previousContext_);
    if (bar_ && shownAt_ >= 0) {
        bar_->clearMessage();
        bar_->repaint();
    }
}

void ProgressStatus::NextStage() {
    if (stage_ + 1 < stages_) ++stage_;
    // The next part reports from 0 again.
    SetProgressHandler(&ProgressStatus::OnProgress, this);
}

void ProgressStatus::OnProgress(int percent, void* self) { static_cast<ProgressStatus*>(self)->Show(percent); }

void ProgressStatus::Show(int percent) {
    const qint64 now = clock_.elapsed();
    if (!bar_ || now < kFirstShowMs || (shownAt_ >= 0 && now - shownAt_ < kIntervalMs)) return;
    shownAt_ = now;
    // In the second of two stages, 40 percent gives (100 + 40) / 2 = 70.
    const int overall = (stage_ * 100 + percent) / stages_;
    bar_->showMessage(name_ + QStringLiteral("  %1%").arg(overall));
    bar_->repaint();
}

}  // namespace sl
