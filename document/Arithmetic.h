#pragma once
// Arithmetic between the two documents: Window1 is always the one written,
// Window2 the second operand, whichever view is active. The factors f1 and f2
// are the calculation bar's real factors of Window1 and Window2.
//
// The common range is the intersection of the two views' ranges, each being
// its selection, or its whole buffer when it has none; frames are paired by
// number. The main window adds the wait cursor and WM_USER 1/2.
#include <cstdint>

#include "document/Document.h"

namespace sl {

// Combination types of CombineWindows (the command numbers are the shell's).
enum CombineType : int {
    COMBINE_OVERWRITE = 0,
    COMBINE_ADD = 1,
    COMBINE_AND = 2,
    COMBINE_OR = 3,
    COMBINE_MULTIPLY = 4,
};

// Common range [lo, hi] of the two views; false when it is empty.
bool CommonRange(const Document& w1, const Document& w2, std::uint32_t& lo, std::uint32_t& hi);

// One pair of samples: a from Window1, b from Window2, c the centre value of
// Window1's width. Returns the combined value before the clamp (truncated
// toward zero). An unknown type returns a unchanged.
std::int32_t CombineValue(int type, std::int32_t a, std::int32_t b, std::int32_t c, double f1, double f2);

// Combines Window2's shown channel into Window1's shown channel over the
// common range: a range undo on Window1, values clamped to Window1's width
// and written through WriteIfAllowed. False (nothing changed) when the range
// is empty or the type is not 0..4.
bool CombineWindows(Document& w1, Document& w2, int type, double f1, double f2);

// Wavelength change: Window2's channel 0 controls the speed at which
// Window1's frames run inside the common range (magnitude 1 keeps it, the
// centre value compresses to nothing, negative values run backwards).
// Window1 gets the result, Window2 as many silent frames (Window1's width and
// rate, one channel); both old buffers become whole-buffer undos, so one undo
// restores both views; the selections move to their new positions.
// False with both views unchanged when the range is empty or a new buffer
// cannot be allocated (a beep).
bool ChangeWavelength(Document& w1, Document& w2, double f1, double f2);

}  // namespace sl
