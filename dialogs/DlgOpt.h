#pragma once
// The change dialog (dialog 21996): a tab dialog with the format page TDlgO1,
// the data-length page TDlgO2 and the amplitude page TDlgO3. A page only
// collects values into the process-wide records of view/Shared.h
// (CurrentDataInfo, amplitudeFactor, amplitudeAllChannels); the main window
// makes the change when the dialog sends it MSG_DIALOG_APPLY (32697) with the
// page's number, so both views and the bars are brought up to date in one place.
//
// Pages tell their tab dialog about a change with MSG_PAGE_CHANGED (32698),
// which enables "更新". An apply or a tab change disables it again; values typed
// on a page that is left unapplied are lost.
#include <QDialog>
#include <QString>
#include <QWidget>
#include <cstdint>

#include "dialogs/DlgInput.h"  // MemoryQuery
#include "platform/Messages.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabBar;

namespace sl {

// ---- the values behind the pages ---------------------------------------------

// Static 121 of the format page: rate / 1000 with "%6.3f KHz".
QString FormatRateText(std::uint32_t rate);
// Milliseconds the length page shows for `length` frames at `rate` Hz:
// length * 1000 / rate in single precision, truncated (0 for a rate of 0).
std::int32_t LengthPageMilliseconds(std::uint32_t length, std::uint32_t rate);
// Frames for typed milliseconds at `rate`: the product rate * ms / 1000 held
// in single precision and rounded up there, so above 16777216 frames the
// result moves in steps of 2 or more. At least 1, at most 2147483647.
std::uint32_t LengthPageFrames(std::uint64_t ms, std::uint32_t rate);
// The amplitude edit's text as a decimal number: the longest leading decimal
// number after blanks ("2", "-1.5", ".5e1"), 0 when there is none, rounded to
// single precision. Overflow gives an infinite factor of that sign.
double AmplitudeParseFactor(const QString& text);

// ---- pages ---------------------------------------------------------------------

// One page: a child dialog laid over the tab dialog's page area. `owner`
// receives MSG_PAGE_CHANGED (not owned; may be null).
class TDlgOptPage : public QWidget {
    Q_OBJECT
public:
    TDlgOptPage(QWidget* parent, MessageTarget* owner, int dialogId);
    int DialogId() const { return dialogId_; }
    // Shows CurrentDataInfo (and the page's own start values).
    virtual void Display() = 0;
    // Writes the controls into the page's record.
    virtual void Read() = 0;
    // The page's control with a dialog control id, or null.
    QWidget* Control(int id) const;

protected:
    // Places `w` at a dialog-unit rectangle of the page and gives it its id.
    void Place(QWidget* w, int id, int x, int y, int cx, int cy);
    // Tells the owner that a value changed (not while the page displays).
    void Changed();
    // Call at the end of the derived constructor: context-menu help.
    void FinishSetup();
    bool displaying_ = false;

private:
    MessageTarget* owner_;
    int dialogId_;
};

// Format page (dialog 21995): sampling rate, width and channel count of Window1.
class TDlgO1 : public TDlgOptPage {
    Q_OBJECT
public:
    enum : int {
        DialogId = 21995,
        IdCurrentGroup = 102,
        IdRateNow = 121,
        IdBitsNow = 122,
        IdChannelsNow = 123,
        IdAfterGroup = 180,
        IdRateGroup = 109,
        IdRate = 161,
        IdBitsGroup = 104,
        Id8Bit = 162,
        Id16Bit = 163,
        IdChannelGroup = 105,
        IdMono = 164,
        IdStereo = 165,
    };
    TDlgO1(QWidget* parent, MessageTarget* owner);
    void Display() override;
    // rate, bits and channels of CurrentDataInfo; no rate chosen gives 8000.
    void Read() override;

private:
    QLabel* rateNow_;
    QLabel* bitsNow_;
    QLabel* channelsNow_;
    QComboBox* rateList_;
    QRadioButton* bits8_;
    QRadioButton* bits16_;
    QRadioButton* mono_;
    QRadioButton* stereo_;
};

// Data-length page (dialog 21994): a new length for both windows, in ms.
class TDlgO2 : public TDlgOptPage {
    Q_OBJECT
public:
    enum : int {
        DialogId = 21994,
        IdCurrentGroup = 180,
        IdLengthNow = 124,
        IdAfterGroup = 102,
        IdLength = 167,
    };
    TDlgO2(QWidget* parent, MessageTarget* owner);
    void Display() override;
    // The length of CurrentDataInfo from the typed milliseconds at its rate.
    // When the memory query reports less than five times the new Window1
    // buffer, a beep and the length stays as it was.
    void Read() override;
    // Replaces the memory query (default: AvailableMemory(); 0 means unknown
    // and passes the check).
    void SetMemoryQuery(MemoryQuery query) { memoryQuery_ = std::move(query); }

private:
    MemoryQuery memoryQuery_;
    QLabel* lengthNow_;
    QLineEdit* lengthEdit_;
};

// Amplitude page (dialog 21993): a factor for the active view's range.
class TDlgO3 : public TDlgOptPage {
    Q_OBJECT
public:
    enum : int {
        DialogId = 21993,
        IdFactor = 168,
        IdTargetGroup = 106,
        IdCurrentChannel = 173,
        IdAllChannels = 174,
    };
    TDlgO3(QWidget* parent, MessageTarget* owner);
    // "1.0", current channel; both choices disabled for a mono active view.
    void Display() override;
    // amplitudeFactor and amplitudeAllChannels.
    void Read() override;

private:
    QLineEdit* factorEdit_;
    QRadioButton* current_;
    QRadioButton* all_;
};

// ---- the tab dialog ----------------------------------------------------------

class TDlgOpt : public QDialog, public MessageTarget {
    Q_OBJECT
public:
    enum : int {
        DialogId = 21996,
        IdTab = 101,
        IdPageArea = 120,
        IdOk = 1,
        IdCancel = 2,
        IdUpdate = 140,
    };
    enum : int { TAB_FORMAT = 0, TAB_LENGTH = 1, TAB_AMPLITUDE = 2 };

    // `parent`: the owner window; `mainWnd`: receives MSG_DIALOG_APPLY (not
    // owned; may be null). The pages display CurrentDataInfo as it is now.
    TDlgOpt(QWidget* parent, MessageTarget* mainWnd);

    // MSG_PAGE_CHANGED from the visible page enables "更新".
    std::intptr_t HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;

    // "更新": the current page into its record, the page shown anew, then
    // MSG_DIALOG_APPLY with the tab's number; "更新" disabled. Wait cursor.
    void Apply();
    // OK: closes, then applies when "更新" is still enabled.
    void accept() override;

    int CurrentTab() const { return current_; }
    TDlgOptPage* Page(int tab) const { return tab >= 0 && tab < 3 ? pages_[tab] : nullptr; }
    TDlgO1* FormatPage() const { return format_; }
    TDlgO2* LengthPage() const { return length_; }
    TDlgO3* AmplitudePage() const { return amplitude_; }
    QTabBar* Tabs() const { return tabs_; }
    QPushButton* UpdateButton() const { return update_; }
    // The tab dialog's own control with a dialog control id, or null.
    QWidget* Control(int id) const;

private:
    void TabChanged(int tab);
    void ShowPage(int tab);

    MessageTarget* mainWnd_;
    QTabBar* tabs_;
    QWidget* pageArea_;
    QPushButton* ok_;
    QPushButton* update_;
    TDlgO1* format_;
    TDlgO2* length_;
    TDlgO3* amplitude_;
    TDlgOptPage* pages_[3];
    int current_ = 0;
};

}  // namespace sl
