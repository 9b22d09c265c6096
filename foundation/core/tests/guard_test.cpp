/*
 * Tests guarded(), which runs a body, catches whatever it throws, reports it as "<place>:
 * <message>" through the notice handler, and returns whether the body ran to its end. Collect
 * installs a recording handler for its own lifetime, so each case sees only its own notices.
 * lastNotice() keeps the latest report whether or not a handler is set.
 */
#include "qelv/core/guard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace qelv;

namespace {

struct Notice
{
    NoticeKind kind;
    std::string text;
};

// Collects the notices while it lives; the silent default comes back afterwards.
class Collect
{
public:
    Collect()
    {
        setNoticeHandler([this](NoticeKind kind, const std::string &text) {
            notices.push_back({kind, text});
        });
    }
    // Clears the handler because it captures this. A handler left behind would write into a
    // destroyed vector on the next notice.
    ~Collect() { setNoticeHandler({}); }
    std::vector<Notice> notices;
};

} // namespace

TEST(Guard, ACaughtExceptionIsReportedWithWhereItHappened)
{
    struct Case
    {
        const char *name;
        std::function<void()> body;
        NoticeKind kind;
        bool ran;
        const char *notice; // empty: no notice
    };
    // The notice kind passes through unchanged. A throw that is not a std::exception is reported
    // as "unknown exception".
    const Case cases[] = {
        {"runs to its end", [] {}, NoticeKind::Error, true, ""},
        {"standard exception", [] { throw std::runtime_error("读取失败"); }, NoticeKind::Error,
         false, "Tfrm_Test::slot: 读取失败"},
        {"logged only", [] { throw std::logic_error("bad state"); }, NoticeKind::Logged, false,
         "Tfrm_Test::slot: bad state"},
        {"anything else thrown", [] { throw 42; }, NoticeKind::Logged, false,
         "Tfrm_Test::slot: unknown exception"},
    };
    for (const auto &c : cases) {
        Collect collect;
        EXPECT_EQ(guarded("Tfrm_Test::slot", c.body, c.kind), c.ran) << c.name;
        if (*c.notice == '\0') {
            EXPECT_TRUE(collect.notices.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(collect.notices.size(), 1u) << c.name;
        EXPECT_EQ(collect.notices[0].kind, c.kind) << c.name;
        EXPECT_EQ(collect.notices[0].text, c.notice) << c.name;
        EXPECT_EQ(lastNotice(), c.notice) << c.name;
    }
}

TEST(Guard, WithoutAHandlerTheReportIsSilentAndKeptAsTheLastNotice)
{
    setNoticeHandler({});
    EXPECT_FALSE(guarded(
        "CleanUp", [] { throw std::runtime_error("gone"); }, NoticeKind::Logged));
    EXPECT_EQ(lastNotice(), "CleanUp: gone");
}

// A handler that fails, or that runs into a fault of its own while reporting, neither lets an
// exception out nor reports again and again.
TEST(Guard, AFailingReportEndsQuietly)
{
    int calls = 0;
    // The handler reports its own fault through guarded and then throws. calls staying at 1 shows
    // neither the nested report nor the handler's exception comes back into the handler.
    setNoticeHandler([&](NoticeKind, const std::string &) {
        ++calls;
        guarded(
            "log", [] { throw std::runtime_error("log full"); }, NoticeKind::Logged);
        throw std::runtime_error("handler failed");
    });
    EXPECT_FALSE(guarded("step", [] { throw std::runtime_error("first"); }));
    EXPECT_EQ(calls, 1);
    // The next fault is reported again.
    EXPECT_FALSE(guarded("step", [] { throw std::runtime_error("second"); }));
    EXPECT_EQ(calls, 2);
    setNoticeHandler({});
    // The last notice is the outer "step: second", not the nested "log: log full".
    EXPECT_EQ(lastNotice(), "step: second");
}
