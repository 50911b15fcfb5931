#pragma once
#include <QColor>
#include <QPalette>

#include "platform/Colours.h"

namespace sl {
// Plain colours as they are; system references through the palette:
// window text = WindowText, window = Base, grey text = disabled Text,
// active caption = Highlight, 3D face = Button, 3D highlight = Light,
// 3D dark shadow = Shadow, button text = ButtonText.
QColor ResolveColour(ColourValue value, const QPalette& palette);
QColor ResolveColour(ColourValue value);  // the application's palette
}  // namespace sl
