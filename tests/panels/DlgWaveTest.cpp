// The waveform panel and its drawing pad, driven by real mouse and key
// events: period conversion in every unit, freehand and curve editing,
// the repeat buttons, rendering and the input request.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <ostream>
#include <vector>

#include "panels/DlgWave.h"
#include "panels/WavePanelInput.h"
#include "panels/Wnd2.h"
#include "view/Fx.h"
#include "view/Shared.h"
#include "view/Wnd1.h"

namespace {

// Records what the panel or pad sends, and whether the wait cursor was up.
class Recorder : public sl::MessageTarget {
public:
    // One received message. The waiting field is sampled inside the handler, because the override
    // cursor is already gone again by the time a simulated click returns to the test.
    struct Msg {
        std::uint32_t msg;
        std::uintptr_t w;
        std::intptr_t l;
        bool waiting;
    };
    // The cursor pointer is null when no override is active, so it is tested before its shape is
    // read. Returning 0 gives the sender a neutral result.
    std::intptr_t HandleMessage(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) override {
        const QCursor* c = QApplication::overrideCursor();
        got.push_back({msg, w, l, c && c->shape() == Qt::WaitCursor});
        return 0;
    }
    std::vector<Msg> got;
};

// Client size 216 x 98: 200 columns, centre row 49, 40 pixels of half height.
constexpr int kPadW = 216;
constexpr int kPadH = 98;

// Sizes the client area, not the widget: the contents margins are added back so that the pad's own
// coordinates match the constants above. The events are processed so that the resize has taken
// effect before the checks. A failed ASSERT here leaves only this helper, and the calling test
// runs on.
void SizePad(sl::TWnd2& pad, int w = kPadW, int h = kPadH) {
    const QMargins m = pad.contentsMargins();
    pad.resize(w + m.left() + m.right(), h + m.top() + m.bottom());
    QApplication::processEvents();
    ASSERT_EQ(pad.ClientWidth(), w);
    ASSERT_EQ(pad.ClientHeight(), h);
}

using sltest::ChooseEntry;

// Common fixture: a visible panel whose messages go to a Recorder, with a pad of known client
// size. The generator's settings are static members of TFx, so they outlive a panel and would leak
// from one test into the next without the resets on both sides.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        TFx::ResetState();
        // The starting period checked below follows from this rate (110.25 samples, rounded up to
        // 111), so the rate is set before the panel is built.
        sl::generatorRate = 11025;
        sl::CurrentDataInfo = sl::DataInfo{};
        panel = std::make_unique<sl::TDlgWave>();
        panel->hwndMain = &main;
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        SizePad(*panel->Pad());
    }
    // The panel is destroyed first, while the Recorder it points to still exists, and the shared
    // state is reset once no panel is left to change it.
    void TearDown() override {
        panel.reset();
        TFx::ResetState();
    }
    void TypePeriod(const QString& text) { sltest::TypeInto(panel->PeriodEdit(), text); }
    sl::TWnd2* Pad() { return panel->Pad(); }
    // A mouse event at a client point of the pad.
    void PadPress(Qt::MouseButton b, int x, int y) { QTest::mousePress(Pad(), b, {}, Pad()->ClientToWidget({x, y})); }
    // Plain move without a button. Like the other helpers it takes client coordinates and converts
    // them, since QTest expects widget coordinates, which include the pad's margins.
    void PadMove(int x, int y) { QTest::mouseMove(Pad(), Pad()->ClientToWidget({x, y})); }
    void PadRelease(int x, int y) { QTest::mouseRelease(Pad(), Qt::LeftButton, {}, Pad()->ClientToWidget({x, y})); }
    // QTest::mouseMove does not carry a held button: send the drag move itself.
    void PadDrag(int x, int y) {
        const QPointF local = Pad()->ClientToWidget({x, y});
        // A move changes no button, hence NoButton as the cause, while the left button is listed
        // among those held down.
        QMouseEvent move(QEvent::MouseMove, local, Pad()->mapToGlobal(local), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(Pad(), &move);
    }

    // Declared before the panel, so it is also destroyed after it; the panel keeps a raw pointer
    // to it.
    Recorder main;
    std::unique_ptr<sl::TDlgWave> panel;
};

