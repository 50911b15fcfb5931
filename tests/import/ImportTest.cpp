// The import of other sound files: sox makes every source and gives, with its
// own 16-bit conversion without dither, the samples the buffer must hold.
// Damaged files are refused; FLAC written here comes back bit-exactly.
#include <FLAC/stream_decoder.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "core/Parallel.h"
#include "core/WavBytes.h"
#include "core/WaveData.h"
#include "import/SoundImport.h"
#include "platform/Progress.h"
#include "support/ParallelGrain.h"

using namespace wavtest;
using sl::ImportKind;

// libvorbis (through libsndfile) keeps its stream record when an Ogg file
// fails to open after its first header: a known leak of the library, not
// ours, which sanitizer builds would otherwise report for OggHeadersOnly.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:vorbis_info_init\n";
}

namespace {

Bytes Block(const WaveData& w) { return w.data ? Bytes(w.data, w.data + w.ByteSize()) : Bytes(); }

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Runs sox; the test fails when it does.
std::string Sox(const std::string& args) {
    int status = 0;
    std::string out = Shell("sox -V1 " + args + " 2>/dev/null", &status);
    EXPECT_EQ(status, 0) << args;
    return out;
}

// A two-tone test signal (each channel its own pair of tones) near full scale.
void MakeSignal(const std::string& path, const std::string& format, int channels, double seconds = 0.25) {
    Sox("-n -r 44100 -c " + std::to_string(channels) + " " + format + " " + Quote(path) + " synth " +
        std::to_string(seconds) + " sine 300 sine 1234 sine 2345 sine 77 sine 5000 sine 999 vol 0.97");
}

// The source as sox converts it, without dither, to the model's width, first two channels.
Bytes SoxReference(const std::string& path, int bits, int channels) {
    const std::string out = bits == 8 ? "-b 8 -e unsigned" : "-b 16 -e signed";
    const std::string remix = channels > 2 ? " remix 1 2" : "";
    const std::string raw = Sox("-D " + Quote(path) + " -t raw " + out + " -" + remix);
    return Bytes(raw.begin(), raw.end());
}

struct Source {
    const char* name;
    const char* file;    // name of the source; its extension gives sox the type
    const char* format;  // sox's output options
    int channels;
    ImportKind kind;
    int bits;       // of the buffer
    int tolerance;  // largest difference from sox's samples (lossy codecs only)
    int wrap = 0;   // 1: extensible header, 2: RF64, around sox's raw samples
};

std::ostream& operator<<(std::ostream& o, const Source& s) { return o << s.name; }

class SoxSource : public testing::TestWithParam<Source> {};

// A second of two tones as Opus, by libsndfile's encoder (sox writes none).
void WriteOpus(const std::string& path, int channels) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = channels;
    info.format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<short> tone(48000 * std::size_t(channels));
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = short(16384 * std::sin(2 * M_PI * 440 * double(i / std::size_t(channels)) / 48000));
    ASSERT_EQ(sf_writef_short(f, tone.data(), 48000), 48000);
    sf_close(f);
}

// The source of a case, made in dir.
std::string MakeSource(const Source& s, const TempDir& dir) {
    const std::string path = dir.File(s.file);
    if (s.wrap == 0) {
        MakeSignal(path, s.format, s.channels);
        return path;
    }
    if (s.wrap == 3) {
        WriteOpus(path, s.channels);
        return path;
    }
    const std::string raw = dir.File("signal.raw");
    MakeSignal(raw, s.format, s.channels);
    const Bytes samples = ReadFile(raw);
    const int srcBits = std::strstr(s.format, "-b 24") ? 24 : 16;
    WriteFile(path, s.wrap == 1 ? Extensible(std::uint16_t(s.channels), 44100, std::uint16_t(srcBits), samples)
                                : Rf64(std::uint16_t(s.channels), 44100, std::uint16_t(srcBits), samples));
    // sox agrees that the hand-made header is sound.
    EXPECT_EQ(Sox(Quote(path) + " -t raw -"), std::string(samples.begin(), samples.end()));
    return path;
}

// Sections of a few bytes, so that small files are cut as large ones are, on
// eight threads; and one thread, which decodes in one piece.
struct ManySections : sltest::ParallelGrain {
    ManySections() : ParallelGrain(8, 64) {}
};
struct OneThread : sltest::ParallelGrain {
    OneThread() : ParallelGrain(1) {}
};

