// The desktop's recent list: lists built byte by byte as other programs
// leave them, merged and then read back by GLib's own reader; damaged lists
// left alone; names in any encoding; the file replaced atomically.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/WavBytes.h"
#include "platform/RecentList.h"
#include "support/GlibXbel.h"

namespace {

using sl::recent::AddResult;
using sl::recent::MergeResult;
using wavtest::TempDir;

// Microseconds since 1970: 1767323045 whole seconds and 123456 as the fraction, which the text
// form shows after the point. The two constants must change together.
constexpr std::int64_t kNow = 1767323045123456;  // 2026-01-02T03:04:05.123456Z
constexpr char kNowText[] = "2026-01-02T03:04:05.123456Z";
const std::string kPath = "/home/u/a b.wav";
const std::string kUri = "file:///home/u/a%20b.wav";

// The time is fixed, so merging the same list twice gives the same bytes and tests can compare
// whole outputs.
sl::recent::Visit Visit(const std::string& path = kPath, const std::string& mime = "audio/x-wav") {
    return {path, mime, kNow};
}

std::string Text(const wavtest::Bytes& b) { return std::string(b.begin(), b.end()); }
// This function hides the type of the same name inside the namespace, so the type is spelt
// wavtest::Bytes from here on.
wavtest::Bytes Bytes(const std::string& s) { return wavtest::Bytes(s.begin(), s.end()); }

// GLib's reading of `xbel`.
std::string Glib(const std::string& xbel, int* status = nullptr) {
    // The reader takes a path, so the text goes through a temporary file that is gone when this
    // returns. Callers that compare the whole reading may leave `status` null.
    TempDir dir;
    wavtest::WriteFile(dir.File("l.xbel"), Bytes(xbel));
    return sltest::GlibRead(dir.File("l.xbel"), status);
}

// Only tests that ask GLib for its reading use this fixture. The suites further down are plain
// tests and run without python3.
class RecentList : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sltest::HaveGlibReader()) GTEST_SKIP() << "no python3 with GLib to read the lists";
    }
};

// The root element stays open, so each list built on this must add "</xbel>" itself. Being a char
// array, it needs a std::string on the other side of a "+".
const char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<xbel version=\"1.0\"\n"
    "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
    "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n"
    ">\n";

// An entry as GLib writes it.
std::string Entry(const std::string& href, const std::string& mime, const std::string& apps,
                  const std::string& extra = "") {
    // The 2024 stamps differ from kNow, so a reading shows which times a merge changed and which
    // it kept. Arguments go in as raw markup: the caller escapes them, and `extra` lands before
    // the info element.
    return "  <bookmark href=\"" + href +
           "\" added=\"2024-05-06T07:08:09.100000Z\" modified=\"2024-05-06T07:08:09.100000Z\" "
           "visited=\"2024-05-06T07:08:09.100000Z\">\n" +
           extra +
           "    <info>\n"
           "      <metadata owner=\"http://freedesktop.org\">\n"
           "        <mime:mime-type type=\"" +
           mime +
           "\"/>\n"
           "        <bookmark:applications>\n" +
           apps +
           "        </bookmark:applications>\n"
           "      </metadata>\n"
           "    </info>\n"
           "  </bookmark>\n";
}
// The quotes around the command are written as &apos; inside the attribute. GLib's reading shows
// them removed and %u replaced by the entry's URI.
std::string App(const std::string& name, const std::string& exec, int count) {
    return "          <bookmark:application name=\"" + name + "\" exec=\"" + exec +
           "\" modified=\"2024-05-06T07:08:09.100000Z\" count=\"" + std::to_string(count) + "\"/>\n";
}

// A comment, entities and a non-ASCII title are details that parsing and writing the list anew
// could easily alter, so the byte comparison would notice.
const std::string kOthers =
    "  <!-- written by another program -->\n" +
    Entry("file:///home/u/notes%20%26%20more.txt", "text/plain", App("org.example.Notes", "&apos;notes %u&apos;", 2),
          "    <title>Notes &amp; more</title>\n    <desc>caf\xC3\xA9</desc>\n");