TEST_F(PanelTest, StartsAsFreehandWithTenMilliseconds) {
    EXPECT_EQ(TFx::kind, TFx::Freehand);
    EXPECT_EQ(panel->KindList()->currentIndex(), 0);
    EXPECT_EQ(panel->KindList()->count(), 7);
    EXPECT_EQ(panel->KindList()->itemText(1), QString::fromUtf8("正弦波"));
    EXPECT_EQ(panel->KindList()->itemText(0), QString::fromUtf8("ﾌﾘｰﾊﾝﾄﾞ"));
    EXPECT_EQ(panel->UnitList()->itemText(4), QStringLiteral("Note"));
    EXPECT_EQ(panel->PeriodEdit()->text(), QStringLiteral("10"));
    EXPECT_EQ(TFx::period, 111.0);  // ceil(11025 * 10 ms)
    EXPECT_TRUE(panel->periodInMs);
    EXPECT_EQ(TFx::pointCount, kPadW - 16);
}

// One reading of the period field. The selection and length matter for unit 3, where the text is
// ignored; the rate matters wherever a time or frequency is turned into samples.
struct PeriodCase {
    int unit;  // position in the unit list
    const char* text;
    std::uint32_t rate;
    std::uint32_t selStart, selEnd, length;
    std::uint32_t expected;
};
// GoogleTest finds this overload by argument type and uses it to name the failing case in place of
// a raw byte dump.
void PrintTo(const PeriodCase& c, std::ostream* os) {
    *os << "unit " << c.unit << " \"" << c.text << "\" at " << c.rate << " sel " << c.selStart << ".." << c.selEnd;
}
class PanelPeriodTest : public PanelTest, public ::testing::WithParamInterface<PeriodCase> {};

// Rate and selection are set before the unit is chosen and the text typed, because those two
// actions make the panel compute the period.
TEST_P(PanelPeriodTest, ReadsTheFieldInTheChosenUnit) {
    const PeriodCase& c = GetParam();
    sl::generatorRate = c.rate;
    sl::CurrentDataInfo.selStart = c.selStart;
    sl::CurrentDataInfo.selEnd = c.selEnd;
    sl::CurrentDataInfo.length = c.length;
    ChooseEntry(panel->UnitList(), c.unit);
    TypePeriod(QString::fromUtf8(c.text));
    EXPECT_EQ(TFx::period, double(c.expected));
    // Units 1 and 3 give a number of samples directly; the others give a time that depends on the
    // rate.
    EXPECT_EQ(panel->periodInMs, c.unit != 1 && c.unit != 3);
}

INSTANTIATE_TEST_SUITE_P(
    Units, PanelPeriodTest,
    ::testing::Values(PeriodCase{0, "10", 11025, 0, 0, 0, 111}, PeriodCase{0, "10", 8000, 0, 0, 0, 80},
                      PeriodCase{0, "2.5ms", 8000, 0, 0, 0, 20}, PeriodCase{0, "abc", 8000, 0, 0, 0, 1},
                      PeriodCase{0, "-4", 8000, 0, 0, 0, 1}, PeriodCase{1, "10.9", 8000, 0, 0, 0, 10},
                      PeriodCase{1, "250", 44100, 0, 0, 0, 250}, PeriodCase{2, "1000", 8000, 0, 0, 0, 8},
                      PeriodCase{2, "0", 8000, 0, 0, 0, 1}, PeriodCase{2, "-5", 8000, 0, 0, 0, 1},
                      // Notes: A4 is 440.1 Hz.
                      PeriodCase{4, "A4", 11025, 0, 0, 0, 26}, PeriodCase{4, "a4", 11025, 0, 0, 0, 26},
                      PeriodCase{4, "A#4", 11025, 0, 0, 0, 24}, PeriodCase{4, "H4", 11025, 0, 0, 0, 43},
                      PeriodCase{4, "C4", 11025, 0, 0, 0, 43}, PeriodCase{4, "g#3", 11025, 0, 0, 0, 54},
                      PeriodCase{4, "C", 11025, 0, 0, 0, 675}, PeriodCase{4, "C-3", 11025, 0, 0, 0, 675},
                      PeriodCase{4, "C12", 11025, 0, 0, 0, 1}, PeriodCase{4, "A4", 8000, 0, 0, 0, 19},
                      // The selection, end inclusive; without one, from the cursor to Window1's end.
                      PeriodCase{3, "10", 11025, 100, 199, 1000, 100}, PeriodCase{3, "", 11025, 300, 300, 1000, 700},
                      PeriodCase{3, "5", 11025, 999, 999, 1000, 1}, PeriodCase{3, "5", 11025, 1200, 1200, 1000, 1}));

