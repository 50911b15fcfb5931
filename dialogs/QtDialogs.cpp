/*
 * Fits Qt's own texts, file dialog and colour dialog to a Japanese program. At start-up the
 * default locale is changed and a small translator is put in front of the installed one; the file
 * dialog gets a proxy model for the values that the locale does not reach. ChooseColour runs the
 * stock dialog if it fits the screen, else turns it into the scrolling body of a window of its
 * own, with an event filter passing that body's keys on to the window.
 */
#include "dialogs/QtDialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTranslator>
#include <QTreeView>
#include <QVBoxLayout>
#include <memory>

namespace sl {

namespace {

QLocale Japanese() { return QLocale(QLocale::Japanese, QLocale::Japan); }

// Contexts Qt 6 renamed, and the name its translations still use.
struct RenamedContext {
    const char* now;
    const char* before;
};
constexpr RenamedContext kRenamed[] = {{"QAbstractFileIconProvider", "QFileDialog"}};

// Answers a renamed context from the translation under its old name; nothing
// else (the translators after it answer the rest).
class OldContexts : public QTranslator {
public:
    // Being a child of the translation it asks, the helper cannot outlive translation_.
    explicit OldContexts(QTranslator* translation) : QTranslator(translation), translation_(translation) {}
    // No file is loaded into this translator, so the base class would report it empty, and Qt
    // sends no language change for an empty one.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
        for (const RenamedContext& r : kRenamed)
            if (qstrcmp(context, r.now) == 0) return translation_->translate(r.before, source, disambiguation, n);
        // A null string makes Qt go on to the next installed translator.
        return QString();
    }

private:
    QTranslator* translation_;
};

// The file model's sizes and dates in the Japanese format; the model itself
// formats them in the system's locale.
class JapaneseFormats : public QIdentityProxyModel {
public:
    enum Column { kName, kSize, kType, kDate };
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files) return QIdentityProxyModel::data(index, role);
        // The file model knows only its own indexes, so the proxy's index is mapped before size or
        // date is asked.
        const QModelIndex source = mapToSource(index);
        // Folders fall through to the model's own text for this column.
        if (index.column() == kSize && !files->isDir(source)) return Japanese().formattedDataSize(files->size(source));
        if (index.column() == kDate) return Japanese().toString(files->lastModified(source), QLocale::ShortFormat);
        return QIdentityProxyModel::data(index, role);
    }
};

// Enter and Esc that reach the colour dialog's body (no button of its own
// took them) close the window around it, as they would close the dialog.
class KeysToWindow : public QObject {
public:
    KeysToWindow(QObject* parent, QDialog* window, QPushButton* ok) : QObject(parent), window_(window), ok_(ok) {}

protected:
    // True keeps the key from the body: still a QDialog, it would close only itself and leave the
    // window around it open.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(e);
        if (key->matches(QKeySequence::Cancel)) {
            window_->reject();
            return true;
        }
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter on the number pad carries KeypadModifier, so that one is ignored; with Ctrl, Shift
        // or Alt held the key goes on to the body.
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier)) return false;
        // A disabled OK does nothing, yet the key is still consumed.
        if (ok_->isEnabled()) ok_->click();
        return true;
    }

private:
    QDialog* window_;
    QPushButton* ok_;
};

}  // namespace

void UseJapaneseForQt(QTranslator* japanese) {
    QLocale::setDefault(Japanese());
    // Qt asks the translator installed last first, so this must come after `japanese` is
    // installed.
    if (japanese) QCoreApplication::installTranslator(new OldContexts(japanese));
}

void PrepareFileDialog(QFileDialog& dialog) {
    if (!dialog.testOption(QFileDialog::DontUseNativeDialog)) return;
    dialog.setProxyModel(new JapaneseFormats(&dialog));
    if (auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = tree->header();
        // Column 0, the name, keeps its own resize mode.
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
}

QScreen* ScreenFor(const QWidget* near) {
    if (near) return near->screen();
    if (const QWidget* active = QApplication::activeWindow()) return active->screen();
    return QGuiApplication::primaryScreen();
}

QColor ChooseColour(QWidget* owner, const QColor& initial) {
    auto dialog = std::make_unique<QColorDialog>(initial, owner);
    // Without a screen the room stays at the widget maximum, so the dialog counts as fitting.
    QSize room(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (QScreen* screen = ScreenFor(owner)) room = screen->availableGeometry().size() - WindowDecoration();
    const QSize need = dialog->sizeHint();
    // The desktop's own dialog (no layout of Qt's) places itself.
    if (!dialog->layout() || (need.width() <= room.width() && need.height() <= room.height()))
        return dialog->exec() == QDialog::Accepted ? dialog->selectedColor() : QColor();

    // Too large: the body scrolls, the buttons stay below it.
    QDialog window(owner);
    window.setWindowTitle(dialog->windowTitle());
    QColorDialog* body = dialog.release();
    body->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
    // Without its window flag the dialog can be laid out as a plain child inside the scroll area.
    body->setWindowFlags(Qt::Widget);
    auto* scroll = new QScrollArea(&window);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);  // owned by the scroll area from here
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &window);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &window, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &window, &QDialog::reject);
    body->installEventFilter(new KeysToWindow(body, &window, buttons->button(QDialogButtonBox::Ok)));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(scroll, 1);
    layout->addWidget(buttons);
    const QMargins m = layout->contentsMargins();
    const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
    // A scroll bar in one direction takes space from the other, so its width is added to both.
    // With 1024x400 available the room is 1008x360; a 540x400 body with a bar of 16 and side
    // margins of 9 asks for 574 in width and gets it, while the height is cut to 360 and scrolls.
    const QSize whole(need.width() + bar + m.left() + m.right(),
                      need.height() + bar + layout->spacing() + buttons->sizeHint().height() + m.top() + m.bottom());
    window.resize(whole.boundedTo(room));
    // The body itself is never accepted, so selectedColor() would not be set; currentColor() holds
    // the choice.
    return window.exec() == QDialog::Accepted ? body->currentColor() : QColor();
}

}  // namespace sl
