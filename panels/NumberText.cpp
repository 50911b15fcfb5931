#include "panels/NumberText.h"

#include <charconv>
#include <cmath>
#include <string>

namespace sl {

double LeadingNumber(const QString& text) {
    const std::string s = text.left(255).toStdString();
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // Only a digit or a point may start the number (no "inf", "nan", hex).
    if (i >= s.size() || !((s[i] >= '0' && s[i] <= '9') || s[i] == '.')) return 0.0;
    double value = 0.0;
    const auto [end, error] = std::from_chars(s.data() + i, s.data() + s.size(), value, std::chars_format::general);
    (void)end;
    // Out of a double's range is no usable factor either.
    if (error != std::errc() || !std::isfinite(value)) return 0.0;
    return negative ? -value : value;
}

}  // namespace sl
