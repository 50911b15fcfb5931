// The clipboard block byte for byte, paste with conversion, repeated paste,
// insert, cut, and blocks that must be ignored.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "EditFixture.h"
#include "core/Signal.h"
#include "core/WavBytes.h"
#include "platform/Beep.h"
#include "support/ParallelGrain.h"
#include "view/Clipboard.h"

using namespace edit_test;
using Bytes = std::vector<std::uint8_t>;

namespace {

// QByteArray copies the bytes here, so the vector may go away while the clipboard still holds the
// data.
QByteArray ToQt(const Bytes& b) { return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())); }
// Copying element by element turns a signed char back into its byte value, so -1 becomes 255.
Bytes FromQt(const QByteArray& b) { return Bytes(b.begin(), b.end()); }

// Offers the private format alone, so a paste cannot fall back to a WAV. The clipboard takes
// ownership of the QMimeData, which is why nothing deletes it here.
void PutRaw(const Bytes& block) {
    auto* mime = new QMimeData;
    mime->setData(sl::kClipFormat, ToQt(block));
    QGuiApplication::clipboard()->setMimeData(mime);
}

// Appends the low n bytes of v, lowest first: 11025 is 0x2B11 and gives 0x11, 0x2B, 0, 0 for n =
// 4. Higher bytes are dropped, which Block relies on for 16-bit samples.
void PutLE(Bytes& b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// A well-formed block of `values` (unsigned convention).
Bytes Block(std::uint16_t bits, std::uint32_t rate, const std::vector<std::uint32_t>& values) {
    // The braces make a vector holding this one byte; parentheses would make a vector of that many
    // zeros.
    Bytes b{std::uint8_t(bits)};
    // The size counts the header too: 1 byte for the bits, 4 for the size and 4 for the rate make
    // 9. Three 16-bit samples give 9 + 6 = 15.
    PutLE(b, 9 + std::uint32_t(values.size()) * (bits / 8), 4);
    PutLE(b, rate, 4);
    // 8-bit samples are stored as they are, 16-bit ones as signed numbers. The subtraction wraps
    // for values below 32768, and the two low bytes are still right: 0 gives 0x8000, 65535 gives
    // 0x7FFF.
    for (std::uint32_t v : values) PutLE(b, bits == 8 ? v : v - 32768, bits / 8);
    return b;
}

Bytes ClipboardBlock() { return FromQt(sl::GetClipBlock()); }

// ---- copy: the layout ------------------------------------------------------

struct CopyCase {
    const char* name;
    std::uint16_t bits, channels, shown;
    std::uint32_t rate;
    // ch1 is read only for stereo cases and stays empty for mono.
    std::vector<std::uint32_t> ch0, ch1;
    // Equal values are a cursor, and the copy then runs from it to the end of the buffer.
    std::uint32_t s, e;
    Bytes block;
};
// Prints the number of frames instead of the samples, to keep the message of a failed case short.
void PrintTo(const CopyCase& c, std::ostream* os) {
    *os << c.name << ": " << c.bits << "-bit " << c.channels << " ch, channel " << c.shown << " shown, " << c.rate
        << " Hz, " << c.ch0.size() << " frames, " << c.s << ".." << c.e;
}

class CopyLayoutTest : public TwoViews, public ::testing::WithParamInterface<CopyCase> {};

// The view keeps the pointer of the QMimeData it offered in hClipData. The last check compares it
// with the object on the clipboard, so it has to be the same object and not one with equal
// contents.
TEST_P(CopyLayoutTest, PutsTheBlockByteForByte) {
    const CopyCase& c = GetParam();
    Fill(*w1, std::uint32_t(c.ch0.size()), c.bits, c.channels, c.rate);
    SetChannel(*w1, 0, c.ch0);
    if (c.channels == 2) SetChannel(*w1, 1, c.ch1);
    w1->SetChannel(c.shown);
    w1->selStart = c.s, w1->selEnd = c.e;
    w1->CopyToClipboard();
    EXPECT_EQ(ClipboardBlock(), c.block);
    EXPECT_TRUE(sl::ClipboardHasData());
    EXPECT_EQ(w1->hClipData, QGuiApplication::clipboard()->mimeData());
}

// The expected bytes are written out by hand rather than built with Block, so an error in that
// helper cannot hide one in the layout. In the first case 19 is 9 + 10 samples and 0x11, 0x2B is
// 11025. In the stereo case 65535, 32768 and 32769 become the signed values 32767, 0 and 1. In
// cursor_to_end the cursor at 2 takes frames 2 and 3, giving 9 + 2 = 11 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, CopyLayoutTest,
    ::testing::Values(
        CopyCase{"ten_frames_8bit",
                 8,
                 1,
                 0,
                 11025,
                 Ramp(30, 0),
                 {},
                 10,
                 19,
                 Bytes{8, 19, 0, 0, 0, 0x11, 0x2B, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
        CopyCase{"channel1_of_16bit_stereo",
                 16,
                 2,
                 1,
                 44100,
                 {1, 2, 3, 4},
                 {0, 65535, 32768, 32769},
                 1,
                 3,
                 Bytes{16, 15, 0, 0, 0, 0x44, 0xAC, 0, 0, 0xFF, 0x7F, 0x00, 0x00, 0x01, 0x00}},
        CopyCase{
            "cursor_to_end", 8, 1, 0, 8000, {5, 6, 7, 8}, {}, 2, 2, Bytes{8, 11, 0, 0, 0, 0x40, 0x1F, 0, 0, 7, 8}}),
    [](const auto& info) { return std::string(info.param.name); });

// The block of any channel of any format and range holds the stored bytes
// of the range's samples one by one (random data; ranges that start and end
// inside the words the copy moves at once, and long enough for the threads).
TEST(ClipCodec, EncodesTheStoredBytesOfEveryFormatAndChannel) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(5);
    const sltest::ParallelGrain grain;
    // The longest buffer is computed from the grain, so it stays above it if the grain changes.
    // The odd remainders leave samples that do not fill a whole word.
    for (std::uint32_t n : {1u, 2u, 9u, 1001u, std::uint32_t(4 * grain.kItems + 3)})
        for (std::uint16_t bits : {8, 16})
            for (std::uint16_t channels : {1, 2}) {
                WaveData w;
                ASSERT_TRUE(w.Make(n, bits, channels, 22050));
                for (std::uint64_t i = 0; i < w.ByteSize(); ++i) w.data[i] = std::uint8_t(random());
                const std::size_t bps = bits / 8;
                for (std::uint16_t ch = 0; ch < channels; ++ch)
                    for (auto [s, e] :
                         {std::pair{0u, n - 1}, std::pair{n / 3, n - 1 - n / 4}, std::pair{n - 1, n / 2}}) {
                        // The three ranges are the whole buffer, a part inside it and one given
                        // backwards: for 9 frames 0..8, 3..6 and 8..4. For 1 frame all three are
                        // 0..0, and here equal ends mean that single frame, not a cursor with the
                        // rest of the buffer behind it.
                        SCOPED_TRACE(std::to_string(n) + " frames " + std::to_string(bits) + "-bit " +
                                     std::to_string(channels) + " ch, channel " + std::to_string(ch) + ", " +
                                     std::to_string(s) + ".." + std::to_string(e));
                        QByteArray block;
                        ASSERT_TRUE(sl::EncodeClipBlock(w, s, e, ch, block));
                        // The encoder takes the two ends in either order, so the expected bytes
                        // are built from the sorted pair.
                        const std::uint32_t lo = std::min(s, e), hi = std::max(s, e);
                        // The header is taken from the result itself, because this test is about
                        // the samples alone; the layout cases above check the header.
                        Bytes want = FromQt(block.left(9));
                        for (std::uint32_t i = lo; i <= hi; ++i) {
                            // Samples of the channels alternate, so frame 3 of channel 1 in 16-bit
                            // stereo starts at byte (3 * 2 + 1) * 2 = 14.
                            const std::uint8_t* p = w.data + (std::size_t(i) * channels + ch) * bps;
                            want.insert(want.end(), p, p + bps);
                        }
                        ASSERT_EQ(FromQt(block), want);
                    }
            }
}

// A copy made while our last block is on the clipboard (built in that
// block's memory when it fits) holds the new range alone, whether shorter
// or longer, and the other view's paste reads it.
TEST_F(TwoViews, EachCopyOverOurOwnBlockHoldsOnlyItsRange) {
    // The copied channel is the second one of a stereo buffer, so the samples have to be picked
    // out of the frames and cannot be moved as one piece.
    Fill(*w1, 1000, 16, 2, 22050);
    SetChannel(*w1, 1, Ramp(1000, 7, 65536));
    w1->SetChannel(1);
    // The copies have 600, 300, 100 and 1000 frames: two that are shorter than the block before
    // them, where old samples could be left at the end, and then one that is longer than all the
    // others.
    for (auto [s, e] : {std::pair{0u, 599u}, std::pair{100u, 399u}, std::pair{900u, 999u}, std::pair{0u, 999u}}) {
        SCOPED_TRACE(std::to_string(s) + ".." + std::to_string(e));
        w1->selStart = s, w1->selEnd = e;
        w1->CopyToClipboard();
        // The ramp starts at 7 + s because frame s of the source holds that value; for s = 100 the
        // block starts with 107.
        EXPECT_EQ(ClipboardBlock(), Block(16, 22050, Ramp(e - s + 1, 7 + s, 65536)));
        EXPECT_EQ(w1->hClipData, QGuiApplication::clipboard()->mimeData());
    }
    // The last copy held all 1000 frames, so window 2, with its cursor at 0, must end up equal to
    // the shown channel of window 1.
    Fill(*w2, 1000, 16, 1, 22050);
    w2->selStart = w2->selEnd = 0;
    EXPECT_EQ(w2->PasteFromClipboard(sl::PASTE_OVERWRITE), 1000u);
    EXPECT_EQ(Channel(*w2->wave), Ramp(1000, 7, 65536));
}

// The copy also offers a WAV file for other programs; sox reads it back.
TEST_F(TwoViews, CopyOffersTheRangeAsWavThatSoxReads) {
    Fill(*w1, 8, 16, 2, 22050);
    SetChannel(*w1, 1, {0, 16384, 32768, 49152, 65535, 1, 2, 3});
    w1->SetChannel(1);
    // Frames 0..4 of one 16-bit channel are 10 bytes of samples, which follow a 44-byte WAV
    // header.
    w1->selStart = 0, w1->selEnd = 4;
    w1->CopyToClipboard();
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    // Stops the test here on a null pointer, since the next lines use it.
    ASSERT_TRUE(mime);
    ASSERT_TRUE(mime->hasFormat("audio/wav"));
    ASSERT_TRUE(mime->hasFormat("audio/vnd.wave"));
    const QByteArray wav = mime->data("audio/vnd.wave");
    EXPECT_EQ(wav, mime->data("audio/wav"));
    ASSERT_EQ(wav.size(), 44 + 10);

    // The directory and the file in it are removed when dir goes out of scope, also when the test
    // is skipped or stops early.
    QTemporaryDir dir;
    const std::string path = dir.filePath("clip.wav").toStdString();
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(wav.constData(), 1, size_t(wav.size()), f);
        std::fclose(f);
    }
    // Returns what the command writes to its standard output, or an empty string if it cannot be
    // started.
    auto run = [](const std::string& cmd) {
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[256];
            while (std::fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        return out;
    };
    // The skip comes after the checks that need only Qt, so those still run on a machine without
    // sox.
    if (run("command -v sox").empty()) GTEST_SKIP() << "sox is not installed";
    EXPECT_EQ(run("sox --i -r " + path), "22050\n");
    EXPECT_EQ(run("sox --i -c " + path), "1\n");
    EXPECT_EQ(run("sox --i -b " + path), "16\n");
    // Samples as sox sees them (-1..1).
    const std::string dat = run("sox " + path + " -t dat - | grep -v '^;'");
    std::vector<double> got;
    double t, v;
    // Each line of the text holds a time and one value. The loop ends when sscanf no longer finds
    // two numbers, or when the last line has no newline; grep has already removed the header
    // lines, at which the loop would otherwise stop at once.
    for (const char* p = dat.c_str(); std::sscanf(p, "%lf %lf", &t, &v) == 2;) {
        got.push_back(v);
        p = std::strchr(p, '\n');
        if (!p) break;
        ++p;
    }
    // Each value is (sample - 32768) / 32768, so 0 gives -1, 16384 gives -0.5, and 65535 falls one
    // step short of 1.
    const std::vector<double> want{-1.0, -0.5, 0.0, 0.5, 32767.0 / 32768};
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << i;
}

// The clipboard owns the offered QMimeData and drops it when other contents arrive. A pointer kept
// in hClipData after that would refer to an object that is gone, and the next copy could take its
// memory for reuse.
TEST_F(TwoViews, ForgetsItsBlockWhenSomeoneElseTakesTheClipboard) {
    Load(Ramp(10, 0), Ramp(10, 0));
    w1->CopyToClipboard();
    ASSERT_NE(w1->hClipData, nullptr);
    QGuiApplication::clipboard()->setText("not ours");
    EXPECT_EQ(w1->hClipData, nullptr);
    EXPECT_FALSE(sl::ClipboardHasData());
}

TEST_F(TwoViews, CopiesTheRangeSelectedWithTheMouse) {
    Load(Ramp(100, 0), Ramp(100, 0));
    parent->show();
    // The client needs its real size on the screen before FrameToX can turn frames into positions
    // for the mouse.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.get()));
    QWidget* client = w1->Client();
    const int y = client->height() / 2;
    // The selection takes in both the frame under the press and the one under the release, so 10
    // to 19 marks ten frames.
    QTest::mousePress(client, Qt::LeftButton, {}, QPoint(w1->FrameToX(10), y));
    QTest::mouseMove(client, QPoint(w1->FrameToX(19), y));
    QTest::mouseRelease(client, Qt::LeftButton, {}, QPoint(w1->FrameToX(19), y));
    ASSERT_EQ(w1->selStart, 10u);
    ASSERT_EQ(w1->selEnd, 19u);
    w1->CopyToClipboard();
    EXPECT_EQ(ClipboardBlock(), Block(8, 11025, Ramp(10, 10)));
}

// ---- paste -------------------------------------------------------------------

struct PasteCase {
    const char* name;
    // The bytes go to the clipboard unchanged, so a case can also hold a block whose size field
    // and data disagree.
    Bytes block;
    std::uint16_t bits;
    std::uint32_t rate, length, s, e;
    // The whole view after the paste, including the frames the clip does not reach.
    std::vector<std::uint32_t> want;
};
void PrintTo(const PasteCase& c, std::ostream* os) {
    *os << c.name << ": a block of " << c.block.size() << " bytes into " << c.bits << "-bit " << c.rate << " Hz, "
        << c.length << " frames, " << c.s << ".." << c.e;
}

class PasteTest : public TwoViews, public ::testing::WithParamInterface<PasteCase> {};

// Fill leaves the view silent at the centre value, so 128 or 32768 in the expected values marks a
// frame that was not written. The return value is the length of the buffer, not the number of
// pasted frames, and the undo has to make the view silent again.
TEST_P(PasteTest, OverwritesFromTheCursorWithConversion) {
    const PasteCase& c = GetParam();
    const std::uint32_t centre = c.bits == 8 ? 128 : 32768;
    Fill(*w1, c.length, c.bits, 1, c.rate);
    w1->selStart = c.s, w1->selEnd = c.e;
    PutRaw(c.block);
    EXPECT_EQ(w1->PasteFromClipboard(sl::PASTE_OVERWRITE), c.length);
    EXPECT_EQ(Channel(*w1->wave), c.want);
    EXPECT_TRUE(w1->fEditChange);
    Undo();
    EXPECT_EQ(Channel(*w1->wave), std::vector<std::uint32_t>(c.length, centre));
}

// Halving the rate takes means: (10 + 20) / 2 = 15. Doubling it puts (0 + 100) / 2 = 50 between
// two frames, and the last frame, 200, has no successor to interpolate towards, so writing stops
// after 150. From 16 to 8 bits 300 / 256 gives 1; the other way 255 * 256 = 65280. In
// bytes_beyond_the_size_ignored, size 11 leaves two samples and the 99s are not read. In
// odd_byte_of_16bit_block_dropped, three bytes give one sample, 256 above the centre, and a rest.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasteTest,
    ::testing::Values(
        PasteCase{"down_22050_to_11025_averages_pairs",
                  Block(8, 22050, {10, 20, 30, 50, 100, 200, 7, 9}),
                  8,
                  11025,
                  6,
                  0,
                  0,
                  {15, 40, 150, 8, 128, 128}},
        PasteCase{"up_11025_to_22050_interpolates",
                  Block(8, 11025, {0, 100, 200}),
                  8,
                  22050,
                  6,
                  0,
                  0,
                  {0, 50, 100, 150, 128, 128}},
        PasteCase{"16_to_8_bits", Block(16, 11025, {65535, 300, 32768}), 8, 11025, 4, 0, 0, {255, 1, 128, 128}},
        PasteCase{"8_to_16_bits", Block(8, 11025, {255, 1, 128}), 16, 11025, 4, 1, 1, {32768, 65280, 256, 32768}},
        PasteCase{"cut_at_the_buffer_end", Block(8, 11025, {1, 2, 3, 4}), 8, 11025, 5, 3, 3, {128, 128, 128, 1, 2}},
        PasteCase{"confined_to_the_selection",
                  Block(8, 11025, {1, 2, 3, 4, 5, 6}),
                  8,
                  11025,
                  8,
                  2,
                  4,
                  {128, 128, 1, 2, 3, 128, 128, 128}},
        PasteCase{"bytes_beyond_the_size_ignored",
                  Bytes{8, 11, 0, 0, 0, 0x11, 0x2B, 0, 0, 1, 2, 99, 99},
                  8,
                  11025,
                  4,
                  0,
                  0,
                  {1, 2, 128, 128}},
        PasteCase{"odd_byte_of_16bit_block_dropped",
                  Bytes{16, 12, 0, 0, 0, 0x11, 0x2B, 0, 0, 0x00, 0x01, 0x7F},
                  16,
                  11025,
                  3,
                  0,
                  0,
                  {33024, 32768, 32768}}),
    [](const auto& info) { return std::string(info.param.name); });

