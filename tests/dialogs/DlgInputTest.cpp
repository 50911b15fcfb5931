// The new-data dialog driven through its controls: start values, the
// millisecond rounding, the rate list, the radio groups, Cancel and the
// memory check.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <ostream>

#include "dialogs/DlgInput.h"
#include "dialogs/HelpWindow.h"
#include "platform/qt/DialogUnits.h"
#include "platform/qt/MessageBox.h"

namespace {

using sl::TDlgInput;

// Works the new-data dialog by key and mouse on its real controls and reads the outcome from the
// global NewDataFormat. That global links one dialog to the next: OK writes it and a newly opened
// dialog starts from it, so the fixture resets it around each test. The amount of memory is
// supplied by the test, which keeps the results independent of the machine; the default of 2^62
// bytes is far above the largest need, about 43 GB. Two tables cover the rounding and the memory
// check, and the last tests the layout and the help topics.
constexpr std::uint64_t kPlenty = std::uint64_t(1) << 62;

class DlgInputTest : public ::testing::Test {
protected:
    // A value-initialised NewDataValues holds the start values: 500 frames at 11025 Hz, 8 bits,
    // mono.
    void SetUp() override { sl::NewDataFormat = sl::NewDataValues{}; }
    void TearDown() override { sl::NewDataFormat = sl::NewDataValues{}; }

    // A dialog shown (not modal: the test drives it) with a memory query.
    std::unique_ptr<TDlgInput> Open(std::uint64_t memory = kPlenty) {
        auto dlg = std::make_unique<TDlgInput>();
        // The amount is captured by copy because the dialog keeps the query after Open has
        // returned.
        dlg->SetMemoryQuery([memory] { return memory; });
        dlg->show();
        // An ASSERT cannot be used in a function that returns a value, so a window that never
        // shows is only recorded here.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        return dlg;
    }
    static QLineEdit* Edit(TDlgInput& d) { return qobject_cast<QLineEdit*>(d.Control(TDlgInput::IdLength)); }
    static QComboBox* Rates(TDlgInput& d) { return qobject_cast<QComboBox*>(d.Control(TDlgInput::IdRate)); }
    static QRadioButton* Radio(TDlgInput& d, int id) { return qobject_cast<QRadioButton*>(d.Control(id)); }
    static void Click(TDlgInput& d, int id) {
        QWidget* w = d.Control(id);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_NE(w, nullptr) << id;
        // Clicks near the left edge at mid height, because a radio button reacts only on its
        // indicator and text, and the middle of a wide one may be empty.
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(4, w->height() / 2));
    }
    // Types `ms` over the edit's text and picks list position `position` (1..9) with the keyboard.
    static void Enter(TDlgInput& d, const QString& ms, int position) {
        QLineEdit* edit = Edit(d);
        edit->setFocus();
        edit->selectAll();
        // Clearing by key sends the change through the edit's normal input path, and it leaves the
        // field empty when `ms` is empty.
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, ms);
        QComboBox* rates = Rates(d);
        rates->setFocus();
        // Home selects the first entry whatever was selected before, so position - 1 steps down
        // reach the wanted one; position 1 needs none.
        QTest::keyClick(rates, Qt::Key_Home);
        for (int i = 1; i < position; ++i) QTest::keyClick(rates, Qt::Key_Down);
        ASSERT_EQ(rates->currentIndex(), position - 1);
    }
};

TEST_F(DlgInputTest, OpensWithTheStartValues) {
    auto d = Open();
    EXPECT_EQ(d->windowTitle(), QString::fromUtf8("新規作成"));
    // 500 * 1000 / 11025 = 45.35, cut to 45.
    EXPECT_EQ(Edit(*d)->text(), QStringLiteral("45"));  // 500 frames at 11025 Hz
    EXPECT_EQ(Rates(*d)->currentText(), QStringLiteral("11.025  [KHz}"));
    EXPECT_TRUE(Radio(*d, TDlgInput::Id8Bit)->isChecked());
    EXPECT_TRUE(Radio(*d, TDlgInput::IdMono)->isChecked());
    EXPECT_FALSE(Radio(*d, TDlgInput::Id16Bit)->isChecked());
    EXPECT_FALSE(Radio(*d, TDlgInput::IdStereo)->isChecked());
}

