// Arithmetic between the two views: the value of each combination, the
// common range, the range undo, and the wavelength change with its undo.
#include "EditFixture.h"
#include "document/Arithmetic.h"

using namespace edit_test;

namespace {

// One row of the table: a and b are the single samples of window 1 and window 2, f1 and f2 scale
// their deviations from the centre (128 for 8 bits, 32768 for 16 bits), and want is the sample
// window 1 holds after the write.
struct ValueCase {
    const char* name;
    int type;
    std::uint16_t bits;
    std::uint32_t a, b;
    double f1, f2;
    std::uint32_t want;  // after the clamp
};
// GoogleTest finds this overload through the namespace of ValueCase and uses it when a case fails.
// Without it the message would show the raw bytes of the struct.
void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.name << ": type " << c.type << ", " << c.bits << "-bit, a " << c.a << ", b " << c.b << ", factors " << c.f1
        << " and " << c.f2 << " -> " << c.want;
}

class CombineValueTest : public TwoViews, public ::testing::WithParamInterface<ValueCase> {};

// Through the real operation on two one-frame views, so the clamp and the
// write are part of what is checked.
TEST_P(CombineValueTest, WritesTheCombinedValueIntoWindow1) {
    // The buffers hold one frame, so a single DataRead shows the whole result. Window 2 is only a
    // source and has to keep b, and the undo has to bring back a rather than the clamped value.
    const ValueCase& c = GetParam();
    Load({c.a}, {c.b}, c.bits);
    ASSERT_TRUE(pair->Combine(c.type, c.f1, c.f2));
    EXPECT_EQ(w1->wave->DataRead(0, 0), c.want);
    EXPECT_EQ(w2->wave->DataRead(0, 0), c.b);
    EXPECT_TRUE(w1->fEditChange);
    Undo();
    EXPECT_EQ(w1->wave->DataRead(0, 0), c.a);
}

