/*
 * Builds, in the MonthWork constructor, a synthetic agent database and a running bureau test
 * server, then hands out an ordered list of Step objects that each call the program's routines.
 * Steps pass state to one another through MonthWork members (m_book, m_sent, m_foreignFile) and
 * through shared holders captured by their lambdas. They must therefore run in the order steps()
 * returns them: a load step fills what its save step reads, and an upload sets the number its
 * feedback steps send. The work month lives in paramstore globals that setWork writes and work()
 * reads back, so steps reset it as they need.
 */
#pragma once

// A month's whole work of an agent with n taxpayers and a year of declared history, on one
// connection (SQLite or MariaDB), as named steps through the program's own routines, with the
// bureau test server (demo answers) behind the exchange.
//
// The world: n taxpayers valid from 202501 (every tenth in two versions, the second from
// 202511; every fiftieth a shareholder; one in a hundred left in 202602; one in fifty a
// foreign person under a provisional number of identity type 99, also in the foreign persons'
// table), declared and accepted for the twelve months 202505 to 202604: a wage row and a report
// line of each resident, a foreign wage row of each foreign person, a labour income row of one
// in twenty, the declarations' feedback and deduction. The accounting month 202605 holds the
// wages (every person but one in a hundred) and the foreign wages entered through the books, not
// declared. Built by bulk statements; each step throws std::runtime_error when the routine
// refuses or fails.

#include "qelv/bureau/server.h"
#include "qelv/conduit/database.h"
#include "qelv/conduit/schema.h"
#include "qelv/core/currency.h"
#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/pitcore/pitcore.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tally/declaring.h"
#include "qelv/tally/payments.h"
#include "qelv/tally/reports.h"
#include "qelv/tally/taxpayers.h"
#include "qelv/testsupport/exchange.h"
#include "qelv/testsupport/files.h"
#include "qelv/tolvar/combuisin.h"
#include "qelv/tolvar/wjgx.h"
#include "qelv/wisterly/initblgj.h"
#include "qelv/wisterly/mainpagemodel.h"
#include "qelv/wisterly/startupservices.h"
#include "qelv/wisterly/sysinit.h"
#include "qelv/wisterly/zcxz.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qelv::monthwork {

namespace ps = qelv::paramstore;

// A named unit of work; its before, when set, prepares state the run needs, such as reloading a
// book or starting a correction.
struct Step
{
    std::string name;
    std::function<void()> run;
    std::function<void()> before = {}; // set-up the step's time leaves out
};

// Used as kjywrbm in every row build writes and as the prefix of every declaration number from
// declarationOf.
inline constexpr const char *kAgent = "110108000000001";
inline constexpr const char *kMonth = "202605";   // the accounting month
inline constexpr const char *kCurrent = "202606"; // the calendar month
inline constexpr const char *kSelfMonth = "202603";      // self-checked and accepted
inline constexpr const char *kCancelledMonth = "202602"; // self-checked and cancelled
// The number of months historyMonth counts from index 0; build declares one declaration for each.
inline constexpr int kHistory = 12; // 202505 .. 202604

inline std::string sourceDir()
{
    // The environment variable, when set, overrides the compiled default; the schema, formulas and
    // demo answers are all read under this folder.
    const char *s = std::getenv("QELV_SOURCE_DIR");
    return s ? s : QELV_SOURCE_DIR_DEFAULT;
}

// The i-th month of the history (0: 202505).
inline std::string historyMonth(int i)
{
    // Months are counted as year * 12 + (month - 1), so 2025 * 12 + 4 is May 2025; for example i =
    // 8 gives 24312, which is year 2026, remainder 0, so "202601", and i = 11 gives "202604".
    const int m = 2025 * 12 + 4 + i;
    // Six digits plus the terminator fit in eight bytes.
    char s[8];
    std::snprintf(s, sizeof s, "%04d%02d", m / 12, m % 12 + 1);
    return s;
}

inline std::string declarationOf(const std::string &month)
{
    // For example, "202505" gives the agent code followed by "20250501"; build stores exactly this
    // as wysbh for each history month.
    return std::string(kAgent) + month + "01";
}

// A valid resident identity number of person i (unique below 60,000): born on the first of
// January of 1940 + i / 1000 % 60, a man where i is odd.
inline std::string residentNumber(int i)
{
    char base[20];
    // Seventeen digits: the fixed "110101", a four-digit year, "0101" and a three-digit sequence;
    // for example, i = 1234 gives year 1941 and sequence 234.
    std::snprintf(base, sizeof base, "110101%04d0101%03d", 1940 + i / 1000 % 60, i % 1000);
    static const int weights[] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    // The weighted digit sum modulo 11 gives a remainder from 0 to 10, which picks one of the
    // eleven characters below as the eighteenth character.
    int sum = 0;
    for (int k = 0; k < 17; ++k)
        sum += (base[k] - '0') * weights[k];
    return std::string(base) + "10X98765432"[sum % 11];
}

// Throws the text when the condition fails; the text is made only then (it may read what the
// condition's call set).
#define QELV_MONTH_REQUIRE(ok, what) \
    do { \
        if (!(ok)) \
            throw std::runtime_error(what); \
    } while (0)

