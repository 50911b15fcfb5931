#pragma once
// The audio tests talk to a real sound server (scripts/with-pulse.sh starts a
// private PulseAudio with a null sink when none is reachable). Without one
// they fail, so a broken set-up is not mistaken for a pass, unless
// SONOLITH_NO_AUDIO=1 says that this machine has no sound on purpose.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

namespace sl::test {

inline bool AudioDisabled() {
    const char* v = std::getenv("SONOLITH_NO_AUDIO");
    return v && std::strcmp(v, "1") == 0;
}

inline bool ServerReachable() {
    static const bool reachable = std::system("pactl info >/dev/null 2>&1") == 0;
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
        ASSERT_TRUE(ServerReachable())
            << "no PulseAudio server reachable: run the tests under scripts/with-pulse.sh "
               "or set SONOLITH_NO_AUDIO=1";
    }
};

}  // namespace sl::test