// Each value is worked out on deviations from the centre. For add_factors, 7232 * 2 + (-2768) *
// 0.5 = 13080, plus 32768 gives 45848. For and_signs_of_the_raw_values, +22 and -28 differ in sign
// before f2 = -1 turns the second positive, so the result is the centre. For multiply, 64 * 64 /
// 128 = 32 gives 160. For multiply_truncates_the_product, 1 * -65 / 128 is about -0.51 and is cut
// to 0 before the centre is added, so the result is 128 and not 127.
INSTANTIATE_TEST_SUITE_P(
    Cases, CombineValueTest,
    ::testing::Values(ValueCase{"overwrite", sl::COMBINE_OVERWRITE, 8, 10, 200, 1, 1, 200},
                      ValueCase{"overwrite_half", sl::COMBINE_OVERWRITE, 8, 10, 200, 1, 0.5, 164},
                      ValueCase{"overwrite_half_negative", sl::COMBINE_OVERWRITE, 8, 10, 27, 1, 0.5,
                                77},  // trunc(77.5)
                      ValueCase{"add_clamped", sl::COMBINE_ADD, 8, 200, 200, 1, 1, 255},
                      ValueCase{"add_low_clamped", sl::COMBINE_ADD, 8, 20, 20, 1, 1, 0},
                      ValueCase{"add_factors", sl::COMBINE_ADD, 16, 40000, 30000, 2, 0.5, 45848},
                      ValueCase{"and_opposite_signs", sl::COMBINE_AND, 8, 150, 100, 1, 1, 128},
                      ValueCase{"and_smaller_deviation", sl::COMBINE_AND, 8, 150, 140, 1, 1, 140},
                      ValueCase{"and_tie_to_window1", sl::COMBINE_AND, 8, 150, 150, 1, -1, 150},
                      ValueCase{"and_signs_of_the_raw_values", sl::COMBINE_AND, 8, 150, 100, 1, -1, 128},
                      ValueCase{"or_larger_deviation", sl::COMBINE_OR, 8, 150, 100, 1, 1, 100},
                      ValueCase{"or_window1_larger", sl::COMBINE_OR, 8, 180, 100, 1, 1, 180},
                      ValueCase{"or_tie_to_window2", sl::COMBINE_OR, 8, 150, 106, 1, 1, 106},
                      ValueCase{"multiply", sl::COMBINE_MULTIPLY, 8, 192, 192, 1, 1, 160},
                      ValueCase{"multiply_opposite", sl::COMBINE_MULTIPLY, 8, 192, 64, 1, 1, 96},
                      ValueCase{"multiply_truncates_the_product", sl::COMBINE_MULTIPLY, 8, 129, 63, 1, 1, 128},
                      ValueCase{"multiply_16bit", sl::COMBINE_MULTIPLY, 16, 49152, 16384, 1, 2, 16384},
                      // The product beyond the 32-bit range once the centre is added.
                      ValueCase{"multiply_beyond_32_bits", sl::COMBINE_MULTIPLY, 16, 65535, 65535, 1e5, 1e5, 65535},
                      ValueCase{"multiply_beyond_32_bits_low", sl::COMBINE_MULTIPLY, 8, 255, 0, 1e5, 1e5, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Calls the formula directly with the centre as the fourth argument, since a result such as 128 +
// 72 + 72 = 272 cannot be seen in an 8-bit buffer.
TEST(CombineValue, FormulasBeforeTheClamp) {
    // 8 bits, centre 128: the raw results the clamp then limits.
    EXPECT_EQ(sl::CombineValue(sl::COMBINE_ADD, 200, 200, 128, 1, 1), 272);
    // Both deviations are 127 * 2 = 254, and 254 * 254 / 128 = 504.03 is cut to 504.
    EXPECT_EQ(sl::CombineValue(sl::COMBINE_MULTIPLY, 255, 255, 128, 2, 2), 128 + 504);
    // A result beyond the signed 32-bit range stops at its largest value, so the later clamp still
    // gets a positive number to limit.
    EXPECT_EQ(sl::CombineValue(sl::COMBINE_OVERWRITE, 0, 255, 128, 1, 1e300), 2147483647);
    EXPECT_EQ(sl::CombineValue(sl::COMBINE_MULTIPLY, 255, 255, 128, 1e5, 1e5), 2147483647);
    // 99 is none of the combine types used here; the value of window 1 comes back unchanged.
    EXPECT_EQ(sl::CombineValue(99, 17, 255, 128, 1, 1), 17);
}

// A selection in one view limits the operation by itself, two selections limit it to their
// overlap, and two bare cursors mean the whole buffer.
TEST_F(TwoViews, CombineCoversOnlyTheCommonRange) {
    Load(std::vector<std::uint32_t>(300, 100), std::vector<std::uint32_t>(300, 200));
    struct Case {
        std::uint32_t s1, e1, s2, e2;
        bool done;
        std::uint32_t lo, hi;
    };
    // 0..99 and 200..299 share no frame, so nothing is done. 50..150 and 100..200 share 100..150.
    // The last row has a cursor at 5 in window 1, yet the range starts at 0: a cursor does not cut
    // off the frames before it.
    for (const Case c :
         {Case{0, 99, 200, 299, false, 0, 0}, Case{10, 19, 0, 0, true, 10, 19}, Case{0, 0, 250, 260, true, 250, 260},
          Case{50, 150, 100, 200, true, 100, 150}, Case{5, 5, 0, 0, true, 0, 299}}) {
        SCOPED_TRACE(c.s1 * 1000 + c.s2);
        // Each case needs fresh buffers because the one before may have overwritten part of window
        // 1.
        Load(std::vector<std::uint32_t>(300, 100), std::vector<std::uint32_t>(300, 200));
        w1->selStart = c.s1, w1->selEnd = c.e1;
        w2->selStart = c.s2, w2->selEnd = c.e2;
        EXPECT_EQ(pair->Combine(sl::COMBINE_OVERWRITE, 1, 1), c.done);
        std::vector<std::uint32_t> want(300, 100);
        if (c.done)
            for (std::uint32_t i = c.lo; i <= c.hi; ++i) want[i] = 200;
        // Comparing the whole channel catches a frame written outside the range as well as one
        // missed inside it.
        EXPECT_EQ(Channel(*w1->wave), want);
        EXPECT_EQ(w1->fEditChange, c.done);
    }
}

// Window 1 is stereo with channel 1 shown and window 2 is mono, so taking the same channel number
// for both views, or channel 0 for both, would fail here.
TEST_F(TwoViews, CombineReadsAndWritesTheShownChannels) {
    Fill(*w1, 4, 8, 2, 11025);
    SetChannel(*w1, 0, {1, 2, 3, 4});
    SetChannel(*w1, 1, {10, 20, 30, 40});
    w1->SetChannel(1);
    Fill(*w2, 4, 8, 1, 11025);
    SetChannel(*w2, 0, {200, 201, 202, 203});
    ASSERT_TRUE(pair->Combine(sl::COMBINE_OVERWRITE, 1, 1));
    EXPECT_EQ(Channel(*w1->wave, 1), (std::vector<std::uint32_t>{200, 201, 202, 203}));
    EXPECT_EQ(Channel(*w1->wave, 0), (std::vector<std::uint32_t>{1, 2, 3, 4}));
}

TEST_F(TwoViews, WavelengthWithControlMagnitudeOneKeepsTheWaveform) {
    // 8 bits: 192 is 64 above the centre; with f2 = 2 the control is 1 (or -1 for 64).
    const auto v1 = Ramp(200, 20, 200);
    // The control is (192 - 128) * 2 / 128 = 1, the size at which each frame keeps its length.
    Load(v1, std::vector<std::uint32_t>(200, 192));
    ASSERT_TRUE(pair->ChangeWavelength(1, 2));
    EXPECT_EQ(Channel(*w1->wave), v1);
    // The operation uses up the control: window 2 keeps its 200 frames but they are silent at the
    // centre value.
    EXPECT_EQ(Channel(*w2->wave), std::vector<std::uint32_t>(200, 128));
}

// A control at the centre value is 0, which shrinks the waveform in the range to nothing. The
// common range of 50..250 and 100..199 is 100..199, so 100 of the 500 frames go from both views
// and 400 stay.
TEST_F(TwoViews, WavelengthWithSilentControlDropsTheRange) {
    const auto v1 = Ramp(500, 0);
    Load(v1, std::vector<std::uint32_t>(500, 128));
    w1->selStart = 50, w1->selEnd = 250;
    w2->selStart = 100, w2->selEnd = 199;
    ASSERT_TRUE(pair->ChangeWavelength(1, 1));
    ASSERT_EQ(w1->wave->length, 400u);
    ASSERT_EQ(w2->wave->length, 400u);
    EXPECT_EQ(w2->wave->channels, 1);
    EXPECT_EQ(Channel(*w2->wave), std::vector<std::uint32_t>(400, 128));
    // Outside the range the waveform is copied unchanged.
    const auto out = Channel(*w1->wave);
    // Frames 0..98 and those from 100 on are compared. Frame 99, the last one before the join, is
    // left out of the comparison.
    EXPECT_EQ(std::vector<std::uint32_t>(out.begin(), out.begin() + 99),
              std::vector<std::uint32_t>(v1.begin(), v1.begin() + 99));
    // The old frame 200 is the first one after the dropped range and now sits at 100.
    EXPECT_EQ(std::vector<std::uint32_t>(out.begin() + 100, out.end()),
              std::vector<std::uint32_t>(v1.begin() + 200, v1.end()));
    // The selections follow the frames they marked.
    EXPECT_EQ(w1->selStart, 50u);
    // The end at 250 lay behind the dropped range and moves down by its 100 frames.
    EXPECT_EQ(w1->selEnd, 150u);
    // Window 2 had marked exactly the dropped frames, so its selection collapses to a cursor on
    // the frame before them.
    EXPECT_EQ(w2->selStart, 99u);
    EXPECT_EQ(w2->selEnd, 99u);
    EXPECT_TRUE(w1->fUndoSwap && w2->fUndoSwap && w1->fEditChange && w2->fEditChange);

    // One undo restores both views.
    Undo();
    EXPECT_EQ(Channel(*w1->wave), v1);
    EXPECT_EQ(Channel(*w2->wave), std::vector<std::uint32_t>(500, 128));
}

TEST_F(TwoViews, WavelengthOnDisjointRangesDoesNothing) {
    Load(Ramp(300, 0), std::vector<std::uint32_t>(300, 128));
    w1->selStart = 0, w1->selEnd = 99;
    w2->selStart = 200, w2->selEnd = 299;
    // The pointer is kept to show that a refused change leaves the view with the very same buffer
    // object, not an equal copy.
    WaveData* before = w1->wave;
    EXPECT_FALSE(pair->ChangeWavelength(1, 1));
    EXPECT_EQ(w1->wave, before);
    EXPECT_EQ(Channel(*w1->wave), Ramp(300, 0));
    EXPECT_FALSE(w1->fEditChange);
}

}  // namespace
