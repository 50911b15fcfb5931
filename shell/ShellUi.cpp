#include "shell/ShellUi.h"

#include <QFileDialog>

#include "dialogs/DlgInput.h"

namespace sl {

namespace {
const QString kWavFilter = QString::fromUtf8("ｻｳﾝﾄﾞﾌｧｲﾙ (*.wav)");

void Configure(QFileDialog& dialog, bool native) {
    dialog.setNameFilter(kWavFilter);
    dialog.setDefaultSuffix(QStringLiteral("wav"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, !native);
}
}  // namespace

QString DialogShellUi::ChooseOpenFile(QWidget* owner, bool native) {
    QFileDialog dialog(owner);
    Configure(dialog, native);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDirectory(QDir::currentPath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

QString DialogShellUi::ChooseSaveFile(QWidget* owner, const QString& proposed, bool native) {
    QFileDialog dialog(owner);
    Configure(dialog, native);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(QDir::currentPath());
    if (!proposed.isEmpty()) dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

bool DialogShellUi::RunNewDataDialog(QWidget* owner) {
    TDlgInput dialog(owner);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace sl
