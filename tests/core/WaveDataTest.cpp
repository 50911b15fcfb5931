// The sample buffer: making, element access and the unsigned sample convention.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Block.h"
#include "core/WaveData.h"
#include "platform/Beep.h"

namespace {

struct MakeCase {
    std::uint32_t length;
    std::uint16_t bits, channels;
    std::vector<std::uint8_t> block;
};
void PrintTo(const MakeCase& c, std::ostream* os) {
    *os << c.length << " frames, " << c.bits << "-bit " << c.channels << " ch";
}

class MakeTest : public testing::TestWithParam<MakeCase> {};

TEST_P(MakeTest, FillsEverySampleWithTheCentre) {
    const MakeCase& c = GetParam();
    WaveData w;
    ASSERT_TRUE(w.Make(c.length, c.bits, c.channels, 11025));
    EXPECT_EQ(w.length, c.length);
    EXPECT_EQ(w.rate, 11025u);
    ASSERT_EQ(w.ByteSize(), c.block.size());
    EXPECT_EQ(std::vector<std::uint8_t>(w.data, w.data + w.ByteSize()), c.block);
    for (std::uint32_t p = 0; p < c.length; ++p)
        for (std::uint16_t ch = 0; ch < c.channels; ++ch) EXPECT_EQ(w.DataRead(p, ch), w.Centre());
}

INSTANTIATE_TEST_SUITE_P(Formats, MakeTest,
                         testing::Values(MakeCase{3, 8, 2, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
                                         MakeCase{2, 16, 1, {0, 0, 0, 0}}, MakeCase{1, 16, 2, {0, 0, 0, 0}},
                                         MakeCase{0, 8, 1, {}}));

// A plug-in may ask for a width the accessors cannot store; its block must
// still be defined, never left as it came from the allocator.
TEST(WaveData, MakeOfAnUnstorableWidthGivesAZeroBlock) {
    WaveData w;
    ASSERT_TRUE(w.Make(64, 12, 2, 8000));
    ASSERT_EQ(w.ByteSize(), 128u);
    EXPECT_EQ(std::vector<std::uint8_t>(w.data, w.data + w.ByteSize()), std::vector<std::uint8_t>(128, 0));
}

// Bytes of [p, p + n) that are in memory.
std::size_t ResidentBytes(const std::uint8_t* p, std::size_t n) {
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(p) & ~(page - 1);
    const std::size_t span = reinterpret_cast<std::uintptr_t>(p) + n - begin;
    std::vector<unsigned char> in((span + page - 1) / page);
    if (::mincore(reinterpret_cast<void*>(begin), span, in.data()) != 0) return n;
    return std::size_t(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; })) * page;
}

// Silence wider than 8 bits comes as zero pages that cost nothing until
// written; 8-bit silence is written at once by Make and not at all by
// MakeUnwritten (for blocks nothing reads before writing them). Both give
// the same format and fail the same way.
TEST(WaveData, WideSilenceIsNotInMemoryUntilWritten) {
    constexpr std::uint32_t kLarge = 16u << 20;  // 64 MiB at 16-bit stereo
    struct Case {
        std::uint32_t length;
        std::uint16_t bits, channels;
    };
    for (const Case c : {Case{3, 8, 2}, Case{1u << 20, 16, 2}, Case{5, 16, 1}, Case{64, 12, 1}, Case{0, 16, 1},
                         Case{kLarge, 16, 2}, Case{kLarge, 8, 2}}) {
        SCOPED_TRACE(testing::Message() << c.length << " frames of " << c.bits << "/" << c.channels);
        WaveData a, b;
        ASSERT_TRUE(a.Make(c.length, c.bits, c.channels, 22050));
        ASSERT_TRUE(sl::MakeUnwritten(b, c.length, c.bits, c.channels, 22050));
        const std::size_t bytes = std::size_t(a.ByteSize());
        if (c.length == kLarge) {
            if (c.bits == 8)
                EXPECT_GE(ResidentBytes(a.data, bytes), bytes);
            else
                EXPECT_LT(ResidentBytes(a.data, bytes), bytes / 16);
            EXPECT_LT(ResidentBytes(b.data, bytes), bytes / 16);
        }
        const std::uint8_t silence = c.bits == 8 ? 0x80 : 0;
        EXPECT_TRUE(std::all_of(a.data, a.data + bytes, [&](std::uint8_t v) { return v == silence; }));
        EXPECT_EQ(b.length, a.length);
        EXPECT_EQ(b.rate, a.rate);
        EXPECT_EQ(b.bits, a.bits);
        EXPECT_EQ(b.channels, a.channels);
        ASSERT_EQ(b.ByteSize(), a.ByteSize());
        if (c.bits != 8) {
            EXPECT_TRUE(std::equal(a.data, a.data + bytes, b.data));
        }
    }
    for (bool unwritten : {false, true}) {
        WaveData w;
        sl::ResetBeepCount();
        EXPECT_FALSE(unwritten ? sl::MakeUnwritten(w, 0xFFFFFFFFu, 16, 65535, 44100)
                               : w.Make(0xFFFFFFFFu, 16, 65535, 44100));
        EXPECT_EQ(w.data, nullptr);
        EXPECT_EQ(w.length, 0xFFFFFFFFu);
        EXPECT_EQ(sl::BeepCount(), 1u);
    }
}

