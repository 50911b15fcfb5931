#include "shell/ShellUi.h"

#include <QFileDialog>
#include <QFileInfo>

#include "dialogs/DlgInput.h"
#include "import/SoundImport.h"
#include "platform/qt/PathText.h"

namespace sl {

namespace {
const QString kWavFilter = QString::fromUtf8("ｻｳﾝﾄﾞﾌｧｲﾙ (*.wav)");
const QString kFlacFilter = QString::fromUtf8("FLAC (*.flac)");

void Configure(QFileDialog& dialog, const std::string& folder, bool native) {
    dialog.setNameFilter(kWavFilter);
    dialog.setDefaultSuffix(QStringLiteral("wav"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, !native);
    dialog.setDirectory(folder.empty() ? QDir::currentPath() : PathText(folder));
}

// The two formats Save As writes; the name's extension decides which.
QString SaveSuffix(const QString& filter) {
    return filter == kFlacFilter ? QStringLiteral("flac") : QStringLiteral("wav");
}
}  // namespace

QStringList OpenFilters() {
    return {QString::fromUtf8(ImportFilter()), kWavFilter, QString::fromUtf8("すべてのファイル (*)")};
}

std::string DialogShellUi::ChooseOpenFile(QWidget* owner, const std::string& folder, bool native) {
    QFileDialog dialog(owner);
    Configure(dialog, folder, native);
    dialog.setNameFilters(OpenFilters());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return PathFromDialog(dialog.selectedFiles().front(), folder);
}

std::string DialogShellUi::ChooseSaveFile(QWidget* owner, const std::string& folder, const QString& proposed,
                                          bool native) {
    QFileDialog dialog(owner);
    Configure(dialog, folder, native);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({kWavFilter, kFlacFilter});
    const bool flac = IsFlacName(proposed.toStdString());
    dialog.selectNameFilter(flac ? kFlacFilter : kWavFilter);
    dialog.setDefaultSuffix(flac ? QStringLiteral("flac") : QStringLiteral("wav"));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString& f) { dialog.setDefaultSuffix(SaveSuffix(f)); });
    if (!proposed.isEmpty()) dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    QString path = dialog.selectedFiles().front();
    // Another extension would get WAV bytes under a name that promises otherwise.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("wav") && suffix != QLatin1String("flac"))
        path += QLatin1Char('.') + SaveSuffix(dialog.selectedNameFilter());
    return PathFromDialog(path, folder);
}

bool DialogShellUi::RunNewDataDialog(QWidget* owner) {
    TDlgInput dialog(owner);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace sl
