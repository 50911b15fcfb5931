#include "platform/ReplaceFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>
#include <thread>

namespace sl {
namespace {

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Close(); }
    bool Close() {
        const bool ok = fd < 0 || ::close(fd) == 0;
        fd = -1;
        return ok;
    }
};

// The process's umask, read without changing it (umask() can only be read by
// setting it, which would race with other threads creating files).
mode_t CurrentUmask() {
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return mode_t(mask);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

const char kNameChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kSuffix = 6;

// ".base." followed by six name characters: a temporary of `base`.
bool IsTemporaryOf(const char* name, const std::string& prefix) {
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return false;
    const char* tail = name + prefix.size();
    if (std::strlen(tail) != kSuffix) return false;
    for (std::size_t i = 0; i < kSuffix; ++i)
        if (!std::strchr(kNameChars, tail[i]) || tail[i] == '\0') return false;
    return true;
}

// A save holds an exclusive lock on its temporary file while it lives; one
// whose lock can be taken belongs to a save that was killed.
void RemoveStaleTemporaries(int dir, const std::string& prefix) {
    const int copy = ::dup(dir);
    if (copy < 0) return;
    DIR* d = ::fdopendir(copy);
    if (!d) {
        ::close(copy);
        return;
    }
    while (const dirent* e = ::readdir(d)) {
        if (!IsTemporaryOf(e->d_name, prefix)) continue;
        Fd f(::openat(dir, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {
        }, now{};
        if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::flock(f.fd, LOCK_EX | LOCK_NB) != 0) continue;
        // Still the file that was locked under that name.
        if (::fstatat(dir, e->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino)
            ::unlinkat(dir, e->d_name, 0);
    }
    ::closedir(d);
}

std::string RandomSuffix() {
    static thread_local std::minstd_rand next(std::random_device{}() ^ unsigned(::getpid()));
    std::string s(kSuffix, 'A');
    for (char& c : s) c = kNameChars[next() % (sizeof kNameChars - 1)];
    return s;
}

// A new, locked, empty file in dir, unnamed where the file system allows it.
// `named` receives its name, or stays empty for an unnamed one.
int CreateTemporary(int dir, const std::string& prefix, std::string& named) {
    named.clear();
    int fd = ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT)) {
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            const std::string name = prefix + RandomSuffix();
            fd = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0)
                named = name;
            else if (errno != EEXIST)
                break;
        }
    }
    if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
    return fd;
}

// Gives the unnamed file fd a hidden name in dir (it cannot take the
// target's name directly: linkat does not replace).
bool NameTemporary(int fd, int dir, const std::string& prefix, std::string& named) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = prefix + RandomSuffix();
        int r = ::linkat(AT_FDCWD, proc.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW);
        if (r != 0 && errno == ENOENT) r = ::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH);  // no /proc
        if (r == 0) {
            named = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// Whether the file holds the whole content, flushed. The content ends where
// fill left the offset (a writer that seeks back, as FLAC's does for its
// header, must seek to its end again); when its size was announced, it must
// be that size. In place the old bytes beyond the end are cut off; `before`
// is the file's size when fill began: a file that grew past the offset was
// written beyond it, and the content is not what the offset says.
bool Finish(int fd, bool truncate, std::uint64_t size, off_t before) {
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    struct stat st {};
    if (end < 0 || (size > 0 && std::uint64_t(end) != size) || ::fstat(fd, &st) != 0) return false;
    if (st.st_size > end && (!truncate || st.st_size > before)) return false;
    if (truncate && st.st_size != end && ::ftruncate(fd, end) != 0) return false;
    if (::fstat(fd, &st) != 0 || st.st_size != end) return false;
    return ::fsync(fd) == 0;
}

// The file a save replaces, once the new content is being written. Its
// cached pages are dropped on another thread meanwhile: the new content then
// takes pages just freed, which are the cheapest to have (on a virtual
// machine, memory left free for a while goes back to the host and costs a
// fault there on its next use). Its last descriptor is closed on that thread
// too, once the new file has its name: that is where the kernel frees the
// old file's blocks and pages, tens of milliseconds for a large file, which
// the save then does not wait for. Small files are closed here as before.
class OldFile {
public:
    OldFile(int fd, off_t size) {
        constexpr off_t kLarge = 8 << 20;
        if (size < kLarge) {
            fd_ = fd;
            return;
        }
        auto state = std::make_shared<State>();
        try {
            std::thread([state, fd] {
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                std::unique_lock<std::mutex> lock(state->m);
                state->cv.wait(lock, [&] { return state->released; });
                lock.unlock();
                ::close(fd);
            }).detach();
            state_ = std::move(state);
        } catch (const std::system_error&) {
            fd_ = fd;
        }
    }
    OldFile(const OldFile&) = delete;
    OldFile& operator=(const OldFile&) = delete;
    ~OldFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!state_) return;
        {
            std::lock_guard<std::mutex> lock(state_->m);
            state_->released = true;
        }
        state_->cv.notify_one();
    }

private:
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool released = false;
    };
    int fd_ = -1;
    std::shared_ptr<State> state_;
};