// Each error becomes " field: text", so the result can be appended straight to a message and is
// empty when there are no errors.
inline std::string errorsText(const std::vector<tally::FieldError> &errors)
{
    std::string out;
    for (const tally::FieldError &e : errors)
        out += " " + e.field + ": " + e.text;
    return out;
}

class MonthWork
{
public:
    // con: an empty database; the schema is made here. workDir: the bureau test server's
    // folder for what it receives (default: a private folder under /tmp).
    MonthWork(std::shared_ptr<conduit::Connection> con, int n, const std::string &workDir = {})
        : m_con(std::move(con))
        , m_n(n)
        , m_bureau(bureauOptions(workDir))
    {
        // Each temporary stream appends one section and closes at the end of its statement, so
        // Action.ini holds every section before the server starts; these six codes are set with a
        // body.
        for (const char *code : {"6012", "6013", "6022", "6024", "6026", "6027"})
            std::ofstream(m_app.dir + "Action.ini", std::ios::app)
                << "[" << code
                << "]\nActionType=1\nHasBody=1\nIsCompress=1\nIsCrypt=0\nIsBSDownLoad=0\n";
        // Code 6025 is sent without a body; the penalties step uses it with only a declaration
        // number.
        std::ofstream(m_app.dir + "Action.ini", std::ios::app)
            << "[6025]\nActionType=1\nHasBody=0\nIsCompress=0\nIsCrypt=0\nIsBSDownLoad=0\n";
        std::string error;
        // The && makes start run only after the answers load, so error holds the text of whichever
        // call failed first. The message is built only on failure, so it reads that text.
        QELV_MONTH_REQUIRE(m_bureau.loadAnswers(sourceDir() + "/tests/bureau/demo", &error) &&
                    m_bureau.start(&error),
                "the bureau test server: " + error);
        // The port is known only after start, so the application folder is pointed at the server
        // here and not earlier.
        m_app.setServer({"127.0.0.1", m_bureau.port(), "bureau"});
        m_app.ini("HTTP", "URL", m_bureau.url("/ok"));

        // The schema must exist before the connection is handed to tabula and before build writes
        // any row.
        conduit::Catalogue::load(sourceDir() + "/data/schema").create(*m_con);
        tabula::setConnection(m_con);
        // The routines read the dialect, agent, operator and calendar month from these globals, so
        // they are set before any book or exchange runs.
        ps::gdtLocalDBType = m_con->dialect();
        ps::gsCurrentEnterpriseId = kAgent;
        ps::gsCurrentEnterpriseName = "北京示例科技有限公司";
        ps::gsCurrentEnterpriseSwdjzh = "91110108MA0000001X";
        ps::gsOperatorID = "001";
        ps::gsDQYF = kCurrent;
        setWork(kMonth, 0, 0);
        // Kept as text because book() parses it again for each ReportBook; pitcore is also readied
        // with it here.
        m_formulas = testsupport::readFile(sourceDir() + "/data/pzb/1002.xml");
        QELV_MONTH_REQUIRE(pitcore::Get_Xml_Jsgs_Pchar_Ready(m_formulas.c_str()), "the tax formulas");

        // Prompts are silenced: info does nothing, confirm and execFunc always return true, so the
        // page model never waits for a user.
        wisterly::PageServices page;
        page.info = [](const std::string &) {};
        page.confirm = [](const std::string &) { return true; };
        page.execFunc = [](const std::string &, std::string &) { return true; };
        page.reloadUpdateStatus = [] {};
        page.currentYM = [] { return std::string(kCurrent); };
        page.connection = [c = m_con] { return c; };
        m_page = std::make_unique<wisterly::MainPageModel>(page);
        m_services.connection = [c = m_con] { return c; };
        // These callbacks capture this and reach m_page, which already exists; copying is deleted
        // below, so the captured pointer stays tied to this object.
        m_services.declarationChanged = [this] { m_page->FollowSave(); };
        m_services.taxpayersChanged = [this] { m_page->FollowSave(); };
        // The codes match what build writes: identity types "10" and "99", and countries "156" and
        // "840".
        m_codes.idTypes = {"10", "99"};
        m_codes.idTypeNames = {"身份证", "外籍人编码"};
        m_codes.residentIdType = "10";
        m_codes.countries = {"156", "840"};
        m_codes.countryNames = {"中国", "美国"};

        // Runs last because enterMonth needs the formulas, services and codes set above.
        build();
    }

    ~MonthWork()
    {
        // Clearing the tabula connection keeps the global from holding m_con after this object is
        // gone.
        m_bureau.stop();
        tabula::setConnection(nullptr);
    }

    MonthWork(const MonthWork &) = delete;
    MonthWork &operator=(const MonthWork &) = delete;

    int size() const { return m_n; }
    // The exchange's application folder.
    const std::string &appFolder() const { return m_app.dir; }
    conduit::Connection &con() { return *m_con; }

