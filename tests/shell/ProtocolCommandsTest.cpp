// The message protocol driven through the message layer, the position link,
// the separator drag, the command table's menus and enablers, the bars, and
// real key events for the accelerators.
#include <QClipboard>
#include <QDockWidget>
#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include "dialogs/HelpWindow.h"
#include "panels/Wnd5.h"
#include "platform/Beep.h"
#include "platform/Messages.h"
#include "shell/Commands.h"
#include "shell/WndSep.h"
#include "tests/shell/ShellFixture.h"
#include "view/Clipboard.h"
#include "view/Shared.h"

namespace sltest {
namespace {

using sl::Send;

using ProtocolTest = ShellTest;

// The bounds travel through the shared record: the test fills CurrentDataInfo as a bar would, and
// USER_SELECTION copies it into whichever view is active. Window2 is activated first because a
// handler that always wrote to Window1 would otherwise pass. Window1's zeros at the end prove that
// it was left alone.
TEST_F(ProtocolTest, SelectionBarBoundsGoToTheActiveView) {
    Start();
    Send(Main(), sl::MSG_NOTIFY, sl::NOTIFY_ACTIVATE, 2);
    sl::CurrentDataInfo.selStart = 10;
    sl::CurrentDataInfo.selEnd = 20;
    Send(Main(), sl::WM_USER, sl::USER_SELECTION);
    EXPECT_EQ(W2()->selStart, 10u);
    EXPECT_EQ(W2()->selEnd, 20u);
    EXPECT_EQ(W1()->selStart, 0u);
    EXPECT_EQ(W1()->selEnd, 0u);
}

// The record mixes two sources. Length and channels come from Window1 even while Window2 is
// active, but the selection and activeChannels follow the active view. After a stereo document is
// made, channels is therefore 2 while activeChannels is 1, since Window2 stays mono.
TEST_F(ProtocolTest, ActivationAndTheRecordFollowTheActiveView) {
    Start();
    Main()->MakeNewData(1000, 16, 2, 22050);
    W2()->selStart = 5;
    W2()->selEnd = 9;
    EXPECT_EQ(Send(Main(), sl::MSG_NOTIFY, sl::NOTIFY_ACTIVATE, 2), 0);
    EXPECT_FALSE(W1()->fActive);
    EXPECT_TRUE(W2()->fActive);
    EXPECT_EQ(Main()->ActiveView(), W2());
    // A reference, not a copy: the check after the second activation must see the record as the
    // handler has just refilled it.
    const sl::DataInfo& info = sl::CurrentDataInfo;
    EXPECT_EQ(info.length, 1000u);  // Window1's format
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.selStart, 5u);  // the active view's selection
    EXPECT_EQ(info.selEnd, 9u);
    EXPECT_EQ(info.activeChannels, 1);
    Send(Main(), sl::MSG_NOTIFY, sl::NOTIFY_ACTIVATE, 1);
    EXPECT_TRUE(W1()->fActive);
    EXPECT_FALSE(W2()->fActive);
    EXPECT_EQ(info.activeChannels, 2);
}

// Each row sends one message after changing the selection directly in the view, which by itself
// does not reach the record. The record can match only if that message made the main window read
// the active view again.
TEST_F(ProtocolTest, NotificationsRefreshTheRecordFromTheActiveView) {
    Start();
    struct Case {
        std::uint32_t msg;
        std::uintptr_t code;
        std::intptr_t lParam;
    };
    const Case cases[] = {
        {sl::MSG_NOTIFY, 1, 0},  // a view's number: a select-mode press ended
        {sl::MSG_NOTIFY, 2, 0},
        {sl::MSG_NOTIFY, sl::NOTIFY_SEL_DRAG, 0},
        {sl::MSG_NOTIFY, sl::NOTIFY_SEL_END, 0},
        {sl::MSG_NOTIFY, sl::NOTIFY_POSITION, 1},
        {sl::MSG_NOTIFY, 4711, 0},  // any other code
        {sl::WM_USER, sl::USER_REFRESH, 0},
        {sl::MSG_DIALOG_APPLY, sl::APPLY_DEVICE, 0},
    };
    // A new start for each row, 10, 20, 30 and so on, so that values left in the record by the row
    // before cannot satisfy the checks. The second row, for example, expects 20 and 25 where the
    // first left 10 and 15.
    std::uint32_t n = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.msg << "/" << c.code);
        W1()->selStart = n;
        W1()->selEnd = n + 5;
        EXPECT_EQ(Send(Main(), c.msg, c.code, c.lParam), 0);
        EXPECT_EQ(sl::CurrentDataInfo.selStart, n);
        EXPECT_EQ(sl::CurrentDataInfo.selEnd, n + 5);
        EXPECT_EQ(W1()->wave->length, 500u);  // nothing else changes
        n += 10;
    }
}

