#pragma once
// TDlgDLL: the external-program dialog (21983). Lists the registered
// plug-ins by display name (line i shows key i + 1 of section "DLL"),
// registers and unregisters libraries, and on OK records the chosen one in
// CurrentPluginPath and "r". Registrations are written at once.
#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

class QListWidget;
class QPushButton;

namespace sl {

class DocumentPair;
class MessageTarget;

class TDlgDLL : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 21983;
    enum : int { IdOk = 1, IdCancel = 2, IdRegister = 225, IdUnregister = 226, IdList = 227 };

    // `folder` (bytes): where the register button's chooser opens (empty:
    // the current directory).
    explicit TDlgDLL(QWidget* parent = nullptr, std::string folder = {});

    // Clears the list and fills it from the settings file; with `select`, the
    // line whose path equals "r" is selected.
    void FillPluginList(bool select);
    // Appends one entry and refills the list without selection.
    void AddPluginEntry(const QString& path);
    // Removes the 1-based position, refills without selection.
    void RemovePluginEntry(std::int32_t position);

    void Register();    // button 225
    void Unregister();  // button 226

    QListWidget* List() const { return list_; }

    void accept() override;

private:
    QListWidget* list_;
    std::string folder_;
};

// <program dir>/../lib/sonolith/plugins (bytes, cleaned): where the bundled
// plug-in is installed.
std::string InstalledPluginDirectory();
// On a first start (no "DLL" count in the settings) registers the installed
// Mixing.so as the register button would. True when it did.
bool RegisterBundledPlugins();

// The file chooser of the register button (filter "ﾀﾞｲﾅﾐｯｸﾘﾝｸﾗｲﾌﾞﾗﾘ (*.so)");
// tests replace it. Returns the chosen path, empty when cancelled.
using PluginFileChooser = std::function<QString(QWidget* parent)>;
PluginFileChooser SetPluginFileChooser(PluginFileChooser chooser);

// Command 55550: runs the dialog (its chooser in `folder`); after OK with a chosen plug-in: WM_USER 1,
// the two factors (Window2's, then Window1's), the run on the pair's
// documents, WM_USER 2. `factor` gives the factor of window 1 or 2;
// `beforeRun` runs right before the plug-in (the recovery copies: a plug-in
// that crashes or hangs takes the editor with it). Returns the run's result
// code (0 without a pair).
std::int32_t ExternalProgramCommand(QWidget* mainWidget, MessageTarget* mainWnd, DocumentPair* pair,
                                    const std::function<double(int)>& factor, const std::string& folder = {},
                                    const std::function<void()>& beforeRun = {});

}  // namespace sl
