// The change dialog driven through its controls: the pages' displays from
// CurrentDataInfo, what each page writes before the apply message, the
// enabling of "更新", values lost on a tab change, OK and Cancel, and help.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <cmath>
#include <limits>
#include <ostream>
#include <utility>
#include <vector>

#include "dialogs/DlgOpt.h"
#include "dialogs/HelpWindow.h"
#include "platform/Beep.h"
#include "platform/Messages.h"
#include "platform/qt/DialogUnits.h"
#include "view/Shared.h"

namespace {

using sl::TDlgO1;
using sl::TDlgO2;
using sl::TDlgO3;
using sl::TDlgOpt;

// 2^62 bytes is far above any size these tests can ask for: the longest length here, 2147483647
// frames of one byte, times the factor 5 seen in the short-memory test, is about 1.07e10. With it
// the memory check does not refuse a length.
constexpr std::uint64_t kPlenty = std::uint64_t(1) << 62;

// Stands in for the main window: records the apply messages with the record
// as it was when each arrived.
struct Recorder : sl::MessageTarget {
    // The values are copied when the message arrives because they live in globals that change
    // afterwards: a later apply writes the record again. A test that read the globals at its end
    // could not tell what an earlier apply had carried.
    struct Call {
        std::uint32_t msg;
        std::uintptr_t code;
        sl::DataInfo info;
        double factor;
        bool all;
    };
    // Returns 0 and converts nothing, so the record keeps exactly what the page wrote. What a page
    // shows after "更新" in these tests therefore comes from its own writes; a new rate leaves the
    // length at 1000, where the real main window would also change the length.
    std::intptr_t HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t) override {
        calls.push_back({msg, wParam, sl::CurrentDataInfo, sl::amplitudeFactor, sl::amplitudeAllChannels});
        return 0;
    }
    std::vector<Call> calls;
};

// Builds a record in which the active view matches Window1 in length, rate and bits. Only the
// channel count may differ: 0 for activeChannels means the same as channels, so Info(1000, 11025,
// 8, 2) has a stereo active view and Info(1000, 11025, 8, 2, 1) a mono one.
sl::DataInfo Info(std::uint32_t length, std::uint32_t rate, std::uint16_t bits, std::uint16_t channels,
                  std::uint16_t activeChannels = 0) {
    sl::DataInfo i;
    i.length = i.activeLength = length;
    i.rate = i.activeRate = rate;
    i.bits = i.activeBits = bits;
    i.channels = channels;
    i.activeChannels = activeChannels ? activeChannels : channels;
    return i;
}

class DlgOptTest : public ::testing::Test {
protected:
    // The record and the two amplitude values are globals shared by every test in the program, so
    // each test starts from fixed values: 1000 frames, 11025 Hz, 8 bits, mono, factor 1.0, current
    // channel only.
    void SetUp() override {
        saved_ = sl::CurrentDataInfo;
        sl::CurrentDataInfo = Info(1000, 11025, 8, 1);
        sl::amplitudeFactor = 1.0;
        sl::amplitudeAllChannels = false;
    }
    void TearDown() override {
        // The dialog goes first, while the record it displays and the target and memory query it
        // was given still exist; only then are the globals put back.
        dlg.reset();
        sl::CurrentDataInfo = saved_;
        sl::amplitudeFactor = 1.0;
        sl::amplitudeAllChannels = false;
    }

    // The dialog shown (not modal: the test drives it).
    TDlgOpt& Open(const sl::DataInfo& info) {
        // The record has to be set before the dialog is built and shown, since the pages take
        // their displays from it.
        sl::CurrentDataInfo = info;
        // On a second Open in one test the new dialog is constructed before the assignment
        // destroys the old one, so references and control pointers from the first Open are dead
        // afterwards.
        dlg = std::make_unique<TDlgOpt>(nullptr, &main);
        // The lambda reads the member at each call, not its value at Open, so a test can change
        // `memory` while the dialog stays open.
        dlg->LengthPage()->SetMemoryQuery([this] { return memory; });
        dlg->show();
        // EXPECT, not ASSERT: the ASSERT macros return without a value and so cannot be used in a
        // function that returns a reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        return *dlg;
    }
    QWidget* On(int tab, int id) const { return dlg->Page(tab)->Control(id); }
    template <class W>
    W* On(int tab, int id) const {
        // The cast gives null both for a missing control and for one of another class. Either way
        // the failure is recorded with tab and id, which tells the reader which control was meant.
        W* w = qobject_cast<W*>(On(tab, id));
        EXPECT_NE(w, nullptr) << tab << "/" << id;
        return w;
    }
    QString Text(int tab, int id) const { return On<QLabel>(tab, id)->text(); }
    bool Checked(int tab, int id) const { return On<QRadioButton>(tab, id)->isChecked(); }
    bool UpdateEnabled() const { return dlg->UpdateButton()->isEnabled(); }

