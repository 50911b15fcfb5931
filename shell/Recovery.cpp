/*
 * Keeps copies of modified documents on the disk and finds those that an ended session left
 * behind. On the interface's thread a poll compares document revisions and a timer takes
 * snapshots; each goes through a one-job slot per window to the writer thread, which reports back
 * by a queued call. The slots are shared under mutex_, the session's lock file under
 * sessionMutex_. A held lock file marks a session as running, so a scan takes up just the sessions
 * whose lock it can get. A set found that way keeps its lock until it is adopted, discarded or
 * kept.
 */
#include "shell/Recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <utility>

#include "core/Parallel.h"
#include "core/WavFile.h"
#include "document/DocumentPair.h"
#include "platform/ReplaceFile.h"
#include "platform/qt/PathText.h"
#include "shell/TestHooks.h"

namespace sl {

// ---- the file format ------------------------------------------------------------

namespace {

constexpr char kMagic[8] = {'S', 'L', 'R', 'E', 'C', 'O', 'V', '\n'};
constexpr std::uint32_t kVersion = 1;
// The header's fixed part; the name and the import source follow it, then the samples.
constexpr std::size_t kFixed = 128;
constexpr std::size_t kChecksumAt = 24;
constexpr std::uint32_t kMaxName = 1u << 16;          // bytes of a name: far beyond any path
constexpr std::size_t kPiece = std::size_t(8) << 20;  // samples written and read per call

// Lowest byte first, whatever the machine's own order: Put(p, 0x1234, 2) stores 34 12. Bytes of v
// above the count are dropped.
void Put(std::uint8_t* p, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
// The inverse of Put: starts at the highest byte and shifts the others in below it.
std::uint64_t Get(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// A 64-bit hash over a stream of pieces of any size: four lanes of
// multiply-rotate rounds over 32-byte stripes, then an avalanche. Damage
// detection, not authentication.
class Checksum {
public:
    // The result depends on the bytes alone, not on how they are split into calls, so writer and
    // reader may use different pieces. After 20 bytes and another 20, the first 12 of the second
    // call complete a stripe and the last 8 wait in buf_.
    void Update(const void* bytes, std::size_t n) {
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        total_ += n;
        if (used_) {
            const std::size_t take = std::min(n, sizeof buf_ - used_);
            std::memcpy(buf_ + used_, p, take);
            used_ += take;
            p += take;
            n -= take;
            // Still short of a whole stripe: everything given is in the buffer already.
            if (used_ < sizeof buf_) return;
            Stripe(buf_);
            used_ = 0;
        }
        for (; n >= 32; p += 32, n -= 32) Stripe(p);
        std::memcpy(buf_, p, n);
        used_ = n;
    }
    // Leaves the state as it is. The up to 31 bytes that filled no stripe are mixed in singly, and
    // the total length takes part too, so streams that differ just in length start from different
    // values.
    std::uint64_t Final() const {
        std::uint64_t h = Rotl(v_[0], 1) + Rotl(v_[1], 7) + Rotl(v_[2], 12) + Rotl(v_[3], 18) + total_;
        for (std::size_t i = 0; i < used_; ++i) h = Rotl(h ^ (buf_[i] * kP5), 11) * kP1;
        h ^= h >> 33;
        h *= kP2;
        h ^= h >> 29;
        h *= kP3;
        h ^= h >> 32;
        return h;
    }

private:
    static constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ull, kP2 = 0xC2B2AE3D27D4EB4Full,
                                   kP3 = 0x165667B19E3779F9ull, kP5 = 0x27D4EB2F165667C5ull;
    // r must lie between 1 and 63, since a shift by 64 is undefined.
    static std::uint64_t Rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
    void Stripe(const std::uint8_t* s) {
        for (int i = 0; i < 4; ++i) {
            std::uint64_t w;
            // Copied rather than read through a cast pointer, because a piece may start at an odd
            // address.
            std::memcpy(&w, s + 8 * i, 8);
            v_[i] = Rotl(v_[i] + w * kP2, 31) * kP1;
        }
    }
    std::uint64_t v_[4] = {kP1 + kP2, kP2, 0, 0 - kP1};
    std::uint8_t buf_[32] = {};
    std::size_t used_ = 0;
    std::uint64_t total_ = 0;
};

// Wall-clock time, since it is shown to the user and compared between sessions; the waits in this
// class run on clock_ instead.
std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Closes its descriptor at the end of the scope. A negative value means none, which lets a failed
// open be stored and tested; copying is barred so that a descriptor is closed once.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

}  // namespace

// Writes the header, both names and the samples in one pass, then puts the checksum into its field
// at byte 24. On a refusal or a stop by `between` it sets errno itself, because the caller turns
// errno into the message.
bool WriteRecoveryCopy(int fd, const RecoveryCopy& copy,
                       const std::function<bool(std::uint64_t, std::uint64_t)>& between) {
    const std::string& name = copy.file.name;
    const std::string& source = copy.file.importSource;
    if (name.size() > kMaxName || source.size() > kMaxName) {
        errno = ENAMETOOLONG;
        return false;
    }
    const std::uint64_t data = copy.ByteSize();
    // With a name of 20 bytes and no import source this is 148, which is also where the samples
    // begin.
    const std::size_t headBytes = kFixed + name.size() + source.size();
    std::string head(headBytes, '\0');
    auto* h = reinterpret_cast<std::uint8_t*>(head.data());
    std::memcpy(h, kMagic, 8);
    Put(h + 8, kVersion, 4);
    Put(h + 12, headBytes, 4);
    Put(h + 16, headBytes + data, 8);
    Put(h + 32, std::uint32_t(copy.window), 4);
    Put(h + 36, copy.length, 4);
    Put(h + 40, copy.rate, 4);
    Put(h + 44, copy.channels, 2);
    Put(h + 46, copy.bits, 2);
    Put(h + 48, copy.selectionStart, 4);
    Put(h + 52, copy.selectionEnd, 4);
    Put(h + 56, std::uint16_t(copy.channel), 2);
    Put(h + 64, data, 8);
    Put(h + 72, std::uint64_t(copy.file.stamp.size), 8);
    Put(h + 80, std::uint64_t(copy.file.stamp.mtimeNs), 8);
    Put(h + 88, name.size(), 4);
    Put(h + 92, source.size(), 4);
    Put(h + 96, std::uint64_t(copy.madeNs), 8);
    Put(h + 104, copy.file.saveAsksFirst ? 1u : 0u, 4);
    std::memcpy(h + kFixed, name.data(), name.size());
    std::memcpy(h + kFixed + name.size(), source.data(), source.size());
    Checksum sum;
    sum.Update(h, headBytes);  // with the checksum field zero
    if (!WriteAll(fd, h, headBytes)) return false;
    // Halfway is one of the pieces' ends, so a pause there leaves half the samples written.
    const std::uint64_t half = data / 2;
    // With 20 MiB of samples the pieces are 8, 2, 8 and 2 MiB: the second is cut short to end at
    // half.
    for (std::uint64_t done = 0; done < data;) {
        const std::uint64_t end = done < half ? half : data;
        const std::size_t n = std::size_t(std::min<std::uint64_t>(kPiece, end - done));
        if (n == 0) continue;
        sum.Update(copy.samples + done, n);
        if (!WriteAll(fd, copy.samples + done, n)) return false;
        done += n;
        if (between && !between(done, data)) {
            errno = ECANCELED;
            return false;
        }
    }
    std::uint8_t field[8];
    // The sum is known only after the last sample, so it is patched in at its place without moving
    // the file position.
    Put(field, sum.Final(), 8);
    return ::pwrite(fd, field, 8, off_t(kChecksumAt)) == 8;
}

// Checks from the outside in: kind of file, version, sizes, field ranges, and with `samples` the
// checksum over everything. Without `samples` the checksum isn't looked at and the copy has no
// block. The caller's copy is assigned at the very end, so a fault leaves it unchanged.
CopyFault ReadRecoveryCopy(const std::string& path, RecoveryCopy& copy, bool samples) {
    // A symbolic link fails to open here, and a folder is refused by the file type below.
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st;
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return CopyFault::Unreadable;
    const std::uint64_t size = std::uint64_t(st.st_size);
    std::uint8_t h[kFixed];
    const std::size_t got = std::size_t(std::min<std::uint64_t>(size, kFixed));
    if (!wav::ReadAt(f.fd, h, got, 0)) return got == 0 ? CopyFault::Truncated : CopyFault::Unreadable;
    // Compares as many bytes as there are, so a file cut off after 5 matching bytes counts as
    // truncated and not as foreign.
    if (std::memcmp(h, kMagic, std::min<std::size_t>(got, 8)) != 0) return CopyFault::Foreign;
    if (got < kFixed) return CopyFault::Truncated;
    // Tested before the other fields, whose places are known for this version only.
    if (Get(h + 8, 4) != kVersion) return CopyFault::Version;
    const std::uint64_t headBytes = Get(h + 12, 4), fileBytes = Get(h + 16, 8), data = Get(h + 64, 8);
    const std::uint64_t nameBytes = Get(h + 88, 4), sourceBytes = Get(h + 92, 4);
    // The limits come first: they bound the memory taken for the names, and the header can't
    // exceed 128 + 2 * 65536 = 131200 bytes.
    if (nameBytes > kMaxName || sourceBytes > kMaxName || headBytes != kFixed + nameBytes + sourceBytes ||
        fileBytes != headBytes + data)
        return CopyFault::Damaged;
    // Too short means the end is missing; too long can't come from a cut, so it counts as damage.
    if (size < fileBytes) return CopyFault::Truncated;
    if (size > fileBytes) return CopyFault::Damaged;

    RecoveryCopy c;
    c.window = int(Get(h + 32, 4));
    c.length = std::uint32_t(Get(h + 36, 4));
    c.rate = std::uint32_t(Get(h + 40, 4));
    c.channels = std::uint16_t(Get(h + 44, 2));
    c.bits = std::uint16_t(Get(h + 46, 2));
    c.selectionStart = std::uint32_t(Get(h + 48, 4));
    c.selectionEnd = std::uint32_t(Get(h + 52, 4));
    c.channel = std::int16_t(Get(h + 56, 2));
    c.file.stamp.size = std::int64_t(Get(h + 72, 8));
    c.file.stamp.mtimeNs = std::int64_t(Get(h + 80, 8));
    c.madeNs = std::int64_t(Get(h + 96, 8));
    const std::uint64_t flags = Get(h + 104, 4);
    c.file.saveAsksFirst = (flags & 1) != 0;
    // The rest of the program may index with these values, so they are held to their ranges here:
    // both selection ends below the length, the channel below the channel count, and the data size
    // equal to what the format fields give.
    if ((c.window != 1 && c.window != 2) || c.length == 0 || c.rate == 0 || (c.channels != 1 && c.channels != 2) ||
        (c.bits != 8 && c.bits != 16) || data != c.ByteSize() || c.selectionStart >= c.length ||
        c.selectionEnd >= c.length || c.channel < 0 || c.channel >= c.channels || flags > 1)
        return CopyFault::Damaged;

    std::string names(std::size_t(nameBytes + sourceBytes), '\0');
    if (!wav::ReadAt(f.fd, names.data(), names.size(), kFixed)) return CopyFault::Unreadable;
    c.file.name = names.substr(0, std::size_t(nameBytes));
    c.file.importSource = names.substr(std::size_t(nameBytes));
    if (samples) {
        Checksum sum;
        const std::uint64_t stored = Get(h + kChecksumAt, 8);
        // The writer summed the header while this field was zero, so it must be zero again before
        // summing.
        std::memset(h + kChecksumAt, 0, 8);
        sum.Update(h, kFixed);
        sum.Update(names.data(), names.size());
        // At least one byte is asked for, because malloc(0) may return null, which would look like
        // a failure.
        auto* block = static_cast<std::uint8_t*>(std::malloc(std::size_t(std::max<std::uint64_t>(data, 1))));
        if (!block) return CopyFault::Unreadable;
        // Owned from here on, so the early returns below free it.
        c.owned.reset(block);
        for (std::uint64_t done = 0; done < data;) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(kPiece, data - done));
            if (!wav::ReadAt(f.fd, block + done, n, headBytes + done)) return CopyFault::Unreadable;
            sum.Update(block + done, n);
            done += n;
        }
        if (sum.Final() != stored) return CopyFault::Damaged;
        c.samples = block;
    }
    copy = std::move(c);
    return CopyFault::None;
}

// Fills the copy with a block of its own, so that the document may change while the writer works.
// The previous block is used again when it is large enough. False means no memory, and the copy
// then has no samples.
bool SnapshotSamples(RecoveryCopy& copy, const std::uint8_t* from, RecoveryCopy::Block reuse,
                     std::uint64_t reuseBytes) {
    const std::uint64_t bytes = copy.ByteSize();
    // Freed before the new block is requested, so the two needn't fit in memory together.
    if (reuseBytes < bytes) reuse.reset();
    std::uint8_t* block = reuse
                              ? reuse.release()
                              : static_cast<std::uint8_t*>(std::malloc(std::size_t(std::max<std::uint64_t>(bytes, 1))));
    if (!block) return false;
    if (from) ParallelCopy(block, from, std::size_t(bytes));
    copy.owned.reset(block);
    copy.samples = block;
    return true;
}

// ---- the folder ---------------------------------------------------------------------

std::string RecoveryDir() {
    std::string base;
    // A relative path is ignored, as the XDG rules ask, and the home folder is used instead.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            // Without HOME the user's entry in the password database gives the folder.
            const passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : "";
        }
        base = std::string(home) + "/.local/state";
    }
    return base + "/sonolith/recovery";
}