const std::string kWeb = Entry("https://example.org/page", "text/html", App("Browser", "&apos;browser %u&apos;", 1));

// The line the reader prints for Sonolith's application element: the command with the URI filled
// in, the use count and the time of the last use. The time is kNowText, so it matches only an
// element that the merge has just written.
std::string OurLine(const std::string& uri, int count) {
    return "  app Sonolith | sonolith " + uri + " | " + std::to_string(count) + " | " + kNowText + "\n";
}

TEST_F(RecentList, ANewListHoldsOneEntryThatGlibReads) {
    std::string out;
    ASSERT_EQ(sl::recent::Merge("", Visit(), out), MergeResult::Added);
    // A new entry has the same instant as its added, modified and visited time, and its count
    // starts at 1.
    EXPECT_EQ(Glib(out),
              kUri + " audio/x-wav\n  times " + kNowText + " " + kNowText + " " + kNowText + "\n" + OurLine(kUri, 1));
}

// Every other entry stays byte for byte, and so does the other program's
// application of our file; our entry gets the times, the MIME type and one
// more use.
TEST_F(RecentList, AnotherProgramsListKeepsAllButOurEntryAsItWas) {
    // Sonolith is already listed with count 3 and the type is audio/wav, so the merge must give
    // count 4 and audio/x-wav, and leave the recorder's element and the title alone.
    const std::string ours =
        Entry(kUri, "audio/wav",
              App("org.example.Recorder", "&apos;recorder %u&apos;", 5) + App("Sonolith", "&apos;sonolith %u&apos;", 3),
              "    <title>take 1</title>\n");
    const std::string before = kHead + kOthers;
    const std::string after = kWeb + "</xbel>\n";
    std::string out;
    ASSERT_EQ(sl::recent::Merge(before + ours + after, Visit(), out), MergeResult::Updated);
    // Without this check a short output would make the subtraction below wrap around, and substr
    // would throw instead of the test failing with a message.
    ASSERT_GE(out.size(), before.size() + after.size());
    EXPECT_EQ(out.substr(0, before.size()), before);
    EXPECT_EQ(out.substr(out.size() - after.size()), after);
    EXPECT_NE(out.find(App("org.example.Recorder", "&apos;recorder %u&apos;", 5)), std::string::npos);
    EXPECT_NE(out.find("    <title>take 1</title>\n"), std::string::npos);

    int status = 0;
    const std::string glib = Glib(out, &status);
    EXPECT_EQ(status, 0);
    const std::string old = "2024-05-06T07:08:09.100000Z";
    // The whole reading is compared, so order counts too: our entry stays between the other two.
    // It keeps its old added time, while modified and visited move to now. The recorder keeps its
    // count of 5 and its old time.
    EXPECT_EQ(glib, "file:///home/u/notes%20%26%20more.txt text/plain\n  times " + old + " " + old + " " + old +
                        "\n  app org.example.Notes | notes file:///home/u/notes%20%26%20more.txt | 2 | " + old + "\n" +
                        kUri + " audio/x-wav\n  times " + old + " " + kNowText + " " + kNowText + "\n" +
                        "  app org.example.Recorder | recorder " + kUri + " | 5 | " + old + "\n" + OurLine(kUri, 4) +
                        "https://example.org/page text/html\n  times " + old + " " + old + " " + old +
                        "\n  app Browser | browser https://example.org/page | 1 | " + old + "\n");
}

