#pragma once
// The audio tests talk to a real sound server: the private one that
// scripts/with-pulse.sh starts (PulseAudio or PipeWire, with a null sink),
// never the user's own. Without it they fail, so a broken set-up is not
// mistaken for a pass, unless SONOLITH_NO_AUDIO=1 says that this machine has
// no sound on purpose.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace sl::test {

inline bool AudioDisabled() {
    const char* v = std::getenv("SONOLITH_NO_AUDIO");
    return v && std::strcmp(v, "1") == 0;
}

inline std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// What a shell command prints on stdout.
inline std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        std::array<char, 4096> buf;
        for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
        pclose(p);
    }
    return out;
}

// The "Server Name" that pactl reports, empty when no server answers.
inline std::string ServerName() {
    const std::string info = Output("pactl info 2>/dev/null");
    const std::string key = "Server Name: ";
    const auto at = info.find(key);
    if (at == std::string::npos) return "";
    const auto begin = at + key.size();
    return info.substr(begin, info.find('\n', begin) - begin);
}

// Empty when the private server of scripts/with-pulse.sh answers and is the
// kind it says it started; otherwise what is wrong.
inline std::string PrivateServerProblem() {
    const std::string dir = Env("SONOLITH_SOUND_DIR"), kind = Env("SONOLITH_SOUND_SERVER");
    if (dir.empty() || Env("PULSE_SERVER").rfind("unix:" + dir + "/", 0) != 0)
        return "no private sound server: run the tests under scripts/with-pulse.sh or set SONOLITH_NO_AUDIO=1";
    const std::string name = ServerName();
    if (name.empty()) return "the private " + kind + " server does not answer";
    const bool pipewire = name.find("on PipeWire") != std::string::npos;
    if ((kind == "pipewire") != pipewire || (!pipewire && name != "pulseaudio"))
        return "the private server should be " + kind + " but reports \"" + name + "\"";
    return "";
}

inline bool ServerReachable() {
    static const bool reachable = PrivateServerProblem().empty();
    return reachable;
}

// Polls pred every few ms; false when it did not come true within limit (a
// guard against hanging, not a speed requirement).
inline bool WaitFor(const std::function<bool()>& pred,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class AudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (AudioDisabled()) GTEST_SKIP() << "SONOLITH_NO_AUDIO=1: no sound server on this machine";
        ASSERT_TRUE(ServerReachable()) << PrivateServerProblem();
    }
};

}  // namespace sl::test
