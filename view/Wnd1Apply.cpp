// TWnd1: writing the view's waveform generator into the editing range.
#include "view/Fx.h"
#include "view/Wnd1.h"

void TWnd1::ApplyFunction() {
    if (!fx) return;
    TFx& f = *fx;
    sl::Document::ApplyFunction([&f](double t) { return f.Value(t); });
}