    std::vector<Step> steps();

private:
    static bureau::Options bureauOptions(const std::string &workDir)
    {
        bureau::Options o;
        o.workDir = workDir;
        return o;
    }
    // Writes the work month into the globals that work() reads. Steps use (month, 0, 0) for plain
    // work, sblx 1 after a correction starts, and cbbz 2 after a self-check starts; backEntry is
    // true only for back-entry months.
    static void setWork(const std::string &sdyf, int sblx, int cbbz, bool backEntry = false)
    {
        ps::gsSDYF = sdyf;
        ps::giSBLX = sblx;
        ps::gsCBBZ = cbbz;
        ps::gbSFBL = backEntry;
    }
    // Rebuilt from the globals on each call, so a setWork made just before takes effect in the
    // next book or upload.
    static tally::WorkMonth work() { return tally::WorkMonth::fromGlobals(); }

    tally::ReportBook book(const tally::ReportKind &kind)
    {
        // Each call makes a fresh book over the current work month and parses the stored formulas
        // again.
        return tally::ReportBook(kind, m_services, work(), tally::FormulaBook::parse(m_formulas));
    }
    tally::TaxpayerBook taxpayers() { return tally::TaxpayerBook(m_services, work(), m_codes); }

    void build();
    void enterMonth();
    // Every step of the kind's book of the work month: load, then every tenth row's income
    // changed or, for a book without rows, rows added for every twentieth candidate; saved.
    void loadBook(const tally::ReportKind &kind);
    void saveBook();
    void changeWages(int every, const char *amount);
    // Returns the highest declaration number sbzb holds for the month; the upload and the settle
    // step rely on it.
    std::string currentWysbh(const std::string &month)
    {
        return m_con
            ->query("SELECT max(wysbh) FROM sbzb WHERE kjywrbm = ? AND sbyf = ?", {kAgent, month})
            .field(0)
            .toString();
    }
    // Fails when wirelane fails or, if expect is given, when the reply lacks that text; the
    // message carries the code and the reply.
    void exchange(int code, const std::string &param, const char *expect = nullptr,
                  const tolvar::DeclarationPrepare &prepare = {})
    {
        std::string msg;
        const bool ok = tolvar::wirelane(code, msg, param, prepare);
        QELV_MONTH_REQUIRE(ok && (!expect || msg.find(expect) != std::string::npos),
                std::to_string(code) + ": " + msg);
    }
    void upload()
    {
        // The preparation may rewrite the declaration number it is given; the lambda records the
        // value after it ran, and m_sent keeps that, so the feedback steps query the number
        // actually sent. If the preparation is never called, the number read here is kept.
        const std::string wysbh = currentWysbh(work().declarationMonth());
        const tally::UploadPreparation prepare =
            tally::MonthUploadPreparation(m_con, work(), work().declarationMonth());
        std::string prepared = wysbh;
        exchange(6012, wysbh, nullptr, [&](std::string &w, std::string &reason) {
            const bool ok = prepare(w, reason);
            prepared = w;
            return ok;
        });
        m_sent = prepared;
    }

    std::shared_ptr<conduit::Connection> m_con;
    int m_n;
    tolvar::test::AppFolder m_app;
    bureau::Server m_bureau;
    std::string m_formulas;
    std::unique_ptr<wisterly::MainPageModel> m_page;
    tally::BusinessServices m_services;
    tally::TaxpayerCodes m_codes;
    // Set by loadBook and released by saveBook, so each save step needs its load step to have run
    // first.
    std::unique_ptr<tally::ReportBook> m_book; // the book a load step read for its save
    std::string m_sent;                       // the declaration last uploaded
    // Written by the foreign step's before and read by its run.
    std::string m_foreignFile;
};

