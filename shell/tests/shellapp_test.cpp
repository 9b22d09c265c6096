#include "shellapp.h"

#include "appfixture.h"

#include "qelv/core/gbk.h"

#include <gtest/gtest.h>

using namespace qelv::shell;

// An exception out of an event handler is logged and the delivery reports false.
TEST(ShellApplication, AnEscapingExceptionIsLogged)
{
    shelltest::AppFolder app;
    EXPECT_TRUE(ShellApplication::deliverLogged([] { return true; }));
    EXPECT_FALSE(
        ShellApplication::deliverLogged([]() -> bool { throw std::runtime_error("处理失败"); }));
    EXPECT_FALSE(ShellApplication::deliverLogged([]() -> bool { throw 7; }));
    auto log = app.shellLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(qelv::text::fromGbk(log[1]), "  未处理的异常：处理失败"); // the log is GBK
    EXPECT_EQ(qelv::text::fromGbk(log[3]), "  未处理的异常");
}