namespace {

constexpr char kCopySuffix[] = ".slrec";
// Must equal kCopySuffix plus the ".tmp" that WriteFile appends. A name with this ending doesn't
// end in kCopySuffix, so the two tests can't both match.
constexpr char kTempSuffix[] = ".slrec.tmp";
constexpr char kLockSuffix[] = ".lock";
// SessionOf knows no such ending, so a file moved aside is not picked up by the next scan.
constexpr char kRefusedSuffix[] = ".refused";

// A name that consists of the ending alone doesn't match, so the part before it is not empty.
bool EndsWith(const std::string& s, const char* tail) {
    const std::size_t n = std::strlen(tail);
    return s.size() > n && s.compare(s.size() - n, n, tail) == 0;
}

// Each missing folder of `dir` made 0700 (the state folder is the user's alone).
bool MakeFolders(const std::string& dir) {
    // Starts at 1 to pass over the leading slash: "/a/b" makes "/a", then "/a/b".
    for (std::size_t at = 1; at <= dir.size(); ++at) {
        if (at < dir.size() && dir[at] != '/') continue;
        const std::string part = dir.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also given for a plain file of that name, so the last part is checked to be a
    // folder.
    struct stat st;
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A rename or removal is durable only once the folder itself is synced. It is a best effort: a
// failure isn't reported.
void SyncFolder(const std::string& dir) {
    const Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.fd >= 0) ::fsync(d.fd);
}

// The session a file name belongs to: "<session>-w1.slrec" and its
// temporary, "<session>.lock"; any other "<x>.slrec" is a session of its own.
std::string SessionOf(const std::string& name) {
    std::string base;
    if (EndsWith(name, kTempSuffix))
        base = name.substr(0, name.size() - std::strlen(kTempSuffix));
    else if (EndsWith(name, kCopySuffix))
        base = name.substr(0, name.size() - std::strlen(kCopySuffix));
    else if (EndsWith(name, kLockSuffix))
        return name.substr(0, name.size() - std::strlen(kLockSuffix));
    else
        return {};
    // "12-ab-w1" gives "12-ab", while "old" and "x-w3" stay whole. More than 3 characters are
    // needed so that a session name remains.
    if (base.size() > 3 && base.compare(base.size() - 3, 2, "-w") == 0 && (base.back() == '1' || base.back() == '2'))
        return base.substr(0, base.size() - 3);
    return base;
}

// A process number can come round again, so 64 random bits are added to keep sessions apart.
std::string NewSession() {
    std::random_device random;
    const std::uint64_t r = (std::uint64_t(random()) << 32) ^ random();
    char text[48];
    std::snprintf(text, sizeof text, "%d-%016llx", int(::getpid()), static_cast<unsigned long long>(r));
    return text;
}

// Takes an unusable file out of the scan's sight without deleting it. When the rename fails
// movedTo is empty, and RefusedText then leaves out the sentence about the new place.
RefusedCopy MoveAside(const std::string& path, CopyFault fault) {
    RefusedCopy r{path, path + kRefusedSuffix, fault};
    if (::rename(path.c_str(), r.movedTo.c_str()) != 0) r.movedTo.clear();
    testhooks::Event("refused " + path);
    return r;
}

}  // namespace

// 0 when the set holds no copies.
std::int64_t OrphanSet::NewestNs() const {
    std::int64_t newest = 0;
    for (const RecoveryCopy& c : copies) newest = std::max(newest, c.madeNs);
    return newest;
}

QString RefusedText(const RefusedCopy& refused) {
    const char* why = "";
    // `why` must be set for each fault, as it becomes a sentence of its own in the message.
    switch (refused.fault) {
    case CopyFault::Foreign: why = "Sonolithの復元用ﾌｧｲﾙではありません"; break;
    case CopyFault::Version: why = "このﾊﾞｰｼﾞｮﾝでは読めない形式です"; break;
    case CopyFault::Truncated: why = "ﾌｧｲﾙが途中で切れています"; break;
    case CopyFault::Damaged: why = "ﾌｧｲﾙが壊れています"; break;
    case CopyFault::Unreadable:
    case CopyFault::None: why = "ﾌｧｲﾙを読み込めません"; break;
    }
    QString text = QString::fromUtf8("復元用のﾌｧｲﾙ ") + PathText(refused.path) +
                   QString::fromUtf8(" は使えません。\n") + QString::fromUtf8(why) + QString::fromUtf8("。");
    if (!refused.movedTo.empty())
        text += QString::fromUtf8("\n\n") + PathText(refused.movedTo) + QString::fromUtf8(" に移しました。");
    return text;
}

// Needs at least one copy, since the name shown is that of the first; FindOrphans drops sets
// without any.
QString OfferText(const OrphanSet& set) {
    QString windows;
    for (const RecoveryCopy& c : set.copies)
        windows += (windows.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("Window%1").arg(c.window);
    // Nanoseconds to milliseconds.
    const QDateTime made = QDateTime::fromMSecsSinceEpoch(set.NewestNs() / 1000000);
    return QString::fromUtf8("保存されないまま終了したﾃﾞｰﾀがあります。\n\n") +
           DocumentFile::DisplayNameOf(set.copies.front().file) + QStringLiteral(" (") + windows +
           QStringLiteral(")\n") + made.toString(QStringLiteral("yyyy/MM/dd H:mm")) +
           QString::fromUtf8("\n\n復元しますか？");
}

// ---- the writer -----------------------------------------------------------------------

struct Recovery::Job {
    std::shared_ptr<RecoveryCopy> copy;  // null: remove the copy
    // The document revision the copy was taken at, which Written gets back to tell whether it is
    // still the one awaited; kNone for a removal.
    std::uint64_t revision = 0;
};

// One window's place between the two threads, at index window - 1 and guarded by mutex_. hasJob
// means a job waits and busy that the writer has one in hand; both can be true at once, and
// WriteNow waits until neither is.
struct Recovery::Slot {
    bool hasJob = false;
    bool busy = false;
    Job job;
    RecoveryCopy::Block spare;  // the last snapshot's block, for the next one
    std::uint64_t spareBytes = 0;
};

namespace {
constexpr std::uint64_t kNone = ~std::uint64_t(0);  // no copy on the disk (or its removal queued)
// Both marks differ from a document's revision, so Poll sees a modified window under either of
// them as not yet copied.
constexpr std::uint64_t kFailed = kNone - 1;        // the last write failed: write again
constexpr qint64 kRetryMs = 5000;                   // after a failure
}  // namespace

Recovery::Recovery(std::string dir, DocumentPair& pair, DocumentFile& file, std::function<bool()> memoryBusy)
    : dir_(std::move(dir)),
      session_(NewSession()),
      pair_(pair),
      file_(file),
      memoryBusy_(std::move(memoryBusy)),
      stallMs_(testhooks::RecoveryStallMs()) {
    // A delay set for tests replaces both waits.
    if (const int delay = testhooks::RecoveryDelayMs(); delay > 0) idleMs_ = maxWaitMs_ = delay;
    clock_.start();
    for (auto& s : slots_) s = std::make_unique<Slot>();
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (memoryBusy_ && memoryBusy_()) {
            timer_.start(idleMs_);  // the device holds a buffer: after it
            return;
        }
        // The timer is shared, so each window's own due time is tested again in Take; one that
        // isn't due yet is armed anew afterwards.
        for (int w : {1, 2}) Take(w);
        Arm();
    });
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, &Recovery::Poll);
    poll_.start();
    // Started last, because Run uses the slots at once.
    writer_ = std::thread([this] { Run(); });
}

