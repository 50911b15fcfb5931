#include "plugin/PluginLoader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include "platform/IniFile.h"

namespace sl {

PluginLibrary::PluginLibrary(const std::string& path) {
    if (path.empty()) return;
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        error_ = file + ": " + std::strerror(errno);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        error_ = file + ": not a regular file";
        return;
    }
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) Remember();
}

PluginLibrary::~PluginLibrary() {
    if (handle_) dlclose(handle_);
}

void* PluginLibrary::Symbol(const char* name) {
    if (!handle_) return nullptr;
    void* p = dlsym(handle_, name);
    if (!p) Remember();
    return p;
}

std::uint32_t PluginLibrary::ApiVersion() {
    if (!handle_) return 1;
    const void* p = dlsym(handle_, "SLApiVersion");
    if (!p) {
        dlerror();  // its absence is no failure
        return 1;
    }
    std::uint32_t version;
    std::memcpy(&version, p, sizeof version);
    return version;
}

void PluginLibrary::Remember() {
    const char* e = dlerror();
    error_ = e ? e : "";
}

bool KnownPluginApi(std::uint32_t version) { return version >= 1 && version <= SONOLITH_PLUGIN_API_VERSION; }

std::string UnknownPluginApiReason(std::uint32_t version) {
    return "ﾌﾟﾗｸﾞｲﾝ API ﾊﾞｰｼﾞｮﾝ " + std::to_string(version) + " には対応していません (対応ﾊﾞｰｼﾞｮﾝ: 1～" +
           std::to_string(SONOLITH_PLUGIN_API_VERSION) + ")。";
}

