#pragma once
#include <cstdint>
#include <string>

namespace sl {

// Bytes an allocation may still take without bringing the out-of-memory
// killer: the lower of the system's figure (SystemAvailableMemory) and what
// the process's control group leaves below its limit (CgroupHeadroom).
// 0 when neither can be read.
std::uint64_t AvailableMemory();

// MemAvailable + SwapFree of /proc/meminfo; `path` is for tests. 0 when the
// file cannot be read.
std::uint64_t SystemAvailableMemory(const std::string& path = "/proc/meminfo");

// The lowest headroom of the process's memory control group and of each group
// above it: the limit (v2 memory.max, v1 memory.limit_in_bytes) less the
// group's usage, the page cache it can drop not counted. UINT64_MAX where no
// group sets a limit or none can be found. `root` is prepended to /proc and to
// the mount points read from /proc/self/mountinfo (tests give a tree of their own).
std::uint64_t CgroupHeadroom(const std::string& root = "");

// Physical memory of the machine in bytes; 0 when it cannot be read.
std::uint64_t PhysicalMemory();
}  // namespace sl
