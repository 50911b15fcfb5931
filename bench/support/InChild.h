#pragma once
// Runs a measurement in a new process, which like a program just started
// meets memory the system has to provide first.
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

// Runs f() in a forked child and returns the double it returns (-1 when the
// child failed); the child exits without running this process's exit
// handlers. The value comes back whole through a pipe (an exit status holds
// only a byte).
template <class F>
double InChild(F&& f) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const double t = f();
        const bool sent = ::write(fds[1], &t, sizeof t) == ssize_t(sizeof t);
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    double t = -1;
    if (pid < 0 || ::read(fds[0], &t, sizeof t) != ssize_t(sizeof t)) t = -1;
    ::close(fds[0]);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

}  // namespace bench
