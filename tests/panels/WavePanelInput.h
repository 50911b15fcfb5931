#pragma once
// Keyboard input to the waveform panel's controls, as a user types it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

namespace sltest {

// The keyboard of a drop-down list: Home, then Down to the entry.
inline void ChooseEntry(QComboBox* list, int index) {
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Home);
    for (int i = 0; i < index; ++i) QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->currentIndex(), index);
}

// Replaces the field's text key by key.
inline void TypeInto(QLineEdit* e, const QString& text) {
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
    ASSERT_EQ(e->text(), text);
}

}  // namespace sltest