// Our file's entry in every shape other programs leave it: it is found and
// completed, never doubled.
TEST_F(RecentList, OurEntryInAnyShapeIsCompleted) {
    struct Case {
        const char* name;
        std::string list;
        std::string uri;                // as the entry names it
        int count;                      // ours afterwards
        std::vector<std::string> kept;  // also in GLib's reading
    };
    const std::string recorder = App("org.example.Recorder", "&apos;recorder %u&apos;", 5);
    // Cut off before the time, which this test does not compare for other applications.
    const std::string recorderLine = "  app org.example.Recorder | recorder " + kUri + " | 5 |";
    // The count is 1 where Sonolith was not listed yet, otherwise the old one plus one: 2 gives 3
    // under other_prefixes, 7 gives 8 with the older timestamp. Elements are known by their
    // namespace, not by the prefix bound to it. An entry is matched by the path its URI decodes
    // to, so "%2E" for the dot and the host "localhost" still name our file, and the entry keeps
    // its own spelling of the URI.
    const Case cases[] = {
        {"another_application_only", kHead + Entry(kUri, "audio/wav", recorder) + "</xbel>\n", kUri, 1, {recorderLine}},
        {"self_closing_entry",
         kHead + std::string("  <bookmark href=\"") + kUri + "\" added=\"2024-05-06T07:08:09Z\"/>\n</xbel>\n",
         kUri,
         1,
         {}},
        {"entry_without_info",
         kHead + std::string("  <bookmark href=\"") + kUri + "\"><title>t</title></bookmark>\n</xbel>\n",
         kUri,
         1,
         {}},
        {"only_other_metadata",
         kHead + std::string("  <bookmark href=\"") + kUri +
             "\">\n    <info>\n      <metadata owner=\"http://example.org/other\"/>\n    </info>\n  "
             "</bookmark>\n</xbel>\n",
         kUri,
         1,
         {}},
        {"metadata_without_type_or_applications",
         kHead + std::string("  <bookmark href=\"") + kUri +
             "\">\n    <info>\n      <metadata owner=\"http://freedesktop.org\">\n        <bookmark:private/>\n      "
             "</metadata>\n    </info>\n  </bookmark>\n</xbel>\n",
         kUri,
         1,
         {}},
        {"other_prefixes",
         "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\" "
         "xmlns:bm=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
         "xmlns:mt=\"http://www.freedesktop.org/standards/shared-mime-info\">\n  <bookmark href=\"" +
             kUri +
             "\">\n    <info>\n      <metadata owner=\"http://freedesktop.org\">\n        <mt:mime-type "
             "type=\"audio/wav\"/>\n        <bm:applications>\n          <bm:application name=\"Sonolith\" "
             "exec=\"&apos;sonolith %u&apos;\" count=\"2\" modified=\"2024-05-06T07:08:09Z\"/>\n        "
             "</bm:applications>\n      </metadata>\n    </info>\n  </bookmark>\n</xbel>\n",
         kUri,
         3,
         {}},
        {"no_namespaces_declared", "<xbel version=\"1.0\"/>", kUri, 1, {}},
        // Found by the fuzzer: a prefix no element name can carry.
        {"prefix_that_is_no_name",
         "<xbel version=\"1.0\" xmlns:0mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n</xbel>\n",
         kUri,
         1,
         {}},
        {"the_older_timestamp",
         kHead +
             Entry(kUri, "audio/wav",
                   "          <bookmark:application name=\"Sonolith\" exec=\"sonolith %u\" timestamp=\"1600000000\" "
                   "count=\"7\"/>\n") +
             "</xbel>\n",
         kUri,
         8,
         {}},
        {"escaped_otherwise",
         kHead + Entry("file:///home/u/a%20b%2Ewav", "audio/wav", recorder) + "</xbel>\n",
         "file:///home/u/a%20b%2Ewav",
         1,
         {"  app org.example.Recorder | recorder file:///home/u/a%20b%2Ewav | 5 |"}},
        {"localhost",
         kHead + Entry("file://localhost/home/u/a%20b.wav", "audio/wav", "") + "</xbel>\n",
         "file://localhost/home/u/a%20b.wav",
         1,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        // The two lists without a bookmark element get a new entry; the others already hold our
        // file and must report an update.
        ASSERT_EQ(sl::recent::Merge(c.list, Visit(), out),
                  c.list.find("<bookmark ") == std::string::npos ? MergeResult::Added : MergeResult::Updated);
        int status = 0;
        const std::string glib = Glib(out, &status);
        ASSERT_EQ(status, 0) << glib << out;
        // Position 0 shows that our entry leads the reading and that its type was replaced or
        // filled in.
        EXPECT_EQ(glib.find(c.uri + " audio/x-wav\n"), 0u) << glib;
        // Modified and visited are checked as a pair. The added time is left out, because some of
        // these entries carry an old one and others have none.
        EXPECT_NE(glib.find(" " + std::string(kNowText) + " " + kNowText + "\n"), std::string::npos) << glib;
        EXPECT_NE(glib.find(OurLine(c.uri, c.count)), std::string::npos) << glib << out;
        EXPECT_EQ(glib.find("file:", 1), glib.find(c.uri, 1)) << "one entry only:\n" << glib;
        for (const std::string& line : c.kept) EXPECT_NE(glib.find(line), std::string::npos) << glib;
        // The older attribute must not survive beside the new time, or the entry would state two
        // different last uses.
        EXPECT_EQ(out.find("timestamp="), std::string::npos);
    }
}

// Anything that is no well-formed XBEL document is left alone; GLib refuses
// the same lists, but for a few that it reads leniently.
TEST_F(RecentList, ADamagedListIsNotMerged) {
    // A complete list, which the cases below spoil by cutting it in half or adding something after
    // the root.
    const std::string good = kHead + Entry(kUri, "audio/wav", "") + "</xbel>\n";
    // GLib may accept these, so only Merge's answer is checked for them. The NUL is built as a
    // one-character string because inside a literal it would end the text.
    const std::vector<std::pair<const char*, std::string>> lenient{
        {"nul_byte", kHead + std::string("<bookmark href=\"a\"/>") + std::string(1, '\0') + "</xbel>"},
        {"lt_in_attribute", kHead + std::string("<bookmark href=\"a<b\"/></xbel>")},
        {"attribute_twice", kHead + std::string("<bookmark href=\"a\" href=\"b\"/></xbel>")},
    };
    // Both Merge and GLib must refuse these. They break different rules: nesting, quoting,
    // entities, UTF-8, a single root, and the name of that root.
    const std::vector<std::pair<const char*, std::string>> lists{
        {"cut_short", good.substr(0, good.size() / 2)},
        {"end_tag_mismatched", kHead + std::string("<bookmark href=\"x\"></info></xbel>")},
        {"unknown_entity", kHead + std::string("<bookmark href=\"a&nbsp;b\"/></xbel>")},
        {"latin1_byte", kHead + std::string("<bookmark href=\"caf\xE9\"/></xbel>")},
        {"overlong_utf8", kHead + std::string("<bookmark href=\"\xC0\xAF\"/></xbel>")},
        {"character_reference_0", kHead + std::string("<bookmark href=\"&#0;\"/></xbel>")},
        {"attribute_unquoted", kHead + std::string("<bookmark href=a/></xbel>")},
        {"comment_unterminated", kHead + std::string("<!-- </xbel>")},
        {"text_after_the_root", good + "x"},
        {"second_root", good + "<xbel/>"},
        {"root_not_xbel", "<?xml version=\"1.0\"?>\n<html/>\n"},
        {"not_xml", "recently used: a.wav\n"},
    };
    for (const auto* set : {&lists, &lenient})
        for (const auto& [name, list] : *set) {
            SCOPED_TRACE(name);
            // A known content shows that Merge does not write to its output when it refuses a
            // list. A caller can therefore not mistake a partial result for a list.
            std::string out = "untouched";
            EXPECT_EQ(sl::recent::Merge(list, Visit(), out), MergeResult::Damaged);
            EXPECT_EQ(out, "untouched");
            int status = 0;
            const std::string glib = Glib(list, &status);
            // The pointer tells which of the two sets is running; a GLib status other than 0 is
            // demanded only of the strict one.
            if (set == &lists) {
                EXPECT_NE(status, 0) << glib;
            }
        }
    // Deeper than any list needs: refused before the stack runs out.
    std::string deep = kHead;
    // The tags are never closed, so the list is damaged at any depth. What counts is that Merge
    // returns at all, as a parser that recursed once per level could exhaust the stack here.
    for (int i = 0; i < 100000; ++i) deep += "<x>";
    std::string out;
    EXPECT_EQ(sl::recent::Merge(deep, Visit(), out), MergeResult::Damaged);
}

// Inputs found by the fuzzer (fuzz/RecentListFuzzer.cpp): a list taken
// comes out as one that is taken again, with the entry found in it.
TEST(RecentListFuzz, FindingsAreHandled) {
    DIR* d = ::opendir(SONOLITH_FIXTURES);
    if (!d) GTEST_SKIP() << "no fixtures";
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // The prefix picks this test's inputs out of the shared fixtures folder, and also drops
        // the "." and ".." entries that readdir returns.
        if (name.rfind("xbel-", 0) != 0) continue;
        std::string out, again;
        // A refused input is a valid outcome and has no output to try again. For the rest,
        // reaching this point without a crash is half of the test.
        if (sl::recent::Merge(Text(wavtest::ReadFile(std::string(SONOLITH_FIXTURES) + "/" + name)), Visit(), out) ==
            MergeResult::Damaged)
            continue;
        // Updated, not Added: the second merge must recognise the entry that the first one wrote
        // or completed. Added would mean that the list grows by a duplicate with each visit.
        EXPECT_EQ(sl::recent::Merge(out, Visit(), again), MergeResult::Updated) << name;
    }
    ::closedir(d);
}

