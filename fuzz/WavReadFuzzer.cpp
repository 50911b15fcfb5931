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

namespace {

std::string g_dir;

void RemoveRoundTripDir() {
    ::unlink((g_dir + "/round.wav").c_str());
    ::rmdir(g_dir.c_str());
}

// Write replaces its target through a file beside it, so the round trip needs
// a real directory: one private directory for the whole run.
const std::string& RoundTripPath() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        g_dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/wavfuzz.XXXXXX";
        if (!::mkdtemp(g_dir.data())) std::abort();
        std::atexit(RemoveRoundTripDir);
        return g_dir + "/round.wav";
    }();
    return path;
}

// Read -> Write -> Read gives the same format and samples.
void CheckRoundTrip(WaveData& first) {
    const std::string& path = RoundTripPath();
    if (!first.Write(path.c_str())) std::abort();
    WaveData again;
    if (!again.Read(path.c_str())) std::abort();
    if (again.length != first.length || again.rate != first.rate || again.channels != first.channels ||
        again.bits != first.bits)
        std::abort();
    if (first.ByteSize() && std::memcmp(again.data, first.data, std::size_t(first.ByteSize())) != 0) std::abort();
}

}  // namespace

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
        CheckRoundTrip(w);
    }
    ::close(fd);
    return 0;
}
