#pragma once

// The months of the business tests' agent with the bureau test server (demo answers) behind the
// exchange (uploads, feedback, back-entry months): an application folder for it, the agent's data
// as the folder sets them, and what a declaration's state reads.

#include "declared_months.h"

#include "qelv/bureau/server.h"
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

    qelv::tolvar::test::AppFolder app;
    qelv::bureau::Server bureau;
};

} // namespace business
