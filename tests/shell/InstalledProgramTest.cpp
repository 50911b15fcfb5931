// The program as a user and a packager meet it: installed with cmake --install
// into a fresh prefix and run from there, with no settings file; and the
// plug-in SDK as an author meets it, with the installed files alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "core/WavBytes.h"
#include "support/GlibXbel.h"
#include "support/InstalledPrefix.h"
#include "support/PathNames.h"

namespace {

namespace fs = std::filesystem;
using namespace wavtest;

std::string Text(const std::string& path) {
    const Bytes b = ReadFile(path);
    return std::string(b.begin(), b.end());
}

std::set<std::string> Tree(const std::string& dir) {
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) files.insert(e.path().string());
    return files;
}

class InstalledTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix_ = new sltest::InstalledPrefix(BUILD_DIR);
        ASSERT_TRUE(prefix_->Ok()) << prefix_->Log();
    }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }
    // What the program opens or saves goes to a recent list of the test's own.
    void SetUp() override { ::setenv("XDG_DATA_HOME", work.File("data").c_str(), 1); }
    static std::string Prefix(const std::string& rel = "") { return prefix_->Path(rel); }
    static std::string Program() { return Prefix("bin/sonolith"); }

    // Runs the installed program once as a user would: its first screen, then a close.
    int RunOnce(const std::string& env) {
        int status = 0;
        Shell("env -u SONOLITH_INI -u XDG_CONFIG_HOME -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen " + env +
                  " SONOLITH_SCREENSHOT='" + work.File("shot.png") + "' timeout 60 '" + Program() + "' 2>&1",
              &status);
        return status;
    }

    static sltest::InstalledPrefix* prefix_;
    TempDir work;
};
sltest::InstalledPrefix* InstalledTest::prefix_ = nullptr;

// Each command line that ends at once, without a window: the help and the
// version on standard output, an unknown option with the usage on standard
// error and exit status 2 (it is no file name).
struct InfoCase {
    const char* name;
    const char* args;
    int status;
    const char* out;  // what standard output begins with
    const char* err;  // what standard error holds, "" for nothing
};
void PrintTo(const InfoCase& c, std::ostream* os) { *os << "sonolith " << c.args; }