// The number is reinterpreted, never converted: the field keeps its text while the period changes.
// The first reading is 220.5 samples, rounded up to 221.
TEST_F(PanelTest, ChangingTheUnitReadsTheSameTextAnew) {
    TypePeriod(QStringLiteral("20"));
    EXPECT_EQ(TFx::period, 221.0);  // 20 ms
    ChooseEntry(panel->UnitList(), 1);
    EXPECT_EQ(TFx::period, 20.0);  // 20 samples
    ChooseEntry(panel->UnitList(), 2);
    EXPECT_EQ(TFx::period, 552.0);  // 20 Hz: ceil(551.25)
    EXPECT_EQ(panel->PeriodEdit()->text(), QStringLiteral("20"));
}

TEST_F(PanelTest, NotePeriodUsesTheReferenceOf440Point1Hz) {
    EXPECT_NEAR(sl::TDlgWave::NotePeriodMs(QStringLiteral("A4")), 1000 / 440.1, 1e-9);
    // C4 lies nine semitones below A4: 440.1 * 2^(-9/12) = 261.685. C0 is four octaves lower, a
    // sixteenth of that. The function returns unrounded milliseconds; rounding to samples happens
    // when the field is read.
    EXPECT_NEAR(1000 / sl::TDlgWave::NotePeriodMs(QStringLiteral("C4")), 261.685, 0.001);
    EXPECT_NEAR(1000 / sl::TDlgWave::NotePeriodMs(QStringLiteral("C0")), 16.355, 0.001);
    EXPECT_NEAR(1000 / sl::TDlgWave::NotePeriodMs(QStringLiteral("A#4")), 466.27, 0.01);
    EXPECT_EQ(sl::TDlgWave::NotePeriodMs(QString()), 0.0);
}

TEST_F(PanelTest, KindListSetsTheKindAndResetsTheShape) {
    // A value other than the default, so that the reset made by choosing a kind becomes visible.
    TFx::amplitude = 3;
    ChooseEntry(panel->KindList(), 3);
    EXPECT_EQ(TFx::kind, TFx::Triangle);
    EXPECT_EQ(TFx::amplitude, 1.0);
    ChooseEntry(panel->KindList(), 6);
    EXPECT_EQ(TFx::kind, TFx::Curve);
    // The pad's request for freehand, and requests out of range.
    EXPECT_EQ(panel->HandleMessage(sl::MSG_NOTIFY, 20, 0), 0);
    EXPECT_EQ(panel->KindList()->currentIndex(), 0);
    EXPECT_EQ(TFx::kind, TFx::Freehand);
    // Code 20 selects the list entry given in the last argument. Entry 9 is past the seven kinds
    // and code 21 is a different code, so both must leave the kind alone.
    panel->HandleMessage(sl::MSG_NOTIFY, 20, 9);
    panel->HandleMessage(sl::MSG_NOTIFY, 21, 2);
    EXPECT_EQ(TFx::kind, TFx::Freehand);
}