TEST_P(SoxSource, OpensWithSoxsSamples) {
    const Source& s = GetParam();
    TempDir dir;
    const std::string path = MakeSource(s, dir);
    const Bytes expected = SoxReference(path, s.bits, s.channels);

    WaveData w;
    ASSERT_EQ(sl::ImportSound(w, path.c_str()), s.kind);
    EXPECT_EQ(w.rate, 44100u);
    EXPECT_EQ(w.channels, std::min(s.channels, 2));
    EXPECT_EQ(w.bits, s.bits);
    ASSERT_NE(w.data, nullptr);
    const Bytes got = Block(w);
    // The same file held in memory (another program's clipboard) gives each
    // kept channel alone, with the same samples; past the file's last, the last.
    const Bytes file = ReadFile(path);
    const std::size_t bps = w.bits / 8;
    for (std::uint16_t c = 0; c < w.channels + (s.channels == w.channels); ++c) {
        SCOPED_TRACE(testing::Message() << "channel " << c << " from memory");
        const std::uint16_t from = std::min<std::uint16_t>(c, w.channels - 1);
        Bytes channel;
        for (std::size_t i = 0; i < w.length; ++i)
            channel.insert(channel.end(), got.begin() + std::ptrdiff_t((i * w.channels + from) * bps),
                           got.begin() + std::ptrdiff_t((i * w.channels + from + 1) * bps));
        WaveData clip;
        sl::ClipShape shape;
        ASSERT_EQ(sl::ImportClip(
                      file.data(), file.size(), c, [&](const sl::ClipShape& seen) { return shape = seen, true; }, clip),
                  s.kind);
        EXPECT_EQ(shape.frames, w.length);
        EXPECT_EQ(shape.rate, 44100u);
        EXPECT_EQ(shape.bits, s.bits);
        EXPECT_EQ(clip.channels, 1);
        EXPECT_EQ(clip.bits, s.bits);
        EXPECT_EQ(clip.rate, 44100u);
        EXPECT_EQ(Block(clip), channel);
    }
    if (s.tolerance == 0) {
        EXPECT_EQ(got, expected);
        return;
    }
    // Two decoders of a lossy stream agree only to rounding: compare the samples.
    ASSERT_EQ(got.size(), expected.size());
    int worst = 0;
    for (std::size_t i = 0; i + 1 < got.size(); i += 2) {
        const int a = std::int16_t(got[i] | got[i + 1] << 8), b = std::int16_t(expected[i] | expected[i + 1] << 8);
        worst = std::max(worst, std::abs(a - b));
    }
    EXPECT_LE(worst, s.tolerance);
}

constexpr ImportKind kExact = ImportKind::Exact;
constexpr ImportKind kReduced = ImportKind::Reduced;

// The import table: every format here, as sox makes it.
const Source kFormats[] = {
    Source{"Wav24Mono", "a.wav", "-b 24", 1, kReduced, 16, 0},
    Source{"Wav24Stereo", "a.wav", "-b 24", 2, kReduced, 16, 0},
    Source{"Wav32Int", "a.wav", "-b 32 -e signed", 2, kReduced, 16, 0},
    Source{"WavFloat32", "a.wav", "-b 32 -e float", 2, kReduced, 16, 0},
    Source{"WavFloat64", "a.wav", "-b 64 -e float", 1, kReduced, 16, 0},
    Source{"Wav16SixChannels", "a.wav", "-b 16", 6, kReduced, 16, 0},
    Source{"Wav24SixChannels", "a.wav", "-b 24", 6, kReduced, 16, 0},
    Source{"Extensible16Stereo", "a.wav", "-t raw -b 16 -e signed", 2, kExact, 16, 0, 1},
    Source{"Extensible24Mono", "a.wav", "-t raw -b 24 -e signed", 1, kReduced, 16, 0, 1},
    Source{"Rf64Int24", "a.wav", "-t raw -b 24 -e signed", 2, kReduced, 16, 0, 2},
    Source{"W64Int24", "a.w64", "-b 24", 2, kReduced, 16, 0}, Source{"Aiff16", "a.aiff", "-b 16", 2, kExact, 16, 0},
    Source{"Aiff8", "a.aiff", "-b 8", 1, kExact, 8, 0}, Source{"Aiff24", "a.aiff", "-b 24", 2, kReduced, 16, 0},
    Source{"AifcFloat", "a.aifc", "-b 32 -e float", 2, kReduced, 16, 0},
    Source{"Flac16", "a.flac", "-b 16", 2, kExact, 16, 0}, Source{"Flac8", "a.flac", "-b 8", 1, kExact, 8, 0},
    Source{"Flac24", "a.flac", "-b 24", 2, kReduced, 16, 0},
    Source{"Flac16SixChannels", "a.flac", "-b 16", 6, kReduced, 16, 0},
    // Vorbis decoders round differently; one step of 16 bits.
    Source{"OggVorbis", "a.ogg", "", 2, kReduced, 16, 1}, Source{"OggVorbisMono", "a.ogg", "", 1, kReduced, 16, 1},
    Source{"AuMuLaw", "a.au", "-e u-law", 2, kReduced, 16, 0},
    Source{"WavALaw", "a.wav", "-e a-law", 1, kReduced, 16, 0}, Source{"Au24", "a.au", "-b 24", 2, kReduced, 16, 0}};

std::string NameOf(const testing::TestParamInfo<Source>& i) { return std::string(i.param.name); }

INSTANTIATE_TEST_SUITE_P(Formats, SoxSource, testing::ValuesIn(kFormats), NameOf);

// Every format of the import table, and MP3 and Opus (whose decoders' padding
// sox does not share), gives the samples of one thread on many.
class EveryFormat : public testing::TestWithParam<Source> {};

TEST_P(EveryFormat, ManyThreadsGiveTheSamplesOfOne) {
    const Source& s = GetParam();
    TempDir dir;
    const std::string path = MakeSource(s, dir);
    WaveData one, many;
    ImportKind oneKind, manyKind;
    {
        OneThread t;
        oneKind = sl::ImportSound(one, path.c_str());
    }
    {
        ManySections m;
        manyKind = sl::ImportSound(many, path.c_str());
    }
    ASSERT_EQ(oneKind, s.kind);
    EXPECT_EQ(manyKind, oneKind);
    EXPECT_EQ(many.length, one.length);
    EXPECT_TRUE(Block(many) == Block(one));
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat, testing::ValuesIn(kFormats), NameOf);
INSTANTIATE_TEST_SUITE_P(Lossy, EveryFormat,
                         testing::Values(Source{"Mp3", "a.mp3", "", 2, kReduced, 16, 0},
                                         Source{"Opus", "a.opus", "", 2, kReduced, 16, 0, 3}),
                         NameOf);

