#pragma once
// TDlgArea: the selection bar (dialog 21987). Shows the active view's
// selection as two frame numbers (0-based, end inclusive) and lets the user
// change them by typing (confirmed with Enter) or with the spin arrows.
//
// It exchanges the numbers through CurrentDataInfo (view/Shared.h): it writes
// selStart/selEnd there and sends WM_USER 100 to hwndMain, which gives them to
// the active view and refreshes, calling RefreshSelection back.
#include <QWidget>
#include <cstdint>

#include "platform/Messages.h"

class QLineEdit;
class QToolButton;

namespace sl {

// Two stacked arrow buttons beside an edit field. step(-1) for the upper
// arrow, step(+1) for the lower one; the buttons repeat while held and never
// take the keyboard focus. `field`: the field's name, which the buttons'
// names for screen readers start with.
class SpinArrows : public QWidget {
    Q_OBJECT
public:
    explicit SpinArrows(const QString& field, QWidget* parent = nullptr);
    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

signals:
    void step(int delta);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QToolButton* up_;
    QToolButton* down_;
};

class TDlgArea : public QWidget {
    Q_OBJECT
public:
    enum : int {
        DialogId = 21987,
        IdStart = 220,
        IdEnd = 221,
        IdStartSpin = 222,
        IdEndSpin = 223,
    };

    // mainWnd: receives WM_USER 100 (not owned; null: nothing is published).
    // Set-up: both fields "0", then ApplySelection.
    explicit TDlgArea(MessageTarget* mainWnd, QWidget* parent = nullptr);

    // The fields' numbers limited to the data, published to hwndMain.
    void ApplySelection();
    // One spin step: delta -1 raises, +1 lowers the start (startField) or the end.
    void StepSelection(int delta, bool startField);
    // Puts CurrentDataInfo's selection into the fields that show another number;
    // each field's own undo then starts at the selection.
    void RefreshSelection();

    QLineEdit* startField() const { return startEdit; }
    QLineEdit* endField() const { return endEdit; }
    SpinArrows* startArrows() const { return startSpin; }
    SpinArrows* endArrows() const { return endSpin; }

    // ---- Fields (this order) -------------------------------------------------
    MessageTarget* hwndMain = nullptr;

protected:
    // Enter is handled by the fields; neither it nor Esc closes the bar.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Apply(bool endWins);

    QLineEdit* startEdit;
    QLineEdit* endEdit;
    SpinArrows* startSpin;
    SpinArrows* endSpin;
};

}  // namespace sl
