/*
 * Records a visited file in the XBEL list of recently used documents, changing as little of the
 * existing text as possible. Add reads the list and passes it to Merge, which has Reader parse it
 * into a tree of Elements holding byte offsets into that text. Update or InsertInto then collect
 * Edits at those offsets, and Apply copies the text across with the edits put in, so what no edit
 * covers stays byte for byte. A list that does not parse is reported as Damaged before anything is
 * written.
 */
#include "platform/RecentList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ReplaceFile.h"

namespace sl::recent {
namespace {

constexpr char kBookmarkNs[] = "http://www.freedesktop.org/standards/desktop-bookmarks";
constexpr char kMimeNs[] = "http://www.freedesktop.org/standards/shared-mime-info";
// Written on a new metadata block and searched for by Update; blocks with another owner are passed
// over.
constexpr char kOwner[] = "http://freedesktop.org";

// ---- a small well-formedness-checking XML reader -----------------------------

struct Attr {
    std::string name;
    std::string value;  // references replaced
};

// An element and where its parts lie in the document.
struct Element {
    std::string name;  // as written, with its prefix
    std::vector<Attr> attrs;
    // The offsets count bytes from the start of the whole document, a byte order mark included,
    // because Apply cuts that same string at them.
    std::size_t begin = 0;     // '<' of the start tag
    std::size_t startEnd = 0;  // just after the start tag
    std::size_t endBegin = 0;  // '<' of the end tag (startEnd when self-closing)
    std::size_t end = 0;       // just after the element
    bool selfClosing = false;
    std::vector<Element> children;

    // Null tells a missing attribute from an empty one. The pointer refers into attrs and may
    // dangle once attrs grows.
    const std::string* Attribute(std::string_view n) const {
        for (const Attr& a : attrs)
            if (a.name == n) return &a.value;
        return nullptr;
    }
};

// The code points XML allows: tab, line feed, carriage return and the rest
// from space up, less the surrogates, U+FFFE and U+FFFF.
bool XmlChar(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Well-formed UTF-8 of XML characters only.
bool ValidText(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = std::uint8_t(s[i]);
        std::uint32_t c;
        std::size_t n;
        // The lead byte gives the length and the top bits. C0 and C1 could only begin overlong
        // forms and F5 upwards would exceed U+10FFFF, so both fall through to the refusal, as does
        // a stray continuation byte.
        if (b < 0x80) {
            c = b, n = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            c = b & 0x1F, n = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            c = b & 0x0F, n = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            c = b & 0x07, n = 4;
        } else {
            return false;
        }
        if (i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            const auto t = std::uint8_t(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            c = c << 6 | (t & 0x3F);
        }
        // The lead byte alone does not rule out overlong forms of three and four bytes: E0 80 80
        // decodes to 0 and is refused here. E2 82 AC gives 0x20AC and passes. XmlChar turns away
        // the surrogates.
        if ((n == 3 && c < 0x800) || (n == 4 && c < 0x10000) || !XmlChar(c)) return false;
        i += n;
    }
    return true;
}

// Six bits go into each continuation byte, the rest into the lead byte: U+00E9 becomes C3 A9. The
// caller has already checked the range with XmlChar.
void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6), out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | c >> 12), out += char(0x80 | (c >> 6 & 0x3F)), out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | c >> 18), out += char(0x80 | (c >> 12 & 0x3F)), out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Recursive-descent parser over a text it does not own, which must outlive it. i_ is the next
// unread byte. A parsing step that fails may leave i_ and its output half-way, so the failure is
// handed up and ends the whole parse.
class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    // prolog element misc*; false for anything that is not well-formed.
    bool Document(Element& root) {
        // Checked once up front, so the later steps can go byte by byte and let anything from 0x80
        // up through as part of a name or value.
        if (!ValidText(s_)) return false;
        // The mark is skipped, not cut off: offsets still count it, and Apply copies it to the new
        // text.
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;
        if (!Misc()) return false;
        if (Starts("<!DOCTYPE")) {
            if (!Doctype() || !Misc()) return false;
        }
        if (!Starts("<") || !ElementAt(root, 0)) return false;
        // Only spaces, comments and processing instructions may follow the root; a second element
        // or loose text leaves i_ short of the end.
        return Misc() && i_ == s_.size();
    }

