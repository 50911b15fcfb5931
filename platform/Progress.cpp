/*
 * Turns done/total counts into whole percentages and passes each change to the calling thread's
 * handler; installing one resets the remembered percentage to -1, so its first report gets through
 * even at 0.
 */
#include "platform/Progress.h"

namespace sl {
namespace {
thread_local void* g_context = nullptr;
thread_local int g_last = -1;
}  // namespace

namespace detail {
thread_local constinit ProgressHandler g_progressHandler = nullptr;

void Report(std::uint64_t done, std::uint64_t total) {
    if (total == 0) return;
    // 1 of 3 gives 33.
    const int percent = done >= total ? 100 : int(done * 100 / total);
    if (percent == g_last) return;
    g_last = percent;
    if (ProgressHandler h = g_progressHandler) h(percent, g_context);
}
}  // namespace detail

void SetProgressHandler(ProgressHandler handler, void* context, ProgressHandler* previous, void** previousContext) {
    if (previous) *previous = detail::g_progressHandler;
    if (previousContext) *previousContext = g_context;
    g_context = context;
    g_last = -1;
    detail::g_progressHandler = handler;
}

}  // namespace sl