    // Clicks 4 pixels from the left edge, at half height. On a radio button that is where the
    // indicator sits; the middle of a wide one can lie beyond its label, where Qt does not count
    // the click. ASSERT_NE on null leaves only this helper, and the calling test runs on.
    static void Click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(4, w->height() / 2));
    }
    void ClickOn(int tab, int id) { Click(On(tab, id)); }
    void ClickButton(int id) { Click(dlg->Control(id)); }
    // Switches by a real mouse click on the tab, so the dialog's own tab-change handling runs,
    // with its discarding of typed values. The index is checked at once because later steps would
    // otherwise act on a hidden page.
    void ChooseTab(int tab) {
        QTabBar* tabs = dlg->Tabs();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tab).center());
        ASSERT_EQ(tabs->currentIndex(), tab);
    }
    // Replaces an edit's text by typing.
    static void Type(QLineEdit* edit, const QString& text) {
        // The text goes in as key events, so the edit's input filter and its reaction to user
        // typing both take part; setText would bypass a validator. Delete on the full selection
        // empties the edit first, which is why an empty `text` is a usable case: it leaves the
        // edit blank.
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    // Picks list entry `index` (0..8) of the rate list with the keyboard.
    void ChooseRate(int index) {
        // Home gives a known start whatever was selected, even nothing, and each Down moves one
        // entry. From 11025 Hz (entry 1), index 4 passes entries 0, 1, 2 and 3 before it stops at
        // 4, so the list may report several changes; only the last selection counts at the apply.
        auto* rates = On<QComboBox>(TDlgOpt::TAB_FORMAT, TDlgO1::IdRate);
        rates->setFocus();
        QTest::keyClick(rates, Qt::Key_Home);
        for (int i = 0; i < index; ++i) QTest::keyClick(rates, Qt::Key_Down);
        ASSERT_EQ(rates->currentIndex(), index);
    }

    // The dialog holds this object's address. It is declared before `dlg`, so members being
    // destroyed in reverse order, it outlives the dialog even without TearDown.
    Recorder main;
    // What the length page is told is available, in bytes. Lower it to make the page refuse a
    // length.
    std::uint64_t memory = kPlenty;
    std::unique_ptr<TDlgOpt> dlg;

private:
    // The record as it was before the test, put back in TearDown so that other tests in the same
    // program are not affected.
    sl::DataInfo saved_;
};

TEST_F(DlgOptTest, OpensOnTheFormatPageWithUpdateDisabled) {
    TDlgOpt& d = Open(Info(1000, 11025, 8, 1));
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8("変更"));
    ASSERT_EQ(d.Tabs()->count(), 3);
    EXPECT_EQ(d.Tabs()->tabText(0), QString::fromUtf8("ﾌｫｰﾏｯﾄ"));
    EXPECT_EQ(d.Tabs()->tabText(1), QString::fromUtf8("ﾃﾞｰﾀの長さ"));
    EXPECT_EQ(d.Tabs()->tabText(2), QString::fromUtf8("振幅"));
    EXPECT_EQ(d.CurrentTab(), 0);
    EXPECT_EQ(d.Tabs()->currentIndex(), 0);
    EXPECT_TRUE(d.FormatPage()->isVisible());
    EXPECT_FALSE(d.LengthPage()->isVisible());
    EXPECT_FALSE(d.AmplitudePage()->isVisible());
    EXPECT_FALSE(UpdateEnabled());
    EXPECT_EQ(d.UpdateButton()->text(), QString::fromUtf8("更新"));
    EXPECT_EQ(qobject_cast<QPushButton*>(d.Control(TDlgOpt::IdOk))->text(), QStringLiteral("OK"));
    EXPECT_EQ(qobject_cast<QPushButton*>(d.Control(TDlgOpt::IdCancel))->text(), QString::fromUtf8("ｷｬﾝｾﾙ"));
    // Every page lies exactly over the hidden page area.
    QWidget* area = d.Control(TDlgOpt::IdPageArea);
    ASSERT_NE(area, nullptr);
    EXPECT_FALSE(area->isVisible());
    for (int tab = 0; tab < 3; ++tab) EXPECT_EQ(d.Page(tab)->geometry(), area->geometry()) << tab;
    // Building and showing the dialog must not send an apply.
    EXPECT_TRUE(main.calls.empty());
}

