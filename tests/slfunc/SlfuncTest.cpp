// The library itself, as plug-ins meet it: its exports, its functions through
// the shared object, and the installed SDK used from outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <vector>

#include "core/WavBytes.h"
#include "slfunc/slfunc.h"

using namespace wavtest;

namespace {

// Reads one channel through DataRead into 32-bit unsigned values, so that 8-bit and 16-bit buffers
// can be compared with the same kind of list. A buffer of length 0 gives an empty vector.
std::vector<std::uint32_t> Channel(WaveData& w, std::uint16_t c) {
    std::vector<std::uint32_t> v;
    for (std::uint32_t p = 0; p < w.length; ++p) v.push_back(w.DataRead(p, c));
    return v;
}

TEST(Slfunc, ExportsExactlyThePluginInterface) {
    // The third column of nm's output is the symbol name, which c++filt then demangles. Member
    // functions therefore show their parameter types, while the plain functions appear as bare
    // names.
    const std::string names = Shell("nm -D --defined-only '" SLFUNC_PATH "' | awk '{print $3}' | c++filt");
    std::set<std::string> got;
    std::istringstream in(names);
    for (std::string line; std::getline(in, line);)
        if (line.find("san") == std::string::npos) got.insert(line);  // sanitizer builds add their own
    // The comparison works both ways: a symbol that is no longer exported fails the test, and so
    // does an extra one. Changing a parameter type of a WaveData member also changes its demangled
    // name and has to be repeated here.
    const std::set<std::string> expected = {
        "ChangeRamda",
        "CheckNumber",
        "CopyWaveData",
        "Pitch",
        "ReverseDataSub",
        "SendHostMessage",
        "SortNumber",
        "WaveData::DataRead(unsigned int, unsigned short)",
        "WaveData::DataWrite(unsigned int, unsigned short, int)",
        "WaveData::DeleteData(unsigned int)",
        "WaveData::Make(unsigned int, unsigned short, unsigned short, unsigned int)",
        "WaveData::Read(char const*)",
        "WaveData::WaveData()",
        "WaveData::Write(char const*)",
        "WaveData::~WaveData()",
        "typeinfo for WaveData",
        "typeinfo name for WaveData",
        "vtable for WaveData"};
    EXPECT_EQ(got, expected);
}

// The editor imports other formats; the library's Read stays with PCM WAV
// and the library does not bring in the import's sound-file library.
TEST(Slfunc, ReadKeepsToTheWavFormatWithoutTheImport) {
    // With no matching line grep -c still prints 0, so the printed count is checked here and not
    // the exit status.
    EXPECT_EQ(Shell("readelf -d '" SLFUNC_PATH "' | grep -c sndfile"), "0\n");
    TempDir dir;
    for (const char* file : {"a24.wav", "a.flac", "a.aiff"}) {
        const std::string path = dir.File(file);
        int status = 0;
        // The second character of the file name picks the sample size: "a24.wav" has a '2' there
        // and gets 24 bits, the other two get 16.
        Shell("sox -V1 -n -r 8000 -c 1 -b " + std::string(file[1] == '2' ? "24" : "16") + " '" + path +
                  "' synth 0.1 sine 440 2>&1",
              &status);
        ASSERT_EQ(status, 0) << file;
        WaveData w;
        // A refused file must leave the object without a buffer as well as return false.
        EXPECT_FALSE(w.Read(path.c_str())) << file;
        EXPECT_EQ(w.data, nullptr) << file;
    }
}

TEST(Slfunc, ClampSortReverse) {
    // The clamp goes from 0 to the largest value of the given bit count: 300 becomes 255 at 8 bits
    // but stays 300 at 16.
    EXPECT_EQ(CheckNumber(-5, 8), 0);
    EXPECT_EQ(CheckNumber(300, 8), 255);
    EXPECT_EQ(CheckNumber(70000, 16), 65535);
    EXPECT_EQ(CheckNumber(300, 16), 300);
    std::uint32_t a = 7, b = 3;
    SortNumber(&a, &b);
    EXPECT_EQ(a, 3u);
    EXPECT_EQ(b, 7u);
    // A null pointer must be tolerated; reaching the next line is the check.
    SortNumber(nullptr, &b);

    WaveData w;
    ASSERT_TRUE(w.Make(12, 16, 1, 8000));
    for (std::uint32_t i = 0; i < 12; ++i) w.DataWrite(i, 0, std::int32_t(i));
    // The bounds may come in either order and both ends take part: 10 and 5 reverse frames 5 to
    // 10, leaving 4 and 11 in place.
    ReverseDataSub(&w, 10, 5, 0);
    EXPECT_EQ(Channel(w, 0), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 10, 9, 8, 7, 6, 5, 11}));
    // An end past the buffer is cut to the last frame, 11. Frames 9 to 11 held 6, 5, 11 from the
    // step before and now hold 11, 5, 6.
    ReverseDataSub(&w, 9, 500, 0);
    EXPECT_EQ(Channel(w, 0), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 10, 9, 8, 7, 11, 5, 6}));
    ReverseDataSub(nullptr, 0, 1, 0);
    // Out of range is silent and harmless here.
    EXPECT_EQ(w.DataRead(12, 0), 0u);
    // Channel 1 does not exist in this mono buffer, so the write must be ignored.
    w.DataWrite(0, 1, 5);
}

