/*
 * Owns the two wave buffers and turns the selection into frame ranges, where equal ends mean no
 * selection and so the whole buffer.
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
    end = selStart != selEnd ? selEnd : (wave && wave->length ? wave->length - 1 : 0);
}

void Document::EditRange(std::uint32_t& start, std::uint32_t& end) const {
    GetRange(start, end);
    SortPair(start, end);
    // The wave must exist and have frames, as length - 1 wraps at 0. With 100 frames, a selection
    // of 150 to 20 gives 20 to 99.
    start = std::min(start, wave->length - 1);
    end = std::min(end, wave->length - 1);
}

bool Document::CanWrite(std::uint32_t frame) const {
    if (!wave || frame >= wave->length) return false;
    return selStart == selEnd || (frame >= selStart && frame <= selEnd);
}

void Document::WriteIfAllowed(std::uint32_t frame, std::uint16_t ch, std::int32_t value) {
    // A refused frame is skipped silently, so callers get no sign of it.
    if (CanWrite(frame)) wave->DataWrite(frame, ch, value);
}

}  // namespace sl
