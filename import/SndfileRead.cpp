// Everything else libsndfile reads (Ogg Vorbis and Opus, CAF, AU, the
// companded and ADPCM codecs, ...). Integers come left-justified in 32 bits,
// floats and lossy codecs as doubles. Where libsndfile's seek is exact and
// its samples after a seek are those of a decode from the start (plain and
// companded samples, Vorbis), sections are read on every core by handles of
// their own; the rest goes from its start to its end on one thread.
#include <algorithm>
#include <atomic>
#include <vector>

#include "core/Parallel.h"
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

bool SeeksExactly(int subtype) {
    switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_VORBIS: return true;
    default: return false;
    }
}

bool IsEightBit(int subtype) { return subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8; }

struct SndFile {
    SNDFILE* f = nullptr;
    ~SndFile() {
        if (f) sf_close(f);
    }
};

// Which channels go into the buffer: `keep` from `first` on.
struct Channels {
    int first, keep;
};

// Reads up to `most` frames from f's position into room(at, n), frame `at`
// first; the frames read in `done`. Reports the progress against the
// declared frames where `report`.
template <typename T, typename RoomFn>
Outcome Pump(SNDFILE* f, const SF_INFO& info, Channels ch, std::uint64_t at, std::uint64_t most, RoomFn&& room,
             const Run& run, bool report, std::uint64_t& done) {
    const int subtype = info.format & SF_FORMAT_SUBMASK, fileChannels = info.channels;
    const int keep = ch.keep, bits = IsEightBit(subtype) ? 8 : 16;
    // A chunk of at most a million samples, however many channels the file has.
    const sf_count_t chunkFrames = std::max<sf_count_t>(1, std::min<sf_count_t>(16384, (1 << 20) / fileChannels));
    std::vector<T> chunk(std::size_t(chunkFrames) * std::size_t(fileChannels));
    done = 0;
    while (done < most) {
        if (run.Cancelled()) return Outcome::Cancelled;
        const sf_count_t want = sf_count_t(std::min<std::uint64_t>(std::uint64_t(chunkFrames), most - done));
        sf_count_t got;
        if constexpr (sizeof(T) == sizeof(double))
            got = sf_readf_double(f, chunk.data(), want);
        else
            got = sf_readf_int(f, chunk.data(), want);
        if (got <= 0) break;
        std::uint8_t* out = room(at + done, std::uint64_t(got));
        if (!out) return Outcome::NoMemory;
        const T* in = chunk.data() + ch.first;
        for (sf_count_t i = 0; i < got; ++i, in += fileChannels) {
            for (int c = 0; c < keep; ++c) {
                if constexpr (sizeof(T) == sizeof(double)) {
                    Store16(out, Float16(in[c]));
                    out += 2;
                } else {
                    StoreLeft(out, bits, in[c]);
                    out += bits / 8;
                }
            }
        }
        done += std::uint64_t(got);
        if (report)
            ReportProgress(std::min<std::uint64_t>(done, std::uint64_t(info.frames)), std::uint64_t(info.frames));
    }
    return sf_error(f) == SF_ERR_NO_ERROR ? Outcome::Loaded : Outcome::Damaged;
}

template <typename RoomFn>
Outcome PumpAny(SNDFILE* f, const SF_INFO& info, Channels ch, std::uint64_t at, std::uint64_t most, RoomFn&& room,
                const Run& run, bool report, std::uint64_t& done) {
    if (ReadsAsFloat(info.format & SF_FORMAT_SUBMASK)) {
        sf_command(f, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
        return Pump<double>(f, info, ch, at, most, room, run, report, done);
    }
    return Pump<int>(f, info, ch, at, most, room, run, report, done);
}

// Sections of the declared frames, each through a handle of its own, into
// the block made for them. Loaded only when every section gave its frames.
Outcome InSections(const Source& src, const SF_INFO& info, WaveData& out, const Run& run) {
    const std::uint64_t frameBytes = std::uint64_t(out.channels) * (out.bits / 8);
    std::atomic<Outcome> outcome{Outcome::Loaded};
    ParallelFor(
        out.length, std::max<std::uint64_t>(1, kSectionBytes / (std::uint64_t(info.channels) * 4)),
        [&](std::uint64_t b, std::uint64_t e) {
            SF_INFO mine{};
            SndFile file;
            file.f = sf_open(src.path, SFM_READ, &mine);
            std::uint64_t done = 0;
            Outcome o = Outcome::Damaged;
            if (file.f && mine.frames == info.frames && sf_seek(file.f, sf_count_t(b), SEEK_SET) == sf_count_t(b))
                o = PumpAny(
                    file.f, mine, {0, out.channels}, b, e - b,
                    [&](std::uint64_t at, std::uint64_t n) {
                        return at + n <= e ? out.data + at * frameBytes : nullptr;
                    },
                    run, false, done);
            if (o == Outcome::Loaded && done != e - b) o = Outcome::Damaged;
            if (o != Outcome::Loaded) outcome = o;
        },
        run.control.progress);
    return outcome;
}

}  // namespace

Outcome ReadWithSndfile(const Source& src, SNDFILE* f, const SF_INFO& info, WaveData& out, const Run& run) {
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    const std::uint16_t bits = IsEightBit(subtype) ? 8 : 16, channels = BufferChannels(info.channels);
    const std::uint64_t declared = info.frames > 0 ? std::uint64_t(info.frames) : 0;
    const std::uint64_t plausible = Plausible(declared, channels * (bits / 8u), src.size);
    if (SeeksExactly(subtype) && ParallelThreads() > 1 && plausible > 0 &&
        MakeExact(out, plausible, bits, channels, std::uint32_t(info.samplerate))) {
        const Outcome o = InSections(src, info, out, run);
        if (o == Outcome::Loaded || o == Outcome::Cancelled) return o;
        // A file that ends early: how much it holds is found from its start.
    }

    return ReadOpened(f, info, 0, channels, plausible, out, run);
}

Outcome ReadOpened(SNDFILE* f, const SF_INFO& info, int first, std::uint16_t keep, std::uint64_t hint, WaveData& out,
                   const Run& run) {
    const std::uint16_t bits = IsEightBit(info.format & SF_FORMAT_SUBMASK) ? 8 : 16;
    const std::uint64_t declared = info.frames > 0 ? std::uint64_t(info.frames) : 0;
    GrowingBlock block(out, bits, keep, std::uint32_t(info.samplerate), hint);
    std::uint64_t done = 0;
    const Outcome o = PumpAny(
        f, info, {first, keep}, 0, ~std::uint64_t(0),
        [&](std::uint64_t at, std::uint64_t n) { return block.Room(at, n); }, run, run.control.progress && declared > 0,
        done);
    if (o != Outcome::Loaded) return o;
    // Fewer frames than declared: the file ends early (only an estimate may be off).
    const int type = info.format & SF_FORMAT_TYPEMASK;
    if (done == 0 || (done < declared && type != SF_FORMAT_MPEG)) return Outcome::Damaged;
    block.Finish(done);
    return Outcome::Loaded;
}

}  // namespace sl::import
