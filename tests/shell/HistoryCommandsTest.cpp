// The undo history in the whole program: its levels read from the settings
// file and set on the settings dialog's data page, Ctrl+Z and Ctrl+Y as real
// keys across both windows, the Edit menu's items, and the exit question
// following the history.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTimer>
#include <vector>

#include "dialogs/DlgSet.h"
#include "document/DocumentPair.h"
#include "shell/Commands.h"
#include "tests/shell/ShellFixture.h"
#include "view/Shared.h"

namespace sltest {
namespace {

class HistoryCommandsTest : public ShellTest {
protected:
    void TearDown() override {
        ShellTest::TearDown();
        sl::g_undo = sl::UndoSettings{};
    }
    QAction* Redo() { return app->Commands()->Action(sl::CM_REDO); }
    QAction* Undo() { return app->Commands()->Action(sl::CM_UNDO); }
    std::vector<std::uint8_t> Bytes(TWnd1* v) { return {v->wave->data, v->wave->data + v->wave->ByteSize()}; }
    struct State {
        std::vector<std::uint8_t> w1, w2;
        bool operator==(const State&) const = default;
    };
    State Now() { return {Bytes(W1()), Bytes(W2())}; }
    // Selects frames from..to of the active view.
    void Select(TWnd1* v, std::uint32_t from, std::uint32_t to) {
        v->SetSelection(from, to);
        Main()->RefreshDataInfo();
    }
};

TEST_F(HistoryCommandsTest, CtrlZAndCtrlYTakeTheStepsOfBothWindowsBackAndForth) {
    PutIni("Undo", "levels", "5");
    const QString doc = MakeWav("doc.wav", 400, 8, 1, 11025, 100);
    Start(doc, true);
    ASSERT_EQ(Main()->Pair()->Levels(), 5);
    EXPECT_TRUE(Redo()->isVisible());
    EXPECT_EQ(Redo()->text(), QString::fromUtf8("やり直し(&Y)\tCtrl+Y"));
    EXPECT_FALSE(Redo()->statusTip().isEmpty());
    // The Edit menu: undo, then redo.
    QMenu* edit = Frame()->menuBar()->actions()[1]->menu();
    ASSERT_GE(edit->actions().size(), 2);
    EXPECT_EQ(edit->actions()[0], Undo());
    EXPECT_EQ(edit->actions()[1], Redo());

    for (std::uint32_t i = 0; i < 400; ++i) W2()->wave->data[i] = std::uint8_t(i);  // as a plug-in could
    std::vector<State> states = {Now()};
    Select(W1(), 10, 99);
    Key(Qt::Key_D, Qt::ControlModifier);  // erase in Window1
    states.push_back(Now());
    Key(Qt::Key_2, Qt::ControlModifier);  // Window2 active
    ASSERT_TRUE(W2()->fActive);
    Select(W2(), 50, 249);
    Key(Qt::Key_R, Qt::ControlModifier);  // reverse in Window2
    states.push_back(Now());
    Select(W1(), 0, 0);  // Window1's whole span
    Select(W2(), 300, 349);
    Key(Qt::Key_Delete, Qt::ControlModifier);  // delete from both: one step
    states.push_back(Now());
    ASSERT_EQ(W1()->wave->length, 350u);
    EXPECT_TRUE(Undo()->isEnabled());
    EXPECT_FALSE(Redo()->isEnabled());

    for (std::size_t k = states.size() - 1; k-- > 0;) {
        Key(Qt::Key_Z, Qt::ControlModifier);
        ASSERT_TRUE(Now() == states[k]) << "undone to state " << k;
        EXPECT_TRUE(Redo()->isEnabled());
    }
    EXPECT_FALSE(Undo()->isEnabled());
    for (std::size_t k = 1; k < states.size(); ++k) {
        Key(Qt::Key_Y, Qt::ControlModifier);
        ASSERT_TRUE(Now() == states[k]) << "redone to state " << k;
    }
    EXPECT_FALSE(Redo()->isEnabled());
    // A new change after an undo: nothing left to redo.
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(Redo()->isEnabled());
    Key(Qt::Key_D, Qt::ControlModifier);
    EXPECT_FALSE(Redo()->isEnabled());
}

// With one level, as by default, nothing changes: no redo item, and Ctrl+Z
// toggles.
TEST_F(HistoryCommandsTest, OneLevelKeepsTheTogglingUndoAndNoRedoItem) {
    const QString doc = MakeWav("doc.wav", 100, 8, 1, 11025, 100);
    Start(doc, true);
    EXPECT_EQ(Main()->Pair()->Levels(), 1);
    EXPECT_FALSE(Redo()->isVisible());
    const State before = Now();
    Key(Qt::Key_D, Qt::ControlModifier);
    const State erased = Now();
    Key(Qt::Key_Y, Qt::ControlModifier);  // a hidden item's key does nothing
    EXPECT_TRUE(Now() == erased);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(Now() == before);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(Now() == erased) << "the undo toggles";
}

// Undoing back to the saved state leaves nothing to ask at the exit; any
// other state asks.
TEST_F(HistoryCommandsTest, TheExitQuestionFollowsTheHistory) {
    PutIni("Undo", "levels", "3");
    const QString doc = MakeWav("doc.wav", 100, 8, 1, 11025, 100);
    Start(doc, true);
    Key(Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(Main()->IsModified());
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(Main()->IsModified()) << "back to the file as opened";
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(Main()->IsModified());
    answers = {sl::MsgAnswer::Cancel};
    EXPECT_FALSE(Frame()->close());
    EXPECT_EQ(boxes.size(), 1u) << "the question while modified";
    boxes.clear();
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(Frame()->close());
    EXPECT_TRUE(boxes.empty()) << "no question in the saved state";
}

// The data page's levels reach the program at once and are written at the
// close; the redo item appears with them.
TEST_F(HistoryCommandsTest, TheDataPageSetsTheLevelsOfTheRunningProgram) {
    Start(QString(), true);
    ASSERT_FALSE(Redo()->isVisible());
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<sl::TDlgOpt2*>(QApplication::activeModalWidget());
        if (!d) {
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
            return;
        }
        seen = true;
        d->Tabs()->setCurrentIndex(sl::TDlgOpt2::TAB_DATA);
        QSpinBox* box = d->DataPage()->Levels();
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("7"));
        QTest::mouseClick(d->UpdateButton(), Qt::LeftButton);
        d->reject();
    });
    app->Commands()->Action(sl::CM_SETTINGS)->trigger();
    ASSERT_TRUE(seen);
    EXPECT_EQ(Main()->Pair()->Levels(), 7);
    app->Commands()->UpdateAll();
    EXPECT_TRUE(Redo()->isVisible());
    EXPECT_TRUE(Frame()->close());
    EXPECT_EQ(Ini("Undo", "levels"), "7");
}

}  // namespace
}  // namespace sltest
