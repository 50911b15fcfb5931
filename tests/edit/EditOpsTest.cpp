// Editing operations of the view and the undo each one takes.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstdio>
#include <functional>
#include <string>

#include "EditFixture.h"
#include "document/Arithmetic.h"
#include "platform/Beep.h"
#include "view/Clipboard.h"

using namespace edit_test;

namespace {

struct DeleteCase {
    const char* name;
    std::uint32_t length;
    std::uint32_t s1, e1;  // Window1's selection (equal: cursor)
    std::uint32_t s2, e2;  // Window2's
    bool done;
    std::uint32_t lo, hi;  // frames removed from both
};
void PrintTo(const DeleteCase& c, std::ostream* os) {
    *os << c.name << ": " << c.length << " frames, Window1 " << c.s1 << ".." << c.e1 << ", Window2 " << c.s2 << ".."
        << c.e2;
}

class DeleteTest : public TwoViews, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteTest, RemovesTheIntersectionFromBothViews) {
    const DeleteCase& c = GetParam();
    // The ramps start 100 apart, so the views hold different values at the same frame and a mix-up
    // between them shows.
    const auto v1 = Ramp(c.length, 0), v2 = Ramp(c.length, 100);
    Load(v1, v2);
    w1->selStart = c.s1, w1->selEnd = c.e1;
    w2->selStart = c.s2, w2->selEnd = c.e2;
    ASSERT_EQ(pair->Delete(), c.done);
    // Takes a copy of the original and cuts out [lo, hi + 1), or returns it whole for a refused
    // delete. With 10..19 removed from 100 frames, 90 remain.
    auto expect = [&](std::vector<std::uint32_t> v) {
        if (c.done) v.erase(v.begin() + c.lo, v.begin() + c.hi + 1);
        return v;
    };
    EXPECT_EQ(Channel(*w1->wave), expect(v1));
    EXPECT_EQ(Channel(*w2->wave), expect(v2));
    if (!c.done) return;
    EXPECT_EQ(w1->selStart, 0u);
    EXPECT_EQ(w1->selEnd, 0u);
    EXPECT_TRUE(w1->fEditChange && w2->fEditChange);
    // Both hold whole-buffer undos: one undo restores both; a second redoes.
    Undo();
    EXPECT_EQ(Channel(*w1->wave), v1);
    EXPECT_EQ(Channel(*w2->wave), v2);
    Undo();
    EXPECT_EQ(Channel(*w1->wave), expect(v1));
    EXPECT_EQ(Channel(*w2->wave), expect(v2));
}

