#pragma once
// The recovery copies as users meet them: the installed program, a new
// process for each start, on a private X server, with a home, state and
// settings folder of its own per test; typed at with real key events,
// killed with SIGKILL, and started again. What was on the screen comes from
// the program's test dump (SONOLITH_TEST_DUMP, shell/TestHooks.h), which the
// tests await instead of sleeping.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "core/WavBytes.h"
#include "support/InstalledPrefix.h"
#include "support/Xvfb.h"

namespace recoverytest {

namespace fs = std::filesystem;
using namespace wavtest;
using Clock = std::chrono::steady_clock;

inline std::string Text(const std::string& path) {
    const Bytes b = ReadFile(path);
    return std::string(b.begin(), b.end());
}

// Polls `ready` every 10 ms until it holds or `ms` have passed.
inline bool Await(const std::function<bool()>& ready, int ms = 20000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!ready()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The dump's screen: the counter, the revisions and Save-goes-to-Save-As
// apart from the rest (name, source, both windows' format, selection and
// samples), which is what a restart must bring back byte for byte.
struct Screen {
    unsigned seq = 0;
    unsigned long rev1 = 0;
    std::string asks;
    std::string shown;
};

// Equal screens; else where they part, without pages of samples.
inline ::testing::AssertionResult Same(const Screen& a, const Screen& b) {
    if (a.shown == b.shown) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < a.shown.size() && at < b.shown.size() && a.shown[at] == b.shown[at]) ++at;
    auto head = [](const std::string& t) { return t.substr(0, t.find("data\n")); };
    return ::testing::AssertionFailure() << "they differ from byte " << at << "\n"
                                         << head(a.shown) << "--\n"
                                         << head(b.shown);
}

inline Screen ReadScreen(const std::string& path) {
    Screen s;
    const std::string t = Text(path);
    std::istringstream in(t);
    std::string word;
    std::string rev;
    if (!(in >> word >> s.seq) || word != "seq") return {};
    if (!(in >> word >> s.rev1) || word != "rev") return {};
    std::getline(in, rev);
    if (!(in >> word >> s.asks) || word != "asks") return {};
    in.get();
    s.shown = t.substr(std::size_t(in.tellg()));
    return s;
}

// The private X server of the suite.
class XServer {
public:
    XServer() { pid_ = sltest::StartXvfb(display_); }
    ~XServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// One test's user: home, state folder (the copies), settings.
struct User {
    TempDir dir;
    std::string Home() const { return dir.File("home"); }
    std::string State() const { return dir.File("state"); }
    std::string Copies() const { return State() + "/sonolith/recovery"; }
    std::string Ini() const { return dir.File("s.ini"); }
    User() {
        ::mkdir(Home().c_str(), 0700);
        WriteFile(Ini(), {});
    }
    // The files in the recovery folder, by suffix.
    int Count(const std::string& suffix) const {
        int n = 0;
        if (!fs::exists(Copies())) return 0;
        for (const auto& e : fs::directory_iterator(Copies())) {
            const std::string name = e.path().filename().string();
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                ++n;
        }
        return n;
    }
};

class Editor {
public:
    // Starts the program as PROGRAM -- FILE (no FILE: empty) for `user`,
    // dumping into a folder of its own.
    Editor(const std::string& program, const std::string& display, const User& user, const std::string& file = "",
           const std::vector<std::string>& env = {})
        : dump_(user.dir.File("dump" + std::to_string(++starts_))) {
        ::mkdir(dump_.c_str(), 0700);
        pid_ = ::fork();
        if (pid_ == 0) {
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);  // a plug-in's crash leaves no core file
            for (const char* var : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "LD_LIBRARY_PATH", "XDG_CONFIG_HOME"})
                ::unsetenv(var);
            ::setenv("DISPLAY", display.c_str(), 1);
            ::setenv("HOME", user.Home().c_str(), 1);
            ::setenv("XDG_STATE_HOME", user.State().c_str(), 1);
            ::setenv("SONOLITH_INI", user.Ini().c_str(), 1);
            ::setenv("SONOLITH_TEST_DUMP", dump_.c_str(), 1);
            for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
            if (file.empty())
                ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            else
                ::execl(program.c_str(), program.c_str(), "--", file.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Editor() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    std::string Events() const { return Text(dump_ + "/events"); }
    bool HasEvent(const std::string& line) const {
        return ("\n" + Events()).find("\n" + line + "\n") != std::string::npos;
    }
    bool AwaitEvent(const std::string& line, int ms = 20000) const {
        return Await([&] { return HasEvent(line); }, ms);
    }
    Screen Now() const { return ReadScreen(dump_ + "/screen"); }
    // The screen once the editor is up: shown, its copies looked for, and
    // the keyboard's focus on its (top) window.
    Screen AwaitStart() const {
        Await([&] { return Events().find("scan ") != std::string::npos && !Windows().empty() && Now().seq > 0; });
        Await([&] {
            const std::string top = Target();
            Shell("DISPLAY=" + Display() + " xdotool windowfocus --sync " + top + " 2>/dev/null");
            const std::string focus = Shell("DISPLAY=" + Display() + " xdotool getwindowfocus 2>/dev/null");
            return !top.empty() && focus == top + "\n";
        });
        return Now();
    }
    // Types `key` and waits for the screen it changed.
    Screen Change(const std::string& key) {
        const unsigned before = Now().seq;
        Key(key);
        Await([&] { return Now().seq > before; });
        return Now();
    }

    // Windows of the process (the frame first).
    std::vector<std::string> Windows() const {
        std::istringstream in(Shell("DISPLAY=" + Display() + " xdotool search --onlyvisible --pid " +
                                    std::to_string(pid_) + " 2>/dev/null"));
        std::vector<std::string> ids;
        for (std::string id; in >> id;) ids.push_back(id);
        return ids;
    }
    bool AwaitDialog(int ms = 20000) const {
        return Await([&] { return Windows().size() >= 2; }, ms);
    }
    // The dialog when one is open, else the frame (the window a user types into).
    std::string Target() const {
        std::string target;
        for (const std::string& w : Windows()) {
            const std::string name = Shell("DISPLAY=" + Display() + " xdotool getwindowname " + w + " 2>/dev/null");
            if (name.rfind("Sonolith  ", 0) != 0 || target.empty()) target = w;
        }
        return target;
    }
    // The frame's caption, as the title bar shows it.
    std::string Title() const {
        for (const std::string& w : Windows()) {
            std::string name = Shell("DISPLAY=" + Display() + " xdotool getwindowname " + w + " 2>/dev/null");
            if (name.rfind("Sonolith  ", 0) == 0) return name.substr(0, name.find('\n'));
        }
        return "";
    }
    // How many lines of the events begin with `head`.
    int CountEvents(const std::string& head) const {
        std::istringstream in(Events());
        int n = 0;
        for (std::string line; std::getline(in, line);) n += line.rfind(head, 0) == 0;
        return n;
    }
    // A key as the user types it, to Target().
    void Key(const std::string& key) {
        const std::string target = Target();
        if (target.empty()) return;
        Shell("DISPLAY=" + Display() + " xdotool windowfocus --sync " + target + " key --clearmodifiers " + key +
              " 2>/dev/null");
    }

    void Kill() {
        ::kill(pid_, SIGKILL);
        Wait(20000);
    }
    // The exit status (waitpid's), -1 when it did not end within `ms`.
    int Wait(int ms = 20000) {
        if (exited_) return status_;
        Await([&] { return ::waitpid(pid_, &status_, WNOHANG) == pid_; }, ms) ? exited_ = true : false;
        return exited_ ? status_ : -1;
    }
    pid_t Pid() const { return pid_; }

    static std::string& Display() {
        static std::string display;
        return display;
    }

private:
    static inline int starts_ = 0;
    std::string dump_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

inline const Bytes kRamp = Ramp(200, 0);
// For a first editor: no timed copy within a test, only the copies written at once.
inline const std::string kNoTimedCopy = "SONOLITH_TEST_RECOVERY_DELAY_MS=3600000";

class RecoveryProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix_ = new sltest::InstalledPrefix(BUILD_DIR);
        ASSERT_TRUE(prefix_->Ok()) << prefix_->Log();
        x_ = new XServer;
        ASSERT_FALSE(x_->Display().empty()) << "no X server (Xvfb)";
        Editor::Display() = x_->Display();
    }
    static void TearDownTestSuite() {
        delete x_;
        delete prefix_;
    }
    void SetUp() override {
        if (!x_ || x_->Display().empty()) GTEST_SKIP();
        wav = user.dir.File("ramp.wav");
        WriteFile(wav, Riff({Chunk("fmt ", Fmt(1, 1, 11025, 8)), Chunk("data", kRamp)}));
    }

