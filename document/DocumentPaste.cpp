// Placing a clip (one channel in any width and rate) into a document:
// paste, repeated paste and insert, and the insert over both documents.
#include <algorithm>
#include <cstring>
#include <limits>

#include "core/Signal.h"
#include "document/Document.h"
#include "platform/Beep.h"

namespace sl {
namespace {

// Copies `count` frames of the one-channel buffer `src` (same width) into
// channel ch of `dst` from frame pos on.
void WriteFrames(WaveData& dst, std::uint32_t pos, std::uint16_t ch, const WaveData& src, std::uint32_t count) {
    const std::size_t bps = dst.bits / 8;
    const std::size_t stride = std::size_t(dst.channels) * bps;
    std::uint8_t* to = dst.data + std::size_t(pos) * stride + ch * bps;
    const std::uint8_t* from = src.data;
    if (dst.channels == 1) {
        std::memcpy(to, from, std::size_t(count) * bps);
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i, to += stride, from += bps) std::memcpy(to, from, bps);
}

// Writes the one-channel buffer `src` (same width) into channel ch of `dst`
// from frame pos on, as far as `dst` reaches.
void WriteChannel(WaveData& dst, std::uint32_t pos, std::uint16_t ch, const WaveData& src) {
    if (!dst.data || !src.data || src.bits != dst.bits || ch >= dst.channels) return;
    const std::uint32_t n = std::min<std::uint64_t>(src.length, std::uint64_t(dst.length) - std::min(pos, dst.length));
    if (n) WriteFrames(dst, pos, ch, src, n);
}

// The clip at the view's rate and width, as one ConvertCopy from frame 0
// writes it: `frames` frames at most; `count` says how many it reached (an
// upsampled clip can fall short of its length). Found by converting into two
// buffers prefilled with different values: a frame the copy wrote agrees.
bool ConvertedClip(const WaveData& clip, const WaveData& like, std::uint32_t frames, WaveData& out,
                   std::uint32_t& count) {
    WaveData probe;
    if (!out.Make(frames, like.bits, 1, like.rate) || !out.data || !probe.Make(frames, like.bits, 1, like.rate) ||
        !probe.data)
        return false;
    const std::int32_t top = like.bits == 8 ? 255 : 65535;
    for (std::uint32_t i = 0; i < frames; ++i) {
        out.DataWrite(i, 0, 0);
        probe.DataWrite(i, 0, top);
    }
    sl::ConvertCopy(&out, &clip, 0, 0, 0, 0, 0);
    sl::ConvertCopy(&probe, &clip, 0, 0, 0, 0, 0);
    const std::size_t bps = like.bits / 8;
    count = 0;
    while (count < frames && std::memcmp(out.data + count * bps, probe.data + count * bps, bps) == 0) ++count;
    return true;
}

}  // namespace

std::uint32_t Document::PasteClip(const WaveData& clip, int mode) {
    if (!wave || wave->length == 0 || clip.rate == 0 || !clip.data) return 0;

    std::uint32_t start, end;
    GetRange(start, end);
    start = std::min(start, wave->length - 1);
    end = std::min(end, wave->length - 1);
    SortPair(start, end);
    const bool sel = start != end;
    // The clip's length at the view's rate.
    const std::uint64_t x = std::uint64_t(clip.length) * wave->rate / clip.rate;
    const auto ch = std::uint16_t(channel);

    // A clip shorter than one frame at the view's rate pastes nothing.
    if (x == 0 && mode >= PASTE_OVERWRITE && mode <= PASTE_INSERT) {
        Beep();
        return 0;
    }

    switch (mode) {
    case PASTE_OVERWRITE: {
        fEditChange = true;
        fUndoSwap = false;
        std::uint64_t undoEndAt = std::uint64_t(start) + x;
        if (sel) undoEndAt = std::min<std::uint64_t>(undoEndAt, end);
        SaveUndoRange(start, std::uint32_t(std::min<std::uint64_t>(undoEndAt, wave->length - 1)), 1);
        ConvertCopy(wave, &clip, start, start, sel ? end : start, ch, 0);
        break;
    }
    case PASTE_REPEAT: {
        const std::uint32_t step = std::uint32_t(std::min<std::uint64_t>(x, wave->length));
        // A copy reads every frame of the clip. Going up in rate, or at the
        // same rate, it writes at least as many as it reads; going down it
        // may read many per frame written, so there every copy from
        // start + k * step, which writes the same frames (averaging depends
        // only on the offset), is converted once and laid down: the time
        // follows the frames written, not their number times the clip's.
        const bool once = clip.rate > wave->rate;
        WaveData converted;
        std::uint32_t reach = 0;
        if (once && !ConvertedClip(clip, *wave, std::min(step, end - start + 1), converted, reach)) {
            Beep();
            return 0;
        }
        fEditChange = true;
        fUndoSwap = false;
        SaveUndoRange(start, end, 1);
        for (std::uint64_t pos = start; pos <= end; pos += step) {
            if (!once)
                ConvertCopy(wave, &clip, std::uint32_t(pos), start, end, ch, 0);
            else if (reach > 0 && ch < wave->channels && wave->data)
                WriteFrames(*wave, std::uint32_t(pos), ch, converted,
                            std::uint32_t(std::min<std::uint64_t>(reach, end - pos + 1)));
        }
        break;
    }
    case PASTE_INSERT: {
        if (std::uint64_t(wave->length) + x > std::numeric_limits<std::uint32_t>::max()) {
            Beep();
            return 0;
        }
        // A clip of another format is converted first, so that it fills
        // exactly the gap; a failed allocation leaves the view untouched.
        WaveData converted;
        const bool same = clip.rate == wave->rate && clip.bits == wave->bits;
        if (!same) {
            if (!converted.Make(std::uint32_t(x), wave->bits, 1, wave->rate) || !converted.data) return 0;
            ConvertCopy(&converted, &clip, 0, 0, 0, 0, 0);
        }
        const std::uint32_t at = start;
        if (!ChangeLength(wave->length + std::uint32_t(x), at)) return 0;
        WriteChannel(*wave, at, ch, same ? clip : converted);
        selStart = selEnd = at;
        ReportFrames(at, std::uint32_t(std::min<std::uint64_t>(std::uint64_t(at) + x, wave->length) - 1));
        break;
    }
    default: return 0;
    }
    if (mode != PASTE_INSERT) ReportFrames(start, end);
    return wave->length;
}

bool Document::InsertClip(Document& active, Document& other, const WaveData& clip) {
    if (!active.wave) return false;
    const std::uint32_t before = active.wave->length;
    if (active.PasteClip(clip, PASTE_INSERT) == 0 || active.wave->length == before) return false;
    if (!other.ChangeLength(active.wave->length, active.selStart)) {
        // The views must keep one length: take the insert back.
        active.SwapBuffers();
        active.fUndo = active.fUndoSwap = false;
        active.selStart = active.selEnd = std::min(active.selStart, active.wave->length - 1);
        active.ReportReplaced();
        return false;
    }
    return true;
}

}  // namespace sl