// A cursor counts as the range up to the last frame, then the two ranges are intersected: a cursor
// at 300 of 1000 gives 300..999, which with 100..500 leaves 300..500. Frame 0 is kept so that no
// buffer becomes empty: 0..49 removes 1..49, and a buffer of one frame is refused.
INSTANTIATE_TEST_SUITE_P(Cases, DeleteTest,
                         ::testing::Values(DeleteCase{"everything_keeps_frame0", 50, 0, 49, 0, 49, true, 1, 49},
                                           DeleteCase{"cursor_against_selection", 1000, 300, 300, 100, 500, true, 300,
                                                      500},
                                           DeleteCase{"selection_against_whole", 100, 10, 19, 0, 0, true, 10, 19},
                                           DeleteCase{"cursor_to_end_whole", 100, 0, 0, 0, 0, true, 1, 99},
                                           DeleteCase{"disjoint", 100, 0, 9, 20, 30, false, 0, 0},
                                           DeleteCase{"one_frame_buffer", 1, 0, 0, 0, 0, false, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TwoViews, DeleteRangeClampsBeyondTheEnd) {
    Load(Ramp(10, 0), Ramp(10, 0));
    // The end is cut back to frame 9, so frames 8 and 9 go and eight stay.
    ASSERT_TRUE(w1->DeleteRange(8, 500));
    EXPECT_EQ(Channel(*w1->wave), Ramp(8, 0));
}

TEST_F(TwoViews, EraseSilencesTheRangeOfTheShownChannelOnly) {
    struct Case {
        std::uint32_t s, e, lo, hi;
    };
    for (const Case c : {Case{5, 5, 5, 19}, Case{3, 7, 3, 7}}) {
        SCOPED_TRACE(c.s);
        Fill(*w1, 20, 8, 2, 11025);
        SetChannel(*w1, 0, Ramp(20, 1));
        SetChannel(*w1, 1, Ramp(20, 50));
        w1->SetChannel(1);
        w1->selStart = c.s, w1->selEnd = c.e;
        w1->Erase();
        auto expect = Ramp(20, 50);
        for (std::uint32_t i = c.lo; i <= c.hi; ++i) expect[i] = 128;
        EXPECT_EQ(Channel(*w1->wave, 1), expect);
        EXPECT_EQ(Channel(*w1->wave, 0), Ramp(20, 1));
        EXPECT_TRUE(w1->fEditChange);
        Undo();
        EXPECT_EQ(Channel(*w1->wave, 1), Ramp(20, 50));
    }
}

TEST_F(TwoViews, EraseOnSixteenBitsWritesTheCentre) {
    Load({0, 65535, 1000}, {0, 0, 0}, 16);
    // No selection is set, so the expected result relies on a freshly loaded view having its
    // cursor at frame 0, which reaches all three frames.
    w1->Erase();
    EXPECT_EQ(Channel(*w1->wave), (std::vector<std::uint32_t>{32768, 32768, 32768}));
}

TEST_F(TwoViews, ReverseIsUndoneAndRedoneByTheToggle) {
    Load(Ramp(10, 0), Ramp(10, 0));
    w1->ReverseRange(7, 2, 0);  // unordered ends
    const std::vector<std::uint32_t> reversed{0, 1, 7, 6, 5, 4, 3, 2, 8, 9};
    EXPECT_EQ(Channel(*w1->wave), reversed);
    Undo();
    EXPECT_EQ(Channel(*w1->wave), Ramp(10, 0));
    Undo();
    EXPECT_EQ(Channel(*w1->wave), reversed);
}

TEST_F(TwoViews, EditInWindow2DiscardsTheUndoOfWindow1) {
    Load(Ramp(10, 0), Ramp(10, 0));
    w1->Erase();
    EXPECT_TRUE(w1->fUndo);
    // The edit is made on Window2 while Window1 is still the active view, so Undo has to follow
    // the last edit and not the active window. Window1's erase can then no longer be taken back.
    w2->ReverseRange(0, 9, 0);
    EXPECT_FALSE(w1->fUndo);
    Undo();
    EXPECT_EQ(Channel(*w2->wave), Ramp(10, 0));
    EXPECT_EQ(Channel(*w1->wave), std::vector<std::uint32_t>(10, 128));
}

TEST_F(TwoViews, SelectAllTogglesWithTheCursorAtZero) {
    Load(Ramp(10, 0), Ramp(10, 0));
    w1->selStart = w1->selEnd = 4;
    w1->SelectAll();
    EXPECT_EQ(w1->selStart, 0u);
    EXPECT_EQ(w1->selEnd, 9u);
    // With the whole buffer already selected, the second call drops the selection and leaves the
    // cursor at 0, not back at 4.
    w1->SelectAll();
    EXPECT_EQ(w1->selStart, 0u);
    EXPECT_EQ(w1->selEnd, 0u);
}

TEST_F(TwoViews, ScaleAmplitudeAroundTheCentre) {
    struct Case {
        std::uint16_t bits;
        double factor;
        bool all;
        std::vector<std::uint32_t> in, out0, out1;  // channel 1 shown
    };
    // Each result is centre + (value - centre) * factor, clamped to the width and truncated. In 8
    // bits with factor 2, 200 gives 272, stored as 255, and 100 gives 72; in 16 bits with 0.5,
    // 65535 gives 49151.5, stored as 49151. The 1e300 row needs the clamp before the conversion to
    // an integer, because an out-of-range double has no defined integer value; 128 stays, its
    // distance from the centre being 0.
    const std::vector<Case> cases{
        {8, 2.0, false, {200, 100, 128}, {200, 100, 128}, {255, 72, 128}},
        {8, 2.0, true, {200, 100, 128}, {255, 72, 128}, {255, 72, 128}},
        {8, -1.0, true, {200, 100, 0}, {56, 156, 255}, {56, 156, 255}},
        {16, 0.5, false, {65535, 0, 40000}, {65535, 0, 40000}, {49151, 16384, 36384}},
        {8, 1e300, true, {200, 100, 128}, {255, 0, 128}, {255, 0, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        Fill(*w1, 3, c.bits, 2, 11025);
        SetChannel(*w1, 0, c.in);
        SetChannel(*w1, 1, c.in);
        w1->SetChannel(1);
        w1->ScaleAmplitude(c.factor, c.all);
        EXPECT_EQ(Channel(*w1->wave, 0), c.out0);
        EXPECT_EQ(Channel(*w1->wave, 1), c.out1);
        Undo();
        EXPECT_EQ(Channel(*w1->wave, 0), c.in);
        EXPECT_EQ(Channel(*w1->wave, 1), c.in);
    }
}

TEST_F(TwoViews, ChangeLengthGrowsAtThePositionAndShrinksAtTheEnd) {
    struct Case {
        std::uint32_t n, p;
        std::vector<std::uint32_t> out;
    };
    // Growing puts silence before frame p: with p 2 it lands between the values 2 and 3, with p 5
    // it is appended. Shrinking to 3 drops frames from the end even though p is 0. An equal length
    // changes no sample but still has to take an undo, as the flag check below covers it too.
    const std::vector<Case> cases{
        {7, 5, {1, 2, 3, 4, 5, 128, 128}},
        {7, 2, {1, 2, 128, 128, 3, 4, 5}},
        {3, 0, {1, 2, 3}},
        {5, 0, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n * 100 + c.p);
        Load({1, 2, 3, 4, 5}, {0, 0, 0, 0, 0});
        w1->selStart = 1, w1->selEnd = 4;
        ASSERT_TRUE(w1->ChangeLength(c.n, c.p));
        EXPECT_EQ(Channel(*w1->wave), c.out);
        // The selection 1..4 must stay inside the buffer: with 3 frames left, its end may be at
        // most 2.
        EXPECT_LE(w1->selEnd, c.n - 1);
        EXPECT_TRUE(w1->fUndo && w1->fUndoSwap && w1->fEditChange);
        w1->Undo();
        EXPECT_EQ(Channel(*w1->wave), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
    }
}

TEST_F(TwoViews, ConvertFormatLengthsAndWidths) {
    struct Case {
        std::uint16_t bits0;
        std::uint32_t rate0, length0;
        std::uint16_t bits1;
        std::uint32_t rate1, length1;
        std::uint32_t in, out;  // a constant value before and after
    };
    // Lengths follow the rate and are not cut short: 1000 * 8000 / 11025 = 725.6 gives 726. Going
    // to 8 bits, 65535 becomes its high byte 255; going to 16 bits, 255 becomes 255 * 256 = 65280.
    const std::vector<Case> cases{
        {8, 11025, 1000, 8, 22050, 2000, 77, 77},
        {8, 11025, 1000, 8, 8000, 726, 77, 77},
        {16, 11025, 10, 8, 11025, 10, 65535, 255},
        {8, 11025, 10, 16, 11025, 10, 255, 65280},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate1 + c.bits1);
        Load(std::vector<std::uint32_t>(c.length0, c.in), {0}, c.bits0, c.rate0);
        w1->selStart = 3, w1->selEnd = 5;
        ASSERT_TRUE(w1->ConvertFormat(c.bits1, 1, c.rate1));
        ASSERT_EQ(w1->wave->length, c.length1);
        EXPECT_EQ(w1->wave->bits, c.bits1);
        EXPECT_EQ(w1->wave->rate, c.rate1);
        EXPECT_EQ(w1->wave->DataRead(c.length1 / 2, 0), c.out);
        EXPECT_EQ(w1->selStart, 0u);
        EXPECT_EQ(w1->selEnd, 0u);
        w1->Undo();
        EXPECT_EQ(w1->wave->length, c.length0);
        EXPECT_EQ(w1->wave->DataRead(0, 0), c.in);
    }
}

TEST_F(TwoViews, StereoToMonoTakesTheMeanOfTheChannels) {
    Fill(*w1, 3, 8, 2, 11025);
    SetChannel(*w1, 0, {100, 0, 255});
    SetChannel(*w1, 1, {200, 255, 255});
    // Channel 1 is shown but mono has no such channel, so the conversion has to move the view to
    // channel 0.
    w1->SetChannel(1);
    ASSERT_TRUE(w1->ConvertFormat(8, 1, 11025));
    EXPECT_EQ(w1->wave->channels, 1);
    EXPECT_EQ(w1->channel, 0);
    EXPECT_EQ(Channel(*w1->wave), (std::vector<std::uint32_t>{150, 127, 255}));
    // Mono to stereo: channel 0 filled, channel 1 silent.
    ASSERT_TRUE(w1->ConvertFormat(8, 2, 11025));
    EXPECT_EQ(Channel(*w1->wave, 0), (std::vector<std::uint32_t>{150, 127, 255}));
    EXPECT_EQ(Channel(*w1->wave, 1), (std::vector<std::uint32_t>{128, 128, 128}));
}

TEST_F(TwoViews, ConvertFormatRefusesALengthBeyondFrameNumbers) {
    // 20000 frames at 11025 Hz would be 7.3 G frames at 4 GHz.
    Load(Ramp(20000, 0), {0}, 8, 11025);
    const auto beeps = sl::BeepCount();
    EXPECT_FALSE(w1->ConvertFormat(8, 1, 4000000000u));
    EXPECT_EQ(Channel(*w1->wave), Ramp(20000, 0));
    EXPECT_GT(sl::BeepCount(), beeps);
}

// Lowers the address-space limit so that any allocation beyond `headroom`
// bytes fails, as on a machine that has run out of memory.
class AddressSpaceCap {
public:
    // Adds headroom to the address space in use at this moment, so the cap must be built right
    // before the operation. Failure shows in ok(), which a test has to check, or the operation
    // might run without a limit.
    explicit AddressSpaceCap(std::size_t headroom) {
        getrlimit(RLIMIT_AS, &old_);
        unsigned long pages = 0;
        // The first number in statm is the total virtual size in pages, the same quantity that
        // RLIMIT_AS limits.
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        rlimit capped = old_;
        // Just the soft limit is lowered. The hard limit stays, so the destructor may raise the
        // soft one again without privileges.
        capped.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + headroom;
        // With pages at 0 the cap would be the headroom alone, unrelated to what the process
        // already uses, so no limit is set.
        ok_ = pages > 0 && setrlimit(RLIMIT_AS, &capped) == 0;
    }
    ~AddressSpaceCap() { setrlimit(RLIMIT_AS, &old_); }
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    bool ok_ = false;
};

// An operation whose new buffer cannot be allocated leaves both views'
// buffers and undo copies as they were and beeps.
TEST_F(TwoViews, FailedAllocationLeavesTheBuffers) {
    constexpr std::uint32_t kFrames = 4 << 20;  // 16 MB of 16-bit stereo
    struct Case {
        const char* name;
        std::function<bool(TWnd1&, TWnd1&, sl::DocumentPair&)> op;
    };
    // Each op has to need a block larger than the 4 MB of headroom, and returns whether it
    // succeeded. The selection 0..9 set for the delete would take frames 1..9 out of both views.
    const std::vector<Case> cases{
        {"delete", [](TWnd1& a, TWnd1&, sl::DocumentPair& p) { return a.selStart = 0, a.selEnd = 9, p.Delete(); }},
        {"change_length", [](TWnd1& a, TWnd1&, sl::DocumentPair&) { return a.ChangeLength(kFrames + 10, kFrames); }},
        {"convert_rate", [](TWnd1& a, TWnd1&, sl::DocumentPair&) { return a.ConvertFormat(16, 2, a.wave->rate * 2); }},
        // Mono at four times the rate needs twice the stereo buffer's memory.
        {"convert_to_mono",
         [](TWnd1& a, TWnd1&, sl::DocumentPair&) { return a.ConvertFormat(16, 1, a.wave->rate * 4); }},
        {"wavelength", [](TWnd1&, TWnd1&, sl::DocumentPair& p) { return p.ChangeWavelength(1.0, 2.0); }},
        {"insert", [](TWnd1&, TWnd1&, sl::DocumentPair& p) { return sl::InsertFromClipboard(p, 0); }},
    };
    // A small clip for the insert.
    QByteArray block("\x10\x0d\x00\x00\x00\x11\x2b\x00\x00\x01\x00\x02\x00", 13);
    // The clipboard takes ownership in setMimeData, so the test does not delete the object.
    auto* mime = new QMimeData;
    mime->setData(sl::kClipFormat, block);
    QGuiApplication::clipboard()->setMimeData(mime);

    // Large blocks come straight from the system and go back to it when
    // freed, so no freed memory can serve the allocations under the cap.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fill(*w1, kFrames, 16, 2, 44100);
        SetChannel(*w1, 0, Ramp(1000, 0, 60000));
        Fill(*w2, kFrames, 16, 1, 44100);
        // Control of magnitude 1 with the factor 2: the wavelength change keeps the length.
        for (std::uint32_t i = 0; i < kFrames; ++i) w2->wave->DataWrite(i, 0, 49152);
        w1->selStart = 0, w1->selEnd = 99;
        w1->Erase();  // an undo that must survive
        w1->selStart = w1->selEnd = 0;
        // Kept to compare pointers: a failed operation has to leave the very same buffer objects,
        // not equal copies. The undo and the beep count are read after Erase, so they describe the
        // state just before the operation.
        WaveData* before1 = w1->wave;
        WaveData* before2 = w2->wave;
        const auto undo1 = w1->waveUndo;
        const auto beeps = sl::BeepCount();
        bool result;
        {
            // The inner block lifts the cap before the checks run. The 4 MB of headroom is less
            // than even Window2's 8 MB mono buffer.
            AddressSpaceCap cap(4 << 20);
            ASSERT_TRUE(cap.ok());
            result = c.op(*w1, *w2, *pair);
        }
        EXPECT_FALSE(result);
        EXPECT_GT(sl::BeepCount(), beeps);
        EXPECT_EQ(w1->wave, before1);
        EXPECT_EQ(w2->wave, before2);
        EXPECT_EQ(w1->waveUndo, undo1);
        EXPECT_EQ(w1->wave->length, kFrames);
        EXPECT_EQ(w2->wave->length, kFrames);
        EXPECT_EQ(w1->wave->DataRead(100, 0), 100u);
        EXPECT_EQ(w2->wave->DataRead(5, 0), 49152u);
        ASSERT_TRUE(w1->fUndo);
        // Shows that the kept undo still works: frame 50 was silenced by the erase and gets its 50
        // back.
        Undo();
        EXPECT_EQ(w1->wave->DataRead(50, 0), 50u);
    }
}

}  // namespace

namespace {

// When only the second view's new buffer cannot be made, the first view is
// left (or put back) as it was, so the two views keep their lengths.
TEST_F(TwoViews, SecondViewFailingLeavesTheFirstUnchanged) {
    constexpr std::uint32_t kBig = 4 << 20;  // 8 MB of 16-bit mono
    struct Case {
        const char* name;
        std::uint32_t length1;
        std::function<bool(TWnd1&, TWnd1&, sl::DocumentPair&)> op;
    };
    // Delete and cut need about 2 KB for Window1's new buffer, which fits under the cap, and
    // nearly 8 MB for Window2's, which does not. For the insert Window1 is as large as Window2.
    const std::vector<Case> cases{
        {"delete", 1000, [](TWnd1&, TWnd1&, sl::DocumentPair& p) { return p.Delete(); }},
        {"cut", 1000, [](TWnd1& a, TWnd1&, sl::DocumentPair& p) { return sl::CutToClipboard(p, a); }},
        {"insert", kBig, [](TWnd1&, TWnd1&, sl::DocumentPair& p) { return sl::InsertFromClipboard(p, 0); }},
    };
    // A fixed threshold also stops glibc from raising it as large blocks are freed.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Window1 last: its undo copy (one channel of its length) can take
        // its new buffer, while Window2's was discarded and a new block is needed.
        Fill(*w2, kBig, 16, 1, 44100);
        // A marker outside the frames 100..199 to be removed: had Window2 been cut, it would have
        // moved to frame 400.
        w2->wave->DataWrite(500, 0, 7);
        Fill(*w1, c.length1, 16, 1, 44100);
        SetChannel(*w1, 0, Ramp(1000, 0, 60000));
        auto* mime = new QMimeData;
        // The length 13 is given because the data holds zero bytes, at which a plain C string
        // would end.
        mime->setData(sl::kClipFormat, QByteArray("\x10\x0d\x00\x00\x00\x44\xac\x00\x00\x01\x00\x02\x00", 13));
        QGuiApplication::clipboard()->setMimeData(mime);
        w1->selStart = 100, w1->selEnd = 199;
        bool result;
        {
            AddressSpaceCap cap(2 << 20);
            ASSERT_TRUE(cap.ok());
            result = c.op(*w1, *w2, *pair);
        }
        EXPECT_FALSE(result);
        // Asserted, because copying the first 1000 values below would run past the end of a
        // shorter buffer.
        ASSERT_EQ(w1->wave->length, c.length1);
        const auto got = Channel(*w1->wave);
        EXPECT_EQ(std::vector<std::uint32_t>(got.begin(), got.begin() + 1000), Ramp(1000, 0, 60000));
        EXPECT_EQ(w2->wave->length, kBig);
        EXPECT_EQ(w2->wave->DataRead(500, 0), 7u);
        // Whatever undo the first view still offers must not swap in a wrong buffer.
        Undo();
        EXPECT_EQ(w1->wave->length, c.length1);
    }
}

}  // namespace