SaveResult WriteInPlace(int fd, const std::function<bool(int)>& fill, std::uint64_t size) {
    if (size > 0) {
        const int r = ::posix_fallocate(fd, 0, off_t(size));
        if (r != 0 && r != EOPNOTSUPP && r != EINVAL) return SaveResult::Failed;
    }
    struct stat st {};
    if (::lseek(fd, 0, SEEK_SET) != 0 || ::fstat(fd, &st) != 0) return SaveResult::Failed;
    if (!fill(fd) || !Finish(fd, true, size, st.st_size)) return SaveResult::Failed;
    return SaveResult::WrittenInPlace;
}

}  // namespace

bool WriteAll(int fd, const void* bytes, std::size_t count) {
    const auto* in = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t put = ::write(fd, in, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        in += put;
        count -= std::size_t(put);
    }
    return true;
}

bool WriteAllUncached(int fd, const void* bytes, std::size_t count) {
    const auto* in = static_cast<const unsigned char*>(bytes);
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    const std::size_t whole = count / kUncachedAlign * kUncachedAlign;
    const int flags = ::fcntl(fd, F_GETFL);
    if (at < 0 || at % off_t(kUncachedAlign) != 0 || reinterpret_cast<std::uintptr_t>(in) % kUncachedAlign != 0 ||
        whole == 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags | O_DIRECT) != 0)
        return WriteAll(fd, bytes, count);
    // A short write leaves the offset off the boundary; a refusal (EINVAL:
    // a device with larger blocks, a file system without direct writes) is
    // no failure of the save: what is left goes the buffered way.
    std::size_t done = 0;
    while (done < whole) {
        const ssize_t put = ::write(fd, in + done, whole - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0 || std::size_t(put) % kUncachedAlign != 0) {
            if (put > 0) done += std::size_t(put);
            if (put < 0 && errno != EINVAL) {
                ::fcntl(fd, F_SETFL, flags);
                return false;
            }
            break;
        }
        done += std::size_t(put);
    }
    if (::fcntl(fd, F_SETFL, flags) != 0) return false;
    return WriteAll(fd, in + done, count - done);
}

SaveResult SaveFile(const std::string& path, const std::function<bool(int fd)>& fill, std::uint64_t size) {
    if (path.empty()) return SaveResult::Failed;
    std::string target = path;
    struct stat st {};
    bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
        exists = ::stat(target.c_str(), &st) == 0;
    }
    if (exists && !S_ISREG(st.st_mode)) return SaveResult::Failed;

    // The permission to write the file itself, as the kernel judges it (mode
    // bits, ACLs, a read-only mount); never blocks.
    Fd existing;
    if (exists) {
        existing.fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (existing.fd < 0 || ::fstat(existing.fd, &st) != 0 || !S_ISREG(st.st_mode)) return SaveResult::Failed;
        ::fcntl(existing.fd, F_SETFL, 0);
    }

    const std::size_t slash = target.rfind('/');
    const std::string dirName = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string prefix = "." + base + ".";
    Fd dir(::open(dirName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) return SaveResult::Failed;
    RemoveStaleTemporaries(dir.fd, prefix);

    std::string named;
    Fd temp(CreateTemporary(dir.fd, prefix, named));
    if (temp.fd < 0) {
        // No file can be made here: a plain write is what is left.
        if ((errno == EACCES || errno == EPERM || errno == EROFS) && exists)
            return WriteInPlace(existing.fd, fill, size);
        return SaveResult::Failed;
    }
    auto fail = [&] {
        if (!named.empty()) ::unlinkat(dir.fd, named.c_str(), 0);
        return SaveResult::Failed;
    };

    if (exists) {
        // The new file must belong to whom the old one belonged; where that
        // is not allowed the old file is written in place instead.
        struct stat mine {};
        if (::fstat(temp.fd, &mine) != 0) return fail();
        if ((mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) && ::fchown(temp.fd, st.st_uid, st.st_gid) != 0) {
            fail();
            return WriteInPlace(existing.fd, fill, size);
        }
    }
    const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
    // Closed after the rename (at the return), so that the rename itself does
    // not free the old file.
    std::optional<OldFile> old;
    if (exists) {
        old.emplace(existing.fd, st.st_size);
        existing.fd = -1;
    }
    if (!fill(temp.fd) || !Finish(temp.fd, false, size, 0)) return fail();
    ::fchmod(temp.fd, mode);  // best effort: some file systems keep no modes
    if (named.empty() && !NameTemporary(temp.fd, dir.fd, prefix, named)) return fail();
    if (::renameat(dir.fd, named.c_str(), dir.fd, base.c_str()) != 0) return fail();
    named.clear();
    // Closed only once renamed: the lock marks the temporary as alive.
    temp.Close();
    ::fsync(dir.fd);  // makes the rename itself durable
    return SaveResult::Replaced;
}

bool ReplaceFileAtomically(const std::string& path, const std::function<bool(int fd)>& fill) {
    return SaveFile(path, fill) != SaveResult::Failed;
}

}  // namespace sl