// Ends the writer before touching the files, as it could otherwise make one again after its
// removal. An orderly end removes this session's copies, so the next start has nothing to offer
// from it.
Recovery::~Recovery() {
    timer_.stop();
    poll_.stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so the writer can't miss it between testing its condition and going
        // to sleep.
        stop_ = true;
    }
    // Makes a write in progress give up at the end of its current piece instead of running to its
    // end.
    abandon_ = true;
    wake_.notify_all();
    writer_.join();
    std::lock_guard<std::mutex> lock(sessionMutex_);
    if (lockFd_ < 0) return;  // nothing was ever written
    // The lock is held until these are gone, so another editor starting now can't take them for
    // orphans.
    for (int w : {1, 2}) {
        ::unlink(CopyPath(w).c_str());
        ::unlink((CopyPath(w) + ".tmp").c_str());
    }
    ::unlink((dir_ + "/" + session_ + kLockSuffix).c_str());
    ::close(lockFd_);
    testhooks::Event("clean-exit");
}

std::string Recovery::CopyPath(int window) const {
    return dir_ + "/" + session_ + (window == 2 ? "-w2" : "-w1") + kCopySuffix;
}

// Makes the folder and takes the lock at the first need, so a session that never writes leaves no
// files. Called from the writer's thread and, through Adopt, from the interface's, hence the
// mutex. The system drops the lock when the process dies, however it dies, and that is how a later
// scan tells an orphan.
bool Recovery::EnsureSession(std::string* error) {
    std::lock_guard<std::mutex> lock(sessionMutex_);
    if (lockFd_ >= 0) return true;
    if (!MakeFolders(dir_)) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    const int fd = ::open((dir_ + "/" + session_ + kLockSuffix).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // The text is taken before the close, which may change errno.
        if (error) *error = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    lockFd_ = fd;
    return true;
}

// Describes the window as it is now, without samples; Take and WriteNow add those. The window must
// have a wave.
RecoveryCopy Recovery::Header(int window) const {
    const Document& d = pair_.Window(window);
    RecoveryCopy c;
    c.window = window;
    c.length = d.wave->length;
    c.rate = d.wave->rate;
    c.channels = d.wave->channels;
    c.bits = d.wave->bits;
    // ReadRecoveryCopy refuses a position at or past the length, so it is held to the last frame:
    // with 1000 frames, 1000 becomes 999.
    c.selectionStart = std::min(d.selStart, c.length ? c.length - 1 : 0);
    c.selectionEnd = std::min(d.selEnd, c.length ? c.length - 1 : 0);
    c.channel = d.channel;
    c.file = file_.Get();
    c.madeNs = NowNs();
    return c;
}

// Hands a job to the writer; a null copy asks for the removal of the file. A write already begun
// isn't interrupted, and the new job follows it.
void Recovery::Queue(int window, std::shared_ptr<RecoveryCopy> copy, std::uint64_t revision) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Slot& s = *slots_[window - 1];
        s.hasJob = true;  // a job not begun yet is replaced: the newer state wins
        s.job = Job{std::move(copy), revision};
    }
    wake_.notify_all();
}

