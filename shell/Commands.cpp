/*
 * Keeps one QAction per command id, shared by the menus and tool buttons, and a second one for
 * keys that must work while the item is disabled. Add() stores a row and sets up its action,
 * BuildMenus() lays the actions out, and a triggered action comes back by id through Execute(),
 * which looks up the row and runs its handler. Handlers run inside a Batch, whose outermost end
 * calls UpdateAll() to refresh the enabled, checked and visible states. Rows must be added before
 * the menus are built, since ids without an action are left out.
 */
#include "shell/Commands.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "dialogs/Accessible.h"

namespace sl {

QString ToolTipText(const QString& menuText, const QKeySequence& key) {
    // "拡大(&L)\tF7" -> "拡大 (F7)".
    QString text = CommandName(menuText);
    if (!key.isEmpty()) text += QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + QLatin1Char(')');
    return text;
}

namespace {
// Every text of a command's action: the menu's, the help line, the tool
// button's tip, and the name screen readers read for its tool button (the
// one of its menu item follows the same rule, NameMenuItems).
void SetTexts(QAction* action, const Command& row, const QKeySequence& key) {
    action->setText(QString::fromUtf8(row.menuText ? row.menuText : ""));
    action->setStatusTip(QString::fromUtf8(row.help ? row.help : ""));
    action->setToolTip(ToolTipText(action->text(), key));
    action->setIconText(CommandName(action->text()));
}
}  // namespace

CommandTable::CommandTable(QWidget* owner) : QObject(owner), owner_(owner) { NameMenuItems(); }

// An existing action is kept and only given the new texts and key, so menus and tool bars that
// hold it stay valid. Pointers from Row() are less lasting: a new row may move the vector, and a
// replaced row is overwritten in place.
void CommandTable::Add(Command row) {
    const int id = row.id;
    QAction* action = Action(id);
    if (!action) {
        action = new QAction(owner_);
        actions_[id] = action;
        owner_->addAction(action);
        // Only the id is captured, so the action runs the new handler after its row is replaced,
        // without a new connection.
        connect(action, &QAction::triggered, this, [this, id] { Execute(id); });
    }
    const QKeySequence key =
        row.key ? QKeySequence::fromString(QString::fromLatin1(row.key), QKeySequence::PortableText) : QKeySequence();
    SetTexts(action, row, key);
    QAction*& keyAction = keyActions_[id];
    if (row.keyIgnoresEnabler) {
        // A disabled action ignores its shortcut, so the key gets an action of its own.
        action->setShortcut(QKeySequence());
        if (!keyAction) {
            keyAction = new QAction(owner_);
            owner_->addAction(keyAction);
            // Goes round Execute(), which would refuse a disabled command; only a missing row or
            // handler stops it.
            connect(keyAction, &QAction::triggered, this, [this, id] {
                const Command* r = Row(id);
                if (!r || !r->run) return;
                Batch batch(this);
                auto run = r->run;
                run();
            });
        }
        keyAction->setShortcut(key);
        keyAction->setShortcutContext(Qt::WindowShortcut);
    } else {
        // The row may replace one that had a key action. Were the key left there as well, Qt would
        // find the shortcut ambiguous and trigger neither action.
        if (keyAction) keyAction->setShortcut(QKeySequence());
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    action->setCheckable(bool(row.checked));
    action->setData(id);
    for (auto& r : rows_) {
        if (r.id == id) {
            r = std::move(row);
            return;
        }
    }
    rows_.push_back(std::move(row));
}

void CommandTable::Add(std::vector<Command> rows) {
    for (auto& r : rows) Add(std::move(r));
}

QAction* CommandTable::Action(int id) const {
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

const Command* CommandTable::Row(int id) const {
    for (const auto& r : rows_)
        if (r.id == id) return &r;
    return nullptr;
}

bool CommandTable::Execute(int id) {
    const Command* row = Row(id);
    if (!row || !row->run || (row->enabled && !row->enabled())) {
        UpdateAll();  // a checkable action toggled itself: put it back
        return false;
    }
    {
        Batch batch(this);
        auto run = row->run;  // the handler may replace rows
        run();
    }
    return true;
}

CommandTable::Batch::Batch(CommandTable* t) : table_(t) {
    if (table_) ++table_->depth_;
}

CommandTable::Batch::~Batch() {
    // When one command starts another, depth_ goes 1, 2, 1, 0: the inner end updates nothing, the
    // outer end reaches 0 and updates.
    if (table_ && --table_->depth_ == 0) table_->UpdateAll();
}

void CommandTable::UpdateAll() {
    if (depth_ > 0) return;  // the outermost command updates once at its end
    // The enablers run while rows_ is being walked, so they must not add rows.
    for (const auto& r : rows_) {
        QAction* a = Action(r.id);
        if (!a) continue;
        a->setEnabled(!r.enabled || r.enabled());
        if (r.checked) a->setChecked(r.checked());
        if (r.visible) a->setVisible(r.visible());
    }
    if (afterUpdate_) afterUpdate_();
}

void CommandTable::BuildMenus(QMenuBar* bar, const std::vector<MenuRow>& layout,
                              std::function<std::vector<QString>()> recent, std::function<void(int)> openRecent) {
    recent_ = std::move(recent);
    openRecent_ = std::move(openRecent);
    QMenu* popup = nullptr;
    QMenu* current = nullptr;
    // A separator is only noted here and drawn when a later item needs it. For A, SEPARATOR, an
    // unknown id, SEPARATOR, B the flag stays set past the unknown id, and B draws a single line.
    // One at the end is never drawn, and hasItem holds back one at the start.
    bool pendingSeparator = false;
    bool hasItem = false;  // of `current` since its start
    auto hook = [this](QMenu* m) { connect(m, &QMenu::aboutToShow, this, &CommandTable::UpdateAll); };
    for (const auto& row : layout) {
        switch (row.id) {
        case POPUP:
            popup = current = bar->addMenu(QString::fromUtf8(row.title));
            hook(popup);
            pendingSeparator = hasItem = false;
            break;
        case SUBMENU:
            if (!popup) break;
            if (pendingSeparator && hasItem) popup->addSeparator();
            current = popup->addMenu(QString::fromUtf8(row.title));
            hook(current);
            pendingSeparator = hasItem = false;
            break;
        case SUBMENU_END:
            // Back in the popup, the submenu itself counts as an item, and a separator left over
            // at the submenu's end is dropped.
            current = popup;
            pendingSeparator = false;
            hasItem = true;
            break;
        case SEPARATOR: pendingSeparator = true; break;
        case RECENT_FILES: {
            if (!current) break;
            if (pendingSeparator && hasItem) current->addSeparator();
            pendingSeparator = false;
            // Entries go in front of this marker; it parts them from what follows.
            QAction* marker = current->addSeparator();
            marker->setVisible(false);
            QMenu* menu = current;
            connect(menu, &QMenu::aboutToShow, this, [this, menu, marker] { FillRecent(menu, marker); });
            FillRecent(menu, marker);
            break;
        }
        default: {
            QAction* a = Action(row.id);
            if (!a || !current) break;
            if (pendingSeparator && hasItem) current->addSeparator();
            pendingSeparator = false;
            current->addAction(a);
            hasItem = true;
        }
        }
    }
    UpdateAll();
}

void CommandTable::FillRecent(QMenu* menu, QAction* marker) {
    for (QAction* a : recentActions_) {
        // Taken out of the menu at once but deleted only from the event loop, so an action still
        // sending its signal is not freed under it.
        menu->removeAction(a);
        a->deleteLater();
    }
    recentActions_.clear();
    const std::vector<QString> entries = recent_ ? recent_() : std::vector<QString>{};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The entry goes in last, so a "%1" or "%2" inside a file name is not taken for a place
        // marker. The first entry reads "&1 name", with 1 as its mnemonic.
        auto* a = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(entries[i]), menu);
        const int index = int(i);
        connect(a, &QAction::triggered, this, [this, index] {
            Batch batch(this);
            if (openRecent_) openRecent_(index);
        });
        menu->insertAction(marker, a);
        recentActions_.push_back(a);
    }
    marker->setVisible(!entries.empty());
}

}  // namespace sl
