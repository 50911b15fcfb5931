/*
 * Walks the widgets below a root, works out the text each supported kind really draws, and
 * compares its pixel width with the room that kind of widget leaves for it. The result has one
 * readable line per text that is too wide, so an empty list means that no measured text is
 * clipped. Nothing is changed in the widgets.
 */
#pragma once
// Texts that do not fit their widgets: every visible label, radio button,
// check box, push button and group box title under `root` whose text, in its
// own font, is wider than the room the widget gives it.
#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <algorithm>

namespace sltest {

// Gives the text as drawn, without mnemonic marks: "Save && &Load" becomes "Save & Load". The
// doubled ampersands are parked as \x01 first, because removing single ones would otherwise take
// them too.
inline QString Shown(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

inline int LongestLine(const QFontMetrics& fm, const QString& text) {
    int w = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) w = std::max(w, fm.horizontalAdvance(line));
    return w;
}

// The names of the widgets whose text does not fit, with the widths.
inline QStringList ClippedTexts(QWidget* root) {
    QStringList clipped;
    auto report = [&](QWidget* w, const QString& text, int need, int have) {
        // A text exactly as wide as its room still fits.
        if (need > have)
            clipped << QStringLiteral("%1 \"%2\": text %3 px in %4 px")
                           .arg(QString::fromLatin1(w->metaObject()->className()), text)
                           .arg(need)
                           .arg(have);
    };
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // Visibility is judged relative to root, so root itself need not be on screen.
        if (!w->isVisibleTo(root)) continue;
        const QFontMetrics fm = w->fontMetrics();
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (l->wordWrap() || l->text().isEmpty() || Qt::mightBeRichText(l->text())) continue;
            // A label treats '&' as a mnemonic mark only when it has a buddy; otherwise the
            // character is drawn and must be measured.
            const QString text = l->buddy() ? Shown(l->text()) : l->text();
            report(w, text, LongestLine(fm, text), l->contentsRect().width() - 2 * std::max(0, l->margin()));
        } else if (qobject_cast<QRadioButton*>(w) || qobject_cast<QCheckBox*>(w)) {
            auto* b = static_cast<QAbstractButton*>(w);
            if (b->text().isEmpty()) continue;
            QStyleOptionButton opt;
            opt.initFrom(b);
            opt.text = b->text();
            const bool radio = qobject_cast<QRadioButton*>(w);
            // The style knows how much the indicator and its spacing take, so it is asked for the
            // rectangle left to the text.
            const QRect contents = b->style()->subElementRect(
                radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &opt, b);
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

}  // namespace sltest