// The agent row goes in first, outside the transaction; every taxpayer, foreign person and history
// row is then written in one transaction.
inline void MonthWork::build()
{
    conduit::Connection &c = *m_con;
    c.execute("INSERT INTO kjywrxxb (kjywrbm, kjywrmc, nsrsbh, zgswjgmc, sfss) VALUES (?, ?, ?, "
              "?, '1')",
              {kAgent, "北京示例科技有限公司", "91110108MA0000001X", "海淀区税务局"});
    {
        conduit::TransactionScope tx(c);
        // The taxpayers, 500 to a statement.
        const std::string columns = "(kjywrbm, gh, xm, xmyw, zzlx, zzhm, gj, xb, csny, dh, nsrzt, "
                                    "scbz, drbz, sdyf, bdyf, dqyf, ybdyf, cbbz, gxbz, sfgd, sfyzs, "
                                    "gxcs)";
        // Twelve placeholders a row, in the same order as the twelve values pushed below; the
        // fixed columns give each row sdyf '202501' and phone '010-1'.
        const std::string values = "(?, ?, ?, ?, ?, ?, ?, ?, ?, '010-1', 0, 0, 1, '202501', ?, "
                                   "'', '', 0, 0, ?, ?, 0)";
        // Rows are batched in groups of 500; for example n = 1200 gives statements for 0..499,
        // 500..999 and 1000..1199.
        for (int from = 0; from < m_n; from += 500) {
            const int to = std::min(m_n, from + 500);
            std::string sql = "INSERT INTO nsrjcxxzb " + columns + " VALUES ";
            conduit::Params p;
            for (int i = from; i < to; ++i) {
                // gh is 100000 + i, so person 99 is "100099", which ends in "99" as enterMonth's
                // skip test checks.
                const std::string gh = std::to_string(100000 + i);
                const bool foreign = i % 50 == 7;
                sql += (i == from ? "" : ", ") + values;
                // bdyf is '202510' when i % 10 == 0 and '202602' when i % 100 == 55; these never
                // coincide, and neither coincides with foreign (i % 50 == 7). sfgd is 1 when i %
                // 50 == 3.
                p.insert(p.end(),
                         {kAgent, gh, "纳税人" + gh, foreign ? "Person " + gh : std::string(),
                          foreign ? "99" : "10",
                          foreign ? "LS" + gh : residentNumber(i), foreign ? "840" : "156",
                          foreign || i % 2 ? "1" : "2",
                          Variant(DateTime::fromDate(foreign ? 1980 : 1940 + i / 1000 % 60, 1, 1)),
                          i % 10 == 0 ? "202510" : i % 100 == 55 ? "202602" : "999999",
                          i % 50 == 3 ? 1 : 0, foreign ? 0 : 1});
            }
            c.execute(sql, p);
        }
        // Copies each row ending in 202510 as a second version from 202511, with phone '010-2' and
        // open end '999999'; it depends on the bulk insert above setting those ends.
        c.execute("INSERT INTO nsrjcxxzb (kjywrbm, gh, xm, xmyw, zzlx, zzhm, gj, xb, csny, dh, "
                  "nsrzt, scbz, drbz, sdyf, bdyf, dqyf, ybdyf, cbbz, gxbz, sfgd, sfyzs, gxcs) "
                  "SELECT kjywrbm, gh, xm, xmyw, zzlx, zzhm, gj, xb, csny, '010-2', nsrzt, scbz, "
                  "drbz, '202511', '999999', '', '', cbbz, gxbz, sfgd, sfyzs, 0 FROM nsrjcxxzb "
                  "WHERE kjywrbm = ? AND bdyf = '202510' ORDER BY id",
                  {kAgent});
        // Copies every non-'156' taxpayer into the foreign persons' table, keeping their months.
        c.execute("INSERT INTO wjryjcxxb (kjywrbm, gh, xmzw, xmyw, zzlx, zzhm, gj, xb, csny, "
                  "nsrzt, scbz, drbz, sdyf, bdyf, dqyf, ybdyf, cbbz, gxbz, sfxz) SELECT kjywrbm, "
                  "gh, xm, xmyw, zzlx, zzhm, gj, xb, csny, 0, 0, 1, sdyf, bdyf, '', '', 0, 0, 1 "
                  "FROM nsrjcxxzb WHERE kjywrbm = ? AND gj <> '156' ORDER BY id",
                  {kAgent});
        // One entry row per foreign person, all dated 2024-01-01.
        c.execute("INSERT INTO wjryrcxxb (kjywrbm, zzlx, zzhm, rjsj) SELECT kjywrbm, zzlx, zzhm, "
                  "? FROM wjryjcxxb WHERE kjywrbm = ?",
                  {Variant(DateTime::fromDate(2024, 1, 1)), kAgent});

        // The year declared and accepted.
        const std::string valid = " FROM nsrjcxxzb WHERE kjywrbm = ? AND sdyf <= ? AND bdyf >= ? "
                                  "AND nsrzt = 0 AND scbz = 0 AND drbz = 1";
        for (int m = 0; m < kHistory; ++m) {
            const std::string month = historyMonth(m), wysbh = declarationOf(month);
            const int y = std::stoi(month.substr(0, 4)), mm = std::stoi(month.substr(4));
            const DateTime first = DateTime::fromDate(y, mm, 1);
            // The 28th is used as the period end because it exists in every month.
            const DateTime last = DateTime::fromDate(y, mm, 28);
            // The bound values are first, last, ffyf, wysbh and zcyf, then the agent and the month
            // twice for the validity filter.
            c.execute("INSERT INTO zcgzxjmxb (kjywrbm, gh, xm, zzlx, zzhm, sdxm, qsrq, zzrq, ffyf, "
                      "yfgz, fykcbz, ynssde, sl, sskcs, ynse, jmse, sjynse, cbbz, wysbh, gxbz, zcyf, "
                      "gxcs) SELECT kjywrbm, gh, xm, zzlx, zzhm, '0101', ?, ?, ?, 8000, 5000, 3000, "
                      "3, 0, 90, 0, 90, 0, ?, 0, ?, 0" +
                          valid + " AND gj = '156'",
                      {first, last, month, wysbh, month, kAgent, month, month});
            c.execute("INSERT INTO wjryxjmxb (kjywrbm, gh, xm, zzlx, zzhm, gj, sdxm, qsrq, zzrq, "
                      "ffyf, gzxjze, fykcbz, ynssde, sl, sskcs, ynse, jmse, sjynse, cbbz, wysbh, "
                      "gxbz, zcyf, gxcs) SELECT kjywrbm, gh, xm, zzlx, zzhm, gj, '0102', ?, ?, ?, "
                      "20000, 5000, 15000, 20, 1410, 1590, 0, 1590, 0, ?, 0, ?, 0" +
                          valid + " AND gj <> '156'",
                      {first, last, month, wysbh, month, kAgent, month, month});
            // substr(gh, 5, 2) takes the last two digits of the six-digit gh, so persons whose i %
            // 100 is 0, 20, 40, 60 or 80 get a labour income row: one in twenty.
            c.execute("INSERT INTO fgzxjb (kjywrbm, xm, zzlx, zzhm, sdxm, qsrq, zzrq, ffyf, sre, "
                      "fykcbz, ynssde, sl, sskcs, ynse, jmse, sjynse, cbbz, wysbh, gxbz, zcyf, gxcs) "
                      "SELECT kjywrbm, xm, zzlx, zzhm, '0400', ?, ?, ?, 3000, 800, 2200, 20, 0, "
                      "440, 0, 440, 0, ?, 0, ?, 0" +
                          valid + " AND gj = '156' AND substr(gh, 5, 2) IN ('00', '20', '40', "
                                  "'60', '80')",
                      {first, last, month, wysbh, month, kAgent, month, month});
            // Each detail table's rows for the month become report lines, with its person and
            // income columns mapped onto nsrxm and sre.
            for (const auto &[table, person, income] :
                 {std::tuple{"zcgzxjmxb", "xm", "yfgz"}, std::tuple{"wjryxjmxb", "xm", "gzxjze"},
                  std::tuple{"fgzxjb", "xm", "sre"}})
                c.execute(std::string("INSERT INTO kjsdsbgb (kjywrbm, wysbh, nsrxm, zzlx, zzhm, "
                                      "sdxm, ffyf, qsrq, zzrq, sre, fykcbz, ynssde, sl, sskcs, "
                                      "ynse, jmse, sjynse, bs) SELECT kjywrbm, wysbh, ") +
                              person + ", zzlx, zzhm, sdxm, ffyf, qsrq, zzrq, " + income +
                              ", fykcbz, ynssde, sl, sskcs, ynse, jmse, sjynse, 0 FROM " + table +
                              " WHERE kjywrbm = ? AND zcyf = ?",
                          {kAgent, month});
            // The month's tax is summed from the report lines just written and reused for the
            // declaration's summary and feedback rows.
            const Currency tax =
                c.query("SELECT sum(sjynse) FROM kjsdsbgb WHERE kjywrbm = ? AND wysbh = ?",
                        {kAgent, wysbh})
                    .field(0)
                    .toCurrency();
            c.execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, yhm, sbsj, sbbz, sbfk, kkfk, sbfs, "
                      "sblx, sbcs) VALUES (?, ?, ?, '001', ?, 1, 3, 1, 0, 0, 1)",
                      {kAgent, wysbh, month, Variant(DateTime::fromDate(y, mm, 10))});
            c.execute("INSERT INTO sbfb (kjywrbm, wysbh, sbyf, sdyf, sbzt, ynse, sjse) VALUES (?, "
                      "?, ?, ?, 2, ?, ?)",
                      {kAgent, wysbh, month, month, tax, tax});
            // Every history declaration gets the same three sbcb rows.
            for (const int lbid : {2, 3, 20})
                c.execute("INSERT INTO sbcb (kjywrbm, wysbh, lbid, gxbz) VALUES (?, ?, ?, 0)",
                          {kAgent, wysbh, lbid});
            c.execute("INSERT INTO fkb (kjywrbm, wysbh, fklb, ffyf, fkclbz, ynse, sjse) VALUES (?, "
                      "?, 1, ?, 1, ?, ?)",
                      {kAgent, wysbh, month, tax, tax});
        }
        tx.commit();
    }
    // The accounting month is set before enterMonth, which writes wages into it.
    ps::gsAccountantYM = kMonth;
    enterMonth();
}