class InstalledInfo : public InstalledTest, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(InstalledInfo, PrintsAndExitsWithoutAWindow) {
    const InfoCase& c = GetParam();
    const std::string err = work.File("err");
    int status = -1;
    // No display at all: opening a window would fail.
    const std::string out = Shell(
        "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb '" + Program() + "' " + c.args + " 2>'" + err + "'",
        &status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_EQ(out.rfind(c.out, 0), 0u) << out;
    const std::string errors = Text(err);
    if (*c.err)
        EXPECT_NE(errors.find(c.err), std::string::npos) << errors;
    else
        EXPECT_EQ(errors, "");
}

constexpr const char* kUsage = "Usage: sonolith [--] [FILE]\n       sonolith --help | --version\n";

INSTANTIATE_TEST_SUITE_P(, InstalledInfo,
                         ::testing::Values(InfoCase{"Help", "--help", 0, kUsage, ""},
                                           InfoCase{"Version", "--version", 0, "sonolith Version 1.3c\n", ""},
                                           InfoCase{"VersionBeforeAFile", "--version a.wav", 0,
                                                    "sonolith Version 1.3c\n", ""},
                                           InfoCase{"DashH", "-h", 2, "", "unknown option '-h'\n"},
                                           InfoCase{"Bogus", "--bogus a.wav", 2, "", "unknown option '--bogus'\n"},
                                           InfoCase{"LoneDash", "-", 2, "", kUsage}),
                         [](const auto& info) { return std::string(info.param.name); });

// "--" ends the options: a file whose name begins with '-' opens after it
// (the driver starts the program as PROGRAM -- FILE). The user reverses all
// of it, saves and quits; the saved file is in the desktop's recent list.
TEST_F(InstalledTest, AFileWhoseNameBeginsWithADashOpensAfterTheEndOfOptions) {
    const std::string dir = work.File("files");
    ::mkdir(dir.c_str(), 0755);
    const Bytes ramp = Ramp(200, 0);
    WriteFile(dir + "/-ramp.wav", Riff({Chunk("fmt ", Fmt(1, 1, 11025, 8)), Chunk("data", ramp)}));
    WriteFile(work.File("s.ini"), {});
    int status = 0;
    const std::string out =
        Shell("cd '" + dir + "' && SONOLITH_INI='" + work.File("s.ini") + "' timeout 90 '" DRIVER "' '" + Program() +
                  "' -ramp.wav ctrl+a ctrl+r - ctrl+s - alt+F4 2>&1",
              &status);
    ASSERT_EQ(status, 0) << out;
    const Bytes after = ReadFile(dir + "/-ramp.wav");
    ASSERT_EQ(after.size(), 44 + ramp.size()) << out;
    EXPECT_TRUE(Bytes(after.begin() + 44, after.end()) == Bytes(ramp.rbegin(), ramp.rend()));
    if (!sltest::HaveGlibReader()) return;
    const std::string list = sltest::GlibRead(work.File("data/recently-used.xbel"));
    EXPECT_EQ(list.find("file://" + dir + "/-ramp.wav audio/x-wav\n"), 0u) << list;
    EXPECT_NE(list.find("  app Sonolith | sonolith file://" + dir + "/-ramp.wav | 1 | "), std::string::npos) << list;
}

// A file whose name is bytes, not text (Latin-1, Shift-JIS, EUC-JP), or has
// a line break, opens from the command line by its own bytes: the user
// reverses it, saves it in place and quits.
TEST_F(InstalledTest, AFileNamedInBytesOpensFromTheCommandLineAndSavesInPlace) {
    const std::string dir = work.File("bytes");
    ::mkdir(dir.c_str(), 0755);
    const Bytes ramp = Ramp(200, 0);
    for (const pathnames::NameCase& c : pathnames::kNames) {
        if (c.asItIs) continue;  // the dash: the test above
        SCOPED_TRACE(c.label);
        const std::string path = dir + "/" + c.name;
        WriteFile(path, Riff({Chunk("fmt ", Fmt(1, 1, 11025, 8)), Chunk("data", ramp)}));
        WriteFile(work.File("s.ini"), {});
        int status = 0;
        const std::string out =
            Shell("cd '" + dir + "' && SONOLITH_INI='" + work.File("s.ini") + "' timeout 90 '" DRIVER "' '" +
                      Program() + "' '" + c.name + "' ctrl+a ctrl+r - ctrl+s - alt+F4 2>&1",
                  &status);
        ASSERT_EQ(status, 0) << out;
        const Bytes after = ReadFile(path);
        ASSERT_EQ(after.size(), 44 + ramp.size()) << out;
        EXPECT_TRUE(Bytes(after.begin() + 44, after.end()) == Bytes(ramp.rbegin(), ramp.rend()));
    }
}

TEST_F(InstalledTest, InstalledBinariesHoldNoPathOfTheBuildMachine) {
    int checked = 0;
    for (const std::string& f : Tree(Prefix())) {
        if (!fs::is_regular_file(f) || fs::is_symlink(f)) continue;
        const std::string bytes = Text(f);
        if (bytes.compare(0, 4,
                          "\x7f"
                          "ELF") != 0)
            continue;
        ++checked;
        for (const char* dir : {SOURCE_DIR, BUILD_DIR})
            EXPECT_EQ(bytes.find(dir), std::string::npos) << f << " holds " << dir;
    }
    EXPECT_GE(checked, 4);  // the program, two libraries, the plug-in
}

TEST_F(InstalledTest, SettingsGoToTheUsersFolderAndTheBundledPluginIsRegistered) {
    const std::string home = work.File("home");
    ::mkdir(home.c_str(), 0755);
    const std::set<std::string> before = Tree(Prefix());
    ASSERT_EQ(RunOnce("HOME='" + home + "'"), 0);
    const std::string ini = home + "/.config/sonolith/sonolith.ini";
    ASSERT_TRUE(fs::exists(ini));
    // Nothing was written into the install tree.
    EXPECT_EQ(Tree(Prefix()), before);
    const std::string text = Text(ini);
    EXPECT_NE(text.find("[DLL]\nn=1\n1=" + Prefix("lib/sonolith/plugins/Mixing.so") + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Window]"), std::string::npos);

    // A second start keeps the registration as it is.
    ASSERT_EQ(RunOnce("HOME='" + home + "'"), 0);
    EXPECT_NE(Text(ini).find("[DLL]\nn=1\n1="), std::string::npos);

    // XDG_CONFIG_HOME moves the folder.
    const std::string config = work.File("config");
    ASSERT_EQ(RunOnce("HOME='" + home + "' XDG_CONFIG_HOME='" + config + "'"), 0);
    EXPECT_TRUE(fs::exists(config + "/sonolith/sonolith.ini"));

    // A portable copy beside the program is used when it is there.
    const std::string portable = Prefix("bin/sonolith.ini");
    WriteFile(portable, {});
    const std::string saved = Text(ini);
    ASSERT_EQ(RunOnce("HOME='" + home + "'"), 0);
    EXPECT_NE(Text(portable).find("[Window]"), std::string::npos);
    EXPECT_EQ(Text(ini), saved);
    fs::remove(portable);
}

TEST_F(InstalledTest, DesktopEntryNamesTheProgram) {
    const std::string entry = Text(Prefix("share/applications/io.github.sonolith.Sonolith.desktop"));
    for (const char* line : {"\nExec=sonolith %f\n", "\nTryExec=sonolith\n", "\nStartupWMClass=Sonolith\n"})
        EXPECT_NE(entry.find(line), std::string::npos) << line;
    EXPECT_TRUE(fs::exists(Prefix("share/man/man1/sonolith.1")));
    EXPECT_NE(Text(Prefix("share/metainfo/io.github.sonolith.Sonolith.metainfo.xml")).find("<binary>sonolith</binary>"),
              std::string::npos);
}

// Started from the build tree, as the run command does, the program finds the
// plug-in built beside it where an installed one finds its own, and registers it
// on the first start.
TEST(BuildTreeProgramTest, RegistersTheBuiltMixingPlugin) {
    TempDir work;
    const std::string home = work.File("home");
    ::mkdir(home.c_str(), 0755);
    int status = -1;
    const std::string log =
        Shell("env -u SONOLITH_INI -u XDG_CONFIG_HOME -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen HOME='" + home +
                  "' SONOLITH_SCREENSHOT='" + work.File("shot.png") + "' timeout 60 '" + BUILD_PROGRAM "' 2>&1",
              &status);
    ASSERT_EQ(status, 0) << log;
    const std::string text = Text(home + "/.config/sonolith/sonolith.ini");
    const std::string built = fs::weakly_canonical(BUILT_MIXING).string();
    EXPECT_NE(text.find("[DLL]\nn=1\n1=" + built + "\n"), std::string::npos) << text;
}

// lib/pkgconfig moved away for the scope, as on a system without the
// development files.
class WithoutPkgconfig {
public:
    explicit WithoutPkgconfig(const std::string& libdir) : dir_(libdir + "/pkgconfig"), aside_(libdir + "/pc-aside") {
        fs::rename(dir_, aside_);
    }
    ~WithoutPkgconfig() { fs::rename(aside_, dir_); }

private:
    std::string dir_, aside_;
};

// An author copies the example, builds it with pkg-config against the
// prefix, and the installed program runs it; the plug-in finds the SDK's
// library without the pkg-config files.
TEST_F(InstalledTest, SdkExampleBuildsFromThePrefixAndTheProgramRunsIt) {
    const std::string src = work.File("invert");
    fs::copy(Prefix("share/doc/sonolith/example"), src);
    const std::string pc = "PKG_CONFIG_PATH='" + Prefix("lib/pkgconfig") + "' ";
    int status = 0;
    std::string out = Shell("cd '" + src + "' && env -u LD_LIBRARY_PATH " + pc + "make 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    const std::string plugin = src + "/Invert.so";
    ASSERT_TRUE(fs::exists(plugin));
    EXPECT_EQ(Shell("nm -D --defined-only '" + plugin + "' | awk '$2 == \"T\" {print $3}' | sort"),
              "ExecuteFunc\nSLInfo\n");
    EXPECT_EQ(Shell("nm -D --defined-only '" + plugin + "' | awk '$2 == \"R\" {print $3}'"), "SLApiVersion\n");

    // A wrong signature of an entry point does not compile.
    WriteFile(work.File("wrong.cpp"), [] {
        const std::string code = "#include <PluginApi.h>\nextern \"C\" int ExecuteFunc(void*) { return 0; }\n";
        return Bytes(code.begin(), code.end());
    }());
    Shell("c++ -fsyntax-only $(" + pc + "pkg-config --cflags sonolith-slfunc) '" + work.File("wrong.cpp") + "' 2>&1",
          &status);
    EXPECT_NE(status, 0);

    // The plug-in registered as the dialog does it; the user selects all,
    // presses Ctrl+P, OK, saves with Ctrl+S and quits with Alt+F4.
    const std::string wav = work.File("ramp.wav");
    WriteFile(wav, Riff({Chunk("fmt ", Fmt(1, 1, 11025, 8)), Chunk("data", Ramp(200, 0))}));
    const std::string ini = work.File("s.ini");
    WriteFile(ini, [&] {
        const std::string t = "[DLL]\nn=1\n1=" + plugin + "\nr=" + plugin + "\n";
        return Bytes(t.begin(), t.end());
    }());
    {
        const WithoutPkgconfig gone(Prefix("lib"));
        out = Shell("SONOLITH_INI='" + ini + "' timeout 90 '" DRIVER "' '" + Program() + "' '" + wav +
                        "' ctrl+a ctrl+p wait Return - ctrl+s - alt+F4 2>&1",
                    &status);
    }
    ASSERT_EQ(status, 0) << out;
    const Bytes after = ReadFile(wav);
    const Bytes ramp = Ramp(200, 0);
    ASSERT_EQ(after.size(), 44 + ramp.size()) << out;
    for (std::size_t i = 0; i < ramp.size(); ++i) ASSERT_EQ(after[44 + i], std::min(255, 256 - int(ramp[i]))) << i;
}

// The SDK's headers compile as C and as C++ (a C plug-in reaches the host's
// messages, ExecuteCommand and the signal functions that need no WaveData),
// and what links them runs without the pkg-config files.
TEST_F(InstalledTest, SdkHeadersCompileAsCAndCxx) {
    const std::string source = work.File("author.c");
    WriteFile(source, [] {
        const std::string code =
            "#include <PluginApi.h>\n#include <shellrun.h>\n#include <slfunc.h>\n"
            "int main(void) {\n"
            "    uint32_t a = 5, b = 2;\n"
            "    SortNumber(&a, &b);\n"
            "    return ExecuteCommand(0) == 0 && CheckNumber(300, 8) == 255 && a == 2 &&\n"
            "           SendHostMessage(0, PluginSaveUndo, 0, 0) == 0 ? 0 : 1;\n"
            "}\n";
        return Bytes(code.begin(), code.end());
    }());
    const std::string flags = "$(PKG_CONFIG_PATH='" + Prefix("lib/pkgconfig") +
                              "' pkg-config --cflags --libs sonolith-shellrun sonolith-slfunc)";
    struct Case {
        const char* compiler;
        const char* exe;
    };
    for (const Case& c : {Case{"cc -std=c11 -x c", "author-c"}, Case{"c++ -std=c++17 -x c++", "author-cxx"}}) {
        SCOPED_TRACE(c.compiler);
        int status = 0;
        const std::string out = Shell(std::string(c.compiler) + " -Wall -Wextra -Werror -pedantic '" + source +
                                          "' -o '" + work.File(c.exe) + "' " + flags + " 2>&1",
                                      &status);
        ASSERT_EQ(status, 0) << out;
    }
    const WithoutPkgconfig gone(Prefix("lib"));
    for (const char* exe : {"author-c", "author-cxx"}) {
        int status = 0;
        const std::string out = Shell("env -u LD_LIBRARY_PATH '" + work.File(exe) + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << exe << ": " << out;
    }
}

}  // namespace