    std::unique_ptr<Editor> Start(const std::string& file = "", const std::vector<std::string>& env = {}) {
        return std::make_unique<Editor>(prefix_->Path("bin/sonolith"), x_->Display(), user, file, env);
    }
    // Registers `plugin` as the dialog would, remembered as the last choice.
    void Register(const std::string& plugin) {
        const std::string t = "[DLL]\nn=1\n1=" + plugin + "\nr=" + plugin + "\n";
        WriteFile(user.Ini(), Bytes(t.begin(), t.end()));
    }
    // The ramp selected and reversed: modified Window1, and its copy on the disk.
    Screen ReverseAndAwaitCopy(Editor& e) {
        e.AwaitStart();
        e.Change("ctrl+a");
        const Screen s = e.Change("ctrl+r");
        EXPECT_TRUE(e.AwaitEvent("copy 1 " + std::to_string(s.rev1))) << e.Events();
        return s;
    }
    // A start that finds one set: it is offered, restored with the default
    // button, and what comes back is returned.
    Screen Restore(Editor& e, const std::string& answer = "Return") {
        Await([&] { return e.Events().find("scan ") != std::string::npos; });
        if (!e.HasEvent("scan 1")) {
            ADD_FAILURE() << "not one set offered:\n" << e.Events();
            return {};
        }
        EXPECT_TRUE(e.AwaitDialog());
        const unsigned before = e.AwaitStart().seq;
        e.Key(answer);
        Await([&] { return e.Now().seq > before && e.Windows().size() == 1; });
        return e.Now();
    }
    // Ends the run as the user does: Alt+F4, "No" if asked to save; the exit
    // status.
    int Quit(Editor& e, bool asked) {
        e.Key("alt+F4");
        if (asked) {
            EXPECT_TRUE(e.AwaitDialog());
            e.Key("alt+n");
        }
        return e.Wait();
    }

    static inline sltest::InstalledPrefix* prefix_ = nullptr;
    static inline XServer* x_ = nullptr;
    User user;
    std::string wav;
};

inline Bytes SamplesOf(const std::string& path) {
    // sox reads the file as an independent check.
    const std::string raw = Shell("sox '" + path + "' -t raw -e unsigned -b 8 - 2>/dev/null");
    return Bytes(raw.begin(), raw.end());
}

}  // namespace recoverytest