TEST(Slfunc, CopyWaveDataConverts) {
    WaveData src, dst;
    ASSERT_TRUE(src.Make(4, 8, 1, 22050));
    // The source holds 10, 20, 30, 40.
    for (std::uint32_t i = 0; i < 4; ++i) src.DataWrite(i, 0, std::int32_t(10 + 10 * i));
    ASSERT_TRUE(dst.Make(3, 16, 2, 11025));
    EXPECT_TRUE(CopyWaveData(&dst, &src, 0, 0, 0, 1, 0));
    // Halving the rate averages pairs, (10 + 20) / 2 = 15 and (30 + 40) / 2 = 35, and going from 8
    // to 16 bits multiplies by 256. Four source frames fill just two, so the third destination
    // frame holds 16-bit silence, 32768.
    EXPECT_EQ(Channel(dst, 1), (std::vector<std::uint32_t>{15 * 256, 35 * 256, 32768}));
    EXPECT_FALSE(CopyWaveData(&dst, &src, 2, 0, 1, 0, 0));
}

TEST(Slfunc, PitchStretchesEveryBuffer) {
    struct Case {
        double f;
        std::uint32_t lo, hi;
        std::uint32_t length;  // afterwards, for 2000-frame buffers
    };
    // The range includes both ends, so 100 to 1099 is 1000 frames. Factor 2 turns them into 500
    // (2000 - 500 = 1500), and 0.5 into 2000 (2000 + 1000 = 3000). Factor 0, NAN, a reversed
    // range, an end equal to the length and a result too long to count leave the length at 2000.
    for (const Case& c : std::vector<Case>{{2, 100, 1099, 1500},
                                           {0.5, 100, 1099, 3000},
                                           {-1, 100, 1099, 2000},
                                           {1, 100, 1099, 2000},
                                           {0, 100, 1099, 2000},
                                           {NAN, 100, 1099, 2000},
                                           {2, 1099, 100, 2000},
                                           {2, 100, 2000, 2000},
                                           {1e-9, 100, 1099, 2000}}) {  // too long for 32 bits
        // The two buffers differ in bits, channels and rate on purpose: the lengths are what has
        // to agree, and each buffer keeps its own format.
        WaveData a, b;
        ASSERT_TRUE(a.Make(2000, 8, 1, 8000));
        ASSERT_TRUE(b.Make(2000, 16, 2, 44100));
        // The ramp modulo 256 lets a sample show which frame it came from.
        for (std::uint32_t i = 0; i < 2000; ++i) a.DataWrite(i, 0, std::int32_t(i % 256));
        WaveData* list[] = {&a, &b};
        Pitch(list, 2, c.f, c.lo, c.hi);
        EXPECT_EQ(a.length, c.length) << c.f;
        EXPECT_EQ(b.length, c.length) << c.f;
        EXPECT_EQ(b.channels, 2);
        EXPECT_EQ(b.rate, 44100u);
        if (c.f == -1) {  // the range runs backwards
            // After the reversal frame 100 holds what frame 1099 held, 1099 % 256 = 75. Frame 1100
            // lies just outside the range and keeps its 76.
            EXPECT_EQ(a.DataRead(100, 0), 1099u % 256);
            EXPECT_EQ(a.DataRead(1099, 0), 100u);
            EXPECT_EQ(a.DataRead(1100, 0), 1100u % 256);
        }
    }
    WaveData a, b;
    ASSERT_TRUE(a.Make(100, 8, 1, 8000));
    ASSERT_TRUE(b.Make(99, 8, 1, 8000));
    WaveData* list[] = {&a, &b};
    Pitch(list, 2, 2, 10, 20);  // lengths differ: nothing
    EXPECT_EQ(a.length, 100u);
    Pitch(nullptr, 1, 2, 10, 20);
}