// The accounting month's wages and foreign wages entered through the books.
inline void MonthWork::enterMonth()
{
    setWork(kMonth, 0, 0);
    for (const char *name : {"WageReport", "ForeignWageReport"}) {
        tally::ReportBook b = book(*tally::FindReportKind(name));
        QELV_MONTH_REQUIRE(b.load(), b.lastError());
        const std::vector<tally::Taxpayer> people = b.candidates();
        const std::string &income = b.kind().incomeColumn;
        for (std::size_t i = 0; i < people.size(); ++i) {
            // Persons whose gh ends in "99" (one in a hundred) get no row, matching the
            // one-in-a-hundred gap the world description gives.
            if (people[i].gh.ends_with("99"))
                continue; // without income in the month
            const int row = b.addRow(people[i]);
            // The income is 6000 plus the candidate's position; for example the 12th candidate
            // (index 12) gets 6012.
            QELV_MONTH_REQUIRE(row >= 0 && b.setValue(row, income, std::to_string(6000 + i % 9000)),
                    b.lastError());
        }
        QELV_MONTH_REQUIRE(b.save(), b.lastError());
    }
}

inline void MonthWork::loadBook(const tally::ReportKind &kind)
{
    // Kept in m_book so the matching save step works on the rows this load read.
    m_book = std::make_unique<tally::ReportBook>(book(kind));
    QELV_MONTH_REQUIRE(m_book->load(), kind.funcName + ": " + m_book->lastError());
}

