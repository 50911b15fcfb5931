#pragma once
// The name and percentage of a long operation in the message part of the
// main window's status bar while it runs ("name  42%"). Only the status bar
// is repainted: no events are processed, so no other command can start.
// Shown from a quarter of a second into the operation on, at most ten
// times a second, so short operations show nothing and long ones lose
// nothing measurable.
#include <QElapsedTimer>
#include <QString>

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

}  // namespace sl
