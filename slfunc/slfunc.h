#pragma once
// The signal library for plug-ins: the sample buffer class WaveData (see
// core/WaveData.h for its layout and sample convention) and the functions
// below. Sample values are unsigned: 0..255 (centre 128) for 8 bits,
// 0..65535 (centre 32768) for 16 bits. Positions are frame indices, ranges
// include both ends. The library never beeps and keeps no state. Blocks come
// from malloc() and may be freed by any module of the process.
#include <cstdint>

#include "core/Export.h"
#include "core/WaveData.h"

extern "C" {

// value clamped to 0..255 when bits is 8, else to 0..65535.
SONOLITH_EXPORT std::int32_t CheckNumber(std::int32_t value, std::uint16_t bits);

// Afterwards *a <= *b (exchanged when *a > *b). Null pointers: nothing.
SONOLITH_EXPORT void SortNumber(std::uint32_t* a, std::uint32_t* b);

// Reverses frames start..end of one channel in place; ends beyond the buffer
// are lowered to its last frame, then ordered. A null buffer: nothing.
SONOLITH_EXPORT void ReverseDataSub(WaveData* buffer, std::uint32_t start, std::uint32_t end, std::uint16_t channel);

// Copies channel sc of src, from frame 0 on, into channel dc of dst from
// frame pos (within start..end when start != end, else up to dst's end),
// converting rate and width. False when nothing could be copied.
SONOLITH_EXPORT bool CopyWaveData(WaveData* dst, WaveData* src, std::uint32_t pos, std::uint32_t start,
                                  std::uint32_t end, std::uint16_t dc, std::uint16_t sc);

// Stretches target frame by frame: inside lo..hi frame i takes |P(i)| output
// frames and runs backwards when P(i) < 0, P(i) = (control(i, ch) - D) * b / D
// with useControl, else b (D: the target's centre). Sample deviations are
// scaled by a. target is remade with the new length; control is remade as
// silence of that length (when not null). Buffers stay unchanged when lo > hi
// or when the result cannot be allocated.
SONOLITH_EXPORT void ChangeRamda(WaveData* target, double a, WaveData* control, double b, std::uint16_t ch,
                                 bool useControl, std::uint32_t lo, std::uint32_t hi);

// Stretches lo..hi of `count` buffers of equal length by 1/f (f = 2 halves
// the range's duration, -1 plays it backwards). Nothing changes when f is 0,
// 1 or not a number, lengths differ, lo > hi, hi is beyond the last frame, or
// the results cannot be allocated.
SONOLITH_EXPORT void Pitch(WaveData** buffers, std::int32_t count, double f, std::uint32_t lo, std::uint32_t hi);

// Sends a message to the host window whose handle a plug-in received (the
// object it points to begins with the host's send function) and returns the
// host's answer. A null window: nothing, 0.
SONOLITH_EXPORT std::intptr_t SendHostMessage(void* window, std::uint32_t message, std::uintptr_t wParam,
                                              std::intptr_t lParam);

}  // extern "C"
