// WAV reading and writing: the layout, the policy for damaged files, sox as an
// independent reader and writer, and writes that fail.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "core/WavBytes.h"
#include "core/WaveData.h"
#include "platform/Beep.h"
#include "platform/ReplaceFile.h"

using namespace wavtest;

namespace {

// An empty vector stands for a WaveData without a block, so comparing never touches a null
// pointer. The copy runs over ByteSize() and not over length times frame size.
Bytes Block(const WaveData& w) { return w.data ? Bytes(w.data, w.data + w.ByteSize()) : Bytes(); }

// The rate is fixed at 22050 and there are 44 bytes before the samples (12 + 8 + 16 + 8). A test
// that compares a written file with this one byte for byte must therefore Make its wave at 22050
// Hz too.
Bytes Good(std::uint16_t channels, std::uint16_t bits, const Bytes& samples) {
    return Riff({Chunk("fmt ", Fmt(1, channels, 22050, bits)), Chunk("data", samples)});
}

TEST(WavFile, OddDataChunkRoundTripsWithPadByte) {
    TempDir dir;
    WriteFile(dir.File("in.wav"), Good(1, 8, Ramp(11)));
    WaveData w;
    ASSERT_TRUE(w.Read(dir.File("in.wav").c_str()));
    EXPECT_EQ(w.length, 11u);
    EXPECT_EQ(w.bits, 8);
    EXPECT_EQ(w.channels, 1);
    EXPECT_EQ(w.rate, 22050u);
    EXPECT_EQ(Block(w), Ramp(11));

    ASSERT_TRUE(w.Write(dir.File("out.wav").c_str()));
    const Bytes out = ReadFile(dir.File("out.wav"));
    Bytes expected;
    PutId(expected, "RIFF");
    // 48 = 4 for "WAVE" + 24 for the format chunk + 20 for the data chunk, which is 8 + 11 samples
    // + 1 pad byte. The RIFF size counts the pad byte while the data chunk's own size stays 11,
    // and the whole file is 48 + 8 = 56 bytes.
    Put32(expected, 48);
    PutId(expected, "WAVE");
    PutId(expected, "fmt ");
    Put32(expected, 16);
    const Bytes fmt = Fmt(1, 1, 22050, 8);
    expected.insert(expected.end(), fmt.begin(), fmt.end());
    PutId(expected, "data");
    Put32(expected, 11);
    const Bytes ramp = Ramp(11);
    expected.insert(expected.end(), ramp.begin(), ramp.end());
    expected.push_back(0);
    EXPECT_EQ(out.size(), 56u);
    EXPECT_EQ(out, expected);
}

// Ten bytes at 4 bytes a frame make two whole frames and two bytes over. The length rounds down to
// 2, yet the block must hold the ten bytes as they were in the file.
TEST(WavFile, StrayBytesOfAPartialFrameStayInTheBlock) {
    TempDir dir;
    WriteFile(dir.File("a.wav"), Good(2, 16, Ramp(10)));
    WaveData w;
    ASSERT_TRUE(w.Read(dir.File("a.wav").c_str()));
    EXPECT_EQ(w.length, 2u);
    EXPECT_EQ(Bytes(w.data, w.data + 10), Ramp(10));
}

TEST(WavFile, NullNames) {
    WaveData w;
    ASSERT_TRUE(w.Make(3, 8, 1, 8000));
    std::uint8_t* block = w.data;
    // A null name is turned away before the wave is touched, so the old block and length stay.
    // That differs from a file that is refused, after which FollowsThePolicy expects data to be
    // null.
    EXPECT_FALSE(w.Read(nullptr));
    EXPECT_EQ(w.data, block);
    EXPECT_EQ(w.length, 3u);
    EXPECT_FALSE(w.Write(nullptr));
}

// The policy for damaged and unusual files, pinned case by case.
struct FileCase {
    const char* name;
    Bytes file;
    bool loads;
    std::uint32_t length;  // when it loads
    Bytes firstBytes;      // the block starts with these
};

// Google Test prints a failing parameter through this operator; without it the message would show
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& o, const FileCase& c) { return o << c.name; }

// Joins parts with no header of its own, so that a file can be cut off in the middle of a chunk
// while its RIFF size claims more.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

// The size goes in little-endian as given and is checked against nothing: 100 becomes the bytes
// 100, 0, 0, 0 however much follows the header.
Bytes RawHeader(std::uint32_t riffSize) {
    return {'R',
            'I',
            'F',
            'F',
            std::uint8_t(riffSize),
            std::uint8_t(riffSize >> 8),
            std::uint8_t(riffSize >> 16),
            std::uint8_t(riffSize >> 24),
            'W',
            'A',
            'V',
            'E'};
}

