#pragma once
// Saving a whole file so that a failure never leaves it half written.
//
// Policy:
// - A file the process may not write is not touched: the save fails, even
//   where the directory would let a new file take its name.
// - Normally the content goes to an unnamed file in the same directory
//   (O_TMPFILE; a hidden ".name.XXXXXX" where the file system has none), is
//   flushed to the disk and only then takes the file's name. On any failure
//   the old file stays as it was and nothing is left behind.
// - Where no file can be made in the directory (a read-only directory), or
//   the new file could not get the old one's owner and group, the existing
//   file is written in place, as a plain write would: owner, group and mode
//   stay, but a failure during the write can leave it damaged. Space for the
//   new size is reserved first, so a full disk fails before any byte changes.
// - Hidden temporaries that a killed save left beside the file are removed
//   by the next save of the same file (one still being written by a live
//   process is locked and stays).
// A symbolic link is followed (the file it names is saved); an existing
// file keeps its permission bits, a new one gets 0666 less the umask.
// A large file that is replaced leaves the page cache during the save, and
// its space is given back on another thread just after the save returns.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace sl {

enum class SaveResult { Failed, Replaced, WrittenInPlace };

// `fill` writes the content to the descriptor, which starts at offset 0, and
// leaves the descriptor's offset at the content's end (it may use pwrite as
// long as it seeks there afterwards). `size`: the content's length when
// known (space is reserved for an in-place write), else 0.
SaveResult SaveFile(const std::string& path, const std::function<bool(int fd)>& fill, std::uint64_t size = 0);

// SaveFile that tells only whether the file holds the new content.
bool ReplaceFileAtomically(const std::string& path, const std::function<bool(int fd)>& fill);

// write() of every byte, retried after interruptions.
bool WriteAll(int fd, const void* bytes, std::size_t count);

// WriteAll for a large file's bulk, past the page cache where the file
// system allows it: while `bytes` and the descriptor's offset lie on a
// kUncachedAlign boundary, the whole multiples of it go straight to the
// device (O_DIRECT), the rest as WriteAll does. The descriptor's flags are
// as before on return. A new file needs no cached pages then, which on a
// loaded or virtual machine are often memory that has to be found or
// provided first (the buffered write of a new hour of samples took 4-6
// times as long as the device did). Durability still takes an fsync.
inline constexpr std::size_t kUncachedAlign = 4096;
bool WriteAllUncached(int fd, const void* bytes, std::size_t count);

}  // namespace sl
