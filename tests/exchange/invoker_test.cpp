// The late-bound wrapper of the transport component: a call the component refuses comes back as
// a failed call, which the exchange reports as a transport failure.

#include "qelv/tolvar/invoker.h"

#include "qelv/testsupport/exchange.h"

#include <gtest/gtest.h>

using namespace qelv;
using namespace qelv::tolvar;

namespace {

std::string transportLibrary()
{
    return std::string(std::getenv("QELV_BIN_DIR")) + "/Wirelane.dll";
}

} // namespace

TEST(TransportInvoker, RefusedCallsAndMissingServers)
{
    test::AppFolder app;
    {
        // Without Init the component refuses PostData: a failed call, response and code kept.
        THttpClientInvoker invoker("<CONFIG/>", transportLibrary(), "Wirelane.HttpImpl", false);
        EXPECT_EQ(invoker.errorId(), 0);
        Variant response("kept");
        int code = 7;
        EXPECT_FALSE(invoker.PostData("<SENDER>x</SENDER>", response, code));
        EXPECT_EQ(response, Variant("kept"));
        EXPECT_EQ(code, 7);
    }
    {
        THttpClientInvoker invoker("<CONFIG/>", transportLibrary(), "Wirelane.Missing", true);
        EXPECT_EQ(invoker.errorId(), 1004005);
        EXPECT_FALSE(invoker.ready());
    }
    {
        THttpClientInvoker invoker("<CONFIG/>", app.dir + "Nothing.dll", "Wirelane.HttpImpl", true);
        EXPECT_EQ(invoker.errorId(), 1004004);
        Variant response;
        int code = 0;
        EXPECT_FALSE(invoker.PostData("x", response, code));
        EXPECT_FALSE(invoker.TestConnected("http://127.0.0.1:1/"));
    }
}
