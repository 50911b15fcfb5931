#pragma once
// Qt's own dialogs as the program shows them: in Japanese whatever the
// desktop's locale, and wholly on the screen. Part of sl_help, so that the
// plug-in host and a plug-in (Mixing) use the same.
#include <QColor>
#include <QSize>

class QFileDialog;
class QScreen;
class QTranslator;
class QWidget;

namespace sl {

// Qt's texts and formats in Japanese: the default locale becomes Japanese
// (Qt's own dialogs take the names of file types and their numbers from it),
// and `japanese`, Qt's installed Japanese translation (null: none), also
// answers the texts that Qt 6 looks up under a context its translations
// still file under the old name (the file dialog's "Folder", "Drive", ...);
// the helper that does so is a child of `japanese` and goes with it. Call at
// start-up, before other threads run.
void UseJapaneseForQt(QTranslator* japanese);

// Qt's own file dialog (not the desktop's; call after the option is set):
// sizes and dates in the Japanese format (Qt uses the system's locale
// there), and the size, type and date columns as wide as their contents.
void PrepareFileDialog(QFileDialog& dialog);

// The screen a window opens on: that of `near`, else of the active window,
// else the primary one; null without screens.
QScreen* ScreenFor(const QWidget* near);
// What a window manager adds around a window's client area (title bar and
// borders), in pixels: an allowance, the real frame is known only once shown.
inline QSize WindowDecoration() { return {16, 40}; }

// Qt's colour dialog, from `initial`, owned by `owner` (may be null). On a
// screen too small for it the dialog's body scrolls inside a window that
// fits, with OK and Cancel always in view. The chosen colour, or an invalid
// one when the user cancelled.
QColor ChooseColour(QWidget* owner, const QColor& initial);

}  // namespace sl
