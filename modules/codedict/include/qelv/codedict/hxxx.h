#pragma once

// The withholding agent's registration data between the local table kjywrxxb and the company
// manager: one record (TEnInfo) read from the agent's row, turned into the bags "QYDSXX" (the
// agent's local-tax data) and "QYJCXX" (the company's basic data) that the company manager
// (Rollcall) keeps, and the check that the company bag holds a "QYDSXX" of the local agent.
//
// The agent is ParamStore's gsCurrentEnterpriseId; the company is the shell's company bag
// (Switchyard's GetCompanyInfoVO). Statements run through Tabula with bound values. No routine
// shows anything: each reports by its result and, where it has one, Msg.

#include "qelv/codedict/global.h"
#include "qelv/core/currency.h"

#include <string>

namespace qelv {
class TDataVO;
}

namespace qelv::codedict {

struct TEnInfo
{
    std::string kjywrbm; // agent code
    std::string kjywrmc; // agent name
    std::string dz;      // address
    std::string yzbm;    // postal code
    std::string dh;      // telephone
    std::string dzxx;    // e-mail address
    std::string cwfzr;   // person in charge of finance
    std::string frdb;    // legal representative
    std::string zgswjg;  // competent tax authority code
    std::string nsrsbh;  // taxpayer identification number
    std::string hy;      // industry code
    std::string djzclx;  // registration type code
    Currency gsgbze;     // share capital
    std::string zgswjgmc;
    std::string sfss; // listed-company flag ("0": the shareholder group row is kept)
};
using PEnInfo = TEnInfo *;

// Empties every field; nothing for a null record.
QELV_CODEDICT_EXPORT void InitPEnInfo(PEnInfo Info);
// Fills the record from the agent's row (every field empty and the amount 0 without a row).
// False when no agent is set, the record is null or the query fails.
QELV_CODEDICT_EXPORT bool BuildKjywrxx(PEnInfo Info);
// Builds "QYDSXX" from the record and hands it to the company manager. False with
// "回写地税信息失败！" when it refuses, "回写地税信息时发生异常！" on an exception.
QELV_CODEDICT_EXPORT bool BuildQydsxxVO(PEnInfo Info, std::string &Msg);
// Builds "QYJCXX" likewise ("回写企业信息失败！", "回写企业信息时发生异常！").
QELV_CODEDICT_EXPORT bool BuildQyjcxxVO(PEnInfo Info, std::string &Msg);
// Makes sure the company bag holds a "QYDSXX" whose agent code is the local row's: builds and
// hands both bags to the company manager when there is none, then compares the codes.
QELV_CODEDICT_EXPORT bool DealwithDsxxKjywrbm(std::string &Msg);

// The bags as they are handed over (the caller owns them); exposed for the start-up's checks.
QELV_CODEDICT_EXPORT void FillQydsxx(const TEnInfo &Info, TDataVO &Bag);
QELV_CODEDICT_EXPORT void FillQyjcxx(const TEnInfo &Info, TDataVO &Bag);

} // namespace qelv::codedict
