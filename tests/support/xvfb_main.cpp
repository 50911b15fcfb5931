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

namespace {

bool haveX = false;

// Starts Xvfb and sets DISPLAY; the server's pid, or -1.
pid_t StartXvfb() {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the tests
        ::dup2(pipeFds[1], 3);               // without close-on-exec
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 2);
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x900x24",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string number;
    pollfd p{pipeFds[0], POLLIN, 0};
    char c = 0;
    while (pid > 0 && ::poll(&p, 1, 15000) == 1 && ::read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(pipeFds[0]);
    if (pid > 0 && (number.empty() || c != '\n')) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    if (pid > 0) ::setenv("DISPLAY", (":" + number).c_str(), 1);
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
