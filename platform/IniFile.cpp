#include "platform/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace sl {
namespace {

bool SameName(const std::string& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = x - 'A' + 'a';
        if (y >= 'A' && y <= 'Z') y = y - 'A' + 'a';
        if (x != y) return false;
    }
    return true;
}

std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// One line of the file, without its end.
struct Line {
    enum Kind { Other, Section, Key } kind = Other;
    std::string name;   // section or key name, trimmed
    std::string value;  // key value, trimmed
};

std::string Strip(std::string text) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

Line Parse(const std::string& raw) {
    const std::string text = Strip(raw);
    Line line;
    const std::string t = Trim(text);
    if (t.empty() || t[0] == ';') return line;
    if (t[0] == '[') {
        // An unterminated header names the section by the rest of its line.
        const std::size_t close = t.find(']');
        line.kind = Line::Section;
        line.name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        return line;
    }
    const std::size_t eq = t.find('=');
    if (eq == std::string::npos) return line;
    line.kind = Line::Key;
    line.name = Trim(t.substr(0, eq));
    line.value = Trim(t.substr(eq + 1));
    if (line.value.size() >= 2 && line.value.front() == '"' && line.value.back() == '"')
        line.value = line.value.substr(1, line.value.size() - 2);
    return line;
}

// Calls f(begin, end) for each line of text; end excludes the '\n'.
template <class F>
void ForEachLine(const std::string& text, F&& f) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        if (!f(begin, end)) return;
        begin = end + 1;
    }
}

bool ReadWhole(const std::string& path, std::string& text) {
    text.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, std::size_t(got));
    }
    ::close(fd);
    return true;
}

bool Clean(const char* s, const char* forbidden) { return s && !std::strpbrk(s, forbidden); }