// The clip has 1000 frames and the selection 50, so the frames on both sides of the selection have
// to stay at 128. Window 2 plays no part and gets a single frame.
TEST_F(TwoViews, PasteOfALongClipChangesOnlyTheSelection) {
    Load(std::vector<std::uint32_t>(200, 128), {0});
    PutRaw(Block(8, 11025, Ramp(1000, 0, 100)));
    w1->selStart = 100, w1->selEnd = 149;
    w1->PasteFromClipboard(sl::PASTE_OVERWRITE);
    auto want = std::vector<std::uint32_t>(200, 128);
    for (std::uint32_t i = 100; i <= 149; ++i) want[i] = i - 100;
    EXPECT_EQ(Channel(*w1->wave), want);
}

// Bits not 8 or 16, a size below 9 or beyond the data, a rate of 0: the
// block is ignored by every kind of paste.
TEST_F(TwoViews, MalformedBlocksChangeNothing) {
    // Most rows break one rule and keep the other fields plausible, so that rule alone has to
    // catch them. The block of bits_12 has a size of 10 that matches its 10 bytes, while
    // size_beyond_data claims 20 with only 12 present.
    const std::vector<std::pair<const char*, Bytes>> blocks{
        {"shorter_than_header", {8, 9, 0, 0, 0}},
        {"bits_12", {12, 10, 0, 0, 0, 0x11, 0x2B, 0, 0, 5}},
        {"bits_0", {0, 10, 0, 0, 0, 0x11, 0x2B, 0, 0, 5}},
        {"size_below_9", {8, 8, 0, 0, 0, 0x11, 0x2B, 0, 0, 5}},
        {"size_beyond_data", {8, 20, 0, 0, 0, 0x11, 0x2B, 0, 0, 1, 2, 3}},
        {"size_huge", {8, 0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x2B, 0, 0, 1}},
        {"rate_0", {8, 10, 0, 0, 0, 0, 0, 0, 0, 5}},
        {"no_samples", {8, 9, 0, 0, 0, 0x11, 0x2B, 0, 0}},
        {"empty", {}},
    };
    for (const auto& [name, block] : blocks) {
        for (int mode : {sl::PASTE_OVERWRITE, sl::PASTE_REPEAT, sl::PASTE_INSERT}) {
            SCOPED_TRACE(std::string(name) + " mode " + std::to_string(mode));
            // Loads the views anew for each mode, so a change made by one mode cannot pass unseen
            // into the next.
            Load(Ramp(10, 0), Ramp(10, 50));
            w1->selStart = w1->selEnd = 2;
            PutRaw(block);
            // 0 means that nothing was pasted; a paste that worked returns the length of the
            // buffer, which is not 0.
            EXPECT_EQ(w1->PasteFromClipboard(mode), 0u);
            EXPECT_EQ(Channel(*w1->wave), Ramp(10, 0));
            EXPECT_FALSE(w1->fEditChange);
            EXPECT_FALSE(w1->fUndoSwap);
            // The insert can be reached through the view and through sl::InsertFromClipboard. Both
            // ways have to refuse the block, and the second must not open a gap in window 2
            // either.
            if (mode == sl::PASTE_INSERT) {
                EXPECT_FALSE(sl::InsertFromClipboard(*pair, 0));
                EXPECT_EQ(Channel(*w2->wave), Ramp(10, 50));
            }
        }
    }
}

