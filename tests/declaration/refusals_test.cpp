// The bureau refusing each fetch and download, and the payment, through Tolvar's entry, the
// transport component and the bureau test server, on SQLite and MariaDB: under one of its error
// codes, with its result or with the code alone, the operation answers false, the first line of
// its result says it failed, the bureau's text follows and the database stays as it was. The
// bureau's result under a code that is not an error stays the answer it was.

#include "exchange_fixture.h"

#include "qelv/bureau/server.h"
#include "qelv/tolvar/combuisin.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qelv;
using namespace qelv::decltest;
using qelv::bureau::Server;

namespace {

struct Exchanged
{
    int code;
    // The first line of the result when the operation fails; empty where the operation has no
    // texts of its own (the bureau's text comes first).
    std::string failed;
    // Under the bureau's result with a code that is not an error: what the operation answers
    // and the first line of its result.
    bool okUnderResult;
    std::string underResult;
};

const Exchanged kExchanges[] = {
    {6001, "“下载局端证书信息”操作出错。", true, "“下载局端证书信息”操作完成。"},
    {6002, "“下载扣缴义务人信息”操作出错。", true, "“下载扣缴义务人信息”操作完成。"},
    {6004, "“下载公告信息”操作出错。", true, "“下载公告信息”操作完成。"},
    {6011, "", true, ""},
    {6021, "“下载系统配置信息”操作出错：", true, "“下载系统配置信息”操作完成。"},
    {6022, "“获取申报反馈信息”操作出错。", true, "“获取申报反馈”操作完成。"},
    {6024, "“获取反馈信息”操作出错。", true, "“获取反馈”操作完成。"},
    // The bureau's own result applies nothing: reported as done, answered false.
    {6025, "“获取行政处罚决定书”操作出错。", false, "“获取行政处罚决定书”操作完成。"},
    {6026, "“获取滞纳金”操作出错。", true, "“获取滞纳金”操作完成。"},
    // Only an acceptance pays.
    {6027, "“税款缴纳”操作出错。", false, "“税款缴纳”操作出错。"},
};

class RefusedExchanges : public ExchangeTest
{
protected:
    RefusedExchanges()
        : ExchangeTest("[6022]\nActionType=1\nHasBody=1\nIsCompress=1\nIsCrypt=0\nIsBSDownLoad=0\n"
                       "[6024]\nActionType=1\nHasBody=1\nIsCompress=1\nIsCrypt=0\nIsBSDownLoad=0\n"
                       "[6025]\nActionType=1\nHasBody=0\nIsCompress=0\nIsCrypt=0\nIsBSDownLoad=0\n"
                       "[6026]\nActionType=1\nHasBody=1\nIsCompress=1\nIsCrypt=0\nIsBSDownLoad=0\n"
                       "[6027]\nActionType=1\nHasBody=1\nIsCompress=1\nIsCrypt=0\nIsBSDownLoad=0\n",
                       false)
    {}

    void SetUp() override
    {
        ExchangeTest::SetUp();
        if (!ready())
            return;
        // Sent and accepted, waiting for its feedback; a tax and a fine to pay.
        db->con->execute("UPDATE sbzb SET sbbz = 1, sbfk = 1, sblx = 0, sbcs = 1, slxh = 'SL1'");
        for (const auto &[zsxm, zspm, sksx, jkzt] :
             {std::tuple{"05", "0101", "10", 2}, std::tuple{"06", "9901", "30", 0}})
            db->con->execute(
                "INSERT INTO JKMXXX (WYSBH, SBBH, ZSXM_DM, ZSPM_DM, SKSSQ_S, SKSSQ_Z, SDYF, "
                "KJYWRBM, SJYNSE, BCJNJE, SKSX, JKZT) "
                "VALUES (?, 'SB1', ?, ?, '20261101', '20261130', '202611', ?, 50, 50, ?, ?)",
                {kWysbh, zsxm, zspm, kAgent, sksx, jkzt});
    }

    // Every row of every table, each table's rows sorted.
    std::vector<std::string> snapshot() const
    {
        std::vector<std::string> all;
        for (const std::string &table : db->con->tables()) {
            all.push_back("-- " + table);
            std::vector<std::string> rows;
            for (conduit::Query q = db->con->query("SELECT * FROM " + table); !q.eof(); q.next()) {
                std::string row;
                for (int i = 0; i < q.fieldCount(); ++i)
                    row += (i ? "|" : "") + q.field(i).toString();
                rows.push_back(std::move(row));
            }
            std::sort(rows.begin(), rows.end());
            all.insert(all.end(), rows.begin(), rows.end());
        }
        return all;
    }
};

TEST_P(RefusedExchanges, EachReadsAsAFailureAndChangesNothing)
{
    QELV_REQUIRE_MARIADB(*db);
    const auto before = snapshot();
    const std::string errors[] = {"8001", "9001", "9002", "9999"};
    std::size_t n = 0;
    for (const Exchanged &op : kExchanges) {
        const std::string code = std::to_string(op.code);
        // Each operation under one of the error codes in turn, so the table meets them all.
        const std::string error = errors[n++ % std::size(errors)];
        for (const bool withResult : {true, false}) {
            SCOPED_TRACE(code + " refused with " + error + (withResult ? " and its result" : ""));
            server.setRefusal(code, withResult ? Server::Refusal::Result : Server::Refusal::Code,
                              error);
            std::string msg;
            EXPECT_FALSE(tolvar::wirelane(op.code, msg, kWysbh));
            const std::string bureau = withResult
                                           ? "局端服务器处理结果如下：\r\n[" + error +
                                                 "]局端拒绝受理该请求。"
                                           : "局端服务器返回错误，响应代码为[" + error + "]。";
            const std::string first = op.failed.empty() ? "" : op.failed + "\r\n";
            EXPECT_EQ(msg.rfind(first + bureau, 0), 0u) << msg;
            EXPECT_EQ(snapshot(), before);
        }
        server.setRefusal(code, Server::Refusal::None);
    }
}

TEST_P(RefusedExchanges, AResultUnderAnotherCodeStaysTheAnswer)
{
    QELV_REQUIRE_MARIADB(*db);
    const auto before = snapshot();
    for (const Exchanged &op : kExchanges) {
        const std::string code = std::to_string(op.code);
        SCOPED_TRACE(code);
        server.setRefusal(code, Server::Refusal::Result, "3001", "未查询到");
        std::string msg;
        EXPECT_EQ(tolvar::wirelane(op.code, msg, kWysbh), op.okUnderResult) << msg;
        const std::string first = op.underResult.empty() ? "" : op.underResult + "\r\n";
        EXPECT_EQ(msg.rfind(first + "局端服务器处理结果如下：\r\n[3001]未查询到", 0), 0u) << msg;
        EXPECT_EQ(snapshot(), before);
        server.setRefusal(code, Server::Refusal::None);
    }
}

INSTANTIATE_TEST_SUITE_P(Db, RefusedExchanges, ::testing::Values(Db::Sqlite, Db::Maria),
                         [](const auto &info) { return std::string(dbName(info.param)); });

} // namespace
