#pragma once
// Opening every sound file a user may have: the editor's own WAV reader
// first, and for a file it refuses for its format (never for damage) FLAC
// through libFLAC, MP3 through libmpg123, uncompressed WAV/RF64/W64/AIFF by
// their own walk and the rest through libsndfile, converted into the
// 8/16-bit, 1/2-channel buffer. Memory follows what a file really holds: a
// declared length sizes the block only when the file could hold it, and the
// block is then checked to be filled exactly; otherwise it grows as frames
// arrive, within the memory the system and the control group still give.
//
// Conversion: 8- and 16-bit sources keep their width; wider integers and
// floats become 16 bits, rounded to nearest (halves up) and clamped, without
// dither, so the result is reproducible. Of more than two channels the first
// two are kept. The rate is kept.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class WaveData;

namespace sl {

enum class ImportKind {
    Native,       // the editor's own reader took it
    Exact,        // another format whose samples the buffer holds exactly
    Reduced,      // converted with loss: width, float, channels or a lossy codec
    Refused,      // unreadable as today: missing, not a file, damaged WAV, no memory
    Unsupported,  // a format nothing here reads
    Damaged,      // a format read here, but broken or shorter than it declares
    Cancelled,    // stopped through ImportControl::cancel
};

inline bool Loaded(ImportKind k) {
    return k == ImportKind::Native || k == ImportKind::Exact || k == ImportKind::Reduced;
}

// Loads `path` into `w`. On anything but a load the buffer holds no block
// (as after a failed WaveData::Read). Never beeps: the callers do.
ImportKind ImportSound(WaveData& w, const char* path);

// How a long import is watched.
struct ImportControl {
    // Set (from any thread) to stop the import; read between sections and
    // pieces of a few hundred kilobytes, so the import returns Cancelled
    // within milliseconds (the editor's own reader, which reads an hour of
    // 16-bit WAV in tens of milliseconds, only at its end).
    const std::atomic<bool>* cancel = nullptr;
    // Reports how far the import has come through sl::ReportProgress (on
    // the calling thread, platform/Progress.h).
    bool progress = false;
};

// ImportSound that leaves `w` as it was until the import is complete: the
// samples are decoded into a block of their own, which replaces w's only on
// a load. Formats that can be read from any point are decoded in sections
// on every core (sl::ParallelFor), each converting straight into that block;
// the samples are those of a decode on one thread.
ImportKind ImportSound(WaveData& w, const char* path, const ImportControl& control);

// What a sound file gives, worked out from its header before any sample is
// decoded: frames and rate of the file, and the width the buffer gets (8 for
// 8-bit sources, else 16).
struct ClipShape {
    std::uint32_t frames = 0;
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
};

// One channel of a sound file held in memory (a WAV that another program put
// on the clipboard) as a one-channel buffer in `clip`: channel `channel`, or
// the file's last one when it has fewer. The WAV reader's own forms (PCM of 8
// or 16 bits, one or two channels) are taken as they stand (Native), a
// damaged one of them is refused; any other form goes through libsndfile with
// the conversion above. `accept` (may be empty) sees the shape first and
// refuses by returning false; nothing is decoded or allocated before.
// `bytes` is only read, and only during the call. On anything but a load the
// clip holds no block. Never beeps.
ImportKind ImportClip(const void* bytes, std::size_t size, std::uint16_t channel,
                      const std::function<bool(const ClipShape&)>& accept, WaveData& clip);

// The file's extension names FLAC (".flac", any case).
bool IsFlacName(const std::string& path);
// Writes `w` to `path`: FLAC (8 or 16 bits, bit-exact) when the name ends in
// ".flac", else the editor's own WAV writer. Both replace the target only
// once every byte is on the disk. True when written.
bool WriteSound(WaveData& w, const char* path);

// Name patterns of the files ImportSound may read, for file choosers:
// "*.wav *.flac *.aif ...", and the chooser's filter over them (UTF-8,
// "音声ファイル (*.wav ...)").
const char* ImportPatterns();
const char* ImportFilter();

}  // namespace sl
