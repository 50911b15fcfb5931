/*
 * Shows the registered plug-in libraries in a modal dialog, lets the user register or unregister
 * them, and runs the chosen one on the document pair. The settings file holds the real list: each
 * change is written there first, then the list widget is cleared and rebuilt from it with a fresh
 * probe of the entries. List row i therefore stands for settings key i + 1, and both removal and
 * OK rely on that match. OK hands the choice over through the global CurrentPluginPath, which
 * ExternalProgramCommand reads once the dialog is gone.
 */
#include "plugin/DlgDLL.h"

#include <sys/stat.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <string>

#include "dialogs/HelpWindow.h"
#include "dialogs/QtDialogs.h"
#include "platform/IniFile.h"
#include "platform/Messages.h"
#include "platform/qt/DeviceFrame.h"
#include "platform/qt/DialogUnits.h"
#include "platform/qt/MessageBox.h"
#include "platform/qt/PathText.h"
#include "platform/qt/WaitCursor.h"
#include "plugin/PluginHost.h"

#ifndef SONOLITH_PLUGIN_INSTALL_REL
// Relative to the program's folder, and a build may define its own value. With the program in
// /opt/x/bin the joined path is /opt/x/bin/../lib/sonolith/plugins, which names
// /opt/x/lib/sonolith/plugins.
#define SONOLITH_PLUGIN_INSTALL_REL "../lib/sonolith/plugins"
#endif

