// TWnd1: writing the view's waveform generator into the editing range.
#include "view/Fx.h"
#include "view/Wnd1.h"

void TWnd1::ApplyFunction() {
    if (!fx) return;
    if (!wave) return;
    // The offsets start at the range's start: all lie below the length.
    const TFx::Plan plan(wave->bits, wave->length);
    sl::Document::ApplyFill(
        [&plan](std::uint64_t first, std::size_t count, std::int32_t* out) { plan.Fill(first, count, out); });
}