// One record and the texts expected for it. The rate text is padded to six characters, so 8000 Hz
// gives " 8.000 KHz" with a leading blank.
struct FormatCase {
    std::uint32_t rate;
    std::uint16_t bits;
    std::uint16_t channels;
    const char* rateText;
    const char* bitsText;
    const char* channelsText;
    int listIndex;  // -1: nothing selected
};
// GoogleTest finds this by argument type and prints the case as, say, 11025/8/1 in failure
// messages instead of a dump of its bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.rate << "/" << c.bits << "/" << c.channels; }

class FormatDisplayTest : public DlgOptTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatDisplayTest, ShowsTheCurrentData) {
    const FormatCase& c = GetParam();
    Open(Info(1000, c.rate, c.bits, c.channels));
    const int t = TDlgOpt::TAB_FORMAT;
    EXPECT_EQ(Text(t, TDlgO1::IdRateNow), QString::fromLatin1(c.rateText));
    EXPECT_EQ(Text(t, TDlgO1::IdBitsNow), QString::fromLatin1(c.bitsText));
    EXPECT_EQ(Text(t, TDlgO1::IdChannelsNow), QString::fromLatin1(c.channelsText));
    // The expectations are written as equal or not equal to 8 and 1, so exactly one button of each
    // pair must be on for every case.
    EXPECT_EQ(Checked(t, TDlgO1::Id8Bit), c.bits == 8);
    EXPECT_EQ(Checked(t, TDlgO1::Id16Bit), c.bits != 8);
    EXPECT_EQ(Checked(t, TDlgO1::IdMono), c.channels == 1);
    EXPECT_EQ(Checked(t, TDlgO1::IdStereo), c.channels != 1);
    auto* rates = On<QComboBox>(t, TDlgO1::IdRate);
    ASSERT_EQ(rates->count(), 9);
    EXPECT_EQ(rates->itemText(1), QStringLiteral("11.025  [KHz}"));
    // For 37800 Hz the index is -1 while the rate label still shows 37.800 KHz: the label follows
    // the record, the list only its nine entries.
    EXPECT_EQ(rates->currentIndex(), c.listIndex);
    EXPECT_FALSE(UpdateEnabled());  // showing is no change
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatDisplayTest,
                         ::testing::Values(FormatCase{11025, 8, 1, "11.025 KHz", "8 bit", "1 ch (Monaural)", 1},
                                           FormatCase{8000, 16, 2, " 8.000 KHz", "16 bit", "2 ch (Stereo)", 0},
                                           FormatCase{48000, 16, 1, "48.000 KHz", "16 bit", "1 ch (Monaural)", 8},
                                           // A file's own rate: no list entry.
                                           FormatCase{37800, 8, 2, "37.800 KHz", "8 bit", "2 ch (Stereo)", -1}));

