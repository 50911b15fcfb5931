#pragma once
// Shared pieces of the plug-in tests: the whole application with its own
// settings file (the shell fixture), and a script that acts on the modal
// dialogs a command opens, one after the other, with real events.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/DocumentPair.h"
#include "platform/Messages.h"
#include "platform/qt/DialogUnits.h"
#include "shell/ShellFixture.h"

namespace plugtest {

// Runs step after step on the modal widget that is active when the step's
// `match` accepts it. Polls from single-shot timers, so nested dialogs (a
// file chooser opened from a plug-in's dialog) are reached too. A dialog
// that no step takes is rejected after a few seconds, so a test never hangs.
class ModalScript {
public:
    struct Step {
        std::function<bool(QWidget*)> match;
        std::function<void(QWidget*)> act;
    };

    explicit ModalScript(std::vector<Step> steps) : steps_(std::move(steps)) { Schedule(); }
    ~ModalScript() { alive_.reset(); }

    bool Finished() const { return next_ == steps_.size(); }
    bool TimedOut() const { return timedOut_; }

    static bool Titled(QWidget* w, const char* title) {
        return !qobject_cast<QFileDialog*>(w) && w->windowTitle() == QString::fromUtf8(title);
    }
    static bool IsFileDialog(QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; }

private:
    void Schedule() {
        std::weak_ptr<bool> alive = alive_;
        QTimer::singleShot(10, [this, alive] {
            if (!alive.lock()) return;
            Poll();
        });
    }
    void Poll() {
        Schedule();  // first: the step below may run a nested event loop
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (next_ < steps_.size() && steps_[next_].match(modal)) {
            idle_ = 0;
            Step& step = steps_[next_++];
            step.act(modal);
            return;
        }
        if (++idle_ > 400) {
            timedOut_ = true;
            idle_ = 0;
            if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
        }
    }

    std::vector<Step> steps_;
    std::size_t next_ = 0;
    int idle_ = 0;
    bool timedOut_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

inline void Click(QWidget* dialog, int id) {
    QWidget* w = sl::FindControl(dialog, id);
    ASSERT_NE(w, nullptr) << id;
    QTest::mouseClick(w, Qt::LeftButton);
}

// In Qt's own file dialog: goes to the file's folder, types its name and
// clicks the accept button.
inline void ChooseInFileDialog(QWidget* w, const QString& path) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    const QFileInfo info(path);
    dialog->setDirectory(info.absolutePath());
    auto* edit = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    QTest::keyClicks(edit, info.fileName());
    if (QCompleter* c = edit->completer(); c && c->popup()) c->popup()->hide();  // it would take the click
    auto* box = w->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(box, nullptr);
    QPushButton* accept = nullptr;
    for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) accept = qobject_cast<QPushButton*>(b);
    ASSERT_NE(accept, nullptr);
    QTest::mouseClick(accept, Qt::LeftButton);
    if (w->isVisible()) ADD_FAILURE() << "the file dialog did not take " << path.toStdString();
}

// Clicks line `row` of a list (or double-clicks it).
inline void ClickRow(QListWidget* list, int row, bool twice = false) {
    QListWidgetItem* item = list->item(row);
    ASSERT_NE(item, nullptr) << row;
    const QPoint at = list->visualItemRect(item).center();
    if (twice) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    } else {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    }
}

class PluginShellTest : public sltest::ShellTest {
protected:
    void TearDown() override {
        sl::CurrentPluginPath.clear();
        sltest::ShellTest::TearDown();
    }
    // Makes Window `number` the active one, as a press into it does.
    void Activate(int number) { sl::Send(Main(), sl::MSG_NOTIFY, sl::NOTIFY_ACTIVATE, number); }
    // Registers libraries in the settings file directly.
    void Register(const std::vector<std::string>& paths) {
        PutIni("DLL", "n", std::to_string(paths.size()).c_str());
        for (std::size_t i = 0; i < paths.size(); ++i) PutIni("DLL", std::to_string(i + 1).c_str(), paths[i].c_str());
    }
    // A copy of a file under another name in the test directory.
    std::string CopyAs(const char* from, const QString& name) {
        const QString to = dir.filePath(name);
        QFile::remove(to);
        EXPECT_TRUE(QFile::copy(QString::fromUtf8(from), to));
        return to.toStdString();
    }
};

}  // namespace plugtest
