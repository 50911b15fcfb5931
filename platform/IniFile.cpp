#include "platform/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace sl {
namespace {

bool SameName(std::string_view a, const char* b) {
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

std::string_view Trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// One line of the file, without its end. Views into the text: a line is
// never copied, however long it is.
struct Line {
    enum Kind { Other, Section, Key } kind = Other;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key value, trimmed
};

std::string_view Strip(std::string_view text) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

Line Parse(std::string_view raw) {
    Line line;
    const std::string_view t = Trim(Strip(raw));
    if (t.empty() || t[0] == ';') return line;
    if (t[0] == '[') {
        // An unterminated header names the section by the rest of its line.
        const std::size_t close = t.find(']');
        line.kind = Line::Section;
        line.name = Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        return line;
    }
    const std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return line;
    line.kind = Line::Key;
    line.name = Trim(t.substr(0, eq));
    line.value = Trim(t.substr(eq + 1));
    if (line.value.size() >= 2 && line.value.front() == '"' && line.value.back() == '"')
        line.value = line.value.substr(1, line.value.size() - 2);
    return line;
}

// Calls f(begin, end) for each line of text; end excludes the '\n'.
template <class F>
void ForEachLine(std::string_view text, F&& f) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        if (!f(begin, end)) return;
        begin = end + 1;
    }
}

// text with [begin, end) replaced by insert, in one allocation (the text may
// be large).
std::string Splice(const std::string& text, std::size_t begin, std::size_t end, const std::string& insert) {
    std::string out;
    out.reserve(text.size() - (end - begin) + insert.size());
    out.append(text, 0, begin);
    out += insert;
    out.append(text, end, std::string::npos);
    return out;
}

// A key line with the section it stands in; views into the text.
struct Entry {
    std::string_view section, key, value;
};

// Every key of the text in one pass, in file order.
std::vector<Entry> Entries(std::string_view text) {
    std::vector<Entry> entries;
    std::string_view section;
    bool inAny = false;
    ForEachLine(text, [&](std::size_t b, std::size_t e) {
        const Line line = Parse(text.substr(b, e - b));
        if (line.kind == Line::Section) {
            section = line.name;
            inAny = true;
        } else if (inAny && line.kind == Line::Key) {
            entries.push_back({section, line.name, line.value});
        }
        return true;
    });
    return entries;
}

const Entry* FindKey(const std::vector<Entry>& entries, const char* section, const char* key) {
    if (!section || !key) return nullptr;
    for (const Entry& e : entries)
        if (SameName(e.section, section) && SameName(e.key, key)) return &e;
    return nullptr;
}

// The whole file; `id`, when given, gets the opened file's status.
bool ReadWhole(const std::string& path, std::string& text, struct stat* id = nullptr) {
    text.clear();
    // Without O_NONBLOCK, opening a named pipe waits for a writer, for good.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    if (st.st_size > 0) text.reserve(std::size_t(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, std::size_t(got));
    }
    ::close(fd);
    if (id) *id = st;
    return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool Clean(const char* s, const char* forbidden) { return s && !std::strpbrk(s, forbidden); }

// Whether a file can be made in dir: tried, since permission bits tell
// nothing for root and nothing about read-only or special file systems.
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
    const std::vector<Entry> entries = Entries(text);  // e points into them
    const Entry* e = FindKey(entries, section, key);
    if (e) value.assign(e->value);
    return e != nullptr;
}

