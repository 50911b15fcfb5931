#pragma once
// A colour value is 32 bits: 0x00BBGGRR for a plain colour, or
// SYS_COLOUR_FLAG + a role number for a reference to a system colour that is
// looked up when drawing. Both survive being written as signed decimal.
#include <cstdint>

namespace sl {

using ColourValue = std::uint32_t;

constexpr ColourValue SYS_COLOUR_FLAG = 0x80000000u;

// Role numbers of the system colours the program uses.
enum SysColour : std::uint32_t {
    SYS_ACTIVECAPTION = 2,
    SYS_WINDOW = 5,
    SYS_WINDOWTEXT = 8,
    SYS_BTNFACE = 15,  // also the 3D face
    SYS_GRAYTEXT = 17,
    SYS_BTNTEXT = 18,
    SYS_3DHILIGHT = 20,
    SYS_3DDKSHADOW = 21,
};

constexpr ColourValue SysColourRef(SysColour role) { return SYS_COLOUR_FLAG | role; }
constexpr bool IsSysColourRef(ColourValue v) { return (v & SYS_COLOUR_FLAG) != 0; }
constexpr ColourValue Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return ColourValue(r) | (ColourValue(g) << 8) | (ColourValue(b) << 16);
}

}  // namespace sl
