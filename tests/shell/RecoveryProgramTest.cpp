// The recovery copies as users meet them: the installed program, a new
// process for each start, on a private X server, with a home, state and
// settings folder of its own per test; typed at with real key events,
// killed with SIGKILL, ended by a plug-in that crashes or hangs, and started
// again. What was on the screen comes from the program's test dump
// (SONOLITH_TEST_DUMP, shell/TestHooks.h), which the tests await instead of
// sleeping.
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

namespace {

namespace fs = std::filesystem;
using namespace wavtest;
using Clock = std::chrono::steady_clock;

std::string Text(const std::string& path) {
    const Bytes b = ReadFile(path);
    return std::string(b.begin(), b.end());
}

// Polls `ready` every 10 ms until it holds or `ms` have passed.
bool Await(const std::function<bool()>& ready, int ms = 20000) {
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
::testing::AssertionResult Same(const Screen& a, const Screen& b) {
    if (a.shown == b.shown) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < a.shown.size() && at < b.shown.size() && a.shown[at] == b.shown[at]) ++at;
    auto head = [](const std::string& t) { return t.substr(0, t.find("data\n")); };
    return ::testing::AssertionFailure() << "they differ from byte " << at << "\n"
                                         << head(a.shown) << "--\n"
                                         << head(b.shown);
}

Screen ReadScreen(const std::string& path) {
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
    XServer() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x900x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        char buf[16] = {};
        const ssize_t n = ::read(fds[0], buf, sizeof buf - 1);
        ::close(fds[0]);
        if (n > 0) display_ = ":" + std::string(buf, std::size_t(n) - (buf[n - 1] == '\n' ? 1 : 0));
    }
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

const Bytes kRamp = Ramp(200, 0);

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
        EXPECT_TRUE(e.AwaitEvent("scan 1")) << e.Events();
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

    static sltest::InstalledPrefix* prefix_;
    static XServer* x_;
    User user;
    std::string wav;
};
sltest::InstalledPrefix* RecoveryProgramTest::prefix_ = nullptr;
XServer* RecoveryProgramTest::x_ = nullptr;

Bytes SamplesOf(const std::string& path) {
    // sox reads the file as an independent check.
    const std::string raw = Shell("sox '" + path + "' -t raw -e unsigned -b 8 - 2>/dev/null");
    return Bytes(raw.begin(), raw.end());
}

// Killed once its change is on the disk; the next start offers the copy and
// the default button brings back, byte for byte, what was on the screen,
// under its own name and modified. The first Save writes the named file
// when it is as it was, and goes to Save As when it changed meanwhile.
struct KillCase {
    const char* name;
    bool fileChanged;
};
class KilledAfterAChange : public RecoveryProgramTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KilledAfterAChange, TheNextStartRestoresWhatWasOnTheScreen) {
    Screen shown;
    {
        auto e = Start(wav);
        shown = ReverseAndAwaitCopy(*e);
        ASSERT_NE(shown.shown.find("window 1 modified 1"), std::string::npos) << shown.shown;
        e->Kill();
    }
    const Bytes other = Ramp(300, 5);
    if (GetParam().fileChanged) WriteFile(wav, Riff({Chunk("fmt ", Fmt(1, 1, 11025, 8)), Chunk("data", other)}));
    auto e = Start();
    const Screen back = Restore(*e);
    EXPECT_TRUE(Same(back, shown));
    EXPECT_EQ(back.asks, GetParam().fileChanged ? "1" : "0");
    EXPECT_EQ(user.Count(".slrec"), 1);  // taken over by this editor
    if (GetParam().fileChanged) {
        e->Key("ctrl+s");
        EXPECT_TRUE(e->AwaitDialog());  // Save As, not over the changed file
        e->Key("Escape");
        EXPECT_EQ(SamplesOf(wav), other);
        EXPECT_EQ(WEXITSTATUS(Quit(*e, true)), 0);
        return;
    }
    e->Key("ctrl+s");
    ASSERT_TRUE(e->AwaitEvent("save-end 1")) << e->Events();
    EXPECT_TRUE(e->AwaitEvent("removed 1")) << e->Events();
    EXPECT_EQ(SamplesOf(wav), Bytes(kRamp.rbegin(), kRamp.rend()));
    EXPECT_EQ(WEXITSTATUS(Quit(*e, false)), 0);
}

