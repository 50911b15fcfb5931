#pragma once
// The one parallel loop of the sample code: a range of independent items is
// split into contiguous pieces, one per thread (std::thread workers started
// once and kept; the calling thread takes pieces too and returns when all
// are done). Every item's result must not depend on the split, so the
// outcome is the same with one thread or many.
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace sl {

// Threads the loop may use (1: everything on the calling thread). Default:
// the machine's hardware threads, at most 8; SONOLITH_THREADS overrides.
unsigned ParallelThreads();
// n = 0 restores the default (for tests and benchmarks).
void SetParallelThreads(unsigned n);

namespace detail {
void RunPieces(std::uint64_t count, std::uint64_t grain, void (*run)(void*, std::uint64_t, std::uint64_t),
               void* context, bool progress);
}

// Calls f(begin, end) for disjoint pieces that cover 0..count-1, each of at
// least `grain` items (a smaller count makes one piece), on up to
// ParallelThreads() threads at once; returns when all have run. Where no
// worker can be started, or another loop is running, everything runs on the
// calling thread. `progress`: the loop is (the whole of) a long operation
// and reports how many items are done (sl::ReportProgress, on the calling
// thread), so it is cut into more, smaller pieces.
template <class F>
void ParallelFor(std::uint64_t count, std::uint64_t grain, F&& f, bool progress = false) {
    using Fn = std::remove_reference_t<F>;
    detail::RunPieces(
        count, grain, [](void* c, std::uint64_t b, std::uint64_t e) { (*static_cast<Fn*>(c))(b, e); },
        const_cast<void*>(static_cast<const void*>(&f)), progress);
}

// Items of work below which a loop stays on one thread: a thread costs about
// as much as copying a few hundred kilobytes.
constexpr std::uint64_t kParallelGrain = std::uint64_t(1) << 20;

// For tests: every loop's grain is taken as if kParallelGrain were `items`
// (a loop's grain g becomes g * items / kParallelGrain, at least 1), so that
// small buffers split into as many pieces as large ones do. 0 restores the
// grains the loops give.
void SetParallelGrain(std::uint64_t items);
// The grain a loop given `grain` takes (the same scaling): for work that its
// caller cuts into sections of its own before the loop runs.
std::uint64_t ParallelGrainFor(std::uint64_t grain);

// memcpy and memset over the threads, in whole pages per thread.
void ParallelCopy(void* dst, const void* src, std::size_t n);
void ParallelFill(void* dst, int byte, std::size_t n);
// Exchanges n bytes of a and b (the ranges do not overlap), in the same pieces.
void ParallelExchange(void* a, void* b, std::size_t n);

}  // namespace sl