TEST_F(DlgOptTest, FormatPageWritesTheRecordAndShowsWhatWasApplied) {
    Open(Info(1000, 11025, 8, 1));
    const int t = TDlgOpt::TAB_FORMAT;
    ChooseRate(4);  // 22050
    ClickOn(t, TDlgO1::Id16Bit);
    ClickOn(t, TDlgO1::IdStereo);
    EXPECT_TRUE(UpdateEnabled());
    ClickButton(TDlgOpt::IdUpdate);

    ASSERT_EQ(main.calls.size(), 1u);
    EXPECT_EQ(main.calls[0].msg, sl::MSG_DIALOG_APPLY);
    // The code is the index of the page that applied: 0 here, 1 for the length page, 2 for the
    // amplitude page.
    EXPECT_EQ(main.calls[0].code, 0u);
    EXPECT_EQ(main.calls[0].info.rate, 22050u);
    EXPECT_EQ(main.calls[0].info.bits, 16);
    EXPECT_EQ(main.calls[0].info.channels, 2);
    EXPECT_EQ(main.calls[0].info.length, 1000u);  // the length is not the format page's
    // Once applied, nothing is pending. The button is disabled again and the labels below show the
    // new record.
    EXPECT_FALSE(UpdateEnabled());
    EXPECT_EQ(Text(t, TDlgO1::IdRateNow), QStringLiteral("22.050 KHz"));
    EXPECT_EQ(Text(t, TDlgO1::IdBitsNow), QStringLiteral("16 bit"));
    EXPECT_EQ(Text(t, TDlgO1::IdChannelsNow), QStringLiteral("2 ch (Stereo)"));
    EXPECT_TRUE(dlg->isVisible());  // "更新" keeps the dialog open
}

TEST_F(DlgOptTest, RateOutsideTheListAppliesAs8000) {
    Open(Info(1000, 37800, 16, 2));
    // A click on the button that is already on still counts as a change.
    ClickOn(TDlgOpt::TAB_FORMAT, TDlgO1::Id16Bit);
    EXPECT_TRUE(UpdateEnabled());
    ClickButton(TDlgOpt::IdUpdate);
    ASSERT_EQ(main.calls.size(), 1u);
    // The rate was never touched, yet the apply writes all three values from the controls. With no
    // list entry selected (index -1) the rate written is 8000, so 37800 is lost although only the
    // bits button was clicked.
    EXPECT_EQ(main.calls[0].info.rate, 8000u);
    EXPECT_EQ(main.calls[0].info.bits, 16);
    EXPECT_EQ(main.calls[0].info.channels, 2);
}

// Which user actions enable "更新", page by page.
struct EnableCase {
    const char* what;
    int tab;
    int id;     // the control acted on
    bool type;  // type "5" into it, else click it
    bool enables;
};
void PrintTo(const EnableCase& c, std::ostream* os) { *os << c.what; }

class UpdateEnablingTest : public DlgOptTest, public ::testing::WithParamInterface<EnableCase> {};

// The data is stereo so that both amplitude buttons are enabled. With a mono active view a click
// on them would do nothing, and the two cases that expect no enabling would pass without testing
// anything.
TEST_P(UpdateEnablingTest, OnlyChangesOfTheValuesEnableUpdate) {
    const EnableCase& c = GetParam();
    Open(Info(1000, 11025, 8, 2));
    if (c.tab != 0) ChooseTab(c.tab);
    EXPECT_FALSE(UpdateEnabled());
    if (c.type) {
        auto* edit = On<QLineEdit>(c.tab, c.id);
        edit->setFocus();
        // End puts the caret behind the text already there, so the 5 is added to the shown value
        // and does not replace it.
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClick(edit, Qt::Key_5);
    } else {
        ClickOn(c.tab, c.id);
    }
    EXPECT_EQ(UpdateEnabled(), c.enables);
    // Holds for each case, whether or not the button became enabled: editing alone sends no
    // message.
    EXPECT_TRUE(main.calls.empty());  // nothing is applied before "更新" or OK
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateEnablingTest,
                         ::testing::Values(EnableCase{"format 16bit", 0, TDlgO1::Id16Bit, false, true},
                                           EnableCase{"format 8bit again", 0, TDlgO1::Id8Bit, false, true},
                                           EnableCase{"format mono", 0, TDlgO1::IdMono, false, true},
                                           EnableCase{"length typed", 1, TDlgO2::IdLength, true, true},
                                           EnableCase{"factor typed", 2, TDlgO3::IdFactor, true, true},
                                           EnableCase{"amplitude all channels", 2, TDlgO3::IdAllChannels, false, false},
                                           EnableCase{"amplitude current channel", 2, TDlgO3::IdCurrentChannel, false,
                                                      false}));

TEST_F(DlgOptTest, RateSelectionEnablesUpdate) {
    Open(Info(1000, 11025, 8, 1));
    ChooseRate(7);
    EXPECT_TRUE(UpdateEnabled());
}