// Rounding and clamping at the edges, in float and 24-bit files made by hand.
TEST(Import, WideSamplesRoundHalvesUpAndClamp) {
    TempDir dir;
    Bytes floats;
    const float values[] = {1.5f, -1.5f, 1.0f, -1.0f, 0.5f / 32768, -0.5f / 32768, 0.49f / 32768, 100.25f / 32768};
    for (float v : values) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        Put32(floats, u);
    }
    WriteFile(dir.File("f.wav"), Riff({Chunk("fmt ", Fmt(3, 1, 8000, 32)), Chunk("data", floats)}));
    Bytes ints;
    for (std::int32_t v : {0x7FFFFF, -0x800000, 0x7FFF80, 0x7FFF7F, 128, 127, -128, -129}) {
        ints.push_back(std::uint8_t(v));
        ints.push_back(std::uint8_t(v >> 8));
        ints.push_back(std::uint8_t(v >> 16));
    }
    WriteFile(dir.File("i.wav"), Riff({Chunk("fmt ", Fmt(1, 1, 8000, 24)), Chunk("data", ints)}));

    const std::vector<std::int16_t> expectFloat = {32767, -32768, 32767, -32768, 1, 0, 0, 100};
    const std::vector<std::int16_t> expectInt = {32767, -32768, 32767, 32767, 1, 0, 0, -1};
    for (const auto& [file, expect] : {std::pair{"f.wav", expectFloat}, std::pair{"i.wav", expectInt}}) {
        WaveData w;
        ASSERT_EQ(sl::ImportSound(w, dir.File(file).c_str()), kReduced) << file;
        ASSERT_EQ(w.length, expect.size());
        std::vector<std::int16_t> got(w.length);
        std::memcpy(got.data(), w.data, w.length * 2);
        EXPECT_EQ(got, expect) << file;
        // sox, converting without dither, agrees.
        EXPECT_EQ(SoxReference(dir.File(file), 16, 1), Block(w)) << file;
    }
}

// MP3 (whose decoders differ in the padding they keep, so samples do not line
// up with sox's) and Opus (which sox does not write; made by libsndfile's
// encoder): they open reduced, with the tone's length and level.
TEST(Import, Mp3AndOpusOpenReducedWithTheirToneAndLength) {
    TempDir dir;
    const std::string mp3 = dir.File("a.mp3"), opus = dir.File("a.opus");
    const sf_count_t frames = 48000;
    Sox("-n -r 48000 -c 2 " + Quote(mp3) + " synth 1 sine 440 vol 0.5");
    WriteOpus(opus, 2);

    for (const std::string& path : {mp3, opus}) {
        SCOPED_TRACE(path);
        WaveData w;
        ASSERT_EQ(sl::ImportSound(w, path.c_str()), kReduced);
        EXPECT_EQ(w.rate, 48000u);
        EXPECT_EQ(w.channels, 2);
        EXPECT_EQ(w.bits, 16);
        EXPECT_LE(std::abs(sf_count_t(w.length) - frames), 2400);  // the codecs' padding
        std::int32_t peak = 0;                                     // in the middle, away from the codecs' start and end
        for (std::uint32_t p = w.length / 4; p < w.length * 3 / 4; ++p)
            for (std::uint16_t c = 0; c < 2; ++c)
                peak = std::max(peak, std::abs(std::int32_t(w.DataRead(p, c)) - 32768));
        EXPECT_NEAR(peak, 16384, 1200);
    }
}

// MPEG audio is decoded to its real end, whatever its headers say or leave
// out: ten seconds, as sox's decode has them (its decoder keeps the
// encoder's delay and padding, which the LAME frame, where there is one,
// tells libmpg123 to drop).
struct Mp3Case {
    const char* name;
    const char* lame;  // lame's options
};
std::ostream& operator<<(std::ostream& o, const Mp3Case& c) { return o << c.name; }
class Mp3Source : public testing::TestWithParam<Mp3Case> {};

TEST_P(Mp3Source, LoadsToItsRealEnd) {
    TempDir dir;
    const std::string wav = dir.File("a.wav"), mp3 = dir.File("a.mp3");
    Sox("-R -n -r 44100 -c 2 -b 16 " + Quote(wav) + " synth 10 sine 300 sine 1234 pinknoise vol 0.5");
    int status = 0;
    Shell(std::string("lame --quiet ") + GetParam().lame + " " + Quote(wav) + " " + Quote(mp3), &status);
    ASSERT_EQ(status, 0) << "lame";
    const auto soxFrames = std::int64_t(SoxReference(mp3, 16, 2).size() / 4);
    WaveData w;
    ASSERT_EQ(sl::ImportSound(w, mp3.c_str()), ImportKind::Reduced);
    EXPECT_EQ(w.rate, 44100u);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.bits, 16);
    // One MPEG frame and the encoder's delay at most.
    constexpr std::int64_t kSlack = 2 * 1152;
    EXPECT_LE(std::abs(std::int64_t(w.length) - 441000), kSlack);
    EXPECT_LE(std::abs(std::int64_t(w.length) - soxFrames), kSlack);
}

