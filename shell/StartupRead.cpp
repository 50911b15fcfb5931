/*
 * Reads one file on a worker thread and hands the result over once; read_ and wave_ have no lock,
 * so they may be touched only after Wait has joined the thread.
 */
#include "shell/StartupRead.h"

#include <cstdlib>
#include <system_error>
#include <utility>

#include "core/Block.h"

namespace sl {

StartupRead::StartupRead(std::string path) : path_(std::move(path)) {
    if (path_.empty()) return;
    try {
        thread_ = std::thread([this] { read_ = ReadBeside(wave_, path_.c_str()); });
    } catch (const std::system_error&) {
        path_.clear();  // no thread: the open reads the file itself
    }
}

StartupRead::~StartupRead() { Wait(); }

void StartupRead::Wait() {
    if (thread_.joinable()) thread_.join();
}

bool StartupRead::Take(const std::string& path, WaveData& into) {
    Wait();
    const bool ok = read_ && !path_.empty() && path == path_;
    path_.clear();
    read_ = false;
    if (!ok) {
        // Drops samples read for another path; free accepts null, so a refused file needs no test.
        std::free(std::exchange(wave_.data, nullptr));
        return false;
    }
    MoveBlock(into, wave_);
    return true;
}

}  // namespace sl