private:
    // ElementAt calls itself for every nested element, so this bounds the stack a deeply nested
    // file can use. The root has depth 0.
    static constexpr int kMaxDepth = 256;

    // substr throws when i_ is beyond the end, so every step must keep i_ at or below s_.size().
    // At the end it yields an empty view, which matches no token.
    bool Starts(std::string_view t) const { return s_.substr(i_, t.size()) == t; }
    // strchr also finds the terminating zero of its string, hence the separate test for '\0'.
    bool AtSpace() const { return i_ < s_.size() && std::strchr(" \t\r\n", s_[i_]) && s_[i_] != '\0'; }
    bool Spaces() {
        const std::size_t from = i_;
        while (AtSpace()) ++i_;
        return i_ > from;
    }
    // Moves past the next `t`; false when there is none.
    bool Past(std::string_view t) {
        const std::size_t at = s_.find(t, i_);
        if (at == std::string_view::npos) return false;
        i_ = at + t.size();
        return true;
    }
    // Spaces, comments and processing instructions.
    bool Misc() {
        // An XML declaration is skipped here too, as it has the form of a processing instruction.
        for (;;) {
            Spaces();
            if (Starts("<!--")) {
                if (!Past("-->")) return false;
            } else if (Starts("<?")) {
                if (!Past("?>")) return false;
            } else {
                return true;
            }
        }
    }
    // <!DOCTYPE ...> with an optional internal subset, not interpreted.
    bool Doctype() {
        int brackets = 0;
        char quote = 0;
        // Starts after the nine characters of "<!DOCTYPE". A '>' ends the declaration only outside
        // quotes and brackets, so the ones that close declarations inside the internal subset are
        // passed over.
        for (i_ += 9; i_ < s_.size(); ++i_) {
            const char c = s_[i_];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                --brackets;
            } else if (c == '>' && brackets == 0) {
                ++i_;
                return true;
            }
        }
        return false;
    }
    static bool NameStart(char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || std::uint8_t(c) >= 0x80;
    }
    // The colon counts as a name character, so a name comes out whole with its prefix, such as
    // "mime:mime-type"; Prefix and Local split it later. Digits, '-' and '.' may not come first.
    bool Name(std::string& out) {
        if (i_ >= s_.size() || !NameStart(s_[i_])) return false;
        const std::size_t from = i_;
        while (i_ < s_.size() &&
               (NameStart(s_[i_]) || (s_[i_] >= '0' && s_[i_] <= '9') || s_[i_] == '-' || s_[i_] == '.'))
            ++i_;
        out.assign(s_.substr(from, i_ - from));
        return true;
    }
    // A reference at '&': appends what it stands for.
    bool Reference(std::string& out) {
        const std::size_t semi = s_.find(';', i_);
        // Limits how far the semicolon may be from the '&', so a bare '&' in long text is refused
        // instead of being paired with a distant semicolon.
        if (semi == std::string_view::npos || semi - i_ > 12) return false;
        const std::string_view ref = s_.substr(i_ + 1, semi - i_ - 1);
        i_ = semi + 1;
        static const std::pair<std::string_view, char> named[] = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        for (const auto& [n, c] : named)
            if (ref == n) return out += c, true;
        // Just the five predefined names are known. An entity declared in the document type is not
        // looked up, so a reference to one makes the document count as not well-formed.
        if (ref.size() < 2 || ref[0] != '#') return false;
        const bool hex = ref[1] == 'x';
        const std::string_view digits = ref.substr(hex ? 2 : 1);
        if (digits.empty()) return false;
        std::uint32_t c = 0;
        for (char d : digits) {
            int v;
            if (d >= '0' && d <= '9')
                v = d - '0';
            else if (hex && d >= 'a' && d <= 'f')
                v = d - 'a' + 10;
            else if (hex && d >= 'A' && d <= 'F')
                v = d - 'A' + 10;
            else
                return false;
            c = c * (hex ? 16 : 10) + std::uint32_t(v);
            // Tested after every digit, so c is at most 0x10FFFF before the next multiplication
            // and cannot overflow 32 bits. "&#x41;" runs through 4 and 65 and appends 'A'.
            if (c > 0x10FFFF) return false;
        }
        if (!XmlChar(c)) return false;
        AppendUtf8(out, c);
        return true;
    }
    bool AttValue(std::string& out) {
        if (i_ >= s_.size() || (s_[i_] != '"' && s_[i_] != '\'')) return false;
        const char quote = s_[i_++];
        while (i_ < s_.size() && s_[i_] != quote) {
            // XML forbids a bare '<' in an attribute value; it has to be written as a reference.
            if (s_[i_] == '<') return false;
            if (s_[i_] == '&') {
                if (!Reference(out)) return false;
            } else {
                out += s_[i_++];
            }
        }
        if (i_ >= s_.size()) return false;
        ++i_;
        return true;
    }
    // Expects i_ at the '<' and leaves it just after the element. The offsets are filled in on the
    // way, and text is checked for bad references but not kept, since nothing here needs it.
    bool ElementAt(Element& e, int depth) {
        if (depth > kMaxDepth) return false;
        e.begin = i_++;
        if (!Name(e.name)) return false;
        for (;;) {
            const bool spaced = Spaces();
            if (Starts("/>")) {
                i_ += 2;
                e.selfClosing = true;
                // With no content and no end tag, all three offsets meet after "/>". Code that
                // inserts children must test selfClosing first, as endBegin does not point at an
                // end tag.
                e.startEnd = e.endBegin = e.end = i_;
                return true;
            }
            if (Starts(">")) break;
            Attr a;
            // Attributes need space between them: a="1"b="2" is refused.
            if (!spaced || !Name(a.name)) return false;
            Spaces();
            if (!Starts("=")) return false;
            ++i_;
            Spaces();
            // The attribute is not in e.attrs yet, so finding its name there means it was given
            // twice, which XML forbids.
            if (!AttValue(a.value) || e.Attribute(a.name)) return false;
            e.attrs.push_back(std::move(a));
        }
        e.startEnd = ++i_;
        std::string ignored;
        while (i_ < s_.size()) {
            // The end tag, comments, CDATA and processing instructions are tested before the plain
            // '<', which would otherwise take them for child elements and fail on their names.
            if (Starts("</")) {
                e.endBegin = i_;
                i_ += 2;
                std::string name;
                if (!Name(name) || name != e.name) return false;
                Spaces();
                if (!Starts(">")) return false;
                e.end = ++i_;
                return true;
            }
            if (Starts("<!--")) {
                if (!Past("-->")) return false;
            } else if (Starts("<![CDATA[")) {
                if (!Past("]]>")) return false;
            } else if (Starts("<?")) {
                if (!Past("?>")) return false;
            } else if (Starts("<")) {
                e.children.emplace_back();
                // The recursion adds to the child's own vector, not to e.children, so the
                // reference to back() stays good throughout.
                if (!ElementAt(e.children.back(), depth + 1)) return false;
            } else if (s_[i_] == '&') {
                ignored.clear();
                if (!Reference(ignored)) return false;
            } else {
                ++i_;
            }
        }
        // The text ended before the end tag.
        return false;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// ---- namespaces -----------------------------------------------------------------

// Prefix to namespace bindings in scope, innermost last.
using Scope = std::vector<std::pair<std::string, std::string>>;

// A name that may stand before the colon of an element's name.
bool IsPrefix(std::string_view p) {
    return !p.empty() && p.find(':') == std::string_view::npos &&
           ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z') || p[0] == '_' || std::uint8_t(p[0]) >= 0x80);
}

// Copies the outer bindings and adds the element's own behind them, so a search from the back
// meets the innermost first. A default "xmlns" is not recorded, and so Is() refuses names without
// a prefix.
Scope Enter(const Scope& outer, const Element& e) {
    Scope s = outer;
    for (const Attr& a : e.attrs)
        if (a.name.rfind("xmlns:", 0) == 0 && IsPrefix(std::string_view(a.name).substr(6)))
            s.emplace_back(a.name.substr(6), a.value);
    return s;
}

std::string_view Prefix(const std::string& name) {
    const std::size_t colon = name.find(':');
    return colon == std::string::npos ? std::string_view() : std::string_view(name).substr(0, colon);
}
std::string_view Local(const std::string& name) {
    const std::size_t colon = name.find(':');
    return colon == std::string::npos ? std::string_view(name) : std::string_view(name).substr(colon + 1);
}

// Whether `e` is the element `local` of namespace `ns`; an undeclared prefix
// counts as its usual namespace ("bookmark", "mime"), as GLib reads it.
bool Is(const Element& e, const Scope& scope, const char* ns, std::string_view local) {
    if (Local(e.name) != local) return false;
    const std::string_view prefix = Prefix(e.name);
    if (prefix.empty()) return false;
    // The innermost binding settles it, even when it names another namespace; the customary
    // prefixes below count only when nothing in scope binds the prefix.
    for (auto it = scope.rbegin(); it != scope.rend(); ++it)
        if (it->first == prefix) return it->second == ns;
    return (prefix == "bookmark" && std::strcmp(ns, kBookmarkNs) == 0) ||
           (prefix == "mime" && std::strcmp(ns, kMimeNs) == 0);
}
// XBEL's own elements carry no prefix.
bool IsPlain(const Element& e, std::string_view name) { return e.name == name; }

// The prefix bound to `ns` in scope, or empty.
std::string PrefixOf(const Scope& scope, const char* ns) {
    for (auto it = scope.rbegin(); it != scope.rend(); ++it) {
        if (it->second != ns) continue;
        // Only while no inner binding hides it.
        bool hidden = false;
        // If the root binds b to `ns` and an inner element binds b to something else, writing b
        // here would name the wrong namespace, so the search goes on to another prefix for `ns`.
        for (auto inner = scope.rbegin(); inner != it; ++inner) hidden = hidden || inner->first == it->first;
        if (!hidden) return it->first;
    }
    return {};
}

// ---- writing --------------------------------------------------------------------

std::string Escaped(std::string_view v) {
    std::string out;
    for (char c : v) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        // Kept through the reader's normalisation of attribute values.
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
    return out;
}

// An existing attribute keeps its place and a new one goes to the end, so a rewritten tag stays in
// the order it had.
void Set(std::vector<Attr>& attrs, const std::string& name, const std::string& value) {
    for (Attr& a : attrs)
        if (a.name == name) {
            a.value = value;
            return;
        }
    attrs.push_back({name, value});
}

std::string StartTag(const std::string& name, const std::vector<Attr>& attrs, bool selfClosing) {
    std::string out = "<" + name;
    // Attr holds values with references already replaced, so they must be escaped again. Spacing
    // and quote style of the old tag are not kept: a rewritten tag has single spaces and double
    // quotes.
    for (const Attr& a : attrs) out += " " + a.name + "=\"" + Escaped(a.value) + "\"";
    return out + (selfClosing ? "/>" : ">");
}

// ISO 8601 in UTC with microseconds, as GLib writes it.
std::string Timestamp(std::int64_t us) {
    // Rounds down for times before 1970 too, so the microseconds stay between 0 and 999999: -1
    // gives second -1 and 999999 microseconds, where plain division would give second 0 and -1.
    const std::time_t seconds = std::time_t(us >= 0 ? us / 1000000 : (us - 999999) / 1000000);
    std::tm t{};
    ::gmtime_r(&seconds, &t);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec, int(us - std::int64_t(seconds) * 1000000));
    return text;
}

