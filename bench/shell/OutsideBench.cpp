// The save and the start of the one-hour 44.1 kHz 16-bit stereo file as a
// user meets them, taken from outside the process. The program is installed
// into a fresh prefix and run from there, with no settings file, on a
// private X server (Xvfb); keys arrive as X events (XTest).
//
// - Start: from the fork of the new process until the window's pixels on the
//   X server equal its settled picture (the waveform drawn), taken from a
//   run left to settle first; watched through XDamage. With the file, with
//   no file, and mhWaveEdit with the file where it is installed. Beside it
//   the 8-thread plain read of the samples in a process of its own (into
//   malloc'd memory and into huge pages).
// - Save: Ctrl+S on the opened file, and Save As with a typed path, from
//   the key press until the file has its name with every byte and our own
//   fsync of it returns (inotify on the folder; the content is compared
//   afterwards, untimed). Beside them, alternating in the same rounds, the
//   plain ways of the same bytes: processes that hold them in memory and
//   write a new file + fsync + rename (a few shapes, through the page cache
//   and past it), dd conv=fsync (both ways) and a copy followed by sync.
// - A long import: the six-hour 96 kHz 24-bit file on the command line, the
//   time to the window, Escape's time back to the start-up buffer, the time
//   to the imported picture (BM_LongImportFromOutside).
// Each repetition is one round of every case; its counters are the figures
// (ms). bench/ratios.py prints them beside their targets.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/HourFile.h"
#include "bench/support/InChild.h"
#include "bench/support/PlainRead.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The user's pause before a start and between the file on the screen and
// the key: long enough for memory freed meanwhile to go back to the host on
// this virtual machine (its next use then costs a fault there, 0.2-0.3 s
// for the hour's block), as it does for a user. Every case waits the same.
constexpr unsigned kIdleMs = 2000;
void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(kIdleMs)); }

const std::string& Dir() { return bench::BenchDir(); }
std::string InDir(const std::string& name) { return Dir() + "/" + name; }

const std::string& Source() { return bench::HourFile(16, 2); }

// The source's bytes, held to check every result against.
const std::vector<std::uint8_t>& SourceBytes() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b(std::size_t(std::filesystem::file_size(Source())));
        const int fd = ::open(Source().c_str(), O_RDONLY);
        bench::PreadAll(fd, b.data(), b.size(), 0);
        ::close(fd);
        return b;
    }();
    return bytes;
}

bool SameAsSource(const std::string& path) {
    const auto& want = SourceBytes();
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    std::vector<std::uint8_t> piece(16u << 20);
    std::size_t at = 0;
    bool same = true;
    for (;;) {
        const ssize_t got = ::pread(fd, piece.data(), piece.size(), off_t(at));
        if (got <= 0) break;
        if (at + std::size_t(got) > want.size() || std::memcmp(piece.data(), want.data() + at, std::size_t(got)) != 0) {
            same = false;
            break;
        }
        at += std::size_t(got);
    }
    ::close(fd);
    return same && at == want.size();
}

bool CopySource(const std::string& to) {
    const auto& b = SourceBytes();
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, b.data(), b.size()) == ssize_t(b.size()) && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// ---- the installed program ----------------------------------------------------------

const std::string& Program() {
    static const std::string program = [] {
        const std::string prefix = InDir("prefix");
        const std::string cmd = "cmake --install '" BUILD_DIR "' --prefix '" + prefix + "' >/dev/null";
        if (std::system(cmd.c_str()) != 0) std::abort();
        return prefix + "/bin/sonolith";
    }();
    return program;
}

const char* const kPeer = "/usr/bin/mhwaveedit";