TEST_F(DlgInputTest, RateListShowsTheNineRatesWithTheirOddBrace) {
    auto d = Open();
    const QStringList expected = {"8.000  [KHz}",  "11.025  [KHz}", "12.000  [KHz}", "16.000  [KHz}", "22.050  [KHz}",
                                  "24.000  [KHz}", "32.000  [KHz}", "44.100  [KHz}", "48.000  [KHz}"};
    QComboBox* rates = Rates(*d);
    ASSERT_EQ(rates->count(), 9);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(rates->itemText(i), expected[i]);
    // With no free text, a rate can only come from a list position.
    EXPECT_FALSE(rates->isEditable());
}

TEST(NewDataRates, PositionsOutsideTheListGive8000) {
    // Entry 0 belongs to position -1, hence the + 1 below. Positions count from 1, so the 8000 for
    // position 1 is a real entry, while those for -1, 0 and 10 are the fallback.
    const std::uint32_t expected[] = {8000, 8000, 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 8000};
    for (int position = -1; position <= 10; ++position)
        EXPECT_EQ(sl::NewDataRateAt(position), expected[position + 1]) << position;
}

struct RoundingCase {
    const char* typed;
    int position;          // list position 1..9
    std::uint32_t frames;  // NewDataFormat.length after OK
    const char* reopened;  // the edit when the dialog opens again
};
// Names a case by its input, such as 1000ms@44100.
void PrintTo(const RoundingCase& c, std::ostream* os) { *os << c.typed << "ms@" << sl::NewDataRateAt(c.position); }

// Takes WithParamInterface and not TestWithParam, since the fixture already derives from
// testing::Test and a second such base would be ambiguous.
class DlgInputRoundingTest : public DlgInputTest, public ::testing::WithParamInterface<RoundingCase> {};

TEST_P(DlgInputRoundingTest, MillisecondsBecomeFramesRoundedUp) {
    const RoundingCase& c = GetParam();
    {
        // The inner scope destroys this dialog before the next one opens, so the reopened text can
        // only come from NewDataFormat.
        auto d = Open();
        Enter(*d, QString::fromLatin1(c.typed), c.position);
        Click(*d, TDlgInput::IdOk);
        EXPECT_EQ(d->result(), QDialog::Accepted);
    }
    EXPECT_EQ(sl::NewDataFormat.length, c.frames);
    EXPECT_EQ(sl::NewDataFormat.rate, sl::NewDataRateAt(c.position));
    auto again = Open();
    EXPECT_EQ(Edit(*again)->text(), QString::fromLatin1(c.reopened));
    EXPECT_EQ(Rates(*again)->currentIndex(), c.position - 1);
}

// Frames are ms * rate / 1000 rounded up and at least 1; reopening cuts frames * 1000 / rate. For
// 3 ms at 22050 Hz that is 66.15, so 67 frames, and back 3.04, so 3. At 48000 Hz, 44739243 ms
// would be 2147483664 frames, just over the limit, and the held length reads back as 44739242.
INSTANTIATE_TEST_SUITE_P(
    Cases, DlgInputRoundingTest,
    ::testing::Values(RoundingCase{"1000", 8, 44100, "1000"},
                      RoundingCase{"1", 2, 12, "1"},  // 11.025 up to 12; 12000/11025 truncates to 1
                      RoundingCase{"0", 1, 1, "0"}, RoundingCase{"0", 2, 1, "0"}, RoundingCase{"0", 3, 1, "0"},
                      RoundingCase{"0", 4, 1, "0"}, RoundingCase{"0", 5, 1, "0"}, RoundingCase{"0", 6, 1, "0"},
                      RoundingCase{"0", 7, 1, "0"}, RoundingCase{"0", 8, 1, "0"}, RoundingCase{"0", 9, 1, "0"},
                      RoundingCase{"", 2, 1, "0"},    // empty: 1 frame, no message
                      RoundingCase{"3", 5, 67, "3"},  // 66.15 up to 67
                      RoundingCase{"0007", 1, 56, "7"},
                      // Beyond the largest length: held at 2147483647 frames, never wrapped.
                      RoundingCase{"99999999999999999999", 9, 2147483647u, "44739242"},
                      RoundingCase{"44739243", 9, 2147483647u, "44739242"}));

