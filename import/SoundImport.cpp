#include "import/SoundImport.h"

#include <sndfile.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "core/WavFile.h"
#include "core/WaveData.h"
#include "import/Decode.h"
#include "import/FlacWrite.h"
#include "platform/ReplaceFile.h"

namespace sl {

namespace {

using import::Outcome;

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
    return (IsEightBit(subtype) || subtype == SF_FORMAT_PCM_16) && channels <= 2;
}

bool HasSuffix(const char* path, const char* suffix) {
    const std::size_t n = std::strlen(path), m = std::strlen(suffix);
    return n >= m && ::strcasecmp(path + n - m, suffix) == 0;
}

// w takes the block and the format of `from`.
void Adopt(WaveData& w, WaveData& from) {
    std::free(w.data);
    w.data = from.data;
    w.length = from.length;
    w.rate = from.rate;
    w.channels = from.channels;
    w.bits = from.bits;
    from.data = nullptr;
}

// A file the editor's reader refused for its format, read into `out`.
Outcome ReadOther(const import::Source& src, WaveData& out, const import::Run& run, bool& exact) {
    const Outcome flac = import::ReadFlac(src, out, run, exact);
    if (flac != Outcome::NotMine) return flac;

    SF_INFO info{};
    SndFile file;
    file.f = sf_open(src.path, SFM_READ, &info);
    if (!file.f) {
        // libsndfile knows no MPEG stream that starts with junk; libmpg123 looks further.
        if (HasSuffix(src.path, ".mp3") && import::ReadMp3(src, out, run) == Outcome::Loaded) return Outcome::Loaded;
        return sf_error(nullptr) == SF_ERR_MALFORMED_FILE ? Outcome::Damaged : Outcome::Unsupported;
    }
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) return import::ReadMp3(src, out, run);
    if (info.channels < 1 || info.samplerate <= 0) return Outcome::Damaged;
    const Outcome pcm = import::ReadPcm(src, info, out, run, exact);
    if (pcm != Outcome::NotMine) return pcm;
    exact = HeldExactly(info.format & SF_FORMAT_SUBMASK, info.channels);
    return import::ReadWithSndfile(src, file.f, info, out, run);
}

}  // namespace

ImportKind ImportSound(WaveData& w, const char* path, const ImportControl& control) {
    if (!path) return ImportKind::Refused;
    const import::Run run{control};
    WaveData fresh;
    if (fresh.Read(path)) {
        if (run.Cancelled()) return ImportKind::Cancelled;
        Adopt(w, fresh);
        return ImportKind::Native;
    }
    // A file of the reader's own format that it refused is damaged, and
    // salvaging it could let Save write less over it.
    struct stat st {};
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || wav::DeclaresHeldFormat(path)) return ImportKind::Refused;
    wav::Fd file;
    std::uint64_t size = 0;
    file.fd = wav::OpenRegular(path, size);
    if (file.fd < 0) return ImportKind::Refused;

    bool exact = false;
    Outcome o = ReadOther({path, file.fd, size}, fresh, run, exact);
    // A cancel that came as the last section ended still leaves w alone.
    if (o == Outcome::Loaded && run.Cancelled()) o = Outcome::Cancelled;
    switch (o) {
    case Outcome::Loaded: Adopt(w, fresh); return exact ? ImportKind::Exact : ImportKind::Reduced;
    case Outcome::Cancelled: return ImportKind::Cancelled;
    case Outcome::Damaged: return ImportKind::Damaged;
    case Outcome::NoMemory: return ImportKind::Refused;
    case Outcome::NotMine:
    case Outcome::Unsupported: break;
    }
    return ImportKind::Unsupported;
}

ImportKind ImportSound(WaveData& w, const char* path) {
    // As the editor's reader: the old block goes first, so that the two are
    // never in memory together.
    std::free(w.data);
    w.data = nullptr;
    return ImportSound(w, path, ImportControl{});
}

bool IsFlacName(const std::string& path) { return HasSuffix(path.c_str(), ".flac"); }

bool WriteSound(WaveData& w, const char* path) {
    if (!path) return false;
    if (!IsFlacName(path)) return w.Write(path);
    if (!import::FlacHolds(w)) return false;
    return ReplaceFileAtomically(path, [&w](int fd) { return import::WriteFlac(w, fd); });
}

#define SL_IMPORT_PATTERNS \
    "*.wav *.wave *.flac *.aif *.aiff *.aifc *.ogg *.oga *.opus *.mp3 *.w64 *.rf64 *.caf *.au *.snd"

const char* ImportPatterns() { return SL_IMPORT_PATTERNS; }

const char* ImportFilter() { return "音声ファイル (" SL_IMPORT_PATTERNS ")"; }

}  // namespace sl