// Leaving a tab drops what was typed there. The 5000 disappears with the first switch, and coming
// back shows 90, the 1000 frames of the untouched record. OK then finds nothing pending, so it
// closes as accepted without an apply and the length stays 1000.
TEST_F(DlgOptTest, TabChangeDiscardsTypedValuesAndOkThenAppliesNothing) {
    TDlgOpt& d = Open(Info(1000, 11025, 8, 1));
    ChooseTab(TDlgOpt::TAB_LENGTH);
    EXPECT_FALSE(d.FormatPage()->isVisible());
    EXPECT_TRUE(d.LengthPage()->isVisible());
    auto* edit = On<QLineEdit>(1, TDlgO2::IdLength);
    Type(edit, QStringLiteral("5000"));
    EXPECT_TRUE(UpdateEnabled());

    ChooseTab(TDlgOpt::TAB_AMPLITUDE);
    EXPECT_FALSE(UpdateEnabled());
    EXPECT_EQ(d.CurrentTab(), 2);
    EXPECT_TRUE(d.AmplitudePage()->isVisible());
    EXPECT_FALSE(d.LengthPage()->isVisible());
    ChooseTab(TDlgOpt::TAB_LENGTH);
    EXPECT_EQ(edit->text(), QStringLiteral("90"));  // shown anew from the record

    ClickButton(TDlgOpt::IdOk);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(main.calls.empty());
    EXPECT_EQ(sl::CurrentDataInfo.length, 1000u);
}

TEST_F(DlgOptTest, OkAppliesAPendingChangeAfterClosing) {
    // Notes whether the dialog was still on screen when the apply arrived.
    struct Probe : sl::MessageTarget {
        // Set after construction, since the dialog needs the probe's address first and the probe
        // needs the dialog's. No message may arrive in between, as the handler uses the pointer
        // unchecked.
        TDlgOpt* dialog = nullptr;
        // Starts as true, the wrong answer, so the check can pass only if a message really arrived
        // while the dialog was hidden.
        bool visibleWhenApplied = true;
        Recorder* next = nullptr;
        std::intptr_t HandleMessage(std::uint32_t m, std::uintptr_t w, std::intptr_t l) override {
            visibleWhenApplied = dialog->isVisible();
            return next->HandleMessage(m, w, l);
        }
    } probe;
    // The probe passes each message on, so the recorder can still be asked for its code and
    // record.
    probe.next = &main;
    // Open is not used because it wires the dialog to the recorder directly; the steps here are
    // the same with the probe as target.
    sl::CurrentDataInfo = Info(1000, 11025, 8, 1);
    dlg = std::make_unique<TDlgOpt>(nullptr, &probe);
    probe.dialog = dlg.get();
    dlg->LengthPage()->SetMemoryQuery([] { return kPlenty; });
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));

    ChooseTab(TDlgOpt::TAB_LENGTH);
    Type(On<QLineEdit>(1, TDlgO2::IdLength), QStringLiteral("2000"));
    ClickButton(TDlgOpt::IdOk);
    ASSERT_EQ(main.calls.size(), 1u);
    EXPECT_EQ(main.calls[0].code, 1u);
    // 2000 ms at 11025 Hz are 22050 frames.
    EXPECT_EQ(main.calls[0].info.length, 22050u);
    EXPECT_FALSE(probe.visibleWhenApplied);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
}

TEST_F(DlgOptTest, CancelAppliesNothingButKeepsWhatUpdateApplied) {
    TDlgOpt& d = Open(Info(1000, 11025, 8, 1));
    ChooseRate(4);
    ClickButton(TDlgOpt::IdUpdate);
    // Makes a second change pending, so that Cancel has something to drop. The first, applied by
    // "更新", is not taken back: the single recorded call still carries 22050 Hz.
    ChooseRate(8);
    EXPECT_TRUE(UpdateEnabled());
    ClickButton(TDlgOpt::IdCancel);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
    ASSERT_EQ(main.calls.size(), 1u);
    EXPECT_EQ(main.calls[0].info.rate, 22050u);
}

struct LengthCase {
    std::uint32_t rate;
    const char* typed;
    std::uint32_t frames;
    const char* shownAfter;  // the edit after the apply
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.typed << "ms@" << c.rate; }

