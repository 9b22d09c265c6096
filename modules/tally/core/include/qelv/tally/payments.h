#pragma once

// What the payment pages list from the bureau's answers: the payment rows still open (from the
// deduction feedback, penalty fines and late fees), the late-fee rows, and the penalty
// decisions; and which declarations a penalty fetch asks about.

#include "qelv/core/currency.h"
#include "qelv/tally/global.h"
#include "qelv/tally/declaring.h"

#include <string>
#include <vector>

namespace qelv::conduit {
class Connection;
}

namespace qelv::tally {

// Payment states (JKZT) and kinds (SKSX) as the exchange writes them: a fine or a late fee to
// be paid, nothing to pay (the deduction feedback's amount to pay is 0), an amount to pay (it
// is not 0), paid.
inline constexpr int kUnpaid = 0;
inline constexpr int kNothingToPay = 1;
inline constexpr int kAmountToPay = 2;
inline constexpr int kPaid = 3;
inline constexpr const char *kLateFeeKind = "40";
// Levy item detail codes (ZSPM_DM) of the late fee and the fine.
inline constexpr const char *kLateFeeItem = "9900";
inline constexpr const char *kFineItem = "9901";

struct QELV_TALLYCORE_EXPORT PaymentRow
{
    std::string wysbh;
    std::string zsxm; // levy item
    std::string zspm; // levy sub-item
    std::string sdyf;
    std::string period; // "yyyymmdd-yyyymmdd"
    std::string sksx;   // kind: 10 tax, 30 fine, 40 late fee
    Currency due;       // sjynse
    Currency toPay;     // bcjnje
    int lateDays = 0;   // znts
    int jkzt = 0;
    std::string deadline; // jkqx

    // "税款", "罚款", "滞纳金" or the code.
    std::string kindText() const;
    // "未缴款" (0 and 2), "无需缴款", "已缴款" or the code.
    std::string stateText() const;
};

// The agent's open payment rows (states 0 and 2), by month.
QELV_TALLYCORE_EXPORT std::vector<PaymentRow> OpenPayments(conduit::Connection &con,
                                                          const std::string &agent);
// Every late-fee row of the agent, paid or not, by month.
QELV_TALLYCORE_EXPORT std::vector<PaymentRow> LateFees(conduit::Connection &con,
                                                      const std::string &agent);

struct QELV_TALLYCORE_EXPORT PenaltyDecision
{
    std::string number; // wsbh_cfjds
    std::string wysbh;
    std::string office; // swjg_mc
    std::string offence;
    std::string basis;
    Currency fine;
    std::string date;
    int clzt = 0;
};

QELV_TALLYCORE_EXPORT std::vector<PenaltyDecision> PenaltyDecisions(conduit::Connection &con,
                                                                   const std::string &agent);
// The declarations a penalty fetch asks about: the declared ones in a penalty case, else the
// agent's latest declared one.
QELV_TALLYCORE_EXPORT std::vector<DeclarationRow> PenaltyCandidates(conduit::Connection &con,
                                                                   const std::string &agent);

} // namespace qelv::tally
