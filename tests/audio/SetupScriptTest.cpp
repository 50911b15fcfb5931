// The set-up script never removes a package, installs no sound server for
// running the editor, and debootstrap only for the whole CI run. It runs
// under apt's simulation against made-up package states
// (tests/audio/simulated-setup.sh): this machine without the project's
// packages, and that with a Debian GNOME desktop, whose pipewire-alsa
// conflicts with pulseaudio.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <ostream>
#include <string>

#include "audio/AudioServer.h"

namespace sl {
namespace {

struct SetupCase {
    const char* name;
    const char* state;  // plain | gnome
    const char* set;    // run | test | all
    bool pulseaudio;    // installs pulseaudio
    bool pipewire;      // installs PipeWire's server packages
    bool debootstrap;   // installs debootstrap (for the fresh system)
};

void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.name; }

class SetupScript : public ::testing::TestWithParam<SetupCase> {};

bool Installs(const std::string& out, const std::string& package) {
    return out.find("\nInst " + package + " ") != std::string::npos;
}

TEST_P(SetupScript, RemovesNothingAndInstallsOnlyItsSet) {
    const SetupCase& c = GetParam();
    const std::string command = std::string("'" SL_SOURCE_DIR "/tests/audio/simulated-setup.sh' ") + c.state + " " +
                                c.set + "; echo \"exit $?\"";
    const std::string out = "\n" + test::Output(command);
    if (out.find("\nexit 77\n") != std::string::npos) GTEST_SKIP() << "no package lists to make the state from";
    ASSERT_NE(out.find("\nexit 0\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("\nRemv "), std::string::npos) << out;
    EXPECT_NE(out.find("\nInst qt6-base-dev "), std::string::npos) << "the state lacked the project's packages";
    EXPECT_EQ(Installs(out, "pulseaudio"), c.pulseaudio) << out;
    for (const char* p : {"pipewire", "pipewire-bin", "pipewire-pulse", "wireplumber"})
        EXPECT_EQ(Installs(out, p), c.pipewire) << p;
    EXPECT_FALSE(Installs(out, "pipewire-alsa")) << "its package conflicts with pulseaudio";
    EXPECT_EQ(Installs(out, "debootstrap"), c.debootstrap) << out;
    if (std::string(c.state) == "gnome" && std::string(c.set) == "test") {
        EXPECT_NE(out.find("private PipeWire"), std::string::npos) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(, SetupScript,
                         ::testing::Values(SetupCase{"GnomeRun", "gnome", "run", false, false, false},
                                           SetupCase{"GnomeTest", "gnome", "test", false, false, false},
                                           SetupCase{"PlainRun", "plain", "run", false, false, false},
                                           SetupCase{"PlainTest", "plain", "test", true, true, false},
                                           SetupCase{"PlainAll", "plain", "all", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sl