TEST_F(ProtocolTest, DisplayApplyGivesBothViewsTheNewColours) {
    Start();
    sl::g_display.colour[0] = sl::Rgb(10, 20, 30);
    Send(Main(), sl::MSG_DIALOG_APPLY, sl::APPLY_DISPLAY);
    EXPECT_EQ(W1()->colors[0], sl::Rgb(10, 20, 30));
    EXPECT_EQ(W2()->colors[0], sl::Rgb(10, 20, 30));
    // The display settings are global and outlive the fixture, so the defaults go back before
    // another test reads them.
    sl::g_display = sl::DisplaySettings{};
}

// The two views share one undo: saving a range in either view takes the ownership and drops the
// copy held by the other. Undo thus has a single view to restore, the one UndoOwner() names.
TEST_F(ProtocolTest, AnUndoCopyInOneViewDiscardsTheOther) {
    Start();
    W1()->SaveUndoRange(0, 10, 1);
    EXPECT_TRUE(W1()->fUndo);
    EXPECT_EQ(Main()->UndoOwner(), 1);
    W2()->SaveUndoRange(0, 10, 1);
    EXPECT_EQ(Main()->UndoOwner(), 2);
    EXPECT_FALSE(W1()->fUndo);
    // A discarded undo buffer shrinks to one frame, not to zero, so fUndo and not the length tells
    // whether there is something to undo.
    EXPECT_EQ(W1()->waveUndo->length, 1u);
    EXPECT_TRUE(W2()->fUndo);
}

// The steps build on each other: the length set by code 1 is what code 0 converts, and the 16-bit
// format from code 0 fixes the sample values used for code 2. Moving a block changes the numbers
// expected after it.
TEST_F(ProtocolTest, DialogApplyCodes) {
    Start();
    // 3 and 200 change nothing but the record.
    sl::CurrentDataInfo.length = 12345;
    // 12345 is a marker that matches no view. Its replacement by 500, the length of the document
    // from Start(), shows that the record was refilled from the views rather than applied to them.
    Send(Main(), sl::MSG_DIALOG_APPLY, sl::APPLY_NOTHING);
    EXPECT_EQ(sl::CurrentDataInfo.length, 500u);
    sl::CurrentDataInfo.length = 12345;
    Send(Main(), sl::MSG_DIALOG_APPLY, sl::APPLY_NOTHING_200);
    EXPECT_EQ(sl::CurrentDataInfo.length, 500u);
    EXPECT_EQ(W1()->wave->length, 500u);

    // 1: both views to the record's length.
    sl::CurrentDataInfo.length = 800;
    // Here the record is the input: the handler takes the length from it and resizes both views,
    // which keeps their lengths equal.
    Send(Main(), sl::MSG_DIALOG_APPLY, sl::APPLY_LENGTH);
    EXPECT_EQ(W1()->wave->length, 800u);
    EXPECT_EQ(W2()->wave->length, 800u);

    // 0: Window1 to the record's format, Window2 to its width and rate, mono.
    sl::CurrentDataInfo.bits = 16;
    sl::CurrentDataInfo.channels = 2;
    sl::CurrentDataInfo.rate = 22050;
    Send(Main(), sl::MSG_DIALOG_APPLY, sl::APPLY_FORMAT);
    EXPECT_EQ(W1()->wave->bits, 16);
    EXPECT_EQ(W1()->wave->channels, 2);
    EXPECT_EQ(W1()->wave->rate, 22050u);
    // The new rate resamples the data instead of relabelling it: the 800 frames set above become
    // 1600 at 22050 Hz.
    EXPECT_EQ(W1()->wave->length, 1600u);
    EXPECT_EQ(W2()->wave->bits, 16);
    EXPECT_EQ(W2()->wave->channels, 1);
    // The generator's rate is a separate global that has to follow the document's rate.
    EXPECT_EQ(sl::generatorRate, 22050u);
    EXPECT_EQ(sl::CurrentDataInfo.rate, 22050u);

    // 2: the amplitude of the active view only.
    for (TWnd1* w : {W1(), W2()}) w->wave->DataWrite(3, 0, 32768 + 1000);
    sl::amplitudeFactor = 2.0;
    sl::amplitudeAllChannels = false;
    Send(Main(), sl::MSG_DIALOG_APPLY, sl::APPLY_AMPLITUDE);
    // The samples are unsigned with silence at 32768, and the factor scales the distance from
    // silence: 1000 above it becomes 2000 above it. Multiplying the stored number itself would
    // give 67536, which is beyond 16 bits.
    EXPECT_EQ(W1()->wave->DataRead(3, 0), 32768u + 2000);
    EXPECT_EQ(W2()->wave->DataRead(3, 0), 32768u + 1000);
    // The factor is a global as well; left at 2.0 it would carry over into whatever applies an
    // amplitude next.
    sl::amplitudeFactor = 1.0;
}