// The names of the two namespaces' elements at a place in the document: the
// prefixes in scope there, else ours with their declarations (`declare`),
// which go on the first element written.
struct Names {
    // declare starts with a space, so it can follow an element's name directly, and is empty when
    // both namespaces have a prefix in scope.
    std::string bookmark, mime, declare;
    explicit Names(const Scope& scope) {
        bookmark = PrefixOf(scope, kBookmarkNs);
        mime = PrefixOf(scope, kMimeNs);
        if (bookmark.empty()) {
            bookmark = "bookmark";
            declare += " xmlns:bookmark=\"" + std::string(kBookmarkNs) + "\"";
        }
        if (mime.empty()) {
            mime = "mime";
            declare += " xmlns:mime=\"" + std::string(kMimeNs) + "\"";
        }
    }
    // The declarations once, on the first element that asks.
    std::string Declare() { return std::exchange(declare, std::string()); }
};

std::string Indent(int level) { return std::string(std::size_t(level) * 2, ' '); }

// Builds the elements of an entry as text ending in a line feed. time goes in as it is, since
// Timestamp makes it from digits and plain punctuation; mime and exec are escaped. Levels run from
// 1 for a bookmark to 5 for an application.
struct Texts {
    std::string time, mime, exec;
    std::string Application(Names& n, int level, std::uint64_t count) const {
        return Indent(level) + "<" + n.bookmark + ":application" + n.Declare() + " name=\"" + Escaped(kAppName) +
               "\" exec=\"" + Escaped(exec) + "\" modified=\"" + time + "\" count=\"" + std::to_string(count) +
               "\"/>\n";
    }
    std::string Applications(Names& n, int level) const {
        const std::string tag = n.bookmark + ":applications";
        // This statement must come before the child is built: Declare hands its text out once, and
        // the declarations have to sit on the outer element to cover what is inside.
        std::string out = Indent(level) + "<" + tag + n.Declare() + ">\n";
        out += Application(n, level + 1, 1);
        return out + Indent(level) + "</" + tag + ">\n";
    }
    std::string MimeType(Names& n, int level) const {
        return Indent(level) + "<" + n.mime + ":mime-type" + n.Declare() + " type=\"" + Escaped(mime) + "\"/>\n";
    }
    std::string Metadata(Names& n, int level) const {
        // Taking the declarations here, in a statement of its own, matters for the next line,
        // where the order in which the two operands call Declare would not be fixed.
        std::string out = Indent(level) + "<metadata owner=\"" + kOwner + "\"" + n.Declare() + ">\n";
        out += MimeType(n, level + 1) + Applications(n, level + 1);
        return out + Indent(level) + "</metadata>\n";
    }
    std::string Info(Names& n, int level) const {
        return Indent(level) + "<info>\n" + Metadata(n, level + 1) + Indent(level) + "</info>\n";
    }
};