// The table is the policy. Wrong or streaming sizes of the RIFF and data chunks are tolerated and
// the bytes really there are taken; odd chunks are found with or without their pad byte. A format
// that is absent, cut short, not PCM, not 8 or 16 bits, not mono or stereo, or of rate 0 is
// refused, as is data that comes only before the format.
std::vector<FileCase> FileCases() {
    // One byte a frame, so in the cases built on it the expected length is also the number of data
    // bytes.
    const Bytes fmt8 = Chunk("fmt ", Fmt(1, 1, 8000, 8));
    // Four bytes a frame: the data chunk that declares 400 bytes but holds 10 gives 10 / 4 = 2
    // frames, and the ten bytes are still expected in the block.
    const Bytes fmt16s = Chunk("fmt ", Fmt(1, 2, 8000, 16));
    return {
        {"Plain", Good(1, 8, Ramp(6)), true, 6, Ramp(6)},
        {"ExtendedFormat18", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 8, 2)), Chunk("data", Ramp(4))}), true, 4, Ramp(4)},
        {"ExtensibleFormat40", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 8, 24)), Chunk("data", Ramp(4))}), true, 4, Ramp(4)},
        {"EmptyData", Riff({fmt8, Chunk("data", {})}), true, 0, {}},
        {"ListBetween", Riff({fmt8, Chunk("LIST", Ramp(9)), Chunk("data", Ramp(5))}), true, 5, Ramp(5)},
        {"ChunksBeforeFmt", Riff({Chunk("JUNK", Ramp(3)), fmt8, Chunk("data", Ramp(5))}), true, 5, Ramp(5)},
        {"OddChunkWithoutPad", Riff({fmt8, Chunk("JUNK", Ramp(3), false), Chunk("data", Ramp(5))}), true, 5, Ramp(5)},
        {"DataShorterThanDeclared", Riff({fmt16s, Chunk("data", Ramp(10), false, 400)}), true, 2, Ramp(10)},
        {"StreamingSizes", Riff({fmt8, Chunk("data", Ramp(7), false, 0xFFFFFFFF)}, 0xFFFFFFFF), true, 7, Ramp(7)},
        {"DataDeclaresGigabytes", Riff({fmt8, Chunk("data", Ramp(3), false, 0x7FFFFFF0)}), true, 3, Ramp(3)},
        {"RiffSizeTooSmall", Riff({fmt8, Chunk("data", Ramp(8))}, 20), true, 8, Ramp(8)},
        {"RiffSizeZero", Riff({fmt8, Chunk("data", Ramp(8))}, 0), true, 8, Ramp(8)},
        {"TrailingChunkAfterData", Riff({fmt8, Chunk("data", Ramp(5)), Chunk("LIST", Ramp(4))}), true, 5, Ramp(5)},
        {"JunkDeclaresGigabytes",
         Riff({fmt8, Chunk("JUNK", Ramp(4), false, 0x7FFFFFF0), Chunk("data", Ramp(5))}),
         false,
         0,
         {}},
        {"FmtTruncated", Cat({RawHeader(100), Chunk("fmt ", Ramp(10), false, 16)}), false, 0, {}},
        {"FmtTooShort",
         Riff({Chunk("fmt ",
                     [] {
                         // Fmt gives 16 bytes with the bits per sample in the last two. Cutting to
                         // 14 drops just that field, and Chunk then declares 14, so the chunk is
                         // consistent but too short; FmtTruncated instead declares 16 and ends
                         // after 10.
                         Bytes f = Fmt(1, 1, 8000, 8);
                         f.resize(14);
                         return f;
                     }()),
               Chunk("data", Ramp(4))}),
         false,
         0,
         {}},
        {"NoFmt", Riff({Chunk("data", Ramp(4))}), false, 0, {}},
        {"NoData", Riff({fmt8, Chunk("LIST", Ramp(4))}), false, 0, {}},
        {"DataOnlyBeforeFmt", Riff({Chunk("data", Ramp(4)), fmt8}), false, 0, {}},
        {"FloatTag3", Riff({Chunk("fmt ", Fmt(3, 1, 8000, 16)), Chunk("data", Ramp(4))}), false, 0, {}},
        {"Bits24", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 24)), Chunk("data", Ramp(6))}), false, 0, {}},
        {"Bits12", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 12)), Chunk("data", Ramp(6))}), false, 0, {}},
        {"SixChannels", Riff({Chunk("fmt ", Fmt(1, 6, 8000, 16)), Chunk("data", Ramp(12))}), false, 0, {}},
        {"ZeroChannels", Riff({Chunk("fmt ", Fmt(1, 0, 8000, 16)), Chunk("data", Ramp(12))}), false, 0, {}},
        {"RateZero", Riff({Chunk("fmt ", Fmt(1, 1, 0, 8)), Chunk("data", Ramp(4))}), false, 0, {}},
        {"NotRiff",
         [] {
             // The file is sound but for one letter, so the refusal can only come from the check
             // of the "RIFF" id.
             Bytes b = Good(1, 8, Ramp(4));
             b[0] = 'X';
             return b;
         }(),
         false,
         0,
         {}},
        {"NotWave",
         [] {
             Bytes b = Good(1, 8, Ramp(4));
             // Offset 8 is the 'W' of "WAVE", behind the id and the 4-byte size.
             b[8] = 'A';
             return b;
         }(),
         false,
         0,
         {}},
        {"HeaderOnly", RawHeader(4), false, 0, {}},
        {"Empty", {}, false, 0, {}},
    };
}

class DamagedFile : public testing::TestWithParam<FileCase> {};

TEST_P(DamagedFile, FollowsThePolicy) {
    const FileCase& c = GetParam();
    TempDir dir;
    WriteFile(dir.File("f.wav"), c.file);
    WaveData w;
    // The wave already owns a block of another format, so the test also shows that a refused file
    // leaves no old samples behind and that a loaded one replaces them.
    ASSERT_TRUE(w.Make(3, 16, 2, 44100));
    const bool loaded = w.Read(dir.File("f.wav").c_str());
    ASSERT_EQ(loaded, c.loads);
    if (!loaded) {
        EXPECT_EQ(w.data, nullptr);
        return;
    }
    EXPECT_EQ(w.length, c.length);
    // Holds for EmptyData too: a file with zero frames loads with a block that is not null, which
    // tells it apart from a refused one.
    ASSERT_NE(w.data, nullptr);
    // Only the leading bytes are compared, as many as the case names; a case with an empty list
    // checks nothing here.
    EXPECT_EQ(Bytes(w.data, w.data + c.firstBytes.size()), c.firstBytes);
}

// The case name becomes the end of the test's name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedFile, testing::ValuesIn(FileCases()),
                         [](const testing::TestParamInfo<FileCase>& i) { return std::string(i.param.name); });