TEST(Slfunc, ChangeRamda) {
    WaveData t, c;
    ASSERT_TRUE(t.Make(50, 8, 1, 8000));
    for (std::uint32_t i = 0; i < 50; ++i) t.DataWrite(i, 0, std::int32_t(100 + i));
    ASSERT_TRUE(c.Make(50, 16, 2, 22050));
    // One sample away from silence, so that the check for 32768 below shows that the call really
    // wiped the control.
    c.DataWrite(3, 0, 1);
    // With the flag false the length stays and samples are scaled about the 8-bit midpoint, 128.
    // The control comes back silent but keeps its length and channel count.
    ChangeRamda(&t, 2.0, &c, 1.0, 0, false, 0, 49);
    EXPECT_EQ(t.length, 50u);
    EXPECT_EQ(t.DataRead(0, 0), 72u);    // 128 + 2 * (100 - 128)
    EXPECT_EQ(t.DataRead(49, 0), 170u);  // 128 + 2 * (149 - 128)
    EXPECT_EQ(c.length, 50u);
    EXPECT_EQ(c.channels, 2);
    EXPECT_EQ(c.DataRead(3, 0), 32768u);  // silent

    // A silent control compresses its range to nothing.
    ASSERT_TRUE(t.Make(300, 8, 1, 8000));
    ASSERT_TRUE(c.Make(300, 8, 1, 8000));
    // With the flag true the 100 frames from 100 to 199 vanish from both buffers: 300 - 100 = 200.
    ChangeRamda(&t, 1.0, &c, 1.0, 0, true, 100, 199);
    EXPECT_EQ(t.length, 200u);
    EXPECT_EQ(c.length, 200u);
    ChangeRamda(&t, 1.0, &c, 1.0, 0, true, 20, 10);  // lo > hi
    EXPECT_EQ(t.length, 200u);
    ChangeRamda(&t, 1.0, nullptr, 1.0, 0, true, 0, 10);  // no control to read
    EXPECT_EQ(t.length, 200u);
}

TEST(Slfunc, InstalledSdkBuildsAPlugin) {
    TempDir dir;
    int status = 0;
    // The SDK goes into a temporary prefix, so the build below uses the installed headers and
    // library from there.
    const std::string log =
        Shell("cmake --install '" BUILD_DIR "' --prefix '" + dir.path() + "' --component sdk 2>&1", &status);
    ASSERT_EQ(status, 0) << log;
    const std::string pc = "PKG_CONFIG_PATH='" + dir.path() + "/" LIBDIR "/pkgconfig' ";
    const std::string flags = Shell(pc + "pkg-config --cflags --libs sonolith-slfunc", &status);
    ASSERT_EQ(status, 0);
    const std::string exe = dir.File("author");
    // The flags are cut at the newline that ends pkg-config's output; left in, it would end the
    // shell command before the redirection.
    const std::string compile = "c++ -std=c++17 " OUTSIDE_FLAGS " '" OUTSIDE_SOURCE "' -o '" + exe + "' " +
                                flags.substr(0, flags.find('\n')) + " 2>&1";
    const std::string out = Shell(compile, &status);
    ASSERT_EQ(status, 0) << compile << "\n" << out;
    // The prefix is no standard library directory, so the loader has to be told where the shared
    // object is.
    const std::string run =
        Shell("LD_LIBRARY_PATH='" + dir.path() + "/" LIBDIR "' '" + exe + "' '" + dir.File("p.wav") + "'", &status);
    EXPECT_EQ(status, 0);
    // The program's 1000 frames lose 100 to Pitch, leaving 900. Frame 50 lies before the changed
    // range and holds 50 * 100 = 5000. Frame 899 was frame 999, whose 99900 had been clamped to
    // 65535.
    EXPECT_EQ(run, "900 5000 65535\n");
}

}  // namespace
