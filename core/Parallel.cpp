#include "core/Parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

namespace sl {
namespace {

constexpr unsigned kMaxThreads = 8;
std::atomic<unsigned> g_threads{0};

unsigned DefaultThreads() {
    if (const char* e = std::getenv("SONOLITH_THREADS"); e && *e) {
        const long n = std::strtol(e, nullptr, 10);
        if (n >= 1) return unsigned(std::min<long>(n, 64));
    }
    const unsigned hw = std::thread::hardware_concurrency();
    return std::clamp(hw, 1u, kMaxThreads);
}

constexpr std::size_t kPage = 4096;

// Byte ranges in whole pages: two threads never write into one page.
template <class F>
void ByPages(std::size_t n, F&& f) {
    if (n < kParallelGrain || ParallelThreads() == 1) {
        f(0, n);
        return;
    }
    const std::uint64_t pages = (n + kPage - 1) / kPage;
    ParallelFor(pages, kParallelGrain / kPage, [&](std::uint64_t b, std::uint64_t e) {
        const std::size_t from = std::size_t(b) * kPage;
        const std::size_t to = std::min(n, std::size_t(e) * kPage);
        f(from, to);
    });
}

}  // namespace

unsigned ParallelThreads() {
    unsigned n = g_threads.load(std::memory_order_relaxed);
    if (n == 0) {
        n = DefaultThreads();
        g_threads.store(n, std::memory_order_relaxed);
    }
    return n;
}

void SetParallelThreads(unsigned n) { g_threads.store(n ? n : DefaultThreads(), std::memory_order_relaxed); }

namespace detail {

void RunPieces(std::uint64_t count, std::uint64_t grain, void (*run)(void*, std::uint64_t, std::uint64_t),
               void* context) {
    if (count == 0) return;
    grain = std::max<std::uint64_t>(grain, 1);
    const std::uint64_t pieces = std::min<std::uint64_t>(ParallelThreads(), std::max<std::uint64_t>(count / grain, 1));
    if (pieces <= 1) {
        run(context, 0, count);
        return;
    }
    auto bound = [&](std::uint64_t k) { return count / pieces * k + std::min(k, count % pieces); };
    std::thread workers[64];
    bool started[64] = {};
    for (std::uint64_t k = 1; k < pieces; ++k) {
        try {
            workers[k] = std::thread(run, context, bound(k), bound(k + 1));
            started[k] = true;
        } catch (const std::system_error&) {
            // Runs below on this thread.
        }
    }
    run(context, 0, bound(1));
    for (std::uint64_t k = 1; k < pieces; ++k) {
        if (started[k])
            workers[k].join();
        else
            run(context, bound(k), bound(k + 1));
    }
}

}  // namespace detail

void ParallelCopy(void* dst, const void* src, std::size_t n) {
    auto* d = static_cast<std::uint8_t*>(dst);
    const auto* s = static_cast<const std::uint8_t*>(src);
    ByPages(n, [&](std::size_t b, std::size_t e) { std::memcpy(d + b, s + b, e - b); });
}

void ParallelFill(void* dst, int byte, std::size_t n) {
    auto* d = static_cast<std::uint8_t*>(dst);
    ByPages(n, [&](std::size_t b, std::size_t e) { std::memset(d + b, byte, e - b); });
}

}  // namespace sl
