// TWnd1: the one-step undo (a toggle) of a view's buffer.
#include <algorithm>
#include <cstring>
#include <utility>

#include "core/Signal.h"
#include "view/ChannelRun.h"
#include "view/Wnd1.h"

namespace {

// ResetUndo's work. A block of the right size is reused: its pages are
// resident, while a fresh block of hundreds of MB costs more in page faults
// than the copy. Without `silence` a reused block keeps its old samples (the
// caller overwrites every frame).
bool RemakeUndo(TWnd1& v, std::uint16_t n, bool silence) {
    v.fUndo = false;
    const WaveData& w = *v.wave;
    WaveData& u = *v.waveUndo;
    const std::uint64_t size = std::uint64_t(n) * w.length * (w.bits / 8);
    if (u.data && size > 0 && u.ByteSize() == size && (w.bits == 8 || w.bits == 16)) {
        u.length = w.length;
        u.bits = w.bits;
        u.channels = n;
        u.rate = w.rate;
        if (silence) std::memset(u.data, w.bits == 8 ? 0x80 : 0, std::size_t(size));  // as Make fills
        return true;
    }
    return u.Make(w.length, w.bits, n, w.rate) && u.data;
}

}  // namespace

bool TWnd1::ResetUndo(std::uint16_t n) { return RemakeUndo(*this, n, true); }

std::uint32_t TWnd1::SaveUndoRange(std::uint32_t start, std::uint32_t end, int mode) {
    Notify(CODE_UNDO_TAKEN, wndNumber);
    sl::SortPair(start, end);
    const std::uint32_t last = wave->length ? wave->length - 1 : 0;
    start = std::min(start, last);
    end = std::min(end, last);
    // A copy of every frame leaves no silence to write first.
    const bool everyFrame = start == 0 && end == last && (mode != 1 || channel < wave->channels);
    const bool ok = RemakeUndo(*this, mode == 1 ? 1 : wave->channels, !everyFrame);
    if (ok && wave->data) {
        const std::uint16_t ch = std::uint16_t(channel);
        if (mode == 1) {
            if (sl::run::Fits(*wave, ch, end) && sl::run::Fits(*waveUndo, 0, end) && waveUndo->bits == wave->bits)
                sl::run::CopyChannel(*wave, ch, *waveUndo, 0, start, end);
            else if (ch < wave->channels)
                for (std::uint32_t i = start; i <= end; ++i)
                    waveUndo->DataWrite(i, 0, std::int32_t(wave->DataRead(i, ch)));
        } else if (waveUndo->channels == wave->channels) {
            // Same layout: the frames are one run of bytes.
            const std::size_t frame = std::size_t(wave->channels) * (wave->bits / 8);
            std::memcpy(waveUndo->data + start * frame, wave->data + start * frame,
                        (std::size_t(end) - start + 1) * frame);
        }
    }
    undoStart = start;
    undoEnd = end;
    // Without a copy there is nothing to undo; the edit goes on without one.
    fUndo = ok;
    undoChannel = mode == 1 ? channel : UNDO_ALL_CHANNELS;
    return start;
}

void TWnd1::PrepareDrawUndo() {
    if (waveUndo->length != wave->length || waveUndo->rate != wave->rate || waveUndo->bits != wave->bits ||
        waveUndo->channels != 1 || !waveUndo->data)
        ResetUndo(1);
}

void TWnd1::SwapBuffers() {
    std::swap(wave, waveUndo);
    DataChanged();
}

void TWnd1::DiscardUndo() {
    waveUndo->Make(1, 8, 1, 11025);
    fUndo = false;
    fUndoSwap = false;  // a discarded buffer must never be swapped back in
}

void TWnd1::Undo() {
    if (!fUndo) return;
    if (fUndoSwap) {
        if (!waveUndo->data || !waveUndo->length) return;  // never swap in an empty buffer
        SwapBuffers();
        fEditChange = true;
        fUndo = true;
        if (channel >= wave->channels) channel = 0;
        FitZoom();
        selStart = selEnd = 0;
        UpdateScrollRange();
        UpdateScrollPos();
        Redraw();
        return;
    }
    // A range copy only fits the buffer it was taken from.
    if (!waveUndo->data || !wave->data || waveUndo->length != wave->length || waveUndo->bits != wave->bits) return;
    const std::uint32_t end = std::min(undoEnd, wave->length - 1);
    auto exchange = [&](std::uint16_t ch, std::uint16_t undoCh) {
        if (undoStart > end) return;
        if (sl::run::Fits(*wave, ch, end) && sl::run::Fits(*waveUndo, undoCh, end)) {
            sl::run::ExchangeChannel(*wave, ch, *waveUndo, undoCh, undoStart, end);
            return;
        }
        for (std::uint32_t i = undoStart; i <= end; ++i) {
            const std::uint32_t a = wave->DataRead(i, ch);
            wave->DataWrite(i, ch, std::int32_t(waveUndo->DataRead(i, undoCh)));
            waveUndo->DataWrite(i, undoCh, std::int32_t(a));
        }
    };
    if (undoChannel == channel && channel < wave->channels && waveUndo->channels >= 1) {
        exchange(std::uint16_t(channel), 0);
    } else if (undoChannel == UNDO_ALL_CHANNELS && waveUndo->channels == wave->channels) {
        for (std::uint16_t ch = 0; ch < wave->channels; ++ch) exchange(ch, ch);
    } else {
        return;  // the shown channel or the buffer changed since
    }
    fEditChange = true;
    fUndo = true;
    DataChanged(undoStart, end);
    Redraw();
}

void TWnd1::UndoCommand(TWnd1& window1, TWnd1& window2, int undoOwner) {
    if (window1.fUndoSwap && window2.fUndoSwap) {
        for (TWnd1* v : {&window1, &window2}) {
            if (v->waveUndo->channels < v->wave->channels) v->channel = 0;
            v->Undo();
        }
        return;
    }
    if (undoOwner == 1 && window1.fUndo) window1.Undo();
    else if (undoOwner == 2 && window2.fUndo) window2.Undo();
}