class LengthPageTest : public DlgOptTest, public ::testing::WithParamInterface<LengthCase> {};

// Frames are milliseconds times rate / 1000, rounded up, and at least 1. So 90 ms at 11025 Hz is
// 992.25, giving 993, and an empty edit counts as 0 ms, giving 1 frame. The way back truncates:
// 993 frames are 90.07 ms and show as 90, 1 frame is 0.09 ms and shows as 0. At the top, the
// length is capped at 2147483647 frames; at 48000 Hz that is about 44739242.7 ms, which single
// precision, moving in steps of 4 there, turns into 44739244.
TEST_P(LengthPageTest, TypedMillisecondsBecomeTheRecordsLength) {
    const LengthCase& c = GetParam();
    Open(Info(1000, c.rate, 8, 1));
    ChooseTab(TDlgOpt::TAB_LENGTH);
    Type(On<QLineEdit>(1, TDlgO2::IdLength), QString::fromLatin1(c.typed));
    ClickButton(TDlgOpt::IdUpdate);
    ASSERT_EQ(main.calls.size(), 1u);
    EXPECT_EQ(main.calls[0].msg, sl::MSG_DIALOG_APPLY);
    EXPECT_EQ(main.calls[0].code, 1u);
    EXPECT_EQ(main.calls[0].info.length, c.frames);
    EXPECT_EQ(On<QLineEdit>(1, TDlgO2::IdLength)->text(), QString::fromLatin1(c.shownAfter));
    // The label carries the same number as the edit, with a leading blank and the unit.
    EXPECT_EQ(Text(1, TDlgO2::IdLengthNow), QStringLiteral(" %1 ms").arg(c.shownAfter));
    EXPECT_FALSE(UpdateEnabled());
}

INSTANTIATE_TEST_SUITE_P(Cases, LengthPageTest,
                         ::testing::Values(LengthCase{11025, "90", 993, "90"},  // 1000 frames show as 90 ms
                                           LengthCase{11025, "1000", 11025, "1000"},
                                           LengthCase{8000, "250", 2000, "250"}, LengthCase{11025, "0", 1, "0"},
                                           LengthCase{11025, "", 1, "0"},
                                           LengthCase{44100, "1", 45, "1"},  // 44.1 up to 45
                                           // Above 16777216 frames single precision moves in steps of 2.
                                           LengthCase{44100, "380501", 16780094, "380501"},
                                           LengthCase{48000, "99999999999999999999", 2147483647u, "44739244"}));

TEST_F(DlgOptTest, LengthPageShowsTheCurrentLength) {
    Open(Info(1000, 11025, 8, 1));
    ChooseTab(TDlgOpt::TAB_LENGTH);
    EXPECT_EQ(On<QLineEdit>(1, TDlgO2::IdLength)->text(), QStringLiteral("90"));
    EXPECT_EQ(Text(1, TDlgO2::IdLengthNow), QStringLiteral(" 90 ms"));
    EXPECT_FALSE(UpdateEnabled());
    // Digits only.
    auto* edit = On<QLineEdit>(1, TDlgO2::IdLength);
    // The rejected characters vanish one by one while the digits around them stay, so the rest
    // joins into one number.
    Type(edit, QStringLiteral("1a2-3.4 5"));
    EXPECT_EQ(edit->text(), QStringLiteral("12345"));
}

TEST_F(DlgOptTest, LengthPageBeepsAndKeepsTheLengthWhenMemoryIsShort) {
    // 2 s of 16-bit stereo at 44100 Hz needs 5 * 88200 * 4 bytes.
    memory = 5ull * 88200 * 4 - 1;
    Open(Info(1000, 44100, 16, 2));
    ChooseTab(TDlgOpt::TAB_LENGTH);
    Type(On<QLineEdit>(1, TDlgO2::IdLength), QStringLiteral("2000"));
    // The beep counter runs on through the whole program, so only the difference from here says
    // anything.
    const std::uint64_t beeps = sl::BeepCount();
    ClickButton(TDlgOpt::IdUpdate);
    EXPECT_EQ(sl::BeepCount(), beeps + 1);
    ASSERT_EQ(main.calls.size(), 1u);  // the apply still runs, with the old length
    EXPECT_EQ(main.calls[0].info.length, 1000u);

    // Changing the member is enough, as the open dialog's query reads it again. The limit itself
    // is accepted: no further beep, and the new length is written.
    memory = 5ull * 88200 * 4;  // exactly enough
    Type(On<QLineEdit>(1, TDlgO2::IdLength), QStringLiteral("2000"));
    ClickButton(TDlgOpt::IdUpdate);
    EXPECT_EQ(sl::BeepCount(), beeps + 1);
    ASSERT_EQ(main.calls.size(), 2u);
    EXPECT_EQ(main.calls[1].info.length, 88200u);
}