namespace sl {

std::string InstalledPluginDirectory() {
    const std::string program = ProgramFolder();
    if (program.empty()) return {};
    return CleanPath(program + "/" + SONOLITH_PLUGIN_INSTALL_REL);
}

// The default given to ReadInt doubles as the mark for a missing count. Removing the last plug-in
// leaves n = 0, which still counts as known, so the bundled one does not come back at the next
// start.
bool RegisterBundledPlugins() {
    // Only while the settings know no plug-ins at all: an unregistered one stays so.
    if (IniFile().ReadInt("DLL", "n", 0x7FFFFFFF) != 0x7FFFFFFF) return false;
    const std::string folder = InstalledPluginDirectory();
    if (folder.empty()) return false;
    const std::string mixing = folder + "/Mixing.so";
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes, while a directory or a
    // dangling link is turned down.
    if (::stat(mixing.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return plugins::AddEntry(mixing);
}

namespace {

QString DefaultChooser(QWidget* parent, const std::string& folder) {
    QFileDialog dialog(parent);
    dialog.setNameFilter(QString::fromUtf8("ﾀﾞｲﾅﾐｯｸﾘﾝｸﾗｲﾌﾞﾗﾘ (*.so)"));
    dialog.setDefaultSuffix(QStringLiteral("so"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // As Open and Save As: the document's folder, else the last Open's or Save's.
    dialog.setDirectory(folder.empty() ? QDir::currentPath() : PathText(folder));
    dialog.setOption(QFileDialog::ReadOnly, false);
    // "dstyle" non-zero: the desktop's own dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog, IniFile().ReadInt("Window", "dstyle", 0) == 0);
    PrepareFileDialog(dialog);
    // The emptiness test also protects front() below, which must not be called on an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

// An empty function means that no replacement is set, and Register then falls back to
// DefaultChooser. The static inside the function is built at first use, so it does not depend on
// the initialisation order of other files.
PluginFileChooser& Chooser() {
    static PluginFileChooser chooser;
    return chooser;
}

std::string Local(const QString& path) { return PathFromDialog(path); }

constexpr char kNotUsable[] = "このｱﾌﾟﾘｹｰｼｮﾝで使用できるDLLではありません。";
// A line's data under this role: the reason its library is never run.
constexpr int kUnusableRole = Qt::UserRole + 1;

MsgAnswer Ask(QWidget* owner, const QString& text, const char* caption, MsgButtons buttons, MsgIcon icon) {
    MessageRequest request;
    request.owner = owner;
    request.text = text;
    request.caption = QString::fromUtf8(caption);
    request.buttons = buttons;
    request.icon = icon;
    return ShowMessage(request);
}

}  // namespace

// Hands back the chooser that was set before, so that a caller can restore it afterwards; passing
// an empty function brings DefaultChooser back.
PluginFileChooser SetPluginFileChooser(PluginFileChooser chooser) {
    PluginFileChooser previous = std::move(Chooser());
    Chooser() = std::move(chooser);
    return previous;
}

TDlgDLL::TDlgDLL(QWidget* parent, std::string folder) : QDialog(parent), folder_(std::move(folder)) {
    setWindowTitle(QString::fromUtf8("外部ﾌﾟﾛｸﾞﾗﾑ"));
    setFont(DialogFont(9));
    // The units are derived from the dialog's font, so the font must be set before this line;
    // every size and position below is converted with them.
    const DialogBaseUnits u = BaseUnitsOf(font());
    setFixedSize(DialogSizeToPixels(QSize(145, 85), u));
    auto place = [&u](QWidget* w, int id, int x, int y, int cx, int cy) {
        SetControlId(w, id);
        PlaceControl(w, x, y, cx, cy, u);
    };

    list_ = new QListWidget(this);
    list_->setAccessibleName(QString::fromUtf8("登録されている外部ﾌﾟﾛｸﾞﾗﾑ"));
    list_->setSortingEnabled(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    place(list_, IdList, 4, 4, 88, 76);
    KeepFrameOnDevicePixels(list_);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    place(ok, IdOk, 96, 4, 44, 14);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QString::fromUtf8("ｷｬﾝｾﾙ"), this);
    place(cancel, IdCancel, 96, 20, 44, 14);
    auto* reg = new QPushButton(QString::fromUtf8("登録"), this);
    place(reg, IdRegister, 96, 36, 44, 14);
    auto* unreg = new QPushButton(QString::fromUtf8("抹消"), this);
    place(unreg, IdUnregister, 96, 52, 44, 14);

    connect(ok, &QPushButton::clicked, this, &TDlgDLL::accept);
    connect(cancel, &QPushButton::clicked, this, &TDlgDLL::reject);
    connect(reg, &QPushButton::clicked, this, &TDlgDLL::Register);
    connect(unreg, &QPushButton::clicked, this, &TDlgDLL::Unregister);
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });

    // Probes the libraries while the dialog is still being constructed, so it appears only after
    // the last probe has ended.
    FillPluginList(true);
    InstallContextHelp(this, kDialogId);
}

// Entries, probes and list lines share one index, so no entry may be skipped here, not even one
// with an empty name. Without `select` nothing is selected afterwards, and OK then means no
// plug-in.
void TDlgDLL::FillPluginList(bool select) {
    list_->clear();
    const std::vector<std::string> entries = plugins::ReadEntries();
    if (entries.empty()) return;
    const std::string remembered = select ? plugins::ReadRemembered() : std::string();
    int index = -1;
    std::vector<PluginProbe> probes;
    {
        WaitCursor wait;  // a library that hangs holds the list up to its time limit
        probes = ProbePlugins(entries);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (select && !remembered.empty() && entries[i] == remembered) index = int(i);  // a later one wins
        // A library that cannot be probed keeps its line, so lines match keys:
        // an empty one as always, or, when it crashed, hung or has a version
        // this host does not run, its file name and the reason, so that the
        // entry can be found and removed.
        const PluginProbe& p = probes[i];
        // Passing the list as parent appends the item and makes the list its owner, so clear()
        // deletes it later.
        auto* item = new QListWidgetItem(QString::fromUtf8(p.name.c_str()), list_);
        if (p.unusable) {
            const QString path = QString::fromUtf8(entries[i].c_str());
            item->setText(QFileInfo(path).fileName() + QString::fromUtf8(" (使用できません: ") +
                          QString::fromUtf8(p.why.c_str()) + QStringLiteral(")"));
            item->setToolTip(path);
            item->setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
            // The presence of this data is what marks a line as unusable: accept() tests only
            // whether it is valid, so even an empty reason blocks the line.
            item->setData(kUnusableRole, QString::fromUtf8(p.why.c_str()));
        }
    }
    if (select) {
        list_->setCurrentRow(index);
        if (index < 0) list_->clearSelection();
    }
}

// Adds without the probe and the duplicate check that Register makes first.
void TDlgDLL::AddPluginEntry(const QString& path) {
    plugins::AddEntry(Local(path));
    FillPluginList(false);
}

// The entries behind the removed one move down by a key: removing 2 of 4 turns keys 3 and 4 into 2
// and 3. The refill is needed so that the rows match the keys again.
void TDlgDLL::RemovePluginEntry(std::int32_t position) {
    plugins::RemoveEntry(position);
    FillPluginList(false);
}

// Probes before looking for a duplicate, so a registered library that has since become unusable
// gets the warning with the reason. Nothing is written until both checks have passed.
void TDlgDLL::Register() {
    const QString path = Chooser() ? Chooser()(this) : DefaultChooser(this, folder_);
    if (path.isEmpty()) return;
    const std::string file = PathFromDialog(path, folder_);
    std::string why;
    if (ProbePlugin(file, &why).empty()) {
        // The loader's reason under the warning, so the author sees what is missing.
        QString text = QString::fromUtf8(kNotUsable);
        if (!why.empty()) text += QStringLiteral("\n\n") + PathText(why);
        Ask(this, text, "警告", MsgButtons::Ok, MsgIcon::Warning);
        return;
    }
    // FindEntry gives a 1-based position, so 0 means not registered; it compares the paths as
    // plain strings.
    if (plugins::FindEntry(file) != 0) {
        Ask(this, path + QString::fromUtf8(" は、既に登録されています。"), "警告", MsgButtons::Ok, MsgIcon::Warning);
        return;
    }
    plugins::AddEntry(file);
    FillPluginList(false);
}

void TDlgDLL::Unregister() {
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) return;
    const int index = list_->row(selected.front());
    if (Ask(this, QString::fromUtf8("登録を抹消しますか？"), "確認", MsgButtons::OkCancel, MsgIcon::Question) !=
        MsgAnswer::Ok)
        return;
    // Rows count from 0 and settings keys from 1: the top line, row 0, is position 1.
    RemovePluginEntry(index + 1);
}

// OK without a selection is valid: it closes the dialog and empties both CurrentPluginPath and the
// remembered path, and the command then runs nothing.
void TDlgDLL::accept() {
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    // A library that crashed or hung in its probe would do worse in the run,
    // inside the editor, and one of an unknown version cannot run: neither is
    // chosen, and the dialog stays open.
    if (!selected.isEmpty()) {
        if (const QVariant why = selected.front()->data(kUnusableRole); why.isValid()) {
            Ask(this, QString::fromUtf8(kNotUsable) + QStringLiteral("\n\n") + why.toString(), "警告", MsgButtons::Ok,
                MsgIcon::Warning);
            return;
        }
    }
    // Only hides the dialog and sets its result; the list still exists, so the selection can be
    // read below.
    QDialog::accept();
    CurrentPluginPath = selected.isEmpty() ? std::string() : plugins::ReadEntry(list_->row(selected.front()) + 1);
    plugins::WriteRemembered(CurrentPluginPath);
}

// Returns 0 before any message is sent when there is no pair, the dialog is cancelled or no
// plug-in was chosen. Otherwise USER_STOP and USER_REFRESH enclose the run, and the refresh is
// sent even if the run reports 0.
std::int32_t ExternalProgramCommand(QWidget* mainWidget, MessageTarget* mainWnd, DocumentPair* pair,
                                    const std::function<double(int)>& factor, const std::string& folder,
                                    const std::function<void()>& beforeRun) {
    if (!pair) return 0;
    {
        // The inner scope destroys the dialog before the plug-in starts, so it is not left behind
        // during the run.
        TDlgDLL dialog(mainWidget, folder);
        if (dialog.exec() != QDialog::Accepted) return 0;
    }
    if (CurrentPluginPath.empty()) return 0;
    Send(mainWnd, WM_USER, USER_STOP);
    // Window 2's factor is fetched first although RunPlugin takes window 1's first. Without a
    // `factor` function both are 1.0.
    const double factor2 = factor ? factor(2) : 1.0;
    const double factor1 = factor ? factor(1) : 1.0;
    if (beforeRun) beforeRun();
    const std::int32_t result = RunPlugin(CurrentPluginPath, *pair, factor1, factor2, mainWidget, mainWnd);
    Send(mainWnd, WM_USER, USER_REFRESH);
    return result;
}

}  // namespace sl
