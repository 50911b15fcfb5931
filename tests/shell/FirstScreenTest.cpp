// The first screen as a new user meets it: no settings file, the default
// 640 x 400 frame. Every control of every bar lies wholly inside the visible
// part of its bar and of the frame.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSet>
#include <QStatusBar>
#include <QToolBar>
#include <QTranslator>

#include "dialogs/HelpWindow.h"
#include "panels/DlgWave.h"
#include "resources/ToolIcons.h"
#include "shell/Commands.h"
#include "tests/shell/ShellFixture.h"

namespace sltest {
namespace {

using FirstScreenTest = ShellTest;

// The rectangle of `w` in `frame`'s coordinates, cut by every ancestor up to
// the frame (a child outside its parent is not seen).
QRect VisibleRect(QWidget* w, QWidget* frame) {
    QRect r(w->mapTo(frame, QPoint(0, 0)), w->size());
    for (QWidget* p = w->parentWidget(); p && p != frame; p = p->parentWidget())
        r &= QRect(p->mapTo(frame, QPoint(0, 0)), p->size());
    return r;
}

QString Describe(QWidget* w) {
    return QStringLiteral("%1 \"%2\" %3")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), w->toolTip());
}

bool IsControl(QWidget* w) {
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) ||
           qobject_cast<QAbstractSpinBox*>(w) || w->inherits("sl::TWndBtn") || w->inherits("sl::TWnd2") ||
           w->inherits("sl::TWnd5");
}

void ExpectEveryControlVisible(TSDIDecFrame* frame) {
    // What the frame shows of its bars: below the menu bar, above the status bar.
    QRect shown = frame->rect();
    shown.setTop(frame->menuBar()->geometry().bottom() + 1);
    shown.setBottom(frame->statusBar()->geometry().top() - 1);
    for (int bar = 0; bar < TSDIDecFrame::BAR_COUNT; ++bar) {
        QWidget* b = frame->BarWidget(bar);
        ASSERT_TRUE(b->isVisible()) << bar;
        const QRect barRect(b->mapTo(frame, QPoint(0, 0)), b->size());
        EXPECT_TRUE(shown.contains(barRect)) << bar << " bar at " << barRect.x() << "," << barRect.y() << " "
                                             << barRect.width() << "x" << barRect.height();
        int controls = 0;
        for (QWidget* w : b->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(frame) || !IsControl(w)) continue;
            // A tool bar's chevron shows only when buttons are folded away.
            EXPECT_NE(w->objectName(), QStringLiteral("qt_toolbar_ext_button")) << bar;
            ++controls;
            const QRect full(w->mapTo(frame, QPoint(0, 0)), w->size());
            const QRect seen = VisibleRect(w, frame) & shown;
            EXPECT_EQ(seen, full) << "bar " << bar << ": " << Describe(w).toStdString() << " at " << full.x() << ","
                                  << full.y() << " " << full.width() << "x" << full.height() << ", seen "
                                  << seen.width() << "x" << seen.height();
        }
        EXPECT_GT(controls, 0) << bar;
    }
    // Every tool bar button is there, none folded behind the chevron.
    for (QToolBar* t : frame->findChildren<QToolBar*>())
        for (QAction* a : t->actions())
            if (!a->isSeparator()) {
                QWidget* w = t->widgetForAction(a);
                ASSERT_NE(w, nullptr) << a->text().toStdString();
                EXPECT_TRUE(w->isVisibleTo(frame)) << a->text().toStdString();
            }
}

TEST_F(FirstScreenTest, EveryControlOfEveryBarIsWhollyVisibleAtTheDefaultSize) {
    Start(QString(), true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame()));
    QApplication::processEvents();
    ASSERT_EQ(Frame()->size(), QSize(640, 400));
    ExpectEveryControlVisible(Frame());
}

TEST_F(FirstScreenTest, WaveformBarTakesTheFullHeightAndItsPanelStaysAtTheTop) {
    PutIni("Window", "x", "0");
    PutIni("Window", "y", "0");
    PutIni("Window", "w", "640");
    PutIni("Window", "h", "800");
    Start(QString(), true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame()));
    QApplication::processEvents();
    ASSERT_EQ(Frame()->height(), 800);
    QDockWidget* wave = Frame()->Dock(TSDIDecFrame::BAR_WAVE);
    // The right edge takes the corners: the bar reaches from the tool bar to the status bar.
    const QRect dock = wave->geometry();
    EXPECT_LE(dock.top(), Frame()->ToolBar()->geometry().bottom() + 8);
    EXPECT_GE(dock.bottom(), Frame()->statusBar()->geometry().top() - 8);
    for (int bar : {TSDIDecFrame::BAR_CALC, TSDIDecFrame::BAR_SELECTION, TSDIDecFrame::BAR_OVERVIEW})
        EXPECT_LE(Frame()->Dock(bar)->geometry().right(), dock.left()) << bar;
    // The panel sits under the bar's caption, not in the middle of the bar.
    sl::TDlgWave* panel = Main()->wavePanel;
    ASSERT_NE(panel, nullptr);
    const int top = panel->mapTo(wave, QPoint(0, 0)).y();
    EXPECT_LE(top - wave->widget()->geometry().top(), 8);
    ExpectEveryControlVisible(Frame());
}

}  // namespace
}  // namespace sltest