inline void MonthWork::saveBook()
{
    tally::ReportBook &b = *m_book;
    const tally::ReportKind &kind = b.kind();
    // Three cases: a per-month kind gets one row, added if absent, with dyyjse 321. A book with
    // rows has rows 0, 10, 20 and so on set to 9000. An empty book gets every twentieth candidate
    // added at 20000.
    if (kind.perMonth) {
        if (b.rows().empty())
            QELV_MONTH_REQUIRE(b.addRow(tally::Taxpayer{}) == 0, b.lastError());
        QELV_MONTH_REQUIRE(b.setValue(0, "dyyjse", "321"), b.lastError());
    } else if (!b.rows().empty()) {
        for (std::size_t i = 0; i < b.rows().size(); i += 10)
            QELV_MONTH_REQUIRE(b.setValue(static_cast<int>(i), kind.incomeColumn, "9000"), b.lastError());
    } else {
        const std::vector<tally::Taxpayer> people = b.candidates();
        for (std::size_t i = 0; i < people.size(); i += 20) {
            const int row = b.addRow(people[i]);
            QELV_MONTH_REQUIRE(row >= 0, kind.funcName + ": " + b.lastError());
            // A kind without its own item gets sdxm "0400" set on each added row.
            if (kind.item.empty())
                QELV_MONTH_REQUIRE(b.setValue(row, "sdxm", "0400"), b.lastError());
            QELV_MONTH_REQUIRE(b.setValue(row, kind.incomeColumn, "20000"),
                    kind.funcName + ": " + b.lastError());
        }
    }
    QELV_MONTH_REQUIRE(b.save(), kind.funcName + ": " + b.lastError());
    // Releasing the book leaves the next load step to start fresh.
    m_book.reset();
}

inline void MonthWork::changeWages(int every, const char *amount)
{
    tally::ReportBook b = book(*tally::FindReportKind("WageReport"));
    QELV_MONTH_REQUIRE(b.load(), b.lastError());
    // In a self-check month rows are added for every every-th candidate; otherwise existing rows
    // 0, every, 2 * every and so on are overwritten. For example every = 10 touches 0, 10, 20 and
    // so on.
    if (work().selfCheck()) {
        const std::vector<tally::Taxpayer> people = b.candidates();
        for (std::size_t i = 0; i < people.size(); i += every) {
            const int row = b.addRow(people[i]);
            QELV_MONTH_REQUIRE(row >= 0 && b.setValue(row, "yfgz", amount), b.lastError());
        }
    } else {
        for (std::size_t i = 0; i < b.rows().size(); i += every)
            QELV_MONTH_REQUIRE(b.setValue(static_cast<int>(i), "yfgz", amount), b.lastError());
    }
    QELV_MONTH_REQUIRE(b.save(), b.lastError());
}