void Recovery::Forget(int window) {
    // Saved, or replaced by New or Open: no copy. The removal takes the place
    // of a write not begun, whose end is then never reported.
    Seen& s = seen_[window - 1];
    // Poll comes here at every tick while the window is unmodified; just the first of them queues
    // a removal.
    if (s.queued != kNone) Queue(window, nullptr, kNone);
    s.queued = kNone;
    // Left true, it would make Due return -1 from then on, and the window would get no more
    // copies.
    s.writing = false;
    s.firstChangeMs = -1;
    s.changed = pair_.Window(window).Revision();
}

// The copy must have been made from the document's present revision, as that revision is recorded
// as the one handed over. Until Written comes back, `writing` keeps a second copy of this window
// from falling due.
void Recovery::Hand(int window, std::shared_ptr<RecoveryCopy> copy) {
    Seen& s = seen_[window - 1];
    s.queued = pair_.Window(window).Revision();
    s.firstChangeMs = -1;
    s.writing = true;
    Queue(window, std::move(copy), s.queued);
}

// Compares each document's revision with the last one handed over and notes when changes began and
// when the latest came. It takes no snapshot itself; Arm sets the timer for that.
void Recovery::Poll() {
    const qint64 now = clock_.elapsed();
    for (int w : {1, 2}) {
        const Document& d = pair_.Window(w);
        Seen& s = seen_[w - 1];
        if (!d.wave) continue;
        if (!d.Modified()) {
            Forget(w);
            continue;
        }
        const std::uint64_t rev = d.Revision();
        // This state is already on the disk or on its way there.
        if (rev == s.queued) {
            s.firstChangeMs = -1;
            continue;
        }
        // A newer revision moves the last change only; the first stays, so steady editing can't
        // postpone the copy without limit. After a failed write the revision is the same but
        // firstChangeMs is -1, which starts the wait again.
        if (rev != s.changed || s.firstChangeMs < 0) {
            s.changed = rev;
            s.lastChangeMs = now;
            if (s.firstChangeMs < 0) s.firstChangeMs = now;
        }
    }
    Arm();
}