// Names are bytes: Latin-1 and Shift-JIS names come out as their own bytes'
// escapes, and the URI gives the same bytes back.
TEST(RecentUri, EscapesEveryByteOutsideTheSafeOnes) {
    // A byte is kept or escaped by its value alone. In the Shift-JIS name the second bytes 0x65,
    // 0x58 and 0x67 are the letters e, X and g and stay, while each 0x83 is escaped. The percent
    // sign itself becomes %25, without which decoding could not return the same path.
    const std::pair<std::string, std::string> cases[] = {
        {"/tmp/a b.wav", "file:///tmp/a%20b.wav"},
        {"/x/-_.!~*'()/:@&=+$,", "file:///x/-_.!~*'()/:@&=+$,"},
        {"/x/#%;?[]\"<>\\^`{|}", "file:///x/%23%25%3B%3F%5B%5D%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"/m/caf\xE9.wav", "file:///m/caf%E9.wav"},                         // Latin-1
        {"/m/\x83\x65\x83\x58\x83\x67.wav", "file:///m/%83e%83X%83g.wav"},  // テスト in Shift-JIS
        {"/m/\xE9\x9F\xB3.wav", "file:///m/%E9%9F%B3.wav"},                 // 音 in UTF-8
        {"/m/tab\there\x7F", "file:///m/tab%09here%7F"},
    };
    for (const auto& [path, uri] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(sl::recent::FileUri(path), uri);
        std::string back;
        ASSERT_TRUE(sl::recent::UriPath(uri, back));
        EXPECT_EQ(back, path);
    }
    // These are decoded only, since FileUri would spell them differently: it writes upper-case
    // digits, leaves a slash as it is and names no host.
    const std::pair<std::string, std::string> decoded[] = {
        {"file://localhost/a%2fb", "/a/b"}, {"file:///%C3%A9", "/\xC3\xA9"}, {"file:///a%e9", "/a\xE9"}};
    for (const auto& [uri, path] : decoded) {
        std::string back;
        EXPECT_TRUE(sl::recent::UriPath(uri, back)) << uri;
        EXPECT_EQ(back, path);
    }
    // Refused are another scheme, a foreign host, missing slashes, an escape cut short or with a
    // digit that is not hexadecimal, an encoded NUL, a fragment and an empty path. The output
    // keeps its old value each time.
    for (const char* bad : {"http://x/a", "file://host/a", "file:a", "file:///a%2", "file:///a%G0", "file:///a%00",
                            "file:///a#frag", "file://"}) {
        std::string back = "kept";
        EXPECT_FALSE(sl::recent::UriPath(bad, back)) << bad;
        EXPECT_EQ(back, "kept");
    }
}

TEST(RecentUri, PathsAreMadeAbsoluteByName) {
    // Folding works on the text alone: none of these folders needs to exist, ".." at the root
    // stays at the root, and doubled or trailing slashes go.
    const std::pair<std::string, std::string> cases[] = {
        {"/a/./b//c/../d", "/a/b/d"}, {"/..", "/"}, {"/a/b/..", "/a"}, {"/", "/"}, {"/a/", "/a"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(sl::recent::AbsolutePath(in), out) << in;
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // Both sides pass through AbsolutePath, so the comparison holds whatever form getcwd returns.
    EXPECT_EQ(sl::recent::AbsolutePath("x/../y.wav"), sl::recent::AbsolutePath(std::string(cwd) + "/y.wav"));
}

TEST(RecentUri, TheListLivesInTheDataHome) {
    struct Case {
        const char* xdg;   // null: unset
        const char* home;  // null: unset
        std::string path;
    };
    // Only an absolute XDG_DATA_HOME counts; a relative or empty one is treated like an unset one
    // and HOME is used. With neither there is no path, and the empty string is one that Add
    // answers with Failed.
    const Case cases[] = {{"/d", "/h", "/d/recently-used.xbel"},
                          {"relative", "/h", "/h/.local/share/recently-used.xbel"},
                          {"", "/h", "/h/.local/share/recently-used.xbel"},
                          {nullptr, "/h", "/h/.local/share/recently-used.xbel"},
                          {nullptr, nullptr, ""}};
    // The values are copied at once, because the pointer from getenv may no longer be valid after
    // the setenv calls in the loop.
    const std::string savedXdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const Case& c : cases) {
        c.xdg ? ::setenv("XDG_DATA_HOME", c.xdg, 1) : ::unsetenv("XDG_DATA_HOME");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        // The fallback text matters, as a null pointer must not be streamed as a C string.
        EXPECT_EQ(sl::recent::ListPath(), c.path) << (c.xdg ? c.xdg : "(unset)");
    }
    ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    ::setenv("HOME", savedHome.c_str(), 1);
}

// ---- the file -------------------------------------------------------------------

struct stat Stat(const std::string& path) {
    // Zeroed first, so a failed stat returns defined values. The check is an EXPECT because an
    // ASSERT cannot be used in a function that returns a value.
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// readdir promises no order, so the result compares reliably only for folders with at most one
// file. A folder that cannot be opened gives an empty list.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

TEST(RecentFile, ANewListMakesItsFoldersAndIsReplacedWholeAfterwards) {
    TempDir dir;
    const std::string list = dir.File("data/deeper/recently-used.xbel");
    ASSERT_EQ(sl::recent::Add(list, Visit()), AddResult::Added);
    // Add makes both missing levels itself, and the folder that holds the list is open to its
    // owner alone.
    EXPECT_EQ(Stat(dir.File("data/deeper")).st_mode & 0777, 0700u);
    std::string expected;
    sl::recent::Merge("", Visit(), expected);
    // On disk lies exactly what Merge makes of an empty list, so a missing file is handled as an
    // empty one.
    EXPECT_EQ(Text(wavtest::ReadFile(list)), expected);

    // The inode number tells a replacement from a rewrite in place. While the old file still holds
    // the name, the new one must have another number.
    const ino_t first = Stat(list).st_ino;
    ASSERT_EQ(sl::recent::Add(list, Visit()), AddResult::Updated);
    // A new file took the name; nothing else is left in the folder.
    EXPECT_NE(Stat(list).st_ino, first);
    // A leftover temporary file from either add would show up here.
    EXPECT_EQ(Names(dir.File("data/deeper")), std::vector<std::string>{"recently-used.xbel"});
    EXPECT_NE(Text(wavtest::ReadFile(list)).find("count=\"2\""), std::string::npos);
    // A different file in an existing list is a new entry, so the result depends on the entry and
    // not on whether the list existed.
    ASSERT_EQ(sl::recent::Add(list, Visit("/other.flac", "audio/flac")), AddResult::Added);
}

TEST(RecentFile, ADamagedListIsLeftAsItWas) {
    TempDir dir;
    const std::string list = dir.File("recently-used.xbel");
    // Both the bookmark and the root are left open, as in a list whose writing was interrupted.
    const std::string damaged = std::string(kHead) + "<bookmark href=\"x\">";
    wavtest::WriteFile(list, Bytes(damaged));
    const struct stat before = Stat(list);
    EXPECT_EQ(sl::recent::Add(list, Visit()), AddResult::Damaged);
    EXPECT_EQ(Text(wavtest::ReadFile(list)), damaged);
    // The same inode shows that the file was not even replaced by an equal copy, and the folder
    // listing below that no temporary file stayed behind.
    EXPECT_EQ(Stat(list).st_ino, before.st_ino);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"recently-used.xbel"});
}

TEST(RecentFile, AListThatIsNoFileFails) {
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0755), 0);
    EXPECT_EQ(sl::recent::Add(dir.File("folder"), Visit()), AddResult::Failed);
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0644), 0);
    // Opening a FIFO for reading normally waits for a writer. None ever comes here, so an Add that
    // waited would hang the whole test run.
    EXPECT_EQ(sl::recent::Add(dir.File("fifo"), Visit()), AddResult::Failed);  // without blocking
    EXPECT_EQ(sl::recent::Add("", Visit()), AddResult::Failed);
}

