#pragma once

// A month's whole work of one agent at a given number of taxpayers, as named steps run through
// the program's own routines (the books and models of the withholding module, the exchange with
// the bureau test server), for the tests that count each statement's work and the benchmark that
// times the steps:
//
//   qelv::testsupport::MonthWorld world(Db::Sqlite, 5000); // a year of declared history
//   if (!world.ok()) ... world.error();
//   for (const qelv::testsupport::MonthStep &step : world.steps())
//       step.run(); // in order: each step starts where the one before left the month
//
// A step with `again` can be timed several times: again() (not part of the step's work) puts
// back what the run changed that a second run would find otherwise, and run() then does the
// same work once more. The steps named "window: ..." run what a button of the main page or of
// a page runs, its windows answered as an operator answers them: what the operator waits for
// once he pressed it. The month's work ends in the month after it, declared and accepted, with a
// self-check of every taxpayer saved and declared on its own.
//
// The world: taxpayers from the year's first declared month (one in ten in two row versions, one
// in twenty a foreign person with a provisional number, entry and exit records, one in fifty a
// shareholder with non-wage income, one in a hundred left in the year), twelve months declared,
// accepted and deducted with their wage and non-wage rows and report lines, and the work month's
// rows entered but not declared (one in fifty taxpayers without income in it), carrying the
// month's declaration number as the books' saves write it. Built by bulk statements; nothing of
// it is counted.
// A step throws std::runtime_error naming what failed. One world at a time per program (the
// exchange works on ParamStore's globals and Tabula's connection, which the world sets); the
// program has a QApplication (offscreen) by then, which the constructor makes when there is none.

#include "qelv/bureau/server.h"
#include "qelv/conduit/database.h"
#include "qelv/core/datetime.h"
#include "qelv/core/funcparams.h"
#include "qelv/core/gbk.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/pitcore/pitcore.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tally/declaring.h"
#include "qelv/tally/formula.h"
#include "qelv/tally/module.h"
#include "qelv/tally/payments.h"
#include "qelv/tally/reports.h"
#include "qelv/tally/taxpayers.h"
#include "qelv/tally/workmonth.h"
#include "qelv/testsupport/exchange.h"
#include "qelv/testsupport/identity.h"
#include "qelv/testsupport/schemadb.h"
#include "qelv/testsupport/uiscript.h"
#include "qelv/tolvar/combuisin.h"
#include "qelv/tolvar/wjgx.h"
#include "qelv/tolvarui/progressunit.h"
#include "qelv/tolvarui/resultinfo.h"
#include "qelv/veltra/modalspeedbutton.h"
#include "qelv/veltra/veltradtpicker.h"
#include "qelv/wisterly/blgjmodel.h"
#include "qelv/wisterly/initblgj.h"
#include "qelv/wisterly/mainpagemodel.h"
#include "qelv/wisterly/setblyf.h"
#include "qelv/wisterly/startupservices.h"
#include "qelv/wisterly/sysinit.h"

#include <QApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qelv::testsupport {

struct MonthStep
{
    std::string name;
    std::function<void()> run;
    // Its work is about the month's rows: the years of rows before the month add none of it.
    bool monthOnly = false;
    // Makes ready for run() to do the same work again; empty for a step that cannot run again.
    std::function<void()> again;
};

// While it lives, answers the windows a function shows as an operator does, as soon as each
// shows: a message box with its first button (确定, 是), the exchange's result window closed.
// said() gives their texts.
class OperatorAnswers : public QObject
{
public:
    OperatorAnswers() { QApplication::instance()->installEventFilter(this); }
    ~OperatorAnswers() override { QApplication::instance()->removeEventFilter(this); }
    OperatorAnswers(const OperatorAnswers &) = delete;
    OperatorAnswers &operator=(const OperatorAnswers &) = delete;

    std::string said() const { return m_said.toStdString(); }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() != QEvent::Show)
            return false;
        if (auto *box = qobject_cast<message::Tfrm_MsgDlg *>(watched)) {
            m_said += box->lblMsg->text() + "\n";
            QTimer::singleShot(0, box, [box] { box->sBtnLeftClick(); });
        } else if (auto *result = qobject_cast<tolvar::f_ResultDisplay::Tfrm_Result *>(watched)) {
            m_said += result->ReInfo->toPlainText() + "\n";
            QTimer::singleShot(0, result, [result] { result->sbtnCloseClick(); });
        }
        return false;
    }

private:
    QString m_said;
};

class MonthWorld
{
public:
    static constexpr const char *kAgent = "110108000000001";
    static constexpr const char *kFirst = "202506";     // the first declared month
    static constexpr const char *kMonth = "202606";     // the accounting month in work
    static constexpr const char *kCalendar = "202607";  // gsDQYF
    static constexpr const char *kSelfCheck = "202603"; // a month self-checked to acceptance
    static constexpr const char *kDropped = "202604";   // a self-check started and cancelled
    static constexpr const char *kBackStart = "202603"; // back-entry: 202503 to 202505
    static constexpr const char *kNext = "202607";      // the accounting month after kMonth
    static constexpr const char *kEveryone = "202605";  // self-checked in kNext, every person
    static constexpr int kDeclaredMonths = 12;

    MonthWorld(Db kind, int taxpayers)
        : m_n(taxpayers)
        , m_db(kind, "month")
    {
        tolvar::test::app();
        if (!m_db.ok()) {
            m_error = m_db.maria ? m_db.maria->error : "no database";
            return;
        }
        con = m_db.con;
        try {
            setUp();
            fill();
            m_ok = true;
        } catch (const std::exception &e) {
            m_error = e.what();
        }
    }

    ~MonthWorld()
    {
        paramstore::giBlock = m_block;
        m_bureau.stop();
        tabula::setConnection(nullptr);
    }

    MonthWorld(const MonthWorld &) = delete;
    MonthWorld &operator=(const MonthWorld &) = delete;

    bool ok() const { return m_ok; }
    const std::string &error() const { return m_error; }
    int taxpayers() const { return m_n; }

