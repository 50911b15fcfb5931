// The message box helpers: the hook answers for tests, real boxes answer
// the user's keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <ostream>

#include "platform/qt/MessageBox.h"

namespace {

// Checks the message helpers in both modes: with a hook that answers in place of a box, and with
// real modal boxes answered by keys. For a real box, BoxDriver is armed first and ShowMessage
// called after it, because that call does not return until the box is answered. Each KeyCase pairs
// a set of buttons and a key with the answer expected. The first test must leave no hook behind,
// or the real boxes would never appear.
TEST(MessageBox, HookReceivesTheRequestAndAnswers) {
    std::vector<sl::MessageRequest> seen;
    QWidget owner;
    {
        // The hook writes to `seen` by reference, so `seen` is declared outside the scope and
        // outlives it.
        sl::ScopedMessageHook hook([&](const sl::MessageRequest& r) {
            seen.push_back(r);
            return sl::MsgAnswer::No;
        });
        EXPECT_EQ(sl::AskYesNoCancel(&owner, QStringLiteral("save?")), sl::MsgAnswer::No);
        sl::WarnOk(nullptr, QString::fromUtf8("ﾒﾓﾘｰ不足"), QString::fromUtf8("警告"));
    }
    // Stops on a wrong count, since the lines below index both entries.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].owner, &owner);
    // The call passed no caption, so this is the one the helper fills in.
    EXPECT_EQ(seen[0].caption, QStringLiteral("Sonolith"));
    EXPECT_EQ(seen[0].buttons, sl::MsgButtons::YesNoCancel);
    EXPECT_EQ(seen[0].icon, sl::MsgIcon::Warning);
    EXPECT_EQ(seen[1].caption, QString::fromUtf8("警告"));
    EXPECT_EQ(seen[1].buttons, sl::MsgButtons::Ok);
    // The scope restored "no hook": nothing is installed any more.
    sl::MessageHook none = sl::SetMessageHook({});
    // SetMessageHook returns the hook it replaces, which is how the test can look at the current
    // one.
    EXPECT_FALSE(none);
}

// Presses `key` on the modal box once it is up, and records what it showed.
struct BoxDriver {
    int key;
    QString text, title;
    QStringList buttons;
    void Arm() {
        // A zero timer fires only once an event loop runs, here the box's own, so the box is
        // already up by then. The driver must live until that point, as the lambda holds `this`.
        QTimer::singleShot(0, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;  // the test fails on the answer then
            text = box->text();
            title = box->windowTitle();
            for (QAbstractButton* b : box->buttons()) buttons << b->text();
            // Comes last, because the key may close the box that the lines above read.
            QTest::keyClick(box, Qt::Key(key));
        });
    }
};

struct KeyCase {
    sl::MsgButtons buttons;
    int key;
    sl::MsgAnswer answer;
};
// Googletest uses this to print the parameter; Escape, for one, ends in "key1000000", the
// hexadecimal value of the Qt key.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << "buttons" << int(c.buttons) << "/key" << std::hex << c.key; }

class RealBoxTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(RealBoxTest, KeysAnswerAsOnTheDesktop) {
    BoxDriver driver{GetParam().key, {}, {}, {}};
    driver.Arm();
    const sl::MsgAnswer answer = sl::ShowMessage({nullptr, QString::fromUtf8("ﾌｧｲﾙ の内容が変更されています。"),
                                                  sl::AppCaption(), GetParam().buttons, sl::MsgIcon::Warning});
    EXPECT_EQ(answer, GetParam().answer);
    EXPECT_EQ(driver.title, QStringLiteral("Sonolith"));
    EXPECT_EQ(driver.text, QString::fromUtf8("ﾌｧｲﾙ の内容が変更されています。"));
}

// With OK as the single button, Escape has nothing to cancel and answers Ok; with a Cancel button
// it answers Cancel.
INSTANTIATE_TEST_SUITE_P(
    Keys, RealBoxTest,
    ::testing::Values(KeyCase{sl::MsgButtons::YesNoCancel, Qt::Key_Return, sl::MsgAnswer::Yes},  // default: first
                      KeyCase{sl::MsgButtons::YesNoCancel, Qt::Key_Escape, sl::MsgAnswer::Cancel},
                      KeyCase{sl::MsgButtons::YesNoCancel, Qt::Key_N, sl::MsgAnswer::No},  // mnemonic
                      KeyCase{sl::MsgButtons::Ok, Qt::Key_Return, sl::MsgAnswer::Ok},
                      KeyCase{sl::MsgButtons::Ok, Qt::Key_Escape, sl::MsgAnswer::Ok},
                      KeyCase{sl::MsgButtons::OkCancel, Qt::Key_Escape, sl::MsgAnswer::Cancel}));

}  // namespace