// Window1 is stereo in both rounds, so only the active view's channel count can decide. With a
// mono active view both buttons are disabled, yet the current channel stays checked, so the page
// still has a defined choice.
TEST_F(DlgOptTest, AmplitudePageChoicesFollowTheActiveViewsChannels) {
    for (std::uint16_t active : {1, 2}) {
        SCOPED_TRACE(active);
        // Window1 stereo, the active view as given.
        Open(Info(1000, 11025, 8, 2, active));
        ChooseTab(TDlgOpt::TAB_AMPLITUDE);
        auto* current = On<QRadioButton>(2, TDlgO3::IdCurrentChannel);
        auto* all = On<QRadioButton>(2, TDlgO3::IdAllChannels);
        EXPECT_TRUE(current->isChecked());
        EXPECT_FALSE(all->isChecked());
        EXPECT_EQ(current->isEnabled(), active == 2);
        EXPECT_EQ(all->isEnabled(), active == 2);
        EXPECT_EQ(On<QLineEdit>(2, TDlgO3::IdFactor)->text(), QStringLiteral("1.0"));
    }
}

// What is typed and clicked, and the two globals expected when the message arrives. Text without a
// number counts as factor 0.
struct FactorCase {
    const char* typed;
    bool clickAll;
    double factor;
    bool all;
};
// The quotes make the case with empty text visible in the output.
void PrintTo(const FactorCase& c, std::ostream* os) { *os << '"' << c.typed << '"' << (c.clickAll ? " all" : ""); }

class AmplitudePageTest : public DlgOptTest, public ::testing::WithParamInterface<FactorCase> {};

TEST_P(AmplitudePageTest, WritesTheFactorAndTarget) {
    const FactorCase& c = GetParam();
    Open(Info(1000, 11025, 16, 2));
    ChooseTab(TDlgOpt::TAB_AMPLITUDE);
    if (c.clickAll) ClickOn(2, TDlgO3::IdAllChannels);
    Type(On<QLineEdit>(2, TDlgO3::IdFactor), QString::fromLatin1(c.typed));
    ClickButton(TDlgOpt::IdUpdate);
    ASSERT_EQ(main.calls.size(), 1u);
    EXPECT_EQ(main.calls[0].code, 2u);
    // Compared exactly, which works because the expected value takes the same path: 0.1 rounded to
    // single precision and widened is about 0.1000000015, not the double 0.1.
    EXPECT_EQ(main.calls[0].factor, c.factor);
    EXPECT_EQ(main.calls[0].all, c.all);
    // Shown anew: "1.0" and the current channel.
    EXPECT_EQ(On<QLineEdit>(2, TDlgO3::IdFactor)->text(), QStringLiteral("1.0"));
    EXPECT_TRUE(Checked(2, TDlgO3::IdCurrentChannel));
}

INSTANTIATE_TEST_SUITE_P(Cases, AmplitudePageTest,
                         ::testing::Values(FactorCase{"2.0", false, 2.0, false}, FactorCase{"-1", true, -1.0, true},
                                           FactorCase{"0.1", false, double(0.1f), false},  // single precision
                                           FactorCase{"abc", false, 0.0, false}, FactorCase{"", true, 0.0, true}));