// A user's environment: a home without settings, the private display.
std::vector<std::string> UserEnvironment(const std::string& display) {
    const std::string home = InDir("home");
    const std::string runtime = InDir("runtime");
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    ::mkdir(runtime.c_str(), 0700);
    auto dropped = [](const std::string& v) {
        for (const char* drop : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "LD_LIBRARY_PATH=", "HOME=",
                                 "SONOLITH_", "XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR="})
            if (v.rfind(drop, 0) == 0) return true;
        return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!dropped(*e)) env.push_back(*e);
    env.push_back("DISPLAY=" + display);
    env.push_back("HOME=" + home);
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    return env;
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>* env = nullptr) {
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (env) {
        for (const auto& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // none left behind by a benchmark stopped midway
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (env)
            ::execve(argv[0], argv.data(), envp.data());
        else
            ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

int Reap(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

void Stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    Reap(pid);
}

// ---- the X server ---------------------------------------------------------------------

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

class XServer {
public:
    XServer() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        server_ = ::fork();
        if (server_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x900x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        char number[32] = {};
        std::size_t n = 0;
        pollfd p{fds[0], POLLIN, 0};
        while (n + 1 < sizeof number && ::poll(&p, 1, 20000) == 1 && ::read(fds[0], number + n, 1) == 1 &&
               number[n] != '\n')
            ++n;
        ::close(fds[0]);
        if (n == 0) return;
        name_ = ":" + std::string(number, n);
        dpy_ = XOpenDisplay(name_.c_str());
        if (!dpy_) return;
        XSetErrorHandler(IgnoreErrors);
        int error = 0, major = 0, minor = 0;
        if (!XDamageQueryExtension(dpy_, &damageEvent_, &error) ||
            !XTestQueryExtension(dpy_, &error, &error, &major, &minor)) {
            XCloseDisplay(dpy_);
            dpy_ = nullptr;
            return;
        }
        XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask);
        XSync(dpy_, False);
    }
    ~XServer() {
        if (dpy_) XCloseDisplay(dpy_);
        Stop(server_);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    Display* dpy() const { return dpy_; }
    const std::string& name() const { return name_; }
    int damageNotify() const { return damageEvent_ + XDamageNotify; }

    // The next event before `deadline`.
    bool Next(XEvent& e, Clock::time_point deadline) {
        while (!XPending(dpy_)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
            ::poll(&p, 1, int(std::min<long long>(left, 1000)));
        }
        XNextEvent(dpy_, &e);
        return true;
    }

    // Drops the events queued so far.
    void Drain() {
        XSync(dpy_, False);
        XEvent e;
        while (XPending(dpy_)) XNextEvent(dpy_, &e);
    }

private:
    pid_t server_ = -1;
    std::string name_;
    Display* dpy_ = nullptr;
    int damageEvent_ = 0;
};

XServer& Server() {
    static XServer server;
    return server;
}

// The picture of window w as the X server holds it (empty when it cannot be read).
std::vector<char> Picture(Display* dpy, Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable) return {};
    XImage* image = XGetImage(dpy, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<char> bytes(image->data, image->data + std::size_t(image->bytes_per_line) * std::size_t(a.height));
    const std::string size = std::to_string(a.width) + "x" + std::to_string(a.height);
    bytes.insert(bytes.begin(), size.begin(), size.end());
    XDestroyImage(image);
    return bytes;
}

// A top-level window that a program mapped (no window manager runs, so its
// windows are the root's children; menus and tooltips are override-redirect).
struct Mapped {
    Window window = 0;
    Damage damage = 0;
};

// Waits for the next top-level window to be mapped and watches its damage.
std::optional<Mapped> AwaitMap(XServer& x, Clock::time_point deadline) {
    XEvent e;
    while (x.Next(e, deadline)) {
        if (e.type != MapNotify || e.xmap.override_redirect) continue;
        Mapped m{e.xmap.window, XDamageCreate(x.dpy(), e.xmap.window, XDamageReportNonEmpty)};
        XSync(x.dpy(), False);
        return m;
    }
    return std::nullopt;
}

// Until `window` has had no damage for `quiet`; its picture then.
std::vector<char> AwaitQuiet(XServer& x, const Mapped& m, std::chrono::milliseconds quiet, Clock::time_point deadline) {
    auto last = Clock::now();
    XEvent e;
    while (Clock::now() < deadline) {
        if (!x.Next(e, std::min(deadline, last + quiet))) {
            if (Clock::now() >= last + quiet) return Picture(x.dpy(), m.window);
            continue;
        }
        if (e.type == x.damageNotify()) {
            XDamageSubtract(x.dpy(), m.damage, None, None);
            last = Clock::now();
        }
    }
    return {};
}

// Until the window's picture equals `reference`, checked at its map and at
// each damage; the moment the equal picture was read.
// With SONOLITH_OUTSIDE_TRACE set, each look is printed (ms since `since`).
std::optional<Clock::time_point> AwaitPicture(XServer& x, const Mapped& m, const std::vector<char>& reference,
                                              Clock::time_point since, Clock::time_point deadline) {
    static const bool trace = std::getenv("SONOLITH_OUTSIDE_TRACE") != nullptr;
    auto matches = [&](const char* what) {
        const auto picture = Picture(x.dpy(), m.window);
        std::size_t differ = 0;
        for (std::size_t i = 0; trace && i < std::min(picture.size(), reference.size()); ++i)
            differ += picture[i] != reference[i];
        if (trace)
            std::fprintf(stderr, "%8.1f ms %s: %zu bytes differ%s\n", Ms(since, Clock::now()), what, differ,
                         picture.size() == reference.size() ? "" : " (another size)");
        return picture == reference;
    };
    if (matches("map")) return Clock::now();
    XEvent e;
    while (x.Next(e, deadline)) {
        if (e.type != x.damageNotify()) continue;
        XDamageSubtract(x.dpy(), m.damage, None, None);
        if (matches("damage")) return Clock::now();
    }
    return std::nullopt;
}

// ---- keys ---------------------------------------------------------------------------------

void Key(Display* dpy, KeySym sym, bool down) { XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, sym), down, CurrentTime); }
// A key with modifiers held; flushed so that it is on its way when this returns.
void Press(Display* dpy, KeySym sym, std::initializer_list<KeySym> held = {}) {
    for (KeySym h : held) Key(dpy, h, true);
    Key(dpy, sym, true);
    Key(dpy, sym, false);
    for (KeySym h : held) Key(dpy, h, false);
    XFlush(dpy);
}
// Types text of letters, digits and '/', '.', '-', '_' (a US keymap: shift
// for capitals and '_'), at a typist's pace: the file dialog's line edit
// loses keys that arrive all at once.
void Type(Display* dpy, const std::string& text) {
    for (char c : text) {
        if (c >= 'A' && c <= 'Z')
            Press(dpy, KeySym(c), {XK_Shift_L});
        else if (c == '_')
            Press(dpy, XK_minus, {XK_Shift_L});
        else
            Press(dpy, KeySym(static_cast<unsigned char>(c)));
        XSync(dpy, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}
void Focus(Display* dpy, Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy, w, &a);
    XTestFakeMotionEvent(dpy, DefaultScreen(dpy), a.x + a.width / 2, a.y + a.height / 2, CurrentTime);
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    XSync(dpy, False);
}

// ---- the end of a write, from outside --------------------------------------------------

// Watches the folder for `name` taking its place complete.
class Arrival {
public:
    explicit Arrival(std::string name) : name_(std::move(name)), fd_(::inotify_init1(IN_CLOEXEC)) {
        ::inotify_add_watch(fd_, Dir().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~Arrival() { ::close(fd_); }
    Arrival(const Arrival&) = delete;
    Arrival& operator=(const Arrival&) = delete;

    // The moment the file had its name, every byte, and our fsync of it
    // returned (nothing left to flush); nullopt at the deadline.
    std::optional<Clock::time_point> Await(std::size_t size, Clock::time_point deadline) {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(left)) != 1) continue;
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            bool named = false;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->len && name_ == e->name) named = true;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
            if (!named) continue;
            const int f = ::open(InDir(name_).c_str(), O_RDONLY);
            struct stat st {};
            const bool complete = f >= 0 && ::fstat(f, &st) == 0 && std::size_t(st.st_size) == size && ::fsync(f) == 0;
            if (f >= 0) ::close(f);
            if (complete) return Clock::now();
        }
    }

private:
    std::string name_;
    int fd_;
};