TEST_F(DlgInputTest, EditAcceptsDigitsOnly) {
    auto d = Open();
    QLineEdit* edit = Edit(*d);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // Each key is judged alone: a refused one leaves the text as it was, and the digits after it
    // are still added.
    QTest::keyClicks(edit, QStringLiteral("1a2-3.4 5"));
    EXPECT_EQ(edit->text(), QStringLiteral("12345"));
}

TEST_F(DlgInputTest, RadioGroupsAreIndependent) {
    auto d = Open();
    // The width is chosen first, so that a single group shared by all four buttons would clear it
    // on the next click.
    Click(*d, TDlgInput::Id16Bit);
    Click(*d, TDlgInput::IdStereo);
    // Choosing the channel count must not clear the sample width.
    EXPECT_TRUE(Radio(*d, TDlgInput::Id16Bit)->isChecked());
    EXPECT_TRUE(Radio(*d, TDlgInput::IdStereo)->isChecked());
    EXPECT_FALSE(Radio(*d, TDlgInput::Id8Bit)->isChecked());
    EXPECT_FALSE(Radio(*d, TDlgInput::IdMono)->isChecked());
    Click(*d, TDlgInput::IdOk);
    EXPECT_EQ(sl::NewDataFormat.bits, 16);
    EXPECT_EQ(sl::NewDataFormat.channels, 2);
    auto again = Open();
    EXPECT_TRUE(Radio(*again, TDlgInput::Id16Bit)->isChecked());
    EXPECT_TRUE(Radio(*again, TDlgInput::IdStereo)->isChecked());
}

TEST_F(DlgInputTest, EnterActsAsOk) {
    auto d = Open();
    Enter(*d, QStringLiteral("100"), 7);
    // Return goes to the rate list and not to the OK button, so it must pass from the control up
    // to the dialog.
    QTest::keyClick(Rates(*d), Qt::Key_Return);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    // 100 ms at 32000 Hz is exactly 3200 frames, with nothing to round.
    EXPECT_EQ(sl::NewDataFormat.length, 3200u);
    EXPECT_EQ(sl::NewDataFormat.rate, 32000u);
}

TEST_F(DlgInputTest, CancelAndEscapeChangeNothing) {
    // Differs in each field from both the start values and the entries made below (5 ms at 8000
    // Hz, 8 bits, mono), so a single field written by mistake would show.
    sl::NewDataFormat = {4410, 44100, 16, 2};
    for (bool byKey : {false, true}) {
        // In the second round the dialog opens on whatever the first one left behind.
        auto d = Open();
        Enter(*d, QStringLiteral("5"), 1);
        Click(*d, TDlgInput::Id8Bit);
        Click(*d, TDlgInput::IdMono);
        if (byKey)
            QTest::keyClick(Edit(*d), Qt::Key_Escape);
        else
            Click(*d, TDlgInput::IdCancel);
        EXPECT_EQ(d->result(), QDialog::Rejected);
        // Had the entries been taken, this would be 5 * 8000 / 1000 = 40.
        EXPECT_EQ(sl::NewDataFormat.length, 4410u);
        EXPECT_EQ(sl::NewDataFormat.rate, 44100u);
        EXPECT_EQ(sl::NewDataFormat.bits, 16);
        EXPECT_EQ(sl::NewDataFormat.channels, 2);
    }
}

struct MemoryCase {
    const char* typed;
    int position;
    bool sixteen, stereo;
    std::uint64_t available;
    bool warned;
    // The length stored after OK; a warned case expects 1 and not the length typed.
    std::uint32_t frames;
};
void PrintTo(const MemoryCase& c, std::ostream* os) {
    *os << c.typed << "ms@" << sl::NewDataRateAt(c.position) << (c.sixteen ? "/16" : "/8") << (c.stereo ? "/st" : "/mo")
        << "/avail" << c.available;
}

