#pragma once
// The choosers the file commands put to the user (questions and warnings go
// through platform/qt/MessageBox.h). The program uses the real dialogs
// (DialogShellUi); tests install a scripted one, so no modal dialog blocks them.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <string>

class QFileDialog;
class QWidget;

namespace sl {

class ShellUi {
public:
    virtual ~ShellUi() = default;
    // File choosers: Open over the sound files the import reads (OpenFilters),
    // Save As over WAV (the default) and FLAC. Each opens in `folder` (bytes;
    // empty: the current directory), so a bare name typed there lands in it.
    // The chosen path as bytes (PathFromDialog); empty: cancelled. `proposed`
    // is the name shown in the save chooser (file part only). `native`: the
    // desktop's own dialog.
    virtual std::string ChooseOpenFile(QWidget* owner, const std::string& folder, bool native) = 0;
    virtual std::string ChooseSaveFile(QWidget* owner, const std::string& folder, const QString& proposed,
                                       bool native) = 0;
    // The new-data dialog; true when it ended with OK (the values are then in
    // NewDataFormat).
    virtual bool RunNewDataDialog(QWidget* owner) = 0;
};

// The Open chooser's filters: every sound file, WAV, all files.
QStringList OpenFilters();

// The real dialogs.
class DialogShellUi : public ShellUi {
public:
    ~DialogShellUi() override;
    std::string ChooseOpenFile(QWidget* owner, const std::string& folder, bool native) override;
    std::string ChooseSaveFile(QWidget* owner, const std::string& folder, const QString& proposed,
                               bool native) override;
    bool RunNewDataDialog(QWidget* owner) override;

private:
    class FileDialog;
    // The file dialog of the last choice, deleted once the command that asked
    // has run: deleting one writes Qt's dialog settings with a flush and
    // stops its folder watcher (a kernel wait of some 20 ms), which the
    // open or save the user chose would otherwise wait for. Null once its
    // owner took it along.
    QPointer<QFileDialog> finished_;
    QObject finishing_;  // the context of that deletion: none after this object
};

}  // namespace sl
