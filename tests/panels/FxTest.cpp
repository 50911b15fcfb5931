// The waveform generator: values of every kind at key positions, the period
// conversion, the point list and the nudges of the panel's arrow buttons.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <utility>
#include <vector>

#include "view/Fx.h"
#include "view/Shared.h"

namespace {

// Checks TFx by setting its parameters, then comparing Value, the return codes and the static
// fields with worked-out results. Kind, period, amplitude, phase, offset, control point, point
// list and noise table are shared by all TFx objects, so the fixture resets them before and after
// each test. Tests mostly go through Set, which selects the kind before writing the other
// parameters, and Points, which rebuilds the list. Two tables of cases drive Value and the period
// conversion, while the remaining tests cover sweeps, limits, list handling and nudges.
class FxTest : public ::testing::Test {
protected:
    void SetUp() override {
        TFx::ResetState();
        // ResetState runs in TearDown but this rate is not restored there, so setting it here
        // undoes what a period case left behind. Millisecond periods depend on it.
        sl::generatorRate = 8000;
    }
    void TearDown() override { TFx::ResetState(); }
    // Kind first (it resets amplitude, phase, offset and the control point).
    void Set(int kind, double period, double amplitude = 1.0, double phase = 0.0, double offset = 0.0) {
        fx.SetKind(kind);
        // The false means the period is in samples, so a fraction is cut off and the result is at
        // least 1, whatever the generator rate.
        fx.SetPeriod(period, false);
        TFx::amplitude = amplitude;
        TFx::phase = phase;
        TFx::offset = offset;
    }
    void Points(const std::vector<int>& values) {
        // Needs at least one value, because SetPointCount returns 0 for an empty list. A failed
        // ASSERT leaves only this helper: the points stay unwritten but the calling test runs on.
        ASSERT_EQ(fx.SetPointCount(int(values.size())), 1);
        for (int i = 0; i < int(values.size()); ++i) fx.SetPoint(i, values[i]);
    }
    std::vector<int> AllPoints() const {
        std::vector<int> v;
        for (int i = 0; i < TFx::pointCount; ++i) v.push_back(fx.GetPoint(i));
        return v;
    }
    // The argument is a point count. Zero creates no list and leaves an existing shared one alone,
    // but destroying any TFx frees that list.
    TFx fx{0};
};

// Rows are filled by position, so the field order must match the tables below. Period, phase and x
// are all in samples; expected already includes amplitude and offset.
struct ValueCase {
    const char* name;
    int kind;
    double period, amplitude, phase, offset;
    double x;
    double expected;
};
// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// ValueCase. It makes a failing row readable by name and position.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name << " at " << c.x; }

class FxValueTest : public FxTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(FxValueTest, GivesTheValueAtThePosition) {
    const ValueCase& c = GetParam();
    Set(c.kind, c.period, c.amplitude, c.phase, c.offset);
    EXPECT_NEAR(fx.Value(c.x), c.expected, 1e-12);
}

// Phase is added to x before wrapping into the period. With phase -1, the square at x = 0 reads
// position 9 of 10, which is low, and the line reads position 3 of 4, giving 0.75. Amplitude
// scales first and offset is added last: the triangle's -1 becomes -1 * 2 + 0.5 = -1.5. For the
// sine, phase 5 of period 20 is a quarter turn, hence 1 + 0.25.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FxValueTest,
    ::testing::Values(
        // Square, P = 10: six samples high, four low, every period.
        ValueCase{"square", TFx::Square, 10, 1, 0, 0, 0, 1}, ValueCase{"square", TFx::Square, 10, 1, 0, 0, 5, 1},
        ValueCase{"square", TFx::Square, 10, 1, 0, 0, 6, -1}, ValueCase{"square", TFx::Square, 10, 1, 0, 0, 9, -1},
        ValueCase{"square", TFx::Square, 10, 1, 0, 0, 10, 1},
        ValueCase{"square A,B", TFx::Square, 10, 0.5, 0, 0.25, 3, 0.75},
        ValueCase{"square A,B", TFx::Square, 10, 0.5, 0, 0.25, 7, -0.25},
        ValueCase{"square phase -1", TFx::Square, 10, 1, -1, 0, 0, -1},
        ValueCase{"square phase -1", TFx::Square, 10, 1, -1, 0, 1, 1},
        // Triangle, P = 8: +1, 0, -1, 0 at r = 0, 2, 4, 6.
        ValueCase{"triangle", TFx::Triangle, 8, 1, 0, 0, 0, 1}, ValueCase{"triangle", TFx::Triangle, 8, 1, 0, 0, 2, 0},
        ValueCase{"triangle", TFx::Triangle, 8, 1, 0, 0, 4, -1}, ValueCase{"triangle", TFx::Triangle, 8, 1, 0, 0, 6, 0},
        ValueCase{"triangle A,B", TFx::Triangle, 8, 2, 0, 0.5, 4, -1.5},
        // Line, A = 1, P = 4: 0, .25, .5, .75, then 0 again.
        ValueCase{"line", TFx::Line, 4, 1, 0, 0, 0, 0}, ValueCase{"line", TFx::Line, 4, 1, 0, 0, 1, 0.25},
        ValueCase{"line", TFx::Line, 4, 1, 0, 0, 3, 0.75}, ValueCase{"line", TFx::Line, 4, 1, 0, 0, 4, 0},
        ValueCase{"line phase -1", TFx::Line, 4, 1, -1, 0, 0, 0.75},
        ValueCase{"line B", TFx::Line, 4, 1, 0, -0.5, 2, 0},
        // Sine: A sin((x + phase) 2 pi / P) + B.
        ValueCase{"sine", TFx::Sine, 20, 0.5, 0, 0, 0, 0}, ValueCase{"sine", TFx::Sine, 20, 0.5, 0, 0, 5, 0.5},
        ValueCase{"sine", TFx::Sine, 20, 0.5, 0, 0, 15, -0.5},
        ValueCase{"sine phase", TFx::Sine, 20, 1, 5, 0.25, 0, 1.25},
        // Curve: 0 at the start of each period, the mirrored arc for A < 0.
        ValueCase{"curve", TFx::Curve, 20, 1, 0, 0, 0, 0}, ValueCase{"curve", TFx::Curve, 20, 1, 0, 0, 20, 0},
        ValueCase{"curve B", TFx::Curve, 20, -1, 0, 0.25, 0, 0.25}));

