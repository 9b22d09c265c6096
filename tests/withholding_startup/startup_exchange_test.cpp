// The start-up exchange of the withholding sub-application through the real exchange entry: the
// bureau test server is tested and asked for the update list, the agent's data and the feedback
// of the accounting month's open declaration, one task after another in the progress window;
// the answers are applied to the local database, their texts shown in the result window, and the
// status bar names the company.

#include "qelv/bureau/server.h"
#include "qelv/conduit/database.h"
#include "qelv/conduit/schema.h"
#include "qelv/core/datavo.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/framemessages.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/platform/messagebus.h"
#include "qelv/tabula/tabula.h"
#include "qelv/testsupport/exchange.h"
#include "qelv/testsupport/uiscript.h"
#include "qelv/tolvarui/progressunit.h"
#include "qelv/tolvarui/resultinfo.h"
#include "qelv/wisterly/businCOM.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>

namespace ps = qelv::paramstore;
using namespace qelv;
using namespace qelv::tolvar::test;
using qelv::tolvar::f_ProgressUnit::Tfrm_Progress;
using qelv::tolvar::f_ResultDisplay::Tfrm_Result;

namespace {

const std::string kAgent = "110105000000001";
const std::string kDeclaration = "110105000000001202611000001";

std::string sourceDir()
{
    const char *s = std::getenv("QELV_SOURCE_DIR");
    return s ? s : ".";
}

class StartUpExchange : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app();
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
        folder.setServer({"127.0.0.1", server.port(), "bureau"});
        writeFile(folder.dir + "Action.ini",
                  readFile(folder.dir + "Action.ini") +
                      "[6022]\nActionType=1\nHasBody=1\nIsCompress=1\nIsCrypt=0\nIsBSDownLoad=0\n");

        conduit::ConnectParams params;
        params.dbType = "SQLITE";
        params.path = folder.dir + "local.db";
        con = conduit::Connection::open(params);
        conduit::Catalogue::load(sourceDir() + "/data/schema").create(*con);
        con->execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, sbfk, kkfk, sblx, sbcs) "
                     "VALUES (?, ?, '202611', 1, 5, 0, 0, 1)",
                     {kAgent, kDeclaration});
        tabula::setConnection(con);

        // The shell: the company, feedback at start-up, the status bar's prefix and panel.
        company.setStringParameter("QYSBH", "110105000000001");
        company.setStringParameter("QYMC", "测试扣缴单位");
        sysConfig.setObjectParameter("StatusBar",
                                     new TStringList({"CompanyStatusPromt=当前企业："}));
        userConfig.setObjectParameter("RunParameter", new TStringList({"GetFKAtStartup=1"}));
        auto &shell = keystone::shellState();
        shell.gsCompanyInfoVO = &company;
        shell.gsSysConfigVO = &sysConfig;
        shell.gsUserConfigVO = &userConfig;
        frame = platform::MessageBus::instance()
                    .registerReceiver(keystone::kMainFrameClass,
                                      [this](platform::WindowHandle,
                                             const platform::WindowMessage &m) {
                                          if (m.id == platform::kWmCopyData &&
                                              m.copyData->code == keystone::FM_STATUSTEXT)
                                              status.push_back(m.copyData->text());
                                          return std::int64_t(0);
                                      });
    }

    void TearDown() override
    {
        platform::MessageBus::instance().unregisterReceiver(frame);
        auto &shell = keystone::shellState();
        shell.gsCompanyInfoVO = nullptr;
        shell.gsSysConfigVO = nullptr;
        shell.gsUserConfigVO = nullptr;
        tabula::setConnection(nullptr);
    }

    // Runs the start-up exchange, closing its result window.
    void run(wisterly::TBCOM &exchange)
    {
        Script script(60000);
        script
            .when([] { return window<Tfrm_Progress>(); },
                  [&] { captions.push_back(window<Tfrm_Progress>()->windowTitle().toStdString()); })
            .when([] { return window<Tfrm_Result>(); },
                  [&] {
                      results = window<Tfrm_Result>()->ReInfo->toPlainText();
                      resultCaption = window<Tfrm_Result>()->windowTitle();
                      click(window<Tfrm_Result>()->sbtnClose);
                  });
        exchange.Run();
        EXPECT_TRUE(script.finished());
    }

    int value(const std::string &sql, const conduit::Params &params = {})
    {
        return static_cast<int>(con->query(sql, params).field(0).toInt());
    }

    AppFolder folder; // agent 110105000000001, accounting month 202611
    bureau::Server server;
    std::shared_ptr<conduit::Connection> con;
    TDataVO company, sysConfig, userConfig;
    platform::WindowHandle frame{};
    std::vector<std::string> status;
    std::vector<std::string> captions;
    QString results, resultCaption;
};

TEST_F(StartUpExchange, UpdateListAgentDataAndFeedbackFromTheBureau)
{
    wisterly::TBCOM exchange(false);
    run(exchange);

    EXPECT_TRUE(ps::gbNetConnected.load());
    EXPECT_EQ(captions, std::vector<std::string>{"数据通讯"});
    EXPECT_EQ(exchange.Declarations(), std::vector<std::string>{kDeclaration});
    const auto texts = exchange.ResultTexts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(resultCaption, "数据通讯结果信息");
    for (const std::string &t : texts)
        EXPECT_TRUE(results.contains(QString::fromStdString(t).replace("\r\n", "\n").trimmed()))
            << t;
    // What the answers changed: the configuration documents, the agent's row, the feedback.
    EXPECT_GT(value("SELECT COUNT(*) FROM pzb WHERE kjywrbm = ?", {kAgent}), 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM kjywrxxb WHERE kjywrbm = ?", {kAgent}), 1);
    EXPECT_EQ(value("SELECT sbfk FROM sbzb WHERE wysbh = ?", {kDeclaration}), 3);
    EXPECT_EQ(status, std::vector<std::string>{"1|当前企业：[110105000000001]测试扣缴单位"});
}

// The bureau refusing every exchange with its result under an error code: each text says first
// that its download failed, nothing is applied, and the agent's download, having failed, leaves
// the status bar alone.
TEST_F(StartUpExchange, RefusedDownloadsCountAsFailed)
{
    for (const char *code : {"6021", "6002", "6022"})
        server.setRefusal(code, bureau::Server::Refusal::Result, "9001");
    wisterly::TBCOM exchange(false);
    run(exchange);

    std::vector<std::string> first;
    for (const std::string &t : exchange.ResultTexts()) {
        first.push_back(t.substr(0, t.find("\r\n")));
        EXPECT_NE(t.find("[9001]局端拒绝受理该请求。"), std::string::npos) << t;
    }
    EXPECT_EQ(first, (std::vector<std::string>{"“下载系统配置信息”操作出错：",
                                               "“下载扣缴义务人信息”操作出错。",
                                               "“获取申报反馈信息”操作出错。"}));
    EXPECT_EQ(value("SELECT COUNT(*) FROM pzb"), 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM kjywrxxb"), 0);
    EXPECT_EQ(value("SELECT sbfk FROM sbzb WHERE wysbh = ?", {kDeclaration}), 5);
    EXPECT_EQ(status, std::vector<std::string>());
}

} // namespace
