// One process copies, another pastes, through a real X server (Xvfb) and the
// xcb platform, so the block really crosses process boundaries.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

namespace {

class XServer {
public:
    bool Start() {
        // -displayfd: the server picks a free display and reports it when ready.
        server_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
        if (!server_.waitForStarted(5000)) return false;
        while (!server_.canReadLine())
            if (!server_.waitForReadyRead(10000)) return false;
        display_ = ":" + QString::fromLatin1(server_.readLine()).trimmed();
        return display_.size() > 1;
    }
    ~XServer() {
        server_.terminate();
        if (!server_.waitForFinished(5000)) server_.kill();
        server_.waitForFinished(2000);
    }
    QProcessEnvironment Env() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display_);
        env.insert("QT_QPA_PLATFORM", "xcb");
        return env;
    }

private:
    QProcess server_;
    QString display_;
};

TEST(CrossProcessClipboard, SecondProcessPastesWhatTheFirstCopied) {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
    XServer x;
    ASSERT_TRUE(x.Start());

    QProcess copier;
    copier.setProcessEnvironment(x.Env());
    copier.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    copier.start(CLIP_PEER, {"copy"});
    ASSERT_TRUE(copier.waitForStarted(5000));
    while (!copier.canReadLine()) ASSERT_TRUE(copier.waitForReadyRead(15000)) << "the copier did not start";
    ASSERT_EQ(copier.readLine().trimmed(), "ready");

    QProcess paster;
    paster.setProcessEnvironment(x.Env());
    paster.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    paster.start(CLIP_PEER, {"paste"});
    ASSERT_TRUE(paster.waitForFinished(30000));
    const QString out = QString::fromUtf8(paster.readAllStandardOutput());
    EXPECT_EQ(paster.exitCode(), 0);

    copier.closeWriteChannel();
    EXPECT_TRUE(copier.waitForFinished(10000));

    // Our block plus the WAV data for other programs.
    EXPECT_TRUE(out.contains("Data of Sonolith")) << out.toStdString();
    EXPECT_TRUE(out.contains("audio/vnd.wave")) << out.toStdString();
    EXPECT_TRUE(out.contains("audio/wav")) << out.toStdString();
    EXPECT_TRUE(out.contains("audio/x-wav")) << out.toStdString();
    // Five 16-bit frames at 22050 Hz become two 8-bit frames at 11025 Hz
    // (pairs averaged) and a last one from the odd frame.
    EXPECT_TRUE(out.contains("length: 10\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("values: 127 142 3 128 128 128 128 128 128 128\n")) << out.toStdString();
}

}  // namespace