TEST_F(PanelTest, InputButtonAndEnterAskTheMainWindowUnderTheWaitCursor) {
    ChooseEntry(panel->UnitList(), 1);
    TypePeriod(QStringLiteral("33"));
    // A stale value planted behind the panel's back: finding 33 afterwards proves that the button
    // reads the field again.
    TFx::period = 5;  // the input applies the period first
    QTest::mouseClick(panel->InputButton(), Qt::LeftButton);
    ASSERT_EQ(main.got.size(), 1u);
    EXPECT_EQ(main.got[0].msg, sl::MSG_NOTIFY);
    EXPECT_EQ(main.got[0].w, 10u);
    EXPECT_EQ(main.got[0].l, 0);
    EXPECT_TRUE(main.got[0].waiting);
    EXPECT_EQ(TFx::period, 33.0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Return in the field acts like the button and sends a second message. Escape must neither
    // send anything nor hide the panel, which a dialog would do by default.
    QTest::keyClick(panel->PeriodEdit(), Qt::Key_Return);
    EXPECT_EQ(main.got.size(), 2u);
    QTest::keyClick(panel->PeriodEdit(), Qt::Key_Escape);
    EXPECT_EQ(main.got.size(), 2u);
    EXPECT_TRUE(panel->isVisible());
    panel->close();
    EXPECT_TRUE(panel->isVisible());  // only its bar can be hidden

    panel->hwndMain = nullptr;  // no main window: only the period
    TypePeriod(QStringLiteral("7"));
    QTest::mouseClick(panel->InputButton(), Qt::LeftButton);
    EXPECT_EQ(main.got.size(), 2u);
    EXPECT_EQ(TFx::period, 7.0);
}

TEST_F(PanelTest, ArrowButtonsNudgeAmplitudeOffsetAndPhase) {
    ChooseEntry(panel->KindList(), 1);
    ChooseEntry(panel->UnitList(), 1);
    // Below 100 samples the phase step is a fixed 1; 2 % of 49 would round down to 0 and the
    // buttons would do nothing.
    TypePeriod(QStringLiteral("49"));
    struct Step {
        int id;
        double* field;
        double delta;
    };
    const Step steps[] = {
        {sl::TDlgWave::IdAmplitudeUp, &TFx::amplitude, 0.02}, {sl::TDlgWave::IdAmplitudeDown, &TFx::amplitude, -0.02},
        {sl::TDlgWave::IdOffsetUp, &TFx::offset, 0.02},       {sl::TDlgWave::IdOffsetDown, &TFx::offset, -0.02},
        {sl::TDlgWave::IdPhaseLeft, &TFx::phase, 1},          {sl::TDlgWave::IdPhaseRight, &TFx::phase, -1},
    };
    for (const Step& s : steps) {
        // Only the difference is compared, so the rows don't depend on what earlier clicks left
        // behind.
        const double before = *s.field;
        QTest::mouseClick(panel->RepeatButton(s.id), Qt::LeftButton);
        EXPECT_NEAR(*s.field - before, s.delta, 1e-12) << s.id;
    }
    // Phase steps are 2 % of periods from 100 samples on, rounded down.
    TypePeriod(QStringLiteral("520"));
    TFx::phase = 0;
    // 2 % of 520 is 10.4, cut to 10. The phase was zeroed just before, so the result can be
    // compared exactly.
    QTest::mouseClick(panel->RepeatButton(sl::TDlgWave::IdPhaseLeft), Qt::LeftButton);
    EXPECT_EQ(TFx::phase, 10.0);
}

TEST_F(PanelTest, HeldArrowButtonRepeatsUntilReleased) {
    ChooseEntry(panel->KindList(), 2);
    sl::TWndBtn* up = panel->RepeatButton(sl::TDlgWave::IdAmplitudeUp);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->ImageCount(), 2);
    QTest::mousePress(up, Qt::LeftButton);
    EXPECT_TRUE(up->IsPressed());
    EXPECT_NEAR(TFx::amplitude, 1.02, 1e-12);  // at once, no initial delay
    // Leaving the button does not release it.
    QTest::mouseMove(panel->InputButton());
    QTest::qWait(80);
    const double held = TFx::amplitude;
    // Anything above 1.03 means that at least one timed repeat followed the immediate first step
    // to 1.02. The exact number of repeats depends on the timer, so it isn't checked.
    EXPECT_GT(held, 1.03);
    const double steps = (held - 1.0) / 0.02;
    EXPECT_NEAR(steps, std::round(steps), 1e-9);  // whole steps of 0.02
    QTest::mouseRelease(up, Qt::LeftButton);
    EXPECT_FALSE(up->IsPressed());
    const double released = TFx::amplitude;
    // Waits long enough for a timer that is still running to show itself as a further change.
    QTest::qWait(40);
    EXPECT_EQ(TFx::amplitude, released);
}

TEST_F(PanelTest, FreehandClickSetsTheValueOfTheRowAndTellsThePanel) {
    ChooseEntry(panel->KindList(), 1);
    // Puts the pad and the list out of step on purpose. The press makes the pad notify the panel,
    // which selects entry 0 and resets the shape; that is why the amplitude returns to 1.
    TFx::kind = TFx::Freehand;  // the list still shows the sine
    TFx::amplitude = 0.3;
    PadPress(Qt::LeftButton, 8 + 20, kPadH / 2);
    PadRelease(8 + 20, kPadH / 2);
    EXPECT_EQ(panel->KindList()->currentIndex(), 0);  // told through 32700 code 20
    EXPECT_EQ(TFx::amplitude, 1.0);
    EXPECT_EQ(TFx::points[20], 0);

    struct RowCase {
        int y;
        int left, right;
    };
    // The value is (49 - y) / 40 * 32768. Row 29 gives 20 / 40, or 16384; row 0 gives 49 / 40, or
    // 40140 after cutting. The left button limits this to 32767, the right button keeps it.
    for (RowCase c :
         {RowCase{9, 32767, 32768}, RowCase{89, -32768, -32768}, RowCase{0, 32767, 40140}, RowCase{29, 16384, 16384}}) {
        PadPress(Qt::LeftButton, 8 + 5, c.y);
        PadRelease(8 + 5, c.y);
        EXPECT_EQ(TFx::points[5], c.left) << c.y;
        PadPress(Qt::RightButton, 8 + 5, c.y);  // levels every column, not limited
        for (int i = 0; i < TFx::pointCount; ++i) ASSERT_EQ(TFx::points[i], c.right) << c.y << " col " << i;
    }
}