// The file is 100 bytes long: 12 + 26 for the format + 14 for the padded LIST + 8 + 40 samples, so
// the samples start at 60. Cut at 67, a file that loads must report 7 / 4 = 1 frame and hold the
// seven bytes.
TEST(WavFile, EveryPrefixIsRefusedOrHoldsOnlyItsBytes) {
    const Bytes samples = Ramp(40, 3);
    const Bytes file = Riff({Chunk("fmt ", Fmt(1, 2, 8000, 16, 2)), Chunk("LIST", Ramp(5)), Chunk("data", samples)});
    const std::size_t dataStart = file.size() - samples.size();
    TempDir dir;
    for (std::size_t n = 0; n <= file.size(); ++n) {
        WriteFile(dir.File("p.wav"), Bytes(file.begin(), file.begin() + std::ptrdiff_t(n)));
        WaveData w;
        // Refusal is accepted at any cut; the checks below apply to the prefixes that load.
        if (!w.Read(dir.File("p.wav").c_str())) continue;
        // Before this offset the header of the data chunk is incomplete, so nothing may load. The
        // check also keeps the subtraction below from wrapping around.
        ASSERT_GE(n, dataStart) << n;
        const std::size_t present = n - dataStart;
        EXPECT_EQ(w.length, present / 4) << n;
        EXPECT_EQ(Bytes(w.data, w.data + present), Bytes(samples.begin(), samples.begin() + std::ptrdiff_t(present)));
    }
}

// Linux lets a directory be opened for reading and fails only the read itself, so a successful
// open does not prove there is a file to load.
TEST(WavFile, DirectoriesAndMissingFilesAreRefused) {
    TempDir dir;
    WaveData w;
    EXPECT_FALSE(w.Read(dir.path().c_str()));
    EXPECT_FALSE(w.Read(dir.File("missing.wav").c_str()));
}

// Opening a FIFO for reading normally waits for a writer, and /dev/zero never ends. Each path is
// therefore tried in a child process whose alarm turns a hang into -1 instead of stopping the
// whole run.
TEST(WavFile, FifosAndDevicesAreRefusedWithoutBlocking) {
    TempDir dir;
    const std::string fifo = dir.File("f.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
        EXPECT_EQ(InChild([&] {
                      WaveData w;
                      if (!w.Make(3, 8, 1, 8000)) return 3;
                      // The exit code names the outcome: 1 when the path was loaded, 2 when it was
                      // refused but a block stayed, 0 when it was refused and emptied, and 3 above
                      // when the wave could not be made.
                      return w.Read(path.c_str()) ? 1 : w.data ? 2 : 0;
                  }),
                  0)
            << path;
    }
}

// --- sox as the independent reader and writer --------------------------------

std::string SoxRaw(const std::string& file) {
    int status = 0;
    // Raw output keeps the bit depth and encoding of the input when no other is named, so these
    // bytes compare directly with a sample block. Messages are thrown away so that they cannot mix
    // with the samples.
    const std::string raw = Shell("sox -V1 '" + file + "' -t raw - 2>/dev/null", &status);
    EXPECT_EQ(status, 0) << file;
    return raw;
}

struct SoxFormat {
    std::uint16_t bits, channels;
    std::uint32_t rate, length;
};
// Google Test finds this by argument-dependent lookup, so it must stay in the namespace of
// SoxFormat.
void PrintTo(const SoxFormat& c, std::ostream* os) {
    *os << c.bits << "-bit " << c.channels << " ch " << c.rate << " Hz, " << c.length << " frames";
}

class SoxRoundTrip : public testing::TestWithParam<SoxFormat> {};

TEST_P(SoxRoundTrip, SoxReadsWhatWeWrite) {
    const SoxFormat f = GetParam();
    TempDir dir;
    WaveData w;
    ASSERT_TRUE(w.Make(f.length, f.bits, f.channels, f.rate));
    // The unsigned product wraps modulo 2^32 and scatters neighbouring frames over the value
    // range: frame 1 of channel 0 gives 31153 in 16 bits and 177 in 8 bits. The term with c makes
    // the channels differ, so swapped channels would show.
    for (std::uint32_t p = 0; p < f.length; ++p)
        for (std::uint16_t c = 0; c < f.channels; ++c)
            w.DataWrite(p, c, std::int32_t((p * 2654435761u + c * 40503u) % (f.bits == 8 ? 256 : 65536)));
    const std::string path = dir.File("ours.wav");
    ASSERT_TRUE(w.Write(path.c_str()));
    // soxi ends its answer with a newline, which belongs to the expected text.
    EXPECT_EQ(Shell("soxi -r '" + path + "'"), std::to_string(f.rate) + "\n");
    EXPECT_EQ(Shell("soxi -c '" + path + "'"), std::to_string(f.channels) + "\n");
    EXPECT_EQ(Shell("soxi -b '" + path + "'"), std::to_string(f.bits) + "\n");
    const std::string raw = SoxRaw(path);
    const Bytes block = Block(w);
    EXPECT_EQ(Bytes(raw.begin(), raw.end()), block);
}

