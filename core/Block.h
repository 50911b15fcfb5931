#pragma once
// Allocation of sample blocks (malloc, freed with free by any module).
#include <cstdint>

namespace sl {

// A block of `size` bytes (at least one, so a made buffer always has one),
// or null when it cannot be had. Large blocks must also fit in the memory the
// system can still give: with overcommitted memory malloc() would succeed and
// touching the pages would then bring the out-of-memory killer, and the
// user's data with it.
std::uint8_t* AllocateBlock(std::uint64_t size);

}  // namespace sl
