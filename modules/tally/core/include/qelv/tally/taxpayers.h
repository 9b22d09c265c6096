#pragma once

// The agent's taxpayers as the taxpayer page keeps them: the rows of nsrjcxxzb valid in the work
// month (a row is valid from sdyf to bdyf), searched, added, changed and ended from a month.
// A foreign person (nationality other than China) is also kept in wjryjcxxb, version by version
// alongside.
//
// A change made in the work month W never rewrites the past: the row valid in W ends before W
// and a new version starts in W (in a self-check it covers W alone). Inside a correction or a
// self-check the version it replaces in W stays in the table as superseded (bdyf "000000",
// its own end month in ybdyf), in the form the engine's cancel brings back, and the rows it
// writes carry the work's income month (dqyf), by which that cancel finds and deletes them;
// see VersionEdit. Every save runs in one transaction, marks
// the taxpayer file of the month's declaration as changed, and is refused while that
// declaration is sent.
// A change or end is refused when another operator saved the row since the book read it
// (its save count gxcs), and an add when the document is registered meanwhile: the saves of an
// agent's books run one after the other (LockAgentBooks), so the document check sees them.

#include "qelv/tally/global.h"
#include "qelv/tally/workmonth.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qelv::tally {

inline constexpr const char *kChina = "156";

struct QELV_TALLYCORE_EXPORT Taxpayer
{
    std::int64_t id = 0; // nsrjcxxzb.ID; 0 for a new one
    std::string gh;      // staff number
    std::string xm;      // name
    std::string xmyw;    // name in Latin letters (foreign persons)
    std::string zzlx;    // identity document type (code)
    std::string zzhm;    // identity document number
    std::string gj;      // nationality (code)
    std::string xb;      // sex: "1" male, "2" female, empty unknown
    std::string csny;    // birth date "yyyy-mm-dd", empty unknown
    std::string dh;      // telephone
    std::string zz;      // address
    bool sfgd = false;   // shareholder or investor
    bool sfyzs = true;   // has a domicile in China
    std::string sdyf;    // valid from
    std::string bdyf;    // valid until ("999999" open)
    std::int64_t version = 0; // gxcs as read or last saved

    bool foreign() const { return !gj.empty() && gj != kChina; }
};

struct QELV_TALLYCORE_EXPORT FieldError
{
    std::string field; // column name in lower case ("zzhm")
    std::string text;
    bool reload = false; // clashes with a record the book has not read: load again
};

// The codes the form offers and checks: identity document types and countries (the module reads
// them from the code dictionaries). Empty lists refuse every code.
struct QELV_TALLYCORE_EXPORT TaxpayerCodes
{
    std::vector<std::string> idTypes; // codes, "-1" placeholder excluded
    std::vector<std::string> idTypeNames;
    std::vector<std::string> countries;
    std::vector<std::string> countryNames;
    std::string residentIdType; // 身份证

    // The names of codes; the code itself when it is not listed.
    std::string idTypeName(const std::string &code) const;
    std::string countryName(const std::string &code) const;
    // A document number as stored: a resident identity number's check character X however it
    // was typed (x); any other number as it is.
    std::string storedNumber(const std::string &zzlx, const std::string &zzhm) const;
};

// Checks a resident identity number: 18 characters, 17 digits and a check character (digit or
// X) by ISO 7064 MOD 11-2, with a valid birth date; or 15 digits with a valid birth date.
QELV_TALLYCORE_EXPORT bool ValidResidentId(const std::string &number);
// The birth date "yyyy-mm-dd" and the sex code ("1" male, "2" female) a valid resident identity
// number carries; false, changing nothing, for a number that is not valid.
QELV_TALLYCORE_EXPORT bool ResidentIdFacts(const std::string &number, std::string &birthDate,
                                           std::string &sex);

class QELV_TALLYCORE_EXPORT TaxpayerBook
{
public:
    TaxpayerBook(BusinessServices services, WorkMonth work, TaxpayerCodes codes);