TEST(WaveData, StoredFormAndUnsignedValues) {
    WaveData w;
    ASSERT_TRUE(w.Make(4, 16, 1, 8000));
    const std::int16_t words[4] = {-32768, 32767, 0, -1};
    std::memcpy(w.data, words, sizeof words);
    EXPECT_EQ(w.DataRead(0, 0), 0u);
    EXPECT_EQ(w.DataRead(1, 0), 65535u);
    EXPECT_EQ(w.DataRead(2, 0), 32768u);
    EXPECT_EQ(w.DataRead(3, 0), 32767u);

    w.DataWrite(2, 0, 0);
    w.DataWrite(3, 0, 65535);
    EXPECT_EQ(w.data[4], 0x00);
    EXPECT_EQ(w.data[5], 0x80);
    EXPECT_EQ(w.data[6], 0xFF);
    EXPECT_EQ(w.data[7], 0x7F);

    WaveData s;
    ASSERT_TRUE(s.Make(2, 8, 2, 8000));
    s.DataWrite(1, 1, 300);  // no clamp: 300 mod 256
    EXPECT_EQ(s.data[3], 44);
    EXPECT_EQ(s.DataRead(1, 1), 44u);
    EXPECT_EQ(s.data[2], 0x80);  // its neighbour untouched
}

TEST(WaveData, OutOfRangeAccessBeepsAndChangesNothing) {
    WaveData w;
    ASSERT_TRUE(w.Make(5, 8, 1, 8000));
    sl::ResetBeepCount();
    w.DataWrite(0, 1, 7);
    EXPECT_EQ(sl::BeepCount(), 1u);
    EXPECT_EQ(w.DataRead(5, 0), 0u);
    EXPECT_EQ(sl::BeepCount(), 2u);
    w.DataWrite(5, 0, 1);
    EXPECT_EQ(sl::BeepCount(), 3u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(w.data[i], 0x80);

    WaveData empty;
    ASSERT_TRUE(empty.Make(0, 16, 2, 8000));
    EXPECT_EQ(empty.DataRead(0, 0), 0u);
    EXPECT_EQ(sl::BeepCount(), 4u);

    // A buffer laid over no block reads 0 silently in range.
    WaveData bare;
    bare.length = 10;
    bare.channels = 1;
    bare.bits = 8;
    EXPECT_EQ(bare.DataRead(3, 0), 0u);
    bare.DataWrite(3, 0, 5);
    EXPECT_EQ(sl::BeepCount(), 4u);
}

TEST(WaveData, DeleteDataLowersLength) {
    WaveData w;
    EXPECT_FALSE(w.DeleteData(0));  // no block
    ASSERT_TRUE(w.Make(10, 8, 1, 8000));
    std::uint8_t* block = w.data;
    EXPECT_FALSE(w.DeleteData(10));
    EXPECT_EQ(w.length, 10u);
    EXPECT_TRUE(w.DeleteData(9));
    EXPECT_EQ(w.length, 1u);
    EXPECT_EQ(w.data, block);  // not reallocated
}

TEST(WaveData, MakeTooLargeFailsAsAllocationFailure) {
    // 65535 channels x 4 G frames x 2 bytes: wraps to a small size in 32 bits.
    WaveData w;
    ASSERT_TRUE(w.Make(4, 8, 1, 8000));
    sl::ResetBeepCount();
    EXPECT_FALSE(w.Make(0xFFFFFFFFu, 16, 65535, 44100));
    EXPECT_EQ(sl::BeepCount(), 1u);
    EXPECT_EQ(w.data, nullptr);
    EXPECT_EQ(w.length, 0xFFFFFFFFu);  // the requested format stays
    EXPECT_EQ(w.channels, 65535);
    EXPECT_EQ(w.bits, 16);
    EXPECT_EQ(w.rate, 44100u);
    EXPECT_EQ(w.DataRead(0, 0), 0u);
}

}  // namespace
