// TWnd1: writing the waveform generator into the editing range.
#include <algorithm>
#include <cmath>

#include "view/Fx.h"
#include "view/Wnd1.h"

namespace {

// A generator value as a sample: v scaled around the centre, clamped,
// truncated; a value that is not a number gives 0.
std::int32_t GeneratedSample(double a, std::uint16_t bits) {
    const double full = bits == 8 ? 128.0 : 32768.0;
    const double top = bits == 8 ? 255.0 : 65535.0;
    const double v = a * full + full;
    if (std::isnan(v)) return 0;
    return std::int32_t(std::clamp(v, 0.0, top));
}

}  // namespace

void TWnd1::ApplyFunction() {
    if (!wave || !wave->data || wave->length == 0 || !fx) return;
    fEditChange = true;
    std::uint32_t start, end;
    GetRange(start, end);
    if (start > end) std::swap(start, end);
    start = std::min(start, wave->length - 1);
    end = std::min(end, wave->length - 1);
    SaveUndoRange(start, end, 1);
    fUndoSwap = false;
    const std::uint16_t ch = std::uint16_t(channel);
    // Offsets count from the start of the range (the selection's start).
    for (std::uint32_t i = start;; ++i) {
        wave->DataWrite(i, ch, GeneratedSample(fx->Value(double(i - start)), wave->bits));
        if (i == end) break;
    }
    DataChanged(start, end);
    Redraw();
}