    const WorkMonth &work() const { return m_work; }
    // Another work month (the operator's choice changed); load() reads it.
    void setWork(WorkMonth work) { m_work = std::move(work); }
    // Whether the book shows that work month as it stands now: the same month and kind, its
    // declaration as sent or unsent as when the book read it, and no change of any month's rows
    // noted since then (NoteRowsChanged: a taxpayer row spans months).
    bool shows(const WorkMonth &work) const;
    const TaxpayerCodes &codes() const { return m_codes; }

    // Reads the active taxpayers valid in the work month, in the order of staff numbers
    // (staffnumber.h). False with lastError() when the query fails.
    bool load();
    const std::vector<Taxpayer> &rows() const { return m_rows; }
    // Indexes of the rows whose name, Latin name, staff number or document number contains the
    // text (every row for an empty text); a resident identity number's check character matches
    // in either case.
    std::vector<int> search(const std::string &text) const;

    // Whether the month's declaration is sent: then every change is refused.
    bool readOnly() const { return m_readOnly; }
    const std::string &readOnlyText() const { return m_readOnlyText; }

    // Field by field, in form order; empty when the record may be saved. A sex or birth date
    // that contradicts a valid resident identity number is refused (the form fills both from
    // the number as it is entered).
    std::vector<FieldError> validate(const Taxpayer &t) const;

    // Adds a taxpayer valid from the work month; t.id becomes its row, t.zzhm the number as
    // stored (storedNumber). False with the field errors or lastError(). A document number is
    // another person's also when it differs from his in the case of the check character.
    bool add(Taxpayer &t, std::vector<FieldError> &errors);
    // Saves changes to the row t.id (valid in the work month) as a new version from the work
    // month. A number that differs from the row's in the case of the check character alone
    // stays as the row has it. The person's income rows of every month the new version covers
    // that is not declared yet (the work month's and those entered already for later months;
    // a declaration month whose current declaration is sent is declared) take his name,
    // document, staff number and nationality as saved, in the same transaction, and count a
    // save each; the rows of other months keep those of their own month's version (a
    // correction's cancel gives the later months' rows the person as he was again). In a
    // self-check the document of a person
    // with income declared in its month is refused: the self-check's rows add to those by it.
    bool update(Taxpayer &t, std::vector<FieldError> &errors);
    // Ends the row's validity: the taxpayer is not valid from month on (month from the row's
    // first month to its last; in a correction or a self-check the work month). Refused, with
    // the reports and months named, while the taxpayer has income from month on. The row is one the book read.
    bool endFrom(std::int64_t id, const std::string &month);

    const std::string &lastError() const { return m_error; }
    // Whether the last save was refused because another operator saved the record, or
    // registered its document, since the book read its rows: the page offers to load() again.
    bool conflict() const { return m_conflict; }

private:
    // One save: in one transaction on the month's unsent declaration (its taxpayer file marked
    // as changed) the step writes; false from the step, or a failing statement (reported with
    // failure first), rolls everything back.
    using WriteStep = std::function<bool(conduit::Connection &con, const std::string &wysbh)>;
    bool write(const std::string &failure, const WriteStep &step);
    bool fail(std::string text);
    // Fails with the first field error, as a conflict when one asks to load again.
    bool refuseFor(const std::vector<FieldError> &errors);
    // Another person's live row with t's document (0: none) and its name.
    std::int64_t duplicateNumber(const Taxpayer &t, std::string &name) const;
    const Taxpayer *loadedRow(std::int64_t id) const;
    // Whether row id is still as read (version) and valid in the work month; else refuses the
    // save.
    bool claim(conduit::Connection &con, std::int64_t id, std::int64_t version,
               const std::string &name);
    // The claim's verdict on a row read otherwise: true when it is as read, else the refusal.
    bool claimed(bool asRead, const std::string &name);
    void readLock();

    BusinessServices m_services;
    WorkMonth m_work;
    TaxpayerCodes m_codes;
    std::vector<Taxpayer> m_rows;
    bool m_readOnly = false;
    bool m_conflict = false;
    std::string m_readOnlyText;
    std::string m_error;
    std::uint64_t m_readAt = 0; // RowsChangeCount() when the rows were read
};

} // namespace qelv::tally
