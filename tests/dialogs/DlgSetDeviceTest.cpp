// The settings dialog's device page on the real sound server: the lists of
// output and input devices, a stored number that names no device turning
// into -1, the information fields, and the apply storing the chosen entries
// and sending 32697 code 101.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <ostream>
#include <vector>

#include "audio/AudioServer.h"
#include "audio/LowWave.h"
#include "dialogs/DlgSet.h"
#include "view/Shared.h"

namespace {

using sl::TDlgO4;
using sl::TDlgOpt2;

// Stands in for the main window as the dialog's message target. It keeps only the wParam of apply
// messages, in order of arrival, so an empty list means that nothing was applied.
class Recorder : public sl::MessageTarget {
public:
    std::intptr_t HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t) override {
        if (msg == sl::MSG_DIALOG_APPLY) codes.push_back(wParam);
        return 0;
    }
    std::vector<std::uintptr_t> codes;
};

// The chosen device numbers live in the global sl::g_devices, so they are reset before and after
// each test. The probe asks the sound server directly and gives the expected values to hold the
// dialog's lists against.
class DlgSetDeviceTest : public sl::test::AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked here before the probe is used.
        if (IsSkipped() || HasFatalFailure()) return;
        sl::g_devices = sl::DeviceNumbers{};
        outCount = probe.DeviceNumOut();
        inCount = probe.DeviceNumIn();
        // The tests need a real device on both sides: they pick entry 1, and with no inputs
        // inCount - 1 would wrap round to the default number.
        ASSERT_GT(outCount, 0u) << "the sound server offers no output device";
        ASSERT_GT(inCount, 0u) << "the sound server offers no input device";
    }
    void TearDown() override { sl::g_devices = sl::DeviceNumbers{}; }

    // The dialog on its device tab, reached with a click on the tab.
    std::unique_ptr<TDlgOpt2> Open() {
        // Without a parent widget the returned pointer is the dialog's only owner.
        auto d = std::make_unique<TDlgOpt2>(nullptr, &main);
        d->show();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros work only in functions that
        // return void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d.get()));
        QTest::mouseClick(d->Tabs(), Qt::LeftButton, {}, d->Tabs()->tabRect(TDlgOpt2::TAB_DEVICE).center());
        EXPECT_EQ(d->CurrentTab(), TDlgOpt2::TAB_DEVICE);
        return d;
    }
    static QComboBox* List(TDlgOpt2& d, int id) { return qobject_cast<QComboBox*>(d.DevicePage()->Control(id)); }
    static QString Field(TDlgOpt2& d, int id) {
        auto* l = qobject_cast<QLabel*>(d.DevicePage()->Control(id));
        // The marker differs from an empty string, so a missing label cannot pass for a field that
        // is rightly blank.
        return l ? l->text() : QStringLiteral("<none>");
    }
    // Picks list entry `entry` with the keyboard, as a user would.
    static void Pick(QComboBox* list, int entry) {
        // Home gives a known start at entry 0 and each Down moves one entry on. An entry past the
        // end leaves the index short and fails the check below.
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Home);
        for (int i = 0; i < entry; ++i) QTest::keyClick(list, Qt::Key_Down);
        ASSERT_EQ(list->currentIndex(), entry);
    }

    sl::LowWave probe;
    std::uint32_t outCount = 0, inCount = 0;
    Recorder main;
};

TEST_F(DlgSetDeviceTest, ListsWaveMapperThenEveryDeviceInIndexOrder) {
    auto d = Open();
    for (bool output : {true, false}) {
        SCOPED_TRACE(output ? "output" : "input");
        QComboBox* list = List(*d, output ? TDlgO4::IdOutList : TDlgO4::IdInList);
        ASSERT_NE(list, nullptr);
        const std::uint32_t count = output ? outCount : inCount;
        // Entry 0 is the default device, so device i sits at entry i + 1: three devices make four
        // entries.
        ASSERT_EQ(list->count(), int(count) + 1);
        EXPECT_EQ(list->itemText(0), QStringLiteral("Wave Mapper"));
        for (std::uint32_t i = 0; i < count; ++i) {
            sl::WaveCaps caps;
            ASSERT_TRUE(output ? probe.DeviceInfoOut(i, &caps) : probe.DeviceInfoIn(i, &caps));
            EXPECT_EQ(list->itemText(int(i) + 1), QString::fromStdString(caps.name)) << i;
        }
        EXPECT_EQ(list->currentIndex(), 0) << "the default device is selected";
    }
    // The default devices' information: the identifiers PortAudio does not
    // know stay empty (no "0" that reads as data), the channel count is the device's.
    sl::WaveCaps out;
    ASSERT_TRUE(probe.DeviceInfoOut(sl::kDefaultDevice, &out));
    sl::WaveCaps in;
    ASSERT_TRUE(probe.DeviceInfoIn(sl::kDefaultDevice, &in));
    for (int id : {TDlgO4::IdOutMid, TDlgO4::IdOutPid, TDlgO4::IdOutVersion, TDlgO4::IdInMid, TDlgO4::IdInPid,
                   TDlgO4::IdInVersion})
        EXPECT_EQ(Field(*d, id), QString()) << id;
    EXPECT_EQ(Field(*d, TDlgO4::IdOutChannels), QString::number(out.channels));
    EXPECT_EQ(Field(*d, TDlgO4::IdInChannels), QString::number(in.channels));
    EXPECT_FALSE(d->UpdateButton()->isEnabled());
}

