// The exported functions of libslfunc.so, thin forms of the core algorithms.
// The core sources are compiled into this library with no beep handler, so
// nothing here beeps.
#include "slfunc/slfunc.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/Signal.h"

namespace {

// Puts out's block into w (whose format out shares) and frees w's old one.
void TakeBlock(WaveData& w, WaveData& out) {
    std::free(w.data);
    w.data = out.data;
    w.length = out.length;
    out.data = nullptr;
}

}  // namespace

extern "C" {

SONOLITH_EXPORT std::int32_t CheckNumber(std::int32_t value, std::uint16_t bits) { return sl::ClampValue(value, bits); }

SONOLITH_EXPORT void SortNumber(std::uint32_t* a, std::uint32_t* b) {
    if (a && b) sl::SortPair(*a, *b);
}

SONOLITH_EXPORT void ReverseDataSub(WaveData* buffer, std::uint32_t start, std::uint32_t end, std::uint16_t channel) {
    sl::ReverseFrames(buffer, start, end, channel);
}

SONOLITH_EXPORT bool CopyWaveData(WaveData* dst, WaveData* src, std::uint32_t pos, std::uint32_t start,
                                  std::uint32_t end, std::uint16_t dc, std::uint16_t sc) {
    return sl::ConvertCopy(dst, src, pos, start, end, dc, sc);
}

SONOLITH_EXPORT void ChangeRamda(WaveData* target, double a, WaveData* control, double b, std::uint16_t ch,
                                 bool useControl, std::uint32_t lo, std::uint32_t hi) {
    if (!target || lo > hi) return;
    if (useControl && !control) return;
    sl::StretchParams params;
    params.amplitude = a;
    params.control = useControl ? control : nullptr;
    params.controlChannel = ch;
    params.factor = b;
    params.lo = lo;
    params.hi = hi;
    const std::uint32_t n = sl::StretchLength(*target, params);
    if (n == 0) return;

    WaveData out;
    if (!out.Make(n, target->bits, target->channels, target->rate)) return;
    WaveData silence;
    if (control && !silence.Make(n, control->bits, control->channels, control->rate)) return;
    sl::StretchFill(*target, params, out);
    TakeBlock(*target, out);
    if (control) TakeBlock(*control, silence);
}

SONOLITH_EXPORT void Pitch(WaveData** buffers, std::int32_t count, double f, std::uint32_t lo, std::uint32_t hi) {
    if (!buffers || count <= 0 || !buffers[0]) return;
    if (std::isnan(f) || f == 0.0 || f == 1.0) return;
    const std::uint32_t length = buffers[0]->length;
    for (std::int32_t i = 0; i < count; ++i)
        if (!buffers[i] || buffers[i]->length != length) return;
    if (lo > hi || length == 0 || hi > length - 1) return;

    sl::StretchParams params;
    params.factor = 1.0 / f;  // the step is |1/f|; f < 0 runs the range backwards
    params.lo = lo;
    params.hi = hi;
    const std::uint32_t n = sl::StretchLength(*buffers[0], params);
    if (n == 0) return;

    // All results first, so a failed allocation changes no buffer.
    std::vector<std::unique_ptr<WaveData>> out(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        out[i] = std::make_unique<WaveData>();
        if (!out[i]->Make(n, buffers[i]->bits, buffers[i]->channels, buffers[i]->rate)) return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        sl::StretchFill(*buffers[i], params, *out[i]);
        TakeBlock(*buffers[i], *out[i]);
    }
}

SONOLITH_EXPORT std::intptr_t SendHostMessage(void* window, std::uint32_t message, std::uintptr_t wParam,
                                              std::intptr_t lParam) {
    // The host object's first member; its full layout is in the plug-in header.
    struct HostWindowStart {
        std::intptr_t (*send)(void*, std::uint32_t, std::uintptr_t, std::intptr_t);
    };
    if (!window) return 0;
    const auto* host = static_cast<const HostWindowStart*>(window);
    return host->send ? host->send(window, message, wParam, lParam) : 0;
}

}  // extern "C"