INSTANTIATE_TEST_SUITE_P(Encodings, Mp3Source,
                         testing::Values(Mp3Case{"Cbr", "-b 128"}, Mp3Case{"VbrWithXingFrame", "-V 0"},
                                         Mp3Case{"VbrWithoutXingFrame", "-V 0 -t"},
                                         Mp3Case{"Id3v2AtTheFront",
                                                 "-V 0 --id3v2-only --pad-id3v2-size 5000 --tt Title"}),
                         [](const testing::TestParamInfo<Mp3Case>& i) { return std::string(i.param.name); });

TEST(Import, TheEditorsOwnFilesStayWithItsReader) {
    TempDir dir;
    const std::string path = dir.File("a.wav");
    MakeSignal(path, "-b 16", 2);
    WaveData w;
    EXPECT_EQ(sl::ImportSound(w, path.c_str()), ImportKind::Native);
    EXPECT_EQ(Block(w), SoxReference(path, 16, 2));
    // From memory too: the right channel as sox mixes it out.
    const Bytes file = ReadFile(path);
    WaveData clip;
    EXPECT_EQ(sl::ImportClip(file.data(), file.size(), 1, {}, clip), ImportKind::Native);
    const std::string right = Sox("-D " + Quote(path) + " -t raw -b 16 -e signed - remix 2");
    EXPECT_EQ(Block(clip), Bytes(right.begin(), right.end()));
}