// Replacements of byte ranges of the document, applied in order.
struct Edit {
    std::size_t begin, end;
    std::string text;
};

// Offsets refer to the unchanged document, so edits may be collected in any order and are sorted
// here. The stable sort keeps insertions at one offset in the order they were added. Inserting X
// at 1 and replacing 2 to 3 with Y turns "abc" into "aXbY".
std::string Apply(const std::string& doc, std::vector<Edit> edits) {
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::string out;
    std::size_t at = 0;
    for (const Edit& e : edits) {
        // Ranges must not overlap: with begin below `at` the length would wrap round and the rest
        // of the document would be copied a second time.
        out.append(doc, at, e.begin - at);
        out += e.text;
        at = e.end;
    }
    out.append(doc, at, std::string::npos);
    return out;
}

// An element of ours into `parent`, before its end tag; a self-closing
// parent is opened and closed around it.
void InsertInto(const std::string& doc, const Element& parent, const std::string& text, int level,
                std::vector<Edit>& edits) {
    if (parent.selfClosing) {
        // `level` is the parent's own depth, used for its end tag, while `text` arrives already
        // indented one level deeper. The whole parent is replaced, so no other edit may touch its
        // start tag.
        edits.push_back(
            {parent.begin, parent.end,
             StartTag(parent.name, parent.attrs, false) + "\n" + text + Indent(level) + "</" + parent.name + ">"});
        return;
    }
    // Before the end tag's indentation where it stands on a line of its own.
    std::size_t lineStart = parent.endBegin;
    while (lineStart > parent.startEnd && (doc[lineStart - 1] == ' ' || doc[lineStart - 1] == '\t')) --lineStart;
    // On a line of its own the end tag keeps its indentation and the text slips in above it.
    // Otherwise, as in "<a></a>", a line feed goes first and the end tag gets a fresh indentation.
    // Stopping at startEnd keeps the insertion out of the start tag.
    if (lineStart > parent.startEnd && doc[lineStart - 1] == '\n')
        edits.push_back({lineStart, lineStart, text});
    else
        edits.push_back({parent.endBegin, parent.endBegin, "\n" + text + Indent(level)});
}

