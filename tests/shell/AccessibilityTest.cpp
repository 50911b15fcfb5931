// Screen readers and the keyboard: every control of the frame, the bars and
// every dialog page carries a name without a tab, a key or a mnemonic; the
// Tab key runs through the bars as they read; the tab dialogs switch pages
// with Ctrl+Tab and Ctrl+PgDn.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>

#include "dialogs/DlgAbout.h"
#include "dialogs/DlgInput.h"
#include "dialogs/DlgOpt.h"
#include "dialogs/DlgSet.h"
#include "dialogs/HelpWindow.h"
#include "panels/DlgArea.h"
#include "panels/DlgMulti.h"
#include "panels/DlgWave.h"
#include "panels/Wnd2.h"
#include "panels/Wnd5.h"
#include "plugin/DlgDLL.h"
#include "shell/Commands.h"
#include "tests/shell/ShellFixture.h"
#include "view/Fx.h"

namespace sltest {
namespace {

// Roles that make an element a control for Fault() even when it cannot take the focus, so a button
// outside the Tab chain still needs a name.
bool IsButton(QAccessible::Role r) {
    return r == QAccessible::Button || r == QAccessible::CheckBox || r == QAccessible::RadioButton ||
           r == QAccessible::ButtonMenu || r == QAccessible::ButtonDropDown;
}

// What a screen reader finds wrong with one element, or nothing: a focusable
// control, a button or a menu item needs a name, and the name is no menu
// text (no tab, key, "&" or "(X)" mnemonic).
QString Fault(QAccessibleInterface* a) {
    const QAccessible::State s = a->state();
    const QAccessible::Role role = a->role();
    const bool menuItem = role == QAccessible::MenuItem;
    // Invisible controls are passed over, so what a hidden tab page holds goes unchecked until
    // that page is turned to. Menu items skip this test and are judged even while their menu is
    // closed.
    const bool control = !s.invisible && (s.focusable || IsButton(role));
    if (!menuItem && !control) return QString();
    // The entries of a list are named by their text.
    if (role == QAccessible::ListItem) return QString();
    const QString name = a->text(QAccessible::Name);
    // Matches anywhere in the name: a tab, an ampersand, or one capital letter, digit or "=" in
    // parentheses. "Save\tCtrl+S" and "Open(O)" are menu text, "Level (dB)" is not.
    static const QRegularExpression menuText(QStringLiteral("\\t|&|\\([A-Z0-9=]\\)"));
    // A name of blanks alone counts as no name, since a reader would speak nothing.
    if (name.trimmed().isEmpty()) return QStringLiteral("no name");
    if (menuText.match(name).hasMatch()) return QStringLiteral("menu text");
    return QString();
}

// Builds the line that lets a maintainer find the faulty element. An element without a QObject
// behind it shows "-" as its class and an empty object name. The last two texts go in by one arg()
// call, so a "%4" inside a name is not taken for a placeholder.
QString Describe(QAccessibleInterface* a) {
    QObject* o = a->object();
    return QStringLiteral("%1 role 0x%2 '%3' %4")
        .arg(o ? QString::fromLatin1(o->metaObject()->className()) : QStringLiteral("-"))
        .arg(int(a->role()), 0, 16)
        .arg(a->text(QAccessible::Name), o ? o->objectName() : QString());
}

// Every fault below `a` (the whole accessible tree), with what it is.
void Walk(QAccessibleInterface* a, QStringList* faults, int* seen, int depth = 0) {
    // A null or invalid child ends its branch without being counted. The depth limit ends the
    // recursion if the tree ever leads back into itself; with the root at 0, elements down to
    // depth 30 are checked.
    if (!a || !a->isValid() || depth > 30) return;
    ++*seen;
    // A fault does not end the walk, so the children of an unnamed element are reported too.
    if (const QString f = Fault(a); !f.isEmpty()) faults->append(f + ": " + Describe(a));
    for (int i = 0; i < a->childCount(); ++i) Walk(a->child(i), faults, seen, depth + 1);
}

QStringList FaultsOf(QWidget* w) {
    QStringList faults;
    int seen = 0;
    Walk(QAccessible::queryAccessibleInterface(w), &faults, &seen);
    // An empty fault list is also what a null interface or a bare window would give. Asking for at
    // least four visited elements keeps such a walk from passing as a good one.
    EXPECT_GT(seen, 3) << "the tree was walked";
    return faults;
}

// Adds Qt's translated texts to the shell fixture. The tests call Start() themselves, after
// SetUp(), so the windows are built with the translator already in place.
class AccessibilityTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        translator = sl::InstallQtTranslations();  // as the program starts: Qt's own texts in Japanese
    }
    void TearDown() override {
        // The fixture owns the translator; deleting it also takes it out of the application, and
        // here that happens before the base class tears down. A null pointer is fine if SetUp()
        // never got as far as installing it.
        delete translator;
        // The default locale belongs to the whole process, so the system's is put back before the
        // next test runs.
        QLocale::setDefault(QLocale::system());
        ShellTest::TearDown();
    }
    QTranslator* translator = nullptr;
};