// The longest leading part that forms a number counts and the rest is ignored: "3e+" has no
// exponent digits, so it reads as 3, and "0x10" stops at the x and gives 0. Where no number
// starts, words such as "inf" and "nan" included, the result is 0. A number too large for single
// precision, whose limit is about 3.4e38, becomes infinity with its sign.
TEST(AmplitudeParseFactor, ReadsTheLeadingDecimalNumber) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<const char*, double> cases[] = {
        {"1.0", 1.0},  {"  2.5x", 2.5}, {"+3", 3.0},      {"-0.5", -0.5},
        {".5", 0.5},   {"5.", 5.0},     {"1e1", 10.0},    {"2E-1", double(0.2f)},
        {"3e", 3.0},   {"3e+", 3.0},    {"", 0.0},        {"-", 0.0},
        {".", 0.0},    {"x2", 0.0},     {"inf", 0.0},     {"nan", 0.0},
        {"0x10", 0.0}, {"1e999", inf},  {"-1e999", -inf}, {"1e-999", 0.0},
        {"1e39", inf},  // beyond single precision
        {"1,5", 1.0},   // no locale's decimal comma
    };
    // EXPECT_EQ is enough for the infinite cases, because equal infinities compare equal.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(sl::AmplitudeParseFactor(QString::fromLatin1(text)), expected) << text;
}

TEST(LengthPageValues, MillisecondsAreTruncatedInSinglePrecision) {
    // 1000 / 11025 s is 90.7 ms, cut to 90 and not rounded to 91.
    EXPECT_EQ(sl::LengthPageMilliseconds(1000, 11025), 90);
    EXPECT_EQ(sl::LengthPageMilliseconds(11025, 11025), 1000);
    EXPECT_EQ(sl::LengthPageMilliseconds(1, 48000), 0);
    EXPECT_EQ(sl::LengthPageMilliseconds(1000, 0), 0);  // no division by zero
    // About 4.29e12 ms does not fit 32 bits, so the result stops at the largest int32 value.
    EXPECT_EQ(sl::LengthPageMilliseconds(4294967295u, 1), std::numeric_limits<std::int32_t>::max());
    // A rate of 0 gives 0 frames, raised to the minimum of 1.
    EXPECT_EQ(sl::LengthPageFrames(90, 0), 1u);
}

// The tab dialog answers F1 and the context menu on its controls; the pages
// answer on theirs with their own dialog numbers.
TEST_F(DlgOptTest, ContextHelpUsesEachDialogsTopics) {
    std::vector<std::pair<int, int>> shown;
    // The hook receives the topic instead of a popup opening, and the call returns the hook set
    // before. It captures the local `shown` by reference, so it must be replaced before the test
    // ends.
    auto previous = sl::SetTopicPopupHook([&](QWidget*, int dialog, int control, const QString& html) {
        EXPECT_FALSE(html.isEmpty());
        shown.emplace_back(dialog, control);
    });
    TDlgOpt& d = Open(Info(1000, 11025, 8, 1));
    auto menuOn = [](QWidget* w) {
        ASSERT_NE(w, nullptr);
        // The event is sent straight to the control with both its local and its screen position,
        // as a right click there would produce it.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(2, 2), w->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(w, &menu);
    };
    menuOn(d.Control(TDlgOpt::IdUpdate));
    // F1 goes to a focused control, as a key press from a user would.
    d.Control(TDlgOpt::IdOk)->setFocus();
    QTest::keyClick(d.Control(TDlgOpt::IdOk), Qt::Key_F1);
    menuOn(On(0, TDlgO1::IdRate));
    // Each page's help is asked for while that page is the one on screen.
    ChooseTab(TDlgOpt::TAB_LENGTH);
    menuOn(On(1, TDlgO2::IdLengthNow));
    ChooseTab(TDlgOpt::TAB_AMPLITUDE);
    menuOn(On(2, TDlgO3::IdAllChannels));
    sl::SetTopicPopupHook(previous);
    const std::vector<std::pair<int, int>> expected = {{TDlgOpt::DialogId, TDlgOpt::IdUpdate},
                                                       {TDlgOpt::DialogId, TDlgOpt::IdOk},
                                                       {TDlgO1::DialogId, TDlgO1::IdRate},
                                                       {TDlgO2::DialogId, TDlgO2::IdLengthNow},
                                                       {TDlgO3::DialogId, TDlgO3::IdAllChannels}};
    // Order and count matter too: if the tab dialog also answered a request that a page had
    // already handled, an extra entry would appear here.
    EXPECT_EQ(shown, expected);
    // Asking for help, F1 on the OK button included, neither closes the dialog nor applies
    // anything.
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(main.calls.empty());
}

}  // namespace
