#include "shellrun/shellrun.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>

extern char** environ;

extern "C" std::int32_t ExecuteCommand(const char* file) {
    if (!file) return 0;
    // A relative name that begins with '-' would be read as an option of
    // xdg-open: "./" keeps it the same file. Made before the fork, since the
    // child of a threaded process must not allocate.
    const std::string name = file[0] == '-' ? std::string("./") + file : std::string(file);
    // Double fork: the intermediate child starts xdg-open and exits at once,
    // so xdg-open is adopted by init and we reap only the short-lived child.
    const pid_t child = ::fork();
    if (child < 0) return 0;
    if (child == 0) {
        ::setsid();
        char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(name.c_str()), nullptr};
        // The opener starts with no blocked signals and default actions.
        posix_spawnattr_t attr;
        ::posix_spawnattr_init(&attr);
        sigset_t none, all;
        ::sigemptyset(&none);
        ::sigfillset(&all);
        ::posix_spawnattr_setsigmask(&attr, &none);
        ::posix_spawnattr_setsigdefault(&attr, &all);
        ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        pid_t opener;
        const int rc = ::posix_spawnp(&opener, "xdg-open", nullptr, &attr, argv, environ);
        ::_exit(rc == 0 ? 0 : 127);
    }
    int status;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
}