TEST_F(AccessibilityTest, EveryControlOfTheFrameAndItsBarsHasAName) {
    Start(QString(), true);
    const QStringList faults = FaultsOf(Frame());
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();

    // The controls without a text of their own, by the names the program gives them.
    struct Named {
        QWidget* widget;
        const char* name;
    };
    sl::TDlgArea* bar = Main()->selectionBar;
    sl::TDlgWave* wave = Main()->wavePanel;
    // The walk above proves that some usable name exists; this list pins the exact words, which a
    // swapped pair of names would otherwise slip past.
    for (const Named& n :
         {Named{W1(), "Window1"}, Named{W2(), "Window2"}, Named{Main()->overviewBar, "全体表示"},
          Named{bar->startField(), "選択範囲の始め"}, Named{bar->endField(), "選択範囲の終わり"},
          Named{bar->startArrows()->upButton(), "選択範囲の始めを 1 増やす"},
          Named{bar->endArrows()->downButton(), "選択範囲の終わりを 1 減らす"}, Named{wave->PeriodEdit(), "周期"},
          Named{wave->Pad(), "描画パッド"}, Named{Main()->calcBar->factor1List()->lineEdit(), "Window1 の倍率"}}) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(n.widget);
        ASSERT_NE(a, nullptr) << n.name;
        EXPECT_EQ(a->text(QAccessible::Name).toStdString(), n.name);
    }
}

// Menu items are named by their command; the key stays their accelerator.
TEST_F(AccessibilityTest, MenuItemsAndToolButtonsAreNamedWithoutTheirKeys) {
    Start(QString(), true);
    QAction* save = app->Commands()->Action(sl::CM_SAVE);
    ASSERT_NE(save, nullptr);
    // Without a key after a tab in the action's text, the check below that the name has lost it
    // would prove nothing.
    ASSERT_TRUE(save->text().contains(QLatin1Char('\t')));
    QAccessibleInterface* item = QAccessible::queryAccessibleInterface(save);
    ASSERT_NE(item, nullptr) << "asked for once its menu lists it";
    EXPECT_EQ(item->role(), QAccessible::MenuItem);
    EXPECT_EQ(item->text(QAccessible::Name).toStdString(), "上書き保存");
    EXPECT_EQ(item->text(QAccessible::Accelerator), QStringLiteral("Ctrl+S"));
    EXPECT_EQ(item->text(QAccessible::Description).toStdString(), "現在のﾃﾞｰﾀを上書き保存する");

    // widgetForAction() gives null for an action that is not on the bar, hence the check before
    // its interface is asked for.
    QWidget* button = Frame()->ToolBar()->widgetForAction(save);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name).toStdString(), "上書き保存");
    QWidget* link = Frame()->ToolBar()->widgetForAction(app->Commands()->Action(sl::CM_LINK));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(link)->text(QAccessible::Name).toStdString(), "一致");
}

