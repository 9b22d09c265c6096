#pragma once

// The declared months of the business tests with the bureau test server answering the demo's
// answers (uploads, feedback, back-entry months) for the exchange's application folder, and the
// agent's record the declarations send.

#include "declared_months.h"

#include "qelv/bureau/server.h"
#include "qelv/testsupport/exchange.h"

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

    qelv::tolvar::test::AppFolder app;
    qelv::bureau::Server bureau;
};

} // namespace business
