/*
 * Tests MessageBus, which gives each receiver registered under a class name a handle and delivers
 * sendMessage, sendCopyData and postMessage calls to that receiver's handler. A send on the same
 * thread runs the handler before it returns. A send from a worker thread is expected to be handled
 * on the GUI thread, so those tests create the shared QCoreApplication through app() and pump
 * events until the workers finish. Nested sends, receivers removed while handling or before a
 * queued delivery, and throwing handlers must all end with a result of zero and no further
 * delivery.
 */
#include "qelv/platform/messagebus.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <thread>
#include <vector>

using namespace qelv::platform;

namespace {

// Creates the application object on the first call and never deletes it, so every later test
// shares it; argc and argv are static because QCoreApplication keeps references to them for its
// lifetime.
QCoreApplication &app()
{
    static int argc = 1;
    static char name[] = "messagebus_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *instance = new QCoreApplication(argc, argv);
    return *instance;
}

// Processes GUI-thread events until done() or a generous limit.
template<typename Done>
bool pumpUntil(Done done)
{
    QElapsedTimer timer;
    timer.start();
    // Gives up after 20000 ms so that a lost delivery fails the test instead of hanging it; each
    // pass processes events for at most 5 ms.
    while (!done()) {
        if (timer.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

TEST(MessageBus, RegistersFindsAndDeliversSynchronously)
{
    MessageBus bus;
    std::vector<std::string> seen;
    const auto first = bus.registerReceiver("Tfrm_MainFrame", [&](WindowHandle self,
                                                                  const WindowMessage &m) {
        // Records id and wParam in decimal, so message 0x517 with wParam 3 reads "first 1303 3".
        seen.push_back("first " + std::to_string(m.id) + " " + std::to_string(m.wParam));
        // The result depends on the handle, which shows that sendMessage hands back the handler's
        // own return value.
        return std::int64_t(self * 10);
    });
    const auto other = bus.registerReceiver("Tfrm_Other", [](WindowHandle, const WindowMessage &) {
        return std::int64_t(7);
    });
    EXPECT_GT(first, 0);
    EXPECT_NE(first, other);
    EXPECT_EQ(bus.findWindow("tfrm_mainframe"), first); // class names ignore ASCII case
    EXPECT_EQ(bus.findWindow("Tfrm_Missing"), 0);
    EXPECT_EQ(bus.className(other), "Tfrm_Other");

    EXPECT_EQ(bus.sendMessage(first, 0x517, 3), first * 10);
    ASSERT_EQ(seen.size(), 1u); // handled before sendMessage returned
    EXPECT_EQ(seen[0], "first 1303 3");

    // The latest receiver of a class is the one found.
    const auto second = bus.registerReceiver("Tfrm_MainFrame",
                                             [](WindowHandle, const WindowMessage &) {
                                                 return std::int64_t(2);
                                             });
    // Two receivers now share a class name, and the lookup returns the newer one; after it is
    // removed, the older one is found again.
    EXPECT_EQ(bus.findWindow("Tfrm_MainFrame"), second);
    bus.unregisterReceiver(second);
    EXPECT_EQ(bus.findWindow("Tfrm_MainFrame"), first);

    // Unknown, zero and removed handles drop the message; handles are not reused.
    bus.unregisterReceiver(first);
    EXPECT_FALSE(bus.isWindow(first));
    EXPECT_EQ(bus.sendMessage(first, 0x517), 0);
    EXPECT_EQ(bus.sendMessage(0, 0x517), 0);
    EXPECT_EQ(bus.sendMessage(9999, 0x517), 0);
    EXPECT_EQ(seen.size(), 1u);
    // A null handler may be registered; the new handle is larger than every earlier one, so freed
    // handles are not handed out again.
    const auto third = bus.registerReceiver("Tfrm_MainFrame", nullptr);
    EXPECT_GT(third, second);
    EXPECT_EQ(bus.sendMessage(third, 1), 0); // a receiver without a handler ignores messages
}

TEST(MessageBus, CopyDataCarriesCodeAndNulEndedGbkText)
{
    MessageBus bus;
    CopyData received;
    std::int64_t wParam = -1;
    const auto h = bus.registerReceiver("Tfrm_MainFrame", [&](WindowHandle, const WindowMessage &m) {
        EXPECT_EQ(m.id, kWmCopyData);
        if (m.copyData)
            received = *m.copyData;
        wParam = m.wParam;
        return std::int64_t(1);
    });
    // fromText takes UTF-8 text and stores GBK bytes followed by a NUL; text() converts them back
    // to UTF-8.
    const auto data = CopyData::fromText(0x518, "2|状态");
    EXPECT_EQ(bus.sendCopyData(h, data), 1);
    EXPECT_EQ(received.code, 0x518u);
    // sendCopyData passes no wParam of its own, so the handler sees 0.
    EXPECT_EQ(wParam, 0);
    EXPECT_EQ(received.size(), 7u); // "2|" + two GBK characters + NUL
    EXPECT_EQ(received.bytes.back(), '\0');
    EXPECT_EQ(received.text(), "2|状态");

    CopyData raw;
    // The explicit length keeps all seven bytes, including the embedded NUL and "def" after it.
    raw.bytes = std::string("abc\0def", 7);
    EXPECT_EQ(raw.text(), "abc"); // read up to the NUL
}

TEST(MessageBus, ReentrantSendsNestAndReceiversMayLeaveWhileHandling)
{
    MessageBus bus;
    std::vector<std::string> order;
    WindowHandle shell = 0;
    WindowHandle form = 0;
    // The form closes itself on message 0x500 and reports 0x516 to the shell while closing.
    form = bus.registerReceiver("Tfrm_Custom", [&](WindowHandle self, const WindowMessage &m) {
        order.push_back("form " + std::to_string(m.id));
        if (m.id == 0x500) {
            bus.unregisterReceiver(self);
            bus.sendCopyData(shell, CopyData::fromText(0x516, "03031-03-02-00-00"));
            order.push_back("form closed");
        }
        return std::int64_t(0);
    });
    shell = bus.registerReceiver("Tfrm_MainFrame", [&](WindowHandle, const WindowMessage &m) {
        if (m.copyData) {
            order.push_back("shell " + m.copyData->text());
            return std::int64_t(0);
        }
        order.push_back("shell close tab");
        bus.sendMessage(form, 0x500);
        bus.sendMessage(form, 0x500); // already gone: dropped
        order.push_back("shell done");
        return std::int64_t(0);
    });
    // 0x523 carries no copy data, so the shell takes the close-tab path; 1280 in the expected
    // order is 0x500 in decimal.
    bus.sendMessage(shell, 0x523);
    const std::vector<std::string> expected = {"shell close tab", "form 1280",
                                               "shell 03031-03-02-00-00", "form closed",
                                               "shell done"};
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(bus.isWindow(form));
}

TEST(MessageBus, HandlerFailureIsNotReportedToTheSender)
{
    MessageBus bus;
    const auto h = bus.registerReceiver("X",
                                        [](WindowHandle, const WindowMessage &) -> std::int64_t {
                                            throw std::runtime_error("boom");
                                        });
    // The handler's exception stays inside the bus, and the sender only sees 0.
    EXPECT_EQ(bus.sendMessage(h, 1), 0);
}

TEST(MessageBus, WorkerThreadSendsAreHandledOnTheGuiThreadInTurn)
{
    app();
    MessageBus bus;
    const auto guiThread = std::this_thread::get_id();
    std::atomic<int> wrongThread{0};
    long long sum = 0; // touched by handlers only, so only by the GUI thread
    const auto h = bus.registerReceiver("Tfrm_MainFrame", [&](WindowHandle, const WindowMessage &m) {
        if (std::this_thread::get_id() != guiThread)
            ++wrongThread;
        sum += m.wParam;
        if (m.copyData)
            return std::int64_t(m.copyData->text().size());
        // Plain sends return twice wParam; copy-data sends return the text length, which is 2 for
        // each worker name "w0" to "w3", the value the workers check.
        return m.wParam * 2;
    });

    constexpr int kWorkers = 4;
    constexpr int kSends = 200;
    std::atomic<int> finished{0};
    std::atomic<int> badResults{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 1; i <= kSends; ++i) {
                if (bus.sendMessage(h, 0x518, i) != 2 * i)
                    ++badResults;
                // This send has wParam 0, so only the plain sends add to sum.
                if (bus.sendCopyData(h, CopyData::fromText(0x518, "w" + std::to_string(w))) != 2)
                    ++badResults;
            }
            ++finished;
        });
    }
    // The GUI thread registers and removes other receivers while the workers send.
    bool pumped = pumpUntil([&] {
        // Changes the receiver table on every pump pass while worker sends are waiting, so queued
        // deliveries must still reach h.
        const auto tmp = bus.registerReceiver("Tmp", nullptr);
        bus.unregisterReceiver(tmp);
        return finished == kWorkers;
    });
    // Workers block in their sends until the GUI thread answers, so they are joined only after
    // pumping has let them finish.
    for (auto &t : workers)
        t.join();
    ASSERT_TRUE(pumped);
    EXPECT_EQ(wrongThread, 0);
    EXPECT_EQ(badResults, 0);
    // Each worker sends wParams 1 to 200, which add up to 20100, so four workers give 80400.
    EXPECT_EQ(sum, kWorkers * (kSends * (kSends + 1) / 2));
}

TEST(MessageBus, WorkerSendToAReceiverRemovedBeforeDeliveryIsDropped)
{
    app();
    MessageBus bus;
    int handled = 0;
    const auto h = bus.registerReceiver("Tfrm_Gone", [&](WindowHandle, const WindowMessage &) {
        ++handled;
        return std::int64_t(5);
    });
    std::atomic<bool> done{false};
    std::int64_t result = -1;
    // Removed on the GUI thread before it processes events, so the queued send finds nothing.
    std::thread worker([&] {
        result = bus.sendMessage(h, 1);
        done = true;
    });
    // The worker's send waits for the GUI thread to answer, so done cannot turn true before a
    // processEvents call; the receiver is removed before every call, so the queued send always
    // finds it gone.
    while (!done) {
        bus.unregisterReceiver(h);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(handled, 0);
}

TEST(MessageBus, PostedMessagesArriveLaterOnTheGuiThreadInOrder)
{
    app();
    MessageBus bus;
    std::vector<std::int64_t> got;
    const auto guiThread = std::this_thread::get_id();
    bool onGui = true;
    const auto h = bus.registerReceiver("Tfrm_MainFrame", [&](WindowHandle, const WindowMessage &m) {
        onGui = onGui && std::this_thread::get_id() == guiThread;
        got.push_back(m.wParam);
        return std::int64_t(0);
    });
    // postMessage returns true for a live handle and false for an unknown one, as the check with
    // 9999 below shows.
    EXPECT_TRUE(bus.postMessage(h, 0x1400, 1));
    EXPECT_TRUE(got.empty()); // not delivered inside postMessage
    std::thread worker([&] { bus.postMessage(h, 0x1400, 2); });
    worker.join();
    EXPECT_FALSE(bus.postMessage(9999, 0x1400));
    // Posts from this thread and from the worker are handled in posting order, 1 then 2, during
    // event processing.
    ASSERT_TRUE(pumpUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got, (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(onGui);

    // A receiver removed before the queue runs does not get its posted message.
    EXPECT_TRUE(bus.postMessage(h, 0x1400, 3));
    bus.unregisterReceiver(h);
    // One processEvents pass is enough to run the queued post, which finds the receiver removed
    // and is dropped.
    QCoreApplication::processEvents();
    EXPECT_EQ(got.size(), 2u);
}

TEST(MessageBus, ProcessWideInstanceIsOne)
{
    EXPECT_EQ(&MessageBus::instance(), &MessageBus::instance());
}
