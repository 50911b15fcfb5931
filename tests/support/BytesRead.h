#pragma once
// Bytes this process has read through read() and its kin so far (the kernel's
// rchar count): a test can tell how often a file was read, with no clock.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace sltest {

inline std::uint64_t BytesRead() {
    std::ifstream in("/proc/self/io");
    std::stringstream all;
    all << in.rdbuf();
    const std::string io = all.str();
    const std::size_t at = io.find("rchar:");
    return at == std::string::npos ? 0 : std::strtoull(io.c_str() + at + 6, nullptr, 10);
}

}  // namespace sltest
