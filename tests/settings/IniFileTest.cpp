// The settings file: path rule, value rules, damaged files, atomic writes.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/WavBytes.h"
#include "platform/IniFile.h"
#include "platform/SettingPath.h"
#include "support/BytesRead.h"
#include "support/FifoWatchdog.h"

using namespace wavtest;

namespace {

// Checks the settings file through sl::IniFile and the text functions sl::ini::Replace and
// sl::ini::Lookup, comparing the bytes left on disk as well as the values read. The Settings
// fixture points SONOLITH_INI at a file in a temporary directory; Put plants raw content there and
// Text fetches the bytes back. The SettingsPath tests do without the fixture because they check
// how the path is picked, so they set and clear environment variables themselves. Those variables
// belong to the whole process, so the order matters: each IniFile here is constructed after the
// variables it should see are in place.
std::string Text(const std::string& path) {
    const Bytes b = ReadFile(path);
    return std::string(b.begin(), b.end());
}

// Points SONOLITH_INI at a file of its own for one test.
class Settings : public testing::Test {
protected:
    // Only the name is set here. The file does not exist until a test calls Put or writes a value,
    // which is what the test of the defaults relies on.
    void SetUp() override {
        path_ = dir_.File("sl.ini");
        ::setenv("SONOLITH_INI", path_.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("SONOLITH_INI"); }
    // Bypasses IniFile, so a test can plant line ends, NUL bytes and broken headers that
    // WriteString would not produce.
    void Put(const std::string& text) { WriteFile(path_, Bytes(text.begin(), text.end())); }
    TempDir dir_;
    std::string path_;
};

TEST_F(Settings, MissingFileAndKeysGiveDefaults) {
    sl::IniFile ini;
    EXPECT_EQ(ini.Path(), path_);
    EXPECT_EQ(ini.ReadInt("Window", "w", 640), 640);
    char buffer[260];
    // The result is the length without the terminator: 4 for "none".
    EXPECT_EQ(ini.ReadString("Window", "cur", "none", buffer), 4u);
    EXPECT_STREQ(buffer, "none");
    EXPECT_EQ(ini.ReadString("Window", "cur"), "");
}

TEST_F(Settings, WrittenValuesReadBack) {
    {
        sl::IniFile ini;
        EXPECT_TRUE(ini.WriteString("Device", "Out", "4294967295"));
        EXPECT_TRUE(ini.WriteString("Window", "cur", "/home/ユーザー/音"));
        EXPECT_TRUE(ini.WriteString("Window", "w", "800"));
        EXPECT_TRUE(ini.WriteString("Window", "W", "1024"));  // same key
    }
    sl::IniFile ini;
    // Section and key match without regard to case. 4294967295 is 2^32 - 1, which wraps to -1 in
    // 32 bits, so the default 7 must not appear.
    EXPECT_EQ(ini.ReadInt("device", "OUT", 7), -1);
    EXPECT_EQ(ini.ReadInt("Window", "w", 0), 1024);
    EXPECT_EQ(ini.ReadString("WINDOW", "Cur"), "/home/ユーザー/音");
    // Sections stand in the order they were first written, with a blank line between them. The
    // write to "W" replaced the value of the existing line but kept its spelling "w".
    EXPECT_EQ(Text(path_), "[Device]\nOut=4294967295\n\n[Window]\ncur=/home/ユーザー/音\nw=1024\n");
}

TEST_F(Settings, IntegersAreReadLikeTheProfileFunctions) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    // Digits are read up to the first other character, so "0x10" gives 0 and "12abc" gives 12.
    // Large values keep their low 32 bits: 2147483648 is 2^31 and becomes INT32_MIN, and
    // 99999999999 - 23 * 4294967296 = 1215752191. A key that is present but empty or not numeric
    // gives 0, not the default.
    const Case cases[] = {{"42", 42},   {"-17", -17}, {"+5", 5},          {"12abc", 12},
                          {"abc", 0},   {"", 0},      {"4294967295", -1}, {"2147483648", INT32_MIN},
                          {"  9  ", 9}, {"0x10", 0},  {"-0", 0},          {"99999999999", 1215752191}};
    std::string file = "[s]\n";
    for (std::size_t i = 0; i < std::size(cases); ++i) file += "k" + std::to_string(i) + "=" + cases[i].text + "\n";
    Put(file);
    sl::IniFile ini;
    // The default 77 is none of the expected values, so a key that was not found cannot pass for a
    // parsed one.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ini.ReadInt("s", ("k" + std::to_string(i)).c_str(), 77), cases[i].value) << cases[i].text;
}

TEST_F(Settings, UnknownLinesAndOtherSectionsAreKept) {
    const std::string original = "; a comment\r\n[Window]\r\nx=1\r\nsomething odd\r\n\r\n[Recent]\r\n1=/a b.wav\r\n";
    Put(original);
    sl::IniFile ini;
    EXPECT_TRUE(ini.WriteString("Window", "x", "5"));
    // A new key goes after the last non-blank line of its section, before the blank line that
    // separates the next one. Added lines take the CRLF ends the file already uses.
    EXPECT_TRUE(ini.WriteString("Window", "y", "6"));
    EXPECT_TRUE(ini.WriteString("tb1", "f", "1"));
    EXPECT_EQ(
        Text(path_),
        "; a comment\r\n[Window]\r\nx=5\r\nsomething odd\r\ny=6\r\n\r\n[Recent]\r\n1=/a b.wav\r\n\r\n[tb1]\r\nf=1\r\n");
    EXPECT_EQ(ini.ReadInt("Window", "y", 0), 6);
    EXPECT_EQ(ini.ReadString("Recent", "1"), "/a b.wav");
}

TEST_F(Settings, DamagedFilesReadAsTheKeysTheyHold) {
    // The length is given because the text holds NUL bytes; without it the string would end at the
    // first one, after four bytes.
    std::string garbage("\x01\xff\xfe[\x00\x80=\x7f\n\x00junk\n", 15);
    garbage += "[Color\nc1=255\nno equals sign here\n=novalue\n[]\nk=1\n[Window]\nw=300\nbroken";
    // Completes the last line to "broken" plus 0xC3 and "(", which is not valid UTF-8. The line
    // has no equals sign, so "broken" is no key and its default 8 comes back below.
    garbage += std::string("\xc3\x28\n", 3);
    Put(garbage);
    sl::IniFile ini;
    EXPECT_EQ(ini.ReadInt("Color", "c1", -1), 255);  // unterminated header still names it
    EXPECT_EQ(ini.ReadInt("Window", "w", 0), 300);
    EXPECT_EQ(ini.ReadInt("Window", "broken", 8), 8);
    // The header "[]" opens a section whose name is empty, and its keys can be read under that
    // name.
    EXPECT_EQ(ini.ReadInt("", "k", 0), 1);
    // A write keeps every byte it does not own.
    EXPECT_TRUE(ini.WriteString("Window", "h", "200"));
    const std::string after = Text(path_);
    EXPECT_EQ(after.substr(0, garbage.size() - 3), garbage.substr(0, garbage.size() - 3));
    EXPECT_EQ(ini.ReadInt("Window", "h", 0), 200);
    EXPECT_EQ(ini.ReadInt("Color", "c1", -1), 255);
}

TEST_F(Settings, ValuesThatWouldBreakLinesAreRefused) {
    sl::IniFile ini;
    ASSERT_TRUE(ini.WriteString("Recent", "1", "/ok.wav"));
    // Written as it is, this value would add a [Window] section with w=1; the default 5 read at
    // the end shows that it did not. A "]" in a section name would close the header early, and a
    // "=" in a key would move the split between key and value.
    EXPECT_FALSE(ini.WriteString("Recent", "1", "/evil\n[Window]\nw=1"));
    EXPECT_FALSE(ini.WriteString("Rec]ent", "1", "x"));
    EXPECT_FALSE(ini.WriteString("Recent", "a=b", "x"));
    EXPECT_EQ(ini.ReadString("Recent", "1"), "/ok.wav");
    EXPECT_EQ(ini.ReadInt("Window", "w", 5), 5);
}

TEST_F(Settings, LongValuesAreCutAtACharacterInTheBuffer) {
    std::string value;
    for (int i = 0; i < 100; ++i) value += "音";  // 3 bytes each
    sl::IniFile ini;
    ASSERT_TRUE(ini.WriteString("Window", "cur", value.c_str()));
    char buffer[260];
    // Filled with a visible character so that a missing terminator shows up in the comparison of
    // the text.
    std::memset(buffer, 'x', sizeof buffer);
    // 260 bytes leave 259 for text beside the terminator. 259 / 3 gives 86 whole characters, so
    // 258 bytes are copied and the 87th character is dropped rather than split. The overload that
    // returns a string has no such limit.
    EXPECT_EQ(ini.ReadString("Window", "cur", "", buffer), 258u);
    EXPECT_EQ(std::string(buffer), value.substr(0, 258));
    EXPECT_EQ(ini.ReadString("Window", "cur"), value);
}

TEST_F(Settings, WritesReplaceTheFileAtomically) {
    Put("[Window]\nw=1\n");
    ::chmod(path_.c_str(), 0600);
    struct stat before {};
    ::stat(path_.c_str(), &before);
    sl::IniFile ini;
    ASSERT_TRUE(ini.WriteString("Window", "w", "2"));
    struct stat after {};
    ::stat(path_.c_str(), &after);
    EXPECT_NE(before.st_ino, after.st_ino);  // a new file renamed over the old one
    // The new file must take over the mode of the one it replaces, or a private settings file
    // would become readable to others after a write.
    EXPECT_EQ(after.st_mode & 07777, 0600u);

    // A place where no file can be made: the old file stays, the write says so.
    ::setenv("SONOLITH_INI", (path_ + "/below-a-file.ini").c_str(), 1);
    // path_ is a regular file, so nothing can be created below it.
    sl::IniFile broken;
    EXPECT_FALSE(broken.WriteString("Window", "w", "3"));
    EXPECT_EQ(Text(path_), "[Window]\nw=2\n");
}

TEST_F(Settings, ASettingsFileThatIsNoRegularFileNeverBlocks) {
    // A named pipe blocks an open for reading until somebody writes.
    sltest::FifoWatchdog fifo(path_);
    ASSERT_TRUE(fifo.Made());
    {
        sl::IniFile ini;
        EXPECT_EQ(ini.ReadInt("Window", "w", 640), 640);
        EXPECT_EQ(ini.ReadString("Window", "cur", "none"), "none");
        EXPECT_FALSE(ini.WriteString("Window", "w", "800"));  // nothing replaces it either
    }
    EXPECT_FALSE(fifo.Done()) << "reading the settings blocked on the pipe";
    struct stat st {};
    // A write that renamed a regular file over the path would have removed the pipe, so its type
    // is checked as well as the refused write.
    ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(Settings, OneLongLineIsReadOncePerFileNotOncePerKey) {
    // Two lines of 8 MiB make the file a little over 16 MiB, large enough that a second full read
    // stands out in the byte count.
    const std::string line(8 << 20, 'x');
    const std::string text = "[Window]\nw=800\nh=300\n[Junk]\nlong=" + line + "\n" + line + "\n[Color]\nc1=255\n";
    Put(text);
    // Taken before the object exists, so whatever its constructor reads is counted too.
    const std::uint64_t before = sltest::BytesRead();
    {
        sl::IniFile ini;
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(ini.ReadInt("Window", "w", 0), 800);
            EXPECT_EQ(ini.ReadInt("Window", "h", 0), 300);
            EXPECT_EQ(ini.ReadInt("Color", "c1", -1), 255);
            EXPECT_EQ(ini.ReadInt("Window", "x", 7), 7);
        }
        EXPECT_EQ(ini.ReadString("Junk", "long").size(), line.size());
    }
    const std::uint64_t read = sltest::BytesRead() - before;
    // The loop and the long value make 41 lookups. One pass over the file stays under the bound of
    // two file sizes; a pass for each lookup would be about twenty times over it.
    EXPECT_LT(read, 2 * text.size()) << "read " << read << " bytes of a file of " << text.size();
}

TEST_F(Settings, SeveralWritesAtOnceGiveTheTextOfWritesOneByOne) {
    const std::string start = "; kept\n[Window]\nw=1\n[Other]\nz=9\n";
    // "w" appears twice, so the later 900 must win, and the refused entry stands before it to show
    // that a refusal does not stop the settings that follow. The null value asks for the key to be
    // deleted.
    const std::vector<sl::IniFile::Setting> settings = {
        {"Window", "w", "800"},  {"Window", "x", "-5"},      {"Color", "c1", "255"},
        {"Other", "z", nullptr}, {"Window", "cur", "/a\nb"},  // refused: it would break the line structure
        {"Window", "w", "900"}};
    Put(start);
    {
        sl::IniFile ini;
        for (const auto& w : settings) ini.WriteString(w.section, w.key, w.value);
    }
    const std::string oneByOne = Text(path_);
    // Both ways must start from the same text, or the comparison would say nothing.
    Put(start);
    sl::IniFile ini;
    // False reports the one refused setting; the others are still written.
    EXPECT_FALSE(ini.WriteStrings(settings));  // one was refused
    EXPECT_EQ(Text(path_), oneByOne);
    EXPECT_EQ(ini.ReadInt("Window", "w", 0), 900);
    EXPECT_EQ(ini.ReadString("Window", "cur", "<absent>"), "<absent>");
    EXPECT_TRUE(ini.WriteStrings({{"Window", "w", "900"}}));  // nothing to change
}

TEST_F(Settings, ReadsSeeWhatAnyWriterChanged) {
    Put("[Window]\nw=1\n");
    // This object lives through every change below, so a value it merely remembered from an
    // earlier read would fail the test.
    sl::IniFile reader;
    EXPECT_EQ(reader.ReadInt("Window", "w", 0), 1);
    {
        sl::IniFile other;  // another object, as the next step of the program makes
        ASSERT_TRUE(other.WriteString("Window", "w", "2"));
    }
    EXPECT_EQ(reader.ReadInt("Window", "w", 0), 2);
    ASSERT_TRUE(reader.WriteString("Window", "h", "3"));
    EXPECT_EQ(reader.ReadInt("Window", "h", 0), 3);
    // The reader's own write of "h" must build on the file as the other object left it. Working
    // from its earlier text would bring back w=1.
    EXPECT_EQ(reader.ReadInt("Window", "w", 0), 2);
    Put("[Window]\nw=4\n");  // the same size, written in place by someone else
    EXPECT_EQ(reader.ReadInt("Window", "w", 0), 4);
    ASSERT_EQ(::unlink(path_.c_str()), 0);
    EXPECT_EQ(reader.ReadInt("Window", "w", 0), 0);
}

TEST(SettingsPath, ProgramPathRule) {
    struct Case {
        const char* module;
        const char* ini;
    };
    // The last extension is replaced by ".ini", or ".ini" is added where there is none. A dot
    // counts only inside the last path component and not as its first character, so "/a.b/sl" and
    // "/a/.hidden" keep their names whole, and "sl.v1.2" loses just ".2".
    for (const Case& c :
         {Case{"/opt/sonolith/bin/sl", "/opt/sonolith/bin/sl.ini"}, Case{"/opt/s/sl.exe", "/opt/s/sl.ini"},
          Case{"/a.b/sl", "/a.b/sl.ini"}, Case{"/a/sl.v1.2", "/a/sl.v1.ini"}, Case{"/a/.hidden", "/a/.hidden.ini"},
          Case{"sl", "sl.ini"}})
        EXPECT_EQ(sl::IniFile::PathForModule(c.module), c.ini) << c.module;
}

TEST(SettingsPath, BesideTheProgramOnlyWhenTheFileIsAlreadyThere) {
    ::unsetenv("SONOLITH_INI");
    TempDir dir;
    const std::string bin = dir.File("bin");
    ::mkdir(bin.c_str(), 0755);
    const std::string exe = bin + "/sonolith";
    WriteFile(exe, {});
    const std::string config = dir.File("config");
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    // A writable program directory without the file: the file goes to the
    // user's configuration, and nothing appears beside the program.
    sl::IniFile first(exe.c_str());
    EXPECT_EQ(first.Path(), config + "/sonolith/sonolith.ini");
    // Neither the configuration directory nor its "sonolith" folder exists yet, so the write has
    // to create both.
    EXPECT_TRUE(first.WriteString("Window", "p", "50"));
    EXPECT_EQ(Text(config + "/sonolith/sonolith.ini"), "[Window]\np=50\n");
    EXPECT_EQ(::access((bin + "/sonolith.ini").c_str(), F_OK), -1);

    // Without XDG_CONFIG_HOME: ~/.config.
    ::unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // Copied because the pointer from getenv may no longer be valid once HOME is set anew.
    const std::string savedHome = home ? home : "";
    ::setenv("HOME", dir.path().c_str(), 1);
    EXPECT_EQ(sl::IniFile(exe.c_str()).Path(), dir.path() + "/.config/sonolith/sonolith.ini");

    // A portable copy beside the program is used (even when it is empty).
    WriteFile(bin + "/sonolith.ini", {});
    sl::IniFile beside(exe.c_str());
    EXPECT_EQ(beside.Path(), bin + "/sonolith.ini");
    // A directory of that name is no settings file.
    ::mkdir((dir.File("other") + ".ini").c_str(), 0755);
    // The folder stays "sonolith" whatever the program is called; only the file name follows the
    // program.
    EXPECT_EQ(sl::IniFile(dir.File("other").c_str()).Path(), dir.path() + "/.config/sonolith/other.ini");

    // SONOLITH_INI wins over both.
    ::setenv("SONOLITH_INI", dir.File("named.ini").c_str(), 1);
    // The named file does not exist, and the portable copy does, yet the variable decides.
    EXPECT_EQ(sl::IniFile(exe.c_str()).Path(), dir.File("named.ini"));
    ::unsetenv("SONOLITH_INI");
    ::setenv("HOME", savedHome.c_str(), 1);
}

TEST(SettingsParse, DeleteKeysAndSections) {
    const std::string text = "[a]\nx=1\ny=2\n[b]\nz=3\n";
    // A null value deletes the key; a null key deletes the whole section with its header. Deleting
    // from a section that is not there leaves the text as it was and adds no header.
    EXPECT_EQ(sl::ini::Replace(text, "a", "x", nullptr), "[a]\ny=2\n[b]\nz=3\n");
    EXPECT_EQ(sl::ini::Replace(text, "A", nullptr, nullptr), "[b]\nz=3\n");
    EXPECT_EQ(sl::ini::Replace(text, "c", "x", nullptr), text);
    // The last line has no line end, so one must be added first or the new key would run on into
    // "x=1".
    EXPECT_EQ(sl::ini::Replace("[a]\nx=1", "a", "y", "2"), "[a]\nx=1\ny=2\n");
}

// Inputs found by the fuzzer: they read, and a written value reads back.
TEST(SettingsParse, FuzzFindingsAreHandled) {
    DIR* d = ::opendir(SONOLITH_FIXTURES);
    if (!d) GTEST_SKIP() << "no fixtures";
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // Matches only at position 0, so this is a test for the prefix; it also passes over "."
        // and "..".
        if (name.rfind("ini-", 0) != 0) continue;
        const Bytes b = ReadFile(std::string(SONOLITH_FIXTURES) + "/" + name);
        const std::string text(b.begin(), b.end());
        std::string value;
        // The result is not checked: many inputs hold no such key, and the call only has to get
        // through the text.
        sl::ini::Lookup(text, "Window", "w", value);
        ASSERT_TRUE(sl::ini::Lookup(sl::ini::Replace(text, "Window", "w", "12345"), "window", "W", value)) << name;
        EXPECT_EQ(value, "12345") << name;
    }
    ::closedir(d);
}

}  // namespace

