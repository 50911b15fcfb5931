#pragma once
// The settings file: sections in brackets, key=value lines, UTF-8 text.
//
// Each reader or writer makes an IniFile for the moment, reads or writes a
// few keys and drops it. An object reads and parses the file once and answers
// its keys from that, until the file changes; nothing is kept between objects.
// Section and key names compare without regard to ASCII case. Lines that are
// not understood are kept as they are. Every write replaces the whole file
// through SaveFile (platform/ReplaceFile.h): never half written. A path that
// names no regular file (a named pipe, a device) reads as a missing file,
// without waiting on it, and is never replaced.
//
// Path: the environment variable SONOLITH_INI when set; else the program's
// own path (modulePath, or /proc/self/exe when null) with the extension of
// its file name replaced by ".ini" (appended when it has none) when that file
// already exists; otherwise the same file name in $XDG_CONFIG_HOME/sonolith/
// (default ~/.config/sonolith/).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ReplaceFile.h"

namespace sl {

class IniFile {
public:
    static constexpr std::size_t kBufferSize = 260;  // ReadString's buffer, terminator included

    explicit IniFile(const char* modulePath = nullptr);
    virtual ~IniFile();

    // Writes or replaces one key; the file (with its directory) and the
    // section are created as needed. A null value removes the key, a null
    // key the whole section. Names and values that would break the line
    // structure (line breaks; "]" in a section, "=" in a key) are refused.
    // False when refused or when the file could not be replaced (the old one
    // stays as it was).
    bool WriteString(const char* section, const char* key, const char* value);

    // Several WriteString calls in one replacement of the file: the same text
    // as writing them one by one, in this order. A refused one is left out of
    // the file; the result is false then, or when the file could not be
    // replaced (nothing written).
    struct Setting {
        const char* section;
        const char* key;
        const char* value;
    };
    bool WriteStrings(const std::vector<Setting>& settings);

    // The leading decimal number of the key's value (optional sign, digits;
    // "12abc" gives 12, no digits give 0), taken modulo 2^32 so that
    // 4294967295 reads back as -1; the default when the key is absent.
    std::int32_t ReadInt(const char* section, const char* key, std::int32_t def);

    // Copies the value, or the default when the key is absent, into buffer
    // (kBufferSize chars, always terminated, longer values cut). Returns the
    // number of characters copied.
    std::size_t ReadString(const char* section, const char* key, const char* def, char* buffer,
                           std::size_t size = kBufferSize);
    // The whole value, or def.
    std::string ReadString(const char* section, const char* key, const std::string& def = std::string());

    const std::string& Path() const { return path_; }

    // The path rule without the environment override, for a given program path.
    static std::string PathForModule(const std::string& modulePath);

    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

private:
    // The file as this object last read or wrote it, parsed once: used again
    // while the file is unchanged (same file, size and times), read anew when
    // anybody changed it.
    struct Snapshot;
    const Snapshot* Current() const;  // null when there is no regular file
    void Keep(std::string text) const;
    bool Find(const char* section, const char* key, std::string& value) const;
    std::string path_;
    mutable std::unique_ptr<Snapshot> snapshot_;
};

// Parsing of the file text, exposed for tests and the fuzzer.
namespace ini {
// The value of key in section in text, when present.
bool Lookup(const std::string& text, const char* section, const char* key, std::string& value);
// text with key in section set to value (section appended when missing).
std::string Replace(const std::string& text, const char* section, const char* key, const char* value);
// GetPrivateProfileInt's reading of a value.
std::int32_t ParseInt(const std::string& value);
}  // namespace ini

}  // namespace sl

using sl::IniFile;
