// MPEG audio through libmpg123. The stream's length is found by a scan of
// every frame header first (a header tells only an estimate, or nothing when
// a VBR stream has no Xing frame), and the stream is then decoded to its real
// end, with the encoder's delay and padding removed where the LAME frame
// states them.
#include <mpg123.h>

#include <algorithm>
#include <memory>
#include <vector>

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

}  // namespace

Outcome ReadMp3(const Source& src, WaveData& out, const Run& run) {
    Handle m;
    int error = MPG123_OK;
    m.h = mpg123_new(nullptr, &error);
    if (!m.h) return Outcome::NoMemory;
    mpg123_param(m.h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
    mpg123_param(m.h, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0);
    // Floats at every rate the stream may have: the conversion to 16 bits is
    // the one of every other lossy codec here.
    mpg123_format_none(m.h);
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    for (std::size_t i = 0; i < count; ++i)
        mpg123_format(m.h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

    if (mpg123_open_fd(m.h, src.fd) != MPG123_OK || mpg123_scan(m.h) != MPG123_OK) return Outcome::Damaged;
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(m.h, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels < 1 || channels > 2 ||
        encoding != MPG123_ENC_FLOAT_32)
        return Outcome::Damaged;
    const off_t length = mpg123_length(m.h);

    GrowingBlock block(out, 16, std::uint16_t(channels), std::uint32_t(rate), length > 0 ? std::uint64_t(length) : 0);
    std::vector<float> chunk(std::size_t(channels) * 16384);
    std::uint64_t done = 0;
    for (;;) {
        if (run.Cancelled()) return Outcome::Cancelled;
        std::size_t bytes = 0;
        const int r = mpg123_read(m.h, chunk.data(), chunk.size() * sizeof(float), &bytes);
        const std::uint64_t frames = bytes / (sizeof(float) * std::size_t(channels));
        if (frames > 0) {
            std::uint8_t* to = block.Room(done, frames);
            if (!to) return Outcome::NoMemory;
            for (std::size_t i = 0; i < frames * std::size_t(channels); ++i, to += 2) Store16(to, Float16(chunk[i]));
            done += frames;
            if (run.control.progress && length > 0) ReportProgress(std::min<std::uint64_t>(done, length), length);
        }
        if (r == MPG123_DONE) break;
        if (r == MPG123_NEW_FORMAT) {
            long nowRate = 0;
            int nowChannels = 0, nowEncoding = 0;
            mpg123_getformat(m.h, &nowRate, &nowChannels, &nowEncoding);
            if (nowRate != rate || nowChannels != channels) return Outcome::Damaged;  // one buffer, one format
            continue;
        }
        if (r != MPG123_OK) return Outcome::Damaged;
    }
    if (done == 0) return Outcome::Damaged;
    block.Finish(done);
    return Outcome::Loaded;
}

}  // namespace sl::import
