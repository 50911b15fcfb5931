// The calculation bar: its two factor lists, typed factors and the keys the
// bar must ignore.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <ostream>

#include "panels/DlgMulti.h"
#include "panels/NumberText.h"
#include "platform/qt/DialogUnits.h"

namespace {

struct NumberCase {
    const char* text;
    double value;
};
// GoogleTest finds this overload by argument-dependent lookup and uses it to name a parameter, so
// a failing case shows its quoted text instead of the raw bytes of the struct.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class LeadingNumberTest : public ::testing::TestWithParam<NumberCase> {};

// The text goes through fromUtf8 because one case holds full-width digits, which take several
// bytes each.
TEST_P(LeadingNumberTest, ReadsTheLeadingDecimalNumber) {
    EXPECT_DOUBLE_EQ(sl::LeadingNumber(QString::fromUtf8(GetParam().text)), GetParam().value) << GetParam().text;
}

// Reading stops at the first character that cannot continue the number, so "3x" gives 3 and "0x10"
// gives the 0 before the x. Text without a leading number gives 0, and so does a value outside the
// range of double: "1e999" becomes 0, not infinity.
INSTANTIATE_TEST_SUITE_P(Texts, LeadingNumberTest,
                         ::testing::Values(NumberCase{"2.5", 2.5}, NumberCase{"3x", 3.0}, NumberCase{"", 0.0},
                                           NumberCase{"abc", 0.0}, NumberCase{"-2", -2.0}, NumberCase{"+4", 4.0},
                                           NumberCase{"  7.25", 7.25}, NumberCase{".5", 0.5}, NumberCase{"0.01", 0.01},
                                           NumberCase{"1e2", 100.0},
                                           NumberCase{"2,5", 2.0},  // a comma ends the number in every locale
                                           NumberCase{"inf", 0.0}, NumberCase{"nan", 0.0}, NumberCase{"0x10", 0.0},
                                           NumberCase{"1e999", 0.0}, NumberCase{"-", 0.0},
                                           NumberCase{"１２", 0.0}));  // full-width digits are no number

TEST(LeadingNumber, ReadsOnlyTheFirst255Characters) {
    // 255 characters of "0.000...", then a 5 beyond the limit.
    QString text = QStringLiteral("0.") + QString(253, u'0') + QStringLiteral("5");
    // Without the limit the result would be 5e-254, which a double can hold, so an exact
    // comparison with 0 shows that character 256 was not read.
    EXPECT_EQ(sl::LeadingNumber(text), 0.0);
    text = QStringLiteral("1") + QString(300, u'0');
    // The text has 301 characters. The first 255 are the 1 and 254 zeros, hence 1e254 and not
    // 1e300.
    EXPECT_DOUBLE_EQ(sl::LeadingNumber(text), 1e254);
}

class DlgMultiTest : public ::testing::Test {
protected:
    void SetUp() override {
        bar.show();
        // A failed ASSERT in SetUp also skips the test body, so no test sends keys to a bar that
        // never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    }
    // Replaces the text of a list's edit field by typing, as the user does.
    void Type(QComboBox* list, const QString& text) {
        // The keys go to the line edit itself, so its own key handling runs, which setText would
        // bypass. Delete empties the selected field first, so typing an empty string leaves it
        // empty. The ASSERT leaves just this helper; the calling test goes on.
        QLineEdit* edit = list->lineEdit();
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    sl::TDlgMulti bar;
};

TEST_F(DlgMultiTest, BothListsHoldTheThirteenFactorsAndStartAtOne) {
    const QStringList expected = {"10.0", "9.0", "8.0", "7.0", "6.0", "5.0", "4.0",
                                  "3.0",  "2.0", "1.0", "0.5", "0.1", "0.01"};
    for (QComboBox* list : {bar.factor1List(), bar.factor2List()}) {
        ASSERT_EQ(list->count(), expected.size());
        for (int i = 0; i < list->count(); ++i) EXPECT_EQ(list->itemText(i), expected[i]);
        // Entries 0 to 8 run from "10.0" down to "2.0", so index 9 is "1.0", the neutral factor.
        EXPECT_EQ(list->currentIndex(), 9);
        EXPECT_TRUE(list->isEditable());
    }
    EXPECT_DOUBLE_EQ(bar.GetFactor(1), 1.0);
    EXPECT_DOUBLE_EQ(bar.GetFactor(2), 1.0);
}

TEST_F(DlgMultiTest, ControlIdsAndPlaces) {
    EXPECT_EQ(sl::FindControl(&bar, 191), bar.factor1List());
    EXPECT_EQ(sl::FindControl(&bar, 190), bar.factor2List());
    const sl::DialogBaseUnits u = sl::BaseUnitsOf(bar.font());
    // In dialog units the first list covers 0 to 34, a gap of 2 follows, the second covers 36 to
    // 70, and the bar ends at 71. Each value is converted separately, as rounding could make a sum
    // of converted parts differ.
    EXPECT_EQ(bar.factor1List()->x(), 0);
    EXPECT_EQ(bar.factor1List()->width(), sl::DialogXToPixels(34, u));
    EXPECT_EQ(bar.factor2List()->x(), sl::DialogXToPixels(36, u));
    EXPECT_EQ(bar.factor2List()->width(), sl::DialogXToPixels(34, u));
    EXPECT_EQ(bar.width(), sl::DialogXToPixels(71, u));
}

TEST_F(DlgMultiTest, WhichSelectsTheListOfEachWindow) {
    Type(bar.factor1List(), "2.5");
    Type(bar.factor2List(), "3x");
    EXPECT_DOUBLE_EQ(bar.GetFactor(1), 2.5);  // typed, not in the list
    EXPECT_DOUBLE_EQ(bar.GetFactor(2), 3.0);  // the leading number
    EXPECT_DOUBLE_EQ(bar.GetFactor(0), 2.5);  // any value but 2 is Window1's
    EXPECT_DOUBLE_EQ(bar.GetFactor(7), 2.5);
    Type(bar.factor2List(), "");
    EXPECT_DOUBLE_EQ(bar.GetFactor(2), 0.0);
    Type(bar.factor1List(), "abc");
    EXPECT_DOUBLE_EQ(bar.GetFactor(1), 0.0);
}

struct TypedCase {
    const char* text;
    double factor;
};
void PrintTo(const TypedCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

// DlgMultiTest already derives from testing::Test. WithParamInterface adds just GetParam, where
// TestWithParam would bring in a second Test base.
class DlgMultiTypedTest : public DlgMultiTest, public ::testing::WithParamInterface<TypedCase> {};

// Typed text that begins like a list entry ("1" like "10.0") stays as typed
// once the focus moves on: no completion against the list.
TEST_P(DlgMultiTypedTest, TypedFactorIsReadAsTyped) {
    // A widget reports hasFocus only while its window is active, and the test depends on the focus
    // really moving from one list to the other.
    QApplication::setActiveWindow(&bar);
    for (int which : {1, 2}) {
        QComboBox* list = which == 2 ? bar.factor2List() : bar.factor1List();
        QComboBox* other = which == 2 ? bar.factor1List() : bar.factor2List();
        Type(list, QString::fromUtf8(GetParam().text));
        other->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        // If the focus had stayed, nothing would have had a chance to complete the text, and the
        // checks below would pass without testing anything.
        ASSERT_FALSE(list->hasFocus());
        EXPECT_EQ(list->currentText().toStdString(), GetParam().text) << which;
        EXPECT_DOUBLE_EQ(bar.GetFactor(which), GetParam().factor) << which;
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, DlgMultiTypedTest,
                         ::testing::Values(TypedCase{"1", 1.0}, TypedCase{"0", 0.0}, TypedCase{"0.0", 0.0},
                                           TypedCase{"5", 5.0}, TypedCase{"2.5", 2.5}));

TEST_F(DlgMultiTest, ChoosingAnEntryWithTheKeyboard) {
    QComboBox* list = bar.factor2List();
    list->setFocus();
    // The factors are listed in falling order, so Down moves to a smaller one, from index 9 to
    // index 10.
    QTest::keyClick(list, Qt::Key_Down);  // 1.0 -> 0.5
    EXPECT_DOUBLE_EQ(bar.GetFactor(2), 0.5);
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Up);  // -> 2.0
    EXPECT_DOUBLE_EQ(bar.GetFactor(2), 2.0);
    EXPECT_DOUBLE_EQ(bar.GetFactor(1), 1.0);
}

TEST_F(DlgMultiTest, EnterAndEscapeNeitherCloseTheBarNorAddEntries) {
    Type(bar.factor1List(), "4.5");
    QLineEdit* edit = bar.factor1List()->lineEdit();
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Enter);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_TRUE(bar.isVisible());
    // By default an editable QComboBox adds the typed text as a new entry on Return. The count
    // must stay 13 while 4.5 remains the factor in use.
    EXPECT_EQ(bar.factor1List()->count(), 13);
    EXPECT_DOUBLE_EQ(bar.GetFactor(1), 4.5);
}

}  // namespace