qint64 Recovery::Seen::Due(int idleMs, int maxWaitMs) const {
    if (firstChangeMs < 0 || writing) return -1;  // nothing new, or its write ends first
    // Input idle for a moment (but not for ever), and no more often than the writes take.
    return std::max(std::min(lastChangeMs + idleMs, firstChangeMs + maxWaitMs), writeEndMs + writeTookMs);
}

// Sets the one timer to the earlier of the windows' due times, or stops it when neither waits.
void Recovery::Arm() {
    qint64 due = -1;
    for (const Seen& s : seen_) {
        const qint64 at = s.Due(idleMs_, maxWaitMs_);
        if (at >= 0) due = due < 0 ? at : std::min(due, at);
    }
    if (due < 0) {
        timer_.stop();
        return;
    }
    const int wait = int(std::max<qint64>(0, due - clock_.elapsed()));
    // Restarted only to fire sooner. When a later change has moved the due time back, the timer
    // fires early, Take finds nothing due, and this runs again.
    if (!timer_.isActive() || timer_.remainingTime() > wait) timer_.start(wait);
}

// Snapshots one window if its time has come and hands the copy to the writer. Runs on the
// interface's thread, so the document stands still while it is copied.
void Recovery::Take(int window) {
    Seen& s = seen_[window - 1];
    const qint64 now = clock_.elapsed();
    const qint64 at = s.Due(idleMs_, maxWaitMs_);
    if (at < 0 || at > now) return;
    const Document& d = pair_.Window(window);
    if (!d.wave || !d.Modified()) return;
    auto copy = std::make_shared<RecoveryCopy>(Header(window));
    RecoveryCopy::Block reuse;
    std::uint64_t reuseBytes;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Slot& slot = *slots_[window - 1];
        // Moved out under the lock, since the writer puts its finished blocks there.
        reuse = std::move(slot.spare);
        reuseBytes = std::exchange(slot.spareBytes, 0);
    }
    if (!SnapshotSamples(*copy, d.wave->data, std::move(reuse), reuseBytes)) {
        // Recorded as if a write of 5000 ms had just ended, which makes Due hold the next attempt
        // back that long.
        s.writeEndMs = now;  // try again later
        s.writeTookMs = kRetryMs;
        // Told once; the flag is cleared by the next write that succeeds, so a lasting shortage
        // doesn't bring a message at each attempt.
        if (!failureShown_ && onFailure_) onFailure_(QString::fromUtf8("ﾒﾓﾘが足りないため復元用のｺﾋﾟｰを作れません"));
        failureShown_ = true;
        return;
    }
    Hand(window, std::move(copy));
}

