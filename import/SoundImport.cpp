#include "import/SoundImport.h"

#include <sndfile.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/WavFile.h"
#include "core/WaveData.h"
#include "platform/ReplaceFile.h"

namespace sl {

namespace {

static_assert(std::endian::native == std::endian::little, "the block is stored little-endian");

constexpr sf_count_t kChunkFrames = 16384;

struct SndFile {
    SNDFILE* f = nullptr;
    ~SndFile() {
        if (f) sf_close(f);
    }
};

// How libsndfile's samples reach 16 bits.
enum class Path {
    Short,  // 8 or 16 bits of information (also the companded and ADPCM codecs)
    Wide,   // integers wider than 16 bits, read left-justified in 32 bits
    Float,  // floats and the lossy codecs
};

Path PathOf(int subtype) {
    switch (subtype) {
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_DWVW_24:
    case SF_FORMAT_DWVW_N:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_ALAC_32: return Path::Wide;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III: return Path::Float;
    default: return Path::Short;
    }
}

bool IsEightBit(int subtype) { return subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8; }

// Samples the buffer holds as they are: 8 or 16 bits of plain PCM (any
// container, FLAC included), one or two channels.
bool HeldExactly(int subtype, int channels) {
    return (IsEightBit(subtype) || subtype == SF_FORMAT_PCM_16) && channels <= 2;
}

// Left-justified 32-bit sample to 16 bits: nearest, halves up, clamped at the top.
inline std::int16_t Wide16(std::int32_t s) {
    if (s > 0x7FFF7FFF) return 32767;
    return std::int16_t((s + 0x8000) >> 16);
}

// Full scale +-1.0 to 16 bits: nearest, halves up, clamped.
inline std::int16_t Float16(double x) {
    const double v = std::floor(x * 32768.0 + 0.5);
    if (!(v > -32768.0)) return -32768;  // NaN too
    if (v > 32767.0) return 32767;
    return std::int16_t(v);
}

inline void Store16(std::uint8_t* p, std::int16_t v) { std::memcpy(p, &v, 2); }

// Reads every frame into w's block (already made), w.channels of the file's
// channels from `first` on; false on a short or failed read. An MPEG
// stream's frame count is only an estimate: there the frames decoded without
// an error are the length.
template <typename T, typename ReadFn, typename ConvFn>
bool Decode(SNDFILE* f, WaveData& w, int fileChannels, int first, sf_count_t frames, bool estimated, ReadFn read,
            ConvFn convert) {
    const int keep = w.channels;
    // A chunk of at most a million samples, however many channels the file has.
    const sf_count_t chunkFrames =
        std::max<sf_count_t>(1, std::min<sf_count_t>(kChunkFrames, (1 << 20) / fileChannels));
    std::vector<T> chunk(std::size_t(chunkFrames) * std::size_t(fileChannels));
    std::uint8_t* out = w.data;
    const std::size_t step = w.bits / 8;
    sf_count_t done = 0;
    while (done < frames) {
        const sf_count_t want = std::min(chunkFrames, frames - done);
        const sf_count_t got = read(f, chunk.data(), want);
        if (got <= 0) break;
        const T* in = chunk.data() + first;
        for (sf_count_t i = 0; i < got; ++i, in += fileChannels)
            for (int c = 0; c < keep; ++c, out += step) convert(out, in[c]);
        done += got;
        if (got < want) break;
    }
    if (sf_error(f) != SF_ERR_NO_ERROR || done == 0 || (done < frames && !estimated)) return false;
    w.length = std::uint32_t(done);
    return true;
}

// What an opened file gives: its frames, rate and the buffer's width. False
// when libsndfile gave no usable stream.
bool ShapeOf(const SF_INFO& info, ClipShape& shape) {
    if (info.channels < 1 || info.samplerate <= 0 || info.frames <= 0 || info.frames > 0xFFFFFFFFll) return false;
    shape.frames = std::uint32_t(info.frames);
    shape.rate = std::uint32_t(info.samplerate);
    shape.bits = IsEightBit(info.format & SF_FORMAT_SUBMASK) ? 8 : 16;
    return true;
}

// Decodes channels first..first + keep - 1 of an opened file into `w`.
ImportKind DecodeOpened(SNDFILE* f, const SF_INFO& info, const ClipShape& shape, int first, std::uint16_t keep,
                        WaveData& w) {
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    const bool estimated = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
    if (!w.Make(shape.frames, shape.bits, keep, shape.rate) || !w.data) {
        std::free(w.data);
        w.data = nullptr;
        return ImportKind::Refused;
    }

    bool ok = false;
    if (shape.bits == 8) {
        ok = Decode<short>(f, w, info.channels, first, info.frames, estimated, sf_readf_short,
                           [](std::uint8_t* p, short s) { *p = std::uint8_t((s >> 8) + 128); });
    } else {
        switch (PathOf(subtype)) {
        case Path::Short:
            ok = Decode<short>(f, w, info.channels, first, info.frames, estimated, sf_readf_short,
                               [](std::uint8_t* p, short s) { Store16(p, s); });
            break;
        case Path::Wide:
            ok = Decode<int>(f, w, info.channels, first, info.frames, estimated, sf_readf_int,
                             [](std::uint8_t* p, int s) { Store16(p, Wide16(s)); });
            break;
        case Path::Float:
            sf_command(f, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
            ok = Decode<double>(f, w, info.channels, first, info.frames, estimated, sf_readf_double,
                                [](std::uint8_t* p, double x) { Store16(p, Float16(x)); });
            break;
        }
    }
    if (!ok) {
        std::free(w.data);
        w.data = nullptr;
        return ImportKind::Unsupported;
    }
    return HeldExactly(subtype, info.channels) ? ImportKind::Exact : ImportKind::Reduced;
}

// libsndfile reading bytes in memory.
struct MemoryFile {
    const std::uint8_t* bytes;
    sf_count_t size;
    sf_count_t at = 0;

    static SF_VIRTUAL_IO Io() {
        SF_VIRTUAL_IO io{};
        io.get_filelen = [](void* self) { return static_cast<MemoryFile*>(self)->size; };
        io.seek = [](sf_count_t offset, int whence, void* self) {
            auto* m = static_cast<MemoryFile*>(self);
            const sf_count_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->size : 0;
            if (offset < -base || offset > m->size - base) return sf_count_t(-1);
            m->at = base + offset;
            return m->at;
        };
        io.read = [](void* out, sf_count_t n, void* self) {
            auto* m = static_cast<MemoryFile*>(self);
            const sf_count_t count = std::max<sf_count_t>(0, std::min(n, m->size - m->at));
            if (count > 0) std::memcpy(out, m->bytes + m->at, std::size_t(count));
            m->at += count;
            return count;
        };
        io.write = [](const void*, sf_count_t, void*) { return sf_count_t(0); };
        io.tell = [](void* self) { return static_cast<MemoryFile*>(self)->at; };
        return io;
    }
};

}  // namespace

ImportKind ImportSound(WaveData& w, const char* path) {
    if (!path) return ImportKind::Refused;
    if (w.Read(path)) return ImportKind::Native;

    struct stat st {};
    // A file of the reader's own format that it refused is damaged, and
    // salvaging it could let Save write less over it.
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || wav::DeclaresHeldFormat(path)) return ImportKind::Refused;