// Plain text is neither the private block nor a WAV, so there is nothing to paste and the view
// stays as it was.
TEST_F(TwoViews, PasteWithoutOurFormatReturnsZero) {
    Load(Ramp(10, 0), Ramp(10, 0));
    QGuiApplication::clipboard()->setText("text only");
    EXPECT_FALSE(sl::ClipboardHasData());
    EXPECT_EQ(w1->PasteFromClipboard(sl::PASTE_OVERWRITE), 0u);
    EXPECT_EQ(Channel(*w1->wave), Ramp(10, 0));
}

// ---- repeated paste ------------------------------------------------------------

TEST_F(TwoViews, RepeatedPasteLaysCopiesBackToBack) {
    struct Case {
        std::uint32_t clip, length, s, e;
    };
    // The rows cover a clip that fits the buffer a whole number of times, one whose last copy is
    // cut (300 into 1000 leaves 100 frames), a selection, a clip of one frame, and a cursor at 20
    // in a buffer whose last frame is 19.
    for (const Case c : {Case{100, 1000, 0, 0}, Case{300, 1000, 0, 0}, Case{100, 1000, 150, 449}, Case{1, 10, 3, 3},
                         Case{7, 20, 20, 20}}) {
        SCOPED_TRACE(c.clip * 10000 + c.s);
        const auto clip = Ramp(c.clip, 1, 127);
        Load(std::vector<std::uint32_t>(c.length, 200), {0});
        PutRaw(Block(8, 11025, clip));
        w1->selStart = c.s, w1->selEnd = c.e;
        w1->PasteFromClipboard(sl::PASTE_REPEAT);
        // A cursor behind the end counts as the last frame, so in the last case exactly frame 19
        // is written.
        const std::uint32_t s = std::min(c.s, c.length - 1);
        const std::uint32_t limit = c.s != c.e ? c.e : c.length - 1;
        std::vector<std::uint32_t> want(c.length, 200);
        // The position in the clip starts again at 0 after each copy: with a clip of 100 frames
        // from 150 on, frame 250 gets clip[0] again.
        for (std::uint32_t i = s; i <= limit; ++i) want[i] = clip[(i - s) % c.clip];
        EXPECT_EQ(Channel(*w1->wave), want);
        Undo();
        EXPECT_EQ(Channel(*w1->wave), std::vector<std::uint32_t>(c.length, 200));
    }
}

