// The start-up sequence InitSubApp runs, and the basic one it runs until the full sequence is
// installed.

#include "internal.h"

#include "qelv/core/datavo.h"
#include "qelv/core/globalunit.h"
#include "qelv/paramstore/openwindow.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/switchyard/switchyard.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/businhelpers.h"
#include "qelv/wisterly/module.h"

namespace qelv::wisterly {

namespace ps = qelv::paramstore;
namespace sy = qelv::switchyard;

namespace {

StartUpSequence &installed()
{
    static StartUpSequence sequence;
    return sequence;
}

std::string bagText(TDataVO *bag, const char *key)
{
    return bag ? bag->getStringParameter(key, "") : std::string();
}

// The current agent: the row of kjywrxxb with the company's tax number, registered first when
// there is none.
bool loadAgent(std::string &reason)
{
    TDataVO *company = sy::GetCompanyInfoVO();
    TDataVO *user = sy::GetUserInfoVO();
    ps::gsQYID = bagText(company, "QYID");
    ps::gsXZQH = bagText(company, "XZQHDM");
    ps::gsCurrentEnterpriseSwdjzh = bagText(company, "QYSBH");
    ps::gsOperatorID = bagText(user, "CZY_DM");
    ps::gsOperatorName = bagText(user, "CZY_MC");
    std::string ym;
    sy::GetCurrentAccountantYM(ym);
    ps::gsAccountantYM = ym;

    tabula::Query q;
    if (!tabula::ExecADOQuery("SELECT kjywrbm, kjywrmc FROM kjywrxxb WHERE nsrsbh = ?", q, true,
                              {ps::gsCurrentEnterpriseSwdjzh.get()})) {
        reason = "查询扣缴义务人信息出错：" + tabula::lastError();
        return false;
    }
    if (q.eof()) {
        std::string msg;
        if (!ps::OpenWindow(msg)) {
            reason = msg.empty() ? "没有登记当前企业的扣缴义务人信息，不能进入本系统。" : msg;
            return false;
        }
    } else {
        ps::gsCurrentEnterpriseId = q.field("kjywrbm").toString();
        ps::gsCurrentEnterpriseName = q.field("kjywrmc").toString();
    }

    ps::gsSDYF = ym;
    std::string current;
    sy::GetCurrentYM(current);
    ps::gsDQYF = current;
    tabula::Query c;
    const bool selfCheck =
        tabula::ExecADOQuery("SELECT count(*) as count1 FROM sbzb WHERE kjywrbm = ? AND sbyf = ? "
                             "AND sblx = 2",
                             c, true, {ps::gsCurrentEnterpriseId.get(), ym}) &&
        !c.eof() && c.field("count1").toInt() > 0;
    ps::gsCBBZ = selfCheck ? 2 : 0;
    return true;
}

} // namespace

StartUpSequence setStartUpSequence(StartUpSequence sequence)
{
    StartUpSequence previous = std::move(installed());
    installed() = std::move(sequence);
    return previous;
}

bool BasicStartUp(std::string &reason)
{
    ps::gsCurrentEnterpriseId = "";
    ps::gsCurrentEnterpriseName = "";
    ps::gsCurrentEnterpriseSwdjzh = "";
    tolvar::InitGlobalVar();
    if (!ps::gbSysInitResult) {
        reason = ps::GetLastErrMsg(ps::glLastErrorCode);
        return false;
    }
    return loadAgent(reason);
}

// Used by InitSubApp.
bool runStartUp(std::string &reason)
{
    const StartUpSequence &sequence = installed();
    return sequence ? sequence(reason) : BasicStartUp(reason);
}

} // namespace qelv::wisterly