// The amplitude apply sends no WM_USER 2, yet the overview shows the new samples.
TEST_F(ProtocolTest, AmplitudeApplyRedrawsTheOverview) {
    Start();
    sl::TWnd5* overview = Main()->overviewBar;
    ASSERT_NE(overview, nullptr);
    // Neighbouring samples swing 122 above and 122 below the 8-bit silence of 128, so the wave
    // fills nearly the full height and cannot be mistaken for the flat line expected later.
    for (std::uint32_t i = 0; i < W1()->wave->length; ++i) W1()->wave->DataWrite(i, 0, i % 2 ? 250 : 6);
    Send(Main(), sl::WM_USER, sl::USER_REFRESH);
    // The copy keeps these pixels apart from the overview's own picture, which is redrawn below;
    // without it the comparison could end up between a picture and itself.
    const QImage loud = overview->WavePicture().copy();
    sl::amplitudeFactor = 0.0;  // silence
    sl::amplitudeAllChannels = false;
    Send(Main(), sl::MSG_DIALOG_APPLY, sl::APPLY_AMPLITUDE);
    sl::amplitudeFactor = 1.0;
    // A factor of 0 brings a sample to the middle value 128, not to 0, which would be the lowest
    // point of the wave.
    EXPECT_EQ(W1()->wave->DataRead(1, 0), 128u);
    const QImage shown = overview->WavePicture().copy();
    EXPECT_NE(shown, loud);
    // Binding the same view again must leave the picture as it is. This catches an overview that
    // changed after the apply but did not yet show the final samples.
    overview->BindView(W1());
    EXPECT_EQ(overview->WavePicture(), shown);
}

TEST_F(ProtocolTest, TheFrameAnswersItsMessagesOnTheStatusBar) {
    Start();
    EXPECT_EQ(Send(Frame(), sl::MSG_FRAME_QUERY, 7, 7), 1);
    // Mouse over Window2 at 1.25 ms: the milliseconds are truncated.
    Send(Frame(), sl::MSG_NOTIFY, sl::FRAME_TIME_WINDOW2, 12);
    EXPECT_EQ(Frame()->statusBar()->currentMessage(), QStringLiteral("Window2 : 1ms"));
    // The time arrives in tenths of a millisecond: 12345 is 1234.5 ms and shows as 1234, just as
    // 12 shows as 1 above. The message code, not the value, chooses which window is named.
    Send(Frame(), sl::MSG_NOTIFY, sl::FRAME_TIME_WINDOW1, 12345);
    EXPECT_EQ(Frame()->statusBar()->currentMessage(), QStringLiteral("Window1 : 1234ms"));
    // 16-bit stereo, 22050 frames at 44100 Hz.
    Main()->MakeNewData(22050, 16, 2, 44100);
    // The duration is frames divided by rate: 22050 / 44100 is half a second, or 500 ms. Channels
    // do not enter into it, because a stereo frame counts once.
    EXPECT_EQ(Frame()->InfoGadget()->text(), QStringLiteral("500ms  44.100KHz  16bit  2ch(Stereo)"));
    EXPECT_EQ(Send(Frame(), sl::MSG_NOTIFY, 99, 0), 0);
}

class LinkTest : public ShellTest {
protected:
    // The document must be longer than the view is wide, as a scroll bar clamps a value beyond its
    // maximum and the positions set by the tests would be lost. The events are processed first so
    // that pending layout work is done before the range is checked.
    void SetUp() override {
        ShellTest::SetUp();
        Start(QString(), true);
        Main()->MakeNewData(200000, 8, 1, 11025);
        QApplication::processEvents();
        ASSERT_GT(W1()->ScrollBar()->maximum(), 100);
    }
};

// CM_LINK toggles. Switching on aligns the other view with the active one at once, without waiting
// for a scroll; switching off moves nothing, so Window2 keeps 300 while Window1 goes on to 50.
TEST_F(LinkTest, TurningTheLinkOnMovesTheOtherViewAtOnceAndKeepsItFollowing) {
    W1()->ScrollBar()->setValue(100);
    EXPECT_EQ(W2()->ScrollBar()->value(), 0);  // link off: Window2 stays
    Main()->Command(sl::CM_LINK);
    EXPECT_TRUE(Main()->LinkOn());
    EXPECT_EQ(W2()->ScrollBar()->value(), 100);
    EXPECT_EQ(W2()->scrollPos, W1()->scrollPos);
    W2()->ScrollBar()->setValue(300);  // either view leads
    EXPECT_EQ(W1()->ScrollBar()->value(), 300);
    Main()->Command(sl::CM_LINK);
    W1()->ScrollBar()->setValue(50);
    EXPECT_EQ(W2()->ScrollBar()->value(), 300);
}