// Repeated paste converts its clip once; the result must be that of one
// ConvertCopy per step from the cursor, each cut at the range's end.
TEST_F(TwoViews, RepeatedPasteEqualsOneConversionPerStep) {
    // The clip fields describe the block on the clipboard and the others the view. shown is the
    // channel the paste writes to.
    struct Case {
        const char* name;
        std::uint16_t clipBits;
        std::uint32_t clipRate, clipLength;
        std::uint16_t bits, channels, shown;
        std::uint32_t rate, length, s, e;
    };
    // The step x is the clip's length at the view's rate, cut to whole frames. down_odd_length has
    // 7 * 11025 / 22050 = 3.5, so x = 3; up_7_3 has 11 * 7000 / 3000 = 25.67, so x = 25;
    // one_frame_per_step has exactly 1. These are the places where copies overlap or leave frames
    // between them unwritten.
    const Case cases[] = {
        {"down_odd_length", 8, 22050, 7, 8, 1, 0, 11025, 100, 0, 0},  // writes one frame past x
        {"up", 8, 11025, 5, 8, 1, 0, 22050, 100, 3, 3},               // falls short of x
        {"up_7_3", 16, 3000, 11, 16, 1, 0, 7000, 333, 10, 200},
        {"down_3", 8, 33075, 10, 8, 1, 0, 11025, 64, 0, 0},
        {"equal_16_to_8", 16, 11025, 9, 8, 1, 0, 11025, 50, 5, 5},
        {"equal_8_to_16_stereo", 8, 11025, 9, 16, 2, 1, 11025, 50, 0, 0},
        {"one_frame_per_step", 8, 11025000, 1000, 8, 1, 0, 11025, 40, 0, 0},
        {"longer_than_the_range", 8, 11025, 90, 8, 1, 0, 11025, 60, 10, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fill(*w1, c.length, c.bits, c.channels, c.rate);
        for (std::uint16_t ch = 0; ch < c.channels; ++ch) SetChannel(*w1, ch, Ramp(c.length, 40 + ch, 200));
        w1->SetChannel(c.shown);
        w1->selStart = c.s, w1->selEnd = c.e;
        std::vector<std::uint32_t> values(c.clipLength);
        for (std::uint32_t i = 0; i < c.clipLength; ++i) values[i] = (i * 37 + 11) % (c.clipBits == 8 ? 256 : 65536);
        const Bytes block = Block(c.clipBits, c.clipRate, values);
        PutRaw(block);

        WaveData want;
        ASSERT_TRUE(want.Make(c.length, c.bits, c.channels, c.rate));
        // The reference starts as an exact copy of the view, so frames that no step writes and the
        // channel that is not shown are compared as well.
        std::memcpy(want.data, w1->wave->data, std::size_t(w1->wave->ByteSize()));
        WaveData clip;
        ASSERT_TRUE(sl::DecodeClipBlock(reinterpret_cast<const char*>(block.data()), block.size(), clip));
        // The product is formed in 64 bits and then cut to whole frames. x must be at least 1 or
        // the loop below would not end, so a new case needs a clip of at least one frame at the
        // view's rate.
        const std::uint64_t x = std::uint64_t(c.clipLength) * c.rate / c.clipRate;
        // The same range rule as for a single paste: a selection ends at e, a bare cursor runs to
        // the last frame.
        const std::uint32_t s = std::min(c.s, c.length - 1), e = c.s != c.e ? c.e : c.length - 1;
        for (std::uint64_t pos = s; pos <= e; pos += x)
            sl::ConvertCopy(&want, &clip, std::uint32_t(pos), s, e, c.shown, 0);
        // clip gives up its pointer before its destructor runs; block stays alive until the end of
        // this pass of the loop.
        clip.data = nullptr;

        EXPECT_EQ(w1->PasteFromClipboard(sl::PASTE_REPEAT), c.length);
        for (std::uint16_t ch = 0; ch < c.channels; ++ch) EXPECT_EQ(Channel(*w1->wave, ch), Channel(want, ch));
    }
}

// A clip shorter than one frame at the view's rate (5 frames at 48000 Hz in
// an 8000 Hz view) still has frames of its own: paste writes their mean into
// the frame at the cursor, repeated paste into every frame of the range,
// each with an undo. The insert has nothing to insert and refuses it.
TEST_F(TwoViews, AClipShorterThanOneFramePastesItsMean) {
    struct Case {
        const char* name;
        int mode;
        std::uint16_t clipBits;
        std::uint32_t s, e;      // Window1's selection
        std::uint32_t from, to;  // the frames that get the mean; from > to: none
    };
    // 5 * 8000 / 48000 is 0.83, which is 0 whole frames. A single paste still writes one frame,
    // even with a selection of eleven, and the repeat fills the range to its end. The insert row
    // has from > to, so its loop of expected changes does not run.
    const Case cases[] = {
        {"paste_at_the_cursor", sl::PASTE_OVERWRITE, 8, 10, 10, 10, 10},
        {"paste_into_a_selection", sl::PASTE_OVERWRITE, 8, 10, 20, 10, 10},
        {"paste_16_bits", sl::PASTE_OVERWRITE, 16, 999, 999, 999, 999},
        {"repeat_over_a_selection", sl::PASTE_REPEAT, 8, 10, 20, 10, 20},
        {"repeat_to_the_end", sl::PASTE_REPEAT, 16, 990, 990, 990, 999},
        {"insert", sl::PASTE_INSERT, 8, 10, 10, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(Ramp(1000, 0), Ramp(1000, 50), 8, 8000);
        // Window 2 owns the undo before the paste. A paste that works has to take it over for
        // window 1, while the refused insert has to leave it where it is; the checks on UndoOwner
        // and fUndo below tell the two apart.
        w2->SaveUndoRange(0, 9, 1);  // the program's undo copy
        w1->selStart = c.s, w1->selEnd = c.e;
        const std::vector<std::uint32_t> values = c.clipBits == 8
                                                      ? std::vector<std::uint32_t>{10, 20, 30, 40, 51}
                                                      : std::vector<std::uint32_t>{1000, 9000, 30000, 40000, 65535};
        PutRaw(Block(c.clipBits, 48000, values));
        // Both depths are averaged on the 8-bit scale of the view, and the fraction is cut only at
        // the end: 151 / 5 = 30.2 gives 30, and the 16-bit values give 113.7 and so 113.
        double sum = 0;
        for (std::uint32_t v : values) sum += c.clipBits == 8 ? v : v / 256.0;
        const auto mean = std::uint32_t(sum / double(values.size()));
        // The counter is read before the paste and compared afterwards, so beeps from earlier
        // cases do not matter.
        const std::uint64_t beeps = sl::BeepCount();

        const std::uint32_t length = w1->PasteFromClipboard(c.mode);
        std::vector<std::uint32_t> want = Ramp(1000, 0);
        for (std::uint32_t i = c.from; i <= c.to && c.from <= c.to; ++i) want[i] = mean;
        EXPECT_EQ(Channel(*w1->wave), want);
        // Making room for 0 frames would change nothing, so the insert reports failure with a
        // beep. The second call checks the direct way in and that window 2 keeps its length.
        if (c.mode == sl::PASTE_INSERT) {
            EXPECT_EQ(length, 0u);
            EXPECT_GT(sl::BeepCount(), beeps);
            EXPECT_FALSE(w1->fEditChange);
            EXPECT_TRUE(w2->fUndo);
            EXPECT_EQ(pair->UndoOwner(), 2);
            EXPECT_FALSE(sl::InsertFromClipboard(*pair, 0));
            EXPECT_EQ(w2->wave->length, 1000u);
            continue;
        }
        EXPECT_EQ(length, 1000u);
        EXPECT_EQ(sl::BeepCount(), beeps);
        EXPECT_TRUE(w1->fEditChange);
        EXPECT_EQ(pair->UndoOwner(), 1);
        EXPECT_FALSE(w2->fUndo);
        Undo();
        EXPECT_EQ(Channel(*w1->wave), Ramp(1000, 0));
    }
}

// A block from another X client may claim any rate. At 1 or 2 Hz its
// 100 KB of samples are billions of frames at the view's rate: the insert
// works that out first and refuses at once, with a beep, a length beyond
// 32-bit frame numbers or buffers beyond the memory there is (1 GB here),
// leaving both views as they were. Paste and repeated paste write only the
// range, so they go ahead; at 2^32 - 1 Hz the clip is one frame.
TEST_F(TwoViews, AClipOfAnExtremeRateIsWorkedOutBeforeAnythingIsMade) {
    struct Case {
        std::uint32_t rate;
        int mode;
        sl::InsertRefusal why;  // the insert's
        std::uint32_t length;   // Window1's afterwards
    };
    // 102391 samples at 1 Hz become 102391 * 44100 = 4515443100 frames, more than 32 bits can
    // number. At 2 Hz the 2257721550 frames can be numbered but need more than 1 GB. At 4294967295
    // Hz the same product divided by the rate is 1.05, so the insert adds one frame and the length
    // becomes 1001.
    const Case cases[] = {
        {1, sl::PASTE_INSERT, sl::InsertRefusal::TooLong, 1000},
        {2, sl::PASTE_INSERT, sl::InsertRefusal::NoMemory, 1000},
        {4294967295u, sl::PASTE_INSERT, sl::InsertRefusal::None, 1001},
        {1, sl::PASTE_OVERWRITE, sl::InsertRefusal::None, 1000},
        {2, sl::PASTE_REPEAT, sl::InsertRefusal::None, 1000},
        {4294967295u, sl::PASTE_OVERWRITE, sl::InsertRefusal::None, 1000},
    };
    // The 9 bytes of the header bring the block to exactly 102400 bytes.
    std::vector<std::uint32_t> samples(102400 - 9);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i * 7) % 256;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, mode " + std::to_string(c.mode));
        Load(Ramp(1000, 0), Ramp(1000, 50), 8, 44100);
        w1->selStart = w1->selEnd = 500;
        PutRaw(Block(8, c.rate, samples));
        const std::uint64_t beeps = sl::BeepCount();
        if (c.mode == sl::PASTE_INSERT) {
            sl::InsertRefusal why = sl::InsertRefusal::None;
            // The second argument is the memory the insert may count on, here 1 GB, so the refusal
            // does not depend on the machine the test runs on.
            const bool inserted = sl::InsertFromClipboard(*pair, 1ull << 30, &why);
            EXPECT_EQ(inserted, c.why == sl::InsertRefusal::None);
            EXPECT_EQ(why, c.why);
            EXPECT_EQ(w2->wave->length, c.length);
            if (!inserted) {
                EXPECT_GT(sl::BeepCount(), beeps);
                EXPECT_EQ(Channel(*w1->wave), Ramp(1000, 0));
                EXPECT_EQ(Channel(*w2->wave), Ramp(1000, 50));
                EXPECT_FALSE(w1->fEditChange || w2->fEditChange);
            }
        } else {
            EXPECT_EQ(w1->PasteFromClipboard(c.mode), c.length);
            EXPECT_EQ(sl::BeepCount(), beeps);
            // The converted values are not worked out here; it is enough that the paste wrote
            // something, and that the undo takes it back.
            EXPECT_NE(Channel(*w1->wave), Ramp(1000, 0));
            Undo();
            EXPECT_EQ(Channel(*w1->wave), Ramp(1000, 0));
        }
        EXPECT_EQ(w1->wave->length, c.length);
    }
}