// The clip's shape is known from the header: a refusal there decodes and
// allocates nothing, on the reader's path and on libsndfile's.
TEST(ImportClip, ARefusedShapeDecodesNothing) {
    struct Case {
        const char* name;
        Bytes file;
        sl::ClipShape shape;
    };
    const Bytes samples = Ramp(4 * 6);
    const Case cases[] = {
        {"pcm16_stereo", Riff({Chunk("fmt ", Fmt(1, 2, 22050, 16)), Chunk("data", samples)}), {6, 22050, 16}},
        {"pcm8_mono_short_data",
         Riff({Chunk("fmt ", Fmt(1, 1, 8000, 8)), Chunk("data", samples, true, 1000)}),
         {24, 8000, 8}},
        {"pcm24_mono", Riff({Chunk("fmt ", Fmt(1, 1, 48000, 24)), Chunk("data", samples)}), {8, 48000, 16}},
        {"float_stereo", Riff({Chunk("fmt ", Fmt(3, 2, 96000, 32)), Chunk("data", samples)}), {3, 96000, 16}},
        {"pcm8_three_channels", Riff({Chunk("fmt ", Fmt(1, 3, 11025, 8)), Chunk("data", samples)}), {8, 11025, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaveData clip;
        ASSERT_TRUE(clip.Make(3, 8, 1, 8000));
        sl::ClipShape seen;
        int calls = 0;
        const auto refuse = [&](const sl::ClipShape& s) { return seen = s, ++calls, false; };
        EXPECT_EQ(sl::ImportClip(c.file.data(), c.file.size(), 0, refuse, clip), ImportKind::Refused);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(clip.data, nullptr);
        EXPECT_EQ(seen.frames, c.shape.frames);
        EXPECT_EQ(seen.rate, c.shape.rate);
        EXPECT_EQ(seen.bits, c.shape.bits);
        EXPECT_TRUE(sl::Loaded(sl::ImportClip(c.file.data(), c.file.size(), 0, {}, clip)));
        EXPECT_EQ(clip.length, c.shape.frames);
    }
}

// Files nothing loads: damaged FLAC and Ogg are told apart from files of no
// format read here; the editor's own WAV format, when damaged, is refused as
// before and never salvaged.
struct Damaged {
    const char* name;
    const char* file;
    std::function<Bytes(const Bytes& good)> damage;  // of a good file of that type
    ImportKind kind;
};

std::ostream& operator<<(std::ostream& o, const Damaged& d) { return o << d.name; }

class DamagedSource : public testing::TestWithParam<Damaged> {};

TEST_P(DamagedSource, IsRefused) {
    const Damaged& d = GetParam();
    TempDir dir;
    const std::string good = dir.File(std::string("good") + d.file);
    MakeSignal(good, std::strcmp(d.file, ".wav") == 0 ? "-b 16" : "", 2, 1.0);
    const std::string path = dir.File(std::string("bad") + d.file);
    WriteFile(path, d.damage(ReadFile(good)));
    WaveData w;
    ASSERT_TRUE(w.Make(3, 16, 2, 44100));
    EXPECT_EQ(sl::ImportSound(w, path.c_str()), d.kind);
    EXPECT_EQ(w.data, nullptr);
    // The same bytes from memory.
    const Bytes bytes = ReadFile(path);
    ASSERT_TRUE(w.Make(3, 16, 2, 44100));
    EXPECT_EQ(sl::ImportClip(bytes.data(), bytes.size(), 0, {}, w), d.kind);
    EXPECT_EQ(w.data, nullptr);
}

Bytes Cut(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + std::ptrdiff_t(std::min(n, b.size()))); }

Bytes Scramble(Bytes b, std::size_t from, std::size_t n) {
    for (std::size_t i = from; i < from + n && i < b.size(); ++i) b[i] ^= 0x5A;
    return b;
}

// The chunks of a WAV file written by sox, rebuilt in another order or without one.
Bytes Rebuild(const Bytes& wav, bool dataFirst, bool dropData) {
    Bytes fmt, data;
    for (std::size_t p = 12; p + 8 <= wav.size();) {
        const std::size_t size = wav[p + 4] | wav[p + 5] << 8 | wav[p + 6] << 16 | std::size_t(wav[p + 7]) << 24;
        const Bytes body(wav.begin() + std::ptrdiff_t(p + 8),
                         wav.begin() + std::ptrdiff_t(std::min(p + 8 + size, wav.size())));
        if (std::memcmp(&wav[p], "fmt ", 4) == 0) fmt = Chunk("fmt ", body);
        if (std::memcmp(&wav[p], "data", 4) == 0) data = Chunk("data", body);
        p += 8 + size + (size & 1);
    }
    if (dropData) return Riff({fmt});
    return dataFirst ? Riff({data, fmt}) : Riff({fmt, data});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedSource,
    testing::Values(
        Damaged{"FlacMagicBroken", ".flac", [](const Bytes& b) { return Scramble(b, 0, 4); }, ImportKind::Unsupported},
        Damaged{"FlacFramesDamaged", ".flac", [](const Bytes& b) { return Scramble(b, b.size() / 2, 400); },
                ImportKind::Damaged},
        Damaged{"FlacTruncated", ".flac", [](const Bytes& b) { return Cut(b, b.size() / 2); }, ImportKind::Damaged},
        Damaged{"FlacHeaderOnly", ".flac", [](const Bytes& b) { return Cut(b, 42); }, ImportKind::Damaged},
        Damaged{"OggTruncated", ".ogg", [](const Bytes& b) { return Cut(b, b.size() / 2); }, ImportKind::Damaged},
        Damaged{"OggHeadersOnly", ".ogg", [](const Bytes& b) { return Cut(b, 4000); }, ImportKind::Damaged},
        Damaged{"NotSound", ".flac", [](const Bytes&) { return Bytes(500, 'x'); }, ImportKind::Unsupported},
        Damaged{"EmptyFile", ".ogg", [](const Bytes&) { return Bytes(); }, ImportKind::Unsupported},
        Damaged{"WavDataBeforeFmt", ".wav", [](const Bytes& b) { return Rebuild(b, true, false); },
                ImportKind::Refused},
        Damaged{"WavWithoutData", ".wav", [](const Bytes& b) { return Rebuild(b, false, true); }, ImportKind::Refused}),
    [](const testing::TestParamInfo<Damaged>& i) { return std::string(i.param.name); });

TEST(Import, MissingFilesAndDirectoriesAreRefused) {
    TempDir dir;
    WaveData w;
    EXPECT_EQ(sl::ImportSound(w, dir.path().c_str()), ImportKind::Refused);
    EXPECT_EQ(sl::ImportSound(w, dir.File("missing.flac").c_str()), ImportKind::Refused);
    EXPECT_EQ(sl::ImportSound(w, nullptr), ImportKind::Refused);
}

// FLAC without a seek table, or with blocks of other sizes, is cut where its
// frame headers are found: the samples of one thread and of sox.
TEST(Import, FlacIsCutAtTheFramesItsHeadersShow) {
    TempDir dir;
    const std::string wav = dir.File("a.wav"), path = dir.File("a.flac");
    MakeSignal(wav, "-b 16", 2, 1.0);
    for (const char* options : {"--no-seektable -b 1152", "--no-seektable -8 -b 4608", "-b 192 -S 0.01s"}) {
        SCOPED_TRACE(options);
        int status = 0;
        Shell(std::string("flac -s -f ") + options + " -o " + Quote(path) + " " + Quote(wav), &status);
        ASSERT_EQ(status, 0);
        WaveData one, many;
        {
            OneThread t;
            ASSERT_EQ(sl::ImportSound(one, path.c_str()), kExact);
        }
        {
            ManySections m;
            ASSERT_EQ(sl::ImportSound(many, path.c_str()), kExact);
        }
        EXPECT_TRUE(Block(many) == Block(one));
        EXPECT_TRUE(Block(one) == SoxReference(path, 16, 2));
    }
}

// --- files that claim more than they hold -----------------------------------------

// FLAC's STREAMINFO length (36 bits at bytes 21..25 of a file without a tag).
Bytes WithFlacLength(Bytes b, std::uint64_t total) {
    b[21] = std::uint8_t((b[21] & 0xF0) | ((total >> 32) & 15));
    for (int i = 0; i < 4; ++i) b[std::size_t(22 + i)] = std::uint8_t(total >> (8 * (3 - i)));
    return b;
}

// A figure of /proc/self/status in kB.
std::uint64_t StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, std::strlen(key) + 1, std::string(key) + ":") == 0)
            return std::stoull(line.substr(std::strlen(key) + 1));
    return 0;
}

struct Claim {
    const char* name;
    const char* file;
    const char* format;   // sox's options for the honest file
    const char* effects;  // and what it holds
    std::function<Bytes(const Bytes&)> lie;
    ImportKind kind;
    std::uint64_t holds;  // bytes of samples the file really decodes to
};
std::ostream& operator<<(std::ostream& o, const Claim& c) { return o << c.name; }
class ClaimedHuge : public testing::TestWithParam<Claim> {};

