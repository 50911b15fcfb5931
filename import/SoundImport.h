#pragma once
// Opening every sound file a user may have: the editor's own WAV reader
// first, and for a file it refuses for its format (never for damage)
// libsndfile, converted into the 8/16-bit, 1/2-channel buffer.
//
// Conversion: 8- and 16-bit sources keep their width; wider integers and
// floats become 16 bits, rounded to nearest (halves up) and clamped, without
// dither, so the result is reproducible. Of more than two channels the first
// two are kept. The rate is kept.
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
    Unsupported,  // a file that libsndfile cannot read either (or only damaged)
};

inline bool Loaded(ImportKind k) {
    return k == ImportKind::Native || k == ImportKind::Exact || k == ImportKind::Reduced;
}

// Loads `path` into `w`. On anything but a load the buffer holds no block
// (as after a failed WaveData::Read). Never beeps: the callers do.
ImportKind ImportSound(WaveData& w, const char* path);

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
// clip holds no block. Beeps only where WaveData::Make does (no memory).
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
