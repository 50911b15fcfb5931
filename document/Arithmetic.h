#pragma once
// The values of the arithmetic between the two documents (the operations
// themselves are the pair's: DocumentPair::Combine, ChangeWavelength).
// Window1 is always the one written, Window2 the second operand; f1 and f2
// are the calculation bar's real factors of Window1 and Window2.
#include <cstdint>

namespace sl {

// Combination types of DocumentPair::Combine (the command numbers are the shell's).
enum CombineType : int {
    COMBINE_OVERWRITE = 0,
    COMBINE_ADD = 1,
    COMBINE_AND = 2,
    COMBINE_OR = 3,
    COMBINE_MULTIPLY = 4,
};

// One pair of samples: a from Window1, b from Window2, c the centre value of
// Window1's width. Returns the combined value before the clamp (truncated
// toward zero). An unknown type returns a unchanged.
std::int32_t CombineValue(int type, std::int32_t a, std::int32_t b, std::int32_t c, double f1, double f2);

}  // namespace sl
