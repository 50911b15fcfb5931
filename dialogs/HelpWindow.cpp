/*
 * Shows the program's HTML help in two ways: as pages in one shared browser window, and as short
 * topic popups for single dialog controls. Both find a topic through an anchor built from dialog
 * and control number, which is searched for in the text of the pages in the help directory.
 * InstallContextHelp puts an event filter on a dialog's controls; F1 or a right click then goes
 * through ShowControlHelp to the popup or to a replacement hook. The window, the directory
 * override and the hook are process-wide state behind small accessor functions. Pages are read
 * from disk at each lookup, so a changed directory takes effect at the next one.
 */
#include "dialogs/HelpWindow.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWhatsThis>
#include <algorithm>
#include <vector>

#include "dialogs/Accessible.h"
#include "dialogs/QtDialogs.h"
#include "platform/qt/DialogUnits.h"

#ifndef SONOLITH_HELP_INSTALL_REL
#define SONOLITH_HELP_INSTALL_REL "../share/sonolith/help"
#endif
namespace sl {

namespace {
QString& DirectoryOverride() {
    static QString dir;
    return dir;
}
// The QPointer turns null by itself when the window is deleted, so HelpWindow can make a new one
// afterwards instead of returning a dangling pointer.
QPointer<THelpWindow>& Instance() {
    static QPointer<THelpWindow> window;
    return window;
}
TopicPopupHook& PopupHook() {
    static TopicPopupHook hook;
    return hook;
}
// Also the marker file: HelpDirectoryFor accepts a directory only when it contains this page.
const QString kContents = QStringLiteral("index.html");
const QString kHelpOnHelp = QStringLiteral("helponhelp.html");
}  // namespace

QString HelpDirectoryFor(const QString& programDir) {
    // Installed: bin/../share/sonolith/help. The build tree keeps a copy at
    // the same place relative to its top, a level or two above its programs.
    QString dir = programDir;
    // Tries the program's directory and up to three parents. With the default relative path, a
    // program in build/src/tools first tests build/src/share/sonolith/help, then
    // build/share/sonolith/help.
    for (int level = 0; level < 4 && !dir.isEmpty(); ++level) {
        const QString pages = QDir::cleanPath(dir + QLatin1Char('/') + QStringLiteral(SONOLITH_HELP_INSTALL_REL));
        if (QFileInfo::exists(pages + QLatin1Char('/') + kContents)) return pages;
        const QString up = QDir::cleanPath(dir + QStringLiteral("/.."));
        // At the root the parent is the same path again, so further rounds would only repeat the
        // test.
        if (up == dir) break;
        dir = up;
    }
    return QString();
}

// A non-empty override wins without a test that it holds any pages; ShowPage checks for the page
// itself.
QString HelpDirectory() {
    if (!DirectoryOverride().isEmpty()) return DirectoryOverride();
    return HelpDirectoryFor(QCoreApplication::applicationDirPath());
}

// An empty path removes the override and brings back the search from the program's directory.
void SetHelpDirectory(const QString& path) { DirectoryOverride() = path; }

THelpWindow::THelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    // An open help window must not keep the application running after its last main window has
    // closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(560, 480);
    contents_ = new QToolButton(this);
    contents_->setText(QString::fromUtf8("目次(&C)"));
    back_ = new QToolButton(this);
    back_->setText(QString::fromUtf8("戻る(&B)"));
    forward_ = new QToolButton(this);
    forward_->setText(QString::fromUtf8("進む(&F)"));
    browser_ = new QTextBrowser(this);
    browser_->setAccessibleName(QString::fromUtf8("ﾍﾙﾌﾟのﾍﾟｰｼﾞ"));
    browser_->setOpenLinks(true);
    // Screen readers read the buttons by their command, without the mnemonic.
    for (QToolButton* b : {contents_, back_, forward_}) b->setAccessibleName(CommandName(b->text()));
    browser_->setOpenExternalLinks(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(contents_);
    buttons->addWidget(back_);
    buttons->addWidget(forward_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(buttons);
    layout->addWidget(browser_, 1);

    // There is no history yet; the two availability signals connected below switch the buttons
    // from here on.
    back_->setEnabled(false);
    forward_->setEnabled(false);
    connect(contents_, &QToolButton::clicked, this, [this] { ShowPage(kContents); });
    connect(back_, &QToolButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward_, &QToolButton::clicked, browser_, &QTextBrowser::forward);
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QToolButton::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QToolButton::setEnabled);
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] { UpdateTitle(); });
    // Closes like the viewers of the desktop: Escape, Ctrl+W, the platform's Close.
    QList<QKeySequence> keys = {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)};
    // The platform's list may already contain Ctrl+W, so only sequences not yet in the list are
    // added.
    for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Close))
        if (!keys.contains(key)) keys << key;
    auto* shortcut = new QShortcut(this);
    shortcut->setKeys(keys);
    connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    setWindowIcon(QGuiApplication::windowIcon());
    UpdateTitle();
}

