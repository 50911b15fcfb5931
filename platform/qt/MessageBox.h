#pragma once
// The program's message boxes. Every question and warning goes through
// ShowMessage(), so tests install a hook that answers instead of showing a
// modal box (which would block an offscreen test run).
#include <QString>
#include <functional>

class QWidget;

namespace sl {

// The caption of every message box of the application.
inline QString AppCaption() { return QStringLiteral("Sonolith"); }

enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RestoreDiscardLater };
enum class MsgIcon { None, Warning, Information, Question, Error };
enum class MsgAnswer { Ok, Cancel, Yes, No, Restore, Discard, Later };

struct MessageRequest {
    QWidget* owner = nullptr;  // not owned; may be null
    QString text;
    QString caption;
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::None;
};

// Answers a request instead of showing it. An empty hook: real boxes.
using MessageHook = std::function<MsgAnswer(const MessageRequest&)>;
// Installs `hook`; returns the one it replaces.
MessageHook SetMessageHook(MessageHook hook);

// Shows a modal box (or asks the hook). The first button is the default;
// Esc answers Cancel where there is one, else the only/last button.
MsgAnswer ShowMessage(const MessageRequest& request);

// Yes/No/Cancel with the warning icon and caption "Sonolith".
MsgAnswer AskYesNoCancel(QWidget* owner, const QString& text);
// OK box with the warning icon; caption "Sonolith" unless given.
void WarnOk(QWidget* owner, const QString& text, const QString& caption = AppCaption());

// Scope guard for tests: installs a hook, restores the previous one.
class ScopedMessageHook {
public:
    explicit ScopedMessageHook(MessageHook hook) : previous_(SetMessageHook(std::move(hook))) {}
    ~ScopedMessageHook() { SetMessageHook(std::move(previous_)); }
    ScopedMessageHook(const ScopedMessageHook&) = delete;
    ScopedMessageHook& operator=(const ScopedMessageHook&) = delete;

private:
    MessageHook previous_;
};

}  // namespace sl
