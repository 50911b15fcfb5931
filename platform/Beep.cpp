/*
 * Counts each beep, then calls the installed handler if there is one; both values are atomic, so
 * threads may share them.
 */
#include "platform/Beep.h"

#include <atomic>

namespace sl {
namespace {
std::atomic<BeepHandler> g_handler{nullptr};
std::atomic<std::uint64_t> g_count{0};
}  // namespace

void Beep() {
    g_count.fetch_add(1, std::memory_order_relaxed);
    // Loaded once, so another thread removing the handler can't make this call go through null.
    if (BeepHandler h = g_handler.load()) h();
}

BeepHandler SetBeepHandler(BeepHandler handler) { return g_handler.exchange(handler); }
std::uint64_t BeepCount() { return g_count.load(); }
void ResetBeepCount() { g_count.store(0); }

}  // namespace sl
