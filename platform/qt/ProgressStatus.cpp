/*
 * Shows an operation's percentage in a main window's status bar, in two ways. ProgressStatus draws
 * from inside the progress callback, so the reports themselves pace it; ProgressWatch's callback
 * only stores the number, and a timer draws it. Both look up the bar once, on construction, and
 * keep a plain pointer, so the window must outlive them. Without a bar they show nothing.
 */
#include "platform/qt/ProgressStatus.h"

#include <QApplication>
#include <QMainWindow>
#include <QStatusBar>
#include <algorithm>

namespace sl {
namespace {

constexpr qint64 kFirstShowMs = 250;
constexpr qint64 kIntervalMs = 100;

QStatusBar* MainStatusBar() {
    QMainWindow* any = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* m = qobject_cast<QMainWindow*>(w);
        if (!m) continue;
        // The active main window wins, else the first one found. statusBar() creates a bar if the
        // window has none.
        if (m->isActiveWindow()) return m->statusBar();
        if (!any) any = m;
    }
    return any ? any->statusBar() : nullptr;
}

QString Text(const QString& name, int percent) { return name + QStringLiteral("  %1%").arg(percent); }

}  // namespace

ProgressStatus::ProgressStatus(const QString& name, int stages)
    : name_(name), stages_(stages < 1 ? 1 : stages), bar_(MainStatusBar()) {
    clock_.start();
    // The replaced handler is kept for the destructor to put back, so nested objects must end in
    // reverse order.
    SetProgressHandler(&ProgressStatus::OnProgress, this, &previous_, &previousContext_);
}

ProgressStatus::~ProgressStatus() {
    SetProgressHandler(previous_, previousContext_);
    // shownAt_ is still -1 if nothing was shown, and then another message in the bar is left
    // alone.
    if (bar_ && shownAt_ >= 0) {
        bar_->clearMessage();
        bar_->repaint();
    }
}

void ProgressStatus::NextStage() {
    // The stage stops at the last one, so extra calls cannot push the total past 100.
    if (stage_ + 1 < stages_) ++stage_;
    // The next part reports from 0 again.
    SetProgressHandler(&ProgressStatus::OnProgress, this);
}

void ProgressStatus::OnProgress(int percent, void* self) { static_cast<ProgressStatus*>(self)->Show(percent); }

void ProgressStatus::Show(int percent) {
    const qint64 now = clock_.elapsed();
    if (!bar_ || now < kFirstShowMs || (shownAt_ >= 0 && now - shownAt_ < kIntervalMs)) return;
    shownAt_ = now;
    // With 2 stages, 50% of the second gives (100 + 50) / 2 = 75.
    const int overall = (stage_ * 100 + percent) / stages_;
    bar_->showMessage(Text(name_, overall));
    bar_->repaint();
}

ProgressWatch::ProgressWatch(const QString& name) : name_(name), bar_(MainStatusBar()) {
    clock_.start();
    timer_.setInterval(int(kIntervalMs));
    connect(&timer_, &QTimer::timeout, this, &ProgressWatch::Show);
    // With this as context object, the shot is dropped if the watch is destroyed first.
    QTimer::singleShot(int(kFirstShowMs), this, [this] {
        Show();
        timer_.start();
    });
}

ProgressWatch::~ProgressWatch() {
    if (bar_ && shown_) bar_->clearMessage();
}

void ProgressWatch::OnProgress(int percent, void* self) {
    // Relaxed order is enough, as no other data is handed over with the number.
    static_cast<ProgressWatch*>(self)->percent_.store(percent, std::memory_order_relaxed);
}

void ProgressWatch::Show() {
    if (!bar_) return;
    shown_ = true;
    // Before the first report Percent() is -1, which shows as 0%.
    bar_->showMessage(Text(name_, std::max(0, Percent())));
}

}  // namespace sl
