#pragma once

// The months of the business tests' agent with the bureau test server (demo answers) behind the
// exchange (uploads, feedback, back-entry months): an application folder for it, the agent's data
// as the folder sets them, and what a declaration's state reads.

#include "declared_months.h"

#include "qelv/bureau/server.h"
#include "qelv/core/gbk.h"
#include "qelv/testsupport/exchange.h"
#include "qelv/tolvar/combuisin.h"

#include <fstream>

namespace business {

class BureauMonths : public DeclaredMonths
{
protected:
    void SetUp() override
    {
        DeclaredMonths::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        for (const char *code : {"6012", "6013", "6022"})
            std::ofstream(app.dir + "Action.ini", std::ios::app)
                << "[" << code
                << "]\nActionType=1\nHasBody=1\nIsCompress=1\nIsCrypt=0\nIsBSDownLoad=0\n";
        std::string error;
        ASSERT_TRUE(bureau.loadAnswers(qelv::testsupport::sourceDir() + "/tests/bureau/demo", &error))
            << error;
        ASSERT_TRUE(bureau.start(&error)) << error;
        app.setServer({"127.0.0.1", bureau.port(), "bureau"});
        app.ini("HTTP", "URL", bureau.url("/ok"));
        // The folder set its own agent and month.
        ps::gsCurrentEnterpriseId = kAgent;
        ps::gsCurrentEnterpriseName = "北京示例科技有限公司";
        ps::gsCurrentEnterpriseSwdjzh = "91110108MA0000001X";
        ps::gsAccountantYM = kMonth;
        ps::gsOperatorID = "001";
        con->execute("INSERT INTO kjywrxxb (kjywrbm, kjywrmc, nsrsbh, zgswjgmc, sfss) VALUES "
                     "(?, ?, ?, ?, '1')",
                     {kAgent, "北京示例科技有限公司", "91110108MA0000001X", "海淀区税务局"});
    }
    void TearDown() override
    {
        bureau.stop();
        DeclaredMonths::TearDown();
    }

    // sbbz, sbfk, kkfk, sblx and sbcs of a declaration.
    std::string state(const std::string &wysbh)
    {
        const qelv::conduit::Query q = con->query(
            "SELECT sbbz, sbfk, kkfk, sblx, sbcs FROM sbzb WHERE kjywrbm = ? AND wysbh = ?",
            {kAgent, wysbh});
        if (q.eof())
            return "none";
        std::string s;
        for (const char *c : {"sbbz", "sbfk", "kkfk", "sblx", "sbcs"})
            s += (s.empty() ? "" : " ") + q.field(c).toString();
        return s;
    }
    int pastRow(const std::string &month) const
    {
        for (std::size_t i = 0; i < mainPage->past().size(); ++i)
            if (mainPage->past()[i].month == month)
                return static_cast<int>(i);
        return -1;
    }

    // The main page's rows of the month, chosen.
    void choose(const std::vector<qelv::wisterly::PageRow> &rows, const char *month, bool past)
    {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].month == month) {
                past ? mainPage->clickPast(static_cast<int>(i))
                     : mainPage->clickCurrent(static_cast<int>(i));
                return;
            }
        ADD_FAILURE() << month << " is not listed";
    }
    // March's self-check started on the main page and chosen in the current-period list.
    void startMarchSelfCheck()
    {
        mainPage->RefreshPage();
        choose(mainPage->past(), kEarlier, true);
        ASSERT_TRUE(mainPage->selfCheckEnabled());
        mainPage->startSelfCheck();
        choose(mainPage->current(), kEarlier, false);
        ASSERT_EQ(work().sdyf, kEarlier);
        ASSERT_TRUE(work().selfCheck());
    }
    // The self-check chosen in the past list and cancelled on the main page.
    void cancelMarchSelfCheck()
    {
        mainPage->RefreshPage();
        choose(mainPage->past(), kEarlier, true);
        ASSERT_TRUE(mainPage->cancelEnabled());
        mainPage->cancel();
        EXPECT_EQ(told.back(), "撤销成功！");
    }
    // May sent as the main page's 网络申报 sends it: prepared where the exchange builds it,
    // the progress pair saying meanwhile that it prepares and cannot count. Whether the bureau
    // took it.
    bool declareMay(std::string &msg)
    {
        tally::Declaration may;
        EXPECT_TRUE(tally::ReadDeclaration(*con, kAgent, kMonth, may));
        const tally::UploadPreparation prepare = tally::MonthUploadPreparation(con, work(), kMonth);
        bool prepared = false;
        const bool sent = qelv::tolvar::wirelane(
            6012, msg, may.wysbh, [&](std::string &wysbh, std::string &reason) {
                EXPECT_EQ(ps::giPCurrentPos.load(), ps::kPBusy);
                EXPECT_EQ(ps::gsPCurrentMsg.get(), "正在准备“申报数据请求”...");
                prepared = prepare(wysbh, reason);
                return prepared;
            });
        EXPECT_TRUE(prepared) << msg;
        return sent;
    }
    // The text of the first file whose name starts with prefix of those the bureau received
    // last (it keeps them when told to); empty when there is none.
    std::string receivedFile(const std::string &prefix) const
    {
        for (const auto &[name, bytes] : bureau.lastReceived().files)
            if (name.starts_with(prefix))
                return qelv::text::fromGbk(bytes);
        return {};
    }

    qelv::tolvar::test::AppFolder app;
    qelv::bureau::Server bureau;
};

} // namespace business