void THelpWindow::UpdateTitle() {
    const QString name = QString::fromUtf8("Sonolith ﾍﾙﾌﾟ");
    const QString title = browser_->documentTitle();
    // A page whose title already names the help keeps it alone.
    if (title.isEmpty() || title.startsWith(name))
        setWindowTitle(title.isEmpty() ? name : title);
    else
        setWindowTitle(name + QStringLiteral(" - ") + title);
}

void THelpWindow::PlaceOnScreen() {
    QScreen* screen = ScreenFor(nullptr);
    if (!screen) return;
    const QRect avail = screen->availableGeometry();
    const QSize decoration = WindowDecoration();
    // The frame counts towards the space: with 400 pixels available and 30 of decoration, a 480
    // high window shrinks to 370. The lower limit of 200 x 150 keeps it usable on a tiny screen.
    const QSize room = (avail.size() - decoration).expandedTo(QSize(200, 150));
    resize(size().boundedTo(room));
    QRect r(pos(), size() + decoration);
    if (QWidget* active = QApplication::activeWindow(); active && active != this)
        r.moveCenter(active->frameGeometry().center());
    // QRect::right() is left + width - 1, hence the + 1: on a screen from 0 to 1023, a 600 wide
    // frame may start at 424 at most. The inner max keeps the upper bound from falling below the
    // lower one, which std::clamp requires; a frame that is too wide then starts at the left edge.
    r.moveLeft(std::clamp(r.left(), avail.left(), std::max(avail.left(), avail.right() + 1 - r.width())));
    r.moveTop(std::clamp(r.top(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - r.height())));
    move(r.topLeft());
}

// Returns false before touching the browser when the directory or page is missing, so a page
// already on display stays.
bool THelpWindow::ShowPage(const QString& page, const QString& anchor) {
    const QString dir = HelpDirectory();
    const QString path = dir + QLatin1Char('/') + page;
    if (dir.isEmpty() || !QFileInfo::exists(path)) return false;
    browser_->setSearchPaths({dir});
    QUrl url = QUrl::fromLocalFile(path);
    if (!anchor.isEmpty()) url.setFragment(anchor);
    browser_->setSource(url);
    if (!anchor.isEmpty()) browser_->scrollToAnchor(anchor);
    // Must be tested before show(). A window already open keeps the place the user gave it.
    if (!isVisible()) PlaceOnScreen();
    show();
    raise();
    activateWindow();
    return true;
}

// Without `create` the result is null when no window exists. The window has no parent, so it lives
// until QuitHelp or another delete.
THelpWindow* HelpWindow(bool create) {
    if (!Instance() && create) Instance() = new THelpWindow;
    return Instance();
}

bool ShowHelpContents() { return HelpWindow()->ShowPage(kContents); }
bool ShowHelpOnHelp() { return HelpWindow()->ShowPage(kHelpOnHelp); }

bool ShowHelpTopic(int dialogId, int controlId) {
    const QString page = HelpTopicPage(dialogId, controlId);
    // An unknown topic ends here, before HelpWindow() is asked for a window.
    return !page.isEmpty() && HelpWindow()->ShowPage(page, HelpAnchor(dialogId, controlId));
}

// Deleting null does nothing, so this may be called when help was never opened or twice in a row.
void QuitHelp() { delete Instance().data(); }

// Dialog 21992 with control 169 gives "21992_169". Numbers outside 1..0xFFFE give an empty string,
// which the callers take as "no help for this control".
QString HelpAnchor(int dialogId, int controlId) {
    if (controlId <= 0 || controlId >= 0xFFFF) return QString();
    return QStringLiteral("%1_%2").arg(dialogId).arg(controlId);
}

namespace {
struct HelpPage {
    QString name;
    QString text;
};

// The pages of the help directory, read once per lookup.
std::vector<HelpPage> LoadPages() {
    std::vector<HelpPage> pages;
    const QString dir = HelpDirectory();
    if (dir.isEmpty()) return pages;
    // Sorted by name, so when an anchor occurs in several pages FindTopic settles on the first
    // name. A file that can't be opened is left out.
    for (const QString& name : QDir(dir).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name)) {
        QFile file(dir + QLatin1Char('/') + name);
        if (file.open(QIODevice::ReadOnly)) pages.push_back({name, QString::fromUtf8(file.readAll())});
    }
    return pages;
}

