#pragma once
// Paths in the settings file. Paths are bytes (whatever the system gave);
// the settings file is UTF-8 text. A path that reads back as itself (valid
// UTF-8, no control character, no space or tab at either end, not wrapped in
// double quotes, which the reader would take away) is stored under its key
// as it is, so files written before read the same. Any other path is stored
// under a key of its own, the key followed by ".escaped", with every byte
// outside printable ASCII, every '%' and every '"' written as %XX (two
// upper-case hex digits); the plain key is then removed. An old file never has such a key,
// so no value written before is ever taken for an escaped one.
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/IniFile.h"

namespace sl {

// The key that holds `key`'s path when it cannot stand as it is.
std::string EscapedKey(const char* key);
// Whether `path` is stored under its key as it is.
bool StandsAsItIs(std::string_view path);
// The escaped form, and back; false (path untouched) for a text that is not
// one (a bad %XX, or a %00).
std::string EscapePath(std::string_view path);
bool UnescapePath(std::string_view text, std::string& path);

// The path stored under section/key (its escaped key first), or def.
std::string ReadPath(IniFile& ini, const char* section, const char* key, const std::string& def = {});
// The two settings that store `path` under section/key (the key and its
// escaped key, the one not used removed), appended to `out` for one
// WriteStrings; `storage` keeps the strings they point to.
void PathSettings(const char* section, const char* key, const std::string& path, std::vector<IniFile::Setting>& out,
                  std::deque<std::string>& storage);
// Writes them at once; false as WriteStrings.
bool WritePath(IniFile& ini, const char* section, const char* key, const std::string& path);

}  // namespace sl