namespace {

// Paths in the settings file: each kind of name written and read back
// exactly; one that reads back as itself is stored as it is, any other under
// its escaped key in printable ASCII; every value an older file holds reads
// the same; an escaped value that is damaged is passed over.
TEST_F(Settings, PathsAreKeptAsTheirBytes) {
    struct Case {
        const char* name;
        std::string path;
        // True if the path is stored under its plain key, false if it goes under the key with
        // ".escaped" added.
        bool asItIs;
    };
    // The escaped ones are of two kinds. Latin-1, Shift JIS, EUC-JP, the overlong slash and the
    // surrogate are not valid UTF-8. The line breaks, the space at the end and the quotes are
    // valid text that a plain line would not give back unchanged.
    const std::vector<Case> cases = {
        {"plain", "/home/u/a.wav", true},
        {"utf8_japanese", "/home/ユーザー/音.wav", true},
        {"percent_text", "/tmp/caf%E9.wav", true},  // looks like an escape, and is text
        {"leading_dash", "-x.wav", true},
        {"empty", "", true},
        {"latin1", "/tmp/caf\xe9.wav", false},
        {"shift_jis", "/tmp/\x83\x65\x83\x58\x83\x67\x83\x5c.wav", false},
        {"euc_jp", "/tmp/\xa5\xc6\xa5\xb9\xa5\xc8.wav", false},
        {"newline", "/tmp/two\nlines.wav", false},
        {"carriage_return", "/tmp/a\r.wav", false},
        {"space_at_the_end", "/tmp/a.wav ", false},
        {"quoted", "\"/tmp/a.wav\"", false},
        {"overlong_slash", "/tmp/\xc0\xaf.wav", false},
        {"surrogate", "/tmp/\xed\xa0\x80.wav", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sl::StandsAsItIs(c.path), c.asItIs);
        {
            sl::IniFile ini;
            // Leaves a plain value behind, so that storing an escaped path has to remove it.
            // Otherwise the two keys would name different files.
            ASSERT_TRUE(ini.WriteString("Recent", "1", "old"));
            ASSERT_TRUE(sl::WritePath(ini, "Recent", "1", c.path));
        }
        sl::IniFile ini;
        EXPECT_EQ(sl::ReadPath(ini, "Recent", "1"), c.path);
        const std::string escaped = ini.ReadString("Recent", "1.escaped", "<absent>");
        if (c.asItIs) {
            EXPECT_EQ(ini.ReadString("Recent", "1", "<absent>"), c.path);
            EXPECT_EQ(escaped, "<absent>");
        } else {
            EXPECT_EQ(ini.ReadString("Recent", "1", "<absent>"), "<absent>");
            // The space is excluded too. Where char is signed, bytes from 0x80 up are negative and
            // fail the first half of the test.
            for (char ch : escaped) EXPECT_TRUE(ch > 0x20 && ch < 0x7F) << int(ch);
        }
    }

    // A file written before: every value stands as it was, whatever it looks like.
    Put("[Recent]\n1=/tmp/caf%E9.wav\n2=/tmp/ok.wav\n");
    {
        sl::IniFile ini;
        EXPECT_EQ(sl::ReadPath(ini, "Recent", "1"), "/tmp/caf%E9.wav");
        EXPECT_EQ(sl::ReadPath(ini, "Recent", "2"), "/tmp/ok.wav");
    }
    // A damaged escaped value is passed over for the plain key.
    for (const char* bad : {"%", "%4", "%G0", "a%00b"}) {
        // "%" and "%4" end too early, "%G0" is not hexadecimal, and "%00" would put a NUL into the
        // path, which no file name can hold.
        Put(std::string("[Recent]\n1=/tmp/ok.wav\n1.escaped=") + bad + "\n");
        sl::IniFile ini;
        EXPECT_EQ(sl::ReadPath(ini, "Recent", "1"), "/tmp/ok.wav") << bad;
    }
}

}  // namespace