// The six shaping arrows are buttons: named, in the Tab chain, and pressed
// by a screen reader's action as by the mouse.
TEST_F(AccessibilityTest, TheShapingArrowsAreNamedButtonsThatAScreenReaderPresses) {
    Start(QString(), true);
    sl::TDlgWave* wave = Main()->wavePanel;
    // Counts on the ids running without a gap from IdAmplitudeUp to IdOffsetDown; an id without a
    // button ends the test here.
    for (int id = sl::TDlgWave::IdAmplitudeUp; id <= sl::TDlgWave::IdOffsetDown; ++id) {
        sl::TWndBtn* b = wave->RepeatButton(id);
        ASSERT_NE(b, nullptr) << id;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
        ASSERT_NE(a, nullptr) << id;
        EXPECT_EQ(a->role(), QAccessible::Button) << id;
        EXPECT_EQ(a->text(QAccessible::Name), b->toolTip()) << id;
        EXPECT_TRUE(a->state().focusable) << id;
    }
    TFx::kind = TFx::Sine;
    // The shaping values are static members of TFx, so the effect of a press can be read there.
    // The value is taken just before the press because the check is on the change, not on a fixed
    // start.
    const double amplitude = TFx::amplitude;
    QAccessibleActionInterface* press =
        QAccessible::queryAccessibleInterface(wave->RepeatButton(sl::TDlgWave::IdAmplitudeDown))->actionInterface();
    ASSERT_NE(press, nullptr);
    // doAction() returns nothing, so the action is first looked up among those the button offers.
    ASSERT_TRUE(press->actionNames().contains(QAccessibleActionInterface::pressAction()));
    press->doAction(QAccessibleActionInterface::pressAction());
    // One press is one step: an amplitude of 0.50 would become 0.48. A button that repeated during
    // the action would miss this value.
    EXPECT_DOUBLE_EQ(TFx::amplitude, amplitude - 0.02);
}

struct DialogCase {
    const char* name;
    // A factory rather than a finished dialog, so that each one is built in its own turn of the
    // loop, after Start(), and is gone before the next.
    std::function<std::unique_ptr<QWidget>()> make;
    int pages;  // tabs to walk in turn (0: none)
};

TEST_F(AccessibilityTest, EveryDialogPageHasNamedControls) {
    Start(QString(), true);  // the dialogs show the data of a running program
    const DialogCase cases[] = {
        {"new data", [] { return std::make_unique<sl::TDlgInput>(); }, 0},
        {"change", [] { return std::make_unique<sl::TDlgOpt>(nullptr, nullptr); }, 3},
        {"settings", [] { return std::make_unique<sl::TDlgOpt2>(); }, 2},
        {"about", [] { return std::make_unique<sl::TSndAboutDlg>(); }, 0},
        {"external programs", [] { return std::make_unique<sl::TDlgDLL>(); }, 0},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> d = c.make();
        d->show();
        // The dialog has to be on screen before the walk, because Fault() ignores invisible
        // controls.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get()));
        auto* tabs = d->findChild<QTabBar*>();
        // A dialog with 0 pages still gets one pass, in which tabs is not touched and may be null;
        // with 3 pages the passes are 0, 1 and 2.
        for (int page = 0; page < std::max(c.pages, 1); ++page) {
            if (c.pages) tabs->setCurrentIndex(page);
            const QStringList faults = FaultsOf(d.get());
            EXPECT_TRUE(faults.isEmpty()) << "page " << page << "\n" << faults.join(QLatin1Char('\n')).toStdString();
        }
    }
    ASSERT_TRUE(sl::ShowHelpContents());
    const QStringList faults = FaultsOf(sl::HelpWindow(false));
    EXPECT_TRUE(faults.isEmpty()) << "help\n" << faults.join(QLatin1Char('\n')).toStdString();
    sl::QuitHelp();
}

// The key that has the focus now, as the keyboard sends it.
void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Asking for the focus at each key lets a row of calls follow the Tab chain, each going on
    // from where the last one led. The ASSERT leaves this helper alone; the calling test records
    // the failure and runs on.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, key, mods);
}

// The widget that has the focus, or the control whose part has it (an
// editable list's field).
bool HasFocus(QWidget* w) {
    QWidget* focus = QApplication::focusWidget();
    // No focus at all gives false rather than a crash.
    return focus && (focus == w || w->isAncestorOf(focus));
}

TEST_F(AccessibilityTest, TabRunsLeftToRightInTheCalculationBar) {
    Start(QString(), true);
    sl::TDlgMulti* calc = Main()->calcBar;
    calc->factor1List()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(HasFocus(calc->factor1List()));
    Press(Qt::Key_Tab);
    EXPECT_TRUE(HasFocus(calc->factor2List())) << "from Window1's factor (left) to Window2's (right)";
    // Shift+Tab reaches a widget as Key_Backtab with Shift held, so that is what is sent.
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(HasFocus(calc->factor1List()));
}

