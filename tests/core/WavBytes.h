#pragma once
// Byte-by-byte builders of RIFF files for the tests, and small file helpers.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace wavtest {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
inline void Put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
// Byte by byte: GCC 12 warns falsely about a range insert into a vector here.
inline void PutId(Bytes& b, const char* id) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(id[i]));
}

// One chunk: id, size (declared, may lie), body bytes, and the pad byte when asked.
inline Bytes Chunk(const char* id, const Bytes& body, bool pad = true, std::int64_t declared = -1) {
    Bytes b;
    PutId(b, id);
    Put32(b, declared < 0 ? std::uint32_t(body.size()) : std::uint32_t(declared));
    b.insert(b.end(), body.begin(), body.end());
    if (pad && (body.size() & 1)) b.push_back(0);
    return b;
}

inline Bytes Fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                 std::size_t extra = 0) {
    Bytes b;
    Put16(b, tag);
    Put16(b, channels);
    Put32(b, rate);
    Put32(b, rate * channels * (bits / 8));
    Put16(b, std::uint16_t(channels * (bits / 8)));
    Put16(b, bits);
    b.insert(b.end(), extra, 0);
    return b;
}

// "RIFF" size "WAVE" followed by the given chunks; riffSize < 0 gives the true size.
inline Bytes Riff(const std::vector<Bytes>& chunks, std::int64_t riffSize = -1) {
    Bytes body;
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    PutId(b, "RIFF");
    Put32(b, riffSize < 0 ? std::uint32_t(body.size() + 4) : std::uint32_t(riffSize));
    PutId(b, "WAVE");
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Little-endian sample bytes of signed `values`, `bytes` (1 to 4) each.
inline Bytes Samples(std::initializer_list<std::int32_t> values, int bytes) {
    Bytes b;
    for (std::int32_t v : values)
        for (int i = 0; i < bytes; ++i) b.push_back(std::uint8_t(std::uint32_t(v) >> (8 * i)));
    return b;
}

// A WAV file of a format record and its samples.
inline Bytes Wav(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                 const Bytes& samples) {
    return Riff({Chunk("fmt ", Fmt(tag, channels, rate, bits)), Chunk("data", samples)});
}

// Little-endian sample bytes wrapped in a hand-made header:
// WAVE_FORMAT_EXTENSIBLE (PCM) or RF64, which sox does not write for these.
inline Bytes Extensible(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, const Bytes& samples) {
    Bytes fmt = Fmt(0xFFFE, channels, rate, bits);
    Put16(fmt, 22);
    Put16(fmt, bits);
    Put32(fmt, channels == 1 ? 4 : 3);
    const std::uint8_t pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    fmt.insert(fmt.end(), pcm, pcm + 16);
    return Riff({Chunk("fmt ", fmt), Chunk("data", samples)});
}

inline Bytes Rf64(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, const Bytes& samples) {
    Bytes ds64;
    const std::uint64_t riff = 4 + (8 + 28) + (8 + 16) + 8 + samples.size();
    const std::uint64_t frames = samples.size() / (channels * (bits / 8));
    for (std::uint64_t v : {riff, std::uint64_t(samples.size()), frames}) {
        Put32(ds64, std::uint32_t(v));
        Put32(ds64, std::uint32_t(v >> 32));
    }
    Put32(ds64, 0);
    Bytes b = Riff(
        {Chunk("ds64", ds64), Chunk("fmt ", Fmt(1, channels, rate, bits)), Chunk("data", samples, true, 0xFFFFFFFF)},
        0xFFFFFFFF);
    std::memcpy(b.data(), "RF64", 4);
    return b;
}

inline Bytes Ramp(std::size_t n, std::uint8_t seed = 1) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed + i * 7);
    return b;
}

// A directory removed with its files at the end of the test.
class TempDir {
public:
    TempDir() {
        char name[] = "/tmp/sonolith-test-XXXXXX";
        path_ = ::mkdtemp(name);
    }
    ~TempDir() { std::system(("rm -rf --one-file-system '" + path_ + "'").c_str()); }
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Output of a command line; exit status in *status.
inline std::string Shell(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    const int rc = ::pclose(p);
    if (status) *status = rc;
    return out;
}

// Runs f in a child process that ends after `seconds` at the latest; its
// exit status, or -1 when it had to be stopped (or died otherwise).
template <class F>
int InChild(F&& f, unsigned seconds = 10) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(seconds);
        ::_exit(f());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr uid_t kNobody = 65534;

// Runs f as the user and group nobody (tests run as root, which every
// permission check lets through); 99 when the process cannot become nobody.
template <class F>
int AsNobody(F&& f) {
    return InChild([&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return 99;
        return f();
    });
}

}  // namespace wavtest
