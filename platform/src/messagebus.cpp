#include "qelv/platform/messagebus.h"

#include "qelv/core/gbk.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <mutex>
#include <vector>

namespace qelv::platform {

std::string CopyData::text() const
{
    const auto end = bytes.find('\0');
    return text::fromGbk(std::string_view(bytes).substr(0, end));
}

CopyData CopyData::fromText(std::uint64_t code, std::string_view utf8Text)
{
    CopyData data;
    data.code = code;
    data.bytes = text::toGbk(utf8Text);
    data.bytes.push_back('\0');
    return data;
}

namespace {

struct Receiver
{
    WindowHandle handle = 0;
    std::string className;
    MessageHandler handler;
};

} // namespace

struct MessageBus::Private
{
    mutable std::mutex mutex;
    WindowHandle nextHandle = 1;
    // Registration order is kept so findWindow can prefer the latest receiver.
    std::vector<std::shared_ptr<Receiver>> receivers;

    std::shared_ptr<Receiver> find(WindowHandle handle) const
    {
        std::lock_guard lock(mutex);
        for (const auto &r : receivers)
            if (r->handle == handle)
                return r;
        return nullptr;
    }

    // Runs on the GUI thread. The receiver is looked up at delivery time, so one removed while
    // the message was on its way is skipped; the shared pointer keeps the handler alive while
    // it runs even if it unregisters itself.
    std::int64_t deliver(WindowHandle handle, const WindowMessage &msg) const
    {
        const auto receiver = find(handle);
        if (!receiver || !receiver->handler)
            return 0;
        // A failing handler is not reported back to the sender.
        try {
            return receiver->handler(handle, msg);
        } catch (...) {
            return 0;
        }
    }

    std::int64_t send(WindowHandle handle, const WindowMessage &msg) const
    {
        if (handle == 0)
            return 0;
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread())
            return deliver(handle, msg);
        // The caller blocks until the GUI thread has run the handler, so msg and this stay
        // valid.
        std::int64_t result = 0;
        QMetaObject::invokeMethod(
            app, [this, handle, &msg, &result] { result = deliver(handle, msg); },
            Qt::BlockingQueuedConnection);
        return result;
    }
};

MessageBus::MessageBus()
    : d(std::make_shared<Private>())
{}

MessageBus::~MessageBus() = default;

MessageBus &MessageBus::instance()
{
    // Never destroyed: messages may still be posted while static objects are torn down.
    static MessageBus *bus = new MessageBus;
    return *bus;
}

WindowHandle MessageBus::registerReceiver(std::string_view className, MessageHandler handler)
{
    auto receiver = std::make_shared<Receiver>();
    receiver->className = std::string(className);
    receiver->handler = std::move(handler);
    std::lock_guard lock(d->mutex);
    receiver->handle = d->nextHandle++;
    d->receivers.push_back(receiver);
    return receiver->handle;
}

void MessageBus::unregisterReceiver(WindowHandle handle)
{
    std::shared_ptr<Receiver> removed; // released outside the lock
    std::lock_guard lock(d->mutex);
    for (auto it = d->receivers.begin(); it != d->receivers.end(); ++it) {
        if ((*it)->handle == handle) {
            removed = *it;
            d->receivers.erase(it);
            break;
        }
    }
}

bool MessageBus::isWindow(WindowHandle handle) const
{
    return handle != 0 && d->find(handle) != nullptr;
}

std::string MessageBus::className(WindowHandle handle) const
{
    const auto r = d->find(handle);
    return r ? r->className : std::string();
}

WindowHandle MessageBus::findWindow(std::string_view className) const
{
    std::lock_guard lock(d->mutex);
    for (auto it = d->receivers.rbegin(); it != d->receivers.rend(); ++it)
        if (text::sameTextAscii((*it)->className, className))
            return (*it)->handle;
    return 0;
}

std::int64_t MessageBus::sendMessage(WindowHandle handle, std::uint32_t id, std::int64_t wParam,
                                     std::int64_t lParam)
{
    WindowMessage msg;
    msg.id = id;
    msg.wParam = wParam;
    msg.lParam = lParam;
    return d->send(handle, msg);
}

std::int64_t MessageBus::sendCopyData(WindowHandle handle, const CopyData &data, std::int64_t wParam)
{
    WindowMessage msg;
    msg.id = kWmCopyData;
    msg.wParam = wParam;
    msg.copyData = &data;
    return d->send(handle, msg);
}

bool MessageBus::postMessage(WindowHandle handle, std::uint32_t id, std::int64_t wParam,
                             std::int64_t lParam)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !isWindow(handle))
        return false;
    WindowMessage msg;
    msg.id = id;
    msg.wParam = wParam;
    msg.lParam = lParam;
    std::weak_ptr<Private> weak = d;
    QMetaObject::invokeMethod(
        app,
        [weak, handle, msg] {
            if (auto p = weak.lock())
                p->deliver(handle, msg);
        },
        Qt::QueuedConnection);
    return true;
}

} // namespace qelv::platform
