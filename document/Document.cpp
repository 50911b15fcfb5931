/*
 * Keeps the selection and turns it into the frame ranges that edits use. Equal selStart and selEnd
 * are a bare cursor, which CanWrite treats as no restriction. Selection changes are stored
 * unclamped and then reported, so EditRange, RangeOf and CanWrite apply the wave length at use.
 */
#include "document/Document.h"

#include <algorithm>

#include "core/Signal.h"

namespace sl {

Document::Document() : wave(new WaveData), waveUndo(new WaveData) {}

Document::~Document() {
    delete wave;
    delete waveUndo;
}

void Document::GetRange(std::uint32_t& start, std::uint32_t& end) const {
    start = selStart;
    // A cursor at 30 in 100 frames gives 30..99; an empty buffer gives end 0 instead of wrapping.
    end = selStart != selEnd ? selEnd : (wave && wave->length ? wave->length - 1 : 0);
}

void Document::EditRange(std::uint32_t& start, std::uint32_t& end) const {
    GetRange(start, end);
    SortPair(start, end);
    // Clamping both ends matters for a cursor past the end: 120 in 100 frames sorts to 99..120,
    // then becomes 99..99.
    start = std::min(start, wave->length - 1);
    end = std::min(end, wave->length - 1);
}

bool Document::CanWrite(std::uint32_t frame) const {
    if (!wave || frame >= wave->length) return false;
    return selStart == selEnd || (frame >= selStart && frame <= selEnd);
}

bool Document::RangeOf(RangeKind kind, std::uint32_t& lo, std::uint32_t& hi) const {
    if (!wave || wave->length == 0) return false;
    if (kind == RangeKind::Edit) {
        EditRange(lo, hi);
        return true;
    }
    lo = 0;
    hi = wave->length - 1;
    if (HasSelection()) {
        lo = std::min(selStart, hi);
        hi = std::min(selEnd, hi);
        SortPair(lo, hi);
    }
    return true;
}

void Document::SetSelection(std::uint32_t start, std::uint32_t end) {
    selStart = start;
    selEnd = end;
    Report(DocChange::Selection);
}

void Document::PressSelection(std::uint32_t frame, bool extend) {
    if (extend && selStart == selEnd) {
        selAnchor = selStart;
        // Only one end moves: cursor 50 pressed at 20 gives 20..50.
        if (frame <= selStart)
            selStart = frame;
        else
            selEnd = frame;
    } else {
        // Extending an existing selection also lands here and collapses it.
        selStart = selEnd = selAnchor = frame;
    }
    Report(DocChange::Selection);
}

void Document::DragSelection(std::uint32_t frame) {
    selStart = std::min(selAnchor, frame);
    selEnd = std::max(selAnchor, frame);
    Report(DocChange::Selection);
}

void Document::SelectChannel(int ch) { channel = (ch != 0 && wave && wave->channels > 1) ? 1 : 0; }

void Document::WriteIfAllowed(std::uint32_t frame, std::uint16_t ch, std::int32_t value) {
    if (CanWrite(frame)) wave->DataWrite(frame, ch, value);
}

}  // namespace sl