TEST_F(FxTest, CurveBendsTowardsTheControlPoint) {
    Set(TFx::Curve, 20);
    // SetKind left the control point at 0.5, 0.7. Position 10 is half the period, where a straight
    // diagonal would give 0.5.
    EXPECT_NEAR(fx.Value(10), 0.806, 0.001);  // control point above the diagonal
    TFx::curveY = 0.3;
    EXPECT_NEAR(fx.Value(10), 0.352, 0.001);  // below it
    for (double y : {0.7, 0.3}) {
        TFx::curveY = y;
        // Starts below the curve's first value of 0, so the strict comparison also holds at x = 0.
        double last = -1;
        for (int x = 0; x < 20; ++x) {
            const double v = fx.Value(x);
            EXPECT_GT(v, last) << "curveY " << y << " x " << x;  // rises through the period
            EXPECT_LT(v, 1.0);
            last = v;
        }
        EXPECT_NEAR(fx.Value(19.999), fx.Value(19), 1e-12);  // positions are truncated
    }
}

TEST_F(FxTest, CurveMirrorsForNegativeAmplitude) {
    Set(TFx::Curve, 20, -1, 0, 0.1);
    // The negative amplitude flips the arc before the offset is added, so the offset keeps its
    // sign: about -0.706.
    EXPECT_NEAR(fx.Value(10), -0.806 + 0.1, 0.001);
}

