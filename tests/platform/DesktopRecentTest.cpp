// A file added to the desktop's recent list from the editor's side: names in
// any encoding (bytes, never text), its MIME type from the shared MIME
// database by name or by content, a relative path made absolute, and a
// damaged list left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <cstdlib>
#include <string>

#include "core/WavBytes.h"
#include "platform/qt/DesktopRecent.h"
#include "support/GlibXbel.h"

namespace {

using wavtest::Bytes;
using wavtest::TempDir;

// Each test gets its own data home inside the temporary folder, so the list that
// AddToDesktopRecent writes is the one List() names. TearDown puts back the build's test data
// home, not the value found before.
class DesktopRecent : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, but TearDown still runs and resets the
        // variable.
        if (!sltest::HaveGlibReader()) GTEST_SKIP() << "no python3 with GLib to read the list";
        ::setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
    }
    void TearDown() override { ::setenv("XDG_DATA_HOME", SONOLITH_TEST_DATA_HOME, 1); }
    std::string List() const { return dir.File("data/recently-used.xbel"); }

    TempDir dir;
};

const Bytes kWav = wavtest::Wav(1, 1, 8000, 8, {1, 2, 3});

TEST_F(DesktopRecent, NamesInAnyEncodingAndTheirTypes) {
    struct Case {
        const char* what;
        std::string name;  // bytes
        Bytes content;
        std::string escaped, mime;
    };
    // Escaping goes byte by byte: in the Shift-JIS name 0x83 becomes %83, while 0x65 is a plain
    // "e" and stays. "take" has no extension, so only its content can give the type.
    const Case cases[] = {
        {"Latin-1", "caf\xE9.wav", kWav, "caf%E9.wav", "audio/x-wav"},
        {"Shift-JIS",
         "\x83\x65\x83\x58\x83\x67.flac",
         {'f', 'L', 'a', 'C', 0, 0, 0, 34},
         "%83e%83X%83g.flac",
         "audio/flac"},
        {"UTF-8", "\xE9\x9F\xB3 1.wav", kWav, "%E9%9F%B3%201.wav", "audio/x-wav"},
        {"a WAV by its content alone", "take", kWav, "take", "audio/x-wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File(c.name);
        wavtest::WriteFile(path, c.content);
        ASSERT_TRUE(sl::AddToDesktopRecent(path));
        int status = 0;
        const std::string glib = sltest::GlibRead(List(), &status);
        ASSERT_EQ(status, 0) << glib;
        EXPECT_NE(glib.find("file://" + dir.path() + "/" + c.escaped + " " + c.mime + "\n"), std::string::npos) << glib;
    }
}

TEST_F(DesktopRecent, ARelativePathIsMadeAbsolute) {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0755), 0);
    wavtest::WriteFile(dir.File("r.wav"), kWav);
    // The working directory belongs to the whole process. It is set back before the result is
    // asserted, or a failed add would leave later tests in the temporary folder.
    ASSERT_EQ(::chdir(dir.File("sub").c_str()), 0);
    const bool added = sl::AddToDesktopRecent("../r.wav");
    ASSERT_EQ(::chdir(cwd), 0);
    ASSERT_TRUE(added);
    // Position 0 means the entry comes first, with "sub/.." folded out of its URI.
    EXPECT_EQ(sltest::GlibRead(List()).find("file://" + dir.path() + "/r.wav audio/x-wav\n"), 0u);
}

TEST_F(DesktopRecent, ADamagedListIsLeftAlone) {
    ASSERT_EQ(::mkdir(dir.File("data").c_str(), 0700), 0);
    // The root element is opened but never closed.
    const Bytes damaged = {'<', 'x', 'b', 'e', 'l', '>'};
    wavtest::WriteFile(List(), damaged);
    wavtest::WriteFile(dir.File("a.wav"), kWav);
    EXPECT_FALSE(sl::AddToDesktopRecent(dir.File("a.wav")));
    EXPECT_EQ(wavtest::ReadFile(List()), damaged);
}

}  // namespace
