#pragma once

// What a month's declaration sends, prepared from the month's records before the exchange
// builds its files: the withholding report lines (kjsdsbgb, one per payee and income item of
// every detail table filed with the month), the declaration number on those detail rows, and the
// file types the declaration lists. Also which
// declarations wait for the bureau's feedback, and the lists the payment pages show.

#include "qelv/core/currency.h"
#include "qelv/tally/global.h"
#include "qelv/tally/workmonth.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qelv::conduit {
class Connection;
}

namespace qelv::tally {

struct QELV_TALLYCORE_EXPORT PreparedDeclaration
{
    std::string wysbh;
    std::string sbyf;
    int lines = 0; // withholding report lines written
    Currency tax;  // their tax to withhold
};

// Prepares the declaration of month sbyf (the month has one made when it has none: a month
// without income declares nothing due). In one transaction: replaces the declaration's report
// lines (those that would be written again as they stand are kept, so that preparing a month
// whose rows did not change since writes none), sets its number on the detail rows it files and
// lists the taxpayer files (2, and 20 when foreign persons are among their people) as changed. The taxpayer rows are not written:
// the taxpayer files list the people of the month, with income or without, and those the lines
// of other months need, each by his row valid in the line's month. A self-check's own
// declaration (sblx 2) files the month's self-check rows alone; a correction (sblx 1) keeps the
// self-check lines of earlier months its month was accepted with.
// False with reason when the month's declaration is sent already, when the month is later than
// the accounting month, when a row's person is not a taxpayer valid in the row's month (the
// person, month and report named), or when a statement fails (nothing is changed then).
QELV_TALLYCORE_EXPORT bool PrepareMonthDeclaration(conduit::Connection &con, const WorkMonth &work,
                                                   const std::string &sbyf,
                                                   PreparedDeclaration &out, std::string &reason);

// The earlier income months whose self-check lines month sbyf's declaration d sends: those of
// the self-checks filed with it and not declared yet and, when d is a correction, those its month
// was accepted with (sent again). In order. Throws DbError.
QELV_TALLYCORE_EXPORT std::vector<std::string> SelfCheckMonthsSent(conduit::Connection &con,
                                                                  const std::string &agent,
                                                                  const std::string &sbyf,
                                                                  const Declaration &d);

// The question before month sbyf's declaration d is sent, naming what goes: the month's data
// (its correction) with the self-checks of SelfCheckMonthsSent, or those self-checks alone under
// a declaration of their own. Throws DbError.
QELV_TALLYCORE_EXPORT std::string DeclaringQuestion(conduit::Connection &con,
                                                    const std::string &agent,
                                                    const std::string &sbyf,
                                                    const Declaration &d);

// What an upload or export of declarations runs where the exchange builds them, inside the one
// transaction that builds the declarations and marks them sent (the exchange's
// DeclarationPrepare): wysbh holds the declaration numbers, one per line, and becomes the numbers
// prepared; false with the reason stops the exchange before anything is built.
using UploadPreparation = std::function<bool(std::string &wysbh, std::string &reason)>;

// For the upload of month sbyf's declaration (6012): the agent's save lock, held until the
// declaration is marked sent, so that a save of the agent's either comes before and is declared
// or waits and is refused as a save of a sent month; then PrepareMonthDeclaration on con, which
// must be the connection the exchange works on.
QELV_TALLYCORE_EXPORT UploadPreparation MonthUploadPreparation(
    std::shared_ptr<conduit::Connection> con, const WorkMonth &work, const std::string &sbyf);

// The same for the back-entry months' upload (6013) and export: the lock, then every listed
// declaration not sent yet prepared again from its month's rows (work as a back-entry work);
// sent ones (an exported pack exported again) stay as they are.
QELV_TALLYCORE_EXPORT UploadPreparation BackEntryUploadPreparation(
    std::shared_ptr<conduit::Connection> con, const WorkMonth &work);

// One declaration as the exchange pages list it.
struct QELV_TALLYCORE_EXPORT DeclarationRow
{
    std::string wysbh;
    std::string sbyf;
    int sbbz = 0;
    int sbfk = 0;
    int kkfk = 0;
};

// The declarations of month sbyf (the accounting month: the feedback request names it) that
// wait for the bureau's feedback: sent and not settled (no answer yet, accepted by the server,
// the bureau processing, a penalty case, or accepted with the deduction not known), back-entry
// states aside.
QELV_TALLYCORE_EXPORT std::vector<DeclarationRow> DeclarationsAwaitingFeedback(
    conduit::Connection &con, const std::string &agent, const std::string &sbyf);

// The numbers of the months' declarations that are not sent yet (back-entry months), in month
// order; a month with several declarations gives its current one.
QELV_TALLYCORE_EXPORT std::vector<DeclarationRow> MonthDeclarations(
    conduit::Connection &con, const std::string &agent, const std::vector<std::string> &months);

} // namespace qelv::tally