TEST_F(PanelTest, FastFreehandDragLeavesNoGaps) {
    PadPress(Qt::LeftButton, 8 + 10, 49);  // value 0 at column 10
    PadDrag(8 + 50, 9);                    // full scale at column 50
    // A fast drag delivers two distant positions, so the columns between them are interpolated.
    // Column 30 gets 20 * 32767 / 40 = 16383 in integer arithmetic.
    for (int i = 10; i <= 50; ++i) EXPECT_EQ(TFx::points[i], (i - 10) * 32767 / 40) << i;
    EXPECT_EQ(TFx::points[9], 0);
    EXPECT_EQ(TFx::points[51], 0);
    PadDrag(8 + 30, 89);  // back to the left: columns 30..50 fall from -32768 to 32767
    EXPECT_EQ(TFx::points[30], -32768);
    EXPECT_EQ(TFx::points[50], 32767);
    // Halfway back the line is at -32768 + 32767.5 = -0.5, which the conversion cuts to 0.
    EXPECT_EQ(TFx::points[40], std::int32_t(-32768 + 10.0 * (32767 + 32768) / 20));
    PadDrag(-50, 49);  // beyond the left edge: column 0
    EXPECT_EQ(TFx::points[0], 0);
    PadRelease(-50, 49);
    // A copy is needed because drawing overwrites the point list in place.
    const std::vector<int> before(TFx::points, TFx::points + TFx::pointCount);
    // This event still claims a held left button, so the pad has to remember the release itself
    // and can't go by the event's button state.
    PadDrag(8 + 100, 9);  // released: moves draw nothing
    EXPECT_EQ(std::vector<int>(TFx::points, TFx::points + TFx::pointCount), before);
}

TEST_F(PanelTest, ResizingThePadClearsThePointList) {
    PadPress(Qt::RightButton, 20, 20);
    EXPECT_NE(TFx::points[0], 0);
    SizePad(*Pad(), 316, kPadH);
    EXPECT_EQ(TFx::pointCount, 300);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(TFx::points[i], 0);
    // 12 - 16 columns would be negative; the count stops at 0, and the press below must cope with
    // an empty list.
    SizePad(*Pad(), 12, kPadH);  // no columns: no list, and drawing does nothing
    EXPECT_EQ(TFx::pointCount, 0);
    PadPress(Qt::LeftButton, 3, 3);
    PadRelease(3, 3);
}

// The expected values follow curveX = (x - 16) / 200 and curveY = (49 - y) / 40 / amplitude for
// zero offset, each held within 0.1..0.9. For x = 76 and y = 29 that is 60 / 200 = 0.3 and 20 / 40
// = 0.5.
TEST_F(PanelTest, CurveDragMovesTheControlPointWithinLimits) {
    ChooseEntry(panel->KindList(), 6);
    PadPress(Qt::LeftButton, 100, 49);
    EXPECT_EQ(TFx::curveX, 0.5);  // the click itself moves nothing
    PadDrag(-40, -40);            // far left and above: the limits
    EXPECT_DOUBLE_EQ(TFx::curveX, 0.1);
    EXPECT_DOUBLE_EQ(TFx::curveY, 0.9);
    PadDrag(400, 400);
    EXPECT_DOUBLE_EQ(TFx::curveX, 0.9);
    EXPECT_DOUBLE_EQ(TFx::curveY, 0.1);
    PadDrag(8 + 68, 49 - 20);  // inside: 0.3 of the width, half the amplitude
    EXPECT_DOUBLE_EQ(TFx::curveX, 0.3);
    EXPECT_DOUBLE_EQ(TFx::curveY, 0.5);
    PadRelease(8 + 68, 29);

    // Dividing by the amplitude is impossible here, so the height keeps the 0.5 of the previous
    // drag while x = 156 still gives 140 / 200 = 0.7.
    TFx::amplitude = 0;  // no amplitude: only the horizontal position counts
    PadPress(Qt::LeftButton, 100, 49);
    PadDrag(8 + 148, 10);
    EXPECT_DOUBLE_EQ(TFx::curveX, 0.7);
    EXPECT_DOUBLE_EQ(TFx::curveY, 0.5);
    PadRelease(8 + 148, 10);

    TFx::amplitude = -1;  // a negative amplitude: the limits exchange
    PadPress(Qt::LeftButton, 100, 49);
    // Far below the centre, (49 - 400) / 40 / -1 is about 8.8, so the upper limit applies where a
    // positive amplitude would reach the lower one.
    PadDrag(8 + 100, 400);
    EXPECT_DOUBLE_EQ(TFx::curveY, 0.9);
    PadRelease(8 + 100, 400);
}

