#pragma once
// The RIFF chunk walk of the WAV reader (WaveData::Read, core/WavFile.cpp),
// here so that the importer, which links only the plug-in interface of the
// core, walks files the same way: it must not salvage a damaged file of the
// editor's own format. The walk reads through a source: a file (FdSource) or
// bytes in memory (BytesSource, a WAV another program put on the clipboard).
//
// No size field is trusted: every chunk is checked against the bytes the
// file really holds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace sl::wav {

inline std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline std::uint16_t Le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

// Closes the descriptor on every path out.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// pread of exactly n bytes at offset, retried after interruptions; false
// on a short read or an error.
inline bool ReadAt(int fd, void* buffer, std::size_t n, std::uint64_t offset) {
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

// The bytes of an open file.
struct FdSource {
    int fd;
    bool Read(void* buffer, std::size_t n, std::uint64_t offset) const { return ReadAt(fd, buffer, n, offset); }
};

// `size` bytes at `bytes`, which the caller keeps alive.
struct BytesSource {
    const std::uint8_t* bytes;
    std::uint64_t size;
    bool Read(void* buffer, std::size_t n, std::uint64_t offset) const {
        if (offset > size || n > size - offset) return false;
        std::memcpy(buffer, bytes + offset, n);
        return true;
    }
};

inline bool IsFourCc(const std::uint8_t* p) {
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
template <class Source>
bool FindChunk(const Source& src, std::uint64_t fileSize, std::uint64_t from, const char* id, Chunk& found,
               std::uint64_t* next = nullptr) {
    std::uint64_t pos = from;
    while (pos + 8 <= fileSize) {
        std::uint8_t head[8];
        if (!src.Read(head, 8, pos)) return false;
        const std::uint64_t size = Le32(head + 4);
        const std::uint64_t body = pos + 8;
        std::uint64_t after = body + size;
        if (size & 1) {
            after += 1;
            std::uint8_t probe[4];
            if (body + size + 4 <= fileSize && src.Read(probe, 4, body + size) && IsFourCc(probe)) {
                std::uint8_t padded[4];
                if (!(after + 4 <= fileSize && src.Read(padded, 4, after) && IsFourCc(padded))) after -= 1;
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

// A regular file opened for reading (a FIFO or a device must not block the
// open: it is refused right after); -1 otherwise.
inline int OpenRegular(const char* name, std::uint64_t& size) {
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, 0);
    size = std::uint64_t(st.st_size);
    return fd;
}

struct Format {
    std::uint16_t tag = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    // PCM in the widths and channel counts the buffer holds.
    bool Held() const { return tag == 1 && (bits == 8 || bits == 16) && (channels == 1 || channels == 2); }
};

// The format record of a RIFF WAVE form; `afterFmt` receives where the
// chunk after it starts. False when the file is no RIFF WAVE form or has no
// whole "fmt " record.
template <class Source>
bool ReadFormat(const Source& src, std::uint64_t fileSize, Format& f, std::uint64_t& afterFmt) {
    std::uint8_t riff[12];
    if (fileSize < 12 || !src.Read(riff, 12, 0)) return false;
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return false;
    Chunk fmt;
    if (!FindChunk(src, fileSize, 12, "fmt ", fmt, &afterFmt)) return false;
    std::uint8_t record[16];
    if (fmt.declared < 16 || fmt.present < 16 || !src.Read(record, 16, fmt.body)) return false;
    f.tag = Le16(record);
    f.channels = Le16(record + 2);
    f.rate = Le32(record + 4);
    f.bits = Le16(record + 14);
    return true;
}

// Whether `path` is a regular RIFF WAVE file whose format record declares
// what the reader takes (PCM, 8 or 16 bits, 1 or 2 channels). When Read
// refuses such a file, it is damaged.
inline bool DeclaresHeldFormat(const char* name) {
    Fd file;
    std::uint64_t fileSize = 0, afterFmt = 0;
    Format f;
    file.fd = name ? OpenRegular(name, fileSize) : -1;
    return file.fd >= 0 && ReadFormat(FdSource{file.fd}, fileSize, f, afterFmt) && f.Held();
}

// What a WAV file in memory holds for the reader.
enum class HeldSamples {
    Other,    // no RIFF WAVE form of a format the reader takes: another program's form
    Damaged,  // the reader's own format, but no rate or no data chunk
    Found,    // `data` locates the samples (its `present` bytes)
};

inline HeldSamples FindHeldSamples(const std::uint8_t* bytes, std::uint64_t size, Format& f, Chunk& data) {
    const BytesSource src{bytes, size};
    std::uint64_t afterFmt = 0;
    if (!ReadFormat(src, size, f, afterFmt) || !f.Held()) return HeldSamples::Other;
    if (f.rate == 0 || !FindChunk(src, size, afterFmt, "data", data)) return HeldSamples::Damaged;
    return HeldSamples::Found;
}

}  // namespace sl::wav
