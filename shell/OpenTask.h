#pragma once
// The read of a file to open, on a thread of its own, so that the window
// stays up and answers while a long import runs. The samples go into a
// buffer of the task's own; the documents are not touched until the user-
// interface thread takes the result (TMainWnd::OpenPath), so a cancelled
// import leaves them as they were.
//
// States: Running -> Done (Kind() says how: loaded, refused, ..., Cancelled).
//   Running  Wait, Cancel, Percent; the destructor cancels and waits
//   Done     Kind, Samples (the block of a load), Wait returns at once
// `finished` runs once, on the task's thread, when it is done (the main
// window posts it to the user-interface thread); it must not touch the task.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/WaveData.h"
#include "import/SoundImport.h"
#include "platform/Progress.h"

namespace sl {

class StartupRead;

class OpenTask {
public:
    // Begins reading `path` (bytes): the samples of `preread` when that read
    // this path (not owned; it must outlive the task), else the import.
    // Progress goes to `progress` with `context` on the task's thread (null:
    // none).
    OpenTask(std::string path, StartupRead* preread, ProgressHandler progress, void* context,
             std::function<void()> finished);
    ~OpenTask();

    // Waits for the end, at most `ms` milliseconds (< 0: as long as it takes).
    // True when done.
    bool Wait(int ms);
    // Asks the import to stop (from the user-interface thread); it ends as
    // Cancelled within milliseconds, except inside the editor's own WAV
    // reader, which is asked at its end.
    void Cancel() { cancel_.store(true); }
    bool Done() const;

    const std::string& Path() const { return path_; }
    // Once done: how the file was read, and the samples of a load (the block
    // is the caller's to take).
    ImportKind Kind() const { return kind_; }
    WaveData& Samples() { return samples_; }

    // For tests: runs on the task's thread before the read begins, given the
    // path and the task's cancel flag (empty: nothing), so that a test can
    // hold an import in progress until it lets it go or it is cancelled.
    using Pace = std::function<void(const std::string& path, const std::atomic<bool>& cancel)>;
    static void SetTestPace(Pace pace);

    OpenTask(const OpenTask&) = delete;
    OpenTask& operator=(const OpenTask&) = delete;

private:
    void Run(StartupRead* preread, ProgressHandler progress, void* context);

    std::string path_;
    std::function<void()> finished_;
    std::atomic<bool> cancel_{false};
    WaveData samples_;
    ImportKind kind_ = ImportKind::Refused;
    mutable std::mutex m_;
    std::condition_variable doneCv_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace sl
