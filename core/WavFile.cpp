// RIFF WAVE reading and writing for WaveData.
//
// Reading trusts no size field: every chunk is checked against the bytes the
// file really holds, so a damaged header can neither make us allocate more
// than the file size nor read past its end. Writing goes through SaveFile
// (platform/ReplaceFile.h): the old file stays intact on any failure.
#include "core/WavFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/Block.h"
#include "core/Parallel.h"
#include "core/WaveData.h"
#include "platform/Beep.h"
#include "platform/Progress.h"
#include "platform/ReplaceFile.h"

namespace {

using namespace sl::wav;

void Put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}
void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

// Large blocks are read in pieces over the threads: one thread alone cannot
// keep up with the page cache and the page faults of fresh memory.
constexpr std::uint64_t kPiece = 16u << 20;
constexpr std::uint64_t kIoGrain = 4u << 20;

// f(at, count) over pieces of bytes 0..n-1; false when any call failed.
template <class F>
bool InPieces(std::uint64_t n, F&& f) {
    std::atomic<bool> ok{true};
    sl::ParallelFor(n, kIoGrain, [&](std::uint64_t b, std::uint64_t e) {
        for (std::uint64_t at = b; at < e && ok.load(std::memory_order_relaxed); at += kPiece)
            if (!f(at, std::min(kPiece, e - at))) ok = false;
    });
    return ok;
}

// The bytes of a WAV file being written: header, samples, pad byte.
struct FileBytes {
    const std::uint8_t* head;
    std::uint64_t headSize;
    const std::uint8_t* samples;
    std::uint64_t sampleSize;
    std::uint64_t total;  // with the zero pad byte after the samples

    // f(source, offset in the range, count) for the parts of bytes
    // [at, at + n) of the file; source null for the pad.
    template <class F>
    bool Parts(std::uint64_t at, std::uint64_t n, F&& f) const {
        auto part = [&](const std::uint8_t* from, std::uint64_t begin, std::uint64_t end) {
            const std::uint64_t b = std::max(at, begin), e = std::min(at + n, end);
            return b >= e || f(from ? from + (b - begin) : nullptr, b - at, std::size_t(e - b));
        };
        return part(head, 0, headSize) && part(samples, headSize, headSize + sampleSize) &&
               part(nullptr, headSize + sampleSize, total);
    }
    void Copy(std::uint8_t* out, std::uint64_t at, std::uint64_t n) const {
        Parts(at, n, [&](const std::uint8_t* from, std::uint64_t to, std::size_t count) {
            if (from)
                std::memcpy(out + to, from, count);
            else
                std::memset(out + to, 0, count);
            return true;
        });
    }
    // Straight from where the bytes are.
    bool Write(int fd, std::uint64_t at, std::uint64_t n) const {
        static const std::uint8_t zero[1] = {};
        return Parts(at, n, [&](const std::uint8_t* from, std::uint64_t, std::size_t count) {
            return sl::WriteAll(fd, from ? from : zero, count);
        });
    }
};

// Fresh memory faulted in from user space before a read into it (ReadBeside):
// the kernel takes its own faults (inside read) under the process's
// memory-map lock, which holds up every other thread that maps or unmaps
// memory meanwhile (a user interface starting up); faults from user space
// take only the lock of their region. A read on its own is faster without.
void TouchPages(std::uint8_t* p, std::size_t n) {
    constexpr std::size_t kPage = 4096;
    auto* v = reinterpret_cast<volatile std::uint8_t*>(p);
    for (std::size_t i = 0; i < n; i += kPage) v[i] = 0;
    if (n) v[n - 1] = 0;
}

// The file is written sequentially (parallel writes into one file take the
// same lock in turn) out of page-aligned staging buffers of 16 MiB that hold
// its bytes as they lie in the file, past the page cache (WriteAllUncached):
// a new file then needs no cached pages, whose allocation made the buffered
// write of a new hour 4-6 times as slow as the device. The staging also
// spares the kernel's copy from the block, which runs at half speed: the
// samples start 44 bytes into the file but 16 bytes into the block's page,
// and rep movsb is slow on many processors when source and destination sit
// that far apart in a cache line. While one stage is
// written, other threads fill the next, so the extra copy costs next to no
// time. The progress moves once per stage.
constexpr std::uint64_t kStage = 16u << 20;
constexpr std::uint64_t kFillers = 3;

