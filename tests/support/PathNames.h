#pragma once
// File names that are bytes, not text, and names that are text but awkward:
// the table of the path tests of the shell and the plug-in host.
#include <ostream>
#include <string>

namespace pathnames {

struct NameCase {
    const char* label;
    std::string name;  // a file name in the test's folder
    bool asItIs;       // stored in the settings file as it is
};
inline void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

inline const NameCase kNames[] = {
    {"Latin1", "caf\xe9.wav", false},
    // テストソ: the last character's second byte is '\' (0x5C).
    {"ShiftJis", "\x83\x65\x83\x58\x83\x67\x83\x5c.wav", false},
    {"EucJp", "\xa5\xc6\xa5\xb9\xa5\xc8.wav", false},
    {"Newline", "two\nlines.wav", false},
    {"LeadingDash", "-x.wav", true},
};

}  // namespace pathnames