TEST_P(SoxRoundTrip, WeReadWhatSoxWrites) {
    const SoxFormat f = GetParam();
    TempDir dir;
    const std::string path = dir.File("sox.wav");
    // Frames become seconds because synth is given a duration: 1001 frames at 11025 Hz are passed
    // on as 0.090794 after std::to_string has rounded to six decimals.
    const double seconds = double(f.length) / f.rate;
    int status = 0;
    Shell("sox -V1 -n -r " + std::to_string(f.rate) + " -b " + std::to_string(f.bits) + " -c " +
              std::to_string(f.channels) + " -e " + (f.bits == 8 ? "unsigned" : "signed") + " '" + path + "' synth " +
              std::to_string(seconds) + " sine 300 sine 1234 vol 0.9",
          &status);
    ASSERT_EQ(status, 0);
    const std::string raw = SoxRaw(path);
    WaveData w;
    ASSERT_TRUE(w.Read(path.c_str()));
    EXPECT_EQ(w.rate, f.rate);
    EXPECT_EQ(w.channels, f.channels);
    EXPECT_EQ(w.bits, f.bits);
    // The size is checked against the bytes sox decodes, not against f.length, because the rounded
    // duration need not give exactly that many frames.
    EXPECT_EQ(std::uint64_t(w.length) * f.channels * (f.bits / 8), raw.size());
    EXPECT_EQ(Block(w), Bytes(raw.begin(), raw.end()));

    // The same file with a LIST chunk before the data and an odd chunk after it.
    Bytes file = ReadFile(path);
    // Walks the chunks from the first one behind the 12-byte header, adding 8 plus the
    // little-endian size each time. A 16-byte format body puts the next chunk at 12 + 24 = 36. The
    // walk adds no pad bytes, so it relies on even sizes ahead of the data chunk.
    std::size_t data = 12;
    while (data + 8 <= file.size() && std::memcmp(&file[data], "data", 4) != 0)
        data += 8 + (file[data + 4] | file[data + 5] << 8 | file[data + 6] << 16 | std::size_t(file[data + 7]) << 24);
    ASSERT_LT(data, file.size());
    // The body is 16 bytes: "INFO", "ICMT", the inner size 3, "abc" and a pad byte. The odd inner
    // chunk is padded inside the LIST, whose own size is even.
    const Bytes list = Chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'I', 'C', 'M', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0});
    file.insert(file.begin() + std::ptrdiff_t(data), list.begin(), list.end());
    const Bytes tail = Chunk("junk", Ramp(5));
    file.insert(file.end(), tail.begin(), tail.end());
    // Both inserts changed the length, so the size at offset 4 is written anew as the file size
    // without the first 8 bytes. Otherwise the check with sox below would be made on a file with a
    // wrong header.
    const std::uint32_t riff = std::uint32_t(file.size() - 8);
    for (int i = 0; i < 4; ++i) file[4 + i] = std::uint8_t(riff >> (8 * i));
    WriteFile(dir.File("list.wav"), file);
    WaveData l;
    ASSERT_TRUE(l.Read(dir.File("list.wav").c_str()));
    EXPECT_EQ(Block(l), Bytes(raw.begin(), raw.end()));
    EXPECT_EQ(SoxRaw(dir.File("list.wav")), raw);  // sox agrees the file is sound
}

// The first format has 1001 data bytes, the odd count that needs a pad byte; the other three have
// even counts.
INSTANTIATE_TEST_SUITE_P(Formats, SoxRoundTrip,
                         testing::Values(SoxFormat{8, 1, 11025, 1001}, SoxFormat{8, 2, 22050, 777},
                                         SoxFormat{16, 1, 44100, 513}, SoxFormat{16, 2, 8000, 640}));

// Bytes without a period, so that a piece written at the wrong place shows.
Bytes Noise(std::size_t n) {
    Bytes b(n);
    std::uint32_t x = 7;
    for (auto& v : b) {
        // A linear congruential step modulo 2^32. The start value is fixed, so equal sizes give
        // equal bytes, and a shorter result is the beginning of a longer one.
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the lowest byte of such a generator repeats after at most
        // 256 steps, which would hide a piece shifted by a multiple of that. The first value is
        // 61.
        v = std::uint8_t(x >> 24);
    }
    return b;
}

// Large files are written in pieces: every size around their bounds gives
// the file byte for byte, over an old file large and small.
TEST(WavFile, LargeWritesGiveTheFileByteForByte) {
    constexpr std::size_t kMiB = 1u << 20;
    TempDir dir;
    const std::string path = dir.File("big.wav");
    // With the 44-byte header the first size makes a file of exactly 16 MiB. The second is one
    // sample more and odd, so with its pad byte the file has 16 MiB + 2. The last is smaller than
    // the file before it, so a tail left from the old file would show.
    for (const std::size_t samples : {16 * kMiB - 44, 16 * kMiB - 43, 32 * kMiB + 7, 5 * kMiB + 1}) {
        SCOPED_TRACE(samples);
        WaveData w;
        ASSERT_TRUE(w.Make(std::uint32_t(samples), 8, 1, 22050));
        const Bytes noise = Noise(samples);
        std::memcpy(w.data, noise.data(), samples);
        ASSERT_TRUE(w.Write(path.c_str()));
        // A plain comparison inside EXPECT_TRUE keeps a failure from printing megabytes of both
        // vectors.
        EXPECT_TRUE(ReadFile(path) == Good(1, 8, noise));
    }
    // The path still holds the file of the last size. Its sample count is odd, so this also shows
    // that sox does not take the pad byte for a sample.
    const std::string raw = SoxRaw(path);
    EXPECT_TRUE(Bytes(raw.begin(), raw.end()) == Noise(5 * kMiB + 1));
}

// A large file that a save replaces is closed on another thread after the
// save: no descriptor (and so no deleted file's space) may stay behind.
TEST(WavWrite, ReplacedLargeFilesAreReleased) {
    // The count includes "." and ".." and the descriptor opendir itself holds. That excess is the
    // same at every call, so only differences between counts mean anything.
    auto openFiles = [] {
        std::size_t n = 0;
        if (DIR* d = ::opendir("/proc/self/fd")) {
            while (::readdir(d)) ++n;
            ::closedir(d);
        }
        return n;
    };
    TempDir dir;
    const std::string path = dir.File("big.wav");
    WaveData w;
    ASSERT_TRUE(w.Make(12u << 20, 8, 1, 22050));
    ASSERT_TRUE(w.Write(path.c_str()));
    // Counted after the first save, which had no old file to replace, so nothing is waiting to be
    // closed at this point.
    const std::size_t before = openFiles();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(w.Write(path.c_str()));
    // The closing happens on another thread, so the count may stay high for a moment; the wait
    // gives up after 200 steps of 10 ms, about two seconds.
    for (int wait = 0; wait < 200 && openFiles() > before; ++wait) ::usleep(10000);
    EXPECT_EQ(openFiles(), before);
    // The wave was never filled after Make, so the expected samples are 0x80, the silence of
    // unsigned 8-bit audio.
    EXPECT_TRUE(ReadFile(path) == Good(1, 8, Bytes(12u << 20, 0x80)));
}

