#pragma once
// sl::Recovery: the recovery copies of unsaved data, in one home: the file
// format, the background writer, the lock of the session and the scan at
// the start.
//
// While a window's data is modified (Document::Modified), a copy of it is
// kept on the disk; the copy is removed once the window is no longer
// modified (saved, or replaced by New or Open) and at a clean exit (after
// the exit question). A killed or crashed editor leaves its copies, which
// the next start offers (FindOrphans).
//
// Files, in one folder (RecoveryDir(): $XDG_STATE_HOME/sonolith/recovery,
// made 0700 at the first copy), named after the session of the process:
//   <session>.lock            held with flock() for the life of the process
//   <session>-w1.slrec        Window1's copy (0600); Window2's is -w2
//   <session>-wN.slrec.tmp    a copy being written, renamed over the copy
//   <name>.refused            a damaged, truncated or foreign file moved aside
// A session is "<pid>-<16 hex digits>". Two running editors keep separate
// sessions; a session whose lock no process holds is an orphan.
//
// Format of a copy (little-endian; offsets in bytes):
//   0  8  magic "SLRECOV\n"       64  8  data bytes (= length * channels * bits / 8)
//   8  4  version (1)              72  8  the named file's size when opened or saved (-1: none)
//  12  4  header bytes (128 + names)  80  8  its modification time (ns since the epoch)
//  16  8  file bytes (header + data)  88  4  name bytes      92  4  import source bytes
//  24  8  checksum                 96  8  when the copy was made (ns since the epoch)
//  32  4  window (1 or 2)         104  4  flags (bit 0: Save asks first)
//  36  4  length (frames)         108 20  zero
//  40  4  rate (Hz)               128     the name, then the import source (bytes)
//  44  2  channels (1, 2)         header  the samples, as in WaveData
//  46  2  bits (8, 16)
//  48  4  selection start, 52 4 selection end (frames), 56 2 shown channel, 58 6 zero
// The checksum is a 64-bit hash of every byte of the file with its own
// field read as zero; the sizes are checked against the file's before it.
//
// Write policy: a window's copy is taken (a copy of its samples on the
// user-interface thread, into the block of its previous snapshot, kept
// while the window stays modified: a fresh block would fault in every page
// on this thread) kIdleMs after its last change, at the latest
// kMaxWaitMs after the first unwritten one, and never sooner after the end
// of its previous write than that write took; the writer thread writes it
// to the temporary, fsyncs, renames it over the copy and fsyncs the folder,
// so a crash at any moment leaves the previous copy whole. A newer snapshot
// replaces one the writer has not begun. WriteNow() (before a plug-in runs
// and before a recording starts) writes both windows at once from their
// buffers and waits. A failed write is told once through the failure
// handler and never touches the documents.
//
// States of one window's copy:
//   none     not modified; nothing on the disk (a removal is queued)
//   pending  modified since the copy: the timer takes the snapshot
//   queued   the writer has the snapshot (or writes it)
//   on disk  the copy holds the window's revision
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/DocumentFile.h"

namespace sl {

class DocumentPair;

// One window's copy in memory: what the file holds.
struct RecoveryCopy {
    int window = 1;  // 1 or 2
    std::uint32_t length = 0;
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bits = 0;
    std::uint32_t selectionStart = 0;  // frames; equal: the cursor
    std::uint32_t selectionEnd = 0;
    std::int16_t channel = 0;               // the shown channel
    DocumentFile::State file;               // the document's name, import source, Save-asks-first, stamp
    std::int64_t madeNs = 0;                // when the snapshot was taken
    const std::uint8_t* samples = nullptr;  // ByteSize() bytes: owned or borrowed
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    using Block = std::unique_ptr<std::uint8_t, Free>;
    Block owned;  // from malloc(); the samples when set

    std::uint64_t ByteSize() const { return std::uint64_t(channels) * length * (bits / 8); }
};

// The snapshot's copy of ByteSize() bytes at `from` (the buffer), into a
// block of its own (owned, samples): `reuse` (of `reuseBytes`) when it is
// large enough, its pages already in memory, else a new one. False when no
// memory is to be had.
bool SnapshotSamples(RecoveryCopy& copy, const std::uint8_t* from, RecoveryCopy::Block reuse = {},
                     std::uint64_t reuseBytes = 0);

// Why a file is not a copy that can be restored.
enum class CopyFault {
    None,
    Unreadable,  // cannot be opened or read
    Foreign,     // not a copy (magic)
    Version,     // a version this editor does not know
    Truncated,   // shorter than its sizes say
    Damaged,     // a field out of range, or the checksum differs
};

// Writes the copy into fd from offset 0, the samples in pieces of at most
// 8 MiB, one of which ends halfway; `between(done, total)` runs after each
// piece (bytes of samples) and returning false abandons the write. False
// when a write failed or was abandoned (errno kept).
bool WriteRecoveryCopy(int fd, const RecoveryCopy& copy,
                       const std::function<bool(std::uint64_t done, std::uint64_t total)>& between = {});
// Reads the copy at `path`: with `samples` the samples too (into `owned`)
// and the checksum is verified; without, only the header and the names,
// checked against the file's size.
CopyFault ReadRecoveryCopy(const std::string& path, RecoveryCopy& copy, bool samples);

// $XDG_STATE_HOME/sonolith/recovery (an absolute XDG_STATE_HOME only), else
// $HOME/.local/state/sonolith/recovery (bytes).
std::string RecoveryDir();

// A file refused at the start: where it was and where it went.
struct RefusedCopy {
    std::string path;
    std::string movedTo;  // empty: it could not be moved
    CopyFault fault = CopyFault::None;
};

// The message that names a refused file and says where it went.
QString RefusedText(const RefusedCopy& refused);

// The copies of one session that no running editor holds, held locked
// while they are offered.
struct OrphanSet {
    std::string session;
    std::vector<RecoveryCopy> copies;  // headers only, Window1's first
    std::vector<std::string> paths;    // beside copies
    int lockFd = -1;
    std::int64_t NewestNs() const;
};

// The question put for a set (restore, discard, keep for later).
QString OfferText(const OrphanSet& set);

class Recovery : public QObject {
    Q_OBJECT
public:
    static constexpr int kIdleMs = 400;
    static constexpr int kMaxWaitMs = 3000;
    static constexpr int kPollMs = 1000;  // changes nobody reported to the window (mouse strokes)