    // The month's work, in order.
    std::vector<MonthStep> steps()
    {
        std::vector<MonthStep> s;
        const auto add = [&](std::string name, std::function<void()> f, bool monthOnly = false) {
            s.push_back({std::move(name), std::move(f), monthOnly, {}});
        };
        // The step added last can run again: after ready(), or as it is.
        const auto again = [&](std::function<void()> ready = [] {}) {
            s.back().again = std::move(ready);
        };
        add("start-up: the database", [this] { startUp(); });
        again();
        add("taxpayers: load", [this] { loadTaxpayers(); });
        again();
        add("taxpayers: add one", [this] { addTaxpayer(); });
        again(); // another one
        add("taxpayers: change one", [this] { changeTaxpayer(); });
        again(); // the other phone number
        add("taxpayers: end those without income", [this] { endTaxpayers(); });
        for (const tally::ReportKind &kind : tally::ReportKinds()) {
            add("report " + kind.funcName + ": load and save",
                [this, name = kind.funcName] { loadAndSave(name, 50); });
            again([this, name = kind.funcName] { dropAdded(name); });
        }
        add("annual bonus book: load", [this] { openBook("AnnualBonusReport"); }, true);
        again();
        add("wages: a save followed into the bonus rows", [this] { followedWageSave(); }, true);
        again(); // the other amount
        add("main page: refresh", [this] { m_main->RefreshPage(); });
        again();
        add("main page: follow a save", [this] { m_main->FollowSave(); });
        again();
        add("main page: month report", [this] { monthReport(); });
        again();
        add("staff numbers: the books without them and the month report",
            [this] { staffNumbers(); }, true);
        again();
        add("self-check: started and cancelled", [this] {
            startSelfCheck(kDropped);
            addSelfCheckWages(20);
            cancelPast(kDropped);
        });
        add("self-check: start", [this] { startSelfCheck(kSelfCheck); }, true);
        again([this] { cancelPast(kSelfCheck); });
        add("self-check: open each book", [this] { openBooks(); }, true);
        again();
        add("self-check: the non-wage book's load and save",
            [this] { loadAndSave("NonWageReport", 50); }, true);
        again([this] { dropAdded("NonWageReport"); });
        add("self-check: wages", [this] {
            addSelfCheckWages(10);
            m_main->RefreshPage();
            choose(false, kMonth);
            setWork(kMonth, 0, 0);
        });
        add("window: declare", [this] { declare(); });
        add("feedback: accepted, the self-check merged", [this] { feedback("申报成功"); });
        add("feedback: deduction", [this] { feedback(""); });
        add("penalty decisions", [this] { penalties(); });
        add("late fees", [this] { exchange(6026, ""); });
        add("payment", [this] { exchange(6027, ""); });
        add("correction: started, to be cancelled", [this] {
            startCorrection();
            changeWages(20);
            m_main->RefreshPage();
            choose(true, kMonth);
        });
        add("window: cancel-correction", [this] { cancelTicked(); });
        add("correction: started, a row deleted mid-month, to be cancelled", [this] {
            startCorrection();
            deleteMiddleWageRow();
            m_main->RefreshPage();
            choose(true, kMonth);
        });
        add("window: cancel-correction-deleted-row", [this] { cancelTicked(); });
        add("correction: the month ticked", [this] { tickForCorrection(); });
        add("window: start-correction", [this] { pressStartCorrection(); });
        add("correction: wages", [this] { changeWages(10); });
        add("window: declare-correction", [this] { declare(); });
        add("start-up: settle the period", [this] { settle(); });
        add("correction: feedback accepted", [this] { feedback("申报成功"); });
        add("correction: deduction", [this] { feedback(""); });
        add("books: open each", [this] { openEachBook(); }, true);
        again();
        add("main page: refresh after the month", [this] { m_main->RefreshPage(); });
        again();
        add("foreign persons: new numbers", [this] { newNumbers(); });
        add("back-entry: set up", [this] { setUpBackEntry(); });
        add("back-entry: open the page", [this] { openBackEntryPage(); }, true);
        again();
        add("back-entry: a wage save", [this] { changeWageRows(10, nextAmount("7100")); }, true);
        again(); // the other amount
        add("back-entry: the page's refresh after a save", [this] { refreshBackEntryPage(); },
            true);
        again();
        add("window: back-entry-generate", [this] { generateBackEntry(); });
        add("window: back-entry-send", [this] { sendBackEntry(); });
        add("back-entry: feedback", [this] { exchange(6024, ""); });
        add("next month: declared, a self-check of every person", [this] {
            enterNextMonth();
            selfCheckOfEveryone();
        });
        add("window: self-check-save", [this] { saveSelfCheck(); });
        add("window: declare-self-check", [this] { declare(); });
        return s;
    }

    // The declared year's rows of the detail income tables copied two years back (income and
    // declaration months, periods, declaration numbers): the history doubles, the months the
    // steps work on keep their rows. Before the steps (whose start-up gathers the statistics),
    // for a test that a step's work is about its month.
    void doubleTheHistory()
    {
        conduit::Connection &c = *con;
        conduit::TransactionScope tx(c);
        for (const tally::ReportKind *kind : tally::IncomeKinds()) {
            const conduit::TableDef *t = schemaCatalogue().table(kind->table);
            if (!t)
                fail("no table " + kind->table);
            for (int k = 0; k < kDeclaredMonths; ++k) {
                const std::string month = monthAt(kFirst, k), back = monthAt(month, -24);
                const int y = std::stoi(back.substr(0, 4)), m = std::stoi(back.substr(4, 2));
                const std::map<std::string, Variant> moved = {
                    {"FFYF", back},
                    {"ZCYF", back},
                    {"WYSBH", declarationOf(back)},
                    {"QSRQ", Variant(DateTime::fromDate(y, m, 1))},
                    {"ZZRQ", Variant(DateTime::fromDate(y, m, 28))}};
                std::string names, values;
                conduit::Params params;
                for (const conduit::ColumnDef &col : t->columns) {
                    if (col.type == "AUTOINC")
                        continue;
                    names += (names.empty() ? "" : ", ") + col.name;
                    const auto it = moved.find(col.name);
                    values += (values.empty() ? "" : ", ") + (it == moved.end() ? col.name : "?");
                    if (it != moved.end())
                        params.push_back(it->second);
                }
                params.insert(params.end(), {std::string(kAgent), month, month});
                c.execute("INSERT INTO " + kind->table + " (" + names + ") SELECT " + values +
                              " FROM " + kind->table +
                              " WHERE kjywrbm = ? AND ffyf = ? AND zcyf = ?",
                          params);
            }
        }
        tx.commit();
    }

