#pragma once
// Images of the tool bar buttons and of the application.
//
// Every button image exists in the program itself (18 x 18, drawn in code),
// so the bars look right on a desktop without an icon theme; where the
// desktop theme has a standard icon for the command, that one is preferred.
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QString>
#include <span>

namespace sl {

// The reverse-DNS id of the application: desktop entry, metainfo and icon name.
inline QString AppId() { return QStringLiteral("io.github.sonolith.Sonolith"); }

// The icon of a tool bar command (the 16 buttons of the tool bar and the 4 of
// the calculation bar): the theme's standard icon when there is one, else our
// own, painted each time in the inks of the application's palette (a change
// to a dark theme is followed). Null for any other command id.
QIcon ToolIcon(int commandId);
// The theme name preferred for a command, or empty when our own image is used.
QString ToolIconThemeName(int commandId);
// Our own image of a command: 18 x 18 times `scale`, transparent background,
// outlines in `palette`'s button text, the other inks chosen for the
// lightness of its buttons. Null for a command without a button.
QImage OwnToolImage(int commandId, int scale = 1, const QPalette& palette = QGuiApplication::palette());
// The command ids that have a button image, in tool bar order.
std::span<const int> ToolIconCommands();

// The application icon painted at `size` x `size` pixels.
QImage PaintAppIcon(int size);
// The application icon: the installed theme icon, else our own painting.
QIcon AppIcon();

}  // namespace sl
