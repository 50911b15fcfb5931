// The recovery copies of the installed program, killed, crashed and hung by
// plug-ins, on a full or read-only state folder, and started again.
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include "RecoveryProgram.h"

namespace {

using namespace recoverytest;

// Killed once its change is on the disk; the next start offers the copy and
// the default button brings back, byte for byte, what was on the screen,
// under its own name and modified. The first Save writes the named file
// when it is as it was, and goes to Save As when it changed meanwhile.
struct KillCase {
    const char* name;
    bool fileChanged;
};
// A failing case prints as its name.
void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }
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
// its run brings back the screen as it was before Ctrl+P. The timed copy is
// put off beyond the test, so no other copy can stand in for that one.
struct PluginCase {
    const char* name;
    const char* plugin;
    bool hangs;
};
// A failing case prints as its name.
void PrintTo(const PluginCase& c, std::ostream* os) { *os << c.name; }
class APluginThatFails : public RecoveryProgramTest, public ::testing::WithParamInterface<PluginCase> {};

TEST_P(APluginThatFails, LosesNothingThatWasOnTheScreen) {
    Register(PLUGIN_DIR "/" + std::string(GetParam().plugin));
    const std::string mark = user.dir.File("ran");
    Screen before;
    {
        auto e = Start(wav, {"TEST_PLUGIN_MARK=" + mark, kNoTimedCopy});
        e->AwaitStart();
        e->Change("ctrl+a");
        before = e->Change("ctrl+r");
        e->Key("ctrl+p");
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
    EXPECT_EQ(user.Count(".slrec"), 1);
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
// A failing case prints as its name.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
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
// A failing case prints as its name.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }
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

// A file system of its own at `path` (a tmpfs: root only), unmounted when
// the scope ends, before the test's folder around it is removed.
class SmallFileSystem {
public:
    SmallFileSystem(std::string path, const std::string& options) : path_(std::move(path)) {
        ::mkdir(path_.c_str(), 0700);
        mounted_ = ::mount("sonolith-test", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        if (!mounted_) error_ = std::strerror(errno);
    }
    ~SmallFileSystem() {
        // Detached at least, so that nothing removes files through it.
        if (mounted_ && ::umount(path_.c_str()) != 0) ::umount2(path_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool Mounted() const { return mounted_; }
    const std::string& Error() const { return error_; }
    bool Remount(const std::string& options, bool readOnly) const {
        const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
        return ::mount("sonolith-test", path_.c_str(), "tmpfs", flags, options.c_str()) == 0;
    }
    // Bytes free for a file.
    std::uint64_t Free() const {
        struct statvfs v;
        return ::statvfs(path_.c_str(), &v) == 0 ? std::uint64_t(v.f_bavail) * v.f_frsize : 0;
    }

private:
    std::string path_;
    bool mounted_ = false;
    std::string error_;
};

// The state folder on a file system that cannot take the copy: full but for
// less than the copy needs, or read-only. Each failed write is retried; the
// status bar says so once, the failed write gives its space back, and the
// document stays as it was, modified. The editor goes on (a save to another
// folder succeeds), and once the file system takes writes again the next
// change is copied.
struct BrokenStateCase {
    const char* name;
    bool readOnly;  // else full
};
// A failing case prints as its name.
void PrintTo(const BrokenStateCase& c, std::ostream* os) { *os << c.name; }
class AStateFolderThatTakesNoCopy : public RecoveryProgramTest,
                                    public ::testing::WithParamInterface<BrokenStateCase> {};

TEST_P(AStateFolderThatTakesNoCopy, IsShownOnceAndTheEditorGoesOn) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system for the state folder needs root";
    const std::size_t kFree = 64 << 10;
    const Bytes samples = Ramp(96 << 10, 9);  // more than is free
    WriteFile(wav, Riff({Chunk("fmt ", Fmt(1, 1, 11025, 8)), Chunk("data", samples)}));
    const SmallFileSystem state(user.State(), "size=256k,mode=0700");
    if (!state.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << state.Error();
    if (GetParam().readOnly) {
        ASSERT_TRUE(state.Remount("", true));
    } else {
        WriteFile(user.State() + "/filler", Bytes(state.Free() - kFree));
        ASSERT_EQ(state.Free(), kFree);
    }
    const std::uint64_t free = state.Free();

    auto e = Start(wav);
    e->AwaitStart();
    e->Change("ctrl+a");
    const Screen changed = e->Change("ctrl+r");
    const std::string failed = "copy-failed 1 " + std::to_string(changed.rev1);
    ASSERT_TRUE(e->AwaitEvent(failed)) << e->Events();
    EXPECT_EQ(state.Free(), free);
    ASSERT_TRUE(Await([&] { return e->CountEvents(failed) >= 2; })) << e->Events();  // tried again
    EXPECT_EQ(state.Free(), free);
    EXPECT_EQ(e->CountEvents("status " + std::string("復元用のｺﾋﾟｰを保存できません")), 1) << e->Events();
    const Screen now = e->Now();
    EXPECT_TRUE(Same(now, changed));
    EXPECT_NE(now.shown.find("window 1 modified 1"), std::string::npos);
    EXPECT_EQ(user.Count(".slrec") + user.Count(".slrec.tmp"), 0);

    e->Key("ctrl+s");  // the file is in another folder
    ASSERT_TRUE(e->AwaitEvent("save-end 1")) << e->Events();
    EXPECT_EQ(SamplesOf(wav), Bytes(samples.rbegin(), samples.rend()));

    ASSERT_TRUE(state.Remount(GetParam().readOnly ? "" : "size=1m", false));
    const Screen again = e->Change("ctrl+r");
    ASSERT_TRUE(e->AwaitEvent("copy 1 " + std::to_string(again.rev1))) << e->Events();
    EXPECT_EQ(user.Count(".slrec"), 1);
    EXPECT_EQ(WEXITSTATUS(Quit(*e, true)), 0);
    EXPECT_EQ(user.Count(".slrec"), 0);
}

INSTANTIATE_TEST_SUITE_P(, AStateFolderThatTakesNoCopy,
                         ::testing::Values(BrokenStateCase{"Full", false}, BrokenStateCase{"ReadOnly", true}),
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
