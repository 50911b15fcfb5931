// The one-step undo (a toggle) of a document's buffer, and the changes
// made to it from outside (plug-ins, recording, freehand drawing).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/Block.h"
#include "core/ChannelRun.h"
#include "core/Parallel.h"
#include "core/SampleFormat.h"
#include "core/Signal.h"
#include "document/Document.h"

namespace sl {
namespace {

// ResetUndo's work. A block of the right size is reused: its pages are
// resident, while a fresh block of hundreds of MB costs more in page faults
// than the copy. Without `silence` a reused block keeps its old samples (the
// caller writes the frames the undo exchanges, and an undo reads no others).
// `unread` (without `silence`): the block of fresh data, of which nothing is
// read before the next undo copy writes it; a new one is not filled either.
bool RemakeUndo(Document& v, std::uint16_t n, bool silence, bool unread = false) {
    v.fUndo = false;
    v.fUndoBlock = false;
    const WaveData& w = *v.wave;
    WaveData& u = *v.waveUndo;
    const std::uint64_t size = std::uint64_t(n) * w.length * (w.bits / 8);
    if (u.data && size > 0 && u.ByteSize() == size && (w.bits == 8 || w.bits == 16)) {
        u.length = w.length;
        u.bits = w.bits;
        u.channels = n;
        u.rate = w.rate;
        if (silence) sl::ParallelFill(u.data, sample::SilenceByte(w.bits), std::size_t(size));  // as Make fills
        return true;
    }
    return (unread ? MakeUnwritten(u, w.length, w.bits, n, w.rate) : u.Make(w.length, w.bits, n, w.rate)) && u.data;
}

}  // namespace

bool Document::ResetUndo(std::uint16_t n) { return RemakeUndo(*this, n, true); }

namespace {
constexpr std::uint64_t kDeferSilenceFrom = std::uint64_t(16) << 20;
std::uint64_t deferSilenceFrom = kDeferSilenceFrom;
}  // namespace

void Document::DeferSilenceFrom(std::uint64_t bytes) { deferSilenceFrom = bytes ? bytes : kDeferSilenceFrom; }

bool Document::MakeSilence(std::uint32_t length, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate) {
    silent_ = silenceMade_ = false;  // the block it was in goes
    const std::uint64_t size = std::uint64_t(channels) * length * (bits / 8);
    // Wider silence is the stored word 0: Make gives zero pages anyway.
    if (bits != 8 || size < deferSilenceFrom) return wave->Make(length, bits, channels, rate);
    if (!MakeZeroed(*wave, length, bits, channels, rate)) return false;
    silenceMade_ = wave->data != nullptr;
    silentBlock_ = wave->data;
    return silenceMade_;
}

void Document::RealizeSilence() {
    if (!silent_) return;
    silent_ = false;
    // Only the block that was made so: one replaced since holds its own bytes.
    if (wave->data == silentBlock_ && wave->bits == 8)
        sl::ParallelFill(wave->data, sample::SilenceByte(8), std::size_t(wave->ByteSize()));
}

void Document::ResetDocument() {
    const StepScope step(*this);
    // Fresh data: the silence just made (a load in between replaced it).
    silent_ = std::exchange(silenceMade_, false) && wave->data == silentBlock_;
    channel = 0;
    selStart = selEnd = 0;
    fEditChange = false;
    // The undo copy of frame 0 as an edit would take it (its keeper told
    // first), but without undo: its block is not written, not even with silence.
    TakingUndo(UndoKind::Fresh);
    RemakeUndo(*this, 1, false, true);
    undoStart = undoEnd = 0;
    undoChannel = channel;
    fUndo = false;
    fUndoSwap = false;
}

std::uint32_t Document::SaveUndoRange(std::uint32_t start, std::uint32_t end, int mode) {
    const StepScope step(*this);
    TakeUndoRange(start, end, mode, false);
    return undoStart;
}

bool Document::TakeUndoRange(std::uint32_t start, std::uint32_t end, int mode, bool leaveCopy) {
    const StepScope step(*this);
    TakingUndo(UndoKind::Range);
    fUndoSwap = false;  // a range copy, whatever the copy before was
    sl::SortPair(start, end);
    const std::uint32_t last = wave->length ? wave->length - 1 : 0;
    start = std::min(start, last);
    end = std::min(end, last);
    // The undo exchanges only the frames copied here: the rest of a reused
    // block needs no silence.
    // A buffer without frames has nothing to copy (the one frame the clamp
    // leaves lies outside it): no undo.
    const bool ok = RemakeUndo(*this, mode == 1 ? 1 : wave->channels, false) && wave->length > 0;
    bool left = false;
    if (ok && wave->data) {
        const std::uint16_t ch = std::uint16_t(channel);
        if (mode == 1) {
            if (sl::run::Fits(*wave, ch, end) && sl::run::Fits(*waveUndo, 0, end) && waveUndo->bits == wave->bits) {
                left = leaveCopy;
                if (!left) sl::run::CopyChannel(*wave, ch, *waveUndo, 0, start, end);
            } else if (ch < wave->channels) {
                for (std::uint32_t i = start; i <= end; ++i)
                    waveUndo->DataWrite(i, 0, std::int32_t(wave->DataRead(i, ch)));
            }
        } else if (waveUndo->channels == wave->channels) {
            // Same layout: the frames are one run of bytes.
            const std::size_t frame = std::size_t(wave->channels) * (wave->bits / 8);
            left = leaveCopy && sl::run::Fits(*wave, std::uint16_t(wave->channels - 1), end) &&
                   waveUndo->bits == wave->bits;
            if (!left)
                sl::ParallelCopy(waveUndo->data + start * frame, wave->data + start * frame,
                                 (std::size_t(end) - start + 1) * frame);
        }
    }
    undoStart = start;
    undoEnd = end;
    // Without a copy there is nothing to undo; the edit goes on without one.
    fUndo = ok;
    undoChannel = mode == 1 ? channel : UNDO_ALL_CHANNELS;
    return left;
}

void Document::PrepareDrawUndo() {
    if (waveUndo->length != wave->length || waveUndo->rate != wave->rate || waveUndo->bits != wave->bits ||
        waveUndo->channels != 1 || !waveUndo->data)
        ResetUndo(1);
}

void Document::SwapBuffers() {
    RealizeSilence();  // its block is about to be the undo copy's
    std::swap(wave, waveUndo);
}

void Document::DiscardUndo() {
    waveUndo->Make(1, 8, 1, 11025);
    fUndo = false;
    fUndoBlock = false;
    fUndoSwap = false;  // a discarded buffer must never be swapped back in
}

void Document::Undo() { Exchange(channel); }

bool Document::TakeBack() { return Exchange(undoChannel == UNDO_ALL_CHANNELS ? channel : undoChannel); }

bool Document::RangeCopyFits() const {
    if (!waveUndo->data || !wave->data || waveUndo->length != wave->length || waveUndo->bits != wave->bits)
        return false;
    if (undoChannel == UNDO_ALL_CHANNELS) return waveUndo->channels == wave->channels;
    return undoChannel >= 0 && undoChannel < wave->channels && waveUndo->channels >= 1;
}

bool Document::Exchange(std::int16_t shown) {
    if (!fUndo) return false;
    if (fUndoSwap) {
        if (!waveUndo->data || !waveUndo->length) return false;  // never swap in an empty buffer
        SwapBuffers();
        fEditChange = true;
        fUndo = true;
        if (channel >= wave->channels) channel = 0;
        selStart = selEnd = 0;
        Report(DocChange::Whole);
        return true;
    }
    // A range copy only fits the buffer it was taken from.
    if (!waveUndo->data || !wave->data || waveUndo->length != wave->length || waveUndo->bits != wave->bits)
        return false;
    const std::uint32_t end = std::min(undoEnd, wave->length - 1);
    // An undo copy in the buffer's layout (from TakeUndoBlock) holds channel
    // k in its channel k.
    const bool sameLayout = waveUndo->channels == wave->channels;
    const bool one = undoChannel == shown && shown < wave->channels && waveUndo->channels >= 1;
    if (!one && !(undoChannel == UNDO_ALL_CHANNELS && sameLayout))
        return false;  // the shown channel or the buffer changed since
    if (fUndoBlock && sameLayout && waveUndo->rate == wave->rate) {
        // The blocks differ only in what the undo exchanges.
        SwapBuffers();
    } else if (undoStart <= end && sameLayout && (!one || wave->channels == 1) &&
               sl::run::Fits(*wave, std::uint16_t(wave->channels - 1), end)) {
        // Every channel of the frames: one run of bytes.
        const std::size_t frame = sl::run::Stride(*wave);
        sl::ParallelExchange(wave->data + undoStart * frame, waveUndo->data + undoStart * frame,
                             (std::size_t(end) - undoStart + 1) * frame);
    } else {
        auto exchange = [&](std::uint16_t ch, std::uint16_t undoCh) {
            if (undoStart > end) return;
            if (sl::run::Fits(*wave, ch, end) && sl::run::Fits(*waveUndo, undoCh, end)) {
                if (waveUndo->channels == 1 && wave->channels == 2) {
                    // A one-channel copy of a two-channel buffer: its samples
                    // placed as a clip into their channel, that channel kept
                    // in their place, in one pass.
                    WaveData own;
                    own.data = sl::run::At(*waveUndo, undoStart, 0);
                    own.length = end - undoStart + 1;
                    own.bits = waveUndo->bits;
                    own.channels = 1;
                    own.rate = waveUndo->rate;
                    sl::run::PlaceKeeping(own, *wave, ch, *waveUndo, undoStart, own.length);
                    own.data = nullptr;  // borrowed
                } else {
                    sl::run::ExchangeChannel(*wave, ch, *waveUndo, undoCh, undoStart, end);
                }
                return;
            }
            for (std::uint32_t i = undoStart; i <= end; ++i) {
                const std::uint32_t a = wave->DataRead(i, ch);
                wave->DataWrite(i, ch, std::int32_t(waveUndo->DataRead(i, undoCh)));
                waveUndo->DataWrite(i, undoCh, std::int32_t(a));
            }
        };
        if (one)
            exchange(std::uint16_t(shown), sameLayout ? std::uint16_t(shown) : 0);
        else
            for (std::uint16_t ch = 0; ch < wave->channels; ++ch) exchange(ch, ch);
    }
    fEditChange = true;
    fUndo = true;
    ReportFrames(std::min(undoStart, end), end);
    return true;
}

void Document::SamplesChanged(std::uint32_t first, std::uint32_t last) {
    fEditChange = true;
    fUndoBlock = false;  // the blocks may differ anywhere now
    ChangedOutside(false);
    if (wave->length == 0) return;
    ReportFrames(std::min(first, wave->length - 1), std::min(last, wave->length - 1));
}

void Document::BufferChanged() {
    fEditChange = true;
    fUndoBlock = false;
    ChangedOutside(true);
    Report(DocChange::Whole);
}

void Document::AdoptBlock(std::uint8_t* data, std::uint32_t length, std::uint32_t rate, std::uint16_t channels,
                          std::uint16_t bits, int shownChannel, std::uint32_t start, std::uint32_t end) {
    WaveData& w = *wave;
    silent_ = silenceMade_ = false;  // the plug-in's own block (it had ours written)
    w.data = data;
    w.length = length;
    w.rate = rate;
    w.channels = channels;
    w.bits = bits;
    // Only what the buffer has can be shown and edited.
    channel = std::int16_t(std::clamp<int>(shownChannel, 0, channels - 1));
    selStart = std::min(start, length - 1);
    selEnd = std::min(end, length - 1);
    fEditChange = true;  // new samples, whether or not an undo was asked for
    fUndoBlock = false;
    ChangedOutside(true);
}

bool Document::SaveWholeUndo() {
    const StepScope step(*this);
    TakingUndo(UndoKind::Whole);
    WaveData& w = *wave;
    if (!ResetUndo(w.channels)) return false;
    if (w.data) sl::ParallelCopy(waveUndo->data, w.data, std::size_t(w.ByteSize()));
    fUndo = true;
    fUndoSwap = true;
    fEditChange = true;
    return true;
}

void Document::SaveUndoForChange(std::uint32_t start, std::uint32_t end, int mode) {
    const StepScope step(*this);
    SaveUndoRange(start, end, mode);
    fEditChange = true;
    fUndoSwap = false;
}

void Document::BeginStroke(std::uint32_t s) {
    const StepScope step(*this);
    fEditChange = true;
    TakingUndo(UndoKind::Range);
    PrepareDrawUndo();
    undoStart = undoEnd = s;
    fUndo = waveUndo->data != nullptr;  // no copy could be made: no undo
    fUndoSwap = false;
    fUndoBlock = false;
    undoChannel = channel;
    if (fUndo) waveUndo->DataWrite(s, 0, std::int32_t(wave->DataRead(s, std::uint16_t(channel))));
}

void Document::StrokeSegment(std::uint32_t lo, double a, std::uint32_t hi, double b, std::uint32_t s) {
    const std::uint16_t ch = std::uint16_t(channel);
    // The undo copy keeps every frame the stroke reaches, written or not.
    auto keep = [&](std::uint32_t i) {
        if ((i < undoStart || i > undoEnd) && fUndo && i < waveUndo->length)
            waveUndo->DataWrite(i, 0, std::int32_t(wave->DataRead(i, ch)));
    };
    if (lo == hi) {
        keep(lo);
        WriteIfAllowed(lo, ch, std::int32_t(a));
    } else {
        for (std::uint32_t i = lo;; ++i) {
            keep(i);
            WriteIfAllowed(i, ch, std::int32_t(std::trunc(a + double(i - lo) * (b - a) / double(hi - lo))));
            if (i == hi) break;
        }
    }
    if (s < undoStart) undoStart = s;
    if (s > undoEnd) undoEnd = s;
    ReportFrames(lo, hi);
}

}  // namespace sl
