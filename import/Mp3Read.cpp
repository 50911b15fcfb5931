// MPEG audio through libmpg123. The stream's length is found by a scan of
// every frame header first (a header tells only an estimate, or nothing when
// a VBR stream has no Xing frame), and the stream is then decoded to its real
// end, with the encoder's delay and padding removed where the LAME frame
// states them. With the scan's frame index, libmpg123 seeks to the sample and
// decodes from there exactly what a decode from the start gives: sections
// are decoded on every core, each by a handle (and descriptor) of its own.
#include <fcntl.h>
#include <mpg123.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "core/Parallel.h"
#include "core/WavFile.h"
#include "core/WaveData.h"
#include "import/Decode.h"
#include "platform/Progress.h"

namespace sl::import {
namespace {

struct Handle {
    mpg123_handle* h = nullptr;
    ~Handle() {
        if (!h) return;
        mpg123_close(h);
        mpg123_delete(h);
    }
};

// A handle on fd giving floats at every rate the stream may have (the
// conversion to 16 bits is then the one of every other lossy codec here).
bool Open(Handle& m, int fd) {
    int error = MPG123_OK;
    m.h = mpg123_new(nullptr, &error);
    if (!m.h) return false;
    mpg123_param(m.h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
    mpg123_param(m.h, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0);
    mpg123_format_none(m.h);
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    for (std::size_t i = 0; i < count; ++i)
        mpg123_format(m.h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    return mpg123_open_fd(m.h, fd) == MPG123_OK;
}

struct Format {
    long rate = 0;
    int channels = 0;
};

// Decodes up to `most` frames from the handle's position into room(at, n),
// frame `at` first; the frames decoded in `done`.
template <typename RoomFn>
Outcome Pump(mpg123_handle* h, const Format& f, std::uint64_t at, std::uint64_t most, RoomFn&& room, const Run& run,
             std::uint64_t length, std::uint64_t& done) {
    std::vector<float> chunk(std::size_t(f.channels) * 16384);
    done = 0;
    while (done < most) {
        if (run.Cancelled()) return Outcome::Cancelled;
        std::size_t bytes = 0;
        const int r = mpg123_read(h, chunk.data(), chunk.size() * sizeof(float), &bytes);
        const std::uint64_t frames =
            std::min<std::uint64_t>(bytes / (sizeof(float) * std::size_t(f.channels)), most - done);
        if (frames > 0) {
            std::uint8_t* to = room(at + done, frames);
            if (!to) return Outcome::NoMemory;
            for (std::size_t i = 0; i < frames * std::size_t(f.channels); ++i, to += 2) Store16(to, Float16(chunk[i]));
            done += frames;
            if (length > 0) ReportProgress(std::min(done, length), length);
        }
        if (r == MPG123_DONE) break;
        if (r == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(h, &rate, &channels, &encoding);
            if (rate != f.rate || channels != f.channels) return Outcome::Damaged;  // one buffer, one format
            continue;
        }
        if (r != MPG123_OK) return Outcome::Damaged;
    }
    return Outcome::Loaded;
}

}  // namespace

Outcome ReadMp3(const Source& src, WaveData& out, const Run& run) {
    Handle m;
    if (!Open(m, src.fd) || mpg123_scan(m.h) != MPG123_OK) return Outcome::Damaged;
    Format f;
    int encoding = 0;
    if (mpg123_getformat(m.h, &f.rate, &f.channels, &encoding) != MPG123_OK || f.rate <= 0 || f.channels < 1 ||
        f.channels > 2 || encoding != MPG123_ENC_FLOAT_32)
        return Outcome::Damaged;
    const off_t scanned = mpg123_length(m.h);
    const std::uint64_t length = scanned > 0 ? std::uint64_t(scanned) : 0;

    off_t* offsets = nullptr;
    off_t step = 0;
    std::size_t fill = 0;
    if (ParallelThreads() > 1 && Plausible(length, std::uint64_t(f.channels) * 2, src.size) > 0 &&
        mpg123_index(m.h, &offsets, &step, &fill) == MPG123_OK && fill > 0 &&
        MakeExact(out, length, 16, std::uint16_t(f.channels), std::uint32_t(f.rate))) {
        const std::uint64_t frameBytes = std::uint64_t(f.channels) * 2;
        std::atomic<Outcome> outcome{Outcome::Loaded};
        ParallelFor(
            length, std::max<std::uint64_t>(1, kSectionBytes / frameBytes),
            [&](std::uint64_t b, std::uint64_t e) {
                wav::Fd file;
                Handle h;
                std::uint64_t done = 0;
                Outcome o = Outcome::Damaged;
                file.fd = ::open(src.path, O_RDONLY | O_CLOEXEC);
                if (file.fd >= 0 && Open(h, file.fd) && mpg123_set_index(h.h, offsets, step, fill) == MPG123_OK &&
                    mpg123_seek(h.h, off_t(b), SEEK_SET) == off_t(b))
                    o = Pump(
                        h.h, f, b, e - b,
                        [&](std::uint64_t at, std::uint64_t n) {
                            return at + n <= e ? out.data + at * frameBytes : nullptr;
                        },
                        run, 0, done);
                if (o == Outcome::Loaded && done != e - b) o = Outcome::Damaged;
                if (o != Outcome::Loaded) outcome = o;
            },
            run.control.progress);
        if (outcome == Outcome::Loaded || outcome == Outcome::Cancelled) return outcome;
        // Frames the scan counted but that do not decode: the stream from its start tells.
        if (mpg123_seek(m.h, 0, SEEK_SET) != 0) return Outcome::Damaged;
    }

    GrowingBlock block(out, 16, std::uint16_t(f.channels), std::uint32_t(f.rate), length);
    std::uint64_t done = 0;
    const Outcome o = Pump(
        m.h, f, 0, ~std::uint64_t(0), [&](std::uint64_t at, std::uint64_t n) { return block.Room(at, n); }, run,
        run.control.progress ? length : 0, done);
    if (o != Outcome::Loaded) return o;
    if (done == 0) return Outcome::Damaged;
    block.Finish(done);
    return Outcome::Loaded;
}

}  // namespace sl::import