// --- writes that fail keep the old file ------------------------------------------

std::size_t FilesIn(const std::string& dir) {
    // Names with a leading dot count as well, which matters because the temporaries of a save are
    // named that way. A directory that cannot be opened gives 0.
    std::size_t n = 0;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) ++n;
        ::closedir(d);
    }
    return n;
}

TEST(WavWrite, UnwritablePlacesBeepAndReturnFalse) {
    TempDir dir;
    WriteFile(dir.File("plain"), Ramp(3));
    WaveData w;
    ASSERT_TRUE(w.Make(10, 8, 1, 8000));
    // Tests run as root, so no permission bit stops us: a path below a file
    // and a directory of /proc cannot take a new file for anyone.
    for (const std::string& path :
         {dir.File("plain") + "/x.wav", std::string("/proc/sonolith.wav"), dir.File("missing/x.wav")}) {
        // The count is set back for every path, so that exactly one beep per failed save is
        // required and not a sum over the three.
        sl::ResetBeepCount();
        EXPECT_FALSE(w.Write(path.c_str())) << path;
        EXPECT_EQ(sl::BeepCount(), 1u) << path;
    }
    EXPECT_EQ(ReadFile(dir.File("plain")), Ramp(3));
}

TEST(WavWrite, FailureMidWayKeepsTheOldFile) {
    // A file size limit makes write() fail after the first bytes, as a full
    // disk would: early in a small file, and in a later piece of a large one
    // over a large old file.
    const struct {
        std::size_t oldSamples;
        std::uint32_t frames;
        // In bytes. The small case needs 100000 * 4 + 44 = 400044 bytes against a limit of 4096;
        // the large one needs 40 MiB and a header against 20 MiB, so it gets halfway before a
        // write fails.
        rlim_t limit;
    } cases[] = {{100, 100000, 4096}, {9u << 20, 10u << 20, 20u << 20}};
    ::signal(SIGXFSZ, SIG_IGN);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        TempDir dir;
        const std::string path = dir.File("keep.wav");
        const Bytes old = Good(1, 8, Ramp(c.oldSamples));
        WriteFile(path, old);
        WaveData w;
        ASSERT_TRUE(w.Make(c.frames, 16, 2, 8000));

        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // Only the soft limit is lowered, so that the old one can be put back afterwards. With
        // SIGXFSZ ignored, a write beyond the limit fails with an error instead of killing the
        // process.
        rlimit small = saved;
        small.rlim_cur = c.limit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        sl::ResetBeepCount();
        // The result is kept and checked only after the limit is restored, since the limit covers
        // the whole process and would also hit files written later.
        const bool written = w.Write(path.c_str());
        ::setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_FALSE(written);
        EXPECT_EQ(sl::BeepCount(), 1u);
        EXPECT_TRUE(ReadFile(path) == old);
        EXPECT_EQ(FilesIn(dir.path()), 1u);  // no temporary file left
    }
}

TEST(WavWrite, FullFileSystemKeepsTheOldFile) {
    // A small file is written the buffered way, a large one mostly past the
    // page cache: both meet the full disk.
    struct Case {
        // The option string for the tmpfs. Samples are single bytes here, so 100000 of them meet
        // 64 KiB and 24 MiB meet 8 MiB: neither fits.
        const char* size;
        std::uint32_t frames;
    };
    for (const Case c : {Case{"size=64k", 100000}, Case{"size=8m", 24u << 20}}) {
        SCOPED_TRACE(c.frames);
        TempDir dir;
        const std::string mountPoint = dir.File("small");
        ::mkdir(mountPoint.c_str(), 0755);
        // Mounting needs privileges that a container may withhold. The skip leaves the whole test,
        // not just this case.
        if (::mount("none", mountPoint.c_str(), "tmpfs", 0, c.size) != 0) GTEST_SKIP() << "cannot mount a tmpfs";
        const std::string path = mountPoint + "/keep.wav";
        const Bytes old = Good(1, 8, Ramp(1000));
        WriteFile(path, old);
        WaveData w;
        ASSERT_TRUE(w.Make(c.frames, 8, 1, 8000));
        sl::ResetBeepCount();
        EXPECT_FALSE(w.Write(path.c_str()));
        EXPECT_EQ(sl::BeepCount(), 1u);
        EXPECT_EQ(ReadFile(path), old);
        // The old file lies on the small file system itself, so a temporary left there would be
        // counted.
        EXPECT_EQ(FilesIn(mountPoint), 1u);
        ::umount(mountPoint.c_str());
    }
}