constexpr auto kTimeout = std::chrono::seconds(60);

// ---- start --------------------------------------------------------------------------------

// A program started on the private display and its first top-level window.
struct Started {
    pid_t pid = -1;
    Clock::time_point exec;
    Mapped window;
    ~Started() { Stop(pid); }
};

std::unique_ptr<Started> Launch(const std::vector<std::string>& args) {
    XServer& x = Server();
    x.Drain();
    auto s = std::make_unique<Started>();
    const auto env = UserEnvironment(x.name());
    s->exec = Clock::now();
    s->pid = Spawn(args, &env);
    const auto m = AwaitMap(x, Clock::now() + kTimeout);
    if (!m) return nullptr;
    s->window = *m;
    return s;
}

// The settled picture of a program's start (a run left alone for a while).
std::vector<char> SettledPicture(const std::vector<std::string>& args) {
    const auto s = Launch(args);
    if (!s) return {};
    return AwaitQuiet(Server(), s->window, std::chrono::milliseconds(1500), Clock::now() + kTimeout);
}

// Milliseconds from the fork until the picture equals `reference`; < 0 on failure.
double StartToPicture(const std::vector<std::string>& args, const std::vector<char>& reference) {
    const auto s = Launch(args);
    if (!s) return -1;
    const auto seen = AwaitPicture(Server(), s->window, reference, s->exec, Clock::now() + kTimeout);
    return seen ? Ms(s->exec, *seen) : -1;
}

