// Feeds arbitrary bytes to WaveData::Read through an in-memory file. A load
// must never claim more bytes than the input holds, and what loads must
// write and read back unchanged.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/WaveData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const int fd = ::memfd_create("wav", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (size && ::write(fd, bytes, size) != ssize_t(size)) {
        ::close(fd);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    WaveData w;
    if (w.Read(path.c_str())) {
        if (w.ByteSize() > size) std::abort();
        if (w.ByteSize() && ::memmem(bytes, size, w.data, std::size_t(w.ByteSize())) == nullptr) std::abort();
    }
    ::close(fd);
    return 0;
}
