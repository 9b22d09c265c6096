// A data-communication task list end to end: two tasks call the exchange entry against the
// bureau test server while the progress window shows what the exchange and the transport
// report; the collected result texts then go to the result window.

#include "qelv/bureau/server.h"
#include "qelv/conduit/database.h"
#include "qelv/conduit/schema.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/tabula/tabula.h"
#include "qelv/testsupport/exchange.h"
#include "qelv/testsupport/uiscript.h"
#include "qelv/tolvar/combuisin.h"
#include "qelv/tolvarui/progressunit.h"
#include "qelv/tolvarui/resultinfo.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>

#include <atomic>

namespace ps = qelv::paramstore;
using namespace qelv;
using namespace qelv::tolvar::f_ProgressUnit;
using namespace qelv::tolvar::test;
using qelv::tolvar::f_ResultDisplay::Tfrm_Result;

namespace {

const std::string kAgent = "110105000000001";

std::string sourceDir()
{
    const char *s = std::getenv("QELV_SOURCE_DIR");
    return s ? s : ".";
}

// What one refresh of the window showed.
struct Sample
{
    int sub;
    bool busy; // the sub gauge showed no figure: the work could not count
    int main;
    std::string text;
    std::string mainText;
};

TEST(ProgressEndToEnd, TwoExchangesShowTheTransportsProgressThenTheirResults)
{
    app();
    AppFolder folder;
    ps::giPCurrentPos = 0;
    ps::gsPCurrentMsg = std::string();
    // Each answer waits until the window has shown its task's transfer awaiting the answer.
    const std::string transfer = "数据传输中，请稍侯...\n已完成";
    std::atomic<bool> transferShown[2] = {false, false};
    bureau::Server server;
    server.setAnswerGate([&] {
        const int task = server.lastReceived().field("ACTION_CODE") == "6002" ? 1 : 0;
        waitOn([&] { return transferShown[task].load(); });
    });
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    folder.setServer({"127.0.0.1", server.port(), "bureau"});

    conduit::ConnectParams params;
    params.dbType = "SQLITE";
    params.path = folder.dir + "local.db";
    std::shared_ptr<conduit::Connection> con = conduit::Connection::open(params);
    conduit::Catalogue::load(sourceDir() + "/data/schema")
        .create(*con, {"PZB", "KJYWRXXB", "JKZHXX"});
    tabula::setConnection(con);

    const auto gui = std::this_thread::get_id();
    struct Outcome
    {
        bool ok = false;
        bool offGui = false;
        std::string msg;
    };
    Outcome config, agent;
    auto exchange = [gui](int code, Outcome &out) {
        return [gui, code, &out] {
            out.offGui = std::this_thread::get_id() != gui;
            out.ok = tolvar::wirelane(code, out.msg, std::string());
        };
    };
    TTask download("下载系统配置信息", exchange(6021, config));
    TTask agentInfo("下载扣缴义务人信息", exchange(6002, agent));
    TTaskList list("数据通讯", false, true, false);
    list.AddTask(download);
    list.AddTask(agentInfo);

    std::vector<Sample> samples;
    Script script(60000);
    script.when([] { return window<Tfrm_Progress>(); },
                [&] {
                    Tfrm_Progress *form = window<Tfrm_Progress>();
                    // Connected after the window's own refresh, so each sample sees what it showed.
                    auto sample = [&, form] {
                        samples.push_back({form->GaugeSub->value(), form->GaugeSub->maximum() == 0,
                                           form->GaugeMain->value(),
                                           form->lblSub->text().toStdString(), form->MainText()});
                        const Sample &s = samples.back();
                        if (s.text.rfind(transfer, 0) == 0 && s.busy)
                            transferShown[s.main >= 100 ? 1 : 0] = true;
                    };
                    QObject::connect(form->tmrDisplay, &QTimer::timeout, form, sample);
                    // And what it showed when it closed.
                    QObject::connect(form, &QDialog::finished, form, sample);
                });
    list.Excute();
    tabula::setConnection(nullptr);
    EXPECT_TRUE(script.finished());
    ASSERT_TRUE(config.ok) << config.msg;
    ASSERT_TRUE(agent.ok) << agent.msg;
    EXPECT_TRUE(config.offGui);
    EXPECT_TRUE(agent.offGui);
    EXPECT_EQ(con->query("SELECT COUNT(*) FROM pzb WHERE kjywrbm = ?", {kAgent}).field(0).toInt(),
              3);
    EXPECT_EQ(con->query("SELECT COUNT(*) FROM kjywrxxb").field(0).toInt(), 1);

    // Every position shown is the exchange's own (50, 100, or busy while it prepares or applies
    // the answer) or the transport's (20 to 90, busy while the answer is awaited); while each
    // answer was awaited the window showed the transfer busy, in its task's hundred.
    bool transferOf[2] = {false, false};
    for (const Sample &s : samples) {
        EXPECT_TRUE(s.busy || s.sub == 0 || s.sub == 50 || s.sub == 100 ||
                    (s.sub >= 20 && s.sub <= 90))
            << s.sub << " " << s.text;
        if (s.text.rfind(transfer, 0) == 0) {
            const bool first = s.mainText.find("[下载系统配置信息]正在处理") != std::string::npos;
            const bool second = s.mainText.find("[下载扣缴义务人信息]正在处理") !=
                                std::string::npos;
            EXPECT_EQ(s.main, (s.busy ? 0 : s.sub) + (second ? 100 : 0)) << s.mainText;
            transferOf[0] = transferOf[0] || (first && s.busy);
            transferOf[1] = transferOf[1] || (second && s.busy);
        }
    }
    EXPECT_TRUE(transferOf[0]);
    EXPECT_TRUE(transferOf[1]);
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(samples.back().main, 200);
    EXPECT_EQ(samples.back().mainText, "总进度信息：\r\n所有任务处理完毕！");

    // The module shows the collected result texts.
    QString shown;
    Script results;
    results.when([] { return window<Tfrm_Result>(); },
                 [&] {
                     shown = window<Tfrm_Result>()->ReInfo->toPlainText();
                     click(window<Tfrm_Result>()->sbtnClose);
                 });
    tolvar::f_ResultDisplay::ShowResultInfo(config.msg + "\r\n" + agent.msg, "", false);
    EXPECT_TRUE(results.finished());
    EXPECT_TRUE(shown.startsWith("“下载系统配置信息”操作完成。\n")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("\n“下载扣缴义务人信息”操作完成。\n")) << shown.toStdString();
    EXPECT_EQ(shown.count(QString(66, u'*')), 2);
}

} // namespace
