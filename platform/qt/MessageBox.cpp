/*
 * Puts a question to the user in a modal QMessageBox, or hands it to the installed hook.
 * ShowMessage turns the requested button set into a table of answers, labels and roles, adds the
 * buttons in that order and maps the clicked one back to its answer. AskYesNoCancel and WarnOk
 * only fill in a request. The hook is one function shared by the whole process, with no lock
 * around it.
 */
#include "platform/qt/MessageBox.h"

#include <QMessageBox>
#include <QPushButton>
#include <vector>

namespace sl {

namespace {
MessageHook& Hook() {
    // Made on first use, so a hook can be installed even while other static objects are being
    // constructed.
    static MessageHook hook;
    return hook;
}

QMessageBox::Icon ToQt(MsgIcon icon) {
    switch (icon) {
    case MsgIcon::Warning: return QMessageBox::Warning;
    case MsgIcon::Information: return QMessageBox::Information;
    case MsgIcon::Question: return QMessageBox::Question;
    case MsgIcon::Error: return QMessageBox::Critical;
    case MsgIcon::None: break;
    }
    return QMessageBox::NoIcon;
}
}  // namespace

MessageHook SetMessageHook(MessageHook hook) {
    // A moved-from std::function may hold anything, so the slot must be assigned again before
    // ShowMessage tests it.
    MessageHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

MsgAnswer ShowMessage(const MessageRequest& request) {
    if (Hook()) return Hook()(request);

    QMessageBox box(ToQt(request.icon), request.caption, request.text, QMessageBox::NoButton, request.owner);
    // The texts of a Japanese desktop's standard buttons.
    struct Choice {
        MsgAnswer answer;
        const char* text;
        QMessageBox::ButtonRole role;
    };
    // The order matters: the first entry becomes the default button and the last the Esc button,
    // so Esc on a YesNo box answers No. Each MsgButtons value needs a case here, because front()
    // and back() below require at least one entry.
    std::vector<Choice> choices;
    switch (request.buttons) {
    case MsgButtons::Ok: choices = {{MsgAnswer::Ok, "OK", QMessageBox::AcceptRole}}; break;
    case MsgButtons::OkCancel:
        choices = {{MsgAnswer::Ok, "OK", QMessageBox::AcceptRole},
                   {MsgAnswer::Cancel, "キャンセル", QMessageBox::RejectRole}};
        break;
    case MsgButtons::YesNo:
        choices = {{MsgAnswer::Yes, "はい(&Y)", QMessageBox::YesRole},
                   {MsgAnswer::No, "いいえ(&N)", QMessageBox::NoRole}};
        break;
    case MsgButtons::YesNoCancel:
        choices = {{MsgAnswer::Yes, "はい(&Y)", QMessageBox::YesRole},
                   {MsgAnswer::No, "いいえ(&N)", QMessageBox::NoRole},
                   {MsgAnswer::Cancel, "キャンセル", QMessageBox::RejectRole}};
        break;
    case MsgButtons::RestoreDiscardLater:
        choices = {{MsgAnswer::Restore, "復元(&R)", QMessageBox::AcceptRole},
                   {MsgAnswer::Discard, "破棄(&D)", QMessageBox::DestructiveRole},
                   {MsgAnswer::Later, "後で(&L)", QMessageBox::RejectRole}};
        break;
    }
    std::vector<QPushButton*> buttons;
    for (const Choice& c : choices) buttons.push_back(box.addButton(QString::fromUtf8(c.text), c.role));
    box.setDefaultButton(buttons.front());
    box.setEscapeButton(buttons.back());
    box.exec();
    // buttons and choices run in parallel, so the index of the clicked button picks its answer.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return choices[i].answer;
    return choices.back().answer;  // closed by the window manager: as Esc
}

MsgAnswer AskYesNoCancel(QWidget* owner, const QString& text) {
    return ShowMessage({owner, text, AppCaption(), MsgButtons::YesNoCancel, MsgIcon::Warning});
}

void WarnOk(QWidget* owner, const QString& text, const QString& caption) {
    ShowMessage({owner, text, caption, MsgButtons::Ok, MsgIcon::Warning});
}

}  // namespace sl
