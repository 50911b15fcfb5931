// The generator written a run at a time (TFx::Plan, the view's write) gives
// the samples of the per-sample formula (TFx::Value through FromSignal) bit
// for bit: every kind, whole, fractional, negative and far phases, periods
// from 1 up past the tables' reach, 8 and 16 bits, mono and stereo, a range
// from the middle of the buffer; on one thread and in many small pieces.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/SampleFormat.h"
#include "support/ParallelGrain.h"
#include "view/Fx.h"
#include "view/Wnd1.h"

namespace {

// One row of the test table. Set copies the wave's fields into TFx, while bits and channels shape
// the buffer. Both from and to are written, so the default range 1000 to 4320 is 3321 samples. The
// fields with defaults stand last, and a row can leave them out: one ending in "8, 1" is 8-bit
// mono over the default range.
struct FillCase {
    const char* name;
    int kind;
    double period, amplitude, phase, offset;
    std::uint16_t bits = 16, channels = 2;
    std::uint32_t from = 1000, to = 4320;  // the range written, in a buffer of kLength
    std::vector<int> points = {};          // Freehand
};
// GoogleTest finds this by argument-dependent lookup and prints the name for a failing case;
// without it the struct would be shown as raw bytes.
void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

// A row's range must end at kLength - 1 or earlier; one row covers the whole buffer, 0 to 4999.
constexpr std::uint32_t kLength = 5000;

// The wave's settings are static members of TFx, shared by every view and test in the process.
// They are reset before and after each case so that no case sees the values of another.
class GeneratorFillTest : public ::testing::TestWithParam<FillCase> {
protected:
    void SetUp() override { TFx::ResetState(); }
    void TearDown() override { TFx::ResetState(); }
    // The point count is set before the points, so that the indices 0 to size - 1 lie within it.
    // curveX and curveY are the same for all rows, as the table has no column for them.
    static void Set(TFx& fx, const FillCase& c) {
        fx.SetKind(c.kind);
        TFx::period = c.period;  // as set, fractional ones too
        TFx::amplitude = c.amplitude;
        TFx::phase = c.phase;
        TFx::offset = c.offset;
        TFx::curveX = 0.3;
        TFx::curveY = 0.8;
        // A row without points keeps what ResetState left, which is what "freehand without points"
        // tests.
        if (!c.points.empty()) {
            fx.SetPointCount(int(c.points.size()));
            for (int i = 0; i < int(c.points.size()); ++i) fx.SetPoint(i, c.points[i]);
        }
    }
};

// The expected samples are computed once from the formula, before any fill, and both thread
// settings are compared with that same list.
TEST_P(GeneratorFillTest, WritesThePerSampleFormulasSamples) {
    const FillCase& c = GetParam();
    TWnd1 view(nullptr, 1, nullptr, nullptr);
    Set(*view.fx, c);
    // The last channel is written: index 1 in stereo, 0 in mono. In stereo 1 - ch is then the
    // channel that must stay as it was.
    const std::uint16_t ch = c.channels - 1;
    std::vector<std::uint32_t> expected;
    // The formula takes the offset from the start of the range, not the frame number: frame 1000
    // gets Value(0) and frame 4320 gets Value(3320).
    for (std::uint32_t i = c.from; i <= c.to; ++i)
        expected.push_back(std::uint32_t(sl::sample::FromSignal(view.fx->Value(double(i - c.from)), c.bits)));
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        // The object has to live until the end of the loop body, so that its setting holds during
        // ApplyFunction.
        const sltest::ParallelGrain grain(threads);
        view.NewData(kLength, c.bits, c.channels, 8000);
        // A pattern in both channels, so that the kept copy and the other
        // channel are seen to be the old samples.
        for (std::uint32_t i = 0; i < kLength; ++i)
            for (std::uint16_t k = 0; k < c.channels; ++k) view.wave->DataWrite(i, k, std::int32_t((i * 7 + k) % 200));
        // The channel and the selection tell ApplyFunction what to write, so they are set before
        // it. The selection includes its last frame.
        view.SetChannel(ch);
        view.selStart = c.from;
        view.selEnd = c.to;
        view.ApplyFunction();
        std::vector<std::uint32_t> got;
        for (std::uint32_t i = c.from; i <= c.to; ++i) got.push_back(view.wave->DataRead(i, ch));
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t j = 0; j < got.size(); ++j) ASSERT_EQ(got[j], expected[j]) << "offset " << j;
        // The pattern is worked out again instead of being stored. It stays within 0 to 199, which
        // fits 8 bits, and neighbouring channels differ: frame 0 holds 0 in channel 0 and 1 in
        // channel 1, so mixed-up channels show.
        auto untouched = [&](std::uint32_t i, std::uint16_t k) {
            return view.wave->DataRead(i, k) == (i * 7 + k) % 200;
        };
        for (std::uint32_t i = 0; i < kLength; ++i) {
            // Mono has no second channel to read; 1 - ch would be 1, past its only channel.
            if (c.channels == 2) {
                ASSERT_TRUE(untouched(i, 1 - ch)) << "other channel, frame " << i;
            }
            if (i < c.from || i > c.to) {
                ASSERT_TRUE(untouched(i, ch)) << "outside, frame " << i;
            }
        }
        // Undo has to bring back the pattern inside the range too, so this time every frame of the
        // written channel is checked.
        view.Undo();
        for (std::uint32_t i = 0; i < kLength; ++i) ASSERT_TRUE(untouched(i, ch)) << "after undo, frame " << i;
    }
}

