// Entry point of sonolith: sonolith [--] [FILE]. Further arguments are
// ignored; --help and --version print to standard output and exit without a
// window; any other option prints the usage and exits with 2
// (sl::CommandLineInfo).
//
// SONOLITH_STARTUP_TIME=1 prints the time from the start to the first paint
// of Window1 and quits; SONOLITH_SCREENSHOT=file.png saves a picture of the
// frame after that first paint and closes it as the user would (benchmarks
// and checks).
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <climits>
#include <cstdio>
#include <string>

#include "platform/qt/QtBeep.h"
#include "shell/App.h"
#include "shell/FirstPaint.h"
#include "shell/Frame.h"
#include "shell/Recovery.h"
#include "shell/StartupRead.h"

int main(int argc, char** argv) {
    const sl::CommandLine line = sl::CommandLineInfo(argc, argv, stdout, stderr);
    if (line.exitCode >= 0) return line.exitCode;
    QElapsedTimer clock;
    clock.start();

    // The command-line file as the bytes it was given, fixed against the
    // directory the program was started in: the frame restores the last
    // working directory before the file is opened. Its samples are read
    // meanwhile, while the windows are built.
    std::string startupFile;
    if (line.file) {
        char cwd[PATH_MAX];
        startupFile = TSndApp::StartupPath(line.file, ::getcwd(cwd, sizeof cwd) ? cwd : "");
    }
    sl::StartupRead preread(startupFile);

    // The command line is the program's own: Qt reads none of it (a FILE
    // after "--" may look like one of Qt's options).
    int qtArgc = 1;
    QApplication qapp(qtArgc, argv);
    sl::SetUpApplication();
    sl::InstallQtBeep();

    int result;
    {
        TSndApp app;
        app.CreateMainWindow(startupFile.empty() ? nullptr : startupFile.c_str(), &preread);
        sl::WatchFirstPaint(app.Frame(), clock);
        app.Show();
        // Once the window is up: what a killed editor left is offered over it.
        QTimer::singleShot(0, &app, [&app] { app.StartRecovery(sl::RecoveryDir()); });
        result = qapp.exec();
    }
    return result;
}