TEST_P(ClaimedHuge, PeakMemoryFollowsWhatTheFileHolds) {
    const Claim& c = GetParam();
    TempDir dir;
    const std::string honest = dir.File(std::string("honest") + c.file), path = dir.File(std::string("claim") + c.file);
    Sox(std::string("-n ") + c.format + " " + Quote(honest) + " " + c.effects);
    WriteFile(path, c.lie(ReadFile(honest)));
    // The child's peak (VmHWM) beyond what it had from this process at its start.
    const std::string grown = dir.File("grown");
    const int kind = InChild(
        [&] {
            const std::uint64_t start = StatusKb("VmRSS");
            WaveData w;
            const ImportKind k = sl::ImportSound(w, path.c_str());
            const std::string kb = std::to_string(StatusKb("VmHWM") - start);
            WriteFile(grown, Bytes(kb.begin(), kb.end()));
            return int(k);
        },
        60);
    EXPECT_EQ(kind, int(c.kind));
    const Bytes kb = ReadFile(grown);
    const std::uint64_t peak = std::stoull(std::string(kb.begin(), kb.end())) * 1024;
    EXPECT_LE(peak, 2 * c.holds + (100u << 20)) << peak / 1024 << " kB";
}

constexpr std::uint64_t kFourGiga = 0xFFFFFFFFull;

INSTANTIATE_TEST_SUITE_P(
    Files, ClaimedHuge,
    testing::Values(Claim{"TinyFlacOfFourGigaFrames", ".flac", "-r 8000 -c 2 -b 8", "synth 0.05 sine 440",
                          [](const Bytes& b) { return WithFlacLength(b, kFourGiga); }, ImportKind::Damaged, 800},
                    Claim{"FlacOfSilenceClaimingFourGigaFrames", ".flac", "-r 44100 -c 2 -b 8", "trim 0 60",
                          [](const Bytes& b) { return WithFlacLength(b, kFourGiga); }, ImportKind::Damaged,
                          44100 * 60 * 2},
                    Claim{"FlacOfSilenceWithoutALength", ".flac", "-r 44100 -c 2 -b 8", "trim 0 60",
                          [](const Bytes& b) { return WithFlacLength(b, 0); }, ImportKind::Exact, 44100 * 60 * 2},
                    Claim{"Wav24WithTheLargestSizes", ".wav", "-r 44100 -c 2 -b 24", "synth 1 sine 440",
                          [](Bytes b) {
                              std::memset(b.data() + 4, 0xFF, 4);
                              std::memset(b.data() + b.size() - 44100 * 6 - 4, 0xFF, 4);
                              return b;
                          },
                          kReduced, 44100 * 4},
                    Claim{"AiffOfFourGigaFrames", ".aiff", "-r 44100 -c 2 -b 24", "synth 1 sine 440",
                          [](Bytes b) {
                              // COMM's frame count, after "FORM" size "AIFF" "COMM" size channels.
                              for (std::size_t i = 12; i + 14 < b.size(); ++i)
                                  if (std::memcmp(&b[i], "COMM", 4) == 0) std::memset(&b[i + 10], 0xFF, 4);
                              return b;
                          },
                          kReduced, 44100 * 4}),
    [](const testing::TestParamInfo<Claim>& i) { return std::string(i.param.name); });

// --- an import watched by its caller -------------------------------------------------

struct Progress {
    std::vector<int> percents;
    std::atomic<bool>* cancel = nullptr;  // set at the first report
    static void On(int percent, void* c) {
        auto* self = static_cast<Progress*>(c);
        self->percents.push_back(percent);
        if (self->cancel) self->cancel->store(true);
    }
};

// Every path of the import reports its progress to 100 % and stops for a
// cancel, before its start or at its first report; a cancelled import leaves
// the buffer as it was.
class WatchedImport : public testing::TestWithParam<Source> {};

