#pragma once
// For the life of the object, the parallel loops cut their work as if
// their grain were `items` instead of sl::kParallelGrain, on `threads`
// threads: a small buffer then splits into as many pieces as a large one,
// so the tests of the threaded paths stay cheap (in sanitized builds too).
#include <cstdint>

#include "core/Parallel.h"

namespace sltest {

class ParallelGrain {
public:
    // A buffer of a few times this many frames splits into several pieces.
    static constexpr std::uint64_t kItems = std::uint64_t(1) << 14;

    explicit ParallelGrain(unsigned threads = 4, std::uint64_t items = kItems) {
        sl::SetParallelGrain(items);
        sl::SetParallelThreads(threads);
    }
    ~ParallelGrain() {
        sl::SetParallelGrain(0);
        sl::SetParallelThreads(0);
    }
    ParallelGrain(const ParallelGrain&) = delete;
    ParallelGrain& operator=(const ParallelGrain&) = delete;
};

}  // namespace sltest