const Element* Child(const Element& parent, const Scope& scope, const char* ns, std::string_view local) {
    for (const Element& c : parent.children)
        if (Is(c, scope, ns, local)) return &c;
    return nullptr;
}

std::uint64_t Count(const std::string* text) {
    if (!text) return 1;  // GLib's reading of an application without one
    std::uint64_t n = 0;
    for (char c : *text) {
        if (c < '0' || c > '9') break;
        // Stops one short of the maximum instead of wrapping, so that the caller's count + 1 still
        // fits. A number that large stays there, because further digits meet the same test. Text
        // without leading digits gives 0.
        n = n > (UINT64_MAX - 9) / 10 ? UINT64_MAX - 1 : n * 10 + std::uint64_t(c - '0');
    }
    return n;
}

// Our entry of the file, brought up to date in place.
void Update(const std::string& doc, const Element& entry, const Scope& outer, const Texts& t,
            std::vector<Edit>& edits) {
    const Scope scope = Enter(outer, entry);
    std::vector<Attr> attrs = entry.attrs;
    // The time of the first visit survives; the other two times move to the current visit.
    if (!entry.Attribute("added")) Set(attrs, "added", t.time);
    Set(attrs, "modified", t.time);
    Set(attrs, "visited", t.time);
    if (entry.selfClosing) {
        Names n(scope);
        edits.push_back(
            {entry.begin, entry.end,
             StartTag(entry.name, attrs, false) + "\n" + t.Info(n, 2) + Indent(1) + "</" + entry.name + ">"});
        return;
    }
    // Just the start tag is replaced, so a title, groups or other programs' data inside the entry
    // stay as they are. From here down the code looks for the innermost part that already exists
    // and adds what it lacks.
    edits.push_back({entry.begin, entry.startEnd, StartTag(entry.name, attrs, false)});

    const Element* info = nullptr;
    for (const Element& c : entry.children)
        if (IsPlain(c, "info")) info = info ? info : &c;
    if (!info) {
        Names n(scope);
        InsertInto(doc, entry, t.Info(n, 2), 1, edits);
        return;
    }
    // Each step down adds that element's declarations, as a prefix bound on info or metadata may
    // differ from the root's.
    const Scope infoScope = Enter(scope, *info);
    const Element* metadata = nullptr;
    for (const Element& c : info->children) {
        const std::string* owner = c.Attribute("owner");
        if (!metadata && IsPlain(c, "metadata") && owner && *owner == kOwner) metadata = &c;
    }
    if (!metadata) {
        Names n(infoScope);
        InsertInto(doc, *info, t.Metadata(n, 3), 2, edits);
        return;
    }
    const Scope metaScope = Enter(infoScope, *metadata);
    const Element* mime = Child(*metadata, metaScope, kMimeNs, "mime-type");
    const Element* apps = Child(*metadata, metaScope, kBookmarkNs, "applications");
    std::string inserted;  // at the end of the metadata, in order
    if (mime) {
        std::vector<Attr> a = mime->attrs;
        Set(a, "type", t.mime);
        // selfClosing is carried over, since the end tag of an element written in two parts stays
        // in the document and must still match.
        edits.push_back({mime->begin, mime->startEnd, StartTag(mime->name, a, mime->selfClosing)});
    } else {
        Names n(metaScope);
        inserted += t.MimeType(n, 4);
    }
    if (!apps) {
        // A fresh Names, because declarations placed on the mime-type element do not reach its
        // sibling.
        Names n(metaScope);
        inserted += t.Applications(n, 4);
    }
    // Both missing elements go in as one edit. This also covers a self-closing metadata, which
    // InsertInto replaces whole and which two separate edits would replace twice.
    if (!inserted.empty()) InsertInto(doc, *metadata, inserted, 3, edits);
    // The list of applications just inserted already holds ours with a count of 1.
    if (!apps) return;

    const Scope appsScope = Enter(metaScope, *apps);
    for (const Element& app : apps->children) {
        const std::string* name = app.Attribute("name");
        if (!Is(app, appsScope, kBookmarkNs, "application") || !name || *name != kAppName) continue;
        std::vector<Attr> a;
        for (const Attr& old : app.attrs)
            if (old.name != "timestamp") a.push_back(old);  // the older form of "modified"
        const std::uint64_t count = Count(app.Attribute("count"));
        Set(a, "exec", t.exec);
        Set(a, "modified", t.time);
        // An entry with count="4" becomes 5, and one without a count becomes 2, since Count reads
        // it as 1.
        Set(a, "count", std::to_string(count == UINT64_MAX ? count : count + 1));
        edits.push_back({app.begin, app.startEnd, StartTag(app.name, a, app.selfClosing)});
        return;
    }
    // Other applications have opened this file but ours has not, so it joins them with a count of
    // 1.
    Names n(appsScope);
    InsertInto(doc, *apps, t.Application(n, 5, 1), 4, edits);
}