// The 8-thread plain read of the samples into fresh memory, in a new process.
double PlainReadNewProcess(bench::Memory kind) {
    return bench::InChild([kind] {
        const auto t0 = Clock::now();
        bench::PlainRead(Source(), std::size_t(bench::kHour) * 4, 44, 8, 16u << 20, kind);
        return Ms(t0, Clock::now());
    });
}

struct StartCase {
    const char* counter;
    std::vector<std::string> args;
    std::vector<char> reference;
};

// One round: each start once, in turn, and the plain read.
void BM_StartFromOutside(benchmark::State& state) {
    if (!Server().dpy()) return state.SkipWithError("no X server with XTest and XDamage (Xvfb)");
    std::vector<StartCase> cases = {{"with_file_ms", {Program(), Source()}, {}}, {"no_file_ms", {Program()}, {}}};
    if (::access(kPeer, X_OK) == 0) cases.push_back({"peer_with_file_ms", {kPeer, Source()}, {}});
    for (auto& c : cases) {
        c.reference = SettledPicture(c.args);
        if (c.reference.empty()) return state.SkipWithError(("no settled picture for " + c.args[0]).c_str());
    }
    for (auto _ : state) {
        double first = -1;
        for (auto& c : cases) {
            Pause();
            const double ms = StartToPicture(c.args, c.reference);
            if (ms < 0) return state.SkipWithError((std::string("no picture: ") + c.counter).c_str());
            state.counters[c.counter] = ms;
            if (first < 0) first = ms;
        }
        Pause();
        const double read = PlainReadNewProcess(bench::Memory::Malloc);
        Pause();
        const double huge = PlainReadNewProcess(bench::Memory::HugePages);
        if (read < 0 || huge < 0) return state.SkipWithError("plain read failed");
        state.counters["plain_read_8_threads_ms"] = read;
        state.counters["plain_read_8_threads_huge_pages_ms"] = huge;
        state.SetIterationTime(first / 1e3);
    }
}
BENCHMARK(BM_StartFromOutside)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- a long import --------------------------------------------------------------------------

// Six hours of 96 kHz 24-bit stereo noise (12.4 GB, RF64: a WAV cannot hold
// it), written once; the editor's own reader refuses it, so it is imported.
const std::string& SixHours() {
    static const std::string path = [] {
        const std::string p = InDir("six-hours.rf64");
        constexpr std::uint64_t kFrames = 6ull * 3600 * 96000, kData = kFrames * 6;
        std::vector<std::uint8_t> h;
        auto tag = [&](const char* t) { h.insert(h.end(), t, t + 4); };
        auto le = [&](std::uint64_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) h.push_back(std::uint8_t(v >> (8 * i)));
        };
        tag("RF64"), le(0xFFFFFFFFu, 4), tag("WAVE");
        tag("ds64"), le(28, 4), le(4 + 36 + 24 + 8 + kData, 8), le(kData, 8), le(kFrames, 8), le(0, 4);
        tag("fmt "), le(16, 4), le(1, 2), le(2, 2), le(96000, 4), le(96000 * 6, 4), le(6, 2), le(24, 2);
        tag("data"), le(0xFFFFFFFFu, 4);
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::uint8_t> piece(64u << 20);
        bench::Noise(piece.data(), piece.size());
        bool ok = fd >= 0 && ::write(fd, h.data(), h.size()) == ssize_t(h.size());
        for (std::uint64_t left = kData, k = 0; ok && left > 0; ++k) {
            piece[k % piece.size()] ^= 0x5A;  // no two pieces alike
            const std::size_t n = std::size_t(std::min<std::uint64_t>(left, piece.size()));
            ok = ::write(fd, piece.data(), n) == ssize_t(n);
            left -= n;
        }
        if (fd < 0 || !ok || ::close(fd) != 0) std::abort();
        return p;
    }();
    return path;
}