TEST_F(DlgSetDeviceTest, StoredNumberThatNamesNoDeviceBecomesMinusOne) {
    const struct {
        const char* name;
        std::uint32_t out, in;
        std::uint32_t wantOut, wantIn;
    } cases[] = {
        {"one past the last", outCount, inCount, sl::kDefaultDevice, sl::kDefaultDevice},
        {"far beyond", outCount + 40, 0x7FFFFFFFu, sl::kDefaultDevice, sl::kDefaultDevice},
        {"existing numbers stay", 0, inCount - 1, 0, inCount - 1},
        {"default stays", sl::kDefaultDevice, sl::kDefaultDevice, sl::kDefaultDevice, sl::kDefaultDevice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the dialog is built, since the checks below expect its constructor alone to
        // correct the numbers, with no show or apply.
        sl::g_devices = sl::DeviceNumbers{c.out, c.in};
        TDlgOpt2 d(nullptr, &main);
        EXPECT_EQ(sl::g_devices.out, c.wantOut);
        EXPECT_EQ(sl::g_devices.in, c.wantIn);
        // The default number is -1 held unsigned, so adding 1 wraps to entry 0, while device 2
        // gives entry 3.
        EXPECT_EQ(List(d, TDlgO4::IdOutList)->currentIndex(), int(c.wantOut + 1u));
        EXPECT_EQ(List(d, TDlgO4::IdInList)->currentIndex(), int(c.wantIn + 1u));
    }
    EXPECT_TRUE(main.codes.empty()) << "correcting a number is not an apply";
}

TEST_F(DlgSetDeviceTest, ChosenEntriesAreStoredOnApplyWithCode101) {
    // The two lists start on opposite sides, so the apply must store one change from default to
    // device 0 and one from device 0 to default.
    sl::g_devices = sl::DeviceNumbers{sl::kDefaultDevice, 0};
    auto d = Open();
    QComboBox* out = List(*d, TDlgO4::IdOutList);
    QComboBox* in = List(*d, TDlgO4::IdInList);
    ASSERT_EQ(in->currentIndex(), 1);

    Pick(out, 1);  // the first output device
    EXPECT_TRUE(d->UpdateButton()->isEnabled());
    sl::WaveCaps first;
    ASSERT_TRUE(probe.DeviceInfoOut(0, &first));
    EXPECT_EQ(Field(*d, TDlgO4::IdOutChannels), QString::number(first.channels)) << "shown from the list";
    Pick(in, 0);  // "Wave Mapper"
    EXPECT_EQ(sl::g_devices.out, sl::kDefaultDevice) << "nothing changes before the apply";
    EXPECT_EQ(sl::g_devices.in, 0u);

    QTest::mouseClick(d->UpdateButton(), Qt::LeftButton);
    EXPECT_EQ(sl::g_devices.out, 0u);
    EXPECT_EQ(sl::g_devices.in, sl::kDefaultDevice);
    // Braces make this a list holding the single value 101: two changed lists still send one
    // message.
    EXPECT_EQ(main.codes, std::vector<std::uintptr_t>{101});
    EXPECT_FALSE(d->UpdateButton()->isEnabled());
    EXPECT_EQ(out->currentIndex(), 1) << "reloaded from the settings";
    EXPECT_EQ(in->currentIndex(), 0);

    // A pending choice dropped by Cancel.
    Pick(out, 0);
    QTest::mouseClick(qobject_cast<QPushButton*>(d->Control(TDlgOpt2::IdCancel)), Qt::LeftButton);
    // Still device 0 from the earlier apply, and the one recorded code is from that apply too.
    EXPECT_EQ(sl::g_devices.out, 0u);
    EXPECT_EQ(main.codes.size(), 1u);
}

}  // namespace
