#include "platform/qt/DesktopRecent.h"

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QMimeDatabase>
#include <chrono>

#include "platform/RecentList.h"

namespace sl {
namespace {

// The first bytes of the file, read through its byte path (the name may be
// in no encoding Qt can turn into text).
QByteArray Head(const std::string& path) {
    QByteArray head(4096, Qt::Uninitialized);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    ssize_t n = -1;
    if (fd >= 0) {
        n = ::read(fd, head.data(), std::size_t(head.size()));
        ::close(fd);
    }
    head.resize(n > 0 ? qsizetype(n) : 0);
    return head;
}

}  // namespace

bool AddToDesktopRecent(const std::string& path) {
    recent::Visit visit;
    visit.path = recent::AbsolutePath(path);
    if (visit.path.empty()) return false;
    const std::size_t slash = visit.path.rfind('/');
    const QString name = QFile::decodeName(QByteArray::fromStdString(visit.path.substr(slash + 1)));
    visit.mimeType = QMimeDatabase().mimeTypeForFileNameAndData(name, Head(visit.path)).name().toStdString();
    visit.timeUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const recent::AddResult r = recent::Add(recent::ListPath(), visit);
    return r == recent::AddResult::Added || r == recent::AddResult::Updated;
}

}  // namespace sl
