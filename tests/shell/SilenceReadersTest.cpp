// Window2's silence after a fresh 8-bit document is not written until it is
// needed: every way the program reads it sees silence. The pictures (the
// view with and without the envelope, fitted or not, the overview bar) are
// those of the written silence; the clipboard, the audio device, the save
// and the arithmetic get 0x80s.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QImage>
#include <QToolBar>
#include <functional>
#include <string>
#include <vector>

#include "document/DocumentPair.h"
#include "panels/Wnd5.h"
#include "shell/Commands.h"
#include "support/DeferSilence.h"
#include "tests/shell/ShellFixture.h"
#include "view/Clipboard.h"
#include "view/Shared.h"

namespace sltest {
namespace {

bool AllSilent(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != 0x80) return false;
    return true;
}

class SilenceReadersTest : public ShellTest {
protected:
    void TearDown() override {
        ShellTest::TearDown();
        sl::g_display = sl::DisplaySettings{};
    }
    const DeferSilence defer;  // the small buffers here defer as an hour's does
    // An 8-bit mono file of 3000 frames opened; Window2 its fresh silence.
    void Open() {
        Start(MakeWav("doc.wav", 3000, 8, 1, 11025, 200), true);
        ASSERT_TRUE(W2()->SilenceDeferred());
    }
    bool Window2Silent() const {
        return !W2()->SilenceDeferred() && AllSilent(W2()->wave->data, std::size_t(W2()->wave->ByteSize()));
    }
};

// Each picture of Window2, with its silence deferred and then written.
TEST_F(SilenceReadersTest, ThePicturesAreThoseOfTheWrittenSilence) {
    struct Case {
        const char* name;
        bool envelope, fit;
    };
    for (const Case& c : {Case{"plain", false, false}, Case{"plain, fitted", false, true},
                          Case{"envelope, fitted", true, true}, Case{"envelope", true, false}}) {
        SCOPED_TRACE(c.name);
        sl::g_display.envelope = c.envelope;
        Open();
        Key(Qt::Key_2, Qt::ControlModifier);  // Window2 active: the overview bar shows it
        if (c.fit) W2()->ToggleFit();
        W2()->Redraw();
        sl::TWnd5* overview = Main()->overviewBar;
        ASSERT_NE(overview, nullptr);
        overview->BindView(W2());
        const QImage view = W2()->WavePicture().copy(), bar = overview->WavePicture().copy();
        ASSERT_TRUE(W2()->SilenceDeferred()) << "drawing needs no bytes";
        W2()->RealizeSilence();
        W2()->DataChanged();
        W2()->Redraw();
        overview->BindView(W2());
        EXPECT_TRUE(view == W2()->WavePicture());
        EXPECT_TRUE(bar == overview->WavePicture());
        Stop();
    }
}

// Whatever hands Window2's bytes on, or reads them for an edit of Window1,
// gets its silence.
TEST_F(SilenceReadersTest, WhatReadsTheBytesGetsSilence) {
    struct Case {
        const char* name;
        std::function<void()> read;
    };
    const std::vector<Case> cases = {
        {"copy",
         [this] {
             W2()->SetSelection(100, 1099);
             Key(Qt::Key_C, Qt::ControlModifier);
             const QByteArray block = sl::GetClipBlock();
             WaveData clip;
             ASSERT_TRUE(sl::DecodeClipBlock(block.constData(), std::size_t(block.size()), clip));
             EXPECT_EQ(clip.length, 1000u);
             EXPECT_TRUE(AllSilent(clip.data, std::size_t(clip.ByteSize())));
             clip.data = nullptr;  // the clipboard's
         }},
        {"cut",
         [this] {
             W1()->SetSelection(0, 0);
             W2()->SetSelection(100, 1099);
             Key(Qt::Key_X, Qt::ControlModifier);
             const QByteArray block = sl::GetClipBlock();
             WaveData clip;
             ASSERT_TRUE(sl::DecodeClipBlock(block.constData(), std::size_t(block.size()), clip));
             EXPECT_TRUE(AllSilent(clip.data, std::size_t(clip.ByteSize())));
             clip.data = nullptr;
             EXPECT_EQ(W2()->wave->length, 2000u);
         }},
        // The device gets the block itself; whether it opens or not.
        {"play", [this] { Main()->CmPlay(); }},
        {"record", [this] { Main()->CmRecord(); }},
        {"overwrite Window1 with Window2",
         [this] {
             sl::CommandTable* commands = app->Commands();
             QToolBar* calc = Frame()->Dock(TSDIDecFrame::BAR_CALC)->findChild<QToolBar*>();
             ASSERT_NE(calc, nullptr);
             QTest::mouseClick(calc->widgetForAction(commands->Action(sl::CM_OVERWRITE)), Qt::LeftButton);
             EXPECT_TRUE(AllSilent(W1()->wave->data, std::size_t(W1()->wave->ByteSize())));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        Key(Qt::Key_2, Qt::ControlModifier);
        c.read();
        if (HasFatalFailure()) return;
        Main()->StopAudio(false);
        EXPECT_FALSE(W2()->SilenceDeferred());
        if (std::string(c.name) != "cut") {
            EXPECT_TRUE(Window2Silent());
        }
        Stop();
    }
}

// New 8-bit data: Window1's silence is deferred too, and the save writes it.
TEST_F(SilenceReadersTest, TheSaveWritesTheSilence) {
    Start(QString(), true);
    ui.newValues = sl::NewDataValues{20000, 11025, 8, 1};
    app->Commands()->Execute(sl::CM_NEW);
    ASSERT_EQ(W1()->wave->length, 20000u);
    ASSERT_TRUE(W1()->SilenceDeferred());
    const QString path = dir.filePath("silent.wav");
    ui.saveAnswers = {path};
    app->Commands()->Execute(sl::CM_SAVEAS);
    WaveData back;
    ASSERT_TRUE(back.Read(path.toLocal8Bit().constData()));
    EXPECT_EQ(back.length, 20000u);
    EXPECT_TRUE(AllSilent(back.data, std::size_t(back.ByteSize())));
}

}  // namespace
}  // namespace sltest
