// The memory query over a tree of its own: /proc/meminfo, and the control
// groups of both hierarchies as /proc/self and the mounts show them.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "core/WavBytes.h"
#include "platform/Memory.h"

using namespace wavtest;

namespace {

// The largest value stands for no limit at all. It cannot be confused with 0, which is a group
// with nothing left.
constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

// Files by their path under the tree's root.
using Tree = std::map<std::string, std::string>;

// Keys start with a slash and are appended to the root as they are. The parent folders come from a
// shell command in single quotes, so a key must not contain one.
void Make(const TempDir& root, const Tree& tree) {
    for (const auto& [path, text] : tree) {
        const std::string full = root.path() + path;
        Shell("mkdir -p '" + full.substr(0, full.rfind('/')) + "'");
        WriteFile(full, Bytes(text.begin(), text.end()));
    }
}

// In a mountinfo line the fifth field is the mount point and the type follows the lone dash. The
// v1 memory groups thus lie under /sys/fs/cgroup/memory and the v2 groups under
// /sys/fs/cgroup/unified, where the trees put their files.
const char* kMounts =
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw\n"
    "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

struct Case {
    const char* name;
    Tree tree;
    std::uint64_t headroom;
};
// gtest prints a failing parameter through this operator; without it the message would show raw
// bytes.
std::ostream& operator<<(std::ostream& o, const Case& c) { return o << c.name; }
class Headroom : public testing::TestWithParam<Case> {};

TEST_P(Headroom, IsTheLowestOfTheGroups) {
    TempDir root;
    Make(root, GetParam().tree);
    EXPECT_EQ(sl::CgroupHeadroom(root.path()), GetParam().headroom);
}

// Headroom is limit minus usage, with file cache taken off the usage. ParentOfTheV2Group:
// 1000000000 - (600000000 - 100000000 - 50000000) = 550000000. V1HierarchyLimit: 2000000000 -
// (300000000 - 100000000) = 1800000000, as the group's own huge limit counts as none.
// V2GroupAtItsLimit uses 4000 of 1000 and must give 0, not wrap around. BothHierarchies: v1 leaves
// 3000 - 1000 = 2000, below the 5000 of v2. Case names become test names, so they must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Trees, Headroom,
    testing::Values(
        Case{"NoGroupsAtAll", {{"/proc/self/mountinfo", ""}, {"/proc/self/cgroup", ""}}, kNone},
        Case{"GroupsWithoutLimits",
             {{"/proc/self/mountinfo", kMounts},
              {"/proc/self/cgroup", "0::/app\n4:memory:/box\n"},
              {"/sys/fs/cgroup/unified/app/memory.max", "max\n"},
              {"/sys/fs/cgroup/memory/box/memory.limit_in_bytes", "9223372036854771712\n"}},
             kNone},
        // The limit of the group above; its page cache does not count.
        Case{"ParentOfTheV2Group",
             {{"/proc/self/mountinfo", kMounts},
              {"/proc/self/cgroup", "0::/user/app\n"},
              {"/sys/fs/cgroup/unified/user/app/memory.max", "max\n"},
              {"/sys/fs/cgroup/unified/user/app/memory.current", "500\n"},
              {"/sys/fs/cgroup/unified/user/memory.max", "1000000000\n"},
              {"/sys/fs/cgroup/unified/user/memory.current", "600000000\n"},
              {"/sys/fs/cgroup/unified/user/memory.stat",
               "anon 450000000\nactive_file 100000000\ninactive_file 50000000\n"}},
             550000000},
        Case{"V2GroupAtItsLimit",
             {{"/proc/self/mountinfo", kMounts},
              {"/proc/self/cgroup", "0::/app\n"},
              {"/sys/fs/cgroup/unified/app/memory.max", "1000\n"},
              {"/sys/fs/cgroup/unified/app/memory.current", "4000\n"}},
             0},
        // v1 states the hierarchy's limit in the group's statistics.
        Case{"V1HierarchyLimit",
             {{"/proc/self/mountinfo", kMounts},
              {"/proc/self/cgroup", "5:cpu:/x\n4:memory,hugetlb:/box\n"},
              {"/sys/fs/cgroup/memory/box/memory.limit_in_bytes", "9223372036854771712\n"},
              {"/sys/fs/cgroup/memory/box/memory.usage_in_bytes", "300000000\n"},
              {"/sys/fs/cgroup/memory/box/memory.stat",
               "total_active_file 50000000\ntotal_inactive_file 50000000\nhierarchical_memory_limit 2000000000\n"}},
             1800000000},
        // The lower of both hierarchies.
        Case{"BothHierarchies",
             {{"/proc/self/mountinfo", kMounts},
              {"/proc/self/cgroup", "0::/app\n4:memory:/box\n"},
              {"/sys/fs/cgroup/unified/app/memory.max", "5000\n"},
              {"/sys/fs/cgroup/memory/box/memory.limit_in_bytes", "3000\n"},
              {"/sys/fs/cgroup/memory/box/memory.usage_in_bytes", "1000\n"}},
             2000}),
    [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(SystemAvailableMemory, IsAvailablePlusFreeSwap) {
    TempDir dir;
    // 40 kB available plus 2 kB of swap is 42 kB, returned in bytes as 42 * 1024 = 43008. MemFree
    // is not added on top.
    const std::string meminfo = "MemTotal: 100 kB\nMemFree: 10 kB\nMemAvailable: 40 kB\nSwapFree: 2 kB\n";
    WriteFile(dir.File("meminfo"), Bytes(meminfo.begin(), meminfo.end()));
    EXPECT_EQ(sl::SystemAvailableMemory(dir.File("meminfo")), 42u * 1024);
    // A file that cannot be read gives 0, not the "no limit" value of the group query.
    EXPECT_EQ(sl::SystemAvailableMemory(dir.File("missing")), 0u);
}

}  // namespace