    SF_INFO info{};
    SndFile file;
    file.f = sf_open(path, SFM_READ, &info);
    ClipShape shape;
    if (!file.f || !ShapeOf(info, shape)) return ImportKind::Unsupported;
    return DecodeOpened(file.f, info, shape, 0, std::uint16_t(std::min(info.channels, 2)), w);
}

ImportKind ImportClip(const void* bytes, std::size_t size, std::uint16_t channel,
                      const std::function<bool(const ClipShape&)>& accept, WaveData& clip) {
    std::free(clip.data);
    clip.data = nullptr;
    if (!bytes) size = 0;
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    wav::Format f;
    wav::Chunk data;
    switch (wav::FindHeldSamples(p, size, f, data)) {
    case wav::HeldSamples::Damaged: return ImportKind::Refused;
    case wav::HeldSamples::Found: {
        const std::size_t bps = f.bits / 8, stride = bps * f.channels;
        const std::uint64_t frames = data.present / stride;
        const ClipShape shape{std::uint32_t(frames), f.rate, f.bits};
        if (frames == 0 || frames > 0xFFFFFFFFull || (accept && !accept(shape))) return ImportKind::Refused;
        if (!clip.Make(shape.frames, f.bits, 1, f.rate) || !clip.data) {
            std::free(clip.data);
            clip.data = nullptr;
            return ImportKind::Refused;
        }
        const std::uint8_t* in = p + data.body + std::min<std::size_t>(channel, f.channels - 1) * bps;
        if (f.channels == 1)
            std::memcpy(clip.data, in, std::size_t(frames) * bps);
        else
            for (std::size_t i = 0; i < frames; ++i, in += stride) std::memcpy(clip.data + i * bps, in, bps);
        return ImportKind::Native;
    }
    case wav::HeldSamples::Other: break;
    }

    MemoryFile memory{p, sf_count_t(std::min<std::uint64_t>(size, std::uint64_t(INT64_MAX)))};
    SF_VIRTUAL_IO io = MemoryFile::Io();
    SF_INFO info{};
    SndFile file;
    file.f = sf_open_virtual(&io, SFM_READ, &info, &memory);
    ClipShape shape;
    if (!file.f || !ShapeOf(info, shape)) return ImportKind::Unsupported;
    if (accept && !accept(shape)) return ImportKind::Refused;
    return DecodeOpened(file.f, info, shape, std::min<int>(channel, info.channels - 1), 1, clip);
}

bool IsFlacName(const std::string& path) {
    return path.size() >= 5 && ::strcasecmp(path.c_str() + path.size() - 5, ".flac") == 0;
}

bool WriteSound(WaveData& w, const char* path) {
    if (!path) return false;
    if (!IsFlacName(path)) return w.Write(path);
    if ((w.bits != 8 && w.bits != 16) || w.channels < 1 || w.channels > 2 || w.rate == 0 || (!w.data && w.length > 0))
        return false;

    return ReplaceFileAtomically(path, [&w](int fd) {
        SF_INFO info{};
        info.samplerate = int(w.rate);
        info.channels = w.channels;
        info.format = SF_FORMAT_FLAC | (w.bits == 8 ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_16);
        if (!sf_format_check(&info)) return false;
        SndFile file;
        file.f = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
        if (!file.f) return false;
        std::vector<short> chunk(std::size_t(kChunkFrames) * w.channels);
        const std::size_t step = w.bits / 8;
        const std::uint8_t* in = w.data;
        for (sf_count_t done = 0; done < sf_count_t(w.length);) {
            const sf_count_t n = std::min(kChunkFrames, sf_count_t(w.length) - done);
            const std::size_t samples = std::size_t(n) * w.channels;
            if (step == 2) {
                std::memcpy(chunk.data(), in, samples * 2);
            } else {
                for (std::size_t i = 0; i < samples; ++i) chunk[i] = short((int(in[i]) - 128) * 256);
            }
            if (sf_writef_short(file.f, chunk.data(), n) != n) return false;
            in += samples * step;
            done += n;
        }
        // Closing writes the stream header; its failure is a failed write.
        const int closed = sf_close(file.f);
        file.f = nullptr;
        return closed == 0;
    });
}

#define SL_IMPORT_PATTERNS \
    "*.wav *.wave *.flac *.aif *.aiff *.aifc *.ogg *.oga *.opus *.mp3 *.w64 *.rf64 *.caf *.au *.snd"

const char* ImportPatterns() { return SL_IMPORT_PATTERNS; }

const char* ImportFilter() { return "音声ファイル (" SL_IMPORT_PATTERNS ")"; }

}  // namespace sl