bool WriteStaged(int fd, const FileBytes& file) {
    const std::uint64_t stages = (file.total + kStage - 1) / kStage;
    if (stages <= 1) return file.Write(fd, 0, file.total);
    // Huge pages: a few faults for the fresh buffers instead of thousands,
    // and as few pages to give back at the end.
    std::unique_ptr<std::uint8_t, decltype(&std::free)> buffers(
        static_cast<std::uint8_t*>(std::aligned_alloc(2u << 20, std::size_t(2 * kStage))), &std::free);
    if (!buffers) return false;
    ::madvise(buffers.get(), std::size_t(2 * kStage), MADV_HUGEPAGE);
    std::uint8_t* const buffer[2] = {buffers.get(), buffers.get() + kStage};
    auto length = [&](std::uint64_t i) { return std::min(kStage, file.total - i * kStage); };

    // Round i writes stage i - 1 (item 0, none in round 0) and fills stage i
    // (the others).
    std::atomic<bool> ok{true};
    for (std::uint64_t i = 0; i <= stages && ok; ++i) {
        const bool fill = i < stages;
        const std::uint64_t n = fill ? length(i) : 0, part = ((n + kFillers - 1) / kFillers + 63) & ~std::uint64_t(63);
        if (i > 0) sl::ReportProgress((i - 1) * kStage, file.total);
        sl::ParallelFor(fill ? kFillers + 1 : 1, 1, [&](std::uint64_t b, std::uint64_t e) {
            for (std::uint64_t k = b; k < e; ++k) {
                if (k == 0) {
                    if (i > 0 && !sl::WriteAllUncached(fd, buffer[(i - 1) & 1], std::size_t(length(i - 1)))) ok = false;
                    continue;
                }
                const std::uint64_t from = std::min(n, (k - 1) * part), to = std::min(n, k * part);
                file.Copy(buffer[i & 1] + from, i * kStage + from, to - from);
            }
        });
    }
    return ok;
}

}  // namespace

namespace {

bool ReadInto(WaveData& w, const char* name, bool faultFirst) {
    if (!name) return false;
    std::free(w.data);
    w.data = nullptr;

    Fd file;
    std::uint64_t fileSize = 0, afterFmt = 0;
    file.fd = OpenRegular(name, fileSize);
    Format f;
    if (file.fd < 0 || !ReadFormat(FdSource{file.fd}, fileSize, f, afterFmt) || !f.Held() || f.rate == 0) return false;
    w.bits = f.bits;
    w.channels = f.channels;
    w.rate = f.rate;

    Chunk chunk;
    if (!FindChunk(FdSource{file.fd}, fileSize, afterFmt, "data", chunk)) return false;
    // Only the bytes present are loaded: a short chunk (a cut-off file, or a
    // stream written with 0xFFFFFFFF sizes) gives the frames it really holds.
    const std::uint64_t bytes = chunk.present;
    w.length = std::uint32_t(bytes / (std::uint64_t(w.channels) * (w.bits / 8)));
    w.data = sl::AllocateBlock(bytes, false, faultFirst);
    if (!w.data) return false;
    const bool loaded = InPieces(bytes, [&](std::uint64_t at, std::uint64_t n) {
        if (faultFirst) TouchPages(w.data + at, std::size_t(n));
        return ReadAt(file.fd, w.data + at, std::size_t(n), chunk.body + at);
    });
    if (!loaded) {
        std::free(w.data);
        w.data = nullptr;
        return false;
    }
    return true;
}

}  // namespace

bool WaveData::Read(const char* name) { return ReadInto(*this, name, false); }

bool sl::ReadBeside(WaveData& w, const char* name) { return ReadInto(w, name, true); }

bool WaveData::Write(const char* name) {
    if (!name) return false;

    const std::uint64_t size = ByteSize();
    const std::uint64_t pad = size & 1;
    // The RIFF size (36 + data + pad) must fit its 32-bit field; a buffer
    // without a block has nothing to write.
    if (size + pad + 36 > 0xFFFFFFFFull || (!data && size > 0)) {
        sl::Beep();
        return false;
    }

    std::uint8_t head[44];
    std::memcpy(head, "RIFF", 4);
    Put32(head + 4, std::uint32_t(36 + size + pad));
    std::memcpy(head + 8, "WAVEfmt ", 8);
    Put32(head + 16, 16);
    Put16(head + 20, 1);
    Put16(head + 22, channels);
    Put32(head + 24, rate);
    Put32(head + 28, std::uint32_t(std::uint64_t(channels) * rate * (bits / 8)));
    Put16(head + 32, std::uint16_t((bits / 8) * channels));
    Put16(head + 34, bits);
    std::memcpy(head + 36, "data", 4);
    Put32(head + 40, std::uint32_t(size));

    const FileBytes file{head, sizeof head, data, size, sizeof head + size + pad};
    const bool ok = sl::SaveFile(
                        name, [&](int fd) { return WriteStaged(fd, file); }, file.total) != sl::SaveResult::Failed;
    if (!ok) sl::Beep();
    return ok;
}
