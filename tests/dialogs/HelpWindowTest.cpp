// The help window and the help pages: contents, help on help, control
// topics, every link of the manual resolving, and a missing help directory.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QWhatsThis>

#include "dialogs/DlgInput.h"
#include "dialogs/HelpWindow.h"
#include "platform/qt/DialogUnits.h"

namespace {

// Drives the help through free functions that share one help window and one help directory for the
// whole process. Most tests show a page with one of the Show calls, then fetch the window with
// HelpWindow(false) and read the browser's address or text. Others point the directory at a
// temporary one, or read the manual's pages straight from disk. TearDown closes the window and
// clears the directory, so no test sees what another left.
class HelpTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so a test that stops early still gives up its window and
    // directory.
    void TearDown() override {
        sl::QuitHelp();
        sl::SetHelpDirectory(QString());
    }
};

TEST_F(HelpTest, RunsFromTheBuildTreeWithItsCopyOfThePages) {
    const QString dir = sl::HelpDirectory();
    // Stops here because an empty directory would make the paths below start at the file system's
    // root.
    ASSERT_FALSE(dir.isEmpty());
    EXPECT_TRUE(QFile::exists(dir + "/index.html"));
    EXPECT_TRUE(QFile::exists(dir + "/helponhelp.html"));
}

TEST_F(HelpTest, InstalledPagesBesideTheProgramComeFirst) {
    QTemporaryDir prefix;
    // The program's directory and share lie side by side, so the lookup has to climb one level
    // from bin.
    ASSERT_TRUE(QDir(prefix.path()).mkpath("bin"));
    ASSERT_TRUE(QDir(prefix.path()).mkpath("share/sonolith/help"));
    const QString bin = prefix.path() + "/bin";
    // Without the pages installed there is none (no path of the build machine).
    EXPECT_EQ(sl::HelpDirectoryFor(bin), QString());
    // An empty file is enough: the bare directory gave no result above, so it is the presence of
    // index.html that decides.
    QFile index(prefix.path() + "/share/sonolith/help/index.html");
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.close();
    EXPECT_EQ(sl::HelpDirectoryFor(bin), QDir::cleanPath(prefix.path() + "/share/sonolith/help"));
}

TEST_F(HelpTest, ContentsAndHelpOnHelpOpenTheirPagesInOneWindow) {
    // The argument false asks for the window without creating it; null here also relies on the
    // previous test's teardown.
    EXPECT_EQ(sl::HelpWindow(false), nullptr);
    ASSERT_TRUE(sl::ShowHelpContents());
    sl::THelpWindow* window = sl::HelpWindow(false);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->Browser()->source().path().endsWith("/index.html"));
    // The address alone would not show that the page was loaded, so its text is checked as well.
    EXPECT_FALSE(window->Browser()->toPlainText().isEmpty());
    // One title: the help's name once, then the page's.
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Sonolith ﾍﾙﾌﾟ - 目次"));
    // The help window never keeps the program running on its own.
    EXPECT_FALSE(window->testAttribute(Qt::WA_QuitOnClose));

    ASSERT_TRUE(sl::ShowHelpOnHelp());
    EXPECT_EQ(sl::HelpWindow(false), window);
    EXPECT_TRUE(window->Browser()->source().path().endsWith("/helponhelp.html"));
    // A way back shows that the second page was added to the history of the same browser.
    EXPECT_TRUE(window->Browser()->isBackwardAvailable());

    // HelpWindow gives null from here on, so `window` must not be used after this call.
    sl::QuitHelp();
    EXPECT_EQ(sl::HelpWindow(false), nullptr);
}

TEST_F(HelpTest, EscapeAndCtrlWCloseTheWindow) {
    // The second round also checks that a window closed by a key can be shown again.
    for (const QKeyCombination key :
         {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::ControlModifier, Qt::Key_W)}) {
        ASSERT_TRUE(sl::ShowHelpContents());
        sl::THelpWindow* window = sl::HelpWindow(false);
        // Qt matches window shortcuts only in the active window, so a key sent before activation
        // could go unanswered.
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // The key goes to the browser inside the window, which must not swallow it.
        QTest::keyClick(window->Browser(), key.key(), key.keyboardModifiers());
        // The window is read after it was closed, so closing must not delete it at once.
        EXPECT_FALSE(window->isVisible()) << key.toCombined();
    }
}

