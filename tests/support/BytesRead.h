#pragma once
// Bytes this process has read and written through read()/write() and their
// kin so far (the kernel's rchar and wchar counts): a test can tell how often
// a file was read or written, with no clock.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace sltest {

inline std::uint64_t ProcessIoCount(const char* field) {
    std::ifstream in("/proc/self/io");
    std::stringstream all;
    all << in.rdbuf();
    const std::string io = all.str();
    const std::string name = std::string(field) + ":";
    const std::size_t at = io.find(name);
    return at == std::string::npos ? 0 : std::strtoull(io.c_str() + at + name.size(), nullptr, 10);
}
inline std::uint64_t BytesRead() { return ProcessIoCount("rchar"); }
inline std::uint64_t BytesWritten() { return ProcessIoCount("wchar"); }

}  // namespace sltest
