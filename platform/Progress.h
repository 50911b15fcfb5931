#pragma once
// How far a long operation has come, for a display of its percentage.
//
// A hook like the beep: the user-interface layer installs a handler for the time of an operation;
// the loops of the long operations (resampling copy, stretching pass, WAV
// writing, the import) report through ReportProgress. Each thread has a
// handler of its own: reports come only on the thread that installed it
// (pieces running on other threads stay silent) and only when the percentage
// changed; without a handler a report costs one load and a compare. An
// operation running on a thread of its own (the import behind the window)
// installs its handler there.
#include <cstdint>

namespace sl {

using ProgressHandler = void (*)(int percent, void* context);

// Installs handler (null: none) for this thread's reports; returns the one
// it replaces (this thread's) through the two out parameters so it can be
// put back.
void SetProgressHandler(ProgressHandler handler, void* context, ProgressHandler* previous = nullptr,
                        void** previousContext = nullptr);

namespace detail {
extern thread_local constinit ProgressHandler g_progressHandler;
void Report(std::uint64_t done, std::uint64_t total);
}  // namespace detail

// done of total units of the running operation.
inline void ReportProgress(std::uint64_t done, std::uint64_t total) {
    if (detail::g_progressHandler) detail::Report(done, total);
}

}  // namespace sl