// The picture, with plain colours: data, scale, background, grid.
class PadPictureTest : public PanelTest {
protected:
    // The global colours are saved and replaced before the base class builds the panel, and the
    // pad is then told to load them. TearDown goes the opposite way: panel first, settings last.
    void SetUp() override {
        saved = sl::g_display;
        sl::g_display.colour[0] = 0x0000FF;  // red (0x00BBGGRR)
        sl::g_display.colour[1] = 0x00FF00;
        sl::g_display.colour[2] = 0xFFFFFF;
        sl::g_display.colour[3] = 0xFF0000;
        PanelTest::SetUp();
        Pad()->LoadColors();
    }
    void TearDown() override {
        PanelTest::TearDown();
        sl::g_display = saved;
    }
    // The settings store blue in the high byte, QRgb stores red there. Colour 0 therefore reads
    // back as 0xFF0000 and colour 3 as 0x0000FF. The mask drops the alpha byte.
    QRgb At(int x, int y) const { return panel->Pad()->Picture().pixel(x, y) & 0xFFFFFF; }
    // Data rows of column i: the filled span's top and bottom.
    std::pair<int, int> Span(int i) const {
        // Both stay -1 when the column holds no data colour. Only the first and last such rows are
        // recorded, so a gap between them would go unnoticed.
        int top = -1, bottom = -1;
        for (int y = 0; y < kPadH; ++y)
            if (At(i + 8, y) == 0xFF0000u) {
                if (top < 0) top = y;
                bottom = y;
            }
        return {top, bottom};
    }
    sl::DisplaySettings saved;
};

TEST_F(PadPictureTest, DrawsOnePeriodAsAFilledAreaOverTheGrid) {
    ChooseEntry(panel->KindList(), 2);  // square
    ChooseEntry(panel->UnitList(), 1);
    TypePeriod(QStringLiteral("10"));
    // Columns map to x = trunc(i * 10 / 200): samples 0..5 high, 6..9 low.
    EXPECT_EQ(Span(0), std::make_pair(9, 49));
    EXPECT_EQ(Span(119), std::make_pair(9, 49));
    EXPECT_EQ(Span(120), std::make_pair(49, 89));
    EXPECT_EQ(Span(199), std::make_pair(49, 89));
    EXPECT_EQ(At(5, 30), 0xFFFFFFu);        // background in the margin
    EXPECT_EQ(At(8 + 150, 30), 0xFFFFFFu);  // above a low column
    EXPECT_EQ(At(4, 49), 0xFFFFFFu);
    EXPECT_EQ(At(8, 70), 0x0000FFu);  // the left grid line (frame colour c4)
}

TEST_F(PadPictureTest, NoiseShowsFortyHeldLevels) {
    ChooseEntry(panel->KindList(), 4);
    ChooseEntry(panel->UnitList(), 1);
    TypePeriod(QStringLiteral("5"));
    // Forty levels allow at most 39 changes. Neighbouring random levels can land on the same row,
    // so the test asks for more than 30 and not for all of them.
    int changes = 0;
    for (int i = 1; i < 200; ++i) {
        if (Span(i) != Span(i - 1)) {
            ++changes;
            EXPECT_EQ(i % 5, 0) << "level changes inside a period at column " << i;
        }
    }
    EXPECT_GT(changes, 30);
}