INSTANTIATE_TEST_SUITE_P(, KilledAfterAChange,
                         ::testing::Values(KillCase{"FileAsItWas", false}, KillCase{"FileChangedOnDisk", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Killed at a random moment after a second change (before, during or after
// its copy's write): the next start brings back one of the two screens,
// whole, and the second once its copy was reported written.
TEST_F(RecoveryProgramTest, KilledAtRandomMomentsAfterAChangeLosesAtMostThatChange) {
    std::random_device seed;
    const unsigned s = seed();
    SCOPED_TRACE("seed " + std::to_string(s));
    std::mt19937 random(s);
    for (int round = 0; round < 3; ++round) {
        Screen first, second;
        bool secondWritten;
        {
            auto e = Start(wav);
            first = ReverseAndAwaitCopy(*e);
            second = e->Change("ctrl+d");  // erase
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 900));
            ::kill(e->Pid(), SIGKILL);
            e->Wait();
            secondWritten = e->HasEvent("copy 1 " + std::to_string(second.rev1));
        }
        auto e = Start();
        const Screen back = Restore(*e);
        if (secondWritten)
            EXPECT_TRUE(Same(back, second));
        else
            EXPECT_TRUE(Same(back, first) || Same(back, second));
        EXPECT_EQ(WEXITSTATUS(Quit(*e, true)), 0);  // no: the next round starts clean
        EXPECT_EQ(user.Count(".slrec"), 0);
    }
}

// Killed while the copy of a second change is half written: the copy before
// it is whole, and it is what comes back.
TEST_F(RecoveryProgramTest, KilledDuringTheCopysWriteRestoresThePreviousCopy) {
    Screen first;
    {
        auto e = Start(wav, {"SONOLITH_TEST_RECOVERY_STALL_MS=600"});
        first = ReverseAndAwaitCopy(*e);
        const Screen second = e->Change("ctrl+d");
        ASSERT_TRUE(e->AwaitEvent("copy-writing 1 " + std::to_string(second.rev1))) << e->Events();
        EXPECT_EQ(user.Count(".slrec.tmp"), 1);
        e->Kill();
    }
    auto e = Start();
    EXPECT_TRUE(Same(Restore(*e), first));
    EXPECT_EQ(user.Count(".slrec.tmp"), 0);  // the half-written one is gone
    EXPECT_EQ(WEXITSTATUS(Quit(*e, true)), 0);
}

// Killed at a random moment of a save: the file on the disk is the old one or
// the new one, whole; what was on the screen is in it or in the copy.
TEST_F(RecoveryProgramTest, KilledDuringASaveLosesNothing) {
    std::random_device seed;
    const unsigned s = seed();
    SCOPED_TRACE("seed " + std::to_string(s));
    std::mt19937 random(s);
    // Long enough (2 MiB) for its write to take a while.
    const Bytes ramp = Ramp(std::size_t(2) << 20, 3);
    const Bytes reversed(ramp.rbegin(), ramp.rend());
    for (int round = 0; round < 3; ++round) {
        WriteFile(wav, Riff({Chunk("fmt ", Fmt(1, 1, 11025, 8)), Chunk("data", ramp)}));
        Screen shown;
        {
            auto e = Start(wav);
            shown = ReverseAndAwaitCopy(*e);
            e->Key("ctrl+s");
            ASSERT_TRUE(e->AwaitEvent("save-begin")) << e->Events();
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
            e->Kill();
        }
        const Bytes onDisk = SamplesOf(wav);
        EXPECT_TRUE(onDisk == ramp || onDisk == reversed);
        auto e = Start();
        ASSERT_TRUE(Await([&] { return e->HasEvent("scan 0") || e->HasEvent("scan 1"); })) << e->Events();
        if (e->HasEvent("scan 1")) {
            EXPECT_TRUE(Same(Restore(*e), shown));
            EXPECT_EQ(WEXITSTATUS(Quit(*e, true)), 0);
        } else {
            EXPECT_EQ(onDisk, reversed);  // saved, and only then the copy went
            EXPECT_EQ(WEXITSTATUS(Quit(*e, false)), 0);
        }
    }
}

// A plug-in that writes into the buffer and then faults, or never returns
// (the test gives up on it and kills the editor): the copy written before
// its run brings back the screen as it was before Ctrl+P.
struct PluginCase {
    const char* name;
    const char* plugin;
    bool hangs;
};
class APluginThatFails : public RecoveryProgramTest, public ::testing::WithParamInterface<PluginCase> {};

TEST_P(APluginThatFails, LosesNothingThatWasOnTheScreen) {
    Register(PLUGIN_DIR "/" + std::string(GetParam().plugin));
    const std::string mark = user.dir.File("ran");
    Screen before;
    {
        auto e = Start(wav, {"TEST_PLUGIN_MARK=" + mark});
        e->AwaitStart();
        e->Change("ctrl+a");
        before = e->Change("ctrl+r");
        e->Key("ctrl+p");  // at once: no copy was due yet
        ASSERT_TRUE(e->AwaitDialog());
        e->Key("Return");
        ASSERT_TRUE(Await([&] { return fs::exists(mark); })) << e->Events();
        if (GetParam().hangs) {
            // It does not answer: no screen comes within the time-out.
            EXPECT_FALSE(Await([&] { return e->Now().seq > before.seq; }, 1500));
            EXPECT_EQ(e->Wait(0), -1);
            e->Kill();
        } else {
            const int status = e->Wait();
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), SIGSEGV);
        }
    }
    auto e = Start();
    EXPECT_TRUE(Same(Restore(*e), before));
    EXPECT_EQ(WEXITSTATUS(Quit(*e, true)), 0);
}

