// Everything else libsndfile reads (Ogg Vorbis and Opus, CAF, AU, the
// companded and ADPCM codecs, ...), from its start to its end on one thread.
// Integers come left-justified in 32 bits, floats and lossy codecs as doubles.
#include <algorithm>
#include <vector>

#include "core/WaveData.h"
#include "import/Decode.h"
#include "platform/Progress.h"

namespace sl::import {
namespace {

bool ReadsAsFloat(int subtype) {
    switch (subtype) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III: return true;
    default: return false;
    }
}

bool IsEightBit(int subtype) { return subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8; }

template <typename T, typename ReadFn, typename ConvFn>
Outcome Decode(SNDFILE* f, const SF_INFO& info, GrowingBlock& block, const Run& run, std::uint64_t& done, ReadFn read,
               ConvFn convert) {
    const int fileChannels = info.channels, keep = BufferChannels(info.channels);
    const std::size_t step = IsEightBit(info.format & SF_FORMAT_SUBMASK) ? 1 : 2;
    // A chunk of at most a million samples, however many channels the file has.
    const sf_count_t chunkFrames = std::max<sf_count_t>(1, std::min<sf_count_t>(16384, (1 << 20) / fileChannels));
    std::vector<T> chunk(std::size_t(chunkFrames) * std::size_t(fileChannels));
    const bool report = run.control.progress && info.frames > 0;
    for (;;) {
        if (run.Cancelled()) return Outcome::Cancelled;
        const sf_count_t got = read(f, chunk.data(), chunkFrames);
        if (got <= 0) break;
        std::uint8_t* out = block.Room(done, std::uint64_t(got));
        if (!out) return Outcome::NoMemory;
        const T* in = chunk.data();
        for (sf_count_t i = 0; i < got; ++i, in += fileChannels)
            for (int c = 0; c < keep; ++c, out += step) convert(out, in[c]);
        done += std::uint64_t(got);
        if (report)
            ReportProgress(std::min<std::uint64_t>(done, std::uint64_t(info.frames)), std::uint64_t(info.frames));
    }
    return sf_error(f) == SF_ERR_NO_ERROR ? Outcome::Loaded : Outcome::Damaged;
}

}  // namespace

Outcome ReadWithSndfile(const Source& src, SNDFILE* f, const SF_INFO& info, WaveData& out, const Run& run) {
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    const bool eight = IsEightBit(subtype);
    // The frame count is a claim (and only an estimate for some codecs): a
    // first step of the block at most.
    const std::uint16_t bits = eight ? 8 : 16, channels = BufferChannels(info.channels);
    GrowingBlock block(out, bits, channels, std::uint32_t(info.samplerate),
                       info.frames > 0 ? Plausible(std::uint64_t(info.frames), channels * (bits / 8u), src.size) : 0);
    std::uint64_t done = 0;
    Outcome o;
    if (ReadsAsFloat(subtype)) {
        sf_command(f, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
        o = Decode<double>(f, info, block, run, done, sf_readf_double,
                           [](std::uint8_t* p, double x) { Store16(p, Float16(x)); });
    } else {
        o = Decode<int>(f, info, block, run, done, sf_readf_int,
                        [eight](std::uint8_t* p, int s) { StoreLeft(p, eight ? 8 : 16, s); });
    }
    if (o != Outcome::Loaded) return o;
    // Fewer frames than declared: the file ends early (only an estimate may be off).
    const int type = info.format & SF_FORMAT_TYPEMASK;
    if (done == 0 || (done < std::uint64_t(info.frames) && type != SF_FORMAT_MPEG)) return Outcome::Damaged;
    block.Finish(done);
    return Outcome::Loaded;
}

}  // namespace sl::import