TEST_F(PadPictureTest, FreehandShowsThePoints) {
    PadPress(Qt::RightButton, 50, 29);  // every point half scale up
    EXPECT_EQ(Span(0), std::make_pair(29, 49));
    EXPECT_EQ(Span(199), std::make_pair(29, 49));
}

TEST_F(PadPictureTest, CurveDraggedOntoTheDiagonalIsFlatInThePadAndTheSamples) {
    ChooseEntry(panel->KindList(), 6);
    ChooseEntry(panel->UnitList(), 1);
    TypePeriod(QStringLiteral("9"));
    TFx::amplitude = 0.96;
    TFx::offset = -0.08;
    // Rows 52.2 (the offset) and 13.8 (amplitude plus offset): row 33 is half
    // the amplitude, column 116 half the period.
    PadPress(Qt::LeftButton, 100, 49);
    PadDrag(116, 33);
    PadRelease(116, 33);
    // With this amplitude and offset the curve runs over 52.2 - 13.8 = 38.4 rows, and (52.2 - 33)
    // / 38.4 = 0.5. Across, (116 - 16) / 200 = 0.5. The tolerance absorbs the rounding of these
    // fractions.
    EXPECT_NEAR(TFx::curveX, 0.5, 1e-12);
    EXPECT_NEAR(TFx::curveY, 0.5, 1e-12);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(Span(i), std::make_pair(49, 49)) << "column " << i;

    // A separate view picks up the curve dragged in the pad, since the shape lives in TFx's static
    // members. The flat curve must give 32768, the centre of 16-bit samples, over the inclusive
    // range 3..17.
    TWnd1 view(nullptr, 1, nullptr, nullptr);
    view.NewData(20, 16, 1, 11025);
    view.selStart = 3;
    view.selEnd = 17;
    view.ApplyFunction();
    for (std::uint32_t i = 3; i <= 17; ++i) EXPECT_EQ(view.wave->DataRead(i, 0), 32768u) << i;
}

TEST_F(PadPictureTest, TimeScaleTicksInMilliseconds) {
    sl::g_display.timeInMs = true;
    sl::generatorRate = 11025;
    ChooseEntry(panel->KindList(), 1);
    ChooseEntry(panel->UnitList(), 1);
    TypePeriod(QStringLiteral("11025"));  // one second: a tick every 110 samples
    // Counts scale-coloured pixels downwards from the top edge. The sine reaches no higher than
    // row 9, so it can't touch ticks of up to 7 rows; the limit of 20 bounds the loop.
    auto tickLength = [this](int x) {
        int n = 0;
        while (n < 20 && At(x, n) == 0x00FF00u) ++n;
        return n;
    };
    // Sample number to pad column, the same way the picture spreads a period over 200 columns
    // after a margin of 8. Sample 1100 lands at 27.95, cut to 27.
    auto xOf = [](int s) { return int(200.0 * s / 11025 + 8); };
    EXPECT_EQ(tickLength(xOf(0)), 7);                    // 0 ms
    EXPECT_EQ(tickLength(xOf(1100)), 6);                 // 100 ms
    EXPECT_EQ(tickLength(xOf(11000)), 7);                // 1000 ms, at the right end
    EXPECT_EQ(tickLength(xOf(330)), 3);                  // 30 ms
    EXPECT_EQ(At(xOf(1100), kPadH - 1 - 5), 0x00FF00u);  // the same tick up from the bottom
    EXPECT_EQ(At(xOf(1100), kPadH - 1 - 6), 0xFFFFFFu);

    sl::g_display.timeInMs = false;  // samples: every 100, longer every 1000 and 10000
    // Changing the global setting doesn't repaint the picture, so it is requested here.
    Pad()->Redraw();
    EXPECT_EQ(tickLength(xOf(0)), 7);
    EXPECT_EQ(tickLength(xOf(1000)), 6);
    EXPECT_EQ(tickLength(xOf(10000)), 7);
    EXPECT_EQ(tickLength(xOf(300)), 3);
    sl::g_display.timeInMs = true;

    // At 50 samples per second a 10 ms tick is half a sample, which would cut to a step of 0. Each
    // redraw must still return. Rate 0 comes last because the check after the loop looks at its
    // picture.
    for (std::uint32_t rate : {150u, 50u, 0u}) {  // slow rates and none end too
        sl::generatorRate = rate;
        Pad()->Redraw();
    }
    EXPECT_EQ(tickLength(xOf(300)), 0);  // no rate: no scale
}