// The picture equal to `reference` except in the rows of `skip` (true: not compared).
bool EqualOutside(const std::vector<char>& picture, const std::vector<char>& reference, const std::vector<bool>& skip,
                  std::size_t rowBytes, std::size_t header) {
    if (picture.size() != reference.size()) return false;
    for (std::size_t at = 0; at < picture.size();) {
        const std::size_t row = at < header ? 0 : (at - header) / rowBytes;
        const std::size_t end = at < header ? header : std::min(picture.size(), header + (row + 1) * rowBytes);
        if (!(at >= header && row < skip.size() && skip[row]) &&
            std::memcmp(picture.data() + at, reference.data() + at, end - at) != 0)
            return false;
        at = end;
    }
    return true;
}

// The six-hour file on the command line, as a user meets it: from the fork
// until the window shows the start-up buffer (its pixels those of the start
// with no file but for the status bar's rows, where the import's progress
// shows); from Escape until the pixels are exactly those again (the import
// cancelled); and, in a run of its own, from the fork until the imported
// six hours are drawn (their settled picture). Beside them the start with no
// file.
void BM_LongImportFromOutside(benchmark::State& state) {
    if (!Server().dpy()) return state.SkipWithError("no X server with XTest and XDamage (Xvfb)");
    XServer& x = Server();
    const std::vector<std::string> none = {Program()}, six = {Program(), SixHours()};
    const std::vector<char> empty = SettledPicture(none), loaded = SettledPicture(six);
    // The same with the keyboard's focus, as after the Escape key (the active
    // window's colours).
    std::vector<char> focused;
    if (const auto s = Launch(none)) {
        AwaitQuiet(x, s->window, std::chrono::milliseconds(300), Clock::now() + kTimeout);
        XSetInputFocus(x.dpy(), s->window.window, RevertToParent, CurrentTime);
        focused = AwaitQuiet(x, s->window, std::chrono::milliseconds(1000), Clock::now() + kTimeout);
    }
    if (empty.empty() || loaded.empty() || focused.empty()) return state.SkipWithError("no settled picture");
    // The rows the import changes while it runs (the progress, the tool
    // bar's disabled buttons): a look at the window a moment into it (from
    // the page cache the six hours come in about a second).
    std::vector<bool> skip;
    std::size_t rowBytes = 0, header = 0;
    {
        const auto s = Launch(six);
        if (!s) return state.SkipWithError("no window");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const auto during = Picture(x.dpy(), s->window.window);
        XWindowAttributes a{};
        XGetWindowAttributes(x.dpy(), s->window.window, &a);
        header = std::to_string(a.width).size() + 1 + std::to_string(a.height).size();
        rowBytes = a.height > 0 ? (during.size() - header) / std::size_t(a.height) : 0;
        if (during.size() != empty.size() || rowBytes == 0) return state.SkipWithError("the window changed its size");
        skip.assign(std::size_t(a.height), false);
        for (int r = 0; r < a.height; ++r)
            skip[std::size_t(r)] = std::memcmp(during.data() + header + std::size_t(r) * rowBytes,
                                               empty.data() + header + std::size_t(r) * rowBytes, rowBytes) != 0;
        if (std::count(skip.begin(), skip.end(), true) == 0) return state.SkipWithError("no progress shown");
    }
    for (auto _ : state) {
        Pause();
        double window = -1, escape = -1;
        {
            const auto s = Launch(six);
            if (!s) return state.SkipWithError("no window");
            auto shown = [&] {
                return EqualOutside(Picture(x.dpy(), s->window.window), empty, skip, rowBytes, header);
            };
            std::optional<Clock::time_point> seen;
            if (shown()) seen = Clock::now();
            XEvent e;
            for (auto deadline = Clock::now() + kTimeout; !seen && x.Next(e, deadline);) {
                if (e.type != x.damageNotify()) continue;
                XDamageSubtract(x.dpy(), s->window.damage, None, None);
                if (shown()) seen = Clock::now();
            }
            if (!seen) return state.SkipWithError("the window never showed the start-up buffer");
            window = Ms(s->exec, *seen);
            // The keyboard's focus, and a moment for the program to take it;
            // then Escape (from the page cache the six hours come in about a
            // second). The pointer stays where it was: over a view, the
            // status bar would show the time under it.
            XSetInputFocus(x.dpy(), s->window.window, RevertToParent, CurrentTime);
            XSync(x.dpy(), False);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const auto t0 = Clock::now();
            Press(x.dpy(), XK_Escape);
            // Looked at every few milliseconds, damage or not.
            std::optional<Clock::time_point> back;
            std::size_t differ = 0;
            for (const auto deadline = t0 + std::chrono::seconds(10); !back && Clock::now() < deadline;) {
                const auto picture = Picture(x.dpy(), s->window.window);
                if (picture == focused) {
                    back = Clock::now();
                    break;
                }
                differ = 0;
                for (std::size_t i = 0; i < std::min(picture.size(), focused.size()); ++i)
                    differ += picture[i] != focused[i];
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (!back && std::getenv("SONOLITH_OUTSIDE_TRACE"))
                std::fprintf(stderr, "after Escape: %zu bytes differ\n", differ);
            if (!back) return state.SkipWithError("Escape did not bring the start-up buffer back");
            escape = Ms(t0, *back);
        }
        Pause();
        const double whole = StartToPicture(six, loaded);
        if (whole < 0) return state.SkipWithError("the import never finished");
        Pause();
        const double start = StartToPicture(none, empty);
        state.counters["window_ms"] = window;
        state.counters["escape_ms"] = escape;
        state.counters["imported_ms"] = whole;
        state.counters["no_file_ms"] = start;
        state.SetIterationTime(window / 1e3);
    }
}
BENCHMARK(BM_LongImportFromOutside)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- save ---------------------------------------------------------------------------------

// The program opened on a copy of the hour, its picture settled, the user's pause over.
std::unique_ptr<Started> OpenForSave(const std::string& file) {
    auto s = Launch({Program(), file});
    if (!s || AwaitQuiet(Server(), s->window, std::chrono::milliseconds(300), Clock::now() + kTimeout).empty())
        return nullptr;
    Pause();
    return s;
}

// Ctrl+S on the opened file: from the key until the replaced file is complete.
double CtrlS() {
    const std::string name = "opened.wav";
    if (!SameAsSource(InDir(name)) && !CopySource(InDir(name))) return -1;
    const auto s = OpenForSave(InDir(name));
    if (!s) return -1;
    Display* dpy = Server().dpy();
    Focus(dpy, s->window.window);
    Arrival arrival(name);
    const auto t0 = Clock::now();
    Press(dpy, XK_s, {XK_Control_L});
    const auto t1 = arrival.Await(SourceBytes().size(), Clock::now() + kTimeout);
    if (!t1 || !SameAsSource(InDir(name))) return -1;
    return Ms(t0, *t1);
}

// Save As through the menu (Alt+F, A) and its dialog with a typed path:
// from the Enter key until the new file is complete.
double SaveAs() {
    const std::string name = "opened.wav", target = "saved-as.wav";
    if (!SameAsSource(InDir(name)) && !CopySource(InDir(name))) return -1;
    std::filesystem::remove(InDir(target));
    const auto s = OpenForSave(InDir(name));
    if (!s) return -1;
    XServer& x = Server();
    Focus(x.dpy(), s->window.window);
    Press(x.dpy(), XK_f, {XK_Alt_L});
    Press(x.dpy(), XK_a);
    const auto dialog = AwaitMap(x, Clock::now() + kTimeout);
    if (!dialog || AwaitQuiet(x, *dialog, std::chrono::milliseconds(300), Clock::now() + kTimeout).empty()) return -1;
    Focus(x.dpy(), dialog->window);
    Press(x.dpy(), XK_a, {XK_Control_L});
    Type(x.dpy(), InDir(target));
    // The dialog's completion of the typed path settled first.
    if (AwaitQuiet(x, *dialog, std::chrono::milliseconds(500), Clock::now() + kTimeout).empty()) return -1;
    Arrival arrival(target);
    const auto t0 = Clock::now();
    Press(x.dpy(), XK_Return);
    const auto t1 = arrival.Await(SourceBytes().size(), Clock::now() + kTimeout);
    const bool same = t1 && SameAsSource(InDir(target));
    std::filesystem::remove(InDir(target));
    return same ? Ms(t0, *t1) : -1;
}

// The plain ways, each in a process that holds the file's bytes in fresh
// page-aligned memory (or huge pages), waits the same pause and on the signal writes them:
// into a new file then fsync, rename and fsync of the folder. Through the
// page cache in 16 MiB pieces, in one call, on 4 threads, or over an
// existing file; or past it (O_DIRECT, the unaligned tail written plainly).
enum class Plain { Pieces16, OneCall, Threads4, OverExisting, Direct16, DirectOneCall, Direct16HugePages };

void WritePlain(Plain shape, const std::uint8_t* data, std::size_t n, const std::string& temp,
                const std::string& final) {
    const bool direct = shape == Plain::Direct16 || shape == Plain::DirectOneCall || shape == Plain::Direct16HugePages;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | (direct ? O_DIRECT : 0), 0644);
    if (fd < 0) ::_exit(1);
    if (direct) {
        const std::size_t whole = n & ~std::size_t(4095), piece = shape == Plain::DirectOneCall ? whole : 16u << 20;
        for (std::size_t at = 0; at < whole;) {
            const ssize_t put = ::write(fd, data + at, std::min(piece, whole - at));
            if (put <= 0) ::_exit(1);
            at += std::size_t(put);
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_DIRECT);
        if (::write(fd, data + whole, n - whole) != ssize_t(n - whole)) ::_exit(1);
    } else if (shape == Plain::Threads4) {
        bench::OnThreads(4, [&](unsigned t) {
            const auto [b, e] = bench::Share(n, 4, t);
            for (std::size_t at = b; at < e;) {
                const ssize_t put = ::pwrite(fd, data + at, std::min<std::size_t>(16u << 20, e - at), off_t(at));
                if (put <= 0) ::_exit(1);
                at += std::size_t(put);
            }
        });
    } else {
        const std::size_t piece = shape == Plain::OneCall ? n : 16u << 20;
        for (std::size_t at = 0; at < n;) {
            const ssize_t put = ::write(fd, data + at, std::min(piece, n - at));
            if (put <= 0) ::_exit(1);
            at += std::size_t(put);
        }
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), final.c_str()) != 0) ::_exit(1);
    const int dir = ::open(Dir().c_str(), O_RDONLY | O_DIRECTORY);
    ::fsync(dir);
    ::_exit(0);
}