namespace {

// Cuts `text` to at most `max` bytes without splitting a UTF-8 sequence.
std::string CutUtf8(const char* text, std::size_t max) {
    std::size_t n = strnlen(text, max + 1);
    if (n > max) {
        n = max;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    return std::string(text, n);
}

// The child's answer: one letter, then its text.
constexpr char kName = 'N';     // the display name
constexpr char kNoName = 'E';   // the loader's reason (no library, no SLInfo), or empty for a null name
constexpr char kVersion = 'V';  // an unknown SLApiVersion, in decimal
// A longer loader message is cut: the answer must fit the pipe at once.
constexpr std::size_t kMaxAnswer = 4096;
// Children at once.
constexpr std::size_t kMaxChildren = 16;

[[noreturn]] void ProbeInChild(const std::string& path, int out) {
    // The editor's handlers (a sanitizer's, a crash handler) are not the
    // child's: a fault ends it by its signal, which the parent reports.
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP) std::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    std::string answer;
    {
        PluginLibrary lib(path);
        if (lib && !KnownPluginApi(lib.ApiVersion())) {
            answer = kVersion + std::to_string(lib.ApiVersion());
        } else if (auto info = reinterpret_cast<PluginInfoFunc>(lib.Symbol("SLInfo"))) {
            const char* name = info();
            answer = name ? kName + CutUtf8(name, IniFile::kBufferSize - 1) : std::string(1, kNoName);
        } else {
            answer = kNoName + lib.Error().substr(0, kMaxAnswer);
        }
    }  // unloaded as after a run: a fault there counts too
    for (std::size_t done = 0; done < answer.size();) {
        const ssize_t n = ::write(out, answer.data() + done, answer.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
    ::_exit(0);
}

using Clock = std::chrono::steady_clock;

struct Child {
    std::size_t index = 0;
    pid_t pid = -1;
    int fd = -1;  // the read end; -1 once at its end
    Clock::time_point deadline;
    std::string got;
};

PluginProbe Interpret(const Child& c, int status, bool killed) {
    PluginProbe p;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !c.got.empty()) {
        const std::string text = c.got.substr(1);
        switch (c.got[0]) {
        case kName: p.name = text; return p;
        case kNoName: p.why = text; return p;
        case kVersion:
            p.unusable = true;
            p.why = UnknownPluginApiReason(std::uint32_t(std::strtoul(text.c_str(), nullptr, 10)));
            return p;
        default: break;
        }
    }
    p.unusable = true;
    if (killed) {
        p.why = "読み込みか SLInfo が " + std::to_string(kProbeSeconds) + " 秒で終わりませんでした。";
    } else if (WIFSIGNALED(status)) {
        const char* sig = sigabbrev_np(WTERMSIG(status));
        p.why = "読み込みか SLInfo の途中で異常終了しました (" +
                (sig ? "SIG" + std::string(sig) : "ｼｸﾞﾅﾙ " + std::to_string(WTERMSIG(status))) + ")。";
    } else {
        p.why = "読み込みか SLInfo の途中で終了しました (終了ｺｰﾄﾞ " +
                std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")。";
    }
    return p;
}

// Starts the child for `paths[index]`; false (with the reason in `probe`)
// when the system refused a pipe or a process.
bool Start(const std::string& path, std::size_t index, std::vector<Child>& running, PluginProbe& probe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        probe.why = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        probe.why = std::string("fork: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        ::close(fds[0]);
        ProbeInChild(path, fds[1]);
    }
    ::close(fds[1]);  // now the child's end alone: its exit ends the pipe
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    Child c;
    c.index = index;
    c.pid = pid;
    c.fd = fds[0];
    c.deadline = Clock::now() + std::chrono::seconds(kProbeSeconds);
    running.push_back(std::move(c));
    return true;
}

// Reads what is there; at the end of the pipe closes it.
void Drain(Child& c) {
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(c.fd, buffer, sizeof buffer);
        if (n > 0) {
            if (c.got.size() < 2 * kMaxAnswer) c.got.append(buffer, std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        ::close(c.fd);
        c.fd = -1;
        return;
    }
}

}  // namespace

std::vector<PluginProbe> ProbePlugins(const std::vector<std::string>& paths) {
    std::vector<PluginProbe> probes(paths.size());
    std::vector<Child> running;
    std::size_t next = 0;
    while (next < paths.size() || !running.empty()) {
        while (next < paths.size() && running.size() < kMaxChildren) {
            Start(paths[next], next, running, probes[next]);
            ++next;
        }
        if (running.empty()) continue;

        // Wait for an answer, the end of a pipe or the first deadline; a child
        // whose pipe has ended is about to exit, so look again soon.
        std::vector<pollfd> fds;
        Clock::time_point wake = Clock::time_point::max();
        bool ending = false;
        for (const Child& c : running) {
            wake = std::min(wake, c.deadline);
            if (c.fd >= 0)
                fds.push_back({c.fd, POLLIN, 0});
            else
                ending = true;
        }
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
        if (ending) wait = std::min<decltype(wait)>(wait, 1);
        ::poll(fds.data(), fds.size(), int(std::max<decltype(wait)>(wait, 0)));

        for (Child& c : running)
            if (c.fd >= 0) Drain(c);
        const Clock::time_point now = Clock::now();
        for (auto it = running.begin(); it != running.end();) {
            int status = 0;
            bool killed = false;
            pid_t done = it->fd < 0 ? ::waitpid(it->pid, &status, WNOHANG) : 0;
            if (done == 0 && now >= it->deadline) {
                ::kill(it->pid, SIGKILL);
                while ((done = ::waitpid(it->pid, &status, 0)) < 0 && errno == EINTR) {
                }
                killed = done > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
                if (it->fd >= 0) Drain(*it);  // a grandchild may hold the pipe: take what is there
            }
            if (done == 0 || (done < 0 && errno == EINTR)) {
                ++it;
                continue;
            }
            if (it->fd >= 0) ::close(it->fd);
            probes[it->index] = done < 0 ? PluginProbe{{}, std::string("waitpid: ") + std::strerror(errno), true}
                                         : Interpret(*it, status, killed);
            it = running.erase(it);
        }
    }
    return probes;
}

std::string ProbePlugin(const std::string& path, std::string* why) {
    PluginProbe p = std::move(ProbePlugins({path}).front());
    if (why) *why = p.name.empty() ? p.why : std::string();
    return p.name;
}

}  // namespace sl