TEST_F(HelpTest, OpensWhollyOnTheScreen) {
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    // Called without false, this creates the window before any page is shown, so that its geometry
    // can be set first.
    sl::THelpWindow* window = sl::HelpWindow();
    // Left partly below and right of the screen's edge, and taller than it.
    window->resize(560, avail.height() + 200);
    // On a 1920x1080 area at the origin, right() is 1919 and bottom() 1079, so the window starts
    // at 1819,1029 and only 101 columns and 51 rows of it are on the screen.
    window->move(avail.right() - 100, avail.bottom() - 50);
    ASSERT_TRUE(sl::ShowHelpContents());
    const QRect r = window->frameGeometry();
    // Joins the frame's corner with the size without the frame, so the thickness of the title bar
    // and borders is not counted.
    EXPECT_TRUE(avail.contains(QRect(r.topLeft(), window->size())))
        << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    EXPECT_LE(window->height(), avail.height());
}

TEST_F(HelpTest, TopicOpensItsPageAtTheControlsAnchor) {
    ASSERT_TRUE(sl::ShowHelpTopic(sl::TDlgInput::DialogId, sl::TDlgInput::IdLength));
    const QUrl source = sl::HelpWindow(false)->Browser()->source();
    // The anchor is the dialog's number, an underscore and the control's number.
    EXPECT_EQ(source.fragment(), QStringLiteral("21999_154"));
    EXPECT_FALSE(sl::ShowHelpTopic(sl::TDlgInput::DialogId, 4242));  // no such topic
}

// An empty anchor stands for a control without a topic.
struct AnchorCase {
    int dialog, control;
    const char* anchor;
};

TEST(HelpAnchor, ControlIdsOutsideTheValidRangeHaveNoTopic) {
    // Both edges are covered: 0, negative ids and 65535 give no anchor, while 65534 is the last id
    // that does.
    const AnchorCase cases[] = {{21999, 154, "21999_154"}, {21985, 190, "21985_190"}, {21999, 0, ""},
                                {21999, -3, ""},           {21999, 0xFFFF, ""},       {21999, 0xFFFE, "21999_65534"}};
    for (const AnchorCase& c : cases) EXPECT_EQ(sl::HelpAnchor(c.dialog, c.control), QString::fromLatin1(c.anchor));
}