// The bulk of a large file goes past the page cache where it can: every
// byte arrives wherever the bytes and the offset lie, and the descriptor's
// flags and offset are those a plain write leaves.
TEST(WavWrite, UncachedWritesGiveEveryByteAndKeepTheFlags) {
    constexpr std::size_t kAlign = sl::kUncachedAlign;
    struct Case {
        std::size_t skew;   // of the bytes from an aligned address
        std::size_t start;  // file offset of the write
        std::size_t count;
    };
    // In order: everything aligned; a tail of 5 bytes; less than one unit; a skewed address; an
    // offset of 44, as behind a WAV header; an aligned offset with a tail of one byte; and nothing
    // at all.
    for (const Case c :
         {Case{0, 0, 3 * kAlign}, Case{0, 0, 3 * kAlign + 5}, Case{0, 0, kAlign - 1}, Case{16, 0, 2 * kAlign},
          Case{0, 44, 2 * kAlign}, Case{0, kAlign, 2 * kAlign + 1}, Case{0, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.skew << " " << c.start << " " << c.count);
        TempDir dir;
        const std::string path = dir.File("out.raw");
        // aligned_alloc wants a size that is a multiple of the alignment, and its memory goes back
        // through free, hence the deleter. Five units leave room for the longest count and for the
        // skew.
        std::unique_ptr<std::uint8_t, decltype(&std::free)> memory(
            static_cast<std::uint8_t*>(std::aligned_alloc(kAlign, 4 * kAlign + kAlign)), &std::free);
        const Bytes noise = Noise(c.count);
        std::uint8_t* bytes = memory.get() + c.skew;
        std::copy(noise.begin(), noise.end(), bytes);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Writing c.start bytes the plain way first moves the descriptor to the wanted offset and
        // leaves bytes that the second write must not disturb.
        const Bytes lead(c.start, 'x');
        ASSERT_TRUE(sl::WriteAll(fd, lead.data(), lead.size()));
        const int flags = ::fcntl(fd, F_GETFL);
        EXPECT_TRUE(sl::WriteAllUncached(fd, bytes, c.count));
        EXPECT_EQ(::fcntl(fd, F_GETFL), flags);
        // The offset is part of the contract: SaveFile fails a save whose content does not end
        // where the writer left the offset, so a wrong offset here would turn a good save into a
        // failed one.
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), off_t(c.start + c.count));
        ::close(fd);
        Bytes want = lead;
        want.insert(want.end(), noise.begin(), noise.end());
        EXPECT_TRUE(ReadFile(path) == want);
    }
    // A descriptor without an offset (a pipe) takes the plain way.
    int fds[2];
    // The bytes are written before anything reads them, in a single thread, so 2 * kAlign must fit
    // into the pipe's buffer or the write would block for good.
    ASSERT_EQ(::pipe(fds), 0);
    std::unique_ptr<std::uint8_t, decltype(&std::free)> memory(
        static_cast<std::uint8_t*>(std::aligned_alloc(kAlign, 2 * kAlign)), &std::free);
    const Bytes noise = Noise(2 * kAlign);
    std::copy(noise.begin(), noise.end(), memory.get());
    EXPECT_TRUE(sl::WriteAllUncached(fds[1], memory.get(), noise.size()));
    ::close(fds[1]);
    // One byte more than was sent, so that a surplus byte would be read and make the comparison
    // fail. The writing end is closed before the loop, which is what lets read report the end.
    Bytes got(noise.size() + 1);
    std::size_t n = 0;
    for (ssize_t r; (r = ::read(fds[0], got.data() + n, got.size() - n)) > 0;) n += std::size_t(r);
    ::close(fds[0]);
    got.resize(n);
    EXPECT_TRUE(got == noise);
}

TEST(WavWrite, SizesBeyondTheRiffFieldsAreRefused) {
    TempDir dir;
    const std::string path = dir.File("big.wav");
    WriteFile(path, Good(1, 8, Ramp(4)));
    std::uint8_t block[16] = {};
    WaveData w;  // laid over a small block: must be refused before any byte is read
    w.data = block;
    // The byte count is 0x40000000 * 4 = 2^32, which is 0 in 32-bit arithmetic, so a size check
    // done in 32 bits would take the wave for an empty one.
    w.length = 0x40000000;  // 4 GiB of 16-bit stereo
    w.bits = 16;
    w.channels = 2;
    w.rate = 8000;
    sl::ResetBeepCount();
    EXPECT_FALSE(w.Write(path.c_str()));
    EXPECT_EQ(sl::BeepCount(), 1u);
    // The RIFF size is the data plus 36. This length is 1073741815 frames, so 4294967260 + 36 =
    // 2^32, one more than the field can hold, although the data size alone would still fit.
    w.length = (0xFFFFFFFFu - 36) / 4 + 1;  // just over the 32-bit RIFF size
    EXPECT_FALSE(w.Write(path.c_str()));
    // The array lives on the stack, so the wave lets go of it before it is destroyed.
    w.data = nullptr;
    EXPECT_EQ(ReadFile(path), Good(1, 8, Ramp(4)));

    WaveData bare;  // frames but no block
    bare.length = 5;
    bare.bits = 8;
    bare.channels = 1;
    EXPECT_FALSE(bare.Write(path.c_str()));
    EXPECT_EQ(ReadFile(path), Good(1, 8, Ramp(4)));
}

TEST(WavWrite, KeepsPermissionsAndFollowsLinks) {
    TempDir dir;
    const std::string path = dir.File("mode.wav");
    WriteFile(path, Ramp(3));
    ::chmod(path.c_str(), 0640);
    WaveData w;
    ASSERT_TRUE(w.Make(4, 8, 1, 8000));
    ASSERT_TRUE(w.Write(path.c_str()));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A new file gets the permissions the umask leaves, not the temporary file's 0600.
    const mode_t oldMask = ::umask(027);
    // With a umask of 027, the usual 0666 for new files becomes 0640.
    const std::string fresh = dir.File("fresh.wav");
    // The result is stored so that the umask, which holds for the whole process, is restored
    // before a failing assertion can leave the test.
    const bool made = w.Write(fresh.c_str());
    ::umask(oldMask);
    ASSERT_TRUE(made);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const std::string link = dir.File("link.wav");
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    ASSERT_TRUE(w.Make(9, 8, 1, 8000));
    ASSERT_TRUE(w.Write(link.c_str()));
    // lstat looks at the link itself where stat would follow it: the save must change the file
    // behind the link and leave the link in place.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    WaveData back;
    ASSERT_TRUE(back.Read(path.c_str()));
    EXPECT_EQ(back.length, 9u);
}

// --- permissions, as an ordinary user --------------------------------------------

struct PermissionCase {
    const char* name;
    mode_t dirMode;
    uid_t dirOwner;
    bool exists;
    // The mode and owner of the file count only when exists is true; the cases for new files leave
    // them 0.
    mode_t fileMode;
    // Used as the group as well as the user.
    uid_t fileOwner;
    bool saved;    // the file holds the new samples afterwards
    bool inPlace;  // ... in the same inode (owner, group and mode kept)
};
std::ostream& operator<<(std::ostream& o, const PermissionCase& c) { return o << c.name; }

