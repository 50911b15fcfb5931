/*
 * Turns paths into settings text and back. Writing runs from WritePath through PathSettings, which
 * lets StandsAsItIs choose between the plain bytes and EscapePath's form, then sets one key and
 * removes the other in the same batch. ReadPath tries the escaped key first, so that value wins if
 * both are there and it decodes. Both directions build the second key's name with EscapedKey and
 * must go on sharing it.
 */
#include "platform/SettingPath.h"

#include <cstdint>

namespace sl {

namespace {

// The length of the valid UTF-8 sequence at s[i] (no overlong form, no
// surrogate, at most U+10FFFF), 0 when there is none.
std::size_t SequenceAt(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return std::uint8_t(s[i + k]); };
    const std::uint8_t c = b(0);
    if (c < 0x80) return 1;
    std::size_t n;
    std::uint8_t lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they fall through to the 0 below,
    // as stray continuation bytes do.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // The length test must come first, since it keeps b(1) and the later bytes inside the text. lo
    // and hi narrow the second byte only: E0 80 80 fails because 80 is below A0.
    if (i + n > s.size() || b(1) < lo || b(1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (b(k) < 0x80 || b(k) > 0xBF) return 0;
    return n;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string EscapedKey(const char* key) { return std::string(key) + ".escaped"; }

bool StandsAsItIs(std::string_view path) {
    if (path.empty()) return true;
    if (Blank(path.front()) || Blank(path.back())) return false;
    // A lone quote is both front and back; the size test keeps it from counting as a wrapped pair.
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') return false;
    for (std::size_t i = 0; i < path.size();) {
        const std::uint8_t c = std::uint8_t(path[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
        const std::size_t n = SequenceAt(path, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string EscapePath(std::string_view path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char ch : path) {
        const std::uint8_t c = std::uint8_t(ch);
        // The space is escaped too, so blanks at the ends survive the reader: "a b%" becomes
        // a%20b%25.
        if (c > 0x20 && c < 0x7F && c != '%' && c != '"') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

bool UnescapePath(std::string_view text, std::string& path) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A digit past the end counts as -1, so a text cut off inside an escape is refused.
        const int hi = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        const int lo = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
        out += char(hi * 16 + lo);
        i += 2;
    }
    path = std::move(out);
    return true;
}

std::string ReadPath(IniFile& ini, const char* section, const char* key, const std::string& def) {
    const std::string escaped = ini.ReadString(section, EscapedKey(key).c_str(), std::string());
    std::string path;
    // An escaped value that is empty or does not decode counts as absent, and the plain key or def
    // answers.
    if (!escaped.empty() && UnescapePath(escaped, path)) return path;
    return ini.ReadString(section, key, def);
}

void PathSettings(const char* section, const char* key, const std::string& path, std::vector<IniFile::Setting>& out,
                  std::deque<std::string>& storage) {
    const bool plain = StandsAsItIs(path);
    // push_back on a deque leaves its elements where they are, so escapedKey stays valid after the
    // next push; a vector could move the string.
    storage.push_back(EscapedKey(key));
    const char* escapedKey = storage.back().c_str();
    if (plain) {
        storage.push_back(path);
        out.push_back({section, key, storage.back().c_str()});
        out.push_back({section, escapedKey, nullptr});
    } else {
        storage.push_back(EscapePath(path));
        out.push_back({section, key, nullptr});
        out.push_back({section, escapedKey, storage.back().c_str()});
    }
}

bool WritePath(IniFile& ini, const char* section, const char* key, const std::string& path) {
    std::vector<IniFile::Setting> settings;
    std::deque<std::string> storage;
    PathSettings(section, key, path, settings, storage);
    return ini.WriteStrings(settings);
}

}  // namespace sl