INSTANTIATE_TEST_SUITE_P(, APluginThatFails,
                         ::testing::Values(PluginCase{"Segfaults", "testplugin_crashrun.so", false},
                                           PluginCase{"Hangs", "testplugin_hangrun.so", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// What ends the copies: a clean exit with "No" at the exit question, a save,
// "discard" at the offer. "Keep for later" keeps them for the next start.
enum class End { NoAtTheExitQuestion, Save, DiscardAtTheOffer, KeepForLater };
struct EndCase {
    const char* name;
    End end;
};
class AfterTheCopy : public RecoveryProgramTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(AfterTheCopy, TheNextStartOffersWhatIsLeft) {
    const End end = GetParam().end;
    {
        auto e = Start(wav);
        ReverseAndAwaitCopy(*e);
        if (end == End::NoAtTheExitQuestion) {
            EXPECT_EQ(WEXITSTATUS(Quit(*e, true)), 0);
        } else if (end == End::Save) {
            e->Key("ctrl+s");
            EXPECT_TRUE(e->AwaitEvent("removed 1")) << e->Events();
            e->Kill();  // even then: nothing is left to offer
        } else {
            e->Kill();
        }
    }
    if (end == End::DiscardAtTheOffer || end == End::KeepForLater) {
        auto e = Start();
        EXPECT_TRUE(e->AwaitEvent("scan 1")) << e->Events();
        EXPECT_TRUE(e->AwaitDialog());
        e->Key(end == End::DiscardAtTheOffer ? "alt+d" : "alt+l");
        EXPECT_TRUE(Await([&] { return e->Windows().size() == 1; }));
        EXPECT_NE(e->Now().shown.find("window 1 modified 0"), std::string::npos);  // nothing restored
        EXPECT_EQ(WEXITSTATUS(Quit(*e, false)), 0);
    }
    auto e = Start();
    const bool kept = end == End::KeepForLater;
    EXPECT_TRUE(e->AwaitEvent(kept ? "scan 1" : "scan 0")) << e->Events();
    EXPECT_EQ(user.Count(".slrec"), kept ? 1 : 0);
    if (kept) {
        EXPECT_TRUE(e->AwaitDialog());
        e->Key("alt+l");
    }
    EXPECT_TRUE(Await([&] { return e->Windows().size() == 1; }));
    EXPECT_EQ(WEXITSTATUS(Quit(*e, false)), 0);
    EXPECT_EQ(user.Count(".lock"), kept ? 1 : 0);  // a clean exit takes its own lock away
}

INSTANTIATE_TEST_SUITE_P(, AfterTheCopy,
                         ::testing::Values(EndCase{"NoAtTheExitQuestion", End::NoAtTheExitQuestion},
                                           EndCase{"Save", End::Save},
                                           EndCase{"DiscardAtTheOffer", End::DiscardAtTheOffer},
                                           EndCase{"KeepForLater", End::KeepForLater}),
                         [](const auto& info) { return std::string(info.param.name); });

// A copy that is damaged, cut short or no copy at all is refused with a
// message that names it and moved aside; the editor goes on. A file whose
// header is sound is offered first, and refused when its samples fail the
// checksum at the restore.
struct DamageCase {
    const char* name;
    std::function<void(Bytes&)> damage;
    bool offered;  // the header passes: refused at the restore
};
class ADamagedCopy : public RecoveryProgramTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(ADamagedCopy, IsRefusedNamedAndMovedAside) {
    {
        auto e = Start(wav);
        ReverseAndAwaitCopy(*e);
        e->Kill();
    }
    std::string path;
    for (const auto& f : fs::directory_iterator(user.Copies()))
        if (f.path().extension() == ".slrec") path = f.path().string();
    ASSERT_FALSE(path.empty());
    Bytes bytes = ReadFile(path);
    GetParam().damage(bytes);
    WriteFile(path, bytes);

    auto e = Start();
    if (GetParam().offered) {
        ASSERT_TRUE(e->AwaitEvent("scan 1")) << e->Events();
        ASSERT_TRUE(e->AwaitDialog());
        e->Key("Return");
    }
    ASSERT_TRUE(e->AwaitEvent("refused " + path)) << e->Events();
    ASSERT_TRUE(e->AwaitDialog());  // the message
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(path + ".refused"));
    e->Key("Return");
    EXPECT_TRUE(Await([&] { return e->Windows().size() == 1; }));
    EXPECT_NE(e->Now().shown.find("window 1 modified 0"), std::string::npos);
    EXPECT_EQ(WEXITSTATUS(Quit(*e, false)), 0);
    // Moved aside, it is never offered again.
    auto again = Start();
    EXPECT_TRUE(again->AwaitEvent("scan 0")) << again->Events();
}

INSTANTIATE_TEST_SUITE_P(
    , ADamagedCopy,
    ::testing::Values(DamageCase{"CutShort", [](Bytes& b) { b.resize(b.size() - 10); }, false},
                      DamageCase{"Empty", [](Bytes& b) { b.clear(); }, false},
                      DamageCase{"Foreign", [](Bytes& b) { b = Riff({Chunk("data", Ramp(64, 1))}); }, false},
                      DamageCase{"LaterVersion", [](Bytes& b) { b[8] = 2; }, false},
                      DamageCase{"BitsOutOfRange", [](Bytes& b) { b[46] = 12; }, false},
                      DamageCase{"SampleChanged", [](Bytes& b) { b[b.size() - 1] ^= 0x40; }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Two editors at once keep separate copies and never offer each other's;
// once both are killed, the next start offers both sets, newest first,
// and one restored leaves the other for later.
TEST_F(RecoveryProgramTest, TwoRunningEditorsKeepSeparateCopies) {
    auto a = Start(wav);
    const Screen inA = ReverseAndAwaitCopy(*a);
    auto b = Start(wav);
    ASSERT_TRUE(b->AwaitEvent("scan 0")) << b->Events();  // A's copy is held by A
    EXPECT_EQ(b->Windows().size(), 1u);
    b->AwaitStart();
    const Screen inB = b->Change("ctrl+d");  // erase from the cursor on
    ASSERT_TRUE(b->AwaitEvent("copy 1 " + std::to_string(inB.rev1))) << b->Events();
    EXPECT_EQ(user.Count(".slrec"), 2);
    EXPECT_EQ(user.Count(".lock"), 2);
    a->Kill();
    b->Kill();

    auto c = Start();
    ASSERT_TRUE(c->AwaitEvent("scan 2")) << c->Events();
    ASSERT_TRUE(c->AwaitDialog());
    const unsigned seq = c->AwaitStart().seq;
    c->Key("Return");  // B's, the newest
    ASSERT_TRUE(Await([&] { return c->Now().seq > seq && c->Windows().size() == 1; }));
    EXPECT_TRUE(Same(c->Now(), inB));
    EXPECT_EQ(WEXITSTATUS(Quit(*c, true)), 0);

    auto d = Start();
    EXPECT_TRUE(Same(Restore(*d), inA));
    EXPECT_EQ(WEXITSTATUS(Quit(*d, true)), 0);
}

}  // namespace