// Queues what isn't handed over yet, without regard to the waits, and blocks until the writer has
// finished both slots. False when a write failed in the meantime, including one that was already
// under way.
bool Recovery::WriteNow() {
    timer_.stop();
    int failures;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failures = failures_;
    }
    for (int w : {1, 2}) {
        const Document& d = pair_.Window(w);
        Seen& s = seen_[w - 1];
        if (!d.wave) continue;
        if (!d.Modified()) {
            Forget(w);
            continue;
        }
        // A copy of this revision may still be in the writer's hands; the wait below covers it.
        if (d.Revision() == s.queued) continue;
        // The buffer itself is written: nothing changes it while this waits.
        auto copy = std::make_shared<RecoveryCopy>(Header(w));
        // The copy only borrows the document's memory, which saves a second block but means this
        // must not return before the writer is done with it.
        copy->samples = d.wave->data;
        Hand(w, std::move(copy));
    }
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] {
        for (const auto& s : slots_)
            if (s->hasJob || s->busy) return false;
        return true;
    });
    return failures_ == failures;
}

// The writer's loop. The mutex is held except while files are written or removed and blocks are
// freed, so the interface's thread is not held up by the disk.
void Recovery::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || slots_[0]->hasJob || slots_[1]->hasJob; });
        // Jobs still waiting are dropped; the destructor removes the files anyway.
        if (stop_) return;
        const int i = slots_[0]->hasJob ? 0 : 1;
        Slot& slot = *slots_[i];
        Job job = std::move(slot.job);
        slot.hasJob = false;
        // Set under the same lock that clears hasJob, so WriteNow can't find the slot idle between
        // the two.
        slot.busy = true;
        lock.unlock();

        QElapsedTimer took;
        took.start();
        bool ok = true;
        std::string error;
        if (job.copy) {
            ok = WriteFile(i + 1, *job.copy, job.revision, &error);
            if (!ok) testhooks::Event("copy-failed " + std::to_string(i + 1) + " " + std::to_string(job.revision));
        } else if (::unlink(CopyPath(i + 1).c_str()) == 0) {
            testhooks::Event("removed " + std::to_string(i + 1));
        }
        // Remembered now, because job.copy is released before the report.
        const bool wrote = bool(job.copy);
        const qint64 ms = took.elapsed();

        // The snapshot's block is kept for the next snapshot of a modified
        // window; without one (a removal) the kept block goes, here rather
        // than on the interface's thread.
        RecoveryCopy::Block old;
        lock.lock();
        // A copy that borrowed the document's buffer, as from WriteNow, has no block to keep, and
        // the spare stays as it was.
        if (wrote && job.copy->owned) {
            old = std::exchange(slot.spare, std::move(job.copy->owned));
            // The size of this copy. A reused block may be larger, so the figure never promises
            // more than there is.
            slot.spareBytes = job.copy->ByteSize();
        } else if (!wrote) {
            old = std::move(slot.spare);
            slot.spareBytes = 0;
        }
        lock.unlock();
        // Freed outside the lock, as returning a large block can take a while.
        old.reset();
        job.copy.reset();
        lock.lock();
        slot.busy = false;
        // Counted before the notification, so that WriteNow sees it in its comparison.
        if (!ok) ++failures_;
        done_.notify_all();
        // Removals aren't reported, since Forget has already settled the window's state. The call
        // is queued because Seen belongs to the interface's thread.
        if (wrote && !abandon_) {
            const std::uint64_t rev = job.revision;
            QMetaObject::invokeMethod(
                this, [this, i, ok, ms, rev, e = QString::fromStdString(error)] { Written(i + 1, ok, rev, ms, e); },
                Qt::QueuedConnection);
        }
    }
}

