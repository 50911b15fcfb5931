#pragma once
/* The signal library for plug-ins: the sample buffer class WaveData (see
 * core/WaveData.h for its layout and sample convention) and the functions
 * below. Sample values are unsigned: 0..255 (centre 128) for 8 bits,
 * 0..65535 (centre 32768) for 16 bits. Positions are frame indices, ranges
 * include both ends. The library never beeps and keeps no state. Blocks come
 * from malloc() and may be freed by any module of the process.
 *
 * C and C++. WaveData is a C++ class: in C it is an opaque type, so a C
 * plug-in cannot make one and uses CheckNumber, SortNumber and
 * SendHostMessage; the functions that take a WaveData are for C++. */
#include <stdint.h>

#include "core/Export.h"

#ifdef __cplusplus
#include "core/WaveData.h"
extern "C" {
#else
#include <stdbool.h>
typedef struct WaveData WaveData;
#endif

// value clamped to 0..255 when bits is 8, else to 0..65535.
SONOLITH_EXPORT int32_t CheckNumber(int32_t value, uint16_t bits);

// Afterwards *a <= *b (exchanged when *a > *b). Null pointers: nothing.
SONOLITH_EXPORT void SortNumber(uint32_t* a, uint32_t* b);

// Reverses frames start..end of one channel in place; ends beyond the buffer
// are lowered to its last frame, then ordered. A null buffer: nothing.
SONOLITH_EXPORT void ReverseDataSub(WaveData* buffer, uint32_t start, uint32_t end, uint16_t channel);

// Copies channel sc of src, from frame 0 on, into channel dc of dst from
// frame pos (within start..end when start != end, else up to dst's end),
// converting rate and width. False when nothing could be copied.
SONOLITH_EXPORT bool CopyWaveData(WaveData* dst, WaveData* src, uint32_t pos, uint32_t start, uint32_t end, uint16_t dc,
                                  uint16_t sc);

// Stretches target frame by frame: inside lo..hi frame i takes |P(i)| output
// frames and runs backwards when P(i) < 0, P(i) = (control(i, ch) - D) * b / D
// with useControl, else b (D: the target's centre). Sample deviations are
// scaled by a. target is remade with the new length; control is remade as
// silence of that length (when not null). Buffers stay unchanged when lo > hi
// or when the result cannot be allocated.
SONOLITH_EXPORT void ChangeRamda(WaveData* target, double a, WaveData* control, double b, uint16_t ch, bool useControl,
                                 uint32_t lo, uint32_t hi);

// Stretches lo..hi of `count` buffers of equal length by 1/f (f = 2 halves
// the range's duration, -1 plays it backwards). Nothing changes when f is 0,
// 1 or not a number, lengths differ, lo > hi, hi is beyond the last frame, or
// the results cannot be allocated.
SONOLITH_EXPORT void Pitch(WaveData** buffers, int32_t count, double f, uint32_t lo, uint32_t hi);

// Sends a message to the host window whose handle a plug-in received (the
// object it points to begins with the host's send function) and returns the
// host's answer. A null window: nothing, 0.
SONOLITH_EXPORT intptr_t SendHostMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

#ifdef __cplusplus
} /* extern "C" */
#endif