std::string Replace(const std::string& text, const char* section, const char* key, const char* value) {
    const std::string_view view = text;
    const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    // Positions: the line of the key, and the end of the section's last
    // non-blank line (where a new key goes).
    std::size_t keyBegin = std::string::npos, keyEnd = 0, sectionEnd = std::string::npos;
    std::size_t sectionBegin = std::string::npos;
    bool inSection = false, seen = false;
    ForEachLine(text, [&](std::size_t b, std::size_t e) {
        const Line line = Parse(view.substr(b, e - b));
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
        if (line.kind != Line::Other || !Trim(Strip(view.substr(b, e - b))).empty()) sectionEnd = e;
        return true;
    });

    if (!key) {  // delete the whole section
        if (!seen) return text;
        std::size_t stop = text.size();
        ForEachLine(text, [&](std::size_t b, std::size_t e) {
            if (b > sectionBegin && Parse(view.substr(b, e - b)).kind == Line::Section) {
                stop = b;
                return false;
            }
            return true;
        });
        return Splice(text, sectionBegin, stop, std::string());
    }
    if (keyBegin != std::string::npos) {
        const bool cr = keyEnd > keyBegin && text[keyEnd - 1] == '\r';
        if (!value) {  // delete the key
            const std::size_t next = keyEnd < text.size() ? keyEnd + 1 : keyEnd;
            return Splice(text, keyBegin, next, std::string());
        }
        // The key keeps the spelling it has in the file.
        const std::string name(Parse(view.substr(keyBegin, keyEnd - keyBegin)).name);
        return Splice(text, keyBegin, keyEnd, name + "=" + value + (cr ? "\r" : ""));
    }
    if (!value) return text;
    if (seen) {
        // After the section's last line that holds something.
        if (sectionEnd < text.size())
            return Splice(text, sectionEnd + 1, sectionEnd + 1, std::string(key) + "=" + value + eol);
        return Splice(text, text.size(), text.size(), eol + key + "=" + value + eol);
    }
    std::string head;
    if (!text.empty() && text.back() != '\n') head += eol;
    if (!text.empty()) head += eol;
    return Splice(text, text.size(), text.size(), head + "[" + section + "]" + eol + key + "=" + value + eol);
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
        module = n > 0 ? std::string(buffer, std::size_t(n)) : std::string("sonolith");
    }
    path_ = PathForModule(module);
    // Beside the program only when it is already there (a portable copy);
    // nothing is ever written into the install tree.
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return;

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

struct IniFile::Snapshot {
    std::string text;
    std::vector<Entry> entries;  // views into text, which never moves
    struct stat id {};
};

IniFile::~IniFile() = default;

void IniFile::Keep(std::string text) const {
    auto fresh = std::make_unique<Snapshot>();
    fresh->text = std::move(text);
    if (::stat(path_.c_str(), &fresh->id) != 0) {
        snapshot_.reset();
        return;
    }
    fresh->entries = Entries(fresh->text);
    snapshot_ = std::move(fresh);
}

const IniFile::Snapshot* IniFile::Current() const {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        snapshot_.reset();
        return nullptr;
    }
    if (snapshot_ && SameFile(snapshot_->id, st)) return snapshot_.get();
    auto fresh = std::make_unique<Snapshot>();
    if (!ReadWhole(path_, fresh->text, &fresh->id)) {
        snapshot_.reset();
        return nullptr;
    }
    fresh->entries = Entries(fresh->text);
    snapshot_ = std::move(fresh);
    return snapshot_.get();
}

bool IniFile::Find(const char* section, const char* key, std::string& value) const {
    const Snapshot* now = Current();
    const Entry* e = now ? FindKey(now->entries, section, key) : nullptr;
    if (e) value.assign(e->value);
    return e != nullptr;
}

bool IniFile::WriteString(const char* section, const char* key, const char* value) {
    return WriteStrings({{section, key, value}});
}

bool IniFile::WriteStrings(const std::vector<Setting>& settings) {
    const Snapshot* now = Current();
    static const std::string kEmpty;
    const std::string& text = now ? now->text : kEmpty;
    std::string updated;
    bool changed = false, all = true;
    for (const Setting& w : settings) {
        // A line break inside a name or value would add lines of its own to the file.
        if (!Clean(w.section, "\r\n]") || (w.key && !Clean(w.key, "\r\n=")) || (w.value && !Clean(w.value, "\r\n")) ||
            !*w.section || (w.key && !*w.key)) {
            all = false;
            continue;
        }
        updated = ini::Replace(changed ? updated : text, w.section, w.key, w.value);
        changed = true;
    }
    if (!changed || (now && updated == text)) return all;
    MakeDirectories(DirectoryOf(path_));
    if (!ReplaceFileAtomically(path_, [&](int fd) { return WriteAll(fd, updated.data(), updated.size()); }))
        return false;
    Keep(std::move(updated));  // what this object wrote is what it reads next
    return all;
}

std::int32_t IniFile::ReadInt(const char* section, const char* key, std::int32_t def) {
    std::string value;
    if (!Find(section, key, value)) return def;
    return ini::ParseInt(value);
}

std::size_t IniFile::ReadString(const char* section, const char* key, const char* def, char* buffer, std::size_t size) {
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