// Writes a temporary, syncs it and renames it over the copy, so a kill at any moment leaves the
// earlier copy or the new one whole under the final name. Runs on the writer's thread and makes
// the session's folder and lock at the first copy.
bool Recovery::WriteFile(int window, const RecoveryCopy& copy, std::uint64_t revision, std::string* error) {
    if (!EnsureSession(error)) return false;
    const std::string path = CopyPath(window);
    const std::string temp = path + ".tmp";
    ::unlink(temp.c_str());  // one a killed write left
    bool ok = false;
    {
        Fd f(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (f.fd >= 0) {
            bool paused = false;
            const std::string tag = std::to_string(window) + " " + std::to_string(revision);
            ok = WriteRecoveryCopy(f.fd, copy,
                                   [&](std::uint64_t done, std::uint64_t total) {
                                       // A pause for tests, once per write, at the piece that
                                       // reaches half of the samples. It sleeps in steps of 10 ms
                                       // so that it notices abandon_ soon.
                                       if (stallMs_ > 0 && !paused && 2 * done >= total) {
                                           paused = true;
                                           testhooks::Event("copy-writing " + tag);
                                           for (int t = 0; t < stallMs_ && !abandon_; t += 10)
                                               std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                       }
                                       return !abandon_.load();
                                   }) &&
                 ::fsync(f.fd) == 0;
        }
        // Closed whatever happened: a descriptor left open would keep the
        // space of the temporary, removed below, taken on a full disk.
        const int why = errno;
        if (f.fd >= 0) {
            // Taken out of the Fd, whose destructor would otherwise close the number a second
            // time. The close counts as part of the write, since a delayed write error may show up
            // only there.
            const bool closed = ::close(std::exchange(f.fd, -1)) == 0;
            if (ok)
                ok = closed;
            else
                errno = why;  // the write's reason, not the close's
        }
        // Comes after the sync and the close: renamed earlier, an incomplete file could replace a
        // whole one.
        if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    }
    if (!ok) {
        // Read before the unlink below, which may change errno.
        if (error) *error = std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    SyncFolder(dir_);
    testhooks::Event("copy " + std::to_string(window) + " " + std::to_string(revision));
    return true;
}

// Runs on the interface's thread when a write has ended, lets the window fall due again and sets
// the earliest time for its next copy.
void Recovery::Written(int window, bool ok, std::uint64_t revision, qint64 tookMs, const QString& error) {
    Seen& s = seen_[window - 1];
    s.writing = false;
    s.writeEndMs = clock_.elapsed();
    // A failure counts as at least 5000 ms: one that came after 40 ms is tried again no sooner
    // than 5 seconds later.
    s.writeTookMs = ok ? tookMs : std::max(tookMs, kRetryMs);
    if (ok) {
        failureShown_ = false;
    } else {
        // Only if that revision is still the one awaited; a Forget in between has set kNone, which
        // must stay.
        if (s.queued == revision) s.queued = kFailed;
        if (!failureShown_ && onFailure_)
            onFailure_(QString::fromUtf8("復元用のｺﾋﾟｰを保存できません (") + PathText(dir_) + QStringLiteral(": ") +
                       error + QStringLiteral(")"));
        failureShown_ = true;
    }
    // Picks up at once what changed while the write ran.
    Poll();
}

// ---- at the start ----------------------------------------------------------------------

std::vector<OrphanSet> Recovery::FindOrphans(std::vector<RefusedCopy>& refused) {
    // The folder is read to its end first, because the loop below creates, renames and removes
    // files in it.
    std::map<std::string, std::vector<std::string>> sessions;  // session -> its files
    if (DIR* d = ::opendir(dir_.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            const std::string session = SessionOf(name);
            // This session's own files are passed over, as are names that belong to no session.
            if (!session.empty() && session != session_) sessions[session].push_back(name);
        }
        ::closedir(d);
    }
    std::vector<OrphanSet> sets;
    for (auto& [session, names] : sessions) {
        const std::string lockPath = dir_ + "/" + session + kLockSuffix;
        // Created when missing, so that a copy without its lock file can be claimed too.
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {  // a running editor's
            ::close(fd);
            continue;
        }
        OrphanSet set;
        set.session = session;
        // Kept open so that the lock holds until Adopt, Discard or Keep; meanwhile another editor
        // can't offer the same set.
        set.lockFd = fd;
        std::sort(names.begin(), names.end());  // Window1's copy first
        for (const std::string& name : names) {
            const std::string path = dir_ + "/" + name;
            if (EndsWith(name, kTempSuffix)) {
                ::unlink(path.c_str());  // a write that was killed: the copy before it is whole
                continue;
            }
            // Leaves out the session's lock file, which is in the list as well.
            if (!EndsWith(name, kCopySuffix)) continue;
            RecoveryCopy copy;
            // Header and names only, which keeps the scan short with large copies; Load checks the
            // samples.
            const CopyFault fault = ReadRecoveryCopy(path, copy, false);
            if (fault == CopyFault::Unreadable && ::access(path.c_str(), F_OK) != 0) continue;  // gone meanwhile
            if (fault != CopyFault::None) {
                refused.push_back(MoveAside(path, fault));
                continue;
            }
            // copies and paths grow together: Load and Adopt rely on the same index in both.
            set.copies.push_back(std::move(copy));
            set.paths.push_back(path);
        }
        // Nothing to offer, so the lock file goes too, or it would be scanned again at each start.
        if (set.copies.empty()) {
            ::unlink(lockPath.c_str());
            ::close(fd);
            continue;
        }
        sets.push_back(std::move(set));
    }
    // The set with the most recent copy comes first.
    std::sort(sets.begin(), sets.end(),
              [](const OrphanSet& a, const OrphanSet& b) { return a.NewestNs() > b.NewestNs(); });
    testhooks::Event("scan " + std::to_string(sets.size()));
    return sets;
}

// Reads one copy of the set in full, checksum included. On a fault the file is moved aside,
// `refused` says why, and `copy` keeps its former content.
bool Recovery::Load(const OrphanSet& set, std::size_t index, RecoveryCopy& copy, RefusedCopy& refused) {
    const CopyFault fault = ReadRecoveryCopy(set.paths[index], copy, true);
    if (fault == CopyFault::None) return true;
    refused = MoveAside(set.paths[index], fault);
    return false;
}

namespace {
// Gives up the set's lock, with or without its file. A set already released is left alone, so a
// second call does nothing.
void Release(OrphanSet& set, const std::string& dir, bool remove) {
    if (set.lockFd < 0) return;
    if (remove) ::unlink((dir + "/" + set.session + kLockSuffix).c_str());
    ::close(set.lockFd);
    set.lockFd = -1;
}
}  // namespace

// Makes the set this session's own: the copies of `windows` are renamed into it, which saves
// writing them again, and the others are deleted. Call it once the documents hold the restored
// data, because their present revisions are recorded here as already copied.
void Recovery::Adopt(OrphanSet& set, const std::vector<int>& windows) {
    const bool session = EnsureSession(nullptr);
    for (std::size_t i = 0; i < set.paths.size(); ++i) {
        const int w = set.copies[i].window;
        const bool restored = std::find(windows.begin(), windows.end(), w) != windows.end();
        if (restored && session && ::rename(set.paths[i].c_str(), CopyPath(w).c_str()) == 0) {
            // The copy holds what the window now shows.
            seen_[w - 1].queued = seen_[w - 1].changed = pair_.Window(w).Revision();
            // Nothing waits to be copied until the next change.
            seen_[w - 1].firstChangeMs = -1;
        } else if (!restored) {
            ::unlink(set.paths[i].c_str());
        }
    }
    SyncFolder(dir_);
    Release(set, dir_, true);
    Poll();  // a copy that could not be taken over is written anew
}

// Deletes the set's copies for good, then its lock file.
void Recovery::Discard(OrphanSet& set) {
    for (const std::string& path : set.paths) ::unlink(path.c_str());
    Release(set, dir_, true);
}

// Leaves the copies and the lock file in place and just lets go of the lock, so a later scan finds
// the set again.
void Recovery::Keep(OrphanSet& set) { Release(set, dir_, false); }

}  // namespace sl
