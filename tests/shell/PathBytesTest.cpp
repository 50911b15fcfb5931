// File names are the bytes the system gave, on every way in: the command
// line, a drop, the recent list and the settings file ("Recent", "cur"), a
// registered plug-in (section "DLL", "r") and the file choosers. The title
// shows each name decoded, a byte that is no part of UTF-8 as U+FFFD; the
// file itself is opened and saved by its own bytes.
#include <unistd.h>

#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <climits>
#include <string>

#include "platform/SettingPath.h"
#include "support/PathNames.h"
#include "tests/shell/ShellFixture.h"

namespace sltest {
namespace {

using pathnames::kNames;
using pathnames::NameCase;

class PathBytes : public ShellTest, public ::testing::WithParamInterface<NameCase> {
protected:
    std::string Folder() const { return dir.path().toStdString(); }
    std::string PathOf(const std::string& name) const { return Folder() + "/" + name; }
    // A WAV file of `length` frames of value `value` at the path's own bytes.
    void WriteWav(const std::string& path, std::uint32_t length, int value = 100) {
        WaveData w;
        ASSERT_TRUE(w.Make(length, 8, 1, 11025));
        for (std::uint32_t i = 0; i < length; ++i) w.DataWrite(i, 0, value);
        ASSERT_TRUE(w.Write(path.c_str()));
    }
    std::uint32_t LengthOf(const std::string& path) {
        WaveData w;
        return w.Read(path.c_str()) ? w.length : 0;
    }
    // The program's start with this command-line file, read beside the
    // windows as main() does.
    void StartWith(const std::string& path) {
        sl::StartupRead read(path);
        app = std::make_unique<TSndApp>(&ui);
        app->CreateMainWindow(path.c_str(), &read);
    }
    void ExpectOpened(const std::string& path, std::uint32_t length) {
        EXPECT_EQ(W1()->wave->length, length);
        EXPECT_EQ(Main()->File()->Name(), path);
        EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Sonolith  ") + QString::fromUtf8(path.c_str()));
    }
    // Drops the file through a real drop event, its URL made from the bytes.
    void Drop(const std::string& path) {
        QMimeData mime;
        const QByteArray bytes(path.data(), qsizetype(path.size()));
        mime.setUrls({QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"))});
        const QPointF at(Frame()->width() / 2.0, Frame()->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Frame(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Frame(), &drop);
    }
    // Where the settings file keeps a path of this name: the key as it is, or its escaped key.
    void ExpectStored(const char* section, const char* key, const std::string& path) {
        if (GetParam().asItIs) {
            EXPECT_EQ(Ini(section, key), path);
            EXPECT_EQ(Ini(section, sl::EscapedKey(key).c_str()), "<absent>");
        } else {
            EXPECT_EQ(Ini(section, key), "<absent>");
            const std::string escaped = Ini(section, sl::EscapedKey(key).c_str());
            EXPECT_EQ(escaped.find_first_not_of("!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
                                                "abcdefghijklmnopqrstuvwxyz{|}~"),
                      std::string::npos)
                << "printable ASCII only";
        }
    }
};

TEST_P(PathBytes, CommandLineSaveDropRecentAndCurKeepTheBytes) {
    const std::string path = PathOf(GetParam().name);
    WriteWav(path, 300);

    // The command line: opened by its own bytes, shown decoded, saved in place.
    StartWith(path);
    ExpectOpened(path, 300);
    Modify();
    ASSERT_TRUE(app->CmSave());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(LengthOf(path), 300u);
    EXPECT_FALSE(Main()->IsModified());

    // A drop of another file of that name in a folder of that name opens it
    // and records it in the recent list.
    const std::string folder = PathOf(GetParam().name + "_d");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string inner = folder + "/" + GetParam().name;
    WriteWav(inner, 200);
    Drop(inner);
    ExpectOpened(inner, 200);
    ASSERT_FALSE(sl::RecentFiles::Load().empty());
    EXPECT_EQ(sl::RecentFiles::Load().front(), inner);
    ExpectStored("Recent", "1", inner);

    // The folder as the current directory at the close is "cur"; the next
    // start enters it again and the recent entry opens the same file.
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    ASSERT_TRUE(app->CanClose());
    ExpectStored("Window", "cur", folder);
    Stop();
    ASSERT_EQ(::chdir(Folder().c_str()), 0);
    Start();
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), folder);
    app->OpenRecent(0);
    ExpectOpened(inner, 200);
}

// The choosers give names the user typed or picked, as text: those of the
// table that are text open and save by their bytes (a line break cannot be
// typed).
TEST_F(ShellTest, TheChoosersNamesOpenAndSave) {
    Start();
    int tried = 0;
    for (const NameCase& c : kNames) {
        if (!c.asItIs) continue;
        SCOPED_TRACE(c.label);
        ++tried;
        const std::string path = dir.path().toStdString() + "/" + c.name;
        WaveData w;
        ASSERT_TRUE(w.Make(120, 8, 1, 11025));
        ASSERT_TRUE(w.Write(path.c_str()));
        ui.openAnswers = {QString::fromStdString(path)};
        app->CmOpen();
        EXPECT_EQ(W1()->wave->length, 120u);
        EXPECT_EQ(Main()->File()->Name(), path);
        const std::string copy = dir.path().toStdString() + "/copy" + c.name;
        ui.saveAnswers = {QString::fromStdString(copy)};
        ASSERT_TRUE(app->CmSaveAs());
        EXPECT_TRUE(w.Read(copy.c_str()));
        EXPECT_EQ(Main()->File()->Name(), copy);
    }
    EXPECT_GT(tried, 0);
}

INSTANTIATE_TEST_SUITE_P(Names, PathBytes, ::testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace sltest
