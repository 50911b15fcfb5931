// The key "env" of the envelope drawing in section "Window" of the settings
// file (the check box is tested with the rest of the settings dialog).
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/IniFile.h"
#include "shell/Settings.h"
#include "view/Shared.h"

namespace {

// Points the settings code at an ini file in a temporary directory through SONOLITH_INI, then
// checks how the envelope flag is read from it and written back. SetUp must set the variable
// before a test reads or writes settings. The display settings are global, so they are reset both
// before and after each test.
class EnvelopeKey : public ::testing::Test {
protected:
    void SetUp() override {
        sl::g_display = sl::DisplaySettings{};
        ASSERT_TRUE(dir.isValid());
        ini = dir.filePath(QStringLiteral("sonolith.ini"));
        qputenv("SONOLITH_INI", ini.toUtf8());
    }
    void TearDown() override {
        qunsetenv("SONOLITH_INI");
        sl::g_display = sl::DisplaySettings{};
    }
    void WriteIni(const char* text) {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The text reaches the disk when f is destroyed on return, before the caller reads the
        // settings.
        f.write(text);
    }
    std::string Ini(const char* key) {
        sl::IniFile file;
        // The fallback differs from both "1" and "0", so a key that was never written fails the
        // comparison.
        return file.ReadString("Window", key, "<absent>");
    }

    QTemporaryDir dir;
    QString ini;
};

TEST_F(EnvelopeKey, KeyEnvIsReadAsOnOnlyForOne) {
    const struct {
        const char* file;
        bool on;
    } cases[] = {{"[Window]\nenv=1\n", true},  {"[Window]\nenv=0\n", false},   {"", false},
                 {"[Window]\nenv=2\n", false}, {"[Window]\nenv=yes\n", false}, {"[Color]\nenv=1\n", false}};
    for (const auto& c : cases) {
        WriteIni(c.file);
        // Starting from the opposite value proves that the read assigns the flag: with the empty
        // file it starts true and must end false.
        sl::g_display.envelope = !c.on;
        sl::ReadFrameSettings();
        EXPECT_EQ(sl::g_display.envelope, c.on) << c.file;
    }
}

TEST_F(EnvelopeKey, KeyEnvIsWrittenWithTheOtherSettings) {
    for (bool on : {true, false}) {
        sl::g_display.envelope = on;
        sl::WriteFrameSettings(0, QRect(10, 10, 640, 400), sl::BarVisibility{});
        EXPECT_EQ(Ini("env"), on ? "1" : "0");
        // Flipped so that only the value read back from the file can satisfy the last check.
        sl::g_display.envelope = !on;
        sl::ReadFrameSettings();
        EXPECT_EQ(sl::g_display.envelope, on);
    }
}

}  // namespace
