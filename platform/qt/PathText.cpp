/*
 * Splits, tidies and converts paths held as bytes, decoding them to QString for display or
 * comparison. PathFromDialog goes the other way and relies on PathText giving the same text for
 * the folder as the dialog's name carries. Cutting at the byte '/' is sound in UTF-8, where it is
 * never part of a longer character.
 */
#include "platform/qt/PathText.h"

#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <climits>
#include <vector>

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

// Works on the text alone and does not look at links on disk. "/a/./b/../../../c" gives "/c",
// "a/../../b" gives "../b", and "a/.." or an empty path gives ".".
std::string CleanPath(std::string_view path) {
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        // A ".." already kept stands for an unknown parent, so another one cannot cancel it and is
        // added after it.
        if (part == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
        } else if (part == ".." && absolute) {
            // Above the root is the root.
        } else {
            parts.push_back(part);
        }
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    return out.empty() ? "." : out;
}

std::string ProgramFolder() {
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe);
    // readlink adds no terminator and cuts a long target silently, so a full buffer counts as
    // unknown.
    if (n <= 0 || std::size_t(n) >= sizeof exe) return {};
    return FolderOf(std::string_view(exe, std::size_t(n)));
}

std::string PathFromDialog(const QString& name, std::string_view folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    if (!folder.empty()) {
        const QFileInfo info(name);
        if (info.path() == PathText(folder)) {
            const QByteArray file = QFile::encodeName(info.fileName());
            std::string path(folder);
            // The root folder still ends in its slash here, and a second one must not be added.
            if (path.back() != '/') path += '/';
            return path + file.toStdString();
        }
    }
    return QFile::encodeName(name).toStdString();
}

}  // namespace sl
