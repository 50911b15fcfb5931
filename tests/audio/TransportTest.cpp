// AudioTransport on the real server: the state table, refused starts, and
// where in the buffer the device reads and writes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "audio/AudioServer.h"
#include "audio/Transport.h"
#include "core/WaveData.h"
#include "platform/Beep.h"

namespace sl {
namespace {

using namespace std::chrono_literals;
using test::AudioTest;

// The 100 ms timer's job, polled until the end is reported.
bool TickUntilEnd(AudioTransport& t) {
    // Tick stays true to its role as a question here: it reports the end but leaves the state at
    // Playing or Recording, so whoever calls this still owes a Stop.
    return test::WaitFor([&] { return t.Tick(); });
}

using AudioTransportStates = AudioTest;

TEST_F(AudioTransportStates, PlayStopRecordStopSequence) {
    LowWave dev;
    AudioTransport t(&dev);
    WaveData w;
    // At 10000 Hz the times are easy to work out: 100 frames last 10 ms, and the last of the 4000
    // frames is 3999.
    ASSERT_TRUE(w.Make(4000, 16, 1, 10000));
    ResetBeepCount();

    // Idle: nothing to tick, Stop is harmless.
    EXPECT_EQ(t.state(), AudioTransport::Idle);
    EXPECT_FALSE(t.Tick());
    // Stop returns the state it ended, so Idle means there was nothing to stop.
    EXPECT_EQ(t.Stop(), AudioTransport::Idle);

    // Both ends of a range are inclusive: 100..199 is 100 frames.
    ASSERT_TRUE(t.StartPlay(w, 100, 199, kDefaultDevice));
    EXPECT_EQ(t.state(), AudioTransport::Playing);
    EXPECT_EQ(t.start(), 100u);
    EXPECT_EQ(t.buffer(), &w);
    EXPECT_TRUE(dev.IsOutOpen());
    EXPECT_EQ(dev.header.bufferLength, 200u) << "100 frames of 2 bytes";
    // Position counts frames from the start of the buffer, not of the range, so it begins at 100.
    EXPECT_GE(t.Position(), 100u);
    // One activity at a time: a second start is refused and changes nothing.
    EXPECT_FALSE(t.StartRecord(w, 0, 10, kDefaultDevice));
    EXPECT_FALSE(t.StartPlay(w, 0, 10, kDefaultDevice));
    EXPECT_EQ(t.state(), AudioTransport::Playing);
    EXPECT_TRUE(dev.IsOutOpen());
    EXPECT_FALSE(dev.IsInOpen());
    // Drops any beeps from the two refused starts, so that the zero at the end of the test speaks
    // for the accepted starts and the stops alone.
    ResetBeepCount();

    ASSERT_TRUE(TickUntilEnd(t));
    EXPECT_EQ(t.state(), AudioTransport::Playing) << "the caller stops after the end";
    // The end may be seen while the device is on the last frame (199) or just past it (200).
    EXPECT_GE(t.Position(), 199u);
    EXPECT_LE(t.Position(), 200u);
    EXPECT_EQ(t.Stop(), AudioTransport::Playing);
    EXPECT_EQ(t.state(), AudioTransport::Idle);
    EXPECT_FALSE(dev.IsOutOpen());
    EXPECT_EQ(t.buffer(), nullptr);
    EXPECT_FALSE(t.Tick());
    EXPECT_EQ(t.Stop(), AudioTransport::Idle);

    // 3000 frames take 300 ms, so after the 50 ms sleep the recording is far from done and Tick
    // has to return false.
    ASSERT_TRUE(t.StartRecord(w, 1000, 3999, kDefaultDevice));
    EXPECT_EQ(t.state(), AudioTransport::Recording);
    EXPECT_TRUE(dev.IsInOpen());
    std::this_thread::sleep_for(50ms);
    EXPECT_GE(t.Position(), 1000u);
    // Stopped in the middle: closed at once, no end reported.
    EXPECT_FALSE(t.Tick());
    EXPECT_EQ(t.Stop(), AudioTransport::Recording);
    EXPECT_FALSE(dev.IsInOpen());

    // This range ends on the buffer's last frame and runs out by itself after 10 ms, unlike the
    // one before.
    ASSERT_TRUE(t.StartRecord(w, 3900, 3999, kDefaultDevice));
    ASSERT_TRUE(TickUntilEnd(t));
    EXPECT_EQ(t.Stop(), AudioTransport::Recording);
    EXPECT_EQ(BeepCount(), 0u);
}

// Arrived hands out the recorded frames once each, in order and without a
// gap, each range written already; playback and idle have none.
TEST_F(AudioTransportStates, ArrivedReportsEachRecordedFrameOnce) {
    LowWave dev;
    AudioTransport t(&dev);
    WaveData w;
    ASSERT_TRUE(w.Make(8000, 16, 1, 22050));
    // The 7s are markers: a call to Arrived that returns false must leave both values as they
    // were.
    std::uint32_t first = 7, end = 7;
    EXPECT_FALSE(t.Arrived(first, end)) << "idle";
    ASSERT_TRUE(t.StartPlay(w, 0, 999, kDefaultDevice));
    // Waits until playback has moved on, so that the false below is due to the state and not to a
    // device that has yet to begin.
    EXPECT_TRUE(test::WaitFor([&] { return t.Position() > 0; }));
    EXPECT_FALSE(t.Arrived(first, end)) << "playing";
    t.Stop();
    EXPECT_EQ(first, 7u);
    EXPECT_EQ(end, 7u);

    ASSERT_TRUE(t.StartRecord(w, 1000, 6999, kDefaultDevice));
    // The frame at which the next range has to begin. Since end is exclusive, the end of one range
    // is the start of the following one.
    std::uint32_t next = 1000;
    int ranges = 0;
    auto take = [&] {
        while (t.Arrived(first, end)) {
            EXPECT_EQ(first, next) << "each frame once, none left out";
            EXPECT_GT(end, first);
            // Position is read after Arrived, so it can only have advanced since the range was
            // handed out.
            EXPECT_LE(end, t.Position());
            EXPECT_LE(end, 7000u);
            next = end;
            ++ranges;
        }
    };
    ASSERT_TRUE(test::WaitFor([&] {
        take();
        return t.Tick();
    }));
    // Frames may arrive between the last take and the Tick that reports the end. They have to be
    // fetched before Stop, after which Arrived returns false.
    take();
    // 6999 is enough, because the end can be reported when the last frame is reached and not yet
    // recorded.
    EXPECT_GE(next, 6999u);
    EXPECT_GT(ranges, 1) << "the frames arrive in pieces";
    EXPECT_EQ(t.Stop(), AudioTransport::Recording);
    EXPECT_FALSE(t.Arrived(first, end)) << "after the stop";
}

TEST_F(AudioTransportStates, CursorOnTheLastFrameEndsAtTheFirstTick) {
    LowWave dev;
    AudioTransport t(&dev);
    WaveData w;
    ASSERT_TRUE(w.Make(500, 8, 1, 11025));
    std::uint32_t start, end;
    AudioTransport::Range(w, 499, 499, start, end);
    ASSERT_TRUE(t.StartPlay(w, start, end, kDefaultDevice));
    // Range gives 499..499, so the start is already the last frame and the end holds at once. Tick
    // is called directly, as polling would hide a late report.
    EXPECT_TRUE(t.Tick());
    t.Stop();
}

TEST_F(AudioTransportStates, DestructionClosesTheDevice) {
    LowWave dev;
    WaveData w;
    // One second of sound, so the recording is still running when the transport is destroyed.
    ASSERT_TRUE(w.Make(44100, 16, 2, 44100));
    {
        // The inner scope destroys the transport first, while the device it points to and the
        // buffer being recorded into still exist.
        AudioTransport t(&dev);
        ASSERT_TRUE(t.StartRecord(w, 0, 44099, kDefaultDevice));
    }
    EXPECT_FALSE(dev.IsInOpen());
}

// Starts that must not reach the device: the state stays Idle, nothing is
// opened, and the user hears why.
struct RefusedCase {
    const char* name;
    std::uint32_t length;
    std::uint16_t bits, channels;
    std::uint32_t rate;
    std::uint32_t start, end;
    // When false, Make is not called and the WaveData has no block at all, unlike EmptyBuffer,
    // which calls Make with length 0.
    bool make;
    unsigned beeps;  // the range check beeps once; a device refusal twice
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

// AudioTest is already a fixture, so the parameter comes through WithParamInterface; TestWithParam
// would bring in a second testing::Test base.
class AudioTransportRefused : public AudioTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(AudioTransportRefused, StaysIdleAndLeavesTheBufferAlone) {
    const RefusedCase& c = GetParam();
    LowWave dev;
    AudioTransport t(&dev);
    WaveData w;
    if (c.make) {
        ASSERT_TRUE(w.Make(c.length, c.bits, c.channels, 22050));
        // Set after Make, which gets a valid rate, so that a rate of 0 first matters when the
        // device is to be opened.
        w.rate = c.rate;
        std::memset(w.data, 0x5A, w.ByteSize());
    }
    for (bool record : {false, true}) {
        SCOPED_TRACE(record ? "record" : "play");
        ResetBeepCount();
        const bool ok =
            record ? t.StartRecord(w, c.start, c.end, kDefaultDevice) : t.StartPlay(w, c.start, c.end, kDefaultDevice);
        EXPECT_FALSE(ok);
        EXPECT_EQ(BeepCount(), c.beeps);
        EXPECT_EQ(t.state(), AudioTransport::Idle);
        EXPECT_FALSE(dev.IsOutOpen());
        EXPECT_FALSE(dev.IsInOpen());
        EXPECT_FALSE(t.Tick());
        EXPECT_EQ(t.Stop(), AudioTransport::Idle);
    }
    // Gives a device that was started after all the time to write into the buffer before the bytes
    // are checked.
    std::this_thread::sleep_for(30ms);
    for (std::uint64_t i = 0; c.make && i < w.ByteSize(); ++i) ASSERT_EQ(w.data[i], 0x5A) << i;
}

// Only the first case passes the range check, since 0..999 fits 1000 frames. In EndPastTheBuffer,
// 1000 is one past the last frame, 999; in EmptyBuffer, 0xFFFFFFFF is what length - 1 wraps to for
// length 0.
INSTANTIATE_TEST_SUITE_P(, AudioTransportRefused,
                         ::testing::Values(RefusedCase{"DeviceRefusesTheRate", 1000, 16, 1, 0, 0, 999, true, 2},
                                           RefusedCase{"EndPastTheBuffer", 1000, 8, 1, 22050, 900, 1000, true, 1},
                                           RefusedCase{"StartAfterEnd", 1000, 8, 1, 22050, 600, 500, true, 1},
                                           RefusedCase{"EmptyBuffer", 0, 8, 1, 22050, 0, 0xFFFFFFFFu, true, 1},
                                           RefusedCase{"NoBlock", 0, 8, 1, 22050, 0, 0, false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Recording lands in the range and only there, in the buffer's own format.
struct RecordFormat {
    const char* name;
    std::uint16_t bits, channels;
    std::uint32_t rate;
};

void PrintTo(const RecordFormat& c, std::ostream* os) { *os << c.name; }

class AudioTransportRecord : public AudioTest, public ::testing::WithParamInterface<RecordFormat> {};

TEST_P(AudioTransportRecord, OpensTheBuffersFormatAndWritesOnlyTheRange) {
    const RecordFormat& f = GetParam();
    LowWave dev;
    AudioTransport t(&dev);
    WaveData w;
    ASSERT_TRUE(w.Make(3000, f.bits, f.channels, f.rate));
    std::memset(w.data, 0x5A, w.ByteSize());
    // Bytes per frame: 2 channels of 16 bits give 4, so frames 1000..1999 start at byte 4000 and
    // fill 4000 bytes.
    const std::uint32_t align = f.channels * (f.bits / 8);

    ASSERT_TRUE(t.StartRecord(w, 1000, 1999, kDefaultDevice));
    EXPECT_EQ(dev.format.formatTag, 1u);
    EXPECT_EQ(dev.format.channels, f.channels);
    EXPECT_EQ(dev.format.bitsPerSample, f.bits);
    EXPECT_EQ(dev.format.samplesPerSec, f.rate);
    EXPECT_EQ(dev.format.blockAlign, align);
    EXPECT_EQ(dev.format.avgBytesPerSec, align * f.rate);
    // The header points into the buffer's own block, so the block must stay in place until the
    // recording has stopped.
    EXPECT_EQ(dev.header.data, w.data + 1000 * align);
    EXPECT_EQ(dev.header.bufferLength, 1000 * align);
    EXPECT_EQ(dev.header.flags, 1u);
    ASSERT_TRUE(TickUntilEnd(t));
    // Stopped before the bytes are read, so that the device no longer writes to them.
    EXPECT_EQ(t.Stop(), AudioTransport::Recording);

    for (std::uint32_t i = 0; i < 3000 * align; ++i) {
        const bool inside = i >= 1000 * align && i < 2000 * align;
        if (!inside) {
            ASSERT_EQ(w.data[i], 0x5A) << "byte " << i << " outside the range changed";
        }
    }
    // Every frame but possibly the last was recorded over (the end is
    // reported when the last frame is reached).
    std::uint32_t untouched = 0;
    for (std::uint32_t fr = 1000; fr < 1999; ++fr) {
        bool same = true;
        // A frame counts as untouched only if all its bytes are still 0x5A. In 8-bit mono that is
        // a single byte, so the check relies on an input signal that does not take this value.
        for (std::uint32_t b = 0; b < align; ++b) same = same && w.data[fr * align + b] == 0x5A;
        untouched += same;
    }
    EXPECT_EQ(untouched, 0u);
}

INSTANTIATE_TEST_SUITE_P(, AudioTransportRecord,
                         ::testing::Values(RecordFormat{"Stereo16Bit22050", 16, 2, 22050},
                                           RecordFormat{"Mono8Bit11025", 8, 1, 11025},
                                           RecordFormat{"Stereo8Bit8000", 8, 2, 8000},
                                           RecordFormat{"Mono16Bit44100", 16, 1, 44100}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioTransportStates, SavedDeviceNumbersThatNameNoDeviceBecomeTheDefault) {
    LowWave dev;
    for (bool output : {true, false}) {
        SCOPED_TRACE(output ? "output" : "input");
        const std::uint32_t count = output ? dev.DeviceNumOut() : dev.DeviceNumIn();
        // With no device, count - 1 below would wrap round, and the row for device 0 would not
        // hold.
        ASSERT_GT(count, 0u);
        const struct {
            std::uint32_t saved, used;
        } cases[] = {{kDefaultDevice, kDefaultDevice}, {0, 0},
                     {count - 1, count - 1},           {count, kDefaultDevice},
                     {count + 7, kDefaultDevice},      {0x80000000u, kDefaultDevice}};
        // Valid numbers run from 0 to count - 1: with two devices, 1 is kept and 2 becomes the
        // default. Outputs and inputs are each measured against their own count.
        for (const auto& c : cases) EXPECT_EQ(ValidDeviceOrDefault(dev, c.saved, output), c.used) << c.saved;
    }
}

}  // namespace
}  // namespace sl
