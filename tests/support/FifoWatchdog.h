#pragma once
// A named pipe that a test hands to code which must never block on it, and a
// watchdog that frees the code if it does: after the grace time it opens the
// pipe for writing (which lets a blocked open for reading return) until the
// test says it is done. Rescued() then tells the test that the code blocked,
// without hanging the test run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace sltest {

class FifoWatchdog {
public:
    explicit FifoWatchdog(std::string path, std::chrono::milliseconds grace = std::chrono::milliseconds(3000))
        : path_(std::move(path)) {
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
        thread_ = std::thread([this, grace] {
            const auto until = std::chrono::steady_clock::now() + grace;
            while (!done_ && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            while (!done_) {
                // Succeeds only while somebody waits to read: that one was blocked.
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    rescued_ = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~FifoWatchdog() {
        Done();
        ::unlink(path_.c_str());
    }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    bool Made() const { return made_; }
    const std::string& Path() const { return path_; }
    // Stops the watchdog; true when the code under test had blocked on the pipe.
    bool Done() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        return rescued_;
    }
    bool Rescued() const { return rescued_; }

private:
    std::string path_;
    bool made_ = false;
    std::atomic<bool> done_{false};
    std::atomic<bool> rescued_{false};
    std::thread thread_;
};

// Whether `use` blocked on a named pipe made at `path` for it.
template <class Use>
bool BlocksOnPipe(const std::string& path, Use&& use) {
    FifoWatchdog fifo(path);
    if (!fifo.Made()) return false;
    use(fifo.Path());
    return fifo.Done();
}

}  // namespace sltest