TEST_F(FxTest, CurveOnTheDiagonalOrWithoutAmplitudeIsZeroWithoutOffset) {
    // In these cases the offset of 0.3 is dropped too, so the result is exactly 0 and not a flat
    // line at 0.3. Two cases put the control point on the diagonal; the third has amplitude 0 with
    // the point off it.
    for (auto [amplitude, curveX, curveY] :
         {std::tuple{1.0, 0.4, 0.4}, std::tuple{1.0, 0.7, 0.7}, std::tuple{0.0, 0.5, 0.7}}) {
        Set(TFx::Curve, 16, amplitude, 0, 0.3);
        TFx::curveX = curveX;
        TFx::curveY = curveY;
        for (int x = 0; x < 40; ++x) EXPECT_EQ(fx.Value(x), 0.0) << "A " << amplitude << " x " << x;
    }
}

TEST_F(FxTest, CurveOnTheDiagonalIsZeroForEveryPeriod) {
    // The diagonal test compares two products that differ by an ulp for many
    // periods; the arc arithmetic then gives NaN or -inf.
    int misses = 0;
    for (auto [amplitude, offset] : {std::pair{1.0, 0.0}, std::pair{0.96, -0.08}, std::pair{-0.5, 0.1}}) {
        for (int i = 1; i <= 9; ++i) {
            // Both spellings are needed because they can round differently: 3 / 10.0 is 0.3, while
            // 3 * 0.1 is one step larger.
            for (double point : {i / 10.0, i * 0.1}) {
                for (int period = 1; period <= 2000; ++period) {
                    Set(TFx::Curve, period, amplitude, 0, offset);
                    // Must follow Set, since SetKind puts the control point back to 0.5, 0.7.
                    TFx::curveX = TFx::curveY = point;
                    // Periods below 50 are checked at every sample. Longer ones are thinned out:
                    // period 2000 steps by 41, giving 49 positions.
                    for (int x = 0; x < period; x += 1 + period / 50) {
                        const double v = fx.Value(x);
                        // NaN compares unequal to 0, so it counts as a miss. Only the first five
                        // misses are printed, while the counter goes on for the final check.
                        if (v != 0.0 && ++misses <= 5)
                            ADD_FAILURE() << "A " << amplitude << " point " << point << " period " << period << " x "
                                          << x << ": " << v;
                    }
                }
            }
        }
    }
    EXPECT_EQ(misses, 0);
}

TEST_F(FxTest, NonFiniteValuesAreZero) {
    // Freehand is not in the list because amplitude and offset do not enter its value.
    for (int kind : {TFx::Sine, TFx::Square, TFx::Triangle, TFx::Noise, TFx::Line, TFx::Curve}) {
        Set(kind, 16, std::numeric_limits<double>::quiet_NaN(), 0, 0);
        EXPECT_EQ(fx.Value(3), 0.0) << "kind " << kind;
        Set(kind, 16, 1, 0, std::numeric_limits<double>::infinity());
        EXPECT_EQ(fx.Value(3), 0.0) << "kind " << kind;
    }
}

TEST_F(FxTest, NegativePhaseRepeatsSeamlesslyAcrossThePeriodBoundary) {
    // A shift of -k samples is the unshifted wave read k samples earlier.
    for (int kind : {TFx::Square, TFx::Triangle, TFx::Line, TFx::Curve}) {
        for (int k = 1; k <= 25; k += 3) {
            for (int x = 0; x < 40; ++x) {
                Set(kind, 10, 0.8, -k, 0.1);
                const double shifted = fx.Value(x);
                Set(kind, 10, 0.8, 0, 0.1);
                // Adding 30, three whole periods, keeps the position positive even for k = 25 and
                // x = 0, where it is 5. For k = 1 and x = 0 both sides read place 9 in the period;
                // a remainder that kept its minus sign would give -1 instead.
                EXPECT_NEAR(shifted, fx.Value(x - k + 30), 1e-12) << "kind " << kind << " k " << k << " x " << x;
            }
        }
    }
}