// Both ends of the 16-bit range are among the points. The list stands above the table that copies
// it, so it is initialised first.
const std::vector<int> kPoints = {0, 32767, -32768, 12000, -5, 700};

// Phases such as 0.25 are exact in binary, while 0.1 and -0.3 are not. At 1e17 neighbouring
// doubles are 16 apart, so adding a small offset is rounded. Period 441 repeats seven times in
// 3321 samples, with 234 left over.
INSTANTIATE_TEST_SUITE_P(
    Kinds, GeneratorFillTest,
    ::testing::Values(
        FillCase{"sine", TFx::Sine, 441, 1.0, 0, 0}, FillCase{"sine period 1", TFx::Sine, 1, 0.9, 0, 0},
        FillCase{"sine period 2 fractional phase", TFx::Sine, 2, 1.0, 0.25, 0},
        FillCase{"sine odd period negative phase, 8 bits", TFx::Sine, 37, 0.7, -123.625, 0.1, 8},
        FillCase{"sine clamped mono", TFx::Sine, 20, 2.5, 3, -0.3, 16, 1},
        FillCase{"sine far phase", TFx::Sine, 441, 1.0, 1e9 + 0.5, 0},
        FillCase{"sine beyond the exact range", TFx::Sine, 441, 1.0, 1e17, 0},
        FillCase{"sine period past the buffer", TFx::Sine, 7919, -0.8, 17.3, 0.05},
        FillCase{"sine fractional period", TFx::Sine, 12.5, 1.0, 0, 0},
        FillCase{"sine from the start, 8-bit mono", TFx::Sine, 100, 1.0, 0, 0, 8, 1, 0, kLength - 1},
        FillCase{"square", TFx::Square, 441, 1.0, 0, 0}, FillCase{"square period 1", TFx::Square, 1, 0.5, 0, 0},
        FillCase{"square period 2 negative whole phase", TFx::Square, 2, 0.5, -1501, 0.25},
        FillCase{"square odd period fractional phase", TFx::Square, 7, 0.8, 2.5, 0, 8},
        FillCase{"square negative fractional phase", TFx::Square, 9, 1.0, -2000.75, 0},
        FillCase{"square large period", TFx::Square, 3000000, 1.0, 5, 0, 16, 1},
        FillCase{"square period past the buffer", TFx::Square, 6000, 1.0, 5, 0},
        FillCase{"square odd period past the buffer", TFx::Square, 6001, 1.0, -1.5, 0, 8, 1},
        FillCase{"square far phase", TFx::Square, 441, 1.0, 1e16, 0},
        FillCase{"square phase off every grid", TFx::Square, 8, 1.0, 0.1, 0},
        FillCase{"square large period negative phase", TFx::Square, 3000000, 0.7, -2500, 0.1, 8},
        FillCase{"square large odd period off the grid", TFx::Square, 3000001, 1.0, -2999.3, 0},
        FillCase{"triangle large period negative fractional phase", TFx::Triangle, 2000000, 1.0, -1000.5, 0},
        FillCase{"triangle phase off every grid", TFx::Triangle, 13, 0.8, -0.3, 0},
        FillCase{"triangle", TFx::Triangle, 441, 0.9, 0, 0.05},
        FillCase{"triangle odd negative phase, 8 bits", TFx::Triangle, 33, -1.2, -777, 0, 8, 1},
        FillCase{"triangle fractional phase", TFx::Triangle, 10, 1.0, 0.5, 0},
        FillCase{"line", TFx::Line, 60, 1.0, -3000, 0},
        FillCase{"line odd period negative phase", TFx::Line, 37, 0.93, -4100.5, 0.01},
        FillCase{"line fractional period", TFx::Line, 64.5, 1.0, 3, 0},
        FillCase{"line fractional negative phase", TFx::Line, 5, 0.6, -1.25, 0.1, 8},
        FillCase{"curve", TFx::Curve, 50, 0.9, 7, 0},
        FillCase{"curve negative", TFx::Curve, 51, -0.7, -2500.5, 0.1, 8, 1},
        FillCase{"noise", TFx::Noise, 441, 1.0, 0, 0}, FillCase{"noise period 1", TFx::Noise, 1, 0.5, 0, 0.2, 8},
        FillCase{"noise odd period", TFx::Noise, 7, 1.5, 0, 0, 16, 1},
        FillCase{"noise fractional period", TFx::Noise, 2.5, 1.0, 0, 0},
        FillCase{"freehand", TFx::Freehand, 13, 1.0, 0, 0, 16, 2, 1000, 4320, kPoints},
        FillCase{"freehand period 1, 8 bits", TFx::Freehand, 1, 1.0, 0, 0, 8, 1, 1000, 4320, kPoints},
        FillCase{"freehand large period", TFx::Freehand, 100000, 1.0, 0, 0, 16, 2, 1000, 4320, kPoints},
        FillCase{"freehand without points", TFx::Freehand, 13, 1.0, 0, 0}),
    [](const ::testing::TestParamInfo<FillCase>& info) {
        // GoogleTest accepts only letters, digits and underscores here, and names must stay unique
        // after the replacement: "sine period 1" becomes "sine_period_1".
        std::string n;
        for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

// The sine at the offsets of an hour at 44.1 kHz and beyond, where the
// angle's rounding is largest: the table (whole periods that fit it) and the
// vector kernel (longer ones) against the plain formula, random phases.
TEST(GeneratorFillSine, FarOffsetsGiveThePlainFormulasSamples) {
    // No fixture resets the shared state here, so the test does so at both ends. It sets no kind
    // and relies on the reset state being the sine.
    TFx::ResetState();
    TFx fx;
    // The fixed seed repeats the same sequence in each run, so a failure can be reproduced with
    // the same standard library.
    std::mt19937_64 random(7);
    for (const double P : {441.0, 3.0, 100.0, 3000001.0, 12345678.0}) {
        for (const std::uint16_t bits : {std::uint16_t(8), std::uint16_t(16)}) {
            TFx::period = P;
            TFx::amplitude = std::uniform_real_distribution<double>(-1.2, 1.2)(random);
            TFx::offset = std::uniform_real_distribution<double>(-0.2, 0.2)(random);
            TFx::phase = std::uniform_real_distribution<double>(-1e6, 1e6)(random);
            // The plan is built after the four settings, which fx.Value reads as well, so both
            // sides describe the same wave. It is then used for twelve starts in any order, so a
            // run must not depend on the one before.
            const TFx::Plan plan(bits, 0xFFFFFFFFu);
            // 4099 is 4096 + 3, so work done in blocks of 2, 4 or 8 samples leaves a remainder to
            // be checked too.
            std::vector<std::int32_t> out(4099);
            for (int run = 0; run < 12; ++run) {
                // 64 bits are needed: the highest start plus 4098 is 0x100000002, just past 32
                // bits.
                const std::uint64_t first = std::uniform_int_distribution<std::uint64_t>(0, 0xFFFFF000u)(random);
                plan.Fill(first, out.size(), out.data());
                for (std::size_t j = 0; j < out.size(); ++j)
                    ASSERT_EQ(out[j], sl::sample::FromSignal(fx.Value(double(first + j)), bits))
                        << "period " << P << ", offset " << first + j;
            }
        }
    }
    TFx::ResetState();
}

}  // namespace
