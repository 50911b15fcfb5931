#pragma once
// The command table: one row per command (id, menu text, key, help line,
// handler, enabler). The rows build the QActions that the menu bar, the
// accelerators and the tool bar share; enablers run before a menu opens and
// after every command and internal message.
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <vector>

class QAction;
class QKeySequence;
class QMenu;
class QMenuBar;
class QWidget;

namespace sl {

struct Command {
    int id = 0;
    const char* menuText = nullptr;  // with "\t" and the key as the menu shows it
    const char* key = nullptr;       // portable key text ("Ctrl+S"), nullptr: none
    const char* help = nullptr;      // help line: the status tip
    std::function<void()> run;
    std::function<bool()> enabled;  // empty: always enabled
    std::function<bool()> checked;  // empty: the item carries no check mark
    // The key runs the handler even while the item is disabled (play and
    // record: either key stops either activity).
    bool keyIgnoresEnabler = false;
    std::function<bool()> visible = {};  // empty: always shown (a hidden item's key does nothing)
};

// One row of a popup's layout: a command id, SEPARATOR, or SUBMENU + a title.
struct MenuRow {
    int id;
    const char* title = nullptr;  // popup/submenu title for POPUP/SUBMENU rows
};
constexpr int SEPARATOR = 0;
constexpr int POPUP = -1;    // starts a popup of the menu bar
constexpr int SUBMENU = -2;  // starts a submenu inside the current popup
constexpr int SUBMENU_END = -3;
constexpr int RECENT_FILES = -4;  // where the recent-file entries go

// A tool button's tip: the command's name (the menu text without its
// mnemonic and key column, CommandName), then the key in brackets when there
// is one.
QString ToolTipText(const QString& menuText, const QKeySequence& key);

class CommandTable : public QObject {
    Q_OBJECT
public:
    // `owner` receives the actions, so their shortcuts work anywhere in its window.
    explicit CommandTable(QWidget* owner);

    // Rows are added once, before BuildMenus(). A second row with the same id
    // replaces the first.
    void Add(Command row);
    void Add(std::vector<Command> rows);

    QAction* Action(int id) const;  // nullptr for ids that are not in the table
    const Command* Row(int id) const;

    // Runs the handler of an enabled command, then the enablers. False when the
    // id is unknown or disabled.
    bool Execute(int id);

    // Builds the popups of `bar` from the layout. Ids that are not in the table
    // are left out, and so are the separators that would then stand doubled,
    // first or last. The recent-file entries are rebuilt whenever the popup
    // holding RECENT_FILES opens, from `recent()`.
    void BuildMenus(QMenuBar* bar, const std::vector<MenuRow>& layout,
                    std::function<std::vector<QString>()> recent = {}, std::function<void(int index)> openRecent = {});

    // Applies every enabler to its action (once, at the end of the outermost
    // command), then runs the after-update function.
    void UpdateAll();
    void SetAfterUpdate(std::function<void()> f) { afterUpdate_ = std::move(f); }

    // Counts nested command runs, so UpdateAll() runs once at the end of the outermost.
    class Batch {
    public:
        explicit Batch(CommandTable* t);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        CommandTable* table_;
    };

private:
    void FillRecent(QMenu* menu, QAction* before);

    QWidget* owner_;
    std::vector<Command> rows_;
    std::map<int, QAction*> actions_;
    std::map<int, QAction*> keyActions_;  // keys of rows with keyIgnoresEnabler
    int depth_ = 0;
    std::function<std::vector<QString>()> recent_;
    std::function<void(int)> openRecent_;
    std::vector<QAction*> recentActions_;
    std::function<void()> afterUpdate_;
};

}  // namespace sl