class DlgInputMemoryTest : public DlgInputTest, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(DlgInputMemoryTest, WarnsWhenFiveTimesTheBufferDoesNotFit) {
    const MemoryCase& c = GetParam();
    std::vector<sl::MessageRequest> shown;
    // Records the message and answers it at once, so no real box waits for a click. The hook stays
    // in place until the end of the test.
    sl::ScopedMessageHook hook([&](const sl::MessageRequest& r) {
        shown.push_back(r);
        return sl::MsgAnswer::Ok;
    });
    QWidget frame;
    // The dialog's parent is a child of the frame, not the frame itself, so the owner check below
    // can tell the top-level window from the direct parent.
    QWidget* mainWindow = new QWidget(&frame);
    auto d = std::make_unique<TDlgInput>(mainWindow);
    // Built by hand and not with Open, which gives the dialog no parent.
    d->SetMemoryQuery([&] { return c.available; });
    d->show();
    Enter(*d, QString::fromLatin1(c.typed), c.position);
    if (c.sixteen) Click(*d, TDlgInput::Id16Bit);
    if (c.stereo) Click(*d, TDlgInput::IdStereo);
    Click(*d, TDlgInput::IdOk);
    EXPECT_EQ(d->result(), QDialog::Accepted);  // OK even after the warning
    EXPECT_EQ(sl::NewDataFormat.length, c.frames);
    // Must stop the test on a wrong count, because shown[0] is read next.
    ASSERT_EQ(shown.size(), c.warned ? 1u : 0u);
    if (c.warned) {
        EXPECT_EQ(shown[0].text, QString::fromUtf8("ﾒﾓﾘｰ不足"));
        EXPECT_EQ(shown[0].caption, QString::fromUtf8("警告"));
        EXPECT_EQ(shown[0].icon, sl::MsgIcon::Warning);
        EXPECT_EQ(shown[0].buttons, sl::MsgButtons::Ok);
        EXPECT_EQ(shown[0].owner, &frame);  // owned by the frame
    }
}

// The need is 5 * frames * channels * bytes per sample, and an amount equal to it passes. 8-bit
// mono takes 5 * 44100 = 220500 bytes, so one byte less warns. The largest request needs 5 *
// 2147483647 * 4 = 42949672940 bytes: 8 << 30, about 8.6 GB, is too little, and 64 << 30, about
// 68.7 GB, is enough.
INSTANTIATE_TEST_SUITE_P(Cases, DlgInputMemoryTest,
                         ::testing::Values(
                             // 1000 ms at 44100 Hz, 16 bits stereo: 44100 frames, 5 x 176400 bytes needed.
                             MemoryCase{"1000", 8, true, true, 882000, false, 44100},  // exactly enough
                             MemoryCase{"1000", 8, true, true, 881999, true, 1},
                             MemoryCase{"1000", 8, false, false, 220500, false, 44100},  // 8-bit mono: a quarter
                             MemoryCase{"1000", 8, false, false, 220499, true, 1},
                             // The largest stereo 16-bit request needs 42.9 GB: the 32-bit product would
                             // have wrapped to a few bytes and passed the check.
                             MemoryCase{"44739243", 9, true, true, std::uint64_t(8) << 30, true, 1},
                             MemoryCase{"44739243", 9, true, true, std::uint64_t(64) << 30, false, 2147483647u},
                             // An unknown amount (the query failed) gives no warning.
                             MemoryCase{"1000", 8, true, true, 0, false, 44100}));

TEST(NewDataMemory, NeededBytesDoNotWrap) {
    // The ull factors keep the expected product in 64 bits too; a 32-bit one would wrap here just
    // as the tested code must not.
    EXPECT_EQ(sl::NewDataNeededMemory(2147483647u, 2, 16), 5ull * 2147483647ull * 4);
    EXPECT_EQ(sl::NewDataNeededMemory(500, 1, 8), 2500u);
}

