#pragma once
// Dialog units: the designed layouts give every control a rectangle in dialog
// units, which scale with the dialog font. One horizontal unit is a quarter of
// the font's average character width, one vertical unit an eighth of its
// height, so the layout keeps its proportions at any font size.
#include <QFont>
#include <QRect>
#include <QSize>

class QWidget;

namespace sl {

// Base units of a font, in pixels: average character width and height.
struct DialogBaseUnits {
    int x = 8;   // average character width (4 dialog units)
    int y = 16;  // character height (8 dialog units)
};

// The font every dialog of the program is designed for: "ＭＳ Ｐゴシック" at
// `points` points (fontconfig substitutes an installed Gothic face).
QFont DialogFont(int points = 9);

// Base units of `font`: the average width of the 52 Latin letters, rounded,
// and the line height. Never below 1.
DialogBaseUnits BaseUnitsOf(const QFont& font);

// Dialog units to pixels (rounded to the nearest pixel).
int DialogXToPixels(int du, const DialogBaseUnits& units);
int DialogYToPixels(int du, const DialogBaseUnits& units);
QRect DialogRectToPixels(const QRect& du, const DialogBaseUnits& units);
QSize DialogSizeToPixels(const QSize& du, const DialogBaseUnits& units);

// Places `control` (a child of its dialog) at the dialog-unit rectangle
// x, y, cx, cy. A cy of 0 keeps the control's own preferred height (combo
// boxes, whose designed height includes their drop-down list).
void PlaceControl(QWidget* control, int x, int y, int cx, int cy, const DialogBaseUnits& units);

// Control ids of the designed layouts (also the controls' help topics).
// Stored on the widget; 0 means none.
void SetControlId(QWidget* control, int id);
int ControlId(const QWidget* control);
// The descendant of `dialog` with control id `id`, or null.
QWidget* FindControl(const QWidget* dialog, int id);

}  // namespace sl
