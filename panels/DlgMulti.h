#pragma once
// The calculation bar (dialog 21985): the two factors of the arithmetic
// between the windows, read by the arithmetic commands and the plug-in host
// at the moment they run. The bar never acts itself.
//
// The bar holds only the two factor lists. The frame's calculation dock puts
// the four command buttons (Overwrite 55558, Sum 55562, Product 55561,
// Wavelength 55563) and a 6-pixel separator before it, as tool bar actions
// of the command table.
#include <QWidget>

class QComboBox;

namespace sl {

class TDlgMulti : public QWidget {
    Q_OBJECT
public:
    enum : int {
        DialogId = 21985,
        IdFactor2 = 190,  // Window2's factor, the right list
        IdFactor1 = 191,  // Window1's factor, the left list
    };

    explicit TDlgMulti(QWidget* parent = nullptr);

    // which == 2: Window2's factor; any other value (1 is used): Window1's.
    // The edit field's text read as a decimal number (see LeadingNumber):
    // a typed factor not in the list counts; no number gives 0.
    double GetFactor(int which) const;

    QComboBox* factor1List() const { return factor1List_; }
    QComboBox* factor2List() const { return factor2List_; }

protected:
    // Enter and Esc do nothing: the bar does not close.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QComboBox* factor2List_;
    QComboBox* factor1List_;
};

}  // namespace sl
