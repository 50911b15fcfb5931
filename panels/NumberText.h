#pragma once
// Reading numbers that the user typed into the bars' edit fields.
#include <QString>

namespace sl {

// The decimal number at the start of `text` (leading blanks and a sign
// allowed), read the same way in every locale: "2.5" gives 2.5, "3x" gives 3,
// an empty text, a text that starts with no digit, "inf", "nan" or a number beyond a double's range give 0.
// At most the first 255 characters are read.
double LeadingNumber(const QString& text);

}  // namespace sl
