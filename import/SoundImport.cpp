/*
 * Loads a sound by offering it to one reader after another, and writes the buffer back as FLAC or
 * WAV. A path goes to WaveData::Read, then to the FLAC reader, and then the header libsndfile
 * finds picks the MP3, plain PCM or general reader. These readers answer with an Outcome, of which
 * NotMine passes the file on; KindOf turns the last one into the caller's ImportKind, with `exact`
 * carried beside it to tell Exact from Reduced. Path imports decode into a separate block that is
 * moved over on a load, while a clip in memory is decoded straight into the caller's buffer, which
 * is emptied on failure.
 */
#include "import/SoundImport.h"

#include <sndfile.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/Block.h"
#include "core/WavFile.h"
#include "core/WaveData.h"
#include "import/Decode.h"
#include "import/FlacWrite.h"
#include "platform/ReplaceFile.h"

namespace sl {

namespace {

using import::Outcome;

// Closes the handle on every return path; a failed open leaves null, which is skipped. A copy
// would close the same handle twice.
struct SndFile {
    SNDFILE* f = nullptr;
    ~SndFile() {
        if (f) sf_close(f);
    }
};

bool IsEightBit(int subtype) { return subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8; }

// Samples the buffer holds as they are: 8 or 16 bits of plain PCM (any
// container), one or two channels.
bool HeldExactly(int subtype, int channels) {
    // 16-bit stereo passes; 24-bit stereo loses width and 16-bit with six channels loses four of
    // them, so both fail.
    return (IsEightBit(subtype) || subtype == SF_FORMAT_PCM_16) && channels <= 2;
}

bool HasSuffix(const char* path, const char* suffix) {
    const std::size_t n = std::strlen(path), m = std::strlen(suffix);
    // The length test comes first because path + n - m would otherwise point before the string.
    // For "a.mp3", 5 - 4 = 1 and the comparison starts at the dot.
    return n >= m && ::strcasecmp(path + n - m, suffix) == 0;
}

// A file the editor's reader refused for its format, read into `out`.
Outcome ReadOther(const import::Source& src, WaveData& out, const import::Run& run, bool& exact) {
    // Only NotMine goes on to libsndfile, so a FLAC file found damaged or cancelled here is not
    // tried again by another reader.
    const Outcome flac = import::ReadFlac(src, out, run, exact);
    if (flac != Outcome::NotMine) return flac;

    SF_INFO info{};
    SndFile file;
    file.f = sf_open(src.path, SFM_READ, &info);
    if (!file.f) {
        // libsndfile knows no MPEG stream that starts with junk; libmpg123 looks further.
        if (HasSuffix(src.path, ".mp3") && import::ReadMp3(src, out, run) == Outcome::Loaded) return Outcome::Loaded;
        // Without a handle, sf_error(nullptr) tells why the open failed.
        return sf_error(nullptr) == SF_ERR_MALFORMED_FILE ? Outcome::Damaged : Outcome::Unsupported;
    }
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) return import::ReadMp3(src, out, run);
    // Pump divides by the channel count, so a zero must stop here.
    if (info.channels < 1 || info.samplerate <= 0) return Outcome::Damaged;
    const Outcome pcm = import::ReadPcm(src, info, out, run, exact);
    if (pcm != Outcome::NotMine) return pcm;
    // Set before the read is known to succeed, which does no harm: KindOf looks at it only for
    // Loaded.
    exact = HeldExactly(info.format & SF_FORMAT_SUBMASK, info.channels);
    return import::ReadWithSndfile(src, file.f, info, out, run);
}

ImportKind KindOf(Outcome o, bool exact) {
    switch (o) {
    case Outcome::Loaded: return exact ? ImportKind::Exact : ImportKind::Reduced;
    case Outcome::Cancelled: return ImportKind::Cancelled;
    case Outcome::Damaged: return ImportKind::Damaged;
    case Outcome::NoMemory: return ImportKind::Refused;
    case Outcome::NotMine:
    case Outcome::Unsupported: break;
    }
    return ImportKind::Unsupported;
}

// What an opened file gives: its frames, rate and the buffer's width. False
// when libsndfile gave no usable stream.
bool ShapeOf(const SF_INFO& info, ClipShape& shape) {
    // The upper bound keeps the cast below from wrapping: 4294967296 frames would become 0. On
    // false, `shape` is left untouched.
    if (info.channels < 1 || info.samplerate <= 0 || info.frames <= 0 || info.frames > 0xFFFFFFFFll) return false;
    shape.frames = std::uint32_t(info.frames);
    shape.rate = std::uint32_t(info.samplerate);
    shape.bits = IsEightBit(info.format & SF_FORMAT_SUBMASK) ? 8 : 16;
    return true;
}

// libsndfile reading bytes in memory.
struct MemoryFile {
    // Borrowed, not owned: the bytes and this object must outlive the SNDFILE, which reaches them
    // through the user pointer.
    const std::uint8_t* bytes;
    sf_count_t size;
    sf_count_t at = 0;