TEST_F(AccessibilityTest, TabReachesTheShapingArrowsAndSpaceNudges) {
    Start(QString(), true);
    sl::TDlgWave* wave = Main()->wavePanel;
    using W = sl::TDlgWave;
    // The expected stops after the kind list, in order. The right phase arrow follows both offset
    // arrows, apart from the left one.
    const std::vector<QWidget*> chain = {wave->PeriodEdit(),
                                         wave->UnitList(),
                                         wave->RepeatButton(W::IdAmplitudeUp),
                                         wave->RepeatButton(W::IdAmplitudeDown),
                                         wave->RepeatButton(W::IdPhaseLeft),
                                         wave->RepeatButton(W::IdOffsetUp),
                                         wave->RepeatButton(W::IdOffsetDown),
                                         wave->RepeatButton(W::IdPhaseRight),
                                         wave->InputButton()};
    wave->KindList()->setFocus(Qt::TabFocusReason);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        Press(Qt::Key_Tab);
        // The loop goes on after a wrong stop, and the next Tab starts from the real focus, so one
        // extra control shows as a run of failures from its step on.
        EXPECT_TRUE(HasFocus(chain[i])) << "step " << i + 1;
    }
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(HasFocus(wave->RepeatButton(W::IdPhaseRight)));
    TFx::kind = TFx::Sine;
    const double phase = TFx::phase;
    Press(Qt::Key_Space);
    // A smaller phase shifts the curve to the right. The direction is checked here, not the size
    // of the step.
    EXPECT_LT(TFx::phase, phase) << "Space on the right arrow moves the phase right";
}

// Ctrl+Tab and Ctrl+PgDn turn to the next page, round the end; the
// reverse keys to the previous one.
TEST_F(AccessibilityTest, TabDialogsTurnTheirPagesWithTheKeyboard) {
    Start(QString(), true);
    struct Turn {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        // Index of the page expected after this key, counted on from the turn before it, so the
        // order of the turns matters.
        int page;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QDialog>()> make;
        std::vector<Turn> turns;
    };
    // Both dialogs have three pages here and start on page 0. In the settings, Ctrl+Tab gives 1, 2
    // and round to 0, Ctrl+PgDn 1, Ctrl+Shift+Tab 0, and Ctrl+PgUp goes round backwards to 2.
    const Case cases[] = {
        {"settings",
         [this] { return std::make_unique<sl::TDlgOpt2>(Main(), nullptr); },
         {{Qt::Key_Tab, ctrl, 1},
          {Qt::Key_Tab, ctrl, 2},
          {Qt::Key_Tab, ctrl, 0},
          {Qt::Key_PageDown, ctrl, 1},
          {Qt::Key_Backtab, ctrlShift, 0},
          {Qt::Key_PageUp, ctrl, 2}}},
        {"change",
         [this] { return std::make_unique<sl::TDlgOpt>(Main(), nullptr); },
         {{Qt::Key_PageDown, ctrl, 1},
          {Qt::Key_Tab, ctrl, 2},
          {Qt::Key_Tab, ctrl, 0},
          {Qt::Key_PageUp, ctrl, 2},
          {Qt::Key_Backtab, ctrlShift, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QDialog> d = c.make();
        d->show();
        QApplication::setActiveWindow(d.get());
        // Qt reports a focus widget just for the active window, and Press() needs one.
        ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
        auto* tabs = d->findChild<QTabBar*>();
        ASSERT_NE(tabs, nullptr);
        ASSERT_EQ(tabs->currentIndex(), 0);
        QWidget* ok = d->findChild<QPushButton*>(QStringLiteral("ctl1"));
        ASSERT_NE(ok, nullptr);
        // The keys are sent from a button instead of the tab bar, to show that the pages turn
        // without the focus being on the tabs.
        ok->setFocus();
        for (const Turn& t : c.turns) {
            Press(t.key, t.mods);
            EXPECT_EQ(tabs->currentIndex(), t.page) << QKeySequence(t.key | t.mods).toString().toStdString();
        }
        // Comparing with a std::string compares the characters, not the pointers. The name also
        // picks the type for the cast, so a further case needs a branch of its own here. The pages
        // expected at the end are 2 for the settings and 1 for the other dialog.
        const int shown = c.name == std::string("settings") ? static_cast<sl::TDlgOpt2*>(d.get())->CurrentTab()
                                                            : static_cast<sl::TDlgOpt*>(d.get())->CurrentTab();
        EXPECT_EQ(shown, c.turns.back().page) << "the page itself changed, not only the tab";
    }
}

}  // namespace
}  // namespace sltest