// The view writes the generator into its range.
struct ApplyCase {
    std::uint16_t bits;
    int kind;
    double amplitude;
    std::vector<std::uint32_t> expected;  // frames 2..7 after writing into 2..7
};
void PrintTo(const ApplyCase& c, std::ostream* os) {
    *os << c.bits << "-bit, function " << c.kind << ", amplitude " << c.amplitude;
}
// Needs no panel: the generator is set through the view's own fx object and TFx's static members.
class ApplyFunctionTest : public ::testing::TestWithParam<ApplyCase> {
protected:
    void SetUp() override { TFx::ResetState(); }
    void TearDown() override { TFx::ResetState(); }
};

TEST_P(ApplyFunctionTest, WritesEveryFrameOfTheSelection) {
    const ApplyCase& c = GetParam();
    TWnd1 view(nullptr, 1, nullptr, nullptr);
    view.NewData(10, c.bits, 2, 8000);
    ASSERT_NE(view.fx, nullptr);
    view.fx->SetKind(c.kind);
    view.fx->SetPeriod(4, false);
    TFx::amplitude = c.amplitude;
    // Restricts the edit to the second channel of a stereo wave; the checks below confirm that the
    // first one keeps its silence.
    view.SetChannel(1);
    view.selStart = 2;
    view.selEnd = 7;
    view.ApplyFunction();
    const std::uint32_t centre = c.bits == 8 ? 128 : 32768;
    std::vector<std::uint32_t> got;
    for (std::uint32_t i = 2; i <= 7; ++i) got.push_back(view.wave->DataRead(i, 1));
    EXPECT_EQ(got, c.expected);
    for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(view.wave->DataRead(i, 0), centre) << i;  // other channel
    EXPECT_EQ(view.wave->DataRead(1, 1), centre);
    EXPECT_EQ(view.wave->DataRead(8, 1), centre);
    EXPECT_TRUE(view.fEditChange);
    EXPECT_TRUE(view.fUndo);
    // One undo has to bring back the silence NewData created, across the whole channel and not
    // just the selection.
    view.Undo();
    for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(view.wave->DataRead(i, 1), centre) << i;
}

// The line of 4 samples at amplitude 0.5 rises by 128 * 0.5 / 4 = 16 per frame and restarts at
// frame 6. The triangle starts at its peak: 32768 - 0.25 * 32768 = 24576. Full scale up would be
// 256 or 65536, one too many, and is limited to 255 or 65535.
INSTANTIATE_TEST_SUITE_P(
    Widths, ApplyFunctionTest,
    ::testing::Values(
        // Square of 4: three high, one low, counted from the selection's start; clamped.
        ApplyCase{8, TFx::Square, 1.0, {255, 255, 255, 0, 255, 255}},
        ApplyCase{16, TFx::Square, 1.0, {65535, 65535, 65535, 0, 65535, 65535}},
        ApplyCase{8, TFx::Line, 0.5, {128, 144, 160, 176, 128, 144}},
        ApplyCase{16, TFx::Triangle, -0.25, {24576, 32768, 40960, 32768, 24576, 32768}},
        // A value that is no number is silence, as the pad draws it.
        ApplyCase{8, TFx::Sine, std::numeric_limits<double>::quiet_NaN(), {128, 128, 128, 128, 128, 128}},
        ApplyCase{
            16, TFx::Sine, std::numeric_limits<double>::quiet_NaN(), {32768, 32768, 32768, 32768, 32768, 32768}}));

TEST(ApplyFunction, WithoutSelectionWritesFromTheCursorToTheEnd) {
    TFx::ResetState();
    TWnd1 view(nullptr, 1, nullptr, nullptr);
    view.NewData(8, 8, 1, 8000);
    view.fx->SetKind(TFx::Square);
    view.fx->SetPeriod(2, false);
    // Equal ends mean a cursor, not a selection of one frame, so frames 5 to 7 are written. A
    // square of 2 has both samples high, as the sample at exactly half the period still counts as
    // high; hence no low value appears.
    view.selStart = view.selEnd = 5;
    view.ApplyFunction();
    std::vector<std::uint32_t> got;
    for (std::uint32_t i = 0; i < 8; ++i) got.push_back(view.wave->DataRead(i, 0));
    EXPECT_EQ(got, (std::vector<std::uint32_t>{128, 128, 128, 128, 128, 255, 255, 255}));
    TFx::ResetState();
}

}  // namespace
