#pragma once
// The command-line file read on a thread of its own while the windows are
// built: begun at the top of main, taken by the start-up open
// (TMainWnd::OpenPath). Only the WAV reader runs there; a file it refuses
// takes the open's usual way (the import, its beep and its message) on the
// user-interface thread, so the open behaves exactly as without it. Its
// parallel loop may run beside one of the user-interface thread's: the
// second to start runs on its own thread alone.
#include <string>
#include <thread>

#include "core/WaveData.h"

namespace sl {

class StartupRead {
public:
    // Begins reading `path` (empty: nothing to read).
    explicit StartupRead(std::string path);
    ~StartupRead();  // waits for the read

    // Waits for the read; true when it was of `path` and the WAV reader took
    // the file: its block and format go into `into` (whose old block is
    // freed). Once only: afterwards always false.
    bool Take(const std::string& path, WaveData& into);

    StartupRead(const StartupRead&) = delete;
    StartupRead& operator=(const StartupRead&) = delete;

private:
    void Wait();

    std::string path_;
    WaveData wave_;
    bool read_ = false;
    std::thread thread_;
};

}  // namespace sl
