// No text is cut off: every label, button and group box title of every
// dialog and bar is as wide as its text, in the fonts the set-up installs.
#include <QTabBar>

#include "dialogs/DlgAbout.h"
#include "dialogs/DlgInput.h"
#include "dialogs/DlgOpt.h"
#include "dialogs/DlgSet.h"
#include "plugin/DlgDLL.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/ClippedTexts.h"

namespace sltest {
namespace {

// Each page of a tab dialog in turn.
QStringList ClippedOnEveryPage(QWidget* dialog) {
    dialog->show();
    QApplication::processEvents();
    QStringList clipped;
    QTabBar* tabs = dialog->findChild<QTabBar*>();
    const int pages = tabs ? tabs->count() : 1;
    for (int i = 0; i < pages; ++i) {
        if (tabs) tabs->setCurrentIndex(i);
        QApplication::processEvents();
        for (const QString& c : ClippedTexts(dialog)) clipped << QStringLiteral("page %1: ").arg(i) + c;
    }
    dialog->hide();
    return clipped;
}

void ExpectNoneClipped(const QStringList& clipped, const std::string& where) {
    EXPECT_TRUE(clipped.isEmpty()) << where << ":\n" << clipped.join(QLatin1Char('\n')).toStdString();
}

using LabelWidthTest = ShellTest;

TEST_F(LabelWidthTest, NoTextOfAnyDialogOrBarIsCutOff) {
    Start(QString(), true);
    // A stereo document: the format page then says "2 ch (Stereo)"; mono is checked too.
    for (int channels : {1, 2}) {
        Main()->MakeNewData(500, 16, std::uint16_t(channels), 44100);
        Main()->RefreshDataInfo();
        sl::TDlgOpt change(Main(), Main());
        ExpectNoneClipped(ClippedOnEveryPage(&change), "change dialog, " + std::to_string(channels) + " ch");
    }
    sl::TDlgOpt2 settings(Main(), Main());
    ExpectNoneClipped(ClippedOnEveryPage(&settings), "settings dialog");
    sl::TDlgInput input(Main());
    ExpectNoneClipped(ClippedOnEveryPage(&input), "new-data dialog");
    sl::TDlgDLL plugins(Main());
    ExpectNoneClipped(ClippedOnEveryPage(&plugins), "external-program dialog");
    sl::TSndAboutDlg about(Frame());
    ExpectNoneClipped(ClippedOnEveryPage(&about), "about box");
    ExpectNoneClipped(ClippedTexts(Frame()), "frame, bars and status bar");
}

}  // namespace
}  // namespace sltest
