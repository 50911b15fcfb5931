#pragma once
// Synchronous window messages between the views, panels, dialogs, plug-ins,
// the main window and the frame. Send() calls the receiver's message function
// directly on the calling thread and returns its result: every sender relies
// on the receiver having finished, so nothing goes through an event queue.
#include <cstdint>

namespace sl {

constexpr std::uint32_t WM_USER = 0x400;

// Private messages of the program (numbers are part of the plug-in interface).
constexpr std::uint32_t MSG_LAYOUT = 32696;          // lay out views and separator
constexpr std::uint32_t MSG_DIALOG_APPLY = 32697;    // change/settings dialog applied
constexpr std::uint32_t MSG_PAGE_CHANGED = 32698;    // a page of a tab dialog changed
constexpr std::uint32_t MSG_FRAME_QUERY = 32699;     // answered with 1 by the frame
constexpr std::uint32_t MSG_NOTIFY = 32700;          // view/panel notifications
constexpr std::uint32_t MSG_PLUGIN_SAVE_UNDO = 32701;
constexpr std::uint32_t MSG_PLUGIN_SET_BUFFERS = 32702;

// Codes of WM_USER.
constexpr std::uintptr_t USER_STOP = 1;       // stop playback/recording
constexpr std::uintptr_t USER_REFRESH = 2;    // refresh CurrentDataInfo and the bars
constexpr std::uintptr_t USER_SELECTION = 100;  // selection bar typed a bound

// A window that takes part in the protocol. Not owning: receivers outlive
// every sender that holds a pointer to them.
class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    virtual std::intptr_t HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

// Sending to nullptr does nothing and returns 0 (a window not created yet).
inline std::intptr_t Send(MessageTarget* to, std::uint32_t msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) {
    return to ? to->HandleMessage(msg, wParam, lParam) : 0;
}

}  // namespace sl
