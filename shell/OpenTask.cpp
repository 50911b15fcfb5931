/*
 * Reads one sound file into a buffer of its own, normally on a thread that the constructor starts.
 * Run fills the samples, publishes the outcome under the mutex that Wait and Done also take, and
 * calls `finished` last. Destruction cancels and joins, so the members outlive the thread.
 */
#include "shell/OpenTask.h"

#include <chrono>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "shell/StartupRead.h"

namespace sl {

namespace {
std::mutex g_paceLock;
OpenTask::Pace g_pace;
}  // namespace

void OpenTask::SetTestPace(Pace pace) {
    std::lock_guard<std::mutex> lock(g_paceLock);
    g_pace = std::move(pace);
}

OpenTask::OpenTask(std::string path, StartupRead* preread, ProgressHandler progress, void* context,
                   std::function<void()> finished)
    : path_(std::move(path)), finished_(std::move(finished)) {
    try {
        thread_ = std::thread([this, preread, progress, context] { Run(preread, progress, context); });
    } catch (const std::system_error&) {
        // `finished` then runs before the constructor returns.
        Run(preread, progress, context);  // no thread: read here, as before
    }
}

OpenTask::~OpenTask() {
    Cancel();
    if (thread_.joinable()) thread_.join();
}

void OpenTask::Run(StartupRead* preread, ProgressHandler progress, void* context) {
    {
        Pace pace;
        {
            std::lock_guard<std::mutex> lock(g_paceLock);
            // Copied out, so that a hook that blocks does so without holding the lock.
            pace = g_pace;
        }
        if (pace) pace(path_, cancel_);
    }
    SetProgressHandler(progress, context);
    ImportKind kind;
    if (preread && preread->Take(path_, samples_))
        kind = cancel_.load() ? ImportKind::Cancelled : ImportKind::Native;
    else
        kind = ImportSound(samples_, path_.c_str(), ImportControl{&cancel_, progress != nullptr});
    if (kind == ImportKind::Cancelled) {
        // A cancelled read leaves no block behind for the caller to take.
        std::free(samples_.data);
        samples_.data = nullptr;
    }
    SetProgressHandler(nullptr, nullptr);
    {
        std::lock_guard<std::mutex> lock(m_);
        // Set together with done_, so whoever has seen the task done reads the final kind.
        kind_ = kind;
        done_ = true;
    }
    doneCv_.notify_all();
    if (finished_) finished_();
}

bool OpenTask::Wait(int ms) {
    std::unique_lock<std::mutex> lock(m_);
    if (ms < 0)
        doneCv_.wait(lock, [this] { return done_; });
    else
        doneCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; });
    return done_;
}

bool OpenTask::Done() const {
    std::lock_guard<std::mutex> lock(m_);
    return done_;
}

}  // namespace sl
