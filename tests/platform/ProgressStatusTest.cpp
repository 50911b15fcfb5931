// The progress display in the status bar: name and overall percentage once
// the operation has run a while, no event processing, cleared at the end.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>
#include <chrono>
#include <thread>

#include "platform/qt/ProgressStatus.h"

namespace {

void Wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(ProgressStatus, ShowsNameAndPercentWithoutProcessingEvents) {
    QMainWindow window;
    window.show();
    window.statusBar()->showMessage(QStringLiteral("before"));
    bool eventRan = false;
    QTimer::singleShot(0, &window, [&] { eventRan = true; });
    {
        sl::ProgressStatus progress(QString::fromUtf8("保存"), 2);
        sl::ReportProgress(10, 100);  // too early to show
        EXPECT_EQ(window.statusBar()->currentMessage(), QStringLiteral("before"));
        Wait(300);
        sl::ReportProgress(40, 100);
        EXPECT_EQ(window.statusBar()->currentMessage(), QString::fromUtf8("保存  20%"));
        progress.NextStage();
        Wait(150);
        sl::ReportProgress(50, 100);
        EXPECT_EQ(window.statusBar()->currentMessage(), QString::fromUtf8("保存  75%"));
        sl::ReportProgress(60, 100);  // within a tenth of a second: not repainted
        EXPECT_EQ(window.statusBar()->currentMessage(), QString::fromUtf8("保存  75%"));
        EXPECT_FALSE(eventRan);
    }
    EXPECT_TRUE(window.statusBar()->currentMessage().isEmpty());
    sl::ReportProgress(70, 100);  // no handler left
    EXPECT_TRUE(window.statusBar()->currentMessage().isEmpty());
}

}  // namespace