    // The history grown to `years` declared years: each year before the declared one a copy
    // of it (its detail income rows, the foreigners' allowance rows, report lines, declarations
    // with their list and income months, and deduction feedback) moved back by whole years into
    // the months before the first declared one, so that the main page lists every month.
    // Before the steps (whose start-up gathers the statistics), for the benchmark and the test
    // that the main page's work does not grow with the years. The back-entry steps, which enter
    // the months before the first declared one, do not apply to such a world. A year is copied
    // in one statement a table, in the order of the person's number, so that each index takes
    // its entries in order (at 50,000 taxpayers a year is 1.2 million rows); on SQLite with a
    // page cache that holds what the copy touches, the program's own put back afterwards.
    void addYears(int years)
    {
        conduit::Connection &c = *con;
        // Each table with the rows of the declared months, and the column that chooses a
        // month's rows: the declaration month, or the declaration.
        std::vector<std::pair<std::string, std::string>> tables;
        for (const tally::ReportKind *kind : tally::IncomeKinds())
            tables.emplace_back(kind->table, "ZCYF");
        tables.emplace_back("WJRYBZJEPJB", "ZCYF");
        for (const char *t : {"KJSDSBGB", "SBZB", "SBCB", "SBFB", "FKB"})
            tables.emplace_back(t, "WYSBH");
        const bool lite = c.kind() == conduit::DbKind::Sqlite;
        const std::string cache = lite ? c.query("PRAGMA cache_size").field(0).toString() : "";
        if (lite)
            c.execute("PRAGMA cache_size = -1048576");
        for (int year = 1; year < years; ++year) {
            // What a month's rows say, by month of the declared year: the key that chooses
            // them, and each moved column's value for the month year years before.
            std::vector<std::string> months;
            std::map<std::string, std::vector<Variant>> moved;
            for (int k = 0; k < kDeclaredMonths; ++k) {
                const std::string month = monthAt(kFirst, k), back = monthAt(month, -12 * year);
                const int y = std::stoi(back.substr(0, 4)), m = std::stoi(back.substr(4, 2));
                months.push_back(month);
                for (const char *col : {"FFYF", "ZCYF", "SBYF", "SDYF"})
                    moved[col].emplace_back(back);
                moved["WYSBH"].emplace_back(declarationOf(back));
                moved["SLXH"].emplace_back("SL" + back);
                moved["QSRQ"].emplace_back(DateTime::fromDate(y, m, 1));
                moved["ZZRQ"].emplace_back(DateTime::fromDate(y, m, 28));
            }
            conduit::TransactionScope tx(c);
            for (const auto &[name, key] : tables) {
                const conduit::TableDef *t = schemaCatalogue().table(name);
                if (!t)
                    fail("no table " + name);
                const auto keyOf = [&, key = key](int k) -> Variant {
                    return key == "WYSBH" ? declarationOf(months[k]) : months[k];
                };
                std::string names, values;
                conduit::Params params;
                bool byPerson = false;
                for (const conduit::ColumnDef &col : t->columns) {
                    if (col.type == "AUTOINC")
                        continue;
                    byPerson = byPerson || col.name == "ZZHM";
                    names += (names.empty() ? "" : ", ") + col.name;
                    const auto it = moved.find(col.name);
                    if (it == moved.end()) {
                        values += (values.empty() ? "" : ", ") + col.name;
                        continue;
                    }
                    values += (values.empty() ? "" : ", ") + std::string("CASE ") + key;
                    for (int k = 0; k < kDeclaredMonths; ++k) {
                        values += " WHEN ? THEN ?";
                        params.push_back(keyOf(k));
                        params.push_back(it->second[k]);
                    }
                    values += " END";
                }
                std::string chosen;
                params.push_back(std::string(kAgent));
                for (int k = 0; k < kDeclaredMonths; ++k) {
                    chosen += chosen.empty() ? "?" : ", ?";
                    params.push_back(keyOf(k));
                }
                c.execute("INSERT INTO " + name + " (" + names + ") SELECT " + values + " FROM " +
                              name + " WHERE kjywrbm = ? AND " + key + " IN (" + chosen + ")" +
                              (byPerson ? " ORDER BY ZZHM, ZZLX, " + key : ""),
                          params);
            }
            tx.commit();
        }
        if (lite)
            c.execute("PRAGMA cache_size = " + cache);
    }

    // The self-check the step "self-check: start" started, cancelled through the main page as
    // the operator cancels it: the step can run again.
    void cancelTheSelfCheck() { cancelPast(kSelfCheck); }

    std::shared_ptr<conduit::Connection> con;

private:
    static void fail(const std::string &what) { throw std::runtime_error(what); }

    static std::string monthAt(const std::string &first, int k)
    {
        const int m = std::stoi(first.substr(0, 4)) * 12 + std::stoi(first.substr(4, 2)) - 1 + k;
        char s[16];
        std::snprintf(s, sizeof s, "%04d%02d", m / 12, m % 12 + 1);
        return s;
    }
    static std::string declarationOf(const std::string &month)
    {
        return std::string(kAgent) + month + "01";
    }
    static std::string foreignNumber(int i)
    {
        char s[16];
        std::snprintf(s, sizeof s, "LS%06d", i);
        return s;
    }

    static void setWork(const std::string &sdyf, int sblx, int cbbz)
    {
        namespace ps = paramstore;
        ps::gsSDYF = sdyf;
        ps::giSBLX = sblx;
        ps::gsCBBZ = cbbz;
    }
    static tally::WorkMonth work() { return tally::WorkMonth::fromGlobals(); }

    void setUp()
    {
        namespace ps = paramstore;
        std::string error;
        std::string action;
        for (const char *code : {"6012", "6013", "6022", "6024", "6026", "6027"})
            action += std::string("[") + code +
                      "]\nActionType=1\nHasBody=1\nIsCompress=1\nIsCrypt=0\nIsBSDownLoad=0\n";
        action += "[6025]\nActionType=1\nHasBody=0\nIsCompress=0\nIsCrypt=0\nIsBSDownLoad=0\n";
        std::ofstream(m_app.dir + "Action.ini", std::ios::app) << action;
        if (!m_bureau.loadAnswers(sourceDir() + "/tests/bureau/demo", &error) ||
            !m_bureau.start(&error))
            fail("the bureau test server: " + error);
        m_app.setServer({"127.0.0.1", m_bureau.port(), "bureau"});
        m_app.ini("HTTP", "URL", m_bureau.url("/ok"));

        tabula::setConnection(con);
        ps::gdtLocalDBType = con->dialect();
        ps::gsCurrentEnterpriseId = kAgent;
        ps::gsCurrentEnterpriseName = "北京示例科技有限公司";
        ps::gsCurrentEnterpriseSwdjzh = "91110108MA0000001X";
        ps::gsAccountantYM = kMonth;
        ps::gsDQYF = kCalendar;
        ps::gsOperatorID = "001";
        ps::gbSFBL = false;
        // Block copies (the back-entry carry-over, the cancel's copies back) in many blocks.
        ps::giBlock = 100;
        setWork(kMonth, 0, 0);
        if (!pitcore::Get_Xml_Jsgs_Pchar_Ready(kFormulas))
            fail("the tax formulas");

        wisterly::PageServices page;
        page.info = [this](const std::string &text) { m_told.push_back(text); };
        page.confirm = [](const std::string &) { return true; };
        // The back-entry page's build and send buttons run their functions as the shell runs
        // them by code; other codes do nothing.
        page.execFunc = [](const std::string &code, std::string &params) {
            const std::map<std::string, std::string> functions = {{wisterly::kFuncBuildData,
                                                                   "BuildBackEntry"},
                                                                  {wisterly::kFuncNetDeclare,
                                                                   "SendBackEntry"}};
            const auto it = functions.find(code);
            if (it == functions.end())
                return true;
            TFuncConfig fn;
            fn.CODE = code;
            fn.FUNC_NAME = it->second;
            std::string message;
            if (tally::RunFunction(nullptr, fn, message))
                return true;
            params = SetFuncParamsValue(params, "ExecuteMsg", message);
            return false;
        };
        page.reloadUpdateStatus = [] {};
        page.currentYM = [] { return std::string(kCalendar); };
        page.connection = [c = con] { return c; };
        // The page's long steps (a cancel, the lists after an exchange) in the progress window,
        // as the window runs them.
        page.runStep = [](const std::string &caption, std::function<void()> work) {
            return tolvar::f_ProgressUnit::RunStep(caption, std::move(work));
        };
        m_page = page;
        m_main = std::make_unique<wisterly::MainPageModel>(page);

        m_services.connection = [c = con] { return c; };
        // What the main page's refresh exports do after a save.
        m_services.declarationChanged = [this] { m_main->FollowSave(); };
        m_services.taxpayersChanged = [this] { m_main->FollowSave(); };
        m_codes.idTypes = {"10", "99"};
        m_codes.idTypeNames = {"身份证", "外籍人编码"};
        m_codes.residentIdType = "10";
        m_codes.countries = {"156", "840"};
        m_codes.countryNames = {"中国", "美国"};
    }

