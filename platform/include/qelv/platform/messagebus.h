#pragma once

// The in-process message bus that stands where window messages were: receivers register under
// a window class name and get an integer handle; messages are sent synchronously (re-entrant,
// handed over to the GUI thread when sent from another thread) or posted to the GUI thread's
// event queue. Handles written into texts are these integers in decimal.

#include "qelv/platform/global.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qelv::platform {

using WindowHandle = std::int64_t; // 0 = no receiver

inline constexpr std::uint32_t kWmCopyData = 0x004A;
inline constexpr std::uint32_t kWmNcActivate = 0x0086;
inline constexpr std::uint32_t kWmUser = 0x0400;

// The payload of a copy-data message: a code and a block of bytes. Texts travel as GBK with a
// terminating NUL, so size() is the text's length in bytes plus one.
struct QELV_PLATFORM_EXPORT CopyData
{
    std::uint64_t code = 0;
    std::string bytes;

    std::size_t size() const { return bytes.size(); }
    // The bytes up to the first NUL, decoded from GBK to UTF-8.
    std::string text() const;
    // A UTF-8 text as GBK bytes followed by one NUL.
    static CopyData fromText(std::uint64_t code, std::string_view utf8Text);
};

struct WindowMessage
{
    std::uint32_t id = 0;
    std::int64_t wParam = 0;
    std::int64_t lParam = 0;
    const CopyData *copyData = nullptr; // set for kWmCopyData only, valid during the call
};

// Runs on the GUI thread (the thread of the QCoreApplication object; without one, on the
// sender's thread). The result goes back to the sender.
using MessageHandler = std::function<std::int64_t(WindowHandle self, const WindowMessage &msg)>;

class QELV_PLATFORM_EXPORT MessageBus
{
public:
    MessageBus();
    ~MessageBus();
    MessageBus(const MessageBus &) = delete;
    MessageBus &operator=(const MessageBus &) = delete;

    // The process-wide bus.
    static MessageBus &instance();

    // Registers a receiver; handles are positive and never reused.
    WindowHandle registerReceiver(std::string_view className, MessageHandler handler);
    // Removes a receiver. Allowed inside its own handler: the running call completes, later
    // messages to the handle are dropped.
    void unregisterReceiver(WindowHandle handle);

    bool isWindow(WindowHandle handle) const;
    std::string className(WindowHandle handle) const;
    // The most recently registered receiver of the class (class names compare without ASCII
    // case); 0 when there is none.
    WindowHandle findWindow(std::string_view className) const;

    // Synchronous delivery; returns the handler's result, 0 when the handle names no receiver
    // (the message is dropped). From a thread other than the GUI thread the caller blocks
    // until the GUI thread has handled the message; the GUI thread must be running its event
    // loop (or processing events) meanwhile.
    std::int64_t sendMessage(WindowHandle handle, std::uint32_t id, std::int64_t wParam = 0,
                             std::int64_t lParam = 0);
    std::int64_t sendCopyData(WindowHandle handle, const CopyData &data, std::int64_t wParam = 0);

    // Queues the message for the GUI thread's event loop and returns at once. False when the
    // handle names no receiver or there is no application object to queue on. A receiver gone
    // by the time of delivery does not get it.
    bool postMessage(WindowHandle handle, std::uint32_t id, std::int64_t wParam = 0,
                     std::int64_t lParam = 0);

private:
    struct Private;
    std::shared_ptr<Private> d;
};

} // namespace qelv::platform
