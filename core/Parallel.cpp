#include "core/Parallel.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/Progress.h"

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

// 0: the loops' own grains (SetParallelGrain).
std::atomic<std::uint64_t> g_grainItems{0};

std::uint64_t Grain(std::uint64_t grain) {
    const std::uint64_t items = g_grainItems.load(std::memory_order_relaxed);
    if (items == 0) return grain;
    return std::max<std::uint64_t>(1, grain / kParallelGrain * items + grain % kParallelGrain * items / kParallelGrain);
}

// The first item of piece i when count items are cut into `pieces` pieces
// whose sizes differ by one at most.
std::uint64_t PieceBound(std::uint64_t count, std::uint64_t pieces, std::uint64_t i) {
    return count / pieces * i + std::min(i, count % pieces);
}

// Byte ranges in whole pages: two threads never write into one page.
template <class F>
void ByPages(std::size_t n, F&& f) {
    if (n < Grain(kParallelGrain) || ParallelThreads() == 1) {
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

void SetParallelGrain(std::uint64_t items) { g_grainItems.store(items, std::memory_order_relaxed); }

std::uint64_t ParallelGrainFor(std::uint64_t grain) { return Grain(grain); }

namespace detail {

namespace {

// The workers live for the whole process once started: starting threads per
// call would cost time, and their stacks would come and go in the address
// space. One loop runs at a time; a loop started while another runs (or
// from inside a piece) runs on its caller's thread.
class Pool {
public:
    // False when the loop must run on the caller's thread alone.
    bool Run(std::uint64_t count, std::uint64_t pieces, unsigned threads,
             void (*run)(void*, std::uint64_t, std::uint64_t), void* context, bool progress) {
        std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
        if (!busy.owns_lock() || t_inPiece || !Start(threads - 1)) return false;
        {
            std::lock_guard<std::mutex> lock(m_);
            run_ = run;
            context_ = context;
            count_ = count;
            pieces_ = pieces;
            next_ = 0;
            left_ = pieces;
            done_items_ = 0;
            progress_ = progress;
            ++generation_;
        }
        wake_.notify_all();
        t_caller = true;
        Work();
        t_caller = false;
        std::unique_lock<std::mutex> lock(m_);
        if (!progress) {
            done_.wait(lock, [&] { return left_ == 0; });
            return true;
        }
        // The workers' pieces show too: the caller reports every 20 ms.
        while (left_ != 0) {
            done_.wait_for(lock, std::chrono::milliseconds(20));
            const std::uint64_t done = done_items_;
            lock.unlock();
            ReportProgress(done, count);
            lock.lock();
        }
        lock.unlock();
        // The workers may have taken every piece before this thread took
        // one: the end is reported in any case, as the loop on one thread does.
        ReportProgress(count, count);
        return true;
    }

private:
    // At least `n` workers; false when none could be started.
    bool Start(unsigned n) {
        while (workers_ < n) {
            try {
                std::thread([this] { Loop(); }).detach();
            } catch (const std::system_error&) {
                break;
            }
            ++workers_;
        }
        return workers_ > 0;
    }

    void Loop() {
        std::uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_);
                wake_.wait(lock, [&] { return generation_ != seen; });
                seen = generation_;
            }
            Work();
        }
    }

    // Takes pieces until none is left.
    void Work() {
        t_inPiece = true;
        for (;;) {
            std::uint64_t k;
            {
                std::lock_guard<std::mutex> lock(m_);
                if (next_ >= pieces_) break;
                k = next_++;
            }
            const std::uint64_t b = PieceBound(count_, pieces_, k), e = PieceBound(count_, pieces_, k + 1);
            run_(context_, b, e);
            std::uint64_t done;
            {
                std::lock_guard<std::mutex> lock(m_);
                done_items_ += e - b;
                done = done_items_;
                if (--left_ == 0) done_.notify_one();
            }
            if (t_caller && progress_) ReportProgress(done, count_);
        }
        t_inPiece = false;
    }

    static thread_local bool t_inPiece, t_caller;
    std::mutex busy_, m_;
    std::condition_variable wake_, done_;
    unsigned workers_ = 0;
    void (*run_)(void*, std::uint64_t, std::uint64_t) = nullptr;
    void* context_ = nullptr;
    std::uint64_t count_ = 0, pieces_ = 0, next_ = 0, left_ = 0, generation_ = 0, done_items_ = 0;
    bool progress_ = false;
};
thread_local bool Pool::t_inPiece = false;
thread_local bool Pool::t_caller = false;

// A child process of fork() has none of the workers: it starts its own.
// Loops may begin on several threads at once (the start-up read runs beside
// the user interface), so the pool is made under a lock.
Pool& ThePool() {
    static std::mutex made;
    static Pool* pool = nullptr;
    static pid_t owner = 0;
    const pid_t self = ::getpid();
    std::lock_guard<std::mutex> lock(made);
    if (!pool || owner != self) {
        pool = new Pool;  // the workers use it until the process ends
        owner = self;
    }
    return *pool;
}

}  // namespace

void RunPieces(std::uint64_t count, std::uint64_t grain, void (*run)(void*, std::uint64_t, std::uint64_t),
               void* context, bool progress) {
    if (count == 0) return;
    grain = std::max<std::uint64_t>(Grain(grain), 1);
    const unsigned threads = ParallelThreads();
    // A long operation takes several pieces per thread, so that its progress
    // moves in small steps.
    const std::uint64_t most = progress ? std::uint64_t(threads) * 8 : threads;
    const std::uint64_t pieces = std::min<std::uint64_t>(most, std::max<std::uint64_t>(count / grain, 1));
    if (pieces > 1 && threads > 1 && ThePool().Run(count, pieces, threads, run, context, progress)) return;
    // On this thread alone, in the same pieces.
    for (std::uint64_t k = 0; k < pieces; ++k) {
        const std::uint64_t e = PieceBound(count, pieces, k + 1);
        run(context, PieceBound(count, pieces, k), e);
        if (progress) ReportProgress(e, count);
    }
}

}  // namespace detail

void ParallelCopy(void* dst, const void* src, std::size_t n) {
    auto* d = static_cast<std::uint8_t*>(dst);
    const auto* s = static_cast<const std::uint8_t*>(src);
    ByPages(n, [&](std::size_t b, std::size_t e) { std::memcpy(d + b, s + b, e - b); });
}

void ParallelExchange(void* a, void* b, std::size_t n) {
    auto* x = static_cast<std::uint8_t*>(a);
    auto* y = static_cast<std::uint8_t*>(b);
    // Through a buffer the size of a few cache lines: memcpy's wide moves
    // instead of a loop over bytes.
    ByPages(n, [&](std::size_t from, std::size_t to) {
        alignas(64) std::uint8_t t[1024];
        for (std::size_t at = from; at < to; at += sizeof t) {
            const std::size_t m = std::min(sizeof t, to - at);
            std::memcpy(t, x + at, m);
            std::memcpy(x + at, y + at, m);
            std::memcpy(y + at, t, m);
        }
    });
}

void ParallelFill(void* dst, int byte, std::size_t n) {
    auto* d = static_cast<std::uint8_t*>(dst);
    ByPages(n, [&](std::size_t b, std::size_t e) { std::memset(d + b, byte, e - b); });
}

}  // namespace sl