inline std::vector<Step> MonthWork::steps()
{
    std::vector<Step> s;
    // Every lambda below captures this, so the MonthWork must outlive the returned steps.
    auto add = [&s](std::string name, std::function<void()> run,
                    std::function<void()> before = {}) {
        s.push_back({std::move(name), std::move(run), std::move(before)});
    };
    // One holder shared by the three taxpayer steps; the end step resets it when done.
    auto taxpayerBook = std::make_shared<std::unique_ptr<tally::TaxpayerBook>>();

    // The taxpayers: read, every hundredth changed and one added, one without income ended.
    add("taxpayers/load", [this, taxpayerBook] {
        setWork(kMonth, 0, 0);
        *taxpayerBook = std::make_unique<tally::TaxpayerBook>(taxpayers());
        QELV_MONTH_REQUIRE((*taxpayerBook)->load(), (*taxpayerBook)->lastError());
    });
    add("taxpayers/save", [taxpayerBook] {
        tally::TaxpayerBook &b = **taxpayerBook;
        std::vector<tally::FieldError> errors;
        const std::vector<tally::Taxpayer> rows = b.rows();
        // Every hundredth row (0, 100, 200 and so on) gets a new phone; errors collects field
        // messages for the failure text.
        for (std::size_t i = 0; i < rows.size(); i += 100) {
            tally::Taxpayer t = rows[i];
            t.dh = "010-9999";
            QELV_MONTH_REQUIRE(b.update(t, errors), "taxpayer update: " + b.lastError() + errorsText(errors));
        }
        tally::Taxpayer t;
        t.xm = "新员工";
        t.zzlx = "10";
        // Person 59999's number is distinct from every built resident as long as n stays at most
        // 59999.
        t.zzhm = residentNumber(59999);
        t.gj = "156";
        QELV_MONTH_REQUIRE(b.add(t, errors), "taxpayer add: " + b.lastError() + errorsText(errors));
    });
    // Person 99 has no income in the month.
    add("taxpayer/end",
        [taxpayerBook] {
            tally::TaxpayerBook &b = **taxpayerBook;
            for (const tally::Taxpayer &t : b.rows())
                if (t.gh == "100099") {
                    QELV_MONTH_REQUIRE(b.endFrom(t.id, kMonth), "ending a taxpayer: " + b.lastError());
                    taxpayerBook->reset();
                    return;
                }
            throw std::runtime_error("person 100099 is not listed");
        },
        [taxpayerBook] { QELV_MONTH_REQUIRE((*taxpayerBook)->load(), (*taxpayerBook)->lastError()); });

    // Each income kind's book.
    for (const tally::ReportKind &kind : tally::ReportKinds()) {
        // Each kind gets a load step and a save step, placed next to each other so m_book passes
        // between them.
        add(kind.funcName + "/load", [this, &kind] { loadBook(kind); });
        add(kind.funcName + "/save", [this] { saveBook(); });
    }

    // The month declared and its feedback.
    add("prepare", [this] {
        tally::PreparedDeclaration out;
        std::string reason;
        // Prepares the accounting month's declaration, then builds its two declaration files under
        // the prepared number; a failure in either build stops at the first.
        QELV_MONTH_REQUIRE(tally::PrepareMonthDeclaration(*m_con, work(), kMonth, out, reason), reason);
        tolvar::TComBuisin exchange(6012, out.wysbh);
        std::string msg;
        QELV_MONTH_REQUIRE(exchange.BuildSBWJ_Nsrxxb_New(out.wysbh, msg) &&
                    exchange.BuildSBWJ_Kjsdsbgb_New(out.wysbh, msg),
                "building the files: " + msg);
    });
    add("upload", [this] { upload(); });
    // The same code is sent twice: first requiring the expected text in the reply, then with no
    // check on the reply.
    add("feedback/accepted", [this] { exchange(6022, m_sent, "申报成功"); });
    add("feedback/deduction", [this] { exchange(6022, m_sent); });
    add("penalties", [this] {
        // One 6025 exchange per candidate declaration; with no candidates nothing is sent.
        for (const tally::DeclarationRow &d : tally::PenaltyCandidates(*m_con, kAgent))
            exchange(6025, d.wysbh);
    });
    add("latefees", [this] { exchange(6026, ""); });
    add("payment", [this] {
        // Fails before any exchange when no payment is open.
        QELV_MONTH_REQUIRE(!tally::OpenPayments(*m_con, kAgent).empty(), "nothing to pay");
        exchange(6027, "");
    });

    // A correction accepted, with the merge.
    add("correction/start", [this] {
        wisterly::TZcxz engine(m_con);
        std::string err;
        QELV_MONTH_REQUIRE(engine.StartCorrection(kAgent, kMonth, err), err);
        // The work month switches to correction (sblx 1), so the following save and upload act on
        // the correction.
        setWork(kMonth, 1, 0);
    });
    add("correction/save", [this] { changeWages(10, "15000"); });
    add("correction/upload", [this] { upload(); });
    add("correction/feedback", [this] { exchange(6022, m_sent, "申报成功"); });

    // A correction started and cancelled.
    add("cancel/correction",
        [this] {
            wisterly::TZcxz engine(m_con);
            std::string err;
            QELV_MONTH_REQUIRE(engine.CancelDeclaration(kAgent, kMonth, kMonth, 1, 0, err), err);
        },
        [this] {
            setWork(kMonth, 0, 0);
            wisterly::TZcxz engine(m_con);
            std::string err;
            QELV_MONTH_REQUIRE(engine.StartCorrection(kAgent, kMonth, err), err);
            setWork(kMonth, 1, 0);
            changeWages(10, "16000");
        });

    // A self-check of an earlier month carried to acceptance.
    add("selfcheck/start", [this] {
        wisterly::TZcxz engine(m_con);
        // Starts a self-check of kSelfMonth from the accounting month, then moves the work month
        // there with cbbz 2 for the next three steps.
        QELV_MONTH_REQUIRE(engine.StartSelfCheck(kAgent, kMonth, kSelfMonth), "starting the self-check");
        setWork(kSelfMonth, 0, 2);
    });
    add("selfcheck/save", [this] { changeWages(10, "2000"); });
    add("selfcheck/upload", [this] { upload(); });
    add("selfcheck/feedback", [this] { exchange(6022, m_sent, "申报成功"); });

    // A self-check of another month started and cancelled.
    add("cancel/selfcheck",
        [this] {
            wisterly::TZcxz engine(m_con);
            std::string err;
            QELV_MONTH_REQUIRE(engine.CancelDeclaration(kAgent, kCancelledMonth, kMonth, 0, 2, err), err);
        },
        [this] {
            setWork(kMonth, 0, 0);
            wisterly::TZcxz engine(m_con);
            QELV_MONTH_REQUIRE(engine.StartSelfCheck(kAgent, kMonth, kCancelledMonth), "starting the self-check");
            setWork(kCancelledMonth, 0, 2);
            changeWages(10, "3000");
        });

    // The main page.
    add("mainpage/refresh", [this] {
        setWork(kMonth, 0, 0);
        m_page->RefreshPage();
    });
    add("mainpage/followsave", [this] { m_page->FollowSave(); });
    add("mainpage/report", [this] {
        int rows = 0;
        // Rows are counted by walking the query; an empty result fails the step.
        for (conduit::Query q = m_page->reportRows(kMonth); !q.eof(); q.next())
            ++rows;
        QELV_MONTH_REQUIRE(rows > 0, "the month report is empty");
    });

    // Each book of a declared month opened.
    add("books/open", [this] {
        // Opens every book and the taxpayers as of the last history month (202604), then restores
        // the accounting month.
        setWork(historyMonth(kHistory - 1), 0, 0);
        for (const tally::ReportKind &kind : tally::ReportKinds()) {
            tally::ReportBook b = book(kind);
            QELV_MONTH_REQUIRE(b.load(), kind.funcName + ": " + b.lastError());
        }
        tally::TaxpayerBook t = taxpayers();
        QELV_MONTH_REQUIRE(t.load(), t.lastError());
        setWork(kMonth, 0, 0);
    });

    // The foreign persons' new numbers.
    add("foreign/newnumbers",
        [this] {
            std::string msg;
            QELV_MONTH_REQUIRE(tolvar::ImportWJNSR(m_foreignFile, msg), msg);
        },
        [this] {
            std::string rows;
            for (conduit::Query q = m_con->query(
                     "SELECT gh, xmyw FROM wjryjcxxb WHERE kjywrbm = ? AND zzlx = '99'", {kAgent});
                 !q.eof(); q.next())
                rows += "<ROW ZWXM=\"" + q.field(0).toString() + "\" YWXM=\"" +
                        q.field(1).toString() + "\" ZZHM=\"W" + q.field(0).toString() +
                        "\" XB=\"男\" CSNY=\"19800101\" GJ=\"840\" JLZLX=\"护照\"/>";
            m_foreignFile = m_app.dir + "WJRY.xml";
            testsupport::writeFile(
                m_foreignFile,
                text::toGbk("<?xml version=\"1.0\" encoding=\"GBK\"?><DZSBB><WJRYXX><BTXX "
                            "KJYWRBM=\"" +
                            std::string(kAgent) + "\" WJLX=\"23\" FFYF=\"" + kMonth +
                            "\"/><JBXX>" + rows + "</JBXX></WJRYXX></DZSBB>"));
        });

    // Back-entry of the two months before the first declared one: the taxpayers carried, the
    // months' wages entered, their declarations generated, sent and audited.
    auto backEntry = std::make_shared<std::string>();
    add("backentry/generate",
        [this, backEntry] {
            wisterly::TInitNsrInfo carry;
            wisterly::TInitNsrInfo::Done done;
            ps::SharedText msg;
            std::atomic<int> pos{0};
            {
                // Both carry-overs share one transaction and commit only when both succeed.
                conduit::TransactionScope tx(*m_con);
                QELV_MONTH_REQUIRE(carry.CarryNsrjcxxzb(&done, msg, pos) &&
                            carry.CarryWjryjcxxb(&done, msg, pos),
                        "the carry-over: " + msg.get());
                tx.commit();
            }
            backEntry->clear();
            // The two months before 202505, each with backEntry set; every candidate gets a 7000
            // wage, and the prepared number is appended.
            for (const char *month : {"202503", "202504"}) {
                setWork(month, 0, 0, true);
                tally::ReportBook b = book(*tally::FindReportKind("WageReport"));
                QELV_MONTH_REQUIRE(b.load(), b.lastError());
                const std::vector<tally::Taxpayer> people = b.candidates();
                for (std::size_t i = 0; i < people.size(); ++i) {
                    const int row = b.addRow(people[i]);
                    QELV_MONTH_REQUIRE(row >= 0 && b.setValue(row, "yfgz", "7000"), b.lastError());
                }
                QELV_MONTH_REQUIRE(b.save(), b.lastError());
                tally::PreparedDeclaration out;
                std::string reason;
                QELV_MONTH_REQUIRE(tally::PrepareMonthDeclaration(*m_con, work(), month, out, reason),
                        reason);
                *backEntry += out.wysbh + "\r\n";
            }
        },
        [] {
            // Records the range 202503 to 202504 and sets the range globals, with 202505 as the
            // first declared month, before the run carries anything.
            setWork(kMonth, 0, 0);
            QELV_MONTH_REQUIRE(wisterly::SaveBackEntryRange(kAgent, "202503", "202504"), "the range");
            ps::gsBLQSYF = "202503";
            ps::gsBLZZYF = "202504";
            ps::gsFirstSBYF = "202505";
        });
    add("backentry/upload", [this, backEntry] {
        // Back-entry months use their own preparation, passed through unchanged to the 6013
        // exchange.
        const tally::UploadPreparation prepare = tally::BackEntryUploadPreparation(m_con, work());
        exchange(6013, *backEntry, nullptr,
                 [&](std::string &w, std::string &reason) { return prepare(w, reason); });
    });
    add("backentry/feedback", [this] {
        exchange(6024, "");
        // The work month is restored after the back-entry feedback, for the steps that follow.
        setWork(kMonth, 0, 0);
    });

    // The next start-up settles the month, sent and without feedback.
    add("startup/settle",
        [] {
            std::string reason;
            QELV_MONTH_REQUIRE(wisterly::SettlePreviousMonth(reason), reason);
        },
        [this] {
            // The before marks the month's latest declaration as having no feedback (sbfk 0),
            // moves the accounting month to 202606 and the calendar month to 202607, and installs
            // silent start-up services; the run then settles the previous month.
            m_con->execute("UPDATE sbzb SET sbfk = 0 WHERE kjywrbm = ? AND wysbh = ?",
                           {kAgent, currentWysbh(kMonth)});
            ps::gsAccountantYM = kCurrent;
            ps::gsDQYF = "202607";
            setWork(kCurrent, 0, 0);
            wisterly::StartUpServices quiet;
            quiet.splash = quiet.info = quiet.log = [](const std::string &) {};
            quiet.closeSplash = [] {};
            wisterly::setStartUpServices(quiet);
        });
    return s;
}

} // namespace qelv::monthwork