TEST_F(DlgInputTest, ControlsSitAtTheirDialogUnitRectangles) {
    auto d = Open();
    // Units are measured from the dialog's own font, so the rectangles hold for whichever font the
    // system supplies.
    const sl::DialogBaseUnits u = sl::BaseUnitsOf(d->font());
    EXPECT_EQ(d->size(), sl::DialogSizeToPixels(QSize(100, 142), u));
    struct Place {
        int id;
        QRect du;
    };
    const Place places[] = {
        {TDlgInput::IdLengthGroup, {4, 4, 92, 32}},    {TDlgInput::IdLength, {12, 16, 56, 12}},
        {TDlgInput::IdRateGroup, {4, 40, 92, 32}},     {TDlgInput::IdBitsGroup, {4, 76, 36, 36}},
        {TDlgInput::IdChannelGroup, {46, 76, 50, 36}}, {TDlgInput::IdOk, {4, 120, 44, 14}},
        {TDlgInput::IdCancel, {52, 120, 44, 14}},
    };
    for (const Place& p : places) {
        QWidget* w = d->Control(p.id);
        ASSERT_NE(w, nullptr) << p.id;
        EXPECT_EQ(w->geometry(), sl::DialogRectToPixels(p.du, u)) << p.id;
    }
    // The list has height 0 in dialog units, which leaves the height to the control's own
    // preference, so only its corner can be compared.
    EXPECT_EQ(d->Control(TDlgInput::IdRate)->pos(), sl::DialogRectToPixels({12, 52, 76, 0}, u).topLeft());
    // For the radio buttons only presence and visibility are checked, not their rectangles.
    for (int id : {TDlgInput::Id8Bit, TDlgInput::Id16Bit, TDlgInput::IdMono, TDlgInput::IdStereo}) {
        ASSERT_NE(d->Control(id), nullptr);
        EXPECT_TRUE(d->Control(id)->isVisible());
    }
    EXPECT_EQ(qobject_cast<QGroupBox*>(d->Control(TDlgInput::IdLengthGroup))->title(), QString::fromUtf8("ﾃﾞｰﾀの長さ"));
    EXPECT_EQ(qobject_cast<QGroupBox*>(d->Control(TDlgInput::IdRateGroup))->title(),
              QString::fromUtf8("ｻﾝﾌﾟﾘﾝｸﾞ周波数"));
    EXPECT_EQ(qobject_cast<QPushButton*>(d->Control(TDlgInput::IdCancel))->text(), QString::fromUtf8("ｷｬﾝｾﾙ"));
}

// Context help: F1 on the focused control and its context menu show the
// control's topic; a line edit keeps its own menu.
TEST_F(DlgInputTest, F1AndContextMenuShowTheControlsTopic) {
    std::vector<std::pair<int, QString>> shown;
    // Replaces the popup by a record of control and text; the hook refers to the local `shown`, so
    // it must not outlive this test.
    auto previous = sl::SetTopicPopupHook([&](QWidget*, int dialog, int control, const QString& html) {
        EXPECT_EQ(dialog, TDlgInput::DialogId);
        shown.emplace_back(control, html);
    });
    auto d = Open();
    Edit(*d)->setFocus();
    QTest::keyClick(Edit(*d), Qt::Key_F1);
    Rates(*d)->setFocus();
    QTest::keyClick(Rates(*d), Qt::Key_F1);
    QWidget* ok = d->Control(TDlgInput::IdOk);
    // A simulated mouse click sends no context menu event, so one is built here and delivered
    // directly.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(2, 2), ok->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(ok, &menu);
    // Put back before the first ASSERT, which could otherwise leave the test with the hook still
    // pointing at a dead vector.
    sl::SetTopicPopupHook(previous);
    // Guards the indexed reads below; one entry is expected for each of the two F1 keys and the
    // menu event, in that order.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].first, TDlgInput::IdLength);
    EXPECT_EQ(shown[1].first, TDlgInput::IdRate);
    EXPECT_EQ(shown[2].first, TDlgInput::IdOk);
    for (const auto& s : shown) EXPECT_FALSE(s.second.isEmpty());
    EXPECT_TRUE(d->isVisible());  // F1 did not close or trigger anything
}

TEST_F(DlgInputTest, EveryControlHasAHelpTopic) {
    // Lists the group boxes as well, since they have ids and topics of their own.
    for (int id : {TDlgInput::IdLengthGroup, TDlgInput::IdLength, TDlgInput::IdRateGroup, TDlgInput::IdRate,
                   TDlgInput::IdBitsGroup, TDlgInput::Id8Bit, TDlgInput::Id16Bit, TDlgInput::IdChannelGroup,
                   TDlgInput::IdMono, TDlgInput::IdStereo, TDlgInput::IdOk, TDlgInput::IdCancel}) {
        EXPECT_FALSE(sl::HelpTopicHtml(TDlgInput::DialogId, id).isEmpty()) << id;
    }
    auto d = Open();
    // The topic must also be set as the control's own What's This text, not just be found by id.
    EXPECT_FALSE(d->Control(TDlgInput::IdLength)->whatsThis().isEmpty());
}

}  // namespace