    // `dir`: the folder (bytes; made at the first copy). The documents and
    // the file are not owned and must outlive this. `memoryBusy`: true
    // while something else writes into a buffer (a recording, a plug-in's
    // run): no snapshot then.
    Recovery(std::string dir, DocumentPair& pair, DocumentFile& file, std::function<bool()> memoryBusy);
    // A clean exit: an unfinished write is abandoned, the session's copies
    // and its lock removed.
    ~Recovery() override;
    Recovery(const Recovery&) = delete;
    Recovery& operator=(const Recovery&) = delete;

    const std::string& Dir() const { return dir_; }
    const std::string& Session() const { return session_; }
    // The path of this session's copy of window 1 or 2.
    std::string CopyPath(int window) const;

    // Shown once per run of failures (the status bar); a success re-arms it.
    void SetFailureHandler(std::function<void(const QString&)> handler) { onFailure_ = std::move(handler); }

    // After anything that may have changed the documents: cheap; queues the
    // removal of a copy whose window is no longer modified and arms the
    // timer for a window changed since its copy.
    void Poll();
    // Both windows' copies as they are now, on the disk before it returns
    // (the writer writes from the buffers while this waits). False when a
    // write failed.
    bool WriteNow();

    // ---- at the start ----
    // The sets of the sessions that no running editor holds, newest first,
    // each locked by this process. Files that cannot be offered are moved
    // aside and listed in `refused`; what a killed write or a session
    // without copies left is removed.
    std::vector<OrphanSet> FindOrphans(std::vector<RefusedCopy>& refused);
    // Reads one copy of the set with its samples; a file that fails is
    // moved aside (`refused`) and false.
    bool Load(const OrphanSet& set, std::size_t index, RecoveryCopy& copy, RefusedCopy& refused);
    // The set's copies of `windows` (restored into them) become this
    // session's copies of the documents as they are now; the rest of the
    // set and its lock are removed.
    void Adopt(OrphanSet& set, const std::vector<int>& windows);
    // Removes the set's copies and its lock.
    void Discard(OrphanSet& set);
    // Lets the set go as it is (offered again at a later start).
    void Keep(OrphanSet& set);

private:
    struct Job;
    struct Slot;
    void Arm();
    void Take(int window);  // the timer's snapshot
    void Queue(int window, std::shared_ptr<RecoveryCopy> copy, std::uint64_t revision);
    // A window no longer modified: its copy goes, and nothing of it stays due.
    void Forget(int window);
    // A window's snapshot to the writer, as of the document's revision.
    void Hand(int window, std::shared_ptr<RecoveryCopy> copy);
    RecoveryCopy Header(int window) const;
    void Run();  // the writer thread
    bool EnsureSession(std::string* error);
    bool WriteFile(int window, const RecoveryCopy& copy, std::uint64_t revision, std::string* error);
    void Written(int window, bool ok, std::uint64_t revision, qint64 tookMs, const QString& error);

    std::string dir_;
    std::string session_;
    DocumentPair& pair_;
    DocumentFile& file_;
    std::function<bool()> memoryBusy_;
    std::function<void(const QString&)> onFailure_;
    bool failureShown_ = false;
    // Tests: the writer pauses halfway through each write; the timed copies
    // come later.
    int stallMs_ = 0;
    int idleMs_ = kIdleMs;
    int maxWaitMs_ = kMaxWaitMs;

    // The user-interface thread's view of each window (index window - 1).
    struct Seen {
        std::uint64_t queued = ~std::uint64_t(0);   // revision handed to the writer; ~0: none (removed)
        std::uint64_t changed = ~std::uint64_t(0);  // last revision seen
        qint64 lastChangeMs = 0;
        qint64 firstChangeMs = -1;  // of the first unwritten change; -1: none
        qint64 writeEndMs = 0;
        qint64 writeTookMs = 0;
        bool writing = false;  // the writer has its snapshot
        // When the snapshot is due (ms of clock_); -1: none.
        qint64 Due(int idleMs, int maxWaitMs) const;
    } seen_[2];
    QElapsedTimer clock_;
    QTimer timer_;
    QTimer poll_;

    // Shared with the writer thread, under mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::unique_ptr<Slot> slots_[2];
    bool stop_ = false;
    int failures_ = 0;
    std::atomic<bool> abandon_{false};  // a clean exit: the write in progress is dropped
    std::mutex sessionMutex_;
    int lockFd_ = -1;  // the session's lock, taken with the first copy (under sessionMutex_)
    std::thread writer_;
};

}  // namespace sl