// ---- insert ----------------------------------------------------------------------

TEST_F(TwoViews, InsertMakesRoomAndGivesTheOtherViewTheSameSilentGap) {
    for (std::uint16_t channels : {1, 2}) {
        SCOPED_TRACE(channels);
        Fill(*w1, 1000, 8, channels, 11025);
        SetChannel(*w1, 0, Ramp(1000, 0));
        if (channels == 2) SetChannel(*w1, 1, Ramp(1000, 7));
        // Shows the last channel, so the stereo pass puts the clip into channel 1 and leaves
        // channel 0 as the one that only gets the gap.
        w1->SetChannel(channels - 1);
        Fill(*w2, 1000, 8, 1, 11025);
        SetChannel(*w2, 0, Ramp(1000, 3));
        const auto clip = Ramp(50, 60);
        PutRaw(Block(8, 11025, clip));
        w1->selStart = w1->selEnd = 200;
        ASSERT_TRUE(sl::InsertFromClipboard(*pair, 0));
        ASSERT_EQ(w1->wave->length, 1050u);
        ASSERT_EQ(w2->wave->length, 1050u);
        // The cursor stays at the start of the inserted clip and does not move behind it.
        EXPECT_EQ(w1->selStart, 200u);
        EXPECT_EQ(w1->selEnd, 200u);
        const auto shown = Channel(*w1->wave, channels - 1);
        const auto w2Old = Ramp(1000, 3), other = Ramp(1000, 0);
        const auto old = channels == 2 ? Ramp(1000, 7) : Ramp(1000, 0);
        for (std::uint32_t i = 0; i < 1050; ++i) {
            // Old frames before 200 keep their place, frames 200..249 are the clip, and the rest
            // moves up by 50, so frame 250 holds old[200].
            const std::uint32_t want = i < 200 ? old[i] : i < 250 ? clip[i - 200] : old[i - 50];
            ASSERT_EQ(shown[i], want) << i;
            // Window 2 and the channel that is not shown get silence at 128 in the same 50 frames,
            // which keeps both views and both channels in step.
            const bool gap = i >= 200 && i < 250;
            const std::uint32_t from = i < 200 ? i : i - 50;
            ASSERT_EQ(w2->wave->DataRead(i, 0), gap ? 128u : w2Old[from]) << i;
            if (channels == 2) {
                ASSERT_EQ(w1->wave->DataRead(i, 0), gap ? 128u : other[from]) << i;
            }
        }
        // One undo takes the insert back in both views.
        Undo();
        EXPECT_EQ(Channel(*w1->wave, channels - 1), old);
        EXPECT_EQ(Channel(*w2->wave), Ramp(1000, 3));
    }
}

