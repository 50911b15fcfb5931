#pragma once
// The name and percentage of a long operation in the message part of the
// main window's status bar while it runs ("name  42%"). Only the status bar
// is repainted: no events are processed, so no other command can start.
// Shown from a quarter of a second into the operation on, at most ten
// times a second, so short operations show nothing and long ones lose
// nothing measurable.
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <atomic>

#include "platform/Progress.h"

class QStatusBar;

namespace sl {

class ProgressStatus {
public:
    // stages: parts of the operation that each report 0..100 in turn.
    explicit ProgressStatus(const QString& name, int stages = 1);
    ~ProgressStatus();
    // The next part starts.
    void NextStage();

    ProgressStatus(const ProgressStatus&) = delete;
    ProgressStatus& operator=(const ProgressStatus&) = delete;

private:
    static void OnProgress(int percent, void* self);
    void Show(int percent);

    QString name_;
    int stages_, stage_ = 0;
    QStatusBar* bar_;
    QElapsedTimer clock_;
    qint64 shownAt_ = -1;
    ProgressHandler previous_ = nullptr;
    void* previousContext_ = nullptr;
};

// The same display for an operation that runs on another thread while the
// user interface goes on (the import behind the window): that thread
// installs Handler() with this object as its context, and a timer of the
// user-interface thread shows the latest percentage, by the same rules
// (from a quarter of a second on, ten times a second). Made, used and
// destroyed on the user-interface thread; the handler may run on any
// thread while the object lives.
class ProgressWatch : public QObject {
public:
    explicit ProgressWatch(const QString& name);
    ~ProgressWatch() override;  // the message goes

    static ProgressHandler Handler() { return &ProgressWatch::OnProgress; }
    // The latest percentage reported; -1 before any.
    int Percent() const { return percent_.load(std::memory_order_relaxed); }

private:
    static void OnProgress(int percent, void* self);
    void Show();

    QString name_;
    QStatusBar* bar_;
    QElapsedTimer clock_;
    QTimer timer_;
    std::atomic<int> percent_{-1};
    bool shown_ = false;
};

}  // namespace sl