    // The agent, its taxpayers and the year of declared months. On MariaDB the tables'
    // statistics are those taken when they held only the agent: the server of the tests recounts
    // nothing by itself, so the plans hold only where the program keeps the statistics.
    void fill()
    {
        conduit::Connection &c = *con;
        c.execute("INSERT INTO kjywrxxb (kjywrbm, kjywrmc, nsrsbh, zgswjgmc, sfss) VALUES (?, ?, "
                  "?, ?, '1')",
                  {kAgent, "北京示例科技有限公司", "91110108MA0000001X", "海淀区税务局"});
        if (c.dialect() == conduit::kDialectMySql)
            for (const conduit::TableDef &t : schemaCatalogue().tables())
                c.query("ANALYZE TABLE " + t.name);
        conduit::TransactionScope tx(c);
        auto payer = c.prepare(
            "INSERT INTO nsrjcxxzb (kjywrbm, gh, xm, xmyw, zzlx, zzhm, gj, xb, csny, dh, nsrzt, "
            "scbz, drbz, sdyf, bdyf, dqyf, ybdyf, cbbz, gxbz, sfgd, sfyzs, gxcs) VALUES (?, ?, ?, "
            "?, ?, ?, ?, '1', ?, ?, 0, 0, 1, ?, ?, '', '', 0, 0, ?, ?, 0)");
        auto foreign = c.prepare(
            "INSERT INTO wjryjcxxb (kjywrbm, gh, xmzw, xmyw, zzlx, zzhm, gj, xb, csny, nsrzt, scbz, "
            "drbz, sdyf, bdyf, dqyf, cbbz, gxbz) VALUES (?, ?, ?, ?, '99', ?, '840', '1', ?, 0, 0, "
            "1, ?, ?, '', 0, 0)");
        const std::string changedFrom = monthAt(kFirst, 6), leftAfter = monthAt(kFirst, 8);
        for (int i = 0; i < m_n; ++i) {
            const std::string gh = std::to_string(100000 + i);
            const bool isForeign = i % 20 == 3, twoVersions = i % 10 == 0, left = i % 100 == 55,
                       shareholder = i % 50 == 7;
            const std::string name = isForeign ? "Foreign " + gh : "纳税人" + gh;
            const std::string number = isForeign ? foreignNumber(i) : residentNumber(i);
            // The birth date the resident number carries.
            const DateTime born = DateTime::fromDate(isForeign ? 1980 : 1940 + i / 1000 % 60, 1, 1);
            const auto version = [&](const std::string &from, const std::string &to,
                                     const char *phone) {
                payer.execute({kAgent, gh, name, isForeign ? name : std::string(),
                               isForeign ? "99" : "10", number, isForeign ? "840" : "156", born,
                               phone, from, to, shareholder ? 1 : 0, isForeign ? 0 : 1});
                if (isForeign)
                    foreign.execute({kAgent, gh, name, name, number, born, from, to});
            };
            if (twoVersions) {
                version(kFirst, monthAt(changedFrom, -1), "1");
                version(changedFrom, "999999", "2");
            } else {
                version(kFirst, left ? leftAfter : "999999", "1");
            }
        }
        for (const DateTime &when : {DateTime::fromDate(2025, 2, 1), DateTime::fromDate(2025, 9, 1)})
            c.execute("INSERT INTO wjryrcxxb (kjywrbm, zzlx, zzhm, rjsj) SELECT kjywrbm, zzlx, "
                      "zzhm, ? FROM wjryjcxxb WHERE kjywrbm = ? AND bdyf = '999999'",
                      {Variant(when), kAgent});
        for (int k = 0; k <= kDeclaredMonths; ++k)
            monthOf(monthAt(kFirst, k), k < kDeclaredMonths);
        tx.commit();
    }

