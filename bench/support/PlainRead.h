#pragma once
// The plain ways of reading a file's bytes into fresh memory that the
// benchmarks' baselines try: malloc'd memory, or an anonymous mapping with
// huge pages or with every page faulted in first; the bytes split over
// threads, each reading its share in pieces.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace bench {

enum class Memory { Malloc, HugePages, Populated };

inline std::uint8_t* Fresh(std::size_t n, Memory kind) {
    if (kind == Memory::Malloc) return static_cast<std::uint8_t*>(std::malloc(n));
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (kind == Memory::Populated ? MAP_POPULATE : 0);
    void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    if (kind == Memory::HugePages) ::madvise(p, n, MADV_HUGEPAGE);
    return static_cast<std::uint8_t*>(p);
}

inline void Release(std::uint8_t* p, std::size_t n, Memory kind) {
    if (kind == Memory::Malloc)
        std::free(p);
    else
        ::munmap(p, n);
}

inline void PreadAll(int fd, std::uint8_t* p, std::size_t n, off_t at) {
    while (n > 0) {
        const ssize_t got = ::pread(fd, p, n, at);
        if (got <= 0) return;
        p += got;
        n -= std::size_t(got);
        at += got;
    }
}

// Calls share(t) for t in 0..threads-1, each on its own thread (0 on this one).
template <class F>
void OnThreads(unsigned threads, F&& share) {
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(share, t);
    share(0);
    for (auto& t : pool) t.join();
}

// Thread t's share of n bytes.
inline std::pair<std::size_t, std::size_t> Share(std::size_t n, unsigned threads, unsigned t) {
    return {n / threads * t, t + 1 == threads ? n : n / threads * (t + 1)};
}

// Reads n bytes of `path` from `offset` into fresh memory: `threads` threads,
// pieces of `piece` bytes (0: one call per thread). Freed before returning.
inline void PlainRead(const std::string& path, std::size_t n, off_t offset, unsigned threads, std::size_t piece,
                      Memory kind) {
    std::uint8_t* block = Fresh(n, kind);
    const int fd = ::open(path.c_str(), O_RDONLY);
    OnThreads(threads, [&](unsigned t) {
        const auto [b, e] = Share(n, threads, t);
        const std::size_t step = piece ? piece : e - b;
        for (std::size_t at = b; at < e; at += step)
            PreadAll(fd, block + at, std::min(step, e - at), offset + off_t(at));
    });
    ::close(fd);
    asm volatile("" : : "r"(block) : "memory");
    Release(block, n, kind);
}

}  // namespace bench