// Whether a file can be made in dir: tried, since permission bits tell
// nothing for root and nothing about read-only or special file systems.
bool DirectoryWritable(const std::string& dir) {
    std::string probe = dir + "/.sonolith-probe-XXXXXX";
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

void MakeDirectories(const std::string& dir) {
    for (std::size_t i = 1; i <= dir.size(); ++i)
        if (i == dir.size() || dir[i] == '/') ::mkdir(dir.substr(0, i).c_str(), 0755);
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

namespace ini {

bool Lookup(const std::string& text, const char* section, const char* key, std::string& value) {
    if (!section || !key) return false;
    bool inSection = false, found = false;
    ForEachLine(text, [&](std::size_t b, std::size_t e) {
        const Line line = Parse(text.substr(b, e - b));
        if (line.kind == Line::Section) {
            inSection = SameName(line.name, section);
        } else if (inSection && line.kind == Line::Key && SameName(line.name, key)) {
            value = line.value;
            found = true;
            return false;
        }
        return true;
    });
    return found;
}

std::string Replace(const std::string& text, const char* section, const char* key, const char* value) {
    const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    // Positions: the line of the key, and the end of the section's last
    // non-blank line (where a new key goes).
    std::size_t keyBegin = std::string::npos, keyEnd = 0, sectionEnd = std::string::npos;
    std::size_t sectionBegin = std::string::npos;
    bool inSection = false, seen = false;
    ForEachLine(text, [&](std::size_t b, std::size_t e) {
        const Line line = Parse(text.substr(b, e - b));
        if (line.kind == Line::Section) {
            if (inSection) return false;  // the first matching section only
            inSection = SameName(line.name, section);
            if (inSection && !seen) {
                seen = true;
                sectionBegin = b;
                sectionEnd = e;
            }
            return true;
        }
        if (!inSection) return true;
        if (line.kind == Line::Key && key && SameName(line.name, key)) {
            keyBegin = b;
            keyEnd = e;
            return false;
        }
        if (Parse(text.substr(b, e - b)).kind != Line::Other || !Trim(Strip(text.substr(b, e - b))).empty())
            sectionEnd = e;
        return true;
    });

    if (!key) {  // delete the whole section
        if (!seen) return text;
        std::size_t stop = text.size();
        ForEachLine(text, [&](std::size_t b, std::size_t e) {
            if (b > sectionBegin && Parse(text.substr(b, e - b)).kind == Line::Section) {
                stop = b;
                return false;
            }
            return true;
        });
        return text.substr(0, sectionBegin) + text.substr(stop);
    }
    if (keyBegin != std::string::npos) {
        const bool cr = keyEnd > keyBegin && text[keyEnd - 1] == '\r';
        if (!value) {  // delete the key
            const std::size_t next = keyEnd < text.size() ? keyEnd + 1 : keyEnd;
            return text.substr(0, keyBegin) + text.substr(next);
        }
        // The key keeps the spelling it has in the file.
        const std::string name = Parse(text.substr(keyBegin, keyEnd - keyBegin)).name;
        return text.substr(0, keyBegin) + name + "=" + value + (cr ? "\r" : "") + text.substr(keyEnd);
    }
    if (!value) return text;
    if (seen) {
        // After the section's last line that holds something.
        if (sectionEnd < text.size())
            return text.substr(0, sectionEnd + 1) + key + "=" + value + eol + text.substr(sectionEnd + 1);
        return text + eol + key + "=" + value + eol;
    }
    std::string out = text;
    if (!out.empty() && out.back() != '\n') out += eol;
    if (!out.empty()) out += eol;
    return out + "[" + section + "]" + eol + key + "=" + value + eol;
}

std::int32_t ParseInt(const std::string& value) {
    std::size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
    std::uint32_t n = 0;  // modulo 2^32, as the profile functions read
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) n = n * 10u + std::uint32_t(value[i] - '0');
    if (negative) n = 0u - n;
    return static_cast<std::int32_t>(n);
}

}  // namespace ini

std::string IniFile::PathForModule(const std::string& modulePath) {
    const std::size_t slash = modulePath.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = modulePath.rfind('.');
    // A dot that opens the name (".name") is not an extension.
    if (dot != std::string::npos && dot > nameStart) return modulePath.substr(0, dot) + ".ini";
    return modulePath + ".ini";
}

IniFile::IniFile(const char* modulePath) {
    if (const char* over = std::getenv("SONOLITH_INI"); over && *over) {
        path_ = over;
        return;
    }
    std::string module;
    if (modulePath && *modulePath) {
        module = modulePath;
    } else {
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        module = n > 0 ? std::string(buffer, std::size_t(n)) : std::string("sl");
    }
    path_ = PathForModule(module);
    if (DirectoryWritable(DirectoryOf(path_))) return;

    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        config = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        config = std::string(home) + "/.config";
    else
        return;  // nowhere else to go: keep the program's directory
    const std::size_t slash = path_.rfind('/');
    path_ = config + "/sonolith/" + (slash == std::string::npos ? path_ : path_.substr(slash + 1));
}

IniFile::~IniFile() = default;

bool IniFile::Find(const char* section, const char* key, std::string& value) const {
    std::string text;
    if (!ReadWhole(path_, text)) return false;
    return ini::Lookup(text, section, key, value);
}

bool IniFile::WriteString(const char* section, const char* key, const char* value) {
    // A line break inside a name or value would add lines of its own to the file.
    if (!Clean(section, "\r\n]") || (key && !Clean(key, "\r\n=")) || (value && !Clean(value, "\r\n"))) return false;
    if (!*section || (key && !*key)) return false;
    std::string text;
    const bool existed = ReadWhole(path_, text);
    const std::string updated = ini::Replace(text, section, key, value);
    if (existed && updated == text) return true;
    MakeDirectories(DirectoryOf(path_));
    return ReplaceFileAtomically(
        path_, [&](int fd) { return WriteAll(fd, updated.data(), updated.size()); });
}

std::int32_t IniFile::ReadInt(const char* section, const char* key, std::int32_t def) {
    std::string value;
    if (!Find(section, key, value)) return def;
    return ini::ParseInt(value);
}

std::size_t IniFile::ReadString(const char* section, const char* key, const char* def, char* buffer,
                                std::size_t size) {
    if (!buffer || size == 0) return 0;
    std::string value;
    if (!Find(section, key, value)) value = def ? def : "";
    std::size_t n = std::min(value.size(), size - 1);
    // Never cut a UTF-8 character in two.
    if (n < value.size())
        while (n > 0 && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return n;
}

std::string IniFile::ReadString(const char* section, const char* key, const std::string& def) {
    std::string value;
    return Find(section, key, value) ? value : def;
}

}  // namespace sl
