#pragma once

// Exchange tests on both databases against the bureau test server: the Action.ini sections of
// the operations a test runs, the server keeping what it receives, and the fixture agent's
// month in the database.

#include "decl_fixture.h"

#include "qelv/bureau/server.h"
#include "qelv/core/gbk.h"
#include "qelv/testsupport/exchange.h"
#include "qelv/tolvar/combuisin.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>

namespace qelv::decltest {

class ExchangeTest : public ::testing::TestWithParam<Db>
{
protected:
    // actions: the operations' Action.ini sections; connectUrl: the server answers the
    // connection test at the [HTTP] URL.
    ExchangeTest(std::string actions, bool connectUrl)
        : m_actions(std::move(actions))
        , m_connectUrl(connectUrl)
    {}

    void SetUp() override
    {
        std::ofstream(app.dir + "Action.ini", std::ios::app) << m_actions;
        server.setKeepFiles(true);
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
        app.setServer({"127.0.0.1", server.port(), "bureau"});
        if (m_connectUrl)
            app.ini("HTTP", "URL", server.url("/ok"));
        db = std::make_unique<TestDb>(GetParam());
        if (!db->ok())
            return;
        setAgentGlobals();
        insertMonth(*db->con);
    }
    void TearDown() override
    {
        db.reset();
        server.stop();
    }

    // The month is in the database: a test's own set-up goes on.
    bool ready() const { return !HasFatalFailure() && db && db->ok(); }

    bool run(int code, std::string &msg) { return tolvar::wirelane(code, msg, kWysbh); }

    tolvar::test::AppFolder app;
    bureau::Server server;
    std::unique_ptr<TestDb> db;

private:
    std::string m_actions;
    bool m_connectUrl;
};

// The row of stars that closes an operation's message.
inline const std::string kStars(66, '*');

// The request number of a feedback fetch's answer.
inline const std::string kFetchQqid = "FK2026120100002";

// An answer file of the bureau test server's fixtures.
inline std::string fixture(const std::string &code, const std::string &name)
{
    return testsupport::readFile(sourceDir() + "/tests/bureau/fixtures/" + code + "/" + name);
}

// The head file of an answer (GBK bytes), with the bureau's error element ggcw if given.
inline std::string head(const std::string &qqid, const std::string &ggcw = {})
{
    return text::toGbk("<?xml version=\"1.0\" encoding=\"GBK\"?><SB_HEAD><QQID>" + qqid +
                       "</QQID>" + ggcw + "</SB_HEAD>");
}

} // namespace qelv::decltest