namespace sltest {
namespace {

// Qt's own dialogs and menus read in Japanese whatever the locale.
TEST(QtTexts, QtsOwnDialogsAndMenusAreJapanese) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QTranslator* translator = sl::InstallQtTranslations();
    ASSERT_NE(translator, nullptr) << "qt6-translations-l10n is not installed";
    struct Case {
        const char* context;
        const char* source;
    };
    for (const Case& c :
         {Case{"QFileDialog", "Look in:"}, Case{"QFileDialog", "File &name:"}, Case{"QColorDialog", "Select Color"},
          Case{"QColorDialog", "&Basic colors"}, Case{"QPlatformTheme", "Cancel"}})
        EXPECT_NE(QCoreApplication::translate(c.context, c.source), QString::fromLatin1(c.source)) << c.source;

    // The context menu of a text field.
    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) texts << a->text();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_TRUE(texts.first().startsWith(QString::fromUtf8("元に戻す"))) << texts.join('|').toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Select All")));

    // Qt's own file dialog.
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* look = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(look, nullptr);
    EXPECT_NE(look->text(), QStringLiteral("Look in:"));

    QCoreApplication::removeTranslator(translator);
    delete translator;
    QLocale::setDefault(QLocale::system());
}

}  // namespace
}  // namespace sltest

namespace sltest {
namespace {

// The windows belong to the desktop entry, and the help window carries the
// program's icon, as the frame does.
TEST_F(FirstScreenTest, WindowsBelongToTheDesktopEntryWithTheProgramsIcon) {
    sl::SetUpApplication();
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("io.github.sonolith.Sonolith"));
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Sonolith"));  // StartupWMClass
    Start();
    ASSERT_TRUE(sl::ShowHelpContents());
    const QImage want = sl::AppIcon().pixmap(32).toImage();
    EXPECT_EQ(sl::HelpWindow(false)->windowIcon().pixmap(32).toImage(), want);
    EXPECT_EQ(Frame()->windowIcon().pixmap(32).toImage(), want);
    sl::QuitHelp();
}

}  // namespace
}  // namespace sltest

namespace sltest {
namespace {

// Tips name the command once, without the menu's mnemonic; the key follows.
TEST_F(FirstScreenTest, ToolTipsCarryNoMnemonicsAndEveryArrowHasOne) {
    Start(QString(), true);
    const QRegularExpression mnemonic(QStringLiteral("&|\\([A-Z0-9=]\\)|\\t|\\.\\.\\."));
    int buttons = 0;
    for (QToolBar* bar : Frame()->findChildren<QToolBar*>())
        for (QAction* a : bar->actions()) {
            if (a->isSeparator()) continue;
            ++buttons;
            EXPECT_FALSE(a->toolTip().isEmpty()) << a->text().toStdString();
            EXPECT_FALSE(mnemonic.match(a->toolTip()).hasMatch()) << a->toolTip().toStdString();
        }
    EXPECT_EQ(buttons, 16 + 4);
    struct Case {
        int id;
        const char* tip;
    };
    for (const Case& c : {Case{55601, "拡大 (F7)"}, Case{55558, "上書き"}, Case{24309, "新規作成"},
                          Case{24333, "上書き保存 (Ctrl+S)"}, Case{55536, "Window1 (Ctrl+1)"}})
        EXPECT_EQ(app->Commands()->Action(c.id)->toolTip(), QString::fromUtf8(c.tip)) << c.id;

    QSet<QString> tips;
    for (int id = sl::TDlgWave::IdAmplitudeUp; id <= sl::TDlgWave::IdOffsetDown; ++id) {
        sl::TWndBtn* b = Main()->wavePanel->RepeatButton(id);
        ASSERT_NE(b, nullptr) << id;
        EXPECT_FALSE(b->toolTip().isEmpty()) << id;
        tips.insert(b->toolTip());
    }
    EXPECT_EQ(tips.size(), 6);
}

}  // namespace
}  // namespace sltest