TEST_P(WatchedImport, ReportsAndStops) {
    const Source& s = GetParam();
    TempDir dir;
    const std::string path = MakeSource(s, dir);
    WaveData plain;
    ASSERT_EQ(sl::ImportSound(plain, path.c_str()), s.kind);

    enum Mode { Watch, CancelFirst, CancelAtFirstReport };
    for (Mode mode : {Watch, CancelFirst, CancelAtFirstReport}) {
        SCOPED_TRACE(mode);
        // Many sections on one thread: each report and the check that follows it in one order.
        sltest::ParallelGrain grain(1, 64);
        WaveData w;
        ASSERT_TRUE(w.Make(7, 8, 1, 8000));
        w.data[3] = 42;
        const std::uint8_t* oldBlock = w.data;
        std::atomic<bool> cancel{mode == CancelFirst};
        Progress progress;
        if (mode == CancelAtFirstReport) progress.cancel = &cancel;
        sl::SetProgressHandler(&Progress::On, &progress);
        const ImportKind kind = sl::ImportSound(w, path.c_str(), sl::ImportControl{&cancel, true});
        sl::SetProgressHandler(nullptr, nullptr);
        if (mode == Watch) {
            EXPECT_EQ(kind, s.kind);
            EXPECT_TRUE(Block(w) == Block(plain));
            ASSERT_FALSE(progress.percents.empty());
            EXPECT_TRUE(std::is_sorted(progress.percents.begin(), progress.percents.end()));
            EXPECT_EQ(progress.percents.back(), 100);
            continue;
        }
        EXPECT_EQ(kind, ImportKind::Cancelled);
        EXPECT_EQ(w.data, oldBlock);
        EXPECT_EQ(w.length, 7u);
        EXPECT_EQ(w.bits, 8);
        EXPECT_EQ(w.data[3], 42);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, WatchedImport,
                         testing::Values(Source{"Wav24", "a.wav", "-b 24", 2, kReduced, 16, 0},
                                         Source{"Flac16", "a.flac", "-b 16", 2, kExact, 16, 0},
                                         Source{"OggVorbis", "a.ogg", "", 2, kReduced, 16, 1},
                                         Source{"Mp3", "a.mp3", "", 2, kReduced, 16, 0}),
                         [](const testing::TestParamInfo<Source>& i) { return std::string(i.param.name); });

// --- writing ---------------------------------------------------------------------

// What libFLAC finds in a stream: its STREAMINFO and seek points, and where
// each frame lies.
struct FlacFacts {
    FLAC__StreamMetadata_StreamInfo info{};
    std::vector<FLAC__StreamMetadata_SeekPoint> points;
    std::vector<std::uint64_t> starts, samples;  // of every frame
    std::uint64_t end = 0;                       // of the last frame
    bool ok = false;
};

FlacFacts ReadFlacFacts(const std::string& path) {
    FlacFacts facts;
    FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
    FLAC__stream_decoder_set_metadata_respond(d, FLAC__METADATA_TYPE_SEEKTABLE);
    auto write = [](const FLAC__StreamDecoder* dec, const FLAC__Frame* frame, const FLAC__int32* const*, void* c) {
        auto* f = static_cast<FlacFacts*>(c);
        FLAC__uint64 at = 0;
        FLAC__stream_decoder_get_decode_position(dec, &at);  // where the next frame starts
        f->starts.push_back(f->end);
        f->samples.push_back(frame->header.number.sample_number);
        f->end = at;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    auto meta = [](const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* c) {
        auto* f = static_cast<FlacFacts*>(c);
        if (m->type == FLAC__METADATA_TYPE_STREAMINFO) f->info = m->data.stream_info;
        if (m->type == FLAC__METADATA_TYPE_SEEKTABLE)
            f->points.assign(m->data.seek_table.points, m->data.seek_table.points + m->data.seek_table.num_points);
    };
    auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    if (FLAC__stream_decoder_init_file(d, path.c_str(), write, meta, error, &facts) ==
            FLAC__STREAM_DECODER_INIT_STATUS_OK &&
        FLAC__stream_decoder_process_until_end_of_metadata(d)) {
        FLAC__stream_decoder_get_decode_position(d, &facts.end);
        facts.ok = FLAC__stream_decoder_process_until_end_of_stream(d);
    }
    FLAC__stream_decoder_delete(d);
    return facts;
}

// The buffer's samples, bit-exactly through sox and back, in a stream that
// flac -t accepts (which checks the MD5 signature) with the lengths, frame
// sizes and seek points that STREAMINFO and the seek table state. Cut into
// sections of one block, as a long buffer is.
TEST(WriteSound, FlacRoundTripsBitExactlyThroughSox) {
    struct Format {
        std::uint16_t bits, channels;
        std::uint32_t rate;
    };
    ManySections m;
    for (const Format f :
         {Format{16, 2, 44100}, Format{16, 1, 8000}, Format{8, 1, 1100}, Format{8, 2, 22050}, Format{16, 2, 96001}}) {
        SCOPED_TRACE(testing::Message() << f.bits << " bits " << f.channels << " ch " << f.rate << " Hz");
        TempDir dir;
        WaveData w;
        const std::uint32_t length = 20001;
        ASSERT_TRUE(w.Make(length, f.bits, f.channels, f.rate));
        const std::uint32_t top = f.bits == 8 ? 256 : 65536;
        for (std::uint32_t p = 0; p < length; ++p)
            for (std::uint16_t c = 0; c < f.channels; ++c)
                w.DataWrite(p, c, std::int32_t(p < 4 ? (p & 1 ? top - 1 : 0) : (p * 2654435761u + c * 40503u) % top));
        const std::string path = dir.File("out.FLAC");
        ASSERT_TRUE(sl::WriteSound(w, path.c_str()));
        EXPECT_EQ(Shell("soxi -t " + Quote(path)), "flac\n");
        EXPECT_EQ(Shell("soxi -r " + Quote(path)), std::to_string(f.rate) + "\n");
        EXPECT_EQ(SoxReference(path, f.bits, f.channels), Block(w));
        int status = 0;
        Shell("flac -s -t " + Quote(path) + " 2>&1", &status);
        EXPECT_EQ(status, 0) << "flac -t";

        const FlacFacts facts = ReadFlacFacts(path);
        ASSERT_TRUE(facts.ok);
        EXPECT_EQ(facts.info.total_samples, length);
        EXPECT_EQ(facts.info.bits_per_sample, f.bits);
        EXPECT_EQ(facts.info.sample_rate, f.rate);
        EXPECT_NE(std::count(facts.info.md5sum, facts.info.md5sum + 16, 0), 16);  // stated, so flac -t checked it
        ASSERT_EQ(facts.starts.size(), (length + 4095) / 4096);
        std::uint64_t smallest = ~0ull, largest = 0;
        for (std::size_t i = 0; i < facts.starts.size(); ++i) {
            const std::uint64_t size =
                (i + 1 < facts.starts.size() ? facts.starts[i + 1] : facts.end) - facts.starts[i];
            smallest = std::min(smallest, size);
            largest = std::max(largest, size);
        }
        EXPECT_EQ(facts.info.min_framesize, smallest);
        EXPECT_EQ(facts.info.max_framesize, largest);
        // A seek point every 10 s, each at the start of the frame it names.
        const std::uint64_t first = facts.starts[0];
        EXPECT_EQ(facts.points.size(), std::size_t((length + 10 * f.rate - 1) / (10 * f.rate)));
        for (const auto& point : facts.points) {
            const auto at = std::find(facts.starts.begin(), facts.starts.end(), first + point.stream_offset);
            ASSERT_NE(at, facts.starts.end());
            EXPECT_EQ(facts.samples[std::size_t(at - facts.starts.begin())], point.sample_number);
        }

        WaveData back;
        ASSERT_EQ(sl::ImportSound(back, path.c_str()), kExact);
        EXPECT_EQ(back.bits, f.bits);
        EXPECT_EQ(Block(back), Block(w));
    }
}

// The sections change nothing in the file: one thread in one piece writes
// the same bytes as eight in sections of a block.
TEST(WriteSound, FlacOnEveryCoreIsTheFileOfOne) {
    TempDir dir;
    WaveData w;
    ASSERT_TRUE(w.Make(300000, 16, 2, 44100));
    for (std::uint32_t p = 0; p < w.length; ++p)
        for (std::uint16_t c = 0; c < 2; ++c)
            w.DataWrite(p, c, std::int32_t(32768 + 20000 * std::sin(p * (0.01 + 0.003 * c)) + (p * 2654435761u >> 26)));
    const std::string one = dir.File("one.flac"), many = dir.File("many.flac");
    {
        OneThread t;
        ASSERT_TRUE(sl::WriteSound(w, one.c_str()));
    }
    {
        ManySections m;
        ASSERT_TRUE(sl::WriteSound(w, many.c_str()));
    }
    EXPECT_TRUE(ReadFile(one) == ReadFile(many));
}

// --- saving in place, as an ordinary user -----------------------------------------

// A save over a file the user may write but not replace (in a read-only
// folder, or another user's file that a new one could not belong to) writes
// the file itself: afterwards it holds exactly the new samples, although the
// old content was longer. FLAC's writer seeks back to its header at the end.
struct InPlace {
    const char* name;
    const char* file;
    mode_t dirMode;
    uid_t owner;  // of the folder and of the file
    mode_t fileMode;
};
std::ostream& operator<<(std::ostream& o, const InPlace& c) { return o << c.name; }
class InPlaceSave : public testing::TestWithParam<InPlace> {};

TEST_P(InPlaceSave, LeavesTheWholeNewFile) {
    const InPlace& c = GetParam();
    TempDir top;
    ::chmod(top.path().c_str(), 0755);
    const std::string folder = top.File("d"), path = folder + "/" + c.file;
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    MakeSignal(path, "-b 16", 2, 3.0);
    ASSERT_EQ(::chown(path.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.fileMode), 0);
    ASSERT_EQ(::chown(folder.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.dirMode), 0);
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    WaveData w;
    ASSERT_TRUE(w.Make(30011, 16, 2, 22050));
    for (std::uint32_t p = 0; p < w.length; ++p)
        for (std::uint16_t ch = 0; ch < 2; ++ch) w.DataWrite(p, ch, std::int32_t((p * 2654435761u + ch * 977u) >> 16));
    const int rc = AsNobody([&] { return sl::WriteSound(w, path.c_str()) ? 0 : 1; });
    ASSERT_NE(rc, 99) << "cannot become nobody";
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // written in place
    EXPECT_EQ(after.st_uid, c.owner);
    EXPECT_EQ(after.st_mode & 07777, c.fileMode);
    EXPECT_TRUE(SoxReference(path, 16, 2) == Block(w));
    if (sl::IsFlacName(path)) {
        int status = 0;
        Shell("flac -s -t " + Quote(path) + " 2>&1", &status);
        EXPECT_EQ(status, 0) << "flac -t";
    }
    ::chmod(folder.c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(Cases, InPlaceSave,
                         testing::Values(InPlace{"FlacInAReadOnlyFolder", "song.flac", 0555, kNobody, 0644},
                                         InPlace{"WavInAReadOnlyFolder", "song.wav", 0555, kNobody, 0644},
                                         InPlace{"FlacWhoseOwnerCannotBeKept", "song.flac", 0777, 0, 0666},
                                         InPlace{"WavWhoseOwnerCannotBeKept", "song.wav", 0777, 0, 0666}),
                         [](const testing::TestParamInfo<InPlace>& i) { return std::string(i.param.name); });

TEST(WriteSound, OtherNamesGetTheEditorsWav) {
    TempDir dir;
    WaveData w;
    ASSERT_TRUE(w.Make(5, 16, 1, 8000));
    const std::string path = dir.File("out.wav");
    ASSERT_TRUE(sl::WriteSound(w, path.c_str()));
    WaveData back;
    EXPECT_EQ(sl::ImportSound(back, path.c_str()), ImportKind::Native);
}

TEST(WriteSound, AFailedFlacWriteKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir.File("keep.flac");
    WriteFile(path, Bytes{'o', 'l', 'd'});
    WaveData w;
    ASSERT_TRUE(w.Make(5, 16, 1, 1u << 20));  // beyond FLAC's rates
    EXPECT_FALSE(sl::WriteSound(w, path.c_str()));
    EXPECT_EQ(ReadFile(path), (Bytes{'o', 'l', 'd'}));
    EXPECT_FALSE(sl::WriteSound(w, dir.File("no/such/dir.flac").c_str()));
}

}  // namespace
