/*
 * Watches for the first paint of the first view, or of the frame when there is no view, then
 * reports the elapsed time, saves a picture, or both. WatchFirstPaint() reads the two environment
 * variables and installs an event filter that removes itself after one paint.
 */
#include "shell/FirstPaint.h"

#include <QApplication>
#include <QEvent>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

#include "shell/Frame.h"
#include "shell/MainWnd.h"
#include "view/Wnd1.h"

namespace sl {

namespace {
class FirstPaintWatch : public QObject {
public:
    // The frame is the parent and so owns the watcher. The clock is copied with its start time, so
    // the caller's may go.
    FirstPaintWatch(TSDIDecFrame* frame, const QElapsedTimer& clock, bool printTime, QString shot)
        : QObject(frame), frame_(frame), clock_(clock), printTime_(printTime), shot_(std::move(shot)) {}

    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            watched->removeEventFilter(this);
            const qint64 ms = clock_.elapsed();
            // Let this paint finish before the picture is taken.
            QTimer::singleShot(0, frame_, [this, ms] {
                if (printTime_) {
                    std::printf("first paint: %lld ms\n", static_cast<long long>(ms));
                    std::fflush(stdout);
                }
                if (shot_.isEmpty()) {
                    QApplication::quit();
                    return;
                }
                frame_->grab().save(shot_);
                // Closed as the user would: the settings are written.
                frame_->close();
            });
        }
        // The event is only observed and still reaches the widget, which has to paint for the
        // picture to show anything.
        return false;
    }

private:
    TSDIDecFrame* frame_;
    QElapsedTimer clock_;
    bool printTime_;
    QString shot_;
    bool seen_ = false;
};
}  // namespace

void WatchFirstPaint(TSDIDecFrame* frame, const QElapsedTimer& clock) {
    const bool printTime = !qEnvironmentVariableIsEmpty("SONOLITH_STARTUP_TIME");
    const QString shot = qEnvironmentVariable("SONOLITH_SCREENSHOT");
    if (!frame || (!printTime && shot.isEmpty())) return;
    TWnd1* w1 = frame->MainWnd() ? frame->MainWnd()->Window1() : nullptr;
    // The view's client paints separately from the frame, so the filter goes on that widget.
    QObject* target = w1 ? static_cast<QObject*>(w1->Client()) : frame;
    target->installEventFilter(new FirstPaintWatch(frame, clock, printTime, shot));
}

}  // namespace sl
