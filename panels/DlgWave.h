#pragma once
// The waveform panel (dialog 21997): the drawing pad, the list of waveform
// kinds, the period field with its unit, six auto-repeat arrow buttons that
// nudge amplitude, offset and phase, and the input button "入力", which asks
// the main window (32700 code 10) to have the active view write the
// generated waveform into its selection. Every change of kind, unit or
// period text goes straight into the generator (view/Fx.h).
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdint>

#include "platform/Messages.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace sl {

class TWnd2;

// A bitmap push button that repeats its command while the left button is
// held: once at the press, then at every tick of a 10 ms timer, no initial
// delay. Moving off the button does not release it. It takes the focus by
// Tab only; Space then sends the command, once per press and key repeat.
// Screen readers see a button named by its accessible name.
class TWndBtn : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxImages = 5;
    static constexpr int kRepeatMs = 10;

    // commandId: the control id and the command sent (-1: none).
    explicit TWndBtn(QWidget* parent, int commandId);

    // Adds the arrow image `resourceId` (1021..1028; others are blank);
    // nothing when five are held. Its light grey becomes the 3D face colour.
    void AddImage(int resourceId);
    bool IsPressed() const { return pressed; }
    int ImageCount() const { return imageCount; }
    // The command once, as one click sends it.
    void Trigger();

    std::int32_t commandId = -1;
    bool pressed = false;

signals:
    // Sent to the panel: the command id with notification code 0.
    void Command(int id, int notification);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void SendCommand();
    void ReloadImages();

    QImage images[kMaxImages];
    int imageIds[kMaxImages] = {};
    int imageCount = 0;
    QTimer timer_;
    bool keyDown_ = false;  // Space held: drawn pressed
};

class TDlgWave : public QWidget, public MessageTarget {
    Q_OBJECT
public:
    enum : int {
        DialogId = 21997,
        IdPad = 145,
        IdInput = 175,
        IdKind = 177,
        IdPeriod = 178,
        IdAmplitudeUp = 183,
        IdAmplitudeDown = 184,
        IdOffsetUp = 185,
        IdPhaseLeft = 186,
        IdPhaseRight = 187,
        IdOffsetDown = 188,
        IdUnit = 192,
    };
    // Unit modes (how the period field is read), in the order of the unit list:
    // ms 0, Sample 1, Hz 4, Select 3, Note 2.
    enum UnitMode : std::int32_t { UnitMs = 0, UnitSamples = 1, UnitNote = 2, UnitSelection = 3, UnitHz = 4 };

    // Sets the generator to freehand with a 10 ms period.
    explicit TDlgWave(QWidget* parent = nullptr);
    ~TDlgWave() override;

    // SetKind with the chosen list entry; the pad redraws.
    void ApplyKind();
    // Reads the period field (and in "Select" mode the selection of
    // CurrentDataInfo) and sets the generator's period; the pad redraws.
    void ApplyPeriod();
    // ApplyPeriod, then 32700 code 10 to the main window (wait cursor).
    void InputWave();
    // 32700 code 20 with k: select kind k, ApplyKind. Returns 0.
    std::intptr_t HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;

    // The period, in milliseconds, of a note name such as "A4" or "g#3"
    // (A4 is 440.1 Hz); 0 for an empty text.
    static double NotePeriodMs(const QString& text);

    TWnd2* Pad() const { return pad; }
    QComboBox* KindList() const { return kindList; }
    QComboBox* UnitList() const { return unitList; }
    QLineEdit* PeriodEdit() const { return periodEdit; }
    QPushButton* InputButton() const { return inputButton_; }
    TWndBtn* RepeatButton(int id) const;

    // Fields (this order).
    TWnd2* pad = nullptr;               // owned (child)
    MessageTarget* hwndMain = nullptr;  // the main window; set by the frame
    QComboBox* kindList = nullptr;
    QComboBox* unitList = nullptr;
    QLineEdit* periodEdit = nullptr;
    bool periodInMs = true;
    std::int32_t unitMode = UnitMs;
    TWndBtn* repeatButtons[6] = {};

protected:
    // Enter writes the waveform; Esc does nothing; the panel never closes.
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void OnCommand(int id);
    QPushButton* inputButton_ = nullptr;
};

}  // namespace sl