TEST_F(LinkTest, AFollowerInFitModeStaysAndOpeningTurnsTheLinkOff) {
    Main()->Command(sl::CM_LINK);
    Main()->Command(sl::CM_FIT2);
    ASSERT_TRUE(W2()->IsFit());
    // The position is read after the fit command, which may itself have moved it; from here on a
    // change could come only from following Window1.
    const std::uint32_t before = W2()->scrollPos;
    W1()->ScrollBar()->setValue(200);
    EXPECT_EQ(W2()->scrollPos, before);
    const QString path = MakeWav("x.wav", 100);
    Main()->OpenPath(path.toStdString());
    EXPECT_FALSE(Main()->LinkOn());
}

using SeparatorTest = ShellTest;

TEST_F(SeparatorTest, DragIsClampedAndKeepsTheFraction) {
    Start(QString(), true);
    TWndSep* sep = Main()->Separator();
    const int h = Main()->height();
    // The third drag case needs this much height so that h / 3 lies inside the limits: at 41
    // pixels it is 13, between 10 and 27. In a smaller window it could be clamped too.
    ASSERT_GT(h, 40);
    EXPECT_EQ(sep->y, int(h * 0.5));
    EXPECT_EQ(W1()->height(), sep->y);
    // The separator is 4 pixels high and its y equals the height of Window1, so Window2 begins 4
    // pixels below y. The lower limit h - 14 follows from this: those 4 pixels plus at least 10
    // for Window2.
    EXPECT_EQ(W2()->y(), sep->y + 4);

    struct Case {
        const char* name;
        int targetY;  // in the main window
        int expectedY;
    };
    const Case cases[] = {
        {"to the top", -50, 10},
        {"to the bottom", h + 50, h - 14},
        {"in between", h / 3, h / 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint start(20, 2);
        QTest::mousePress(sep, Qt::LeftButton, Qt::NoModifier, start);
        ASSERT_TRUE(sep->dragging);
        // Taken after the press but before the move, this is the main window without the outline,
        // the base for the pixel comparison below.
        const QImage plain = Main()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The separator has moved since the previous pass, so the target is mapped into its
        // coordinates anew each time. The new y is that of the pointer itself; the 2 pixels
        // between the grab point and the separator's top are not subtracted.
        const QPoint target = sep->mapFrom(Main(), QPoint(20, c.targetY));
        // A move event names no button as its cause but lists the left one as held, as in a real
        // drag.
        QMouseEvent move(QEvent::MouseMove, target, sep->mapToGlobal(target), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(sep, &move);
        EXPECT_EQ(sep->trackRect, QRect(0, c.expectedY, Main()->width(), 4));
        // The outline inverts its rectangle and nothing else.
        const QImage& pic = sep->TrackPicture();
        ASSERT_EQ(pic.size(), plain.size());
        const int x = Main()->width() / 2;
        // The outline covers rows y to y + 3. Row y + 1 lies inside it and row y + 6 below it;
        // even at the lower limit h - 14 the second is row h - 8, still within the picture.
        EXPECT_NE(pic.pixel(x, c.expectedY + 1), plain.pixel(x, c.expectedY + 1));
        EXPECT_EQ(pic.pixel(x, c.expectedY + 6), plain.pixel(x, c.expectedY + 6));
        QTest::mouseRelease(sep, Qt::LeftButton, Qt::NoModifier, target);
        EXPECT_FALSE(sep->dragging);
        EXPECT_FALSE(sep->TrackOverlay()->isVisible());
        EXPECT_EQ(sep->y, c.expectedY);
        // The share is kept as a percentage of the height: y 133 in a window of 400 gives 33.25.
        EXPECT_DOUBLE_EQ(sep->divPercent, c.expectedY * 100.0 / h);
        EXPECT_EQ(W1()->height(), c.expectedY);
        EXPECT_EQ(W2()->geometry().top(), c.expectedY + 4);
    }
    // The fraction survives a resize.
    const double share = sep->divPercent;
    Frame()->resize(Frame()->width(), Frame()->height() + 100);
    QApplication::processEvents();
    // The position is computed from the stored share and truncated: 33.25 percent of 500 pixels is
    // 166. The last drag ended at a third, so a fallback to the initial half would be noticed.
    EXPECT_EQ(sep->y, int(Main()->height() * share * 0.01));
}

using CommandTest = ShellTest;

TEST_F(CommandTest, TheMenuBarHasFivePopupsInOrder) {
    Start();
    QStringList titles;
    for (QAction* a : Frame()->menuBar()->actions()) titles << a->text();
    EXPECT_EQ(titles,
              (QStringList{QString::fromUtf8("ﾌｧｲﾙ(&F)"), QString::fromUtf8("編集(&E)"), QString::fromUtf8("操作(&O)"),
                           QString::fromUtf8("表示(&V)"), QString::fromUtf8("ﾍﾙﾌﾟ(&H)")}));
    // No popup starts or ends with a separator, and none holds two in a row.
    std::function<void(QMenu*)> check = [&](QMenu* m) {
        // Hidden items are left out first, because the rule is about what the user sees: two
        // separators with a hidden item between them would appear as a double line.
        QList<QAction*> items;
        for (QAction* a : m->actions())
            if (a->isVisible()) items << a;
        // An empty menu has no front or back to look at. The assertion leaves just this call of
        // the lambda; the other menus are still checked.
        ASSERT_FALSE(items.isEmpty());
        EXPECT_FALSE(items.front()->isSeparator()) << m->title().toStdString();
        EXPECT_FALSE(items.back()->isSeparator()) << m->title().toStdString();
        for (int i = 1; i < items.size(); ++i)
            EXPECT_FALSE(items[i]->isSeparator() && items[i - 1]->isSeparator()) << m->title().toStdString();
        for (QAction* a : items)
            if (a->menu()) check(a->menu());
    };
    for (QAction* a : Frame()->menuBar()->actions()) check(a->menu());
    // The arithmetic submenu closes the Edit menu.
    QMenu* edit = Frame()->menuBar()->actions()[1]->menu();
    QAction* last = edit->actions().back();
    ASSERT_NE(last->menu(), nullptr);
    EXPECT_EQ(last->text(), QString::fromUtf8("演算(&L)"));
    EXPECT_EQ(last->menu()->actions().size(), 4);
}

TEST_F(CommandTest, HelpLinesShowInTheStatusBarAndTheToolBarHasEightGroups) {
    Start(QString(), true);
    sl::CommandTable* t = app->Commands();
    // The pointer entering a tool button shows its command's help line.
    auto enter = [&](int id) {
        QWidget* button = Frame()->ToolBar()->widgetForAction(t->Action(id));
        ASSERT_NE(button, nullptr);
        QEnterEvent e(QPointF(2, 2), QPointF(2, 2), button->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(button, &e);
    };
    enter(24309);
    EXPECT_EQ(Frame()->statusBar()->currentMessage(), QString::fromUtf8("新しくﾃﾞｰﾀを作成する"));
    enter(55590);
    EXPECT_EQ(Frame()->statusBar()->currentMessage(), QString::fromUtf8("選択領域のﾃﾞｰﾀを演奏する"));
    int buttons = 0, separators = 0;
    for (QAction* a : Frame()->ToolBar()->actions()) (a->isSeparator() ? separators : buttons)++;
    EXPECT_EQ(buttons, 16);
    // Seven separators part the buttons into eight groups.
    EXPECT_EQ(separators, 7);
    // Commands reached only by number have no menu item but do run.
    EXPECT_TRUE(t->Execute(sl::CM_ZOOMIN1));
    EXPECT_EQ(W1()->zoom, 2.0f);
    EXPECT_TRUE(t->Execute(sl::CM_FIT2));
    EXPECT_TRUE(W2()->IsFit());
}

TEST_F(CommandTest, HelpCommandsAndF1OpenTheHelpWindow) {
    Start(QString(), true);
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
    struct Case {
        const char* name;
        std::function<void()> ask;
    };
    const Case cases[] = {
        {"contents", [this] { app->Commands()->Execute(sl::CM_HELP_CONTENTS); }},
        {"help on help", [this] { app->Commands()->Execute(sl::CM_HELP_ON_HELP); }},
        {"F1", [this] { Key(Qt::Key_F1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Closes the window that the previous way of asking opened, so that each one must open the
        // help by itself. HelpWindow(false) returns null while there is none, which lets the test
        // look without creating one.
        sl::QuitHelp();
        ASSERT_EQ(sl::HelpWindow(false), nullptr);
        c.ask();
        ASSERT_NE(sl::HelpWindow(false), nullptr);
        EXPECT_TRUE(sl::HelpWindow(false)->isVisible());
        // The help window may have taken the activation; the frame gets it back so that the F1
        // press in the last row reaches the program's main window.
        QApplication::setActiveWindow(Frame());
    }
    // Closing the program closes the help too.
    ASSERT_TRUE(app->CanClose());
    EXPECT_EQ(sl::HelpWindow(false), nullptr);
}

TEST_F(CommandTest, EnablersFollowTheState) {
    Start();
    sl::CommandTable* t = app->Commands();
    auto enabled = [t](int id) { return t->Action(id)->isEnabled(); };
    auto checked = [t](int id) { return t->Action(id)->isChecked(); };

    // Mono Window1: no channel commands, even with Window2 active.
    EXPECT_FALSE(enabled(55540));
    EXPECT_FALSE(checked(55540));
    EXPECT_TRUE(checked(55536));
    EXPECT_FALSE(checked(55537));
    EXPECT_FALSE(enabled(24321));  // nothing to undo
    EXPECT_TRUE(checked(55571));   // select mode

    t->Execute(sl::CM_WINDOW2);
    EXPECT_TRUE(checked(55537));
    EXPECT_FALSE(checked(55536));

    Main()->MakeNewData(100, 8, 2, 11025);
    EXPECT_TRUE(enabled(55540));
    EXPECT_TRUE(checked(55540));
    t->Execute(sl::CM_CHANNEL2);
    EXPECT_TRUE(checked(55542));
    EXPECT_FALSE(checked(55540));

    // Zoom limits and fit.
    t->Execute(sl::CM_WINDOW1);
    t->Execute(sl::CM_FIT);
    EXPECT_TRUE(checked(55604));
    EXPECT_FALSE(enabled(55601));
    EXPECT_FALSE(enabled(55602));
    // A second CM_FIT leaves fit mode, in which both zoom commands are disabled. The four steps
    // that follow end at 5, the limit where zooming in is disabled and zooming out is not.
    t->Execute(sl::CM_FIT);
    for (int i = 0; i < 4; ++i) t->Execute(sl::CM_ZOOMIN);
    EXPECT_EQ(W1()->zoom, 5.0f);
    EXPECT_FALSE(enabled(55601));
    EXPECT_TRUE(enabled(55602));

    // Paste only with our format on the clipboard.
    QApplication::clipboard()->clear();
    // The clipboard was changed directly and not by a command, so the test asks for the update
    // itself before it reads the paste items.
    t->UpdateAll();
    EXPECT_FALSE(enabled(55704));
    EXPECT_FALSE(enabled(24324));
    EXPECT_FALSE(enabled(55535));
    W1()->selStart = 0;
    W1()->selEnd = 9;
    t->Execute(sl::CM_COPY);
    EXPECT_TRUE(enabled(55704));
    EXPECT_TRUE(enabled(24324));

    // An edit gives an undo.
    t->Execute(sl::CM_ERASE);
    EXPECT_TRUE(enabled(24321));

    // Link and mouse mode.
    t->Execute(sl::CM_LINK);
    EXPECT_TRUE(checked(55548));
    t->Execute(sl::CM_EDITMODE);
    EXPECT_TRUE(checked(55570));
    EXPECT_FALSE(checked(55571));
    // The mouse mode is common to both views although the command is issued once, and the view
    // stores the command's own number as its mode.
    EXPECT_EQ(W2()->mouseMode, sl::CM_EDITMODE);
}

TEST_F(CommandTest, EditingCommandsActOnTheirViews) {
    Start();
    sl::CommandTable* t = app->Commands();
    Main()->MakeNewData(1000, 8, 1, 11025);
    // The remainder keeps the values within 8 bits and lets a sample tell where it came from,
    // which the check after the deletion uses.
    for (std::uint32_t i = 0; i < 1000; ++i) W1()->wave->DataWrite(i, 0, i % 200);

    // Delete: the intersection of Window1's cursor..end and Window2's selection.
    W1()->selStart = W1()->selEnd = 300;
    W2()->selStart = 100;
    W2()->selEnd = 500;
    t->Execute(sl::CM_DELETE);
    // The cursor at 300 reaches to the last frame, 999, and the selection of Window2 is 100 to
    // 500, both ends included. They share 300 to 500, which is 201 frames, and 1000 - 201 leaves
    // 799. Both views lose the same range.
    EXPECT_EQ(W1()->wave->length, 799u);
    EXPECT_EQ(W2()->wave->length, 799u);
    // The first frame after the cut moves down to its start: old frame 501, whose value is 101.
    EXPECT_EQ(W1()->wave->DataRead(300, 0), 501u % 200);

    // Undo restores both (whole-buffer undos), a second undo redoes.
    t->Execute(sl::CM_UNDO);
    EXPECT_EQ(W1()->wave->length, 1000u);
    EXPECT_EQ(W2()->wave->length, 1000u);
    t->Execute(sl::CM_UNDO);
    EXPECT_EQ(W1()->wave->length, 799u);

    // Reverse the selection of the active view.
    Main()->MakeNewData(10, 8, 1, 11025);
    for (std::uint32_t i = 0; i < 10; ++i) W1()->wave->DataWrite(i, 0, 100 + i);
    W1()->selStart = 2;
    W1()->selEnd = 5;
    t->Execute(sl::CM_REVERSE);
    // Both ends of the selection take part: frames 2 to 5 hold 102, 103, 104, 105 and come out in
    // the opposite order.
    EXPECT_EQ(W1()->wave->DataRead(2, 0), 105u);
    EXPECT_EQ(W1()->wave->DataRead(5, 0), 102u);
    EXPECT_TRUE(Main()->IsModified());

    // Select all toggles.
    t->Execute(sl::CM_SELECT_ALL);
    EXPECT_EQ(W1()->selStart, 0u);
    EXPECT_EQ(W1()->selEnd, 9u);

    // Overwrite Window1 with Window2 (silent, factor 1).
    t->Execute(sl::CM_OVERWRITE);
    for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(W1()->wave->DataRead(i, 0), 128u) << i;
}

// A block claiming 1 Hz would be billions of frames here: Ctrl+I refuses it
// at once with a beep and says why in the status bar.
TEST_F(CommandTest, AnInsertTooLongForFrameNumbersIsRefusedWithAMessage) {
    // At 44100 Hz each frame of the 1 Hz block becomes 44100 frames. About 102400 * 44100 =
    // 4515840000 would be needed, more than the 4294967295 a 32-bit frame number can hold, so the
    // refusal has to come before any conversion or undo copy.
    Start();
    Main()->MakeNewData(1000, 8, 1, 44100);
    QByteArray block(102400, '\x40');
    // 8 bits, 102400 bytes, 1 Hz.
    const char header[9] = {8, 0x00, char(0x90), 0x01, 0x00, 1, 0, 0, 0};
    // Nine bytes replace nine, so the block keeps the size its header states, low byte first: 00
    // 90 01 00 is 102400. The length is passed explicitly because the header contains zero bytes,
    // at which a C string would end.
    block.replace(0, 9, QByteArray(header, 9));
    auto* mime = new QMimeData;
    mime->setData(sl::kClipFormat, block);
    // The clipboard takes ownership of the data object, so the test must not delete it.
    QGuiApplication::clipboard()->setMimeData(mime);
    Frame()->statusBar()->clearMessage();
    const std::uint64_t beeps = sl::BeepCount();
    // Execute() reports that the command was found and run, not that it succeeded; the refusal
    // shows in the beep, the message and the unchanged lengths.
    EXPECT_TRUE(app->Commands()->Execute(sl::CM_INSERT));
    EXPECT_GT(sl::BeepCount(), beeps);
    EXPECT_EQ(Frame()->statusBar()->currentMessage(), QString::fromUtf8("ｸﾘｯﾌﾟﾎﾞｰﾄﾞのﾃﾞｰﾀは長すぎて挿入できません"));
    EXPECT_EQ(W1()->wave->length, 1000u);
    EXPECT_EQ(W2()->wave->length, 1000u);
    EXPECT_FALSE(Main()->IsModified());
}

TEST_F(CommandTest, BarCommandsHideAndRedockAtTheirEdge) {
    Start(QString(), true);
    sl::CommandTable* t = app->Commands();
    struct Case {
        int command;
        int bar;
    };
    const Case cases[] = {{55579, TSDIDecFrame::BAR_TOOL},
                          {55580, TSDIDecFrame::BAR_CALC},
                          {55706, TSDIDecFrame::BAR_WAVE},
                          {55549, TSDIDecFrame::BAR_SELECTION},
                          {55707, TSDIDecFrame::BAR_OVERVIEW}};
    // The test begins with each bar visible and its item checked, so the first command hides the
    // bar and the second brings it back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_TRUE(t->Action(c.command)->isChecked());
        t->Execute(c.command);
        EXPECT_FALSE(Frame()->BarVisible(c.bar));
        EXPECT_FALSE(t->Action(c.command)->isChecked());
        t->Execute(c.command);
        EXPECT_TRUE(Frame()->BarVisible(c.bar));
        EXPECT_TRUE(t->Action(c.command)->isChecked());
    }
    // A bar moved to another edge comes back at its own.
    QDockWidget* wave = Frame()->Dock(TSDIDecFrame::BAR_WAVE);
    Frame()->addDockWidget(Qt::BottomDockWidgetArea, wave);
    t->Execute(sl::CM_BAR_WAVE);
    t->Execute(sl::CM_BAR_WAVE);
    // Two toggles hide the bar and show it again. Showing docks it at its home edge, the right
    // one, and forgets the bottom edge it was moved to.
    EXPECT_EQ(Frame()->dockWidgetArea(wave), Qt::RightDockWidgetArea);
    // Closing a bar by its own button unchecks its item too.
    Frame()->Dock(TSDIDecFrame::BAR_SELECTION)->close();
    t->UpdateAll();
    EXPECT_FALSE(t->Action(sl::CM_BAR_SELECTION)->isChecked());
    // The calculation bar carries the four arithmetic buttons and the factors.
    EXPECT_NE(Main()->calcBar, nullptr);
}

TEST_F(CommandTest, ToolBarAndCalculationBarButtonsIssueTheirCommands) {
    Start(QString(), true);
    sl::CommandTable* t = app->Commands();
    // Real mouse clicks on the button widgets, so a button that is missing, disabled or tied to
    // another action is noticed, which running the command directly would not show.
    auto click = [&](QToolBar* bar, int id) {
        QWidget* button = bar->widgetForAction(t->Action(id));
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    };
    click(Frame()->ToolBar(), 55537);
    EXPECT_TRUE(W2()->fActive);
    click(Frame()->ToolBar(), 55570);
    EXPECT_EQ(W1()->mouseMode, sl::CM_EDITMODE);
    click(Frame()->ToolBar(), 55601);
    // Window2 was made active by the first click, so the zoom goes to it, while the mouse mode
    // clicked in between also reached Window1.
    EXPECT_EQ(W2()->zoom, 2.0f);
    // A disabled button does nothing: channel 2 of a mono Window1.
    click(Frame()->ToolBar(), 55542);
    EXPECT_EQ(W1()->channel, 0);

    // The calculation bar: overwrite Window1 with Window2 scaled by its factor.
    for (std::uint32_t i = 0; i < 500; ++i) {
        W1()->wave->DataWrite(i, 0, 200);
        W2()->wave->DataWrite(i, 0, 160);
    }
    QToolBar* calc = Frame()->Dock(TSDIDecFrame::BAR_CALC)->findChild<QToolBar*>();
    ASSERT_NE(calc, nullptr);
    click(calc, 55558);
    EXPECT_EQ(W1()->wave->DataRead(0, 0), 160u);
    click(calc, 55562);  // sum: 128 + 32 + 32
    // The distances from silence are added, not the stored values: 160 + 160 would be 320 and not
    // fit in 8 bits. Window1 is the target here although Window2 is the active view.
    EXPECT_EQ(W1()->wave->DataRead(0, 0), 192u);
    EXPECT_TRUE(t->Action(sl::CM_UNDO)->isEnabled());
}

TEST_F(ProtocolTest, LayoutKeepsTheViewsWhenTheClientHasNoHeight) {
    Start(QString(), true);
    const QRect w1 = W1()->geometry(), w2 = W2()->geometry();
    Main()->Separator()->y = 0;  // a "div" of 0: both views stay at least 1 pixel high
    Send(Main(), sl::MSG_LAYOUT);
    EXPECT_EQ(W1()->height(), 1);
    // Window1 is given the one pixel it needs at least, and the 4 pixels of the separator follow,
    // so Window2 starts at 5.
    EXPECT_EQ(W2()->geometry().top(), 5);
    // The separator's y is the height of Window1, so this puts the original division back; the
    // next layout must reproduce both rectangles exactly.
    Main()->Separator()->y = w1.height();
    Send(Main(), sl::MSG_LAYOUT);
    EXPECT_EQ(W1()->geometry(), w1);
    EXPECT_EQ(W2()->geometry(), w2);
    // A main window of height 1 (a minimised frame) lays out nothing.
    Main()->setFixedHeight(1);
    Send(Main(), sl::MSG_LAYOUT);
    EXPECT_EQ(W1()->geometry(), w1);
}

class KeyTest : public ShellTest {
protected:
    // Key events need an active window, hence the wait. The document is stereo because the channel
    // keys belong to commands that are disabled for a mono Window1.
    void SetUp() override {
        ShellTest::SetUp();
        Start(QString(), true);
        ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
        Main()->MakeNewData(1000, 8, 2, 11025);
    }
};

// The keys run as one sequence, and later checks rely on earlier ones: F6 takes back the zoom of
// F7, and Ctrl+1 returns the activation to Window1 before Ctrl+A selects there.
TEST_F(KeyTest, AcceleratorsReachTheirCommands) {
    Key(Qt::Key_F3);
    EXPECT_EQ(W1()->mouseMode, sl::CM_EDITMODE);
    Key(Qt::Key_F4);
    EXPECT_EQ(W1()->mouseMode, sl::CM_SELECTMODE);
    Key(Qt::Key_2, Qt::ControlModifier);
    EXPECT_TRUE(W2()->fActive);
    Key(Qt::Key_1, Qt::ControlModifier);
    EXPECT_TRUE(W1()->fActive);
    Key(Qt::Key_2, Qt::ShiftModifier);
    // With Shift the digits choose a channel, counted from 0, so key 2 gives 1; with Ctrl the same
    // digits choose the active view.
    EXPECT_EQ(W1()->channel, 1);
    Key(Qt::Key_1, Qt::ShiftModifier);
    EXPECT_EQ(W1()->channel, 0);
    Key(Qt::Key_F7);
    EXPECT_EQ(W1()->zoom, 2.0f);
    Key(Qt::Key_F6);
    EXPECT_EQ(W1()->zoom, 1.0f);
    Key(Qt::Key_F5);
    EXPECT_TRUE(W1()->IsFit());
    Key(Qt::Key_F8);
    EXPECT_TRUE(Main()->LinkOn());
    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(W1()->selEnd, 999u);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(W1()->wave->length, 1u);  // the first frame survives
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(W1()->wave->length, 1000u);
}

}  // namespace
}  // namespace sltest
