/*
 * Filters progress down to changed percentages from the installing thread, then calls the one
 * installed handler; installing resets that filter.
 */
#include "platform/Progress.h"

#include <thread>

namespace sl {
namespace {
void* g_context = nullptr;
std::thread::id g_owner;
int g_last = -1;
}  // namespace

namespace detail {
ProgressHandler g_progressHandler = nullptr;

void Report(std::uint64_t done, std::uint64_t total) {
    // Without the zero test, an empty operation would report 100.
    if (total == 0 || std::this_thread::get_id() != g_owner) return;
    const int percent = done >= total ? 100 : int(done * 100 / total);
    if (percent == g_last) return;
    g_last = percent;
    if (ProgressHandler h = g_progressHandler) h(percent, g_context);
}
}  // namespace detail

void SetProgressHandler(ProgressHandler handler, void* context, ProgressHandler* previous, void** previousContext) {
    if (previous) *previous = detail::g_progressHandler;
    if (previousContext) *previousContext = g_context;
    g_owner = std::this_thread::get_id();
    g_context = context;
    // Below every real percentage, so a new handler gets even a first 0.
    g_last = -1;
    detail::g_progressHandler = handler;
}

}  // namespace sl