// An ordinary user (nobody, when the tests run as root) whose list is
// read-only, or not readable, gets a failed add and the list stays.
TEST(RecentFile, AListTheUserMayNotWriteStays) {
    TempDir dir;
    // Anyone may create and rename files in the folder, so a failure in the child can only come
    // from the mode of the list itself.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    // The three modes are readable only, writable only, and neither. The first is the subtle one:
    // replacing a file needs write permission on its folder, not on the file, so a rename would
    // succeed and Add has to respect the read-only mode by itself.
    for (const mode_t mode : {mode_t(0444), mode_t(0200), mode_t(0)}) {
        SCOPED_TRACE(mode);
        const std::string list = dir.File("recently-used.xbel");
        std::string content;
        sl::recent::Merge("", Visit("/x.wav"), content);
        wavtest::WriteFile(list, Bytes(content));
        ASSERT_EQ(::chmod(list.c_str(), mode), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            // Root passes over permission bits, so the child gives up its rights first. The group
            // goes before the user, since after setuid it may no longer change the group. Exit
            // code 90 marks a failed switch, so it is not taken for a result of Add.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
            ::_exit(int(sl::recent::Add(list, Visit())));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child killed by a signal has no exit code, so a crash in Add ends the test here.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), int(AddResult::Failed));
        // Readable again for the comparison, and writable for the next round, which writes the
        // same file anew.
        ASSERT_EQ(::chmod(list.c_str(), 0644), 0);
        EXPECT_EQ(Text(wavtest::ReadFile(list)), content);
    }
}

}  // namespace