// A clip at another rate fills exactly its gap: the frame after the gap
// keeps its old value.
TEST_F(TwoViews, InsertWithRateConversionStaysInsideTheGap) {
    // 9 frames at twice the rate are 4.5 frames here, and the gap is cut to 4, so 20 frames become
    // 24.
    Load(Ramp(20, 100), Ramp(20, 0));
    PutRaw(Block(8, 22050, {10, 20, 30, 40, 50, 60, 70, 80, 90}));
    w1->selStart = w1->selEnd = 10;
    ASSERT_TRUE(sl::InsertFromClipboard(*pair, 0));
    ASSERT_EQ(w1->wave->length, 24u);
    const auto got = Channel(*w1->wave);
    // The first four values are means of pairs, such as (10 + 20) / 2 = 15. The ninth frame, 90,
    // has no partner and no room; the fifth value is the old frame 10, which was 110.
    EXPECT_EQ(std::vector<std::uint32_t>(got.begin() + 10, got.begin() + 15),
              (std::vector<std::uint32_t>{15, 35, 55, 75, 110}));
}

// ---- another program's WAV ------------------------------------------------------

using wavtest::Samples;
using wavtest::Wav;

// Another program's offer: `wav` under the MIME type `type` alone.
void PutForeign(const char* type, const Bytes& wav) {
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(type), ToQt(wav));
    QGuiApplication::clipboard()->setMimeData(mime);
}

// Takes the bit pattern of each float through memcpy and writes it low byte first, as a WAV stores
// it: 0.5 is 0x3F000000 and gives 0, 0, 0, 0x3F.
Bytes Floats(std::initializer_list<float> values) {
    Bytes b;
    for (float v : values) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        PutLE(b, u, 4);
    }
    return b;
}
struct ForeignCase {
    const char* name;
    const char* type;
    Bytes wav;
    std::uint16_t bits, channels, shown;  // of the view, at 11025 Hz
    std::vector<std::uint32_t> want;      // its shown channel after the paste at frame 0
};
void PrintTo(const ForeignCase& c, std::ostream* os) {
    *os << c.name << ": " << c.wav.size() << " bytes of " << c.type << " into " << c.bits << "-bit " << c.channels
        << " ch, channel " << c.shown << " shown";
}

class ForeignPasteTest : public TwoViews, public ::testing::WithParamInterface<ForeignCase> {};

