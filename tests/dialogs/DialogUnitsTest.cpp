// Dialog units to pixels: the designed layouts must keep their proportions
// at any font size.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <ostream>

#include "platform/qt/DialogUnits.h"

namespace {

// Checks the conversion from dialog units to pixels and the helpers built on it. The table cases
// use fixed base units, so their results do not depend on the installed fonts, while the font test
// measures real fonts and compares only their order. The last tests place real child widgets and
// find them again by number, starting from the dialog that holds them.
struct UnitCase {
    sl::DialogBaseUnits units;
    QRect du;
    QRect px;
};
// googletest finds this by argument-dependent lookup and names a failing case as 6x13:0,0,100,142
// rather than as raw bytes.
void PrintTo(const UnitCase& c, std::ostream* os) {
    *os << c.units.x << 'x' << c.units.y << ':' << c.du.x() << ',' << c.du.y() << ',' << c.du.width() << ','
        << c.du.height();
}

class DialogRectTest : public ::testing::TestWithParam<UnitCase> {};

TEST_P(DialogRectTest, ConvertsWithTheBaseUnits) {
    const UnitCase& c = GetParam();
    EXPECT_EQ(sl::DialogRectToPixels(c.du, c.units), c.px);
}

// In the gap case the left edge is 36 * 5 / 4 = 45 and the right one 70 * 5 / 4 = 87.5, taken as
// 88, so the width is 88 - 45 = 43.
INSTANTIATE_TEST_SUITE_P(Rects, DialogRectTest,
                         ::testing::Values(
                             // 4 horizontal units are one average character, 8 vertical ones a line.
                             UnitCase{{8, 16}, QRect(4, 8, 4, 8), QRect(8, 16, 8, 16)},
                             UnitCase{{6, 13}, QRect(0, 0, 100, 142), QRect(0, 0, 150, 231)},  // 230.75 rounds to 231
                             UnitCase{{7, 15}, QRect(4, 120, 44, 14), QRect(7, 225, 77, 26)},  // 7.0, 225, 77, 26.25
                             // Both corners are rounded, so neighbours 2 units apart keep a gap.
                             UnitCase{{5, 11}, QRect(36, 0, 34, 14), QRect(45, 0, 43, 19)},  // 45..87.5, 0..19.25
                             UnitCase{{5, 11}, QRect(0, 0, 34, 14), QRect(0, 0, 43, 19)}));  // ends at 42.5 -> 43

TEST(DialogUnits, LargerFontsGiveLargerLayouts) {
    QFont small = sl::DialogFont(9);
    QFont large = sl::DialogFont(18);
    const sl::DialogBaseUnits a = sl::BaseUnitsOf(small);
    const sl::DialogBaseUnits b = sl::BaseUnitsOf(large);
    EXPECT_GE(a.x, 1);
    EXPECT_GE(a.y, 1);
    EXPECT_GT(b.x, a.x);
    EXPECT_GT(b.y, a.y);
    // QFont::family returns the name asked for, so this holds even where the font is not
    // installed.
    EXPECT_EQ(sl::DialogFont(9).family(), QString::fromUtf8("ＭＳ Ｐゴシック"));
}

TEST(DialogUnits, PlaceControlSetsGeometryAndKeepsPreferredHeightOnZero) {
    const sl::DialogBaseUnits u{6, 12};
    QWidget dialog;
    auto* button = new QPushButton(QStringLiteral("Ok"), &dialog);
    sl::PlaceControl(button, 4, 120, 44, 14, u);
    // 4 * 6 / 4 = 6, 120 * 12 / 8 = 180, 44 * 6 / 4 = 66 and 14 * 12 / 8 = 21.
    EXPECT_EQ(button->geometry(), QRect(6, 180, 66, 21));
    auto* combo = new QComboBox(&dialog);
    sl::PlaceControl(combo, 12, 52, 76, 0, u);
    EXPECT_EQ(combo->geometry(), QRect(18, 78, 114, combo->sizeHint().height()));
}

TEST(DialogUnits, ControlIdsFindTheirControls) {
    QWidget dialog;
    auto* a = new QPushButton(&dialog);
    auto* inner = new QWidget(&dialog);
    // A grandchild of the dialog, so the search for 141 must go below the direct children.
    auto* b = new QPushButton(inner);
    sl::SetControlId(a, 155);
    sl::SetControlId(b, 141);
    EXPECT_EQ(sl::ControlId(a), 155);
    EXPECT_EQ(sl::ControlId(inner), 0);
    EXPECT_EQ(sl::ControlId(nullptr), 0);
    EXPECT_EQ(sl::FindControl(&dialog, 155), a);
    EXPECT_EQ(sl::FindControl(&dialog, 141), b);
    EXPECT_EQ(sl::FindControl(&dialog, 999), nullptr);
}

}  // namespace
