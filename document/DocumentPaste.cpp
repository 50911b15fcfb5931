// Placing a clip (one channel in any width and rate) into a document:
// paste, repeated paste and insert, and the pair's insert over both documents.
#include <algorithm>
#include <cstring>
#include <limits>

#include "core/ChannelRun.h"
#include "core/Parallel.h"
#include "core/SampleFormat.h"
#include "core/Signal.h"
#include "document/Document.h"
#include "document/DocumentPair.h"
#include "platform/Beep.h"

namespace sl {
namespace {

// Copies `count` frames of the one-channel buffer `src` (same width, 8 or 16
// bits) into channel ch (0 or 1) of `dst` from frame pos on.
void WriteFrames(WaveData& dst, std::uint32_t pos, std::uint16_t ch, const WaveData& src, std::uint32_t count) {
    const std::size_t bps = dst.bits / 8;
    if (dst.channels == 1)
        sl::ParallelCopy(dst.data + std::size_t(pos) * bps, src.data, std::size_t(count) * bps);
    else
        run::CopyChannelAt(src, 0, 0, dst, ch, pos, count);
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
    if (frames > 0) {
        run::FillChannel(out, 0, 0, frames - 1, 0);
        run::FillChannel(probe, 0, 0, frames - 1, std::int32_t(sample::Top(like.bits)));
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
    const StepScope step(*this);
    if (!wave || wave->length == 0 || clip.rate == 0 || !clip.data) return 0;

    std::uint32_t start, end;
    EditRange(start, end);
    const bool sel = start != end;
    // The clip's length at the view's rate.
    const std::uint64_t x = std::uint64_t(clip.length) * wave->rate / clip.rate;
    const auto ch = std::uint16_t(channel);

    // A clip without frames pastes nothing. One shorter than a frame at the
    // view's rate still has its mean to write, but nothing to insert.
    if ((clip.length == 0 || (x == 0 && mode == PASTE_INSERT)) && mode >= PASTE_OVERWRITE && mode <= PASTE_INSERT) {
        Beep();
        return 0;
    }

    switch (mode) {
    case PASTE_OVERWRITE: {
        fEditChange = true;
        std::uint64_t undoEndAt = std::uint64_t(start) + x;
        if (sel) undoEndAt = std::min<std::uint64_t>(undoEndAt, end);
        const auto undoEnd = std::uint32_t(std::min<std::uint64_t>(undoEndAt, wave->length - 1));
        // A clip in the view's rate and width is its samples as they stand:
        // each sample it covers goes to the undo copy as it is written.
        const bool plain = clip.rate == wave->rate && clip.bits == wave->bits && run::Fits(clip, 0, 0);
        const bool fused = plain && TakeUndoRange(start, undoEnd, 1, true);
        if (!plain) SaveUndoRange(start, undoEnd, 1);
        fUndoSwap = false;
        if (!fused) {
            ConvertCopy(wave, &clip, start, start, sel ? end : start, ch, 0);
            break;
        }
        // The frames ConvertCopy writes: from the start to the range's end
        // (the buffer's without a selection), as far as the clip reaches.
        const std::uint32_t n = std::min<std::uint32_t>(clip.length, (sel ? end : wave->length - 1) - start + 1);
        run::PlaceKeeping(clip, *wave, ch, *waveUndo, start, n);
        if (std::uint64_t(start) + n <= undoEnd)
            run::CopyChannelAt(*wave, ch, start + n, *waveUndo, 0, start + n, undoEnd - start - n + 1);
        break;
    }
    case PASTE_REPEAT: {
        // At least one frame a copy: a clip shorter than a frame writes its mean into each.
        const std::uint32_t step = std::uint32_t(std::clamp<std::uint64_t>(x, 1, wave->length));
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
        SaveUndoRange(start, end, 1);
        fUndoSwap = false;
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

bool DocumentPair::InsertClip(const WaveData& clip, std::uint64_t memory, InsertRefusal* why) {
    if (why) *why = InsertRefusal::None;
    Document& active = Active();
    Document& other = Other();
    if (!active.wave || !other.wave) return false;
    if (active.wave->length > 0 && clip.rate > 0) {
        // What the insert makes: the clip at active's rate and width (unless
        // it is in that format already), then both new buffers.
        const WaveData& w = *active.wave;
        const std::uint64_t x = std::uint64_t(clip.length) * w.rate / clip.rate;
        const std::uint64_t n = std::uint64_t(w.length) + x;
        const std::uint64_t converted = clip.rate == w.rate && clip.bits == w.bits ? 0 : x * (w.bits / 8);
        const auto frameBytes = [](const WaveData& b) { return std::uint64_t(b.channels) * (b.bits / 8); };
        InsertRefusal refusal = InsertRefusal::None;
        if (n > std::numeric_limits<std::uint32_t>::max())
            refusal = InsertRefusal::TooLong;
        else if (memory > 0 && converted + n * (frameBytes(w) + frameBytes(*other.wave)) > memory)
            refusal = InsertRefusal::NoMemory;
        if (refusal != InsertRefusal::None) {
            Beep();
            if (why) *why = refusal;
            return false;
        }
    }
    const Step step(*this);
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
