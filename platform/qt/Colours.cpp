/*
 * Turns a colour number into a QColor, either by unpacking its bytes or by looking up a palette
 * role. The short form passes the application's palette at the moment of the call, so a result
 * kept by the caller does not follow a later palette change.
 */
#include "platform/qt/Colours.h"

#include <QApplication>

namespace sl {

QColor ResolveColour(ColourValue value, const QPalette& p) {
    // Red is the lowest byte: 0x0000FF gives pure red, the reverse of QRgb.
    if (!IsSysColourRef(value)) return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
    switch (value & ~SYS_COLOUR_FLAG) {
    case SYS_WINDOWTEXT: return p.color(QPalette::Active, QPalette::WindowText);
    case SYS_WINDOW: return p.color(QPalette::Active, QPalette::Base);
    case SYS_GRAYTEXT: return p.color(QPalette::Disabled, QPalette::Text);
    case SYS_ACTIVECAPTION: return p.color(QPalette::Active, QPalette::Highlight);
    case SYS_BTNFACE: return p.color(QPalette::Active, QPalette::Button);
    case SYS_3DHILIGHT: return p.color(QPalette::Active, QPalette::Light);
    case SYS_3DDKSHADOW: return p.color(QPalette::Active, QPalette::Shadow);
    case SYS_BTNTEXT: return p.color(QPalette::Active, QPalette::ButtonText);
    // An index without a case is drawn as window text.
    default: return p.color(QPalette::Active, QPalette::WindowText);
    }
}

QColor ResolveColour(ColourValue value) { return ResolveColour(value, QApplication::palette()); }

}  // namespace sl