TEST_F(HelpTest, MissingHelpReportsNothingAndShowsNoWindow) {
    QTemporaryDir empty;
    // The directory exists but holds no pages, so the calls have to notice the missing files
    // themselves.
    sl::SetHelpDirectory(empty.path());
    EXPECT_FALSE(sl::ShowHelpContents());
    EXPECT_FALSE(sl::ShowHelpOnHelp());
    EXPECT_FALSE(sl::ShowHelpTopic(21999, 154));
    EXPECT_TRUE(sl::HelpTopicHtml(21999, 154).isEmpty());
    // Either no window or a hidden one is accepted, as a failed call may have created it.
    if (sl::THelpWindow* w = sl::HelpWindow(false)) {
        EXPECT_FALSE(w->isVisible());
    }
    // A dialog without topics still opens; F1 shows nothing.
    sl::TDlgInput dialog;
    dialog.show();
    // This control has a topic in the real manual, so it is the missing pages that leave F1
    // without an answer.
    QTest::keyClick(dialog.Control(sl::TDlgInput::IdLength), Qt::Key_F1);
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(HelpTest, TopicTextEndsAtItsBlock) {
    QTemporaryDir dir;
    QFile page(dir.path() + "/page.html");
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    // Three shapes of topic: one with markup inside, which must not end at </b>, a plain one, and
    // one without a closing tag, which runs to the end of the page.
    page.write(
        "<html><body><div><a name=\"1_2\"></a><b>One</b> two</div>"
        "<div><a name=\"1_3\"></a>Three</div><div><a name=\"1_4\"></a>unclosed");
    // Closing writes the buffered text to disk before the lookups read the page.
    page.close();
    sl::SetHelpDirectory(dir.path());
    EXPECT_EQ(sl::HelpTopicHtml(1, 2), QStringLiteral("<b>One</b> two"));
    EXPECT_EQ(sl::HelpTopicHtml(1, 3), QStringLiteral("Three"));
    EXPECT_EQ(sl::HelpTopicHtml(1, 4), QStringLiteral("unclosed"));
    // The page is found by its anchor, as nothing in the name page.html points to topic 1_3.
    EXPECT_EQ(sl::HelpTopicPage(1, 3), QStringLiteral("page.html"));
    EXPECT_TRUE(sl::HelpTopicHtml(1, 5).isEmpty());
}

// Every relative link of every page names an existing page and, with a
// fragment, an anchor on it; every page is reachable from the contents.
TEST_F(HelpTest, EveryLinkOfTheManualResolves) {
    const QDir dir(sl::HelpDirectory());
    const QStringList pages = dir.entryList({"*.html"}, QDir::Files);
    // Without a minimum, an empty directory would let the loops below pass without checking a
    // link.
    ASSERT_GE(pages.size(), 3);
    QHash<QString, QString> text;
    // All pages are read before any link is followed, since a link may point to a page later in
    // the list.
    for (const QString& p : pages) {
        QFile f(dir.filePath(p));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << p.toStdString();
        text[p] = QString::fromUtf8(f.readAll());
    }
    const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
    QSet<QString> linked;
    for (const QString& p : pages) {
        for (auto it = href.globalMatch(text[p]); it.hasNext();) {
            const QString target = it.next().captured(1);
            if (target.startsWith("http") || target.startsWith("mailto:")) continue;
            // A target such as "#top" has no file part and means the page it stands on;
            // "a.html#top" splits into a.html and top.
            const QString file = target.section('#', 0, 0).isEmpty() ? p : target.section('#', 0, 0);
            const QString anchor = target.section('#', 1);
            if (!file.endsWith(".html")) {  // the style sheet
                EXPECT_TRUE(dir.exists(file)) << p.toStdString() << " -> " << target.toStdString();
                continue;
            }
            ASSERT_TRUE(text.contains(file)) << p.toStdString() << " -> " << target.toStdString();
            linked.insert(file);
            if (!anchor.isEmpty()) {
                // HTML lets a fragment name either an old-style name or an id, so both count.
                EXPECT_TRUE(text[file].contains("name=\"" + anchor + "\"") ||
                            text[file].contains("id=\"" + anchor + "\""))
                    << p.toStdString() << " -> " << target.toStdString();
            }
        }
    }
    for (const QString& p : pages) {
        // The contents page is where the reader starts, so it needs no link to it.
        if (p != "index.html") {
            EXPECT_TRUE(linked.contains(p)) << p.toStdString() << " is not linked";
        }
    }
}

// Every menu command of the program has its place in the manual.
TEST_F(HelpTest, TheManualCoversEveryMenuCommand) {
    const QDir dir(sl::HelpDirectory());
    // The pages are joined into one text, so a command may be described on any of them.
    QString all;
    for (const QString& p : dir.entryList({"*.html"}, QDir::Files)) {
        QFile f(dir.filePath(p));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        all += QString::fromUtf8(f.readAll());
    }
    // Kept by hand: a new menu command is checked only once its id is added here.
    const int commands[] = {24309, 24332, 24333, 24334, 55541, 24310, 24321, 55703, 24323, 24324, 55704,
                            55535, 55650, 55545, 55544, 55547, 55546, 55550, 55701, 55558, 55562, 55561,
                            55563, 55570, 55571, 55540, 55542, 55536, 55537, 55604, 55602, 55601, 55548,
                            55590, 55579, 55580, 55707, 55549, 55706, 2001,  2002,  2009};
    // The closing quote is part of the search, so cmd20010 would not pass for cmd2001.
    for (int id : commands) EXPECT_TRUE(all.contains(QStringLiteral("name=\"cmd%1\"").arg(id))) << id;
}

TEST_F(HelpTest, F1WithoutAHookShowsAWhatsThisPopup) {
    sl::TDlgInput dialog;
    dialog.show();
    // The popup belongs to a dialog on the screen, so the key waits until the dialog is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QWidget* edit = dialog.Control(sl::TDlgInput::IdLength);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F1);
    QWidget* popup = nullptr;
    // Qt offers no public access to the popup, so it is looked up among the top-level widgets by
    // its internal class name.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && QByteArray(w->metaObject()->className()) == "QWhatsThat") popup = w;
    EXPECT_NE(popup, nullptr);
    // Takes the popup down so that it does not stay up into the next test.
    QWhatsThis::hideText();
}

}  // namespace
