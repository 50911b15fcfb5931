// LowWave against the real server: devices, the open/close rules, the end
// tests, refused formats, and a loopback that plays a tone into the null sink
// while a second object records it back from the sink's monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioServer.h"
#include "audio/LowWave.h"
#include "platform/Beep.h"

namespace sl {
namespace {

using namespace std::chrono_literals;
using test::AudioTest;
using test::WaitFor;

using LowWaveDevices = AudioTest;

TEST_F(LowWaveDevices, NumbersIndexDevicesOfEachDirectionAndMinusOneIsTheDefault) {
    LowWave w;
    for (bool output : {true, false}) {
        SCOPED_TRACE(output ? "output" : "input");
        const std::uint32_t count = output ? w.DeviceNumOut() : w.DeviceNumIn();
        ASSERT_GT(count, 0u);
        auto info = [&](std::uint32_t n, WaveCaps* caps) {
            return output ? w.DeviceInfoOut(n, caps) : w.DeviceInfoIn(n, caps);
        };
        for (std::uint32_t n = 0; n < count; ++n) {
            WaveCaps caps;
            caps.mid = 7;  // overwritten: the identifiers PortAudio lacks stay 0
            ASSERT_TRUE(info(n, &caps)) << n;
            EXPECT_FALSE(caps.name.empty()) << n;
            EXPECT_GT(caps.channels, 0u) << n;
            EXPECT_EQ(caps.mid, 0u);
            EXPECT_EQ(caps.pid, 0u);
            EXPECT_EQ(caps.driverVersion, 0u);
        }
        WaveCaps def;
        EXPECT_TRUE(info(kDefaultDevice, &def));
        EXPECT_FALSE(def.name.empty());
        WaveCaps none;
        none.name = "untouched";
        ResetBeepCount();
        EXPECT_FALSE(info(count, &none));
        EXPECT_FALSE(info(count + 100, &none));
        EXPECT_EQ(none.name, "untouched");
        EXPECT_FALSE(info(0, nullptr));
        EXPECT_EQ(BeepCount(), 0u) << "asking about a device is not an error the user hears";
    }
}

// The device number of OpenOut/OpenIn: −1 and numbers below the count are
// taken, any other number keeps the previous one.
TEST_F(LowWaveDevices, OpenKeepsOrReplacesTheDeviceNumber) {
    LowWave w;
    std::vector<std::int16_t> block(2000);
    auto* mem = reinterpret_cast<std::uint8_t*>(block.data());
    for (bool output : {true, false}) {
        SCOPED_TRACE(output ? "output" : "input");
        const std::uint32_t count = output ? w.DeviceNumOut() : w.DeviceNumIn();
        ASSERT_GT(count, 0u);
        const std::uint32_t last = count - 1;
        std::uint32_t& number = output ? w.outDevice : w.inDevice;
        auto open = [&](std::uint32_t device) {
            return output ? w.OpenOut(mem, 2000, 1, 44100, 16, device) : w.OpenIn(mem, 2000, 1, 44100, 16, device);
        };
        auto isOpen = [&] { return output ? w.IsOutOpen() : w.IsInOpen(); };
        EXPECT_EQ(number, kDefaultDevice);
        ResetBeepCount();
        ASSERT_TRUE(open(last));
        EXPECT_EQ(number, last);
        // Opening while open closes first; −1 goes back to the default device.
        ASSERT_TRUE(open(kDefaultDevice));
        EXPECT_EQ(number, kDefaultDevice);
        EXPECT_TRUE(isOpen());
        ASSERT_TRUE(open(last));
        // A number equal to the count names no device: the previous one stays and opens.
        EXPECT_TRUE(open(count));
        EXPECT_EQ(number, last);
        EXPECT_TRUE(open(0xFFFFFFFEu));
        EXPECT_EQ(number, last);
        EXPECT_TRUE(isOpen());
        EXPECT_EQ(BeepCount(), 0u);
        w.CloseOut();
        w.CloseIn();
    }
}

// ---- the streams on the server: route and name ----

// Sets an environment variable for a scope; nullptr unsets it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::optional<std::string> EnvValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

// The block of `pactl list sink-inputs` (source-outputs) whose properties
// hold `line`; empty when none does.
std::string StreamBlock(bool output, const std::string& line) {
    const std::string all = test::Output(output ? "pactl list sink-inputs" : "pactl list source-outputs");
    const std::string head = output ? "Sink Input #" : "Source Output #";
    for (std::size_t at = all.find(head); at != std::string::npos;) {
        const std::size_t next = all.find(head, at + 1);
        const std::string block = all.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (block.find(line) != std::string::npos) return block;
        at = next;
    }
    return "";
}

enum class Route { PulsePlugIn, PipeWirePlugIn };

struct RouteCase {
    const char* name;
    const char* device;  // the PortAudio device by name, or nullptr for the default (-1)
    bool pulseRefuses;   // the pulse plug-in finds no server when the stream opens
    bool usersOwn;       // the user's environment names a role of its own
    Route route;
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class LowWaveRoute : public AudioTest, public ::testing::WithParamInterface<std::tuple<RouteCase, bool>> {};

// Every stream carries the program's name, icon and role, whichever ALSA
// plug-in carries it to the server. The default device goes through the
// pulse plug-in on every server: on PipeWire too, whose own plug-in would
// start a block only after 100 ms of silence, unless the pulse one refuses.
// The variables that carry the name are the user's own again after the open.
TEST_P(LowWaveRoute, StreamsCarryTheProgramsNameIconAndRoleAlongTheirRoute) {
    const auto& [c, output] = GetParam();
    const std::string alsa = test::Env("SONOLITH_SOUND_ALSA");
    ASSERT_TRUE(alsa == "pipewire" || alsa == "pulse") << "ALSA's default device was not set up";
    if (c.route == Route::PipeWirePlugIn && alsa != "pipewire") GTEST_SKIP() << "PipeWire's ALSA plug-in is not set up";
    LowWave w;
    std::uint32_t device = kDefaultDevice;
    if (c.device) {
        const std::uint32_t count = output ? w.DeviceNumOut() : w.DeviceNumIn();
        for (std::uint32_t n = 0; n < count; ++n) {
            WaveCaps caps;
            if ((output ? w.DeviceInfoOut(n, &caps) : w.DeviceInfoIn(n, &caps)) && caps.name == c.device) device = n;
        }
        ASSERT_NE(device, kDefaultDevice) << "no device named " << c.device;
    }
    // The user's own values, which must win over the program's.
    std::optional<ScopedEnv> pulseProps, pipewireProps;
    if (c.usersOwn) {
        pulseProps.emplace("PULSE_PROP_OVERRIDE", "media.role='game'");
        pipewireProps.emplace("PIPEWIRE_ALSA", "{ media.role = \"Game\" }");
    }
    const auto pulseBefore = EnvValue("PULSE_PROP_OVERRIDE"), pipewireBefore = EnvValue("PIPEWIRE_ALSA");

    std::vector<std::int16_t> block(44100 * 2);
    auto* mem = reinterpret_cast<std::uint8_t*>(block.data());
    ResetBeepCount();
    {
        std::optional<ScopedEnv> noServer;
        if (c.pulseRefuses) {
            ASSERT_TRUE(w.Ready());  // PortAudio has listed the pulse device
            noServer.emplace("PULSE_SERVER", "unix:/nonexistent/sonolith-no-server");
        }
        ASSERT_TRUE(output ? w.OpenOut(mem, 44100, 2, 44100, 16, device) : w.OpenIn(mem, 44100, 2, 44100, 16, device));
    }
    EXPECT_EQ(BeepCount(), 0u);
    EXPECT_EQ(LowWave::LastOpenError(), "");
    EXPECT_EQ(EnvValue("PULSE_PROP_OVERRIDE"), pulseBefore);
    EXPECT_EQ(EnvValue("PIPEWIRE_ALSA"), pipewireBefore);
    output ? w.PlayOut() : w.RecordIn();
    ASSERT_TRUE(WaitFor([&] { return (output ? w.PosOut() : w.PosIn()) > 0; }));

    const std::string stream = StreamBlock(output, "application.name = \"Sonolith\"");
    ASSERT_FALSE(stream.empty()) << "no stream named Sonolith on " << test::ServerName() << ":\n"
                                 << test::Output(output ? "pactl list sink-inputs" : "pactl list source-outputs");
    EXPECT_NE(stream.find("application.icon_name = \"io.github.sonolith.Sonolith\""), std::string::npos) << stream;
    EXPECT_NE(stream.find(c.usersOwn ? "media.role = \"game\"" : "media.role = \"production\""), std::string::npos)
        << stream;
    // PipeWire's plug-in alone gives its streams a media category.
    EXPECT_EQ(stream.find("media.category = ") != std::string::npos, c.route == Route::PipeWirePlugIn) << stream;
}

const RouteCase kRouteCases[] = {
    {"DefaultDevice", nullptr, false, false, Route::PulsePlugIn},
    {"DefaultDeviceWithTheUsersOwnRole", nullptr, false, true, Route::PulsePlugIn},
    {"DefaultDeviceWhenThePulsePlugInFindsNoServer", nullptr, true, false, Route::PipeWirePlugIn},
    {"PipeWireDeviceByItsNumber", "pipewire", false, false, Route::PipeWirePlugIn},
    {"PipeWireDeviceWithTheUsersOwnRole", "pipewire", false, true, Route::PipeWirePlugIn},
};

INSTANTIATE_TEST_SUITE_P(, LowWaveRoute, ::testing::Combine(::testing::ValuesIn(kRouteCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Out" : "In");
                         });

// The icon name is that of the icon the program installs into the hicolor theme.
TEST(LowWaveIdentity, TheIconNameIsTheInstalledIcon) {
    EXPECT_TRUE(
        std::filesystem::exists(std::string(SL_SOURCE_DIR) + "/resources/icons/io.github.sonolith.Sonolith.svg"));
}

using LowWaveStates = AudioTest;

TEST_F(LowWaveStates, ClosedObjectAnswersZeroAndClosesQuietly) {
    for (bool pluginCopy : {false, true}) {
        SCOPED_TRACE(pluginCopy ? "plug-in copy" : "editor copy");
        ResetBeepCount();
        LowWave w(nullptr, pluginCopy);
        EXPECT_TRUE(w.CloseOut());
        EXPECT_TRUE(w.CloseIn());
        EXPECT_TRUE(w.CloseOut());
        EXPECT_EQ(w.PosOut(), 0u);
        EXPECT_EQ(w.PosIn(), 0u);
        EXPECT_EQ(w.IsEndOut(), pluginCopy);
        EXPECT_FALSE(w.IsEndIn());
        w.PlayOut();
        w.PauseyOut();
        w.RecordIn();
        EXPECT_FALSE(w.IsOutOpen());
        EXPECT_FALSE(w.IsInOpen());
        EXPECT_EQ(BeepCount(), 0u);
    }
}

TEST_F(LowWaveStates, OpenedOutputIsPausedUntilPlayOut) {
    LowWave w;
    std::vector<std::uint8_t> block(22050, 0x80);
    ASSERT_TRUE(w.OpenOut(block.data(), 22050, 1, 22050, 8, kDefaultDevice));
    EXPECT_EQ(w.format.formatTag, 1u);
    EXPECT_EQ(w.header.flags, 13u);
    EXPECT_EQ(w.header.loops, 1u);
    EXPECT_EQ(w.header.bufferLength, 22050u);
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(w.PosOut(), 0u) << "nothing may play before PlayOut";
    w.PlayOut();
    EXPECT_TRUE(WaitFor([&] { return w.PosOut() > 0; }));
    // Pause keeps the position; PlayOut resumes from it.
    w.PauseyOut();
    const std::uint32_t paused = w.PosOut();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(w.PosOut(), paused);
    w.PlayOut();
    EXPECT_TRUE(WaitFor([&] { return w.PosOut() > paused; }));
    EXPECT_TRUE(w.CloseOut());
    EXPECT_EQ(w.PosOut(), 0u);
    EXPECT_FALSE(w.IsOutOpen());
}

// PosOut is estimated from the device's clock between callbacks, and each
// callback anchors it anew; a display line that follows it must never jump
// back (through pipewire-pulse a new anchor lay up to 2 ms behind).
TEST_F(LowWaveStates, PlayedPositionNeverGoesBackNorPassesTheBlock) {
    LowWave w;
    const std::uint32_t frames = 44100;
    std::vector<std::int16_t> block(frames, 0);
    ASSERT_TRUE(w.OpenOut(reinterpret_cast<std::uint8_t*>(block.data()), frames, 1, 44100, 16, kDefaultDevice));
    w.PlayOut();
    // Polled densely: a step back lasts only until the estimate has caught up.
    std::uint32_t last = 0, moves = 0, back = 0;
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!w.IsEndOut() && std::chrono::steady_clock::now() < until) {
        const std::uint32_t now = w.PosOut();
        back += now < last;
        EXPECT_LE(now, frames);
        moves += now != last;
        last = now;
        std::this_thread::sleep_for(250us);
    }
    EXPECT_TRUE(w.IsEndOut());
    EXPECT_EQ(back, 0u) << "steps back";
    EXPECT_GT(moves, 100u) << "the position moves between callbacks";
}

// The end test is PosOut >= frames − 1 in unsigned arithmetic: one frame is
// at its end before anything played; zero frames never end.
struct EndCase {
    const char* name;
    std::uint32_t frames;
    bool endsAtOnce;
    bool endsAtAll;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class LowWaveEnd : public AudioTest, public ::testing::WithParamInterface<std::tuple<EndCase, bool>> {};

TEST_P(LowWaveEnd, EndTestFollowsTheLastFrame) {
    const auto& [c, output] = GetParam();
    LowWave w;
    std::vector<std::int16_t> block(std::max<std::uint32_t>(c.frames, 1) * 2, 0);
    auto* mem = reinterpret_cast<std::uint8_t*>(block.data());
    ResetBeepCount();
    if (output) {
        ASSERT_TRUE(w.OpenOut(mem, c.frames, 2, 44100, 16, kDefaultDevice));
        EXPECT_EQ(w.IsEndOut(), c.endsAtOnce);
        w.PlayOut();
    } else {
        ASSERT_TRUE(w.OpenIn(mem, c.frames, 2, 44100, 16, kDefaultDevice));
        EXPECT_EQ(w.IsEndIn(), c.endsAtOnce);
        w.RecordIn();
    }
    auto ended = [&] { return output ? w.IsEndOut() : w.IsEndIn(); };
    if (c.endsAtAll) {
        EXPECT_TRUE(WaitFor(ended));
        const std::uint32_t pos = output ? w.PosOut() : w.PosIn();
        EXPECT_GE(pos + 1, c.frames);
        EXPECT_LE(pos, c.frames) << "the position never passes the block";
    } else {
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(ended());
        EXPECT_EQ(output ? w.PosOut() : w.PosIn(), 0u);
    }
    EXPECT_EQ(BeepCount(), 0u);
    w.CloseOut();
    w.CloseIn();
    EXPECT_FALSE(ended());
}

const EndCase kEndCases[] = {
    {"OneFrame", 1, true, true},
    {"ZeroFrames", 0, false, false},
    {"TwoFrames", 2, false, true},
    {"ShortRange", 4410, false, true},
};

INSTANTIATE_TEST_SUITE_P(, LowWaveEnd, ::testing::Combine(::testing::ValuesIn(kEndCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Out" : "In");
                         });

// A format the device refuses: the inner open beeps, OpenOut/OpenIn beeps
// again, and the direction stays closed.
struct FormatCase {
    const char* name;
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t bits;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class LowWaveRefused : public AudioTest, public ::testing::WithParamInterface<std::tuple<FormatCase, bool>> {};

TEST_P(LowWaveRefused, BeepsTwiceAndStaysClosed) {
    const auto& [f, output] = GetParam();
    LowWave w;
    std::vector<std::uint8_t> block(4096, 0x5A);
    ResetBeepCount();
    const bool ok = output ? w.OpenOut(block.data(), 100, f.channels, f.rate, f.bits, kDefaultDevice)
                           : w.OpenIn(block.data(), 100, f.channels, f.rate, f.bits, kDefaultDevice);
    EXPECT_FALSE(ok);
    EXPECT_EQ(BeepCount(), 2u);
    EXPECT_EQ(w.hWaveOut, nullptr);
    EXPECT_EQ(w.hWaveIn, nullptr);
    EXPECT_EQ(w.PosOut(), 0u);
    EXPECT_EQ(w.PosIn(), 0u);
    EXPECT_FALSE(w.IsEndOut());
    EXPECT_FALSE(w.IsEndIn());
    w.PlayOut();
    w.RecordIn();
    std::this_thread::sleep_for(50ms);
    for (std::uint8_t b : block) ASSERT_EQ(b, 0x5A) << "a refused device must not touch the block";
    // The object is still usable afterwards.
    ResetBeepCount();
    EXPECT_TRUE(output ? w.OpenOut(block.data(), 100, 1, 44100, 8, kDefaultDevice)
                       : w.OpenIn(block.data(), 100, 1, 44100, 8, kDefaultDevice));
    EXPECT_EQ(BeepCount(), 0u);
}

const FormatCase kRefusedFormats[] = {
    {"TwelveBits", 1, 44100, 12},
    {"ZeroBits", 1, 44100, 0},
    {"ZeroChannels", 0, 44100, 16},
    {"ZeroRate", 1, 0, 16},
    {"MoreChannelsThanTheDevice", 200, 44100, 16},
};

INSTANTIATE_TEST_SUITE_P(, LowWaveRefused, ::testing::Combine(::testing::ValuesIn(kRefusedFormats), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Out" : "In");
                         });

// ---- loopback ----

struct ToneFormat {
    const char* name;
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t bits;
};

// Centred sample value of channel ch of frame i.
double SampleAt(const std::vector<std::uint8_t>& b, const ToneFormat& f, std::size_t i, int ch) {
    const std::size_t k = i * f.channels + ch;
    if (f.bits == 8) return (b[k] - 128) / 128.0;
    const auto v = static_cast<std::int16_t>(b[2 * k] | (b[2 * k + 1] << 8));
    return v / 32768.0;
}

std::vector<std::uint8_t> Tone(const ToneFormat& f, std::uint32_t frames, double hz, double amp) {
    std::vector<std::uint8_t> b(std::size_t(frames) * f.channels * (f.bits / 8));
    for (std::uint32_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < f.channels; ++ch) {
            const double x = amp * std::sin(2 * M_PI * hz * i / f.rate);
            const std::size_t k = std::size_t(i) * f.channels + ch;
            if (f.bits == 8) {
                b[k] = static_cast<std::uint8_t>(std::lround(128 + 127 * x));
            } else {
                const auto v = static_cast<std::int16_t>(std::lround(32767 * x));
                b[2 * k] = static_cast<std::uint8_t>(v & 0xFF);
                b[2 * k + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
            }
        }
    return b;
}

// Goertzel power of one frequency over x.
double Power(const std::vector<double>& x, double hz, double rate) {
    const double c = 2 * std::cos(2 * M_PI * hz / rate);
    double s1 = 0, s2 = 0;
    for (double v : x) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / (double(x.size()) * x.size());
}

void PrintTo(const ToneFormat& c, std::ostream* os) { *os << c.name; }

// Plays tone into the null sink while a second object records its monitor
// into rec, from just before the tone to rec's end.
void PlayWhileRecording(std::vector<std::uint8_t>& tone, const ToneFormat& played, std::vector<std::uint8_t>& rec,
                        const ToneFormat& recorded) {
    const auto playFrames = static_cast<std::uint32_t>(tone.size() / (played.channels * (played.bits / 8)));
    const auto recFrames = static_cast<std::uint32_t>(rec.size() / (recorded.channels * (recorded.bits / 8)));
    LowWave player, recorder;
    ResetBeepCount();
    ASSERT_TRUE(
        recorder.OpenIn(rec.data(), recFrames, recorded.channels, recorded.rate, recorded.bits, kDefaultDevice));
    EXPECT_EQ(recorder.format.channels, recorded.channels) << "the block's own format";
    ASSERT_TRUE(player.OpenOut(tone.data(), playFrames, played.channels, played.rate, played.bits, kDefaultDevice));
    recorder.RecordIn();
    std::this_thread::sleep_for(50ms);
    player.PlayOut();
    // Closed as soon as the end is reported, as the editor does: by then the
    // whole block must have been heard.
    ASSERT_TRUE(WaitFor([&] { return player.IsEndOut(); }));
    player.CloseOut();
    ASSERT_TRUE(WaitFor([&] { return recorder.IsEndIn(); }));
    EXPECT_GE(recorder.PosIn() + 1, recFrames);
    recorder.CloseIn();
    EXPECT_EQ(BeepCount(), 0u);
}

class LowWaveLoopback : public AudioTest, public ::testing::WithParamInterface<ToneFormat> {};

TEST_P(LowWaveLoopback, RecordingFromTheMonitorHoldsThePlayedTone) {
    const ToneFormat f = GetParam();
    const std::uint32_t playFrames = f.rate * 7 / 10;  // 0.7 s
    const std::uint32_t recFrames = f.rate;            // 1 s
    std::vector<std::uint8_t> tone = Tone(f, playFrames, 440.0, 0.5);
    const std::uint8_t centre = f.bits == 8 ? 0x80 : 0;
    std::vector<std::uint8_t> rec(std::size_t(recFrames) * f.channels * (f.bits / 8), centre);

    ASSERT_NO_FATAL_FAILURE(PlayWhileRecording(tone, f, rec, f));

    for (int ch = 0; ch < f.channels; ++ch) {
        SCOPED_TRACE(ch);
        // The part of the recording that carries sound.
        std::vector<double> x;
        for (std::uint32_t i = 0; i < recFrames; ++i) x.push_back(SampleAt(rec, f, i, ch));
        std::size_t first = 0, last = x.size();
        while (first < x.size() && std::abs(x[first]) < 0.1) ++first;
        while (last > first && std::abs(x[last - 1]) < 0.1) --last;
        ASSERT_GT(last, first) << "no sound arrived";
        std::vector<double> sound(x.begin() + first, x.begin() + last);
        // All of the tone and nothing else: no tail cut off, no gaps from
        // late buffers, no repeats.
        EXPECT_NEAR(double(sound.size()) / f.rate, 0.7, 0.02);
        std::size_t quiet = 0, longestQuiet = 0;
        for (double v : sound) {
            quiet = std::abs(v) < 0.02 ? quiet + 1 : 0;
            longestQuiet = std::max(longestQuiet, quiet);
        }
        EXPECT_LT(longestQuiet, f.rate / 1000) << "a gap of silence inside the tone";
        // Frequency from the zero crossings (rising edges).
        int rising = 0;
        for (std::size_t i = 1; i < sound.size(); ++i)
            if (sound[i - 1] < 0 && sound[i] >= 0) ++rising;
        const double hz = rising * double(f.rate) / sound.size();
        EXPECT_NEAR(hz, 440.0, 10.0);
        // And the energy sits at 440 Hz, not at its neighbours.
        const double at = Power(sound, 440.0, f.rate);
        EXPECT_GT(at, 20 * Power(sound, 330.0, f.rate));
        EXPECT_GT(at, 20 * Power(sound, 880.0, f.rate));
        double peak = 0;
        for (double v : sound) peak = std::max(peak, std::abs(v));
        EXPECT_NEAR(peak, 0.5, 0.1) << "the level went through unchanged";
    }
}

// Closed as soon as the end is reported, the block has been heard to its
// last frame: its quieter last 30 ms arrive whole on the monitor. (Through
// PipeWire's PulseAudio service, whose delay report lacks the last cycle of
// its graph, a close at once cut up to 16 ms off, by the block's length.)
class LowWaveTail : public AudioTest, public ::testing::WithParamInterface<int> {};

TEST_P(LowWaveTail, TheQuietLast30MsArriveWhole) {
    const ToneFormat f{"mono", 1, 44100, 16};
    const std::uint32_t bodyFrames = f.rate * GetParam() / 1000, tailFrames = f.rate * 3 / 100;
    std::vector<std::uint8_t> tone = Tone(f, bodyFrames + tailFrames, 1000.0, 0.5);
    for (std::uint32_t i = bodyFrames; i < bodyFrames + tailFrames; ++i) {
        const auto v = static_cast<std::int16_t>(std::lround(32767 * 0.2 * std::sin(2 * M_PI * 1000.0 * i / f.rate)));
        tone[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
        tone[2 * i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    }
    std::vector<std::uint8_t> rec((std::size_t(bodyFrames + tailFrames) + f.rate / 2) * 2, 0);
    ASSERT_NO_FATAL_FAILURE(PlayWhileRecording(tone, f, rec, f));

    // Peaks of 2 ms windows (two periods): the sound ends at the last window
    // above a quarter of the tail's level; the tail is the windows before it
    // below the middle of the two levels.
    const std::uint32_t window = f.rate / 500;
    std::vector<double> peaks;
    for (std::uint32_t at = 0; at + window <= rec.size() / 2; at += window) {
        double peak = 0;
        for (std::uint32_t i = at; i < at + window; ++i) peak = std::max(peak, std::abs(SampleAt(rec, f, i, 0)));
        peaks.push_back(peak);
    }
    std::size_t end = peaks.size();
    while (end > 0 && peaks[end - 1] < 0.05) --end;
    ASSERT_GT(end, 0u) << "no sound arrived";
    std::size_t tail = end;
    while (tail > 0 && peaks[tail - 1] < 0.35) --tail;
    ASSERT_GT(tail, 0u) << "no loud body before the tail";
    EXPECT_GE((end - tail) * 2, 26u) << "ms of the 30 ms tail were heard";
}

// Lengths of the loud part in ms, at which a close at once cut 14 and 10 ms.
INSTANTIATE_TEST_SUITE_P(, LowWaveTail, ::testing::Values(370, 470),
                         [](const auto& info) { return "Body" + std::to_string(info.param) + "Ms"; });

// A stereo tone recorded into a mono block keeps its level: the two channels
// are averaged, not summed (PipeWire's own downmix adds them at -3 dB each,
// which is 3 dB too loud and clips a loud tone).
struct MonoCase {
    const char* name;
    std::uint32_t rate;
    std::uint16_t bits;
};

void PrintTo(const MonoCase& c, std::ostream* os) { *os << c.name; }

class LowWaveMonoRecording : public AudioTest, public ::testing::WithParamInterface<MonoCase> {};

TEST_P(LowWaveMonoRecording, StereoToneAtNineTenthsKeepsItsPeakAndNeverClips) {
    const MonoCase c = GetParam();
    const ToneFormat stereo{"stereo", 2, c.rate, c.bits}, mono{"mono", 1, c.rate, c.bits};
    const std::uint32_t playFrames = c.rate / 2, recFrames = c.rate;
    std::vector<std::uint8_t> tone = Tone(stereo, playFrames, 660.0, 0.9);
    std::vector<std::uint8_t> rec(std::size_t(recFrames) * (c.bits / 8), c.bits == 8 ? 0x80 : 0);

    ASSERT_NO_FATAL_FAILURE(PlayWhileRecording(tone, stereo, rec, mono));

    std::vector<double> level;
    std::size_t clipped = 0;
    for (std::uint32_t i = 0; i < recFrames; ++i) {
        const double v = SampleAt(rec, mono, i, 0);
        level.push_back(std::abs(v));
        clipped += v <= -1.0 || v >= (c.bits == 8 ? 127 / 128.0 : 32767 / 32768.0);
    }
    // The tone's level, read below the few samples of the servers' resampler
    // ringing at the tone's abrupt edges (or at a drop-out on a loaded
    // machine), which can reach some 6 % above it: the 99th percentile of the
    // recording, of which the tone is half, lies within 1 % of its peak.
    std::sort(level.begin(), level.end());
    const double peak = level[level.size() - level.size() / 100];
    EXPECT_NEAR(peak, 0.9, 0.05);
    EXPECT_EQ(clipped, 0u);
}

INSTANTIATE_TEST_SUITE_P(, LowWaveMonoRecording,
                         ::testing::Values(MonoCase{"SixteenBit44100", 44100, 16}, MonoCase{"EightBit22050", 22050, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(, LowWaveLoopback,
                         ::testing::Values(ToneFormat{"Mono16Bit44100", 1, 44100, 16},
                                           ToneFormat{"Stereo8Bit22050", 2, 22050, 8},
                                           ToneFormat{"Stereo16Bit48000", 2, 48000, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sl