// The topic's page and HTML: from the end of its anchor to the next "</div>".
bool FindTopic(const std::vector<HelpPage>& pages, int dialogId, int controlId, QString* page, QString* html) {
    const QString anchor = HelpAnchor(dialogId, controlId);
    if (anchor.isEmpty()) return false;
    // The closing quote is part of the search text, so "21992_16" doesn't match the anchor
    // "21992_169".
    const QString marker = QStringLiteral("<a name=\"%1\">").arg(anchor);
    for (const HelpPage& p : pages) {
        const qsizetype at = p.text.indexOf(marker);
        if (at < 0) continue;
        qsizetype start = p.text.indexOf(QStringLiteral("</a>"), at);
        // Skips the four characters of "</a>"; without a closing tag the topic starts right after
        // the marker.
        start = start < 0 ? at + marker.size() : start + 4;
        qsizetype end = p.text.indexOf(QStringLiteral("</div>"), start);
        // A topic without a closing "</div>" runs to the end of its page.
        if (end < 0) end = p.text.size();
        if (page) *page = p.name;
        if (html) *html = p.text.mid(start, end - start).trimmed();
        return true;
    }
    return false;
}
}  // namespace

QString HelpTopicHtml(int dialogId, int controlId) {
    QString html;
    return FindTopic(LoadPages(), dialogId, controlId, nullptr, &html) ? html : QString();
}

QString HelpTopicPage(int dialogId, int controlId) {
    QString page;
    return FindTopic(LoadPages(), dialogId, controlId, &page, nullptr) ? page : QString();
}

// Passing an empty hook restores the real popup, since ShowControlHelp tests the hook before using
// it.
TopicPopupHook SetTopicPopupHook(TopicPopupHook hook) {
    TopicPopupHook previous = std::move(PopupHook());
    PopupHook() = std::move(hook);
    return previous;
}

// `control` must not be null. Reads the pages anew, unlike the What's This text that
// InstallContextHelp stored; a control without a topic shows nothing.
void ShowControlHelp(QWidget* control, int dialogId) {
    const int id = ControlId(control);
    const QString html = HelpTopicHtml(dialogId, id);
    if (html.isEmpty()) return;
    if (PopupHook()) {
        PopupHook()(control, dialogId, id, html);
        return;
    }
    QWhatsThis::showText(control->mapToGlobal(control->rect().center()), html, control);
}

namespace {
// Answers F1 and the context menu on the controls of one dialog.
class ContextHelpFilter : public QObject {
public:
    ContextHelpFilter(QObject* parent, int dialogId) : QObject(parent), dialogId_(dialogId) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* control = qobject_cast<QWidget*>(watched);
        if (!control) return false;
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // F1 belongs to the control here, not to a window's help shortcut.
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
                // Accepting the override makes Qt deliver F1 as an ordinary key press to the
                // control, which the next case handles.
                event->accept();
                return true;
            }
            break;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
                ShowControlHelp(control, dialogId_);
                // The key is consumed even when the control has no topic, so F1 doesn't travel on
                // to the parent.
                return true;
            }
            break;
        case QEvent::ContextMenu:
            // Line edits keep their own menu; a control that keeps its right
            // button for itself (a drawing gesture) opens nothing.
            if (!qobject_cast<QLineEdit*>(control) && control->contextMenuPolicy() != Qt::PreventContextMenu) {
                ShowControlHelp(control, dialogId_);
                return true;
            }
            break;
        default: break;
        }
        return false;
    }

private:
    int dialogId_;
};
}  // namespace

// Covers only the child widgets that exist at the time of the call, so it belongs after the dialog
// has built its controls. The dialog owns the filter.
void InstallContextHelp(QWidget* dialog, int dialogId) {
    if (!dialog) return;
    auto* filter = new ContextHelpFilter(dialog, dialogId);
    // Loaded once for the whole loop rather than once per control.
    const std::vector<HelpPage> pages = LoadPages();
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        const int id = ControlId(w);
        if (HelpAnchor(dialogId, id).isEmpty()) continue;
        w->installEventFilter(filter);
        QString html;
        // Controls without a topic keep whatever What's This text they had, though the filter is
        // installed on them too.
        if (FindTopic(pages, dialogId, id, nullptr, &html) && !html.isEmpty()) w->setWhatsThis(html);
    }
}

}  // namespace sl
