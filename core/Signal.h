#pragma once
// Signal algorithms shared by the view, the dialogs and the slfunc library.
// One home for each; callers never repeat them. Positions are frame indices,
// ranges include both ends. Values use the unsigned sample convention.
#include <cstddef>
#include <cstdint>

#include "core/WaveData.h"

namespace sl {

// Clamp to 0..255 when bits is 8, else to 0..65535.
std::int32_t ClampValue(std::int32_t value, std::uint16_t bits);

// Afterwards a <= b.
void SortPair(std::uint32_t& a, std::uint32_t& b);

// Reverses frames start..end of one channel in place (no undo). Both ends are
// lowered to length - 1 when beyond, then ordered. Null or empty: nothing.
void ReverseFrames(WaveData* w, std::uint32_t start, std::uint32_t end, std::uint16_t channel);

// Every sample v of channel ch (every channel for kAllChannels), frames
// start..end (ordered, the end lowered to the last frame), becomes
// ClampValue(trunc(c + factor * (v - c))) with c the centre; real results
// beyond the 32-bit range clamp, NaN gives 0.
constexpr std::uint16_t kAllChannels = 0xFFFF;
// With `keep`, the stored samples as they were are written there one after
// another in the same pass (the channels of a frame in turn when all are
// scaled); w must then have 8 or 16 bits, at most 2 channels and a block.
void ScaleRange(WaveData& w, std::uint16_t ch, std::uint32_t start, std::uint32_t end, double factor,
                std::uint8_t* keep = nullptr);

// What ScaleRange over every frame of src would leave in it, written into
// dst (src's layout, another block) instead; src is not changed. Both have
// 8 or 16 bits, at most 2 channels and a block.
void ScaleInto(const WaveData& src, WaveData& dst, std::uint16_t ch, double factor);

// Copies channel sc of src, from its frame 0 on, into channel dc of dst from
// frame pos, never beyond `end` (nor dst's last frame), converting rate
// (linear interpolation up, averaging down) and width (x256, /256).
// False when nothing could be copied (a buffer missing, empty or with rate 0,
// or pos beyond a range). Results beyond the 32-bit range saturate.
bool ConvertCopy(WaveData* dst, const WaveData* src, std::uint32_t pos, std::uint32_t start, std::uint32_t end,
                 std::uint16_t dc, std::uint16_t sc);

// Stereo to mono in one pass over src (which must have two channels): the
// same as ConvertCopy(dst, src, 0, 0, 0, 0, c) of each channel c into its own
// buffer followed by, on every frame written, ClampValue(trunc((a - d + b - d)
// * 0.5 + d)) into channel 0 of dst (d: dst's centre). Frames not reached
// keep their value. False where ConvertCopy would be, or for another channel count.
bool ConvertCopyMean(WaveData* dst, const WaveData* src);

// The stretching pass of the wavelength change, ChangeRamda and Pitch.
// Frame i of the source takes step |P(i)| output frames when lo <= i <= hi
// and i != 0, else 1; it is played backwards when P(i) < 0 inside the range.
// P(i) = (ClampValue(control(i, controlChannel)) - D) * factor / D with a
// control buffer (D: the source's centre), else the constant `factor`.
struct StretchParams {
    double amplitude = 1.0;             // source value X = (v - D) * amplitude + D
    const WaveData* control = nullptr;  // not owned; null: constant factor
    std::uint16_t controlChannel = 0;
    double factor = 1.0;
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
};

// Length pass: the new length n. Each of the `count` positions in `bounds`
// (selection bounds, may be null) is replaced by its new position; a bound at
// frame 0 or beyond the last frame stays. 0 when n would not fit in 32 bits
// (or a factor is not a number): then the bounds are untouched and callers
// leave their data as it is.
std::uint32_t StretchLength(const WaveData& src, const StretchParams& params, std::uint32_t* bounds = nullptr,
                            std::size_t count = 0);

// Resampling pass: fills `out`, already made with StretchLength() frames in
// src's format, including the averaging of frames that fall on one output
// frame and the reversal of backward runs. A backward run is reversed over
// the output frames it filled; only a run still open at the end reaches the
// last frame. Control frames beyond the control buffer read 0 (silently).
void StretchFill(const WaveData& src, const StretchParams& params, WaveData& out);
// Whether StretchFill writes every byte of an output in src's format (8 or
// 16 bits in one or two channels, with a block), so that the output may be
// a block holding other bytes; elsewhere the bytes no sample write reaches
// keep what the block held.
bool StretchFillsEveryByte(const WaveData& src);

}  // namespace sl
