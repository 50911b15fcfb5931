#pragma once
#include <cstdint>
#include <string>

namespace sl {
// Available paging-file memory in bytes: MemAvailable + SwapFree of /proc/meminfo.
// `path` is for tests; 0 when the file cannot be read.
std::uint64_t AvailableMemory(const std::string& path = "/proc/meminfo");
// Physical memory of the machine in bytes; 0 when it cannot be read.
std::uint64_t PhysicalMemory();
}  // namespace sl
