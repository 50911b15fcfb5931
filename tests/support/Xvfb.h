#pragma once
// A private Xvfb for tests (-displayfd: it picks a free display and reports
// it once it is ready). Another server starting at the same moment can take
// the display it tried, and then it gives up without a number: such a start
// is tried again.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace sltest {

// Starts the server; its pid and `display` (":N"), or -1 with `display`
// empty. The server ends with the process that started it.
inline pid_t StartXvfb(std::string& display) {
    display.clear();
    for (int attempt = 0; attempt < 3; ++attempt) {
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
        if (pid < 0) {
            ::close(pipeFds[0]);
            return -1;
        }
        std::string number;
        pollfd p{pipeFds[0], POLLIN, 0};
        char c = 0;
        for (;;) {
            const int ready = ::poll(&p, 1, 15000);
            if (ready < 0 && errno == EINTR) continue;
            if (ready != 1) break;
            const ssize_t n = ::read(pipeFds[0], &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n != 1 || c == '\n') break;
            number += c;
        }
        ::close(pipeFds[0]);
        if (!number.empty() && c == '\n') {
            display = ":" + number;
            return pid;
        }
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    return -1;
}

}  // namespace sltest
