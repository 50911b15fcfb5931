/*
 * Replaces the accessible interface Qt would give a menu action with one whose name is cleaned of
 * menu markup. NameMenuItems installs a factory; when Qt asks it about an action that sits in a
 * menu or menu bar, the factory builds a MenuItem tied to that action and its owner widget.
 * MenuItem holds no copies of text or state: each query reads the live action, with CommandName
 * making the name and MnemonicOf supplying a fallback key.
 */
#include "dialogs/Accessible.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRegularExpression>
#include <QStyle>

namespace sl {

QString CommandName(const QString& menuText) {
    // With no tab indexOf gives -1, and left(-1) returns the whole string, so a text without a key
    // column passes unchanged.
    QString text = menuText.left(menuText.indexOf(QLatin1Char('\t')));
    // Matches the bracketed form "(&S)". It has to go before single ampersands are removed, or
    // "(S)" would stay in the name.
    static const QRegularExpression mnemonic(QStringLiteral("\\(&.\\)"));
    text.remove(mnemonic);
    // A doubled ampersand stands for a literal one. It is parked as a control character while the
    // mnemonic marks are removed, then restored: "Cut && &Paste" becomes "Cut & Paste".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    while (text.endsWith(QLatin1Char('.'))) text.chop(1);
    // Trimming after the dots are gone also removes a space that stood before them: "Open ..."
    // gives "Open".
    return text.trimmed();
}

namespace {

// The letter after the single "&" of a menu text, or 0.
QChar MnemonicOf(const QString& text) {
    // Stopping one short of the end keeps text[i + 1] valid when the text ends in "&". A doubled
    // "&&" is skipped as a pair, so "A&&B&c" gives C, not B.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] != QLatin1Char('&')) return text[i + 1].toUpper();
        ++i;
    }
    return QChar();
}

// A menu item as Qt's own presents it (role, state, place, press and open),
// with the name without the key column and mnemonic.
class MenuItem : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    MenuItem(QAction* action, QWidget* owner) : action_(action), owner_(owner) {}

    bool isValid() const override { return action_ && owner_; }
    QObject* object() const override { return action_; }
    QWindow* window() const override {
        const QWidget* top = owner_ ? owner_->window() : nullptr;
        return top ? top->windowHandle() : nullptr;
    }
    // The parent is the menu or menu bar holding the action, not the QObject parent of the action,
    // which may be some unrelated window.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(owner_); }
    // A submenu is the single possible child, at index 0; its own items are reached through the
    // interface of that QMenu.
    QAccessibleInterface* child(int index) const override {
        QMenu* menu = Menu();
        return index == 0 && menu ? QAccessible::queryAccessibleInterface(menu) : nullptr;
    }
    int childCount() const override { return Menu() ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && Menu() && child->object() == Menu() ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAccessibleInterface* c = child(0);
        return c && c->rect().contains(x, y) ? c : nullptr;
    }

    QString text(QAccessible::Text t) const override {
        if (!action_) return QString();
        switch (t) {
        case QAccessible::Name: return CommandName(action_->text());
        case QAccessible::Description: return action_->statusTip();
        // The keys are tried in order: the action's own shortcut, the key column of the text, then
        // Alt with the mnemonic. "Window&1\tCtrl+1" on an action without a shortcut gives
        // "Ctrl+1", not "Alt+1".
        case QAccessible::Accelerator: {
            const QKeySequence key = action_->shortcut();
            if (!key.isEmpty()) return key.toString(QKeySequence::NativeText);
            // A key the menu shows without owning it (another action carries it).
            const qsizetype tab = action_->text().indexOf(QLatin1Char('\t'));
            if (tab >= 0) return action_->text().mid(tab + 1);
            const QChar m = MnemonicOf(action_->text());
            return m.isNull() ? QString() : QStringLiteral("Alt+") + m;
        }
        default: return QString();
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    // actionGeometry is relative to the owner widget, while accessibility clients expect screen
    // coordinates, hence the shift by the owner's global origin. A destroyed owner gives an empty
    // rectangle.
    QRect rect() const override {
        QRect r;
        if (auto* bar = qobject_cast<QMenuBar*>(owner_))
            r = bar->actionGeometry(action_).translated(bar->mapToGlobal(QPoint(0, 0)));
        else if (auto* menu = qobject_cast<QMenu*>(owner_))
            r = menu->actionGeometry(action_).translated(menu->mapToGlobal(QPoint(0, 0)));
        return r;
    }
    QAccessible::Role role() const override {
        return action_ && action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!action_ || !owner_) return s;
        s.invisible = !owner_->isVisible() || !action_->isVisible();
        // Focus follows the owner's highlighted entry, because an action is not a widget and
        // cannot hold keyboard focus itself.
        QAction* active = nullptr;
        if (auto* bar = qobject_cast<QMenuBar*>(owner_)) active = bar->activeAction();
        if (auto* menu = qobject_cast<QMenu*>(owner_)) active = menu->activeAction();
        s.focused = active == action_;
        s.hotTracked = owner_->style()->styleHint(QStyle::SH_Menu_MouseTracking, nullptr, owner_);
        s.disabled = action_->isSeparator() || !action_->isEnabled();
        s.checkable = action_->isCheckable();
        s.checked = action_->isChecked();
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override {
        if (!action_ || action_->isSeparator()) return {};
        return {Menu() ? showMenuAction() : pressAction()};
    }
    // Showing works as a toggle: an open submenu is hidden, otherwise this item becomes the active
    // entry of its owner. A disabled or destroyed action ignores both requests.
    void doAction(const QString& name) override {
        if (!action_ || !action_->isEnabled()) return;
        if (name == pressAction()) {
            action_->trigger();
        } else if (name == showMenuAction()) {
            QMenu* menu = Menu();
            if (menu && menu->isVisible()) {
                menu->hide();
            } else if (auto* bar = qobject_cast<QMenuBar*>(owner_)) {
                bar->setActiveAction(action_);
            } else if (auto* parentMenu = qobject_cast<QMenu*>(owner_)) {
                parentMenu->setActiveAction(action_);
            }
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QMenu* Menu() const { return action_ ? action_->menu<QMenu*>() : nullptr; }

    // Both pointers become null when their object is destroyed. A screen reader can hold this
    // interface longer than the menu lives, so methods test them before use.
    QPointer<QAction> action_;
    QPointer<QWidget> owner_;
};

// Qt asks for an action's interface when it lists a menu's items.
QAccessibleInterface* MenuItemFactory(const QString& className, QObject* object) {
    // A null result lets Qt go on to other factories and its own interfaces for the object.
    if (className != QLatin1String("QAction")) return nullptr;
    auto* action = qobject_cast<QAction*>(object);
    if (!action) return nullptr;
    // The first menu or menu bar found becomes the owner, so an action placed in several menus
    // reports the position and parent of just one. An action that sits in neither gets no
    // MenuItem. Qt's accessibility cache takes over the returned object.
    for (QObject* o : action->associatedObjects())
        if (qobject_cast<QMenu*>(o) || qobject_cast<QMenuBar*>(o))
            return new MenuItem(action, static_cast<QWidget*>(o));
    return nullptr;
}

}  // namespace

void NameMenuItems() {
    static const bool installed = [] {
        QAccessible::installFactory(MenuItemFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace sl
