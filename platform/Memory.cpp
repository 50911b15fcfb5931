#include "platform/Memory.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

namespace sl {
namespace {

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// The first line of a small file; empty when it cannot be read.
std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// A number of bytes, or kNoLimit for "max", a missing file or v1's "no limit"
// (a page-rounded 2^63 - 1).
std::uint64_t LimitIn(const std::string& path) {
    const std::string line = FirstLine(path);
    if (line.empty() || line == "max") return kNoLimit;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(line.c_str(), &end, 10);
    if (end == line.c_str() || v >= (1ull << 62)) return kNoLimit;
    return v;
}

// The sum of the named keys of a "key value" file such as memory.stat.
std::uint64_t SumOf(const std::string& path, std::initializer_list<const char*> keys) {
    std::ifstream in(path);
    std::string key;
    unsigned long long value = 0;
    std::uint64_t sum = 0;
    while (in >> key >> value)
        for (const char* k : keys)
            if (key == k) sum += value;
    return sum;
}

struct Mount {
    std::string root, point;
};

// Where the v2 hierarchy (cgroup2) or the v1 memory controller is mounted.
bool FindMount(const std::string& root, bool v2, Mount& found) {
    std::ifstream in(root + "/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream head(line.substr(0, dash)), tail(line.substr(dash + 3));
        std::string id, parent, device, mountRoot, point, type, source, options;
        if (!(head >> id >> parent >> device >> mountRoot >> point) || !(tail >> type >> source >> options)) continue;
        const bool memory = ("," + options + ",").find(",memory,") != std::string::npos;
        if (v2 ? type == "cgroup2" : type == "cgroup" && memory) {
            found = {mountRoot, root + point};
            return true;
        }
    }
    return false;
}

// The process's group in the v2 hierarchy or under the v1 memory controller.
bool FindGroup(const std::string& root, bool v2, std::string& path) {
    std::ifstream in(root + "/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::string controllers = line.substr(a + 1, b - a - 1);
        if (v2 ? line.compare(0, a, "0") == 0 && controllers.empty()
               : ("," + controllers + ",").find(",memory,") != std::string::npos) {
            path = line.substr(b + 1);
            return true;
        }
    }
    return false;
}

// The group's directories from its own up to the mount's root. A group
// outside what the mount shows (another namespace) is seen as the mount's root.
std::vector<std::string> Levels(const Mount& m, std::string group) {
    if (m.root != "/" && group.compare(0, m.root.size(), m.root) == 0) group = group.substr(m.root.size());
    std::vector<std::string> levels;
    while (!group.empty() && group != "/") {
        levels.push_back(m.point + group);
        group.erase(group.rfind('/'));
    }
    levels.push_back(m.point);
    return levels;
}

// Limit less the usage that cannot be dropped; kNoLimit without a limit.
std::uint64_t Headroom(std::uint64_t limit, std::uint64_t usage, std::uint64_t cache) {
    if (limit == kNoLimit) return kNoLimit;
    const std::uint64_t held = usage > cache ? usage - cache : 0;
    return limit > held ? limit - held : 0;
}

}  // namespace

std::uint64_t SystemAvailableMemory(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return 0;
    char line[256];
    std::uint64_t total = 0;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long kb = 0;
        if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1 || std::sscanf(line, "SwapFree: %llu kB", &kb) == 1)
            total += static_cast<std::uint64_t>(kb) * 1024u;
    }
    std::fclose(f);
    return total;
}

std::uint64_t CgroupHeadroom(const std::string& root) {
    std::uint64_t lowest = kNoLimit;
    Mount m;
    std::string group;
    if (FindMount(root, true, m) && FindGroup(root, true, group)) {
        for (const std::string& dir : Levels(m, group)) {
            const std::uint64_t usage = LimitIn(dir + "/memory.current");
            lowest = std::min(lowest, Headroom(LimitIn(dir + "/memory.max"), usage == kNoLimit ? 0 : usage,
                                               SumOf(dir + "/memory.stat", {"active_file", "inactive_file"})));
        }
    }
    if (FindMount(root, false, m) && FindGroup(root, false, group)) {
        // v1 states the limit of the whole hierarchy above the group in its statistics.
        const std::string dir = Levels(m, group).front();
        const std::uint64_t stated = SumOf(dir + "/memory.stat", {"hierarchical_memory_limit"});
        const std::uint64_t limit = std::min(LimitIn(dir + "/memory.limit_in_bytes"),
                                             stated == 0 || stated >= (1ull << 62) ? kNoLimit : stated);
        const std::uint64_t usage = LimitIn(dir + "/memory.usage_in_bytes");
        lowest = std::min(lowest, Headroom(limit, usage == kNoLimit ? 0 : usage,
                                           SumOf(dir + "/memory.stat", {"total_active_file", "total_inactive_file"})));
    }
    return lowest;
}

std::uint64_t AvailableMemory() {
    const std::uint64_t system = SystemAvailableMemory();
    // A group at its limit still gives 1: 0 means that nothing is known.
    const std::uint64_t group = std::max<std::uint64_t>(CgroupHeadroom(), 1);
    if (system == 0) return group == kNoLimit ? 0 : group;
    return std::min(system, group);
}

std::uint64_t PhysicalMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? std::uint64_t(pages) * std::uint64_t(size) : 0;
}

}  // namespace sl
