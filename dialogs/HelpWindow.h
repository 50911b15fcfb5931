#pragma once
// The help: Japanese HTML pages installed beside the program, the help window
// that shows them, and context help for dialog controls.
//
// Pages live in HelpDirectory(): <program dir>/../share/sonolith/help when it
// holds index.html (installed), else the same place seen from up to three
// directories higher (the build tree's copy for its programs and tests). "index.html" is the contents,
// "helponhelp.html" explains the help window. A control's topic is the anchor <a name="DIALOG_CONTROL"></a> (e.g.
// "21999_154"); its text runs from the anchor to the next "</div>".
#include <QString>
#include <QWidget>
#include <functional>

class QTextBrowser;
class QToolButton;

namespace sl {

QString HelpDirectory();
// The directory for a program in `programDir`; empty when there are no pages.
QString HelpDirectoryFor(const QString& programDir);
// Replaces the directory (tests); an empty path restores the default.
void SetHelpDirectory(const QString& path);

// The program's one help window. Not owned by any window: it stays until
// QuitHelp() or the user closes it, and never keeps the program running.
class THelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit THelpWindow(QWidget* parent = nullptr);

    // Shows `page` (a file name in HelpDirectory()) scrolled to `anchor`.
    // False, and nothing shown, when the page does not exist.
    bool ShowPage(const QString& page, const QString& anchor = QString());
    QTextBrowser* Browser() const { return browser_; }

private:
    void UpdateTitle();
    // Wholly on the screen, over the active window.
    void PlaceOnScreen();
    QTextBrowser* browser_;
    QToolButton* contents_;
    QToolButton* back_;
    QToolButton* forward_;
};

// The help window, made on first use. Null when `create` is false and none is open.
THelpWindow* HelpWindow(bool create = true);

// Help commands. False when the page is missing (nothing is reported).
bool ShowHelpContents();                          // command 2001
bool ShowHelpOnHelp();                            // command 2002
bool ShowHelpTopic(int dialogId, int controlId);  // the topic's page at its anchor
// Closes and deletes the help window (at the end of the program).
void QuitHelp();

// "DIALOG_CONTROL". Ids of 0 or less, or 0xFFFF and more, have no topic.
QString HelpAnchor(int dialogId, int controlId);
// The topic's HTML, or empty when there is none.
QString HelpTopicHtml(int dialogId, int controlId);
// The page that holds the topic, or empty.
QString HelpTopicPage(int dialogId, int controlId);

// Shows a control's topic as a What's-This popup beside it (nothing when
// there is no topic). Tests replace the popup with a hook.
using TopicPopupHook = std::function<void(QWidget* control, int dialogId, int controlId, const QString& html)>;
TopicPopupHook SetTopicPopupHook(TopicPopupHook hook);
void ShowControlHelp(QWidget* control, int dialogId);

// Context help for a dialog: F1 on the focused control and the context menu
// of a control (line edits keep their own menu; a control whose context-menu
// policy is Qt::PreventContextMenu uses its right button itself) show the
// control's topic.
// Also sets each control's What's-This text. Controls carry their ids
// (platform/qt/DialogUnits.h SetControlId); call after they exist.
void InstallContextHelp(QWidget* dialog, int dialogId);

}  // namespace sl
