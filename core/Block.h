#pragma once
// Allocation of sample blocks (malloc, freed with free by any module).
// core/Block.cpp: the importer uses it too (see SL_IMPORT_CORE_SOURCES).
#include <cstdint>

class WaveData;

namespace sl {

// A block of `size` bytes (at least one, so a made buffer always has one),
// or null when it cannot be had. Large blocks must also fit in the memory the
// system can still give: with overcommitted memory malloc() would succeed and
// touching the pages would then bring the out-of-memory killer, and the
// user's data with it.
// `zeroed`: every byte 0 (calloc, which for large blocks takes fresh zero
// pages from the system instead of writing them now). Large blocks ask for
// huge pages unless `smallPages` (see ReadBeside).
std::uint8_t* AllocateBlock(std::uint64_t size, bool zeroed = false, bool smallPages = false);

// WaveData::Make without the 8-bit silence (a pass over the whole block):
// for a block nothing reads before it is written. Wider blocks come as
// Make's zero pages.
bool MakeUnwritten(WaveData& w, std::uint32_t length, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate);
// `to` takes the block and the format of `from`, whose block is then null;
// to's old block is freed.
void MoveBlock(WaveData& to, WaveData& from);

// WaveData::Make with every byte 0 (calloc: large blocks are the system's
// zero pages, which cost no memory until written), also for 8 bits, whose
// silence is then still to be written (sl::Document::RealizeSilence).
bool MakeZeroed(WaveData& w, std::uint32_t length, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate);
// WaveData::Read for a read that runs while other threads map memory (the
// start-up read beside the user interface being built): its fresh block is
// faulted in from user space first, so that the read's own faults do not
// hold up those threads. A read on its own is faster without (≈10 ms of a
// one-hour file). The block is of small pages: a program starts on memory
// that has lain free, where huge pages cost most (the kernel compacts to
// find them; on a virtual machine the host provides them again): the
// hour's start took 0.2-0.5 s with them and 0.1 s without, measured from
// outside; 20 ms more where memory was freed just before.
bool ReadBeside(WaveData& w, const char* name);

}  // namespace sl
