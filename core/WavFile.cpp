// RIFF WAVE reading and writing for WaveData.
//
// Reading trusts no size field: every chunk is checked against the bytes the
// file really holds, so a damaged header can neither make us allocate more
// than the file size nor read past its end. Writing goes through SaveFile
// (platform/ReplaceFile.h): the old file stays intact on any failure.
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

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t Le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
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

// Closes the descriptor on every path out of Read.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// pread of exactly n bytes at offset, retried after interruptions; false
// on a short read or an error.
bool ReadAt(int fd, void* buffer, std::size_t n, std::uint64_t offset) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (n > 0) {
        const ssize_t done = ::pread(fd, p, n, off_t(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        p += done;
        n -= std::size_t(done);
        offset += std::uint64_t(done);
    }
    return true;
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

// The file is written sequentially (parallel writes into one file take the
// same lock in turn), from the second stage of 16 MiB on out of page-aligned
// staging buffers that hold its bytes as they lie in the file. A copy
// straight from the block runs at half speed: the samples start 44 bytes
// into the file but 16 bytes into the block's page, and the kernel's copy
// (rep movsb) is slow on this machine's processors when source and
// destination sit that far apart in a cache line. While one stage is
// written, other threads fill the next, so the extra copy costs next to no
// time; the first stage is written straight from the block while the
// second is filled. The progress moves once per stage.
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

    // Round i writes stage i - 1 (item 0) and fills stage i (the others).
    std::atomic<bool> ok{true};
    for (std::uint64_t i = 1; i <= stages && ok; ++i) {
        const bool fill = i < stages;
        const std::uint64_t n = fill ? length(i) : 0, part = ((n + kFillers - 1) / kFillers + 63) & ~std::uint64_t(63);
        sl::ReportProgress((i - 1) * kStage, file.total);
        sl::ParallelFor(fill ? kFillers + 1 : 1, 1, [&](std::uint64_t b, std::uint64_t e) {
            for (std::uint64_t k = b; k < e; ++k) {
                if (k == 0) {
                    const std::uint64_t w = i - 1;
                    if (!(w == 0 ? file.Write(fd, 0, length(0))
                                 : sl::WriteAll(fd, buffer[w & 1], std::size_t(length(w)))))
                        ok = false;
                    continue;
                }
                const std::uint64_t from = std::min(n, (k - 1) * part), to = std::min(n, k * part);
                file.Copy(buffer[i & 1] + from, i * kStage + from, to - from);
            }
        });
    }
    return ok;
}

bool IsFourCc(const std::uint8_t* p) {
    for (int i = 0; i < 4; ++i)
        if (p[i] < 0x20 || p[i] > 0x7E) return false;
    return true;
}

struct Chunk {
    std::uint64_t body = 0;      // offset of the chunk's first data byte
    std::uint64_t declared = 0;  // size from its header
    std::uint64_t present = 0;   // bytes of it the file holds
};

// Walks the chunks of the RIFF form from `from` to the real end of the file
// (the RIFF size is not trusted) and finds the first one named `id`.
// Odd chunks are followed by a pad byte; a writer that left it out is
// recognised when only the unpadded position starts a valid chunk name.
bool FindChunk(int fd, std::uint64_t fileSize, std::uint64_t from, const char* id, Chunk& found,
               std::uint64_t* next = nullptr) {
    std::uint64_t pos = from;
    while (pos + 8 <= fileSize) {
        std::uint8_t head[8];
        if (!ReadAt(fd, head, 8, pos)) return false;
        const std::uint64_t size = Le32(head + 4);
        const std::uint64_t body = pos + 8;
        std::uint64_t after = body + size;
        if (size & 1) {
            after += 1;
            std::uint8_t probe[4];
            if (body + size + 4 <= fileSize && ReadAt(fd, probe, 4, body + size) && IsFourCc(probe)) {
                std::uint8_t padded[4];
                if (!(after + 4 <= fileSize && ReadAt(fd, padded, 4, after) && IsFourCc(padded))) after -= 1;
            }
        }
        if (std::memcmp(head, id, 4) == 0) {
            found.body = body;
            found.declared = size;
            found.present = body <= fileSize ? std::min<std::uint64_t>(size, fileSize - body) : 0;
            if (next) *next = after;
            return true;
        }
        pos = after;
    }
    return false;
}

}  // namespace

bool WaveData::Read(const char* name) {
    if (!name) return false;
    std::free(data);
    data = nullptr;

    Fd file;
    // A FIFO or a device must not block the open: it is refused right after.
    file.fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file.fd < 0) return false;
    struct stat st {};
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    ::fcntl(file.fd, F_SETFL, 0);
    const std::uint64_t fileSize = std::uint64_t(st.st_size);

    std::uint8_t riff[12];
    if (fileSize < 12 || !ReadAt(file.fd, riff, 12, 0)) return false;
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return false;

    Chunk fmt;
    std::uint64_t afterFmt = 0;
    if (!FindChunk(file.fd, fileSize, 12, "fmt ", fmt, &afterFmt)) return false;
    std::uint8_t record[16];
    if (fmt.declared < 16 || fmt.present < 16 || !ReadAt(file.fd, record, 16, fmt.body)) return false;
    const std::uint16_t tag = Le16(record);
    const std::uint16_t fileChannels = Le16(record + 2);
    const std::uint32_t fileRate = Le32(record + 4);
    const std::uint16_t fileBits = Le16(record + 14);
    if (tag != 1 || (fileBits != 8 && fileBits != 16) || (fileChannels != 1 && fileChannels != 2) || fileRate == 0)
        return false;
    bits = fileBits;
    channels = fileChannels;
    rate = fileRate;

    Chunk chunk;
    if (!FindChunk(file.fd, fileSize, afterFmt, "data", chunk)) return false;
    // Only the bytes present are loaded: a short chunk (a cut-off file, or a
    // stream written with 0xFFFFFFFF sizes) gives the frames it really holds.
    const std::uint64_t bytes = chunk.present;
    length = std::uint32_t(bytes / (std::uint64_t(channels) * (bits / 8)));
    data = sl::AllocateBlock(bytes);
    if (!data) return false;
    const bool loaded = InPieces(bytes, [&](std::uint64_t at, std::uint64_t n) {
        return ReadAt(file.fd, data + at, std::size_t(n), chunk.body + at);
    });
    if (!loaded) {
        std::free(data);
        data = nullptr;
        return false;
    }
    return true;
}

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