    // A month's rows (monthRows); a declared one's declaration too, accepted and deducted, with
    // its report lines, as the bureau's feedback leaves them.
    void monthOf(const std::string &month, bool declared)
    {
        conduit::Connection &c = *con;
        monthRows(month, declared);
        if (!declared)
            return;
        const std::string wysbh = declarationOf(month);
        c.execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, sbfk, kkfk, sblx, sbcs, yhm, "
                  "slxh) VALUES (?, ?, ?, 1, 3, 1, 0, 1, '001', ?)",
                  {kAgent, wysbh, month, "SL" + month});
        for (const int lbid : {2, 3})
            c.execute("INSERT INTO sbcb (kjywrbm, wysbh, lbid, gxbz) VALUES (?, ?, ?, 1)",
                      {kAgent, wysbh, lbid});
        for (const char *table : {"zcgzxjmxb", "fgzxjb"})
            c.execute(std::string("INSERT INTO kjsdsbgb (kjywrbm, wysbh, nsrxm, zzlx, zzhm, "
                                  "sdxm, ffyf, qsrq, zzrq, sre, ynssde, sl, sskcs, ynse, jmse, "
                                  "sjynse, bs) SELECT kjywrbm, wysbh, xm, zzlx, zzhm, sdxm, "
                                  "ffyf, qsrq, zzrq, ") +
                          (std::string(table) == "zcgzxjmxb" ? "yfgz" : "sre") +
                          ", ynssde, sl, sskcs, ynse, 0, sjynse, 0 FROM " + table +
                          " WHERE kjywrbm = ? AND zcyf = ?",
                      {kAgent, month});
        const Currency tax = c.query("SELECT sum(sjynse) FROM kjsdsbgb WHERE kjywrbm = ? AND "
                                     "wysbh = ?",
                                     {kAgent, wysbh})
                                 .field(0)
                                 .toCurrency();
        c.execute("INSERT INTO sbfb (kjywrbm, wysbh, sbyf, sdyf, sbzt, ynse, sjse) VALUES (?, "
                  "?, ?, ?, 2, ?, ?)",
                  {kAgent, wysbh, month, month, tax, tax});
        c.execute("INSERT INTO fkb (kjywrbm, wysbh, fklb, ffyf, fkclbz, ynse, sjse) VALUES (?, "
                  "?, 1, ?, 1, ?, ?)",
                  {kAgent, wysbh, month, tax, tax});
    }

    // A month's detail rows as the books' saves leave them: wages of every taxpayer valid in it
    // (of a month not declared yet, none for one in fifty), non-wage income of the
    // shareholders and the foreigners' allowance rows, each carrying the number of the month's
    // first declaration, which a book's save writes on every row.
    void monthRows(const std::string &month, bool declared)
    {
        conduit::Connection &c = *con;
        const std::string wysbh = declarationOf(month);
        const int y = std::stoi(month.substr(0, 4)), m = std::stoi(month.substr(4, 2));
        const DateTime from = DateTime::fromDate(y, m, 1), to = DateTime::fromDate(y, m, 28);
        c.execute("INSERT INTO zcgzxjmxb (kjywrbm, gh, xm, zzlx, zzhm, sdxm, qsrq, zzrq, ffyf, "
                  "yfgz, fykcbz, ynssde, sl, sskcs, ynse, sjynse, cbbz, wysbh, gxbz, zcyf) "
                  "SELECT kjywrbm, gh, xm, zzlx, zzhm, '0101', ?, ?, ?, 8000, 5000, 3000, 3, "
                  "0, 90, 90, 0, ?, 0, ? FROM nsrjcxxzb WHERE kjywrbm = ? AND scbz = 0 AND "
                  "sdyf <= ? AND bdyf >= ? AND (? = 1 OR (gh NOT LIKE '%77' AND gh NOT "
                  "LIKE '%88'))",
                  {Variant(from), Variant(to), month, wysbh, month, kAgent, month, month,
                   declared ? 1 : 0});
        c.execute("INSERT INTO fgzxjb (kjywrbm, xm, zzlx, zzhm, sdxm, qsrq, zzrq, ffyf, zcyf, "
                  "cbbz, wysbh, sre, fykcbz, ynssde, sl, sskcs, ynse, sjynse) SELECT kjywrbm, "
                  "xm, zzlx, zzhm, '0400', ?, ?, ?, ?, 0, ?, 3000, 800, 2200, 20, 0, 440, 440 "
                  "FROM nsrjcxxzb WHERE kjywrbm = ? AND scbz = 0 AND sfgd = 1 AND sdyf <= ? "
                  "AND bdyf >= ?",
                  {Variant(from), Variant(to), month, month, wysbh, kAgent, month, month});
        c.execute("INSERT INTO wjrybzjepjb (kjywrbm, zzlx, zzhm, qsrq, zzrq, cbbz, zcyf, zflx, "
                  "bz, je, pj) SELECT kjywrbm, zzlx, zzhm, ?, ?, 0, ?, '1', '840', 1000, 7 FROM "
                  "nsrjcxxzb WHERE kjywrbm = ? AND gj = '840' AND scbz = 0 AND sdyf <= ? AND "
                  "bdyf >= ?",
                  {Variant(from), Variant(to), month, kAgent, month, month});
    }

    // The start-up's status window, messages and log silenced while it lives.
    struct QuietStartUp
    {
        QuietStartUp()
        {
            wisterly::StartUpServices quiet;
            quiet.splash = quiet.info = quiet.log = [](const std::string &) {};
            quiet.closeSplash = [] {};
            quiet.statusStep = [](const std::string &, const std::function<void()> &work) {
                work();
            };
            previous = wisterly::setStartUpServices(quiet);
        }
        ~QuietStartUp() { wisterly::setStartUpServices(previous); }
        QuietStartUp(const QuietStartUp &) = delete;
        QuietStartUp &operator=(const QuietStartUp &) = delete;
        wisterly::StartUpServices previous;
    };

    // The withholding module's start-up on its database: the schema brought up to date, and the
    // plans' statistics kept from then on.
    void startUp()
    {
        const QuietStartUp quiet;
        std::string reason;
        std::vector<std::string> notices;
        if (!wisterly::UpgradeSchema(reason, notices))
            fail("the start-up's schema upgrade: " + reason);
    }

    tally::TaxpayerBook taxpayerBook() { return tally::TaxpayerBook(m_services, work(), m_codes); }
    tally::ReportBook report(const std::string &funcName)
    {
        const tally::ReportKind *kind = tally::FindReportKind(funcName);
        if (!kind)
            fail("no report " + funcName);
        return tally::ReportBook(*kind, m_services, work(), tally::FormulaBook::current());
    }

    void loadTaxpayers()
    {
        tally::TaxpayerBook book = taxpayerBook();
        if (!book.load())
            fail(book.lastError());
        if (book.rows().size() < static_cast<std::size_t>(m_n / 2))
            fail("the taxpayer book lists " + std::to_string(book.rows().size()));
    }
    void addTaxpayer()
    {
        tally::TaxpayerBook book = taxpayerBook();
        if (!book.load())
            fail(book.lastError());
        tally::Taxpayer t;
        t.xm = "新员工";
        t.zzlx = "10";
        // Another person each time the step runs.
        t.zzhm = residentNumber(59999 - static_cast<int>(m_newPeople.size()));
        t.gj = "156";
        std::vector<tally::FieldError> errors;
        if (!book.add(t, errors))
            fail("adding a taxpayer: " +
                 (errors.empty() ? book.lastError() : errors.front().text));
        m_newPeople.push_back(t.id);
    }
    void changeTaxpayer()
    {
        tally::TaxpayerBook book = taxpayerBook();
        if (!book.load())
            fail(book.lastError());
        for (const tally::Taxpayer &row : book.rows())
            if (row.zzhm == residentNumber(1)) {
                tally::Taxpayer t = row;
                t.dh = "010-" + nextAmount("9998");
                std::vector<tally::FieldError> errors;
                if (!book.update(t, errors))
                    fail("changing a taxpayer: " +
                         (errors.empty() ? book.lastError() : errors.front().text));
                return;
            }
        fail("taxpayer 1 is not listed");
    }
    // The taxpayers added and those without income in the work month (one in a hundred) ended.
    void endTaxpayers()
    {
        tally::TaxpayerBook book = taxpayerBook();
        if (!book.load())
            fail(book.lastError());
        std::vector<std::int64_t> ids = m_newPeople;
        for (const tally::Taxpayer &t : book.rows())
            if (t.gh.ends_with("77"))
                ids.push_back(t.id);
        for (const std::int64_t id : ids)
            if (!book.endFrom(id, kMonth))
                fail("ending a taxpayer: " + book.lastError());
    }

    // A book of the work month loaded and saved: one in every rows of the wage report changed,
    // a row added for one in every of the other reports' candidates.
    void loadAndSave(const std::string &funcName, int every)
    {
        tally::ReportBook b = report(funcName);
        if (!b.load())
            fail(b.lastError());
        const tally::ReportKind &kind = b.kind();
        std::vector<int> added;
        if (kind.perMonth) {
            if (b.readOnly())
                return;
            if (b.rows().empty()) {
                if (b.addRow(tally::Taxpayer{}) != 0)
                    fail(b.lastError());
                added.push_back(0);
            }
            if (!b.setValue(0, "dyyjse", nextAmount("321")))
                fail(b.lastError());
        } else if (kind.funcName == "WageReport") {
            const std::string amount = nextAmount("9000");
            for (std::size_t i = 0; i < b.rows().size(); i += every)
                if (!b.setValue(static_cast<int>(i), "yfgz", amount))
                    fail(b.lastError());
        } else {
            const std::vector<tally::Taxpayer> people = b.candidates();
            for (std::size_t i = 0; i < people.size(); i += every) {
                const int row = b.addRow(people[i]);
                if (row < 0)
                    fail(b.lastError());
                added.push_back(row);
                if (kind.item.empty() && !b.setValue(row, "sdxm", "0500"))
                    fail(b.lastError());
                if (!b.setValue(row, kind.incomeColumn, "1000"))
                    fail(b.lastError());
                if (!kind.taxColumn.empty() && b.editable(row, kind.taxColumn) &&
                    !b.setValue(row, kind.taxColumn, "50"))
                    fail(b.lastError());
            }
        }
        if (!b.save())
            fail(funcName + ": " + b.lastError());
        std::vector<std::int64_t> &ids = m_added[funcName];
        ids.clear();
        for (const int row : added)
            ids.push_back(b.rows()[static_cast<std::size_t>(row)].id);
    }
    // The rows the book's last load and save added deleted, so that it adds them again.
    void dropAdded(const std::string &funcName)
    {
        const tally::ReportKind *kind = tally::FindReportKind(funcName);
        if (!kind)
            fail("no report " + funcName);
        conduit::TransactionScope tx(*con);
        for (const std::int64_t id : m_added[funcName])
            con->execute("DELETE FROM " + kind->table + " WHERE id = ?", {Variant(id)});
        tx.commit();
        m_added[funcName].clear();
        tally::NoteRowsChanged(kMonth);
    }
    // amount in the first run of the edits that use it, one more in the second, and so on in
    // turn: each run changes the rows it edits.
    std::string nextAmount(const std::string &amount)
    {
        return std::to_string(std::stoll(amount) + m_runs[amount]++ % 2);
    }

    void monthReport()
    {
        int rows = 0;
        for (conduit::Query q = m_main->reportRows(kMonth); !q.eof(); q.next())
            ++rows;
        if (rows < m_n / 2)
            fail("the month report lists " + std::to_string(rows) + " rows");
    }

    // The month's declaration sent as the main page's 网络申报 sends it (the function module's
    // DeclareMonth): its question answered with 确定, the exchange run in its progress window,
    // the result window closed, and the main page's lists read again as the view module's
    // RefreshSBFKCG has the page read them.
    void declare()
    {
        const OperatorAnswers answers;
        TFuncConfig fn;
        fn.CODE = "03031-02-01-00-00";
        fn.FUNC_NAME = "DeclareMonth";
        fn.DISPLAY = "网络申报";
        std::string message;
        if (!tally::RunFunction(nullptr, fn, message))
            fail("网络申报: " + message);
        m_main->RefreshLists();
        tally::Declaration d;
        if (!tally::ReadDeclaration(*con, kAgent, paramstore::gsAccountantYM.get(), d))
            fail("reading the declaration");
        if (!d.sent())
            fail("网络申报: " + answers.said());
        m_sent = d.wysbh;
    }
    void feedback(const std::string &expected)
    {
        std::string msg;
        if (!tolvar::wirelane(6022, msg, m_sent))
            fail("feedback: " + msg);
        if (!expected.empty() && msg.find(expected) == std::string::npos)
            fail("feedback: " + msg);
        tally::NoteRowsChanged(kMonth);
    }
    void exchange(int code, const std::string &param)
    {
        std::string msg;
        if (!tolvar::wirelane(code, msg, param))
            fail(std::to_string(code) + ": " + msg);
    }
    void penalties()
    {
        for (const tally::DeclarationRow &d : tally::PenaltyCandidates(*con, kAgent))
            exchange(6025, d.wysbh);
    }

    // Ticks the month's row of a list.
    void choose(bool past, const std::string &month)
    {
        const std::vector<wisterly::PageRow> &rows = past ? m_main->past() : m_main->current();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].month == month) {
                past ? m_main->clickPast(static_cast<int>(i))
                     : m_main->clickCurrent(static_cast<int>(i));
                return;
            }
        fail(month + " is not listed");
    }
    void expectTold(const std::string &text)
    {
        if (m_told.empty() || m_told.back() != text)
            fail("the main page said " + (m_told.empty() ? std::string("nothing") : m_told.back()));
    }
    void startCorrection()
    {
        tickForCorrection();
        pressStartCorrection();
    }
    // The work month ticked in the past months' list, which offers its correction.
    void tickForCorrection()
    {
        m_main->RefreshPage();
        choose(true, kMonth);
        if (!m_main->correctionEnabled())
            fail("no correction: " + m_main->blockedText());
    }
    // 启动修正 of the ticked month, as the main page's button runs it.
    void pressStartCorrection()
    {
        m_main->startCorrection();
        expectTold("启动修正成功！");
        setWork(kMonth, 1, 0);
    }
    // A wage row in the middle of the month's rows deleted and the book saved, as the wage
    // page deletes it.
    void deleteMiddleWageRow()
    {
        tally::ReportBook b = report("WageReport");
        if (!b.load())
            fail(b.lastError());
        if (b.rows().size() < 3)
            fail("too few wage rows to delete one in the middle");
        if (!b.removeRow(static_cast<int>(b.rows().size() / 2)) || !b.save())
            fail(b.lastError());
    }
    void startSelfCheck(const std::string &month)
    {
        m_main->RefreshPage();
        choose(true, month);
        if (!m_main->selfCheckEnabled())
            fail("no self-check: " + m_main->blockedText());
        m_main->startSelfCheck();
        expectTold("启动自查成功！");
        choose(false, month);
        if (work().sdyf != month || !work().selfCheck())
            fail("the self-check of " + month + " is not in work");
    }
    void cancelPast(const std::string &month)
    {
        m_main->RefreshPage();
        choose(true, month);
        cancelTicked();
    }
    // 撤销 of the ticked past month's correction or self-check, as the main page's button runs
    // it.
    void cancelTicked()
    {
        if (!m_main->cancelEnabled())
            fail("no cancel: " + m_main->blockedText());
        m_main->cancel();
        expectTold("撤销成功！");
        setWork(kMonth, 0, 0);
    }
    // One in every wage rows of the work month changed, and a wage row added for each taxpayer
    // without one.
    void changeWages(int every)
    {
        tally::ReportBook b = report("WageReport");
        if (!b.load())
            fail(b.lastError());
        for (std::size_t i = 0; i < b.rows().size(); i += every)
            if (!b.setValue(static_cast<int>(i), "yfgz", "9500"))
                fail(b.lastError());
        for (const tally::Taxpayer &t : b.candidates()) {
            const int row = b.addRow(t);
            if (row < 0 || !b.setValue(row, "yfgz", "6000"))
                fail(b.lastError());
        }
        if (!b.save())
            fail(b.lastError());
    }
    // Self-check wage rows for one in every taxpayer.
    void addSelfCheckWages(int every)
    {
        tally::ReportBook b = report("WageReport");
        if (!b.load())
            fail(b.lastError());
        const std::vector<tally::Taxpayer> people = b.candidates();
        for (std::size_t i = 0; i < people.size(); i += every) {
            const int row = b.addRow(people[i]);
            if (row < 0 || !b.setValue(row, "yfgz", "500"))
                fail(b.lastError());
        }
        if (!b.save())
            fail(b.lastError());
    }

    // The start-up of the next month: the work month's declaration, sent without feedback,
    // settled. Its receipt is taken back first, as when the program stopped between marking the
    // send and recording the bureau's answer, so that the start-up merges its corrections.
    void settle()
    {
        namespace ps = paramstore;
        con->execute("UPDATE sbzb SET sbfk = 0 WHERE kjywrbm = ? AND wysbh = ?",
                     {std::string(kAgent), m_sent});
        const QuietStartUp quiet;
        ps::gsAccountantYM = kCalendar;
        std::string reason;
        const bool settled = wisterly::SettlePreviousMonth(reason);
        ps::gsAccountantYM = kMonth;
        if (!settled)
            fail("settling: " + reason);
        if (con->query("SELECT count(*) FROM zcgzxjmxb WHERE kjywrbm = ? AND cbbz = 2",
                       {std::string(kAgent)})
                .field(0)
                .toInt() != 0)
            fail("settling left the correction's wage rows unmerged");
    }

    void openEachBook()
    {
        setWork(kMonth, 0, 0);
        loadTaxpayers();
        openBooks();
    }
    void openBooks()
    {
        for (const tally::ReportKind &kind : tally::ReportKinds())
            openBook(kind.funcName);
    }
    void openBook(const std::string &funcName)
    {
        tally::ReportBook b = report(funcName);
        if (!b.load())
            fail(funcName + ": " + b.lastError());
    }

    // One in every wage rows of the month in work set to amount.
    void changeWageRows(int every, const std::string &amount)
    {
        tally::ReportBook b = report("WageReport");
        if (!b.load())
            fail(b.lastError());
        if (b.rows().empty())
            fail("no wage rows in " + work().sdyf);
        for (std::size_t i = 0; i < b.rows().size(); i += every)
            if (!b.setValue(static_cast<int>(i), "yfgz", amount))
                fail(b.lastError());
        if (!b.save())
            fail(b.lastError());
    }
    // A wage save of the work month, which the annual bonus rows of the month follow.
    void followedWageSave()
    {
        if (con->query("SELECT count(*) FROM qnycxsr WHERE kjywrbm = ? AND ffyf = ? AND zcyf = ?",
                       {std::string(kAgent), std::string(kMonth), std::string(kMonth)})
                .field(0)
                .toInt() == 0)
            fail("no annual bonus rows to follow the wages");
        changeWageRows(50, nextAmount("9100"));
    }

    // The staff numbers of the books whose table lacks them, and of the month report.
    void staffNumbers()
    {
        for (const tally::ReportKind &kind : tally::ReportKinds())
            if (!kind.staffNumber && !kind.perMonth)
                openBook(kind.funcName);
        monthReport();
    }

    // The bureau's new numbers of every foreign person: its change file, brought by a feedback
    // as the bureau sends it (imported inside the feedback's transaction, a savepoint a person).
    void newNumbers()
    {
        std::string rows;
        int last = 0;
        for (int i = 3; i < m_n; i += 20) {
            rows += "<ROW ZWXM=\"外籍" + std::to_string(i) + "\" YWXM=\"Foreign " +
                    std::to_string(100000 + i) + "\" ZZHM=\"" + newNumber(i) +
                    "\" XB=\"男\" CSNY=\"19800101\" GJ=\"840\" JLZLX=\"护照\"/>";
            last = i;
        }
        const std::string change = text::toGbk(
            "<?xml version=\"1.0\" encoding=\"GBK\"?><DZSBB><WJRYXX><BTXX KJYWRBM=\"" +
            std::string(kAgent) + "\" WJLX=\"23\" FFYF=\"" + kMonth + "\"/><JBXX>" + rows +
            "</JBXX></WJRYXX></DZSBB>");
        m_bureau.setAnswerFiles("6022",
                                {{"SB_HEAD.xml",
                                  readFile(sourceDir() + "/tests/bureau/demo/6022/SB_HEAD.xml")},
                                 {"WJRY_" + std::string(kAgent) + ".xml", change}});
        feedback("");
        // A person's lookup through the number index: the last person has his new number.
        if (last && con->query("SELECT count(*) FROM NSRJCXXZB WHERE ZZHM = ? AND ZZLX = '99' AND "
                               "KJYWRBM = ?",
                               {newNumber(last), std::string(kAgent)})
                            .field(0)
                            .toInt() == 0)
            fail("the new-number file: " + newNumber(last) + " was not imported");
    }
    static std::string newNumber(int i) { return "W840" + foreignNumber(i).substr(2); }

    // Back-entry of the three months before the first declared one, set up as the range dialog
    // does it (the taxpayers carried into the range), with a wage row of every taxpayer in each,
    // carrying the number of its month's first declaration as the books' saves write it.
    void setUpBackEntry()
    {
        namespace ps = paramstore;
        using wisterly::Tfrm_SetBlyf;
        tolvar::test::Script script;
        script.when([] { return tolvar::test::window<Tfrm_SetBlyf>() != nullptr; },
                    [] {
                        auto *d = tolvar::test::window<Tfrm_SetBlyf>();
                        d->dtpBLQSYF->setDate(QDate(2025, 3, 1));
                        d->sBtnClose->Click();
                    });
        std::string err;
        if (!wisterly::EnterBackEntry(kAgent, err, m_page))
            fail("entering back-entry: " + err);
        ps::gbSFBL = true;
        std::vector<std::string> months;
        for (std::string m = ps::gsBLQSYF.get(); m <= ps::gsBLZZYF.get();
             m = tally::FollowingMonth(m))
            months.push_back(m);
        ps::glsSDYF = months;
        ps::gsAccountantYM = months.front();
        for (const std::string &m : months) {
            const int y = std::stoi(m.substr(0, 4)), mm = std::stoi(m.substr(4, 2));
            con->execute("INSERT INTO zcgzxjmxb (kjywrbm, gh, xm, zzlx, zzhm, sdxm, qsrq, zzrq, "
                         "ffyf, yfgz, fykcbz, ynssde, sl, sskcs, ynse, sjynse, cbbz, wysbh, gxbz, "
                         "zcyf) SELECT kjywrbm, gh, xm, zzlx, zzhm, '0101', ?, ?, ?, 7000, 5000, "
                         "2000, 3, 0, 60, 60, 0, ?, 0, ? FROM nsrjcxxzb WHERE kjywrbm = ? AND "
                         "scbz = 0 AND nsrzt = 0 AND sdyf <= ? AND bdyf >= ?",
                         {Variant(DateTime::fromDate(y, mm, 1)),
                          Variant(DateTime::fromDate(y, mm, 28)), m, declarationOf(m), m, kAgent, m,
                          m});
        }
    }
    // The back-entry page opened on its range (the first month ticked), as the program opens it.
    void openBackEntryPage()
    {
        // A page opened before is closed first, as the program closes it: its release puts back
        // the settings it found and clears the months it listed.
        m_backPage.reset();
        m_backPage = std::make_unique<wisterly::BackEntryPageModel>(m_page);
        if (m_backPage->rows().size() != 3 || m_backPage->rows().front().income == Currency())
            fail("the back-entry page lists " + std::to_string(m_backPage->rows().size()) +
                 " months, the first with income " + m_backPage->incomeFooter());
        m_backIncome = m_backPage->rows().front().income;
    }
    // What the program refreshes on the page after a book of the ticked month is saved.
    void refreshBackEntryPage()
    {
        m_backPage->RefreshNsrs();
        m_backPage->RefreshMxData();
        if (m_backPage->rows().front().income == m_backIncome)
            fail("the back-entry page's refresh kept the income of before the save");
    }

    // The back-entry page's "生成数据": its months' declarations built by the function it runs,
    // the message answered, and the page's rows read again as the view's refreshes have it.
    void generateBackEntry()
    {
        const OperatorAnswers answers;
        m_backPage->buildData();
        m_backPage->RefreshMxData();
        m_backPage->RefreshDeclareFeedback();
        const std::string built = "已生成" + std::to_string(m_backPage->rows().size()) + "个月份";
        if (answers.said().find(built) == std::string::npos)
            fail("生成数据: " + answers.said() + lastTold());
    }
    // The back-entry page's "网络发送": the months not sent yet, sent by the function it runs,
    // the result window closed and the page's statuses read again.
    void sendBackEntry()
    {
        namespace ps = paramstore;
        const OperatorAnswers answers;
        m_backPage->runWithMonths(wisterly::BackEntryPageModel::MonthList::NetDeclare);
        m_backPage->RefreshDeclareFeedback();
        const std::vector<tally::DeclarationRow> sent = tally::MonthDeclarations(*con, kAgent,
                                                                                 ps::glsSDYF.get());
        if (sent.size() != m_backPage->rows().size() ||
            std::any_of(sent.begin(), sent.end(),
                        [](const tally::DeclarationRow &d) { return d.sbbz != 1; }))
            fail("网络发送: " + answers.said() + lastTold());
    }
    std::string lastTold() const { return m_told.empty() ? std::string() : m_told.back(); }

    // The month after the work month as the accounting month, after its start-up: its rows
    // declared, accepted and deducted as the world's history months are (not counted as a step's
    // work: built by bulk statements).
    void enterNextMonth()
    {
        namespace ps = paramstore;
        m_backPage.reset();
        ps::gbSFBL = false;
        ps::glsSDYF.clear();
        ps::gsAccountantYM = kNext;
        ps::gsDQYF = monthAt(kNext, 1);
        setWork(kNext, 0, 0);
        {
            const QuietStartUp quiet;
            std::string reason;
            if (!wisterly::SettlePreviousMonth(reason))
                fail("the next month's start-up: " + reason);
        }
        conduit::TransactionScope tx(*con);
        monthOf(kNext, true);
        tx.commit();
        tally::NoteRowsChanged(kNext);
    }
    // A self-check of kEveryone started from the main page after the accounting month was
    // accepted (its declaration a self-check's own), and its wage page given a row for every
    // taxpayer, as "增加" with all ticked adds them, a wage typed in each.
    void selfCheckOfEveryone()
    {
        startSelfCheck(kEveryone);
        m_selfCheckBook = std::make_unique<tally::ReportBook>(report("WageReport"));
        if (!m_selfCheckBook->load())
            fail(m_selfCheckBook->lastError());
        const std::vector<tally::Taxpayer> people = m_selfCheckBook->candidates();
        if (people.size() < static_cast<std::size_t>(m_n * 9 / 10))
            fail("the self-check offers " + std::to_string(people.size()) + " taxpayers");
        for (const tally::Taxpayer &t : people) {
            const int row = m_selfCheckBook->addRow(t);
            if (row < 0 || !m_selfCheckBook->setValue(row, "yfgz", "500"))
                fail(m_selfCheckBook->lastError());
        }
    }
    // The self-check wage page's 保存.
    void saveSelfCheck()
    {
        if (!m_selfCheckBook || !m_selfCheckBook->save())
            fail("saving the self-check: " +
                 (m_selfCheckBook ? m_selfCheckBook->lastError() : std::string("no rows")));
    }

    static constexpr const char *kFormulas = R"(<?xml version="1.0" encoding="UTF-8"?>