    static SF_VIRTUAL_IO Io() {
        SF_VIRTUAL_IO io{};
        io.get_filelen = [](void* self) { return static_cast<MemoryFile*>(self)->size; };
        io.seek = [](sf_count_t offset, int whence, void* self) {
            auto* m = static_cast<MemoryFile*>(self);
            const sf_count_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->size : 0;
            // Checked before adding, so a huge offset cannot overflow. With size 100 and SEEK_END,
            // -10 gives position 90, 0 gives the end itself, and 1 is rejected with the position
            // unchanged.
            if (offset < -base || offset > m->size - base) return sf_count_t(-1);
            m->at = base + offset;
            return m->at;
        };
        io.read = [](void* out, sf_count_t n, void* self) {
            auto* m = static_cast<MemoryFile*>(self);
            // Near the end the count is cut short: at 90 of 100 bytes, a request for 64 gets 10
            // and the next gets 0.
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

ImportKind ImportSound(WaveData& w, const char* path, const ImportControl& control) {
    if (!path) return ImportKind::Refused;
    const import::Run run{control};
    WaveData fresh;
    if (fresh.Read(path)) {
        if (run.Cancelled()) return ImportKind::Cancelled;
        MoveBlock(w, fresh);
        return ImportKind::Native;
    }
    // A file of the reader's own format that it refused is damaged, and
    // salvaging it could let Save write less over it.
    struct stat st {};
    // The order matters: st is meaningful only once stat has succeeded.
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || wav::DeclaresHeldFormat(path)) return ImportKind::Refused;
    wav::Fd file;
    std::uint64_t size = 0;
    file.fd = wav::OpenRegular(path, size);
    if (file.fd < 0) return ImportKind::Refused;

    bool exact = false;
    Outcome o = ReadOther({path, file.fd, size}, fresh, run, exact);
    // A cancel that came as the last section ended still leaves w alone.
    if (o == Outcome::Loaded && run.Cancelled()) o = Outcome::Cancelled;
    if (o == Outcome::Loaded) MoveBlock(w, fresh);
    return KindOf(o, exact);
}

ImportKind ImportSound(WaveData& w, const char* path) {
    // As the editor's reader: the old block goes first, so that the two are
    // never in memory together.
    std::free(w.data);
    // The overload called next leaves w alone on failure, so a pointer not cleared here would
    // dangle.
    w.data = nullptr;
    return ImportSound(w, path, ImportControl{});
}

ImportKind ImportClip(const void* bytes, std::size_t size, std::uint16_t channel,
                      const std::function<bool(const ClipShape&)>& accept, WaveData& clip) {
    std::free(clip.data);
    clip.data = nullptr;
    // A null pointer counts as an empty sound, whatever size came with it.
    if (!bytes) size = 0;
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    wav::Format f;
    wav::Chunk data;
    switch (wav::FindHeldSamples(p, size, f, data)) {
    case wav::HeldSamples::Damaged: return ImportKind::Refused;
    case wav::HeldSamples::Found: {
        // Dividing by the stride relies on Found meaning nonzero width and channels. For 16-bit
        // stereo the stride is 4, so 10 bytes present give 2 frames and the odd 2 bytes are
        // dropped.
        const std::size_t bps = f.bits / 8, stride = bps * f.channels;
        const std::uint64_t frames = data.present / stride;
        const ClipShape shape{std::uint32_t(frames), f.rate, f.bits};
        // The range test stands before accept, so a frame count cut short by the cast above is
        // never shown to the caller.
        if (frames == 0 || frames > 0xFFFFFFFFull || (accept && !accept(shape))) return ImportKind::Refused;
        if (!import::MakeExact(clip, frames, f.bits, 1, f.rate)) {
            std::free(clip.data);
            clip.data = nullptr;
            return ImportKind::Refused;
        }
        // Channel 5 of a 16-bit stereo file becomes channel 1, starting 2 bytes into each frame.
        const std::uint8_t* in = p + data.body + std::min<std::size_t>(channel, f.channels - 1) * bps;
        if (f.channels == 1)
            std::memcpy(clip.data, in, std::size_t(frames) * bps);
        else
            for (std::size_t i = 0; i < frames; ++i, in += stride) std::memcpy(clip.data + i * bps, in, bps);
        return ImportKind::Native;
    }
    case wav::HeldSamples::Other: break;
    }

    // Declared before `file`, so it is destroyed after the handle that reads through it is closed.
    MemoryFile memory{p, sf_count_t(std::min<std::uint64_t>(size, std::uint64_t(INT64_MAX)))};
    SF_VIRTUAL_IO io = MemoryFile::Io();
    SF_INFO info{};
    SndFile file;
    file.f = sf_open_virtual(&io, SFM_READ, &info, &memory);
    ClipShape shape;
    if (!file.f) return sf_error(nullptr) == SF_ERR_MALFORMED_FILE ? ImportKind::Damaged : ImportKind::Unsupported;
    // A stream libsndfile opened but whose header gives no usable shape (nor
    // an end it could find: SF_COUNT_MAX) is damaged; one longer than the
    // frame count holds is refused as too large.
    if (!ShapeOf(info, shape))
        return info.frames > 0xFFFFFFFFll && info.frames != SF_COUNT_MAX ? ImportKind::Refused : ImportKind::Damaged;
    if (accept && !accept(shape)) return ImportKind::Refused;
    const ImportControl none;
    // Channel 9 of a six-channel file becomes 5, and one channel is kept. The frame count is only
    // a size hint here; ReadOpened reads until the stream ends.
    const Outcome o = import::ReadOpened(file.f, info, std::min<int>(channel, info.channels - 1), 1, shape.frames, clip,
                                         import::Run{none});
    if (o != Outcome::Loaded) {
        std::free(clip.data);
        clip.data = nullptr;
    }
    // Judged by the whole file, not the channel taken: a 16-bit stereo AIFF gives Exact, a
    // six-channel one Reduced.
    return KindOf(o, HeldExactly(info.format & SF_FORMAT_SUBMASK, info.channels));
}

bool IsFlacName(const std::string& path) { return HasSuffix(path.c_str(), ".flac"); }

bool WriteSound(WaveData& w, const char* path) {
    // Must come before IsFlacName, which builds a std::string from the pointer.
    if (!path) return false;
    if (!IsFlacName(path)) return w.Write(path);
    // Asked before the replacement starts, so a buffer FLAC cannot hold leaves the target alone.
    if (!import::FlacHolds(w)) return false;
    return ReplaceFileAtomically(path, [&w](int fd) { return import::WriteFlac(w, fd); });
}

// A macro, so that the filter below can join it to its own text at compile time. Both functions
// return string literals, which callers must not free.
#define SL_IMPORT_PATTERNS \
    "*.wav *.wave *.flac *.aif *.aiff *.aifc *.ogg *.oga *.opus *.mp3 *.w64 *.rf64 *.caf *.au *.snd"

const char* ImportPatterns() { return SL_IMPORT_PATTERNS; }

const char* ImportFilter() { return "音声ファイル (" SL_IMPORT_PATTERNS ")"; }

}  // namespace sl
