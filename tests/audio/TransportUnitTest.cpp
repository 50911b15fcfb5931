// The transport's device-free rules: the range of a command and the caption.
#include <gtest/gtest.h>

#include <string>

#include "audio/Transport.h"
#include "core/WaveData.h"

namespace sl {
namespace {

struct RangeCase {
    std::uint32_t length, selStart, selEnd, start, end;
};

TEST(AudioTransportRange, SelectionOrCursorToTheLastFrame) {
    const RangeCase cases[] = {
        {1000, 100, 199, 100, 199},  // a selection is played as it is
        {1000, 5, 5, 5, 999},        // no selection: from the cursor to the end
        {1000, 999, 999, 999, 999},  // cursor on the last frame: one frame
        {1000, 0, 999, 0, 999},     {1, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        WaveData w;
        ASSERT_TRUE(w.Make(c.length, 8, 1, 11025));
        std::uint32_t start = 1234, end = 1234;
        AudioTransport::Range(w, c.selStart, c.selEnd, start, end);
        EXPECT_EQ(start, c.start) << c.selStart << ".." << c.selEnd;
        EXPECT_EQ(end, c.end) << c.selStart << ".." << c.selEnd;
    }
}

struct CaptionCase {
    AudioTransport::State state;
    std::uint32_t frame, rate;
    const char* text;
};

TEST(AudioTransportCaption, WholeMillisecondsOfTheBufferPosition) {
    using T = AudioTransport;
    const CaptionCase cases[] = {
        {T::Playing, 100, 10000, "  Play : 10ms"},
        {T::Recording, 100, 10000, "  Record : 10ms"},
        {T::Playing, 0, 11025, "  Play : 0ms"},
        {T::Playing, 11024, 11025, "  Play : 999ms"},  // 9999 tenths, truncated
        {T::Recording, 11025, 11025, "  Record : 1000ms"},
        {T::Playing, 1, 44100, "  Play : 0ms"},
        // Past 32 bits in the intermediate product (about 39 s at 11025 Hz).
        {T::Playing, 500000, 11025, "  Play : 45351ms"},
        {T::Recording, 0xFFFFFFFFu, 8000, "  Record : 536870911ms"},
        {T::Idle, 100, 10000, ""},
        {T::Playing, 100, 0, ""},  // no rate, no time
    };
    for (const auto& c : cases)
        EXPECT_EQ(CaptionSuffix(c.state, c.frame, c.rate), c.text) << c.frame << " at " << c.rate;
}

}  // namespace
}  // namespace sl