<PZXX><JSGS SDXM="0101" MC="工资、薪金所得" JSFF="monthly" KCE="5000">
<JS XX="0" SX="3000" SL="0.03" SSKCS="0"/><JS XX="3000" SX="12000" SL="0.1" SSKCS="210"/>
<JS XX="12000" SX="" SL="0.2" SSKCS="1410"/></JSGS></PZXX>)";

    int m_n;
    CatalogueDb m_db;
    tolvar::test::AppFolder m_app;
    bureau::Server m_bureau;
    wisterly::PageServices m_page;
    std::unique_ptr<wisterly::MainPageModel> m_main;
    std::unique_ptr<wisterly::BackEntryPageModel> m_backPage;
    std::unique_ptr<tally::ReportBook> m_selfCheckBook;
    Currency m_backIncome;
    tally::BusinessServices m_services;
    tally::TaxpayerCodes m_codes;
    std::vector<std::string> m_told;
    std::vector<std::int64_t> m_newPeople;
    std::map<std::string, std::vector<std::int64_t>> m_added; // by report, of its last save
    std::map<std::string, int> m_runs;                        // by amount (nextAmount)
    const int m_block = paramstore::giBlock;
    std::string m_sent;
    bool m_ok = false;
    std::string m_error;
};

} // namespace qelv::testsupport