double PlainSave(Plain shape) {
    const std::string name = "plain.wav", temp = InDir(".plain.tmp");
    std::filesystem::remove(InDir(name));
    std::filesystem::remove(temp);
    if (shape == Plain::OverExisting && !CopySource(InDir(name))) return -1;
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) return -1;
    const std::size_t n = SourceBytes().size();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(go[1]);
        auto* block = shape == Plain::Direct16HugePages
                          ? bench::Fresh(n, bench::Memory::HugePages)
                          : static_cast<std::uint8_t*>(std::aligned_alloc(4096, (n + 4095) & ~std::size_t(4095)));
        const int fd = ::open(Source().c_str(), O_RDONLY);
        bench::PreadAll(fd, block, n, 0);
        ::close(fd);
        char c = 0;
        if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(1);
        WritePlain(shape, block, n, temp, InDir(name));
    }
    ::close(ready[1]);
    ::close(go[0]);
    char c = 0;
    const bool loaded = ::read(ready[0], &c, 1) == 1;
    Pause();
    Arrival arrival(name);
    const auto t0 = Clock::now();
    const bool sent = loaded && ::write(go[1], &c, 1) == 1;
    const auto t1 = sent ? arrival.Await(n, Clock::now() + kTimeout) : std::nullopt;
    ::close(ready[0]);
    ::close(go[1]);
    const bool ok = Reap(pid) == 0 && t1 && SameAsSource(InDir(name));
    std::filesystem::remove(InDir(name));
    return ok ? Ms(t0, *t1) : -1;
}