// One channel of the WAV, the one the view shows, lands there; the other
// channel stays as it was.
TEST_P(ForeignPasteTest, PastesTheShownChannel) {
    // The view takes its length from the expected values. The cases ask for one frame more than
    // the WAV has, and that last frame shows that the paste stops where the clip does.
    const ForeignCase& c = GetParam();
    const auto length = std::uint32_t(c.want.size());
    const std::uint32_t centre = c.bits == 8 ? 128 : 32768;
    Fill(*w1, length, c.bits, c.channels, 11025);
    w1->SetChannel(c.shown);
    PutForeign(c.type, c.wav);
    EXPECT_TRUE(sl::ClipboardHasData());
    const std::uint64_t beeps = sl::BeepCount();
    EXPECT_EQ(w1->PasteFromClipboard(sl::PASTE_OVERWRITE), length);
    EXPECT_EQ(sl::BeepCount(), beeps);
    EXPECT_EQ(Channel(*w1->wave, c.shown), c.want);
    // 1 - shown is the other channel of a stereo view, and it has to be silent still.
    if (c.channels == 2) {
        EXPECT_EQ(Channel(*w1->wave, std::uint16_t(1 - c.shown)), std::vector<std::uint32_t>(length, centre));
    }
    Undo();
    EXPECT_EQ(Channel(*w1->wave, c.shown), std::vector<std::uint32_t>(length, centre));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForeignPasteTest,
    ::testing::Values(
        ForeignCase{"pcm8", "audio/wav", Wav(1, 1, 11025, 8, {10, 200, 0, 255}), 8, 1, 0, {10, 200, 0, 255, 128}},
        ForeignCase{"pcm16",
                    "audio/x-wav",
                    Wav(1, 1, 11025, 16, Samples({-32768, -1, 0, 32767}, 2)),
                    16,
                    1,
                    0,
                    {0, 32767, 32768, 65535, 32768}},
        ForeignCase{"pcm16_stereo_into_mono_gives_the_left",
                    "audio/vnd.wave",
                    Wav(1, 2, 11025, 16, Samples({100, -100, 200, -200}, 2)),
                    16,
                    1,
                    0,
                    {32868, 32968, 32768}},
        ForeignCase{"pcm16_stereo_right_shown",
                    "audio/wav",
                    Wav(1, 2, 11025, 16, Samples({100, -100, 200, -200}, 2)),
                    16,
                    2,
                    1,
                    {32668, 32568, 32768}},
        ForeignCase{"pcm8_mono_into_the_right_channel", "audio/wav", Wav(1, 1, 11025, 8, {1, 2}), 8, 2, 1, {1, 2, 128}},
        ForeignCase{"pcm8_at_twice_the_rate_averages_pairs",
                    "audio/wav",
                    Wav(1, 1, 22050, 8, {10, 20, 30, 50}),
                    8,
                    1,
                    0,
                    {15, 40, 128}},
        ForeignCase{"pcm24_rounds_halves_up_and_clamps",
                    "audio/wav",
                    Wav(1, 1, 11025, 24, Samples({128, 127, -128, -129, 0x7FFFFF}, 3)),
                    16,
                    1,
                    0,
                    {32769, 32768, 32768, 32767, 65535}},
        ForeignCase{"float32_right_channel",
                    "audio/x-wav",
                    Wav(3, 2, 11025, 32, Floats({0.5f, -0.25f, -1.0f, 1.0f})),
                    16,
                    2,
                    1,
                    {24576, 65535, 32768}},
        ForeignCase{
            "float32_into_8_bits", "audio/wav", Wav(3, 1, 11025, 32, Floats({0.5f, -1.0f})), 8, 1, 0, {192, 0, 128}},
        ForeignCase{"extensible_pcm16_right",
                    "audio/wav",
                    wavtest::Extensible(2, 11025, 16, Samples({1000, -1000, 2000, -2000}, 2)),
                    16,
                    2,
                    1,
                    {31768, 30768, 32768}},
        ForeignCase{"rf64_pcm16",
                    "audio/vnd.wave",
                    wavtest::Rf64(1, 11025, 16, Samples({5, -5}, 2)),
                    16,
                    1,
                    0,
                    {32773, 32763, 32768}},
        ForeignCase{"pcm16_three_channels_second_shown",
                    "audio/wav",
                    Wav(1, 3, 11025, 16, Samples({1, 2, 3, 4, 5, 6}, 2)),
                    16,
                    2,
                    1,
                    {32770, 32773, 32768}},
        ForeignCase{"data_chunk_cut_short_gives_the_frames_present",
                    "audio/wav",
                    wavtest::Riff({wavtest::Chunk("fmt ", wavtest::Fmt(1, 1, 11025, 16)),
                                   wavtest::Chunk("data", Samples({7, 8}, 2), false, 1000)}),
                    16,
                    1,
                    0,
                    {32775, 32776, 32768}}),
    [](const auto& info) { return std::string(info.param.name); });

// The insert and the repeated paste take the same clip: a stereo 16-bit WAV
// into 8-bit views, its left channel.
TEST_F(TwoViews, AForeignWavIsInsertedAndPastedRepeatedly) {
    // 10 * 256 - 32768 is the signed 16-bit sample that becomes 10 in an 8-bit view. The right
    // channel is 0, which would show up as 128 if it were taken or mixed in.
    const Bytes wav = Wav(1, 2, 11025, 16, Samples({10 * 256 - 32768, 0, 20 * 256 - 32768, 0}, 2));
    for (int mode : {sl::PASTE_INSERT, sl::PASTE_REPEAT}) {
        SCOPED_TRACE(mode);
        Load(Ramp(6, 100), Ramp(6, 50));
        PutForeign("audio/wav", wav);
        if (mode == sl::PASTE_INSERT) {
            w1->selStart = w1->selEnd = 2;
            ASSERT_TRUE(sl::InsertFromClipboard(*pair, 0));
            EXPECT_EQ(Channel(*w1->wave), (std::vector<std::uint32_t>{100, 101, 10, 20, 102, 103, 104, 105}));
            EXPECT_EQ(Channel(*w2->wave), (std::vector<std::uint32_t>{50, 51, 128, 128, 52, 53, 54, 55}));
        } else {
            // The range 1..5 has five frames and the clip two, so the third copy is cut after its
            // first frame.
            w1->selStart = 1, w1->selEnd = 5;
            EXPECT_EQ(w1->PasteFromClipboard(mode), 6u);
            EXPECT_EQ(Channel(*w1->wave), (std::vector<std::uint32_t>{100, 10, 20, 10, 20, 10}));
        }
        // After the insert the undo has to shorten both views again; after the repeated paste
        // window 2 was not touched and only has to be as before.
        Undo();
        EXPECT_EQ(Channel(*w1->wave), Ramp(6, 100));
        EXPECT_EQ(Channel(*w2->wave), Ramp(6, 50));
    }
}

