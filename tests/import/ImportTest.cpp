// The import of other sound files: sox makes every source and gives, with its
// own 16-bit conversion without dither, the samples the buffer must hold.
// Damaged files are refused; FLAC written here comes back bit-exactly.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "core/WavBytes.h"
#include "core/WaveData.h"
#include "import/SoundImport.h"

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

TEST_P(SoxSource, OpensWithSoxsSamples) {
    const Source& s = GetParam();
    TempDir dir;
    const std::string path = dir.File(s.file);
    if (s.wrap == 0) {
        MakeSignal(path, s.format, s.channels);
    } else {
        const std::string raw = dir.File("signal.raw");
        MakeSignal(raw, s.format, s.channels);
        const Bytes samples = ReadFile(raw);
        const int srcBits = std::strstr(s.format, "-b 24") ? 24 : 16;
        WriteFile(path, s.wrap == 1 ? Extensible(std::uint16_t(s.channels), 44100, std::uint16_t(srcBits), samples)
                                    : Rf64(std::uint16_t(s.channels), 44100, std::uint16_t(srcBits), samples));
        // sox agrees that the hand-made header is sound.
        ASSERT_EQ(Sox(Quote(path) + " -t raw -"), std::string(samples.begin(), samples.end()));
    }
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

INSTANTIATE_TEST_SUITE_P(
    Formats, SoxSource,
    testing::Values(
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
        Source{"OggVorbis", "a.ogg", "", 2, kReduced, 16, 1}, Source{"OggVorbisMono", "a.ogg", "", 1, kReduced, 16, 1}),
    [](const testing::TestParamInfo<Source>& i) { return std::string(i.param.name); });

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
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
    SNDFILE* f = sf_open(opus.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<short> tone(std::size_t(frames) * 2);
    for (std::size_t i = 0; i < tone.size(); i += 2)
        tone[i] = tone[i + 1] = short(16384 * std::sin(2 * M_PI * 440 * double(i / 2) / 48000));
    ASSERT_EQ(sf_writef_short(f, tone.data(), frames), frames);
    sf_close(f);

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

// Files neither reader takes: damaged FLAC and Ogg get the import's refusal
// (the editor then names the format as unsupported); the editor's own WAV
// format, when damaged, is refused as before and never salvaged.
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
                ImportKind::Unsupported},
        Damaged{"FlacTruncated", ".flac", [](const Bytes& b) { return Cut(b, b.size() / 2); }, ImportKind::Unsupported},
        Damaged{"FlacHeaderOnly", ".flac", [](const Bytes& b) { return Cut(b, 42); }, ImportKind::Unsupported},
        Damaged{"OggTruncated", ".ogg", [](const Bytes& b) { return Cut(b, b.size() / 2); }, ImportKind::Unsupported},
        Damaged{"OggHeadersOnly", ".ogg", [](const Bytes& b) { return Cut(b, 4000); }, ImportKind::Unsupported},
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

// --- writing ---------------------------------------------------------------------

TEST(WriteSound, FlacRoundTripsBitExactlyThroughSox) {
    struct Format {
        std::uint16_t bits, channels;
        std::uint32_t rate;
    };
    for (const Format f : {Format{16, 2, 44100}, Format{16, 1, 8000}, Format{8, 1, 11025}, Format{8, 2, 22050}}) {
        SCOPED_TRACE(testing::Message() << f.bits << " bits " << f.channels << " ch");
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

        WaveData back;
        ASSERT_EQ(sl::ImportSound(back, path.c_str()), kExact);
        EXPECT_EQ(back.bits, f.bits);
        EXPECT_EQ(Block(back), Block(w));
    }
}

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
    ASSERT_TRUE(w.Make(5, 16, 1, 1000000));  // beyond FLAC's rates
    EXPECT_FALSE(sl::WriteSound(w, path.c_str()));
    EXPECT_EQ(ReadFile(path), (Bytes{'o', 'l', 'd'}));
    EXPECT_FALSE(sl::WriteSound(w, dir.File("no/such/dir.flac").c_str()));
}

}  // namespace
