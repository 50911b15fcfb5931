// ExecuteCommand through the shared library, with a stand-in xdg-open first
// on PATH that records the arguments it receives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "core/WavBytes.h"
#include "shellrun/shellrun.h"

using namespace wavtest;

namespace {

class ShellOpen : public testing::Test {
protected:
    void SetUp() override {
        const std::string script = dir_.File("xdg-open");
        // Waits for the test's go-ahead (so a caller that waited would hang),
        // then records each argument followed by a NUL byte.
        const std::string body =
            "#!/bin/sh\n"
            "i=0; while [ ! -e '" +
            dir_.File("go") +
            "' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
            "printf '%s\\0' \"$@\" > '" +
            dir_.File("args.tmp") +
            "'\n"
            "mv '" +
            dir_.File("args.tmp") + "' '" + dir_.File("args") + "'\n";
        WriteFile(script, Bytes(body.begin(), body.end()));
        ::chmod(script.c_str(), 0755);
        oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (dir_.path() + ":" + oldPath_).c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", oldPath_.c_str(), 1); }

    // The arguments the stand-in received, once it ran.
    std::string Received() {
        WriteFile(dir_.File("go"), {});
        for (int i = 0; i < 400 && ::access(dir_.File("args").c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        const Bytes b = ReadFile(dir_.File("args"));
        ::unlink(dir_.File("args").c_str());
        ::unlink(dir_.File("go").c_str());
        return std::string(b.begin(), b.end());
    }

    TempDir dir_;
    std::string oldPath_;
};

TEST_F(ShellOpen, NameArrivesAsOneUnchangedArgument) {
    const std::string names[] = {"/tmp/a file with spaces.wav",
                                 "it's \"quoted\".wav",
                                 "a;b&&c|d.wav",
                                 "$(touch " + dir_.File("pwned") + ").wav",
                                 "`id`",
                                 "in-between-dash",
                                 "./-already-safe",
                                 "音声 ﾃﾞｰﾀ.wav",
                                 "https://example.org/?a=1&b=2",
                                 ""};
    for (const std::string& name : names) {
        EXPECT_EQ(ExecuteCommand(name.c_str()), 0);
        EXPECT_EQ(Received(), name + std::string(1, '\0')) << name;
    }
    EXPECT_NE(::access(dir_.File("pwned").c_str(), F_OK), 0);  // nothing was run by a shell
}

TEST_F(ShellOpen, RelativeNameWithALeadingDashIsNoOption) {
    // xdg-open would read these as its options (--version prints the version).
    for (const std::string name : {"--version", "-leading-dash", "--manual", "-"}) {
        EXPECT_EQ(ExecuteCommand(name.c_str()), 0);
        EXPECT_EQ(Received(), "./" + name + std::string(1, '\0')) << name;
    }
}

TEST_F(ShellOpen, CallerKeepsNoChildAndGetsZero) {
    EXPECT_EQ(ExecuteCommand("/nonexistent/file.wav"), 0);
    // The opener is still waiting for the go-ahead, yet we have no child left
    // to reap: it was detached, not left as a zombie.
    int status;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(Received(), std::string("/nonexistent/file.wav") + '\0');
    EXPECT_EQ(ExecuteCommand(nullptr), 0);
}

TEST(ShellOpenLibrary, ExportsOnlyExecuteCommand) {
    std::string names = Shell("nm -D --defined-only '" SHELLRUN_PATH "' | awk '{print $3}' | grep -v san");
    EXPECT_EQ(names, "ExecuteCommand\n");
}

TEST(ShellOpenMissing, NoOpenerStillReturnsZero) {
    const std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(ExecuteCommand("/tmp/x.wav"), 0);
    ::setenv("PATH", old.c_str(), 1);
    int status;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
}

}  // namespace