class WritePermission : public testing::TestWithParam<PermissionCase> {};

// Root sets up the directory and the file, a child process running as nobody does the save, and
// root then inspects the result, because permission checks do not stop root.
TEST_P(WritePermission, FollowsThePolicy) {
    const PermissionCase& c = GetParam();
    // mkdtemp makes a directory only its owner can enter, so it is opened to others right after;
    // otherwise nobody could not reach the paths below it and every case would fail.
    TempDir top;
    ::chmod(top.path().c_str(), 0755);
    const std::string dir = top.File("d");
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    const std::string path = dir + "/x.wav";
    const Bytes old = Good(1, 8, Ramp(10));
    struct stat before {};
    if (c.exists) {
        WriteFile(path, old);
        ASSERT_EQ(::chown(path.c_str(), c.fileOwner, c.fileOwner), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.fileMode), 0);
        // Taken after the owner and mode are set and before the save, so the inode can later tell
        // a replaced file from one written in place.
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
    }
    ASSERT_EQ(::chown(dir.c_str(), c.dirOwner, c.dirOwner), 0);
    ASSERT_EQ(::chmod(dir.c_str(), c.dirMode), 0);

    // A child can report only its exit status, so checks made inside come out as codes: 0 saved
    // without a beep, 1 refused with one beep, 96 refused with another count, 97 saved but beeped,
    // 98 no wave made, 99 still not nobody.
    const int rc = AsNobody([&] {
        sl::ResetBeepCount();
        WaveData w;
        if (!w.Make(20, 16, 2, 8000)) return 98;
        // Only channel 1 is filled, with i * 1000, so frame 19 must read back as 19000 below.
        for (std::uint32_t i = 0; i < 20; ++i) w.DataWrite(i, 1, i * 1000);
        const bool ok = w.Write(path.c_str());
        return ok ? (sl::BeepCount() == 0 ? 0 : 97) : (sl::BeepCount() == 1 ? 1 : 96);
    });
    ASSERT_NE(rc, 99) << "cannot become nobody";
    EXPECT_EQ(rc, c.saved ? 0 : 1);
    WaveData back;
    if (c.saved) {
        ASSERT_TRUE(back.Read(path.c_str()));
        EXPECT_EQ(back.length, 20u);
        EXPECT_EQ(back.DataRead(19, 1), 19000u);
    } else if (c.exists) {
        EXPECT_EQ(ReadFile(path), old);
    } else {
        EXPECT_NE(::access(path.c_str(), F_OK), 0);
    }
    struct stat after {};
    if (c.exists) {
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        // The inode stays when the file was written in place and also when nothing was saved; only
        // a replaced file has a new one. OwnFileIsReplaced has both conditions false and so
        // demands a different inode.
        EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace || !c.saved);
        EXPECT_EQ(after.st_uid, c.fileOwner);
        EXPECT_EQ(after.st_gid, c.fileOwner);
        EXPECT_EQ(after.st_mode & 07777, c.fileMode);
    }
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(FilesIn(dir), c.exists || c.saved ? 1u : 0u);  // nothing left beside it
}

// A file its user may not write is refused even where the directory would allow replacing it.
// Replacing is preferred, and writing in place is the way out when the directory takes no new file
// or when nobody could not give the new file its old owner, root.
INSTANTIATE_TEST_SUITE_P(
    Cases, WritePermission,
    testing::Values(PermissionCase{"ReadOnlyFileIsNotWritten", 0755, kNobody, true, 0444, kNobody, false, false},
                    PermissionCase{"ReadOnlyFileInReadOnlyDirectory", 0555, kNobody, true, 0444, kNobody, false, false},
                    PermissionCase{"OthersFileWithoutWriteBit", 0777, 0, true, 0644, 0, false, false},
                    PermissionCase{"OwnFileIsReplaced", 0755, kNobody, true, 0640, kNobody, true, false},
                    PermissionCase{"WritableFileInReadOnlyDirectoryIsWrittenInPlace", 0555, kNobody, true, 0644,
                                   kNobody, true, true},
                    PermissionCase{"OthersWritableFileInOthersDirectory", 0555, 0, true, 0666, 0, true, true},
                    PermissionCase{"OwnerThatCannotBeKeptIsKeptByWritingInPlace", 0777, 0, true, 0666, 0, true, true},
                    PermissionCase{"NewFileInReadOnlyDirectory", 0555, kNobody, false, 0, 0, false, false},
                    PermissionCase{"NewFileInWritableDirectory", 0755, kNobody, false, 0, 0, true, false}),
    [](const testing::TestParamInfo<PermissionCase>& i) { return std::string(i.param.name); });

// --- temporaries of saves that did not finish ---------------------------------------

