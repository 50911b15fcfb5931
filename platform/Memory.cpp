/*
 * Scans a meminfo-style text line by line and sums the matching amounts; an absent line adds
 * nothing.
 */
#include "platform/Memory.h"

#include <cstdio>
#include <cstring>

namespace sl {

std::uint64_t AvailableMemory(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return 0;
    char line[256];
    std::uint64_t total = 0;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long kb = 0;
        // A line fits at most one pattern; 3 kB adds 3072.
        if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1 || std::sscanf(line, "SwapFree: %llu kB", &kb) == 1)
            total += static_cast<std::uint64_t>(kb) * 1024u;
    }
    std::fclose(f);
    return total;
}

}  // namespace sl
