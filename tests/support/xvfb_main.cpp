// main() of the widget tests that need a real X server: a private Xvfb
// (-displayfd: it picks a free display and reports it once it is ready), the
// xcb platform on it, and the server ended at the exit. Without Xvfb, or when
// only listing the tests, they run on the offscreen platform, and those that
// need X skip (sltest::HaveXServer()).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/XServer.h"
#include "support/Xvfb.h"

namespace {

bool haveX = false;

// Starts Xvfb and sets DISPLAY; the server's pid, or -1.
pid_t StartXvfb() {
    std::string display;
    const pid_t pid = sltest::StartXvfb(display);
    if (pid > 0) ::setenv("DISPLAY", display.c_str(), 1);
    return pid;
}

}  // namespace

bool sltest::HaveXServer() { return haveX; }

// The xcb platform reaches D-Bus, whose library keeps a buffer it never
// frees: not ours, and reported by sanitizer builds at the exit otherwise.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    const pid_t server = listing ? -1 : StartXvfb();
    haveX = server > 0;
    ::setenv("QT_QPA_PLATFORM", haveX ? "xcb" : "offscreen", 1);
    // Never the recent list in the home folder of whoever runs the tests.
    ::setenv("XDG_DATA_HOME", SONOLITH_TEST_DATA_HOME, 1);
    int status;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    if (server > 0) {
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
    }
    return status;
}