// Data that is no readable WAV, or a WAV without samples: every kind of paste
// refuses it with a beep and changes nothing.
TEST_F(TwoViews, AForeignWavThatCannotBeReadBeepsAndChangesNothing) {
    using wavtest::Chunk;
    using wavtest::Fmt;
    using wavtest::Riff;
    // The rows fail at different points: no RIFF at all, a missing or short fmt chunk, no data
    // chunk after it, a rate or a channel count of 0, an unknown codec, and data that holds not
    // even one whole frame, such as one byte for 16 bits.
    const std::vector<std::pair<const char*, Bytes>> offers{
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"riff_without_fmt", Riff({Chunk("data", {1, 2, 3, 4})})},
        {"fmt_record_too_short", Riff({Chunk("fmt ", Bytes(10, 1)), Chunk("data", {1, 2})})},
        {"pcm16_without_data", Riff({Chunk("fmt ", Fmt(1, 1, 11025, 16))})},
        {"pcm16_data_before_fmt", Riff({Chunk("data", {1, 2}), Chunk("fmt ", Fmt(1, 1, 11025, 16))})},
        {"pcm8_rate_0", Wav(1, 1, 0, 8, {1, 2})},
        {"pcm8_no_samples", Wav(1, 1, 11025, 8, {})},
        {"pcm16_one_byte", Wav(1, 1, 11025, 16, {1})},
        {"float_without_data", Riff({Chunk("fmt ", Fmt(3, 1, 11025, 32))})},
        {"unknown_codec", Wav(0x1234, 1, 11025, 16, {1, 2, 3, 4})},
        {"zero_channels", Wav(1, 0, 11025, 16, {1, 2, 3, 4})},
    };
    for (const auto& [name, wav] : offers) {
        for (int mode : {sl::PASTE_OVERWRITE, sl::PASTE_REPEAT, sl::PASTE_INSERT}) {
            SCOPED_TRACE(std::string(name) + " mode " + std::to_string(mode));
            Load(Ramp(10, 0), Ramp(10, 50));
            w1->selStart = w1->selEnd = 2;
            PutForeign("audio/wav", wav);
            // The check looks only at which formats are offered, not at their contents. So it says
            // yes here, and the paste itself has to find out that the data cannot be read.
            EXPECT_TRUE(sl::ClipboardHasData());
            const std::uint64_t beeps = sl::BeepCount();
            if (mode == sl::PASTE_INSERT) {
                EXPECT_FALSE(sl::InsertFromClipboard(*pair, 0));
            } else {
                EXPECT_EQ(w1->PasteFromClipboard(mode), 0u);
            }
            // The beep is how the refusal shows itself to the user, so it is checked in each mode
            // together with the unchanged views.
            EXPECT_GT(sl::BeepCount(), beeps);
            EXPECT_EQ(Channel(*w1->wave), Ramp(10, 0));
            EXPECT_EQ(Channel(*w2->wave), Ramp(10, 50));
            EXPECT_FALSE(w1->fEditChange || w2->fEditChange);
        }
    }
}

// Our own block keeps priority over a WAV offered beside it.
TEST_F(TwoViews, ThePrivateBlockComesBeforeAWavBesideIt) {
    // The WAV is set first and holds other values, so taking the first format in the list, or
    // preferring WAV, would put 9s into the view.
    Load(std::vector<std::uint32_t>(4, 128), {0});
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1("audio/wav"), ToQt(Wav(1, 1, 11025, 8, {9, 9, 9})));
    mime->setData(sl::kClipFormat, ToQt(Block(8, 11025, {1, 2, 3})));
    QGuiApplication::clipboard()->setMimeData(mime);
    EXPECT_EQ(w1->PasteFromClipboard(sl::PASTE_OVERWRITE), 4u);
    EXPECT_EQ(Channel(*w1->wave), (std::vector<std::uint32_t>{1, 2, 3, 128}));
}

// ---- cut ---------------------------------------------------------------------------

TEST_F(TwoViews, CutCopiesTheShownChannelAndDeletesFromBoth) {
    struct Case {
        std::uint32_t s1, e1, s2, e2;
        bool done;
        std::uint32_t lo, hi;
    };
    // 100..199 is cut as selected. With a cursor at 300 in window 1 and 100..500 in window 2, the
    // cut starts at the cursor and ends with the selection, giving 300..500. A cursor on the last
    // frame cuts that one frame, and 0..9 against 20..30 has nothing in common.
    for (const Case c : {Case{100, 199, 0, 0, true, 100, 199}, Case{300, 300, 100, 500, true, 300, 500},
                         Case{999, 999, 0, 0, true, 999, 999}, Case{0, 9, 20, 30, false, 0, 0}}) {
        SCOPED_TRACE(c.s1);
        Fill(*w1, 1000, 8, 2, 11025);
        SetChannel(*w1, 0, Ramp(1000, 0));
        SetChannel(*w1, 1, Ramp(1000, 9));
        w1->SetChannel(1);
        Fill(*w2, 1000, 8, 1, 11025);
        SetChannel(*w2, 0, Ramp(1000, 5));
        w1->selStart = c.s1, w1->selEnd = c.e1;
        w2->selStart = c.s2, w2->selEnd = c.e2;
        // Puts a small known block on the clipboard first, to show that a refused cut does not
        // replace what was there.
        PutRaw(Block(8, 1, {1}));
        // The second argument names the view whose shown channel goes to the clipboard; the frames
        // are deleted from both views of the pair.
        EXPECT_EQ(sl::CutToClipboard(*pair, *w1), c.done);
        if (!c.done) {
            EXPECT_EQ(ClipboardBlock(), Block(8, 1, {1}));
            EXPECT_EQ(w1->wave->length, 1000u);
            EXPECT_EQ(w2->wave->length, 1000u);
            continue;
        }
        const auto ramp9 = Ramp(1000, 9);
        // hi is the last frame of the range itself, so the end iterator needs the extra 1.
        EXPECT_EQ(ClipboardBlock(),
                  Block(8, 11025, std::vector<std::uint32_t>(ramp9.begin() + c.lo, ramp9.begin() + c.hi + 1)));
        // Takes the vector by value, so the ramps it is called with stay whole and the same range
        // can be erased from each.
        auto cut = [&](std::vector<std::uint32_t> v) {
            v.erase(v.begin() + c.lo, v.begin() + c.hi + 1);
            return v;
        };
        // Both channels of window 1 and the one of window 2 lose the same frames, although only
        // channel 1 was copied; otherwise the channels and views would no longer line up.
        EXPECT_EQ(Channel(*w1->wave, 1), cut(ramp9));
        EXPECT_EQ(Channel(*w1->wave, 0), cut(Ramp(1000, 0)));
        EXPECT_EQ(Channel(*w2->wave), cut(Ramp(1000, 5)));
        // The marked frames are gone, so window 1 is left with a cursor at the start of the
        // buffer.
        EXPECT_EQ(w1->selStart, 0u);
        EXPECT_EQ(w1->selEnd, 0u);
    }
}

}  // namespace
