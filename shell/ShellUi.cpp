/*
 * Runs the modal choosers for opening, saving and new data, and returns the chosen path as bytes,
 * or an empty string on cancel. Both file choosers build a scoped FileDialog, which sets the
 * common options and keeps the QFileDialog in finished_; they then add their own modes and
 * filters. Leaving the scope only schedules the deletion, so the path returns to the caller before
 * the dialog is destroyed.
 */
#include "shell/ShellUi.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

#include "dialogs/DlgInput.h"
#include "dialogs/QtDialogs.h"
#include "import/SoundImport.h"
#include "platform/qt/PathText.h"

namespace sl {

namespace {
const QString kWavFilter = QString::fromUtf8("ｻｳﾝﾄﾞﾌｧｲﾙ (*.wav)");
const QString kFlacFilter = QString::fromUtf8("FLAC (*.flac)");

// The two formats Save As writes; the name's extension decides which.
QString SaveSuffix(const QString& filter) {
    // Any filter other than the FLAC one, an empty string included, means WAV.
    return filter == kFlacFilter ? QStringLiteral("flac") : QStringLiteral("wav");
}
}  // namespace

QStringList OpenFilters() {
    return {QString::fromUtf8(ImportFilter()), kWavFilter, QString::fromUtf8("すべてのファイル (*)")};
}

// A file dialog for one choice, opened in `folder` (bytes; empty: the
// current directory); when the choice is made (this goes out of scope), its
// deletion is left to the event loop's next pass.
class DialogShellUi::FileDialog {
public:
    FileDialog(DialogShellUi& ui, QWidget* owner, const std::string& folder, bool native) : ui_(ui) {
        // The previous dialog may still await its timer if no event loop pass came between; only
        // one is held at a time.
        delete ui_.finished_;
        ui_.finished_ = new QFileDialog(owner);
        dialog().setNameFilter(kWavFilter);
        dialog().setDefaultSuffix(QStringLiteral("wav"));
        dialog().setOption(QFileDialog::DontUseNativeDialog, !native);
        dialog().setDirectory(folder.empty() ? QDir::currentPath() : PathText(folder));
        PrepareFileDialog(dialog());
    }
    FileDialog(const FileDialog&) = delete;
    FileDialog& operator=(const FileDialog&) = delete;
    ~FileDialog() {
        // The lambda holds a copy of the QPointer, which turns null if the owner, the next chooser
        // or ~DialogShellUi deletes the dialog first, so it is not deleted twice. With finishing_
        // as context, the timer is dropped when that object goes.
        QTimer::singleShot(0, &ui_.finishing_, [dialog = ui_.finished_] { delete dialog; });
    }
    QFileDialog& dialog() { return *ui_.finished_; }

private:
    DialogShellUi& ui_;
};

DialogShellUi::~DialogShellUi() { delete finished_; }

std::string DialogShellUi::ChooseOpenFile(QWidget* owner, const std::string& folder, bool native) {
    FileDialog chooser(*this, owner, folder, native);
    QFileDialog& dialog = chooser.dialog();
    dialog.setNameFilters(OpenFilters());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return PathFromDialog(dialog.selectedFiles().front(), folder);
}

std::string DialogShellUi::ChooseSaveFile(QWidget* owner, const std::string& folder, const QString& proposed,
                                          bool native) {
    FileDialog chooser(*this, owner, folder, native);
    QFileDialog& dialog = chooser.dialog();
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({kWavFilter, kFlacFilter});
    // Filter and default suffix are set from the same test, since they must agree before the user
    // changes anything.
    const bool flac = IsFlacName(proposed.toStdString());
    dialog.selectNameFilter(flac ? kFlacFilter : kWavFilter);
    dialog.setDefaultSuffix(flac ? QStringLiteral("flac") : QStringLiteral("wav"));
    // Keeps the suffix in step with the filter, so a name typed without an extension gets the
    // format last picked.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString& f) { dialog.setDefaultSuffix(SaveSuffix(f)); });
    if (!proposed.isEmpty()) dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    QString path = dialog.selectedFiles().front();
    // Another extension would get WAV bytes under a name that promises otherwise.
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Appended, not replaced: "take.mp3" under the FLAC filter becomes "take.mp3.flac", while
    // "TAKE.WAV" passes as it is.
    if (suffix != QLatin1String("wav") && suffix != QLatin1String("flac"))
        path += QLatin1Char('.') + SaveSuffix(dialog.selectedNameFilter());
    return PathFromDialog(path, folder);
}

bool DialogShellUi::RunNewDataDialog(QWidget* owner) {
    TDlgInput dialog(owner);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace sl