// A save whose content does not end where its writer left the offset (one
// that seeks back to a header and stays there), or is not the size it
// announced, fails instead of reporting a cut file as saved; a new file then
// leaves the old one as it was.
TEST(WavWrite, ContentThatDoesNotEndAtTheOffsetFailsTheSave) {
    // The writer below always puts out 4096 bytes, so a case is to be saved only when leaveAt is
    // 4096 and announce is either 4096 or 0.
    struct Case {
        const char* name;
        bool inPlace;            // a writable file in a read-only folder, saved as nobody
        std::uint64_t announce;  // the size given to SaveFile (0: none)
        off_t leaveAt;           // where the writer leaves the offset after its 4096 bytes
        bool saved;
    };
    for (const Case& c :
         {Case{"NewFileOffsetLeftAtTheHeader", false, 0, 18, false},
          Case{"NewFileOfAnotherSizeThanAnnounced", false, 5000, 4096, false},
          Case{"NewFileWhole", false, 4096, 4096, true}, Case{"InPlaceOffsetLeftAtTheHeader", true, 0, 18, false},
          Case{"InPlaceOfAnotherSizeThanAnnounced", true, 5000, 4096, false},
          Case{"InPlaceWhole", true, 0, 4096, true}}) {
        SCOPED_TRACE(c.name);
        TempDir top;
        ::chmod(top.path().c_str(), 0755);
        const std::string dir = top.File("d"), path = dir + "/x.wav";
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        const Bytes old = Ramp(100);
        WriteFile(path, old);
        ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
        // Without write permission on the directory no file can be created beside x.wav, which
        // forces the save to go in place; the file itself stays writable for its owner.
        ASSERT_EQ(::chmod(dir.c_str(), c.inPlace ? 0555 : 0755), 0);
        const Bytes content = Ramp(4096, 3);
        const int rc = AsNobody([&] {
            const sl::SaveResult r = sl::SaveFile(
                path,
                [&](int fd) {
                    // Fails only when a write or the seek fails. In the cases that must not be
                    // saved the writer thus still reports success, and it is SaveFile that has to
                    // notice the wrong offset or size.
                    return sl::WriteAll(fd, content.data(), content.size()) && ::lseek(fd, c.leaveAt, SEEK_SET) >= 0;
                },
                c.announce);
            // 1 is a failed save and 0 a save done the expected way. 2 is a success of the other
            // kind, such as a file written in place where a replacement was due.
            return r == sl::SaveResult::Failed                                                    ? 1
                   : r == (c.inPlace ? sl::SaveResult::WrittenInPlace : sl::SaveResult::Replaced) ? 0
                                                                                                  : 2;
        });
        ASSERT_NE(rc, 99) << "cannot become nobody";
        EXPECT_EQ(rc, c.saved ? 0 : 1);
        // A failed save in place is left out: it works on the old file itself, so nothing is
        // promised about the bytes afterwards.
        if (c.saved || !c.inPlace) {
            EXPECT_TRUE(ReadFile(path) == (c.saved ? content : old));
        }
        ::chmod(dir.c_str(), 0755);
    }
}

TEST(WavWrite, KilledSaveLeavesNothingBehind) {
    TempDir dir;
    const std::string path = dir.File("x.wav");
    const Bytes old = Good(1, 8, Ramp(10));
    WriteFile(path, old);
    const Bytes junk = Ramp(1 << 20);
    // SIGKILL cannot be caught, so no cleanup in the process gets to run. InChild gives -1 for a
    // child ended by a signal; a 0 would mean that SaveFile came back.
    EXPECT_EQ(InChild([&] {
                  sl::SaveFile(path, [&](int fd) {
                      sl::WriteAll(fd, junk.data(), junk.size());
                      ::raise(SIGKILL);
                      return true;
                  });
                  return 0;
              }),
              -1);
    EXPECT_EQ(ReadFile(path), old);
    // Only the old file may be there, so the unfinished content must not have left a name in the
    // directory.
    EXPECT_EQ(FilesIn(dir.path()), 1u);
}

TEST(WavWrite, StaleTemporariesOfTheFileAreRemoved) {
    TempDir dir;
    const std::string path = dir.File("x.wav");
    WriteFile(path, Good(1, 8, Ramp(10)));
    // Left by saves that were killed: removed at the next save of x.wav.
    WriteFile(dir.File(".x.wav.Ab12Cd"), Ramp(100));
    WriteFile(dir.File(".x.wav.zzzzzz"), Ramp(100));
    // Not temporaries of x.wav: kept.
    const std::vector<std::string> others = {".y.wav.Ab12Cd", ".x.wav.Ab12C", ".x.wav.Ab12Cde", "x.wav.Ab12Cd"};
    for (const std::string& name : others) WriteFile(dir.File(name), Ramp(3));
    // One a live save is still writing (it holds the lock): kept.
    WriteFile(dir.File(".x.wav.LIVE00"), Ramp(3));
    const int live = ::open(dir.File(".x.wav.LIVE00").c_str(), O_RDONLY);
    // The name fits the pattern, so only the lock protects it. A flock belongs to the open file
    // and not to the process, so a lock taken here also stands against another open of the same
    // file in this process.
    ASSERT_EQ(::flock(live, LOCK_EX), 0);

    WaveData w;
    ASSERT_TRUE(w.Make(5, 8, 1, 8000));
    ASSERT_TRUE(w.Write(path.c_str()));
    ::close(live);
    EXPECT_NE(::access(dir.File(".x.wav.Ab12Cd").c_str(), F_OK), 0);
    EXPECT_NE(::access(dir.File(".x.wav.zzzzzz").c_str(), F_OK), 0);
    EXPECT_EQ(::access(dir.File(".x.wav.LIVE00").c_str(), F_OK), 0);
    for (const std::string& name : others) EXPECT_EQ(::access(dir.File(name).c_str(), F_OK), 0) << name;
    // x.wav itself, the four near misses and the locked temporary: six files.
    EXPECT_EQ(FilesIn(dir.path()), 1u + others.size() + 1u);
}

// --- inputs found by the fuzzer ---------------------------------------------------

TEST(WavFile, FuzzFindingsAreHandled) {
    DIR* d = ::opendir(SONOLITH_FIXTURES);
    if (!d) GTEST_SKIP() << "no fixtures";
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // Searching backwards from position 0 can match only at the start, so this keeps the names
        // that begin with "wav-" and also passes over "." and "..".
        if (name.rfind("wav-", 0) != 0) continue;
        const std::string path = std::string(SONOLITH_FIXTURES) + "/" + name;
        const Bytes file = ReadFile(path);
        WaveData w;
        if (w.Read(path.c_str())) {
            // Either outcome of Read is accepted, but a loaded block may not be larger than the
            // file, whatever sizes its chunks declare.
            EXPECT_LE(w.ByteSize(), file.size()) << name;
        }
    }
    ::closedir(d);
}

}  // namespace
