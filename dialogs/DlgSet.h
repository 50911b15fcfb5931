#pragma once
// The settings dialog (dialog 21991): a tab dialog with the display page
// (dialog 21992: the five display colours, the display precision, the
// envelope drawing and the unit of the time scale), the device page (dialog
// 21990: the wave output and input devices) and the data page (dialog 21993:
// the undo levels). It changes g_display, g_devices and g_undo
// (view/Shared.h) and tells the main window with 32697 (code 100 display, 101
// devices, 102 data); it never writes the settings file, which is saved when
// the program ends.
//
// Protocol: a page that changed sends 32698 to its tab dialog, which enables
// "更新". "更新", and OK while it is enabled, apply the current page only;
// Cancel applies nothing; a tab change reloads the page from the settings and
// drops what was not applied.
#include <QDialog>
#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Colours.h"
#include "platform/Messages.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPainter;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabBar;

namespace sl {

class LowWave;

// The colour-choice dialog: starts from `colour`, owned by `owner`, with the
// run's 16 custom colours (read and written). True and `colour` set when the
// user confirmed a colour.
using ColourChooser = std::function<bool(QWidget* owner, ColourValue& colour, ColourValue custom[16])>;
// Replaces the chooser (tests); an empty one restores the real dialog.
// Returns the one it replaces.
ColourChooser SetColourChooser(ColourChooser chooser);
// The custom-colour table shared by every colour button for the whole run
// (all black at first).
ColourValue* CustomColours();

// "%d.%d" of the high and low byte of the version's low 16 bits.
QString DriverVersionText(std::uint32_t version);

// A swatch of w x h pixels: filled with `fill`, with a one-pixel sunken edge
// (dark shadow on the left and top, highlight on the right and bottom).
QImage SwatchImage(int w, int h, QColor fill, QColor darkShadow, QColor highlight);

// The display page (dialog 21992). Holds its own copy of the five colours in
// page order: data, background, selection, scale, frame.
class TDlg100 : public QWidget {
    Q_OBJECT
public:
    enum : int {
        DialogId = 21992,
        IdColourGroup = 109,
        IdData = 169,
        IdBackground = 170,
        IdSelection = 171,
        IdScale = 172,
        IdFrame = 111,
        IdDataSwatch = 155,
        IdBackgroundSwatch = 176,
        IdSelectionSwatch = 103,
        IdScaleSwatch = 104,
        IdFrameSwatch = 175,
        IdDefault = 112,
        IdPrecisionGroup = 113,
        IdPrecision = 153,
        IdUnitGroup = 180,
        IdMs = 181,
        IdSample = 182,
        IdEnvelope = 183,
    };
    enum PageColour { DATA, BACKGROUND, SELECTION, SCALE, FRAME };

    // `tabDialog` receives 32698 on every change (not owned; may be null).
    // `owner`: the owner of the colour-choice dialog. Loads from g_display.
    TDlg100(QWidget* parent, MessageTarget* tabDialog);

    // From g_display into the page / from the page into g_display.
    void Load();
    void Read();

    ColourValue PageColourValue(int index) const { return colours_[index]; }
    QWidget* Control(int id) const;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Place(QWidget* w, int id, int x, int y, int cx, int cy);
    // Each colour over the rectangle of its hidden swatch button.
    void PaintSwatches(QPainter& p);
    void Changed();
    void ChooseColour(int index);
    void SetDefaults();

    MessageTarget* tabDialog_;
    ColourValue colours_[5] = {};
    QWidget* swatches_[5] = {};
    QWidget* swatchLayer_ = nullptr;
    QSlider* slider_ = nullptr;
    QRadioButton* ms_ = nullptr;
    QRadioButton* sample_ = nullptr;
    QCheckBox* envelope_ = nullptr;
};

// The device page (dialog 21990). Owns a wave device wrapper, used only to
// count the devices and read their capabilities.
class TDlgO4 : public QWidget {
    Q_OBJECT
public:
    enum : int {
        DialogId = 21990,
        IdOutGroup = 101,
        IdInGroup = 102,
        IdOutList = 203,
        IdInList = 204,
        IdOutMid = 195,
        IdOutPid = 196,
        IdOutVersion = 197,
        IdOutChannels = 198,
        IdInMid = 199,
        IdInPid = 200,
        IdInVersion = 201,
        IdInChannels = 202,
    };

    // Makes the wrapper, fills both lists and turns a stored device number
    // that no longer exists into -1 (in g_devices itself).
    TDlgO4(QWidget* parent, MessageTarget* tabDialog);
    ~TDlgO4() override;

    // Selects the entries of g_devices and shows their information.
    void Load();
    // The list entries into g_devices (-1 for "Wave Mapper").
    void Read();

    QWidget* Control(int id) const;

private:
    void Place(QWidget* w, int id, int x, int y, int cx, int cy);
    void FillList(QComboBox* list, bool output);
    void ShowInfo(bool output, std::uint32_t device);
    void ShowInfoFromLists();
    std::uint32_t DeviceOfEntry(int entry, bool output) const;

    MessageTarget* tabDialog_;
    std::unique_ptr<LowWave> wave_;
    QComboBox* outList_ = nullptr;
    QComboBox* inList_ = nullptr;
    bool loading_ = false;
};

// The data page (dialog 21993): the undo levels (1..UndoSettings::kMaxLevels).
class TDlgData : public QWidget {
    Q_OBJECT
public:
    enum : int {
        DialogId = 21993,
        IdUndoGroup = 101,
        IdLevels = 102,
    };

    TDlgData(QWidget* parent, MessageTarget* tabDialog);

    // From g_undo into the page / from the page into g_undo.
    void Load();
    void Read();

    QSpinBox* Levels() const { return levels_; }
    QWidget* Control(int id) const;

private:
    MessageTarget* tabDialog_;
    QSpinBox* levels_ = nullptr;
    bool loading_ = false;
};

// The settings tab dialog (dialog 21991).
class TDlgOpt2 : public QDialog, public MessageTarget {
    Q_OBJECT
public:
    enum : int {
        DialogId = 21991,
        IdTab = 101,
        IdPageFrame = 120,
        IdOk = 1,
        IdCancel = 2,
        IdUpdate = 205,
    };
    enum Tab { TAB_DISPLAY = 0, TAB_DEVICE = 1, TAB_DATA = 2 };

    // `mainWnd` receives 32697 on apply (not owned; may be null). `parent`:
    // the main window, also owner of the colour-choice dialog's parent chain.
    explicit TDlgOpt2(QWidget* parent = nullptr, MessageTarget* mainWnd = nullptr);
    ~TDlgOpt2() override;

    // 32698 from a page enables "更新".
    std::intptr_t HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;

    // Applies the current page: read it, reload it, send 32697, disable "更新".
    void Apply();
    // OK: closes, then applies when "更新" is still enabled.
    void accept() override;

    int CurrentTab() const { return current_; }
    TDlg100* DisplayPage() const { return display_; }
    TDlgO4* DevicePage() const { return device_; }
    TDlgData* DataPage() const { return data_; }
    QTabBar* Tabs() const { return tabs_; }
    QPushButton* UpdateButton() const { return update_; }
    QWidget* Control(int id) const;

private:
    void TabChanged(int index);

    MessageTarget* mainWnd_;
    QTabBar* tabs_ = nullptr;
    QPushButton* update_ = nullptr;
    TDlg100* display_ = nullptr;
    TDlgO4* device_ = nullptr;
    TDlgData* data_ = nullptr;
    int current_ = TAB_DISPLAY;
};

}  // namespace sl
