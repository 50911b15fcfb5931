#pragma once
// A whole application (frame, main window, views, bars) on the offscreen
// platform, with its own settings file, scripted file choosers and message
// boxes, so nothing modal ever blocks.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/WaveData.h"
#include "dialogs/DlgInput.h"
#include "platform/IniFile.h"
#include "platform/qt/MessageBox.h"
#include "platform/qt/PathText.h"
#include "shell/App.h"
#include "shell/DocumentFile.h"
#include "shell/Frame.h"
#include "shell/MainWnd.h"
#include "shell/Settings.h"
#include "shell/ShellUi.h"
#include "shell/StartupRead.h"
#include "view/Wnd1.h"

namespace sltest {

// Answers the choosers from queues and records what was asked.
class FakeUi : public sl::ShellUi {
public:
    std::string ChooseOpenFile(QWidget*, const std::string& folder, bool native) override {
        ++openCalls;
        lastNative = native;
        lastFolder = folder;
        return Pop(openAnswers).toStdString();
    }
    std::string ChooseSaveFile(QWidget*, const std::string& folder, const QString& proposed, bool native) override {
        savePrompts.push_back(proposed);
        lastNative = native;
        lastFolder = folder;
        return Pop(saveAnswers).toStdString();
    }
    bool RunNewDataDialog(QWidget*) override {
        ++newCalls;
        if (!newAccept) return false;
        sl::NewDataFormat = newValues;
        return true;
    }

    std::deque<QString> openAnswers;  // empty entry: cancelled
    std::deque<QString> saveAnswers;
    std::vector<QString> savePrompts;
    int openCalls = 0;
    int newCalls = 0;
    bool newAccept = true;
    bool lastNative = false;
    std::string lastFolder;  // where the last chooser opened
    sl::NewDataValues newValues;

private:
    static QString Pop(std::deque<QString>& q) {
        if (q.empty()) return {};
        QString s = q.front();
        q.pop_front();
        return s;
    }
};

// Drops local files on the frame through real drag-and-drop events.
inline void DropOn(TSDIDecFrame* frame, const QStringList& files) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& f : files) urls << QUrl::fromLocalFile(f);
    mime.setUrls(urls);
    const QPointF at(frame->width() / 2.0, frame->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame, &drop);
}

// Runs `act` on the file dialog once it is up (from its own event loop).
inline void OnFileDialog(std::function<void(QFileDialog*)> act) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        act(d);
    });
    timer->start(10);
}

// Types a name into the dialog and presses Enter, as a user does.
inline void TypeName(QFileDialog* d, const QString& name) {
    // The dialog lists its folder on a thread of its own and then selects a
    // proposed name in the list, over what was typed: type once it is listed.
    if (auto* model = d->findChild<QFileSystemModel*>()) {
        QSignalSpy listed(model, &QFileSystemModel::directoryLoaded);
        if (model->rowCount(model->index(d->directory().absolutePath())) == 0) listed.wait(1000);
        QApplication::processEvents();
    }
    auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, name);
    // A completion offered for a file of that name would take the Return.
    if (QCompleter* c = edit->completer(); c && c->popup()) c->popup()->hide();
    QTest::keyClick(edit, Qt::Key_Return);
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        iniPath = dir.filePath("sl.ini");
        qputenv("SONOLITH_INI", iniPath.toLocal8Bit());
        dataHome = dir.filePath("data");  // the desktop's recent list
        qputenv("XDG_DATA_HOME", dataHome.toLocal8Bit());
        savedCwd = QDir::currentPath();
        hook = std::make_unique<sl::ScopedMessageHook>([this](const sl::MessageRequest& r) {
            boxes.push_back(r);
            if (answers.empty()) return sl::MsgAnswer::Cancel;
            const sl::MsgAnswer a = answers.front();
            answers.pop_front();
            return a;
        });
    }

    void TearDown() override {
        app.reset();
        hook.reset();
        QDir::setCurrent(savedCwd);
        qunsetenv("SONOLITH_INI");
        qputenv("XDG_DATA_HOME", SONOLITH_TEST_DATA_HOME);
    }

    // Makes the application; `file` is the command-line file (empty: none),
    // `preread` its read begun before, as the program's start does.
    void Start(const QString& file = QString(), bool show = false, sl::StartupRead* preread = nullptr) {
        app = std::make_unique<TSndApp>(&ui);
        const QByteArray f = file.toLocal8Bit();
        app->CreateMainWindow(file.isEmpty() ? nullptr : f.constData(), preread);
        if (show) {
            app->Frame()->show();
            app->Frame()->activateWindow();
            QApplication::setActiveWindow(app->Frame());
            QApplication::processEvents();
        }
    }
    // Ends the run the way a close would, without the question (not modified).
    void Stop() { app.reset(); }

    TMainWnd* Main() const { return app->MainWnd(); }
    // The recent list as the menu shows it.
    static std::vector<QString> Recent() {
        std::vector<QString> shown;
        for (const std::string& path : sl::RecentFiles::Load()) shown.push_back(sl::PathText(path));
        return shown;
    }
    // The document's name and import source as the title shows them.
    QString DocName() const { return sl::PathText(Main()->File()->Name()); }
    QString ImportSource() const { return sl::PathText(Main()->File()->ImportSource()); }
    TSDIDecFrame* Frame() const { return app->Frame(); }
    TWnd1* W1() const { return Main()->Window1(); }
    TWnd1* W2() const { return Main()->Window2(); }

    // A WAV file of `length` frames written by our own writer.
    QString MakeWav(const QString& name, std::uint32_t length, std::uint16_t bits = 8, std::uint16_t channels = 1,
                    std::uint32_t rate = 11025, int value = 100) {
        WaveData w;
        EXPECT_TRUE(w.Make(length, bits, channels, rate));
        for (std::uint32_t i = 0; i < length; ++i)
            for (std::uint16_t c = 0; c < channels; ++c) w.DataWrite(i, c, value);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(w.Write(path.toLocal8Bit().constData()));
        return path;
    }
    QString MakeJunk(const QString& name) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RIFX\x04\x00\x00\x00junkjunk", 16);
        return path;
    }
    // A real key press to the focused widget (the frame when none has the focus).
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : Frame(), key, mods);
    }
    // Marks Window1 changed, as any edit does.
    void Modify() {
        W1()->wave->DataWrite(0, 0, 7);
        W1()->fEditChange = true;
    }

    std::string Ini(const char* section, const char* key) {
        sl::IniFile ini;
        return ini.ReadString(section, key, std::string("<absent>"));
    }
    void PutIni(const char* section, const char* key, const char* value) {
        sl::IniFile ini;
        ini.WriteString(section, key, value);
    }

    QTemporaryDir dir;
    QString iniPath;
    QString dataHome;
    QString savedCwd;
    FakeUi ui;
    std::deque<sl::MsgAnswer> answers;
    std::vector<sl::MessageRequest> boxes;
    std::unique_ptr<sl::ScopedMessageHook> hook;
    std::unique_ptr<TSndApp> app;
};

}  // namespace sltest
