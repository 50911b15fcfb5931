// No text is cut off: every label, button and group box title of every
// dialog and bar is as wide as its text, in the fonts the set-up installs.
#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>

#include "dialogs/DlgAbout.h"
#include "dialogs/DlgInput.h"
#include "dialogs/DlgOpt.h"
#include "dialogs/DlgSet.h"
#include "plugin/DlgDLL.h"
#include "tests/shell/ShellFixture.h"

namespace sltest {
namespace {

QString Shown(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

int LongestLine(const QFontMetrics& fm, const QString& text) {
    int w = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) w = std::max(w, fm.horizontalAdvance(line));
    return w;
}

// The names of the widgets whose text does not fit, with the widths.
QStringList ClippedTexts(QWidget* root) {
    QStringList clipped;
    auto report = [&](QWidget* w, const QString& text, int need, int have) {
        if (need > have)
            clipped << QStringLiteral("%1 \"%2\": text %3 px in %4 px")
                           .arg(QString::fromLatin1(w->metaObject()->className()), text)
                           .arg(need)
                           .arg(have);
    };
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root)) continue;
        const QFontMetrics fm = w->fontMetrics();
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (l->wordWrap() || l->text().isEmpty() || Qt::mightBeRichText(l->text())) continue;
            const QString text = l->buddy() ? Shown(l->text()) : l->text();
            report(w, text, LongestLine(fm, text), l->contentsRect().width() - 2 * std::max(0, l->margin()));
        } else if (qobject_cast<QRadioButton*>(w) || qobject_cast<QCheckBox*>(w)) {
            auto* b = static_cast<QAbstractButton*>(w);
            if (b->text().isEmpty()) continue;
            QStyleOptionButton opt;
            opt.initFrom(b);
            opt.text = b->text();
            const bool radio = qobject_cast<QRadioButton*>(w);
            const QRect contents =
                b->style()->subElementRect(radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &opt, b);
            report(w, Shown(b->text()), fm.horizontalAdvance(Shown(b->text())), contents.width());
        } else if (auto* p = qobject_cast<QPushButton*>(w)) {
            if (p->text().isEmpty()) continue;
            const int margin = p->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, p);
            report(w, Shown(p->text()), fm.horizontalAdvance(Shown(p->text())), p->width() - margin);
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            if (g->title().isEmpty()) continue;
            report(w, Shown(g->title()), fm.horizontalAdvance(Shown(g->title())), g->width() - 12);
        }
    }
    return clipped;
}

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