// The end tag stands on its own line, so InsertInto puts the first entry directly above it.
constexpr char kEmptyList[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<xbel version=\"1.0\"\n"
    "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
    "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n"
    ">\n"
    "</xbel>\n";

bool Blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

// A relative value in either variable is passed over. With neither usable the result is empty,
// which Add turns into Failed.
std::string ListPath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return std::string(data) + "/recently-used.xbel";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share/recently-used.xbel";
    return {};
}

std::string AbsolutePath(const std::string& path) {
    std::string full = path;
    if (path.empty() || path[0] != '/') {
        std::vector<char> buffer(4096);
        while (!::getcwd(buffer.data(), buffer.size())) {
            // Only a buffer that is too small is worth another try. It doubles from 4096 bytes,
            // and the last attempt is made with 2 MiB; after that, or on any other error, the
            // result is empty.
            if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
            buffer.resize(buffer.size() * 2);
        }
        full = std::string(buffer.data()) + "/" + path;
    }
    // Works on the text alone, without asking the file system, so the file need not exist and
    // symbolic links are not followed. "/a/./b/../c" gives "/a/c", and ".." at the top is dropped.
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= full.size();) {
        std::size_t slash = full.find('/', at);
        if (slash == std::string::npos) slash = full.size();
        const std::string part = full.substr(at, slash - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

std::string FileUri(const std::string& absolutePath) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (char ch : absolutePath) {
        const auto c = std::uint8_t(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          (c != 0 && std::strchr("-_.!~*'()/:@&=+$,", c));
        if (keep) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

bool UriPath(const std::string& uri, std::string& path) {
    std::string_view rest(uri);
    if (rest.substr(0, 7) != "file://") return false;
    rest.remove_prefix(7);
    // An empty host and "localhost" both mean this machine. Another host, or a name that merely
    // begins with localhost, fails the test for '/' that follows.
    if (rest.substr(0, 9) == "localhost") rest.remove_prefix(9);
    if (rest.empty() || rest[0] != '/') return false;
    std::string out;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // A bare '#' or '?' starts a fragment or a query, which no file path has; in a file name
        // they appear as %23 and %3F.
        if (rest[i] == '#' || rest[i] == '?') return false;
        if (rest[i] != '%') {
            out += rest[i];
            continue;
        }
        auto hex = [](char c) {
            return c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
        };
        // The bounds come first, so an escape cut off at the end, such as "%4", is refused without
        // reading past it.
        if (i + 2 >= rest.size() || hex(rest[i + 1]) < 0 || hex(rest[i + 2]) < 0) return false;
        const char c = char(hex(rest[i + 1]) * 16 + hex(rest[i + 2]));
        if (c == '\0') return false;
        out += c;
        i += 2;
    }
    // `path` is set on success alone; a refused URI leaves it untouched.
    path = std::move(out);
    return true;
}

// Works on text alone and touches no file. `out` is set unless the result is Damaged. The elements
// and edits refer to `doc`, the text actually parsed, which for a blank list is the empty one
// above.
MergeResult Merge(const std::string& existing, const Visit& visit, std::string& out) {
    const std::string doc = Blank(existing) ? std::string(kEmptyList) : existing;
    Element root;
    if (!Reader(doc).Document(root) || root.name != "xbel") return MergeResult::Damaged;
    std::vector<Edit> edits;
    // GLib takes namespace declarations on the root only: ours go there when
    // the list has none for a namespace.
    bool declared = false;
    for (const auto& [ns, usual] : {std::pair{kBookmarkNs, "bookmark"}, std::pair{kMimeNs, "mime"}}) {
        // The scope is worked out anew for each namespace, so it takes in a declaration added in
        // the turn before.
        if (!PrefixOf(Enter({}, root), ns).empty()) continue;
        std::string prefix = usual;
        // If the root already uses "bookmark" for something else, "bookmark1" is tried next, then
        // "bookmark2".
        for (int k = 1; root.Attribute("xmlns:" + prefix); ++k) prefix = usual + std::to_string(k);
        // Kept in root.attrs so that Enter finds the new prefix below, and so that a self-closing
        // root gets it when InsertInto rewrites its tag.
        root.attrs.push_back({"xmlns:" + prefix, ns});
        declared = true;
    }
    if (declared && !root.selfClosing)
        edits.push_back({root.begin, root.startEnd, StartTag(root.name, root.attrs, false)});
    const Scope scope = Enter({}, root);
    const Texts t{Timestamp(visit.timeUs), visit.mimeType.empty() ? "application/octet-stream" : visit.mimeType,
                  "'" + std::string(kAppExec) + "'"};
    const std::string uri = FileUri(visit.path);

    for (const Element& entry : root.children) {
        const std::string* href = entry.Attribute("href");
        std::string path;
        if (!IsPlain(entry, "bookmark") || !href) continue;
        // Other programs may escape the same path differently, "%7E" for "~" say, or name
        // localhost, so the decoded paths are compared when the texts differ. The first match is
        // updated and ends the search.
        if (*href != uri && !(UriPath(*href, path) && path == visit.path)) continue;
        Update(doc, entry, scope, t, edits);
        out = Apply(doc, std::move(edits));
        return MergeResult::Updated;
    }
    Names n(scope);
    const std::string declare = n.Declare();
    std::string entry = Indent(1) + "<bookmark" + declare + " href=\"" + Escaped(uri) + "\" added=\"" + t.time +
                        "\" modified=\"" + t.time + "\" visited=\"" + t.time + "\">\n";
    entry += t.Info(n, 2) + Indent(1) + "</bookmark>\n";
    // A new entry goes before the root's end tag, after those already there.
    InsertInto(doc, root, entry, 0, edits);
    out = Apply(doc, std::move(edits));
    return MergeResult::Added;
}

AddResult Add(const std::string& listPath, const Visit& visit) {
    if (listPath.empty() || visit.path.empty()) return AddResult::Failed;
    std::string existing;
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a named pipe; the S_ISREG
    // test then refuses it.
    const int fd = ::open(listPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        struct stat st {};
        bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        char buffer[65536];
        for (ssize_t n; ok && (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
            // A signal that interrupts the read is no failure: the same read is made again.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                ok = false;
            else
                existing.append(buffer, std::size_t(n));
        }
        ::close(fd);
        if (!ok) return AddResult::Failed;
    } else if (errno != ENOENT) {
        // Only a missing file may lead to a new list. Going on after, say, a denied permission
        // would replace entries that could not be read.
        return AddResult::Failed;
    } else {
        // The folders of a new list, private as the base directory rules ask.
        for (std::size_t slash = listPath.find('/', 1); slash != std::string::npos;
             slash = listPath.find('/', slash + 1))
            if (::mkdir(listPath.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) return AddResult::Failed;
    }
    std::string merged;
    const MergeResult result = Merge(existing, visit, merged);
    // Returns before the file is touched, so a list that cannot be parsed is left as it was.
    if (result == MergeResult::Damaged) return AddResult::Damaged;
    const bool written =
        ReplaceFileAtomically(listPath, [&merged](int out) { return WriteAll(out, merged.data(), merged.size()); });
    if (!written) return AddResult::Failed;
    return result == MergeResult::Added ? AddResult::Added : AddResult::Updated;
}

}  // namespace sl::recent