// A command line that writes `name` from the source; timed from its start
// to its end (and the file complete).
double Command(const std::vector<std::vector<std::string>>& steps, const std::string& name) {
    std::filesystem::remove(InDir(name));
    Pause();
    const auto t0 = Clock::now();
    for (const auto& step : steps)
        if (Reap(Spawn(step)) != 0) return -1;
    const int f = ::open(InDir(name).c_str(), O_RDONLY);
    struct stat st {};
    const bool complete =
        f >= 0 && ::fstat(f, &st) == 0 && std::size_t(st.st_size) == SourceBytes().size() && ::fsync(f) == 0;
    const auto t1 = Clock::now();
    if (f >= 0) ::close(f);
    const bool ok = complete && SameAsSource(InDir(name));
    std::filesystem::remove(InDir(name));
    return ok ? Ms(t0, t1) : -1;
}

// SONOLITH_OUTSIDE_CASES=a,b runs only the cases whose counters start so
// (a quicker look at a few; bench/ratios.py runs them all).
bool Chosen(const std::string& counter) {
    const char* only = std::getenv("SONOLITH_OUTSIDE_CASES");
    if (!only || !*only) return true;
    std::string list = std::string(only) + ",";
    for (std::size_t at = 0, comma; (comma = list.find(',', at)) != std::string::npos; at = comma + 1)
        if (comma > at && counter.rfind(list.substr(at, comma - at), 0) == 0) return true;
    return false;
}

