#pragma once
// Synchronous window messages between the views, panels, dialogs, plug-ins,
// the main window and the frame. Send() calls the receiver's message function
// directly on the calling thread and returns its result: every sender relies
// on the receiver having finished, so nothing goes through an event queue.
#include <cstdint>

#include "platform/Protocol.h"  // the message numbers and codes

namespace sl {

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