TEST_F(FxTest, FreehandStretchesThePointsOverOnePeriod) {
    Set(TFx::Freehand, 30, 7, 3, 5);  // amplitude, phase and offset do not enter
    // Three points over 30 samples take 10 samples each, with straight lines between them, and
    // 32768 corresponds to 1.0. At x = 5 the value is halfway to 16384: 8192 / 32768 = 0.25.
    Points({0, 16384, 32767});
    EXPECT_DOUBLE_EQ(fx.Value(0), 0.0);
    EXPECT_DOUBLE_EQ(fx.Value(5), 0.25);
    EXPECT_DOUBLE_EQ(fx.Value(10), 0.5);
    // The last point leads back into the first.
    EXPECT_DOUBLE_EQ(fx.Value(25), (32767 - 0.5 * 32767) / 32768);
    EXPECT_NEAR(fx.Value(29), (32767 - 0.9 * 32767) / 32768, 1e-12);
    EXPECT_DOUBLE_EQ(fx.Value(35), 0.25);  // the next period
    Points({-16384});
    EXPECT_DOUBLE_EQ(fx.Value(17), -0.5);  // one point: a constant
    fx.SetPointCount(0);
    EXPECT_EQ(fx.Value(12), 0.0);
}

TEST_F(FxTest, NoiseHoldsOneLevelPerPeriodAndRepeatsAfterTheTable) {
    Set(TFx::Noise, 7, 0.5, 100, 0.25);  // the phase does not enter
    for (int period : {0, 1, 2, 99999}) {
        // Table entries run from 0 to 65535 and are centred on 32768, so they map to -1 up to just
        // under 1 before amplitude and offset. An entry of 49152 would give 0.5 * 0.5 + 0.25 =
        // 0.5.
        const double level = 0.5 * (TFx::noiseTable[period] - 32768) / 32768.0 + 0.25;
        for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(fx.Value(period * 7 + i), level) << period << " " << i;
    }
    // Period number 100000 wraps to entry 0, the level that positions 0 to 6 hold.
    EXPECT_DOUBLE_EQ(fx.Value(100000.0 * 7 + 3), fx.Value(3));
    bool varies = false;
    for (int k = 1; k < TFx::kNoiseSize; ++k) {
        ASSERT_GE(TFx::noiseTable[k], 0);
        ASSERT_LE(TFx::noiseTable[k], 65535);
        varies = varies || TFx::noiseTable[k] != TFx::noiseTable[0];
    }
    EXPECT_TRUE(varies);
}

TEST_F(FxTest, ChoosingNoiseDrawsANewTable) {
    // The entries must be copied out first, because SetKind overwrites the shared table in place.
    const std::vector<int> before(TFx::noiseTable, TFx::noiseTable + 64);
    fx.SetKind(TFx::Noise);
    EXPECT_NE(std::vector<int>(TFx::noiseTable, TFx::noiseTable + 64), before);
}

// The value is in milliseconds when inMs is set, otherwise in samples. The rate matters only for
// milliseconds.
struct PeriodCase {
    double value;
    bool inMs;
    std::uint32_t rate;
    std::uint32_t expected;
};
void PrintTo(const PeriodCase& c, std::ostream* os) {
    *os << c.value << (c.inMs ? " ms at " : " samples at ") << c.rate;
}
class FxPeriodTest : public FxTest, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(FxPeriodTest, ConvertsToWholeSamplesOfAtLeastOne) {
    // Has to be set before SetPeriod, which converts at once and stores the result in samples.
    sl::generatorRate = GetParam().rate;
    fx.SetPeriod(GetParam().value, GetParam().inMs);
    EXPECT_EQ(TFx::period, double(GetParam().expected));
    EXPECT_EQ(fx.GetPeriod(), GetParam().expected);
}

