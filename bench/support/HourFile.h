#pragma once
// One hour of noise at 44.1 kHz in a given stored format, as a buffer and as
// a WAV file written by WaveData::Write (then read once into the page
// cache), each made once per process. The
// files live in a directory of this process, removed at its exit.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "core/WaveData.h"

namespace bench {

constexpr std::uint32_t kHour = 44100u * 3600;

// Bytes without a period (a linear congruential generator's high bits).
inline void Noise(std::uint8_t* p, std::size_t n) {
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        p[i] = std::uint8_t(x >> 24);
    }
}

// The process's directory for benchmark files (in $TMPDIR, else /tmp).
inline const std::string& BenchDir() {
    struct Dir {
        std::string path;
        Dir() {
            const char* tmp = std::getenv("TMPDIR");
            std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/sonolith-bench-XXXXXX";
            if (!::mkdtemp(name.data())) std::abort();
            path = name;
        }
        ~Dir() { std::system(("rm -rf --one-file-system '" + path + "'").c_str()); }
    };
    static const Dir dir;
    return dir.path;
}

// Reads a file through once, so that it lies in the page cache as a file
// just recorded or copied does (a save writes past the cache).
inline void IntoPageCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) std::abort();
    static thread_local std::uint8_t piece[1 << 20];
    while (::read(fd, piece, sizeof piece) > 0) {
    }
    ::close(fd);
}

// The hour of noise in `bits` and `channels` into w.
inline void MakeHourOfNoise(WaveData& w, std::uint16_t bits, std::uint16_t channels) {
    if (!w.Make(kHour, bits, channels, 44100)) std::abort();
    Noise(w.data, std::size_t(w.ByteSize()));
}

// That hour, kept for the process.
inline WaveData& HourOfNoise(std::uint16_t bits, std::uint16_t channels) {
    static std::map<std::pair<int, int>, WaveData*> made;
    WaveData*& w = made[{bits, channels}];
    if (!w) {
        w = new WaveData;
        MakeHourOfNoise(*w, bits, channels);
    }
    return *w;
}

// That hour as a WAV file (44-byte header, then the samples), written once;
// the buffer it was written from is not kept.
inline const std::string& HourFile(std::uint16_t bits, std::uint16_t channels) {
    static std::map<std::pair<int, int>, std::string> made;
    std::string& path = made[{bits, channels}];
    if (path.empty()) {
        path = BenchDir() + "/hour" + std::to_string(bits) + "x" + std::to_string(channels) + ".wav";
        WaveData w;
        MakeHourOfNoise(w, bits, channels);
        if (!w.Write(path.c_str())) std::abort();
        IntoPageCache(path);
    }
    return path;
}

}  // namespace bench
