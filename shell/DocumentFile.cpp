#include "shell/DocumentFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "core/Block.h"
#include "core/WaveData.h"
#include "document/DocumentPair.h"
#include "platform/qt/PathText.h"

namespace sl {

FileStamp FileStamp::Of(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
    return {std::int64_t(st.st_size), std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}
namespace {
// The file's folder becomes the current directory, as the file choosers
// leave it: the folder they offer for unnamed data, kept as "cur".
void EnterFolderOf(const std::string& path) {
    const std::string folder = FolderOf(path);
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
        // A folder that cannot be entered keeps the current directory.
    }
}
}  // namespace

DocumentFile::DocumentFile(DocumentPair& pair) : pair_(pair) {}

ImportKind DocumentFile::Opened(const std::string& path, ImportKind kind, WaveData& samples) {
    WaveData& w = *pair_.Window1().wave;
    if (Loaded(kind) && (samples.length == 0 || !samples.data)) kind = ImportKind::Refused;  // nothing to show
    if (Loaded(kind)) {
        MoveBlock(w, samples);
    } else {
        std::free(w.data);
        w.data = nullptr;
    }
    state_ = State{};
    if (Loaded(kind)) {
        // A reduced import is unnamed, so that no Save writes less over its source.
        if (kind == ImportKind::Reduced)
            state_.importSource = path;
        else
            state_.name = path;
        state_.saveAsksFirst = kind != ImportKind::Native;
        state_.stamp = FileStamp::Of(path);
    }
    EnterFolderOf(path);
    return kind;
}

bool DocumentFile::WriteTo(const std::string& path) {
    pair_.Window1().RealizeSilence();  // its bytes are written
    WaveData* w = pair_.Window1().wave;
    if (path.empty() || !w || !WriteSound(*w, path.c_str())) return false;  // FLAC by the name
    state_ = State{path, std::string(), false, FileStamp::Of(path)};
    pair_.MarkSaved();
    EnterFolderOf(path);
    return true;
}

bool DocumentFile::Modified() const { return pair_.Modified(); }

std::string DocumentFile::Folder() const {
    const std::string& file = state_.name.empty() ? state_.importSource : state_.name;
    if (!file.empty()) return FolderOf(file);
    char cwd[PATH_MAX];
    return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string();
}

QString DocumentFile::DisplayNameOf(const State& state) {
    if (!state.name.empty()) return PathText(state.name);
    if (!state.importSource.empty()) return PathText(state.importSource) + QString::fromUtf8(" から読み込み");
    return QStringLiteral("Unnamed data");
}

QString DocumentFile::Title() const { return QStringLiteral("Sonolith  ") + DisplayName(); }

}  // namespace sl