// Milliseconds round up and samples round down, then both are limited to the range 1 to
// 4294967295. So 10 ms at 11025 gives 111 but 10.9 samples give 10. Zero, negative values and NaN
// end at 1, and 1e30 ends at the largest 32-bit count.
INSTANTIATE_TEST_SUITE_P(Values, FxPeriodTest,
                         ::testing::Values(PeriodCase{10, true, 11025, 111},  // ceil(110.25)
                                           PeriodCase{1, true, 8000, 8}, PeriodCase{10, true, 8000, 80},
                                           PeriodCase{10.9, false, 8000, 10}, PeriodCase{0, true, 8000, 1},
                                           PeriodCase{-5, true, 8000, 1}, PeriodCase{0, false, 8000, 1},
                                           PeriodCase{-3.5, false, 8000, 1}, PeriodCase{0.5, false, 8000, 1},
                                           PeriodCase{0.01, true, 44100, 1},  // ceil(0.441)
                                           PeriodCase{std::numeric_limits<double>::quiet_NaN(), true, 8000, 1},
                                           PeriodCase{1e30, false, 8000, 4294967295u}));

TEST_F(FxTest, PointListIsZeroedBoundedAndShared) {
    EXPECT_EQ(fx.SetPointCount(0), 0);
    EXPECT_EQ(TFx::points, nullptr);
    EXPECT_EQ(fx.SetPointCount(-4), 0);
    EXPECT_EQ(TFx::pointCount, 0);
    EXPECT_EQ(fx.SetPoint(0, 5), 0);  // no list: ignored
    EXPECT_EQ(fx.GetPoint(0), 0);

    ASSERT_EQ(fx.SetPointCount(3), 1);
    EXPECT_EQ(AllPoints(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(fx.SetPoint(1, 40000), 1);  // stored unchanged, no clamping
    // With three points, index 3 is one past the end. A refused index comes back as the return
    // value, so 1 means success and 0 means there is no list.
    EXPECT_EQ(fx.SetPoint(3, 7), 3);
    EXPECT_EQ(fx.SetPoint(-1, 7), -1);
    EXPECT_EQ(fx.GetPoint(1), 40000);
    EXPECT_EQ(fx.GetPoint(3), 0);
    EXPECT_EQ(fx.GetPoint(-1), 0);

    TFx other(0);  // another object sees the same list
    EXPECT_EQ(other.GetPoint(1), 40000);
    { TFx gone(0); }  // destroying any object frees the shared list
    EXPECT_EQ(TFx::pointCount, 0);
    EXPECT_EQ(other.GetPoint(1), 0);
    // A positive count in the constructor creates a new shared list, which the static count shows
    // straight away.
    TFx sized(4);
    EXPECT_EQ(TFx::pointCount, 4);
}

TEST_F(FxTest, SetKindResetsTheShapeButKeepsPeriodAndPoints) {
    Set(TFx::Sine, 33, 2, 3, 0.1);
    TFx::curveX = 0.2;
    TFx::curveY = 0.9;
    Points({5, -5});
    for (int kind = 0; kind < TFx::kKindCount; ++kind) {
        // Dirtied again in each round, because the previous SetKind has just restored the
        // defaults. The period and points are set once before the loop, so they must survive every
        // kind.
        TFx::amplitude = 2;
        TFx::phase = 3;
        TFx::offset = 0.1;
        fx.SetKind(kind);
        EXPECT_EQ(TFx::kind, kind);
        EXPECT_EQ(TFx::amplitude, 1.0);
        EXPECT_EQ(TFx::phase, 0.0);
        EXPECT_EQ(TFx::offset, 0.0);
        EXPECT_EQ(TFx::curveX, 0.5);
        EXPECT_EQ(TFx::curveY, 0.7);
        EXPECT_EQ(TFx::period, 33.0);
        EXPECT_EQ(AllPoints(), (std::vector<int>{5, -5}));
    }
}

TEST_F(FxTest, NudgesChangeTheParametersOfTheGeneratedKinds) {
    Set(TFx::Triangle, 10, 1, 0, 0);
    Points({100});
    // Outside freehand each nudge is simply added to its parameter: 1 + 0.02, 0 - 0.02 and 0 - 3.
    fx.ChangeAmplitude(0.02);
    fx.ChangeOffset(-0.02);
    fx.ChangePhase(-3);
    EXPECT_DOUBLE_EQ(TFx::amplitude, 1.02);
    EXPECT_DOUBLE_EQ(TFx::offset, -0.02);
    EXPECT_DOUBLE_EQ(TFx::phase, -3.0);
    EXPECT_EQ(AllPoints(), (std::vector<int>{100}));  // the drawn shape stays
}

TEST_F(FxTest, NudgesOnFreehandActOnThePoints) {
    Set(TFx::Freehand, 10);
    Points({1000, -1000, 32000, -32768, 0});
    // The factor is not 1 plus the argument: 0.02 gives 1.03. So 32000 becomes 32960 and is
    // clamped to 32767, and -32768 stays at the lower limit.
    fx.ChangeAmplitude(0.02);  // times 1.03, truncated and clamped
    EXPECT_EQ(AllPoints(), (std::vector<int>{1030, -1030, 32767, -32768, 0}));
    // Written afresh so that the next result does not build on the values just clamped.
    Points({1000, -1000, 32000, -32000, 0});
    fx.ChangeAmplitude(-0.02);  // times 0.97
    EXPECT_EQ(AllPoints(), (std::vector<int>{970, -970, 31040, -31040, 0}));
    Points({0, -1000, 32500, -32768, 1});
    // The step is 0.02 * 32768. Fractions are cut towards zero, so -1000 + 655.36 = -344.64 is
    // stored as -344.
    fx.ChangeOffset(0.02);  // plus 655.36
    EXPECT_EQ(AllPoints(), (std::vector<int>{655, -344, 32767, -32112, 656}));
    // Shifts by -65536, which takes even 32767 below the lower limit, so every point clamps to
    // -32768.
    fx.ChangeOffset(-2);
    EXPECT_EQ(AllPoints(), (std::vector<int>{-32768, -32768, -32768, -32768, -32768}));
    EXPECT_EQ(TFx::amplitude, 1.0);
    EXPECT_EQ(TFx::offset, 0.0);

    // The phase rotates by two columns; only the sign of the step counts.
    Points({1, 2, 3, 4, 5});
    fx.ChangePhase(0.5);
    EXPECT_EQ(AllPoints(), (std::vector<int>{3, 4, 5, 1, 2}));
    // Each negative step turns the list two columns to the right, whatever its size. After the two
    // to the left above, both calls together leave the original order turned right by two.
    fx.ChangePhase(-70);
    fx.ChangePhase(-1);
    EXPECT_EQ(AllPoints(), (std::vector<int>{4, 5, 1, 2, 3}));
    EXPECT_EQ(TFx::phase, 0.0);

    fx.SetPointCount(0);  // no list: nothing happens
    fx.ChangeAmplitude(0.02);
    fx.ChangePhase(1);
    fx.ChangeOffset(0.02);
    EXPECT_EQ(TFx::pointCount, 0);
}

TEST_F(FxTest, ClampSampleLimitsToSixteenBits) {
    EXPECT_EQ(TFx::ClampSample(40000), 32767);
    EXPECT_EQ(TFx::ClampSample(-40000), -32768);
    EXPECT_EQ(TFx::ClampSample(-5), -5);
}

TEST_F(FxTest, FarPhasesAndPositionsStayDefined) {
    Set(TFx::Square, 10, 1, 1e300, 0);
    EXPECT_TRUE(std::isfinite(fx.Value(3)));
    Set(TFx::Line, 4294967295.0, 1, 0, 0);
    // The last sample of the longest period is (P - 1) / P, about 2.3e-10 below 1, hence the wider
    // tolerance.
    EXPECT_NEAR(fx.Value(4294967294.0), 1.0, 1e-9);
}

}  // namespace