struct SaveCase {
    const char* counter;
    std::function<double()> run;
};

// One round: every save and every plain way once, in turn.
void BM_SaveFromOutside(benchmark::State& state) {
    if (!Server().dpy()) return state.SkipWithError("no X server with XTest and XDamage (Xvfb)");
    Program();
    SourceBytes();
    const std::string copy = InDir("copy.wav"), dd = InDir("dd.wav");
    const std::vector<SaveCase> cases = {
        {"ctrl_s_ms", CtrlS},
        {"plain_pieces16_ms", [] { return PlainSave(Plain::Pieces16); }},
        {"save_as_ms", SaveAs},
        {"plain_one_call_ms", [] { return PlainSave(Plain::OneCall); }},
        {"plain_threads4_ms", [] { return PlainSave(Plain::Threads4); }},
        {"plain_over_existing_ms", [] { return PlainSave(Plain::OverExisting); }},
        {"plain_direct16_ms", [] { return PlainSave(Plain::Direct16); }},
        {"plain_direct_one_call_ms", [] { return PlainSave(Plain::DirectOneCall); }},
        {"plain_direct16_huge_pages_ms", [] { return PlainSave(Plain::Direct16HugePages); }},
        {"dd_fsync_ms",
         [&] {
             return Command({{"dd", "if=" + Source(), "of=" + dd, "bs=16M", "conv=fsync", "status=none"}}, "dd.wav");
         }},
        {"dd_direct_ms",
         [&] {
             return Command(
                 {{"dd", "if=" + Source(), "of=" + dd, "bs=16M", "oflag=direct", "conv=fsync", "status=none"}},
                 "dd.wav");
         }},
        {"copy_sync_ms",
         [&] {
             return Command({{"cp", "--reflink=never", Source(), copy}, {"sync", copy}}, "copy.wav");
         }},
    };
    for (auto _ : state) {
        double first = -1;  // the time of the round: Ctrl+S's, or the first case run
        for (const auto& c : cases) {
            if (!Chosen(c.counter)) continue;
            const double ms = c.run();
            if (ms < 0) return state.SkipWithError((std::string("failed: ") + c.counter).c_str());
            state.counters[c.counter] = ms;
            if (first < 0) first = ms;
        }
        state.SetIterationTime(std::max(first, 0.0) / 1e3);
    }
    std::filesystem::remove(InDir("opened.wav"));
}
BENCHMARK(BM_SaveFromOutside)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
