#include "platform/qt/PathText.h"

#include <QFile>
#include <QFileInfo>

namespace sl {

QString PathText(std::string_view path) { return QString::fromUtf8(path.data(), qsizetype(path.size())); }

QString FileNameText(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return PathText(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string FolderOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    return std::string(slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
}

std::string PathFromDialog(const QString& name, std::string_view folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    if (!folder.empty()) {
        const QFileInfo info(name);
        if (info.path() == PathText(folder)) {
            const QByteArray file = QFile::encodeName(info.fileName());
            std::string path(folder);
            if (path.back() != '/') path += '/';
            return path + file.toStdString();
        }
    }
    return QFile::encodeName(name).toStdString();
}

}  // namespace sl
