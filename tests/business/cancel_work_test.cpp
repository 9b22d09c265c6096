// The work of the engine's cancel and of the month's steps that read an agent's books, counted
// at two sizes of the books: a tenfold world may cost a step about tenfold work, never the
// square. The cancel is counted as SQLite's steps, which follow the data and a plan that does
// not change with the tables' size (MariaDB's rows examined follow its optimizer's choice
// between an index and a scan, which does); the other steps on both databases, MariaDB's on the
// statistics the connection keeps.

#include "business_fixture.h"

#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/testsupport/dbwork.h"
#include "qelv/testsupport/files.h"
#include "qelv/testsupport/identity.h"
#include "qelv/tolvar/multimonth.h"
#include "qelv/tolvar/wjgx.h"
#include "qelv/wisterly/initblgj.h"
#include "qelv/wisterly/zcxz.h"

#include <QTemporaryDir>

#include <array>
#include <atomic>
#include <cstdio>
#include <functional>

using namespace qelv;
using namespace business;
using testsupport::residentNumber;
using wisterly::TZcxz;

namespace {

constexpr const char *kSelfMonth = "202603";
constexpr int kMonths = 12; // 202506 to kMonth

// The i-th month of the year up to kMonth.
std::string yearMonth(int i)
{
    const int m = 2025 * 12 + 5 + i;
    char s[16];
    std::snprintf(s, sizeof s, "%04d%02d", m / 12, m % 12 + 1);
    return s;
}

std::string declarationOf(int month)
{
    return std::string(kAgent) + yearMonth(month) + "01";
}

class CancelWork : public MonthWork
{
protected:
    void TearDown() override
    {
        ps::giBlock = m_block;
        MonthWork::TearDown();
    }

    // n taxpayers from the year's month first (0: its first month), every tenth in two versions
    // (the second from 202603) when the year is whole; a wage row and a declared line of each in
    // every month from first, the months before kMonth accepted and kMonth's declaration not
    // sent.
    void build(int n, int first = 0)
    {
        for (const conduit::TableDef &t : testsupport::schemaCatalogue().tables())
            con->execute("DELETE FROM " + t.name);
        // As the module's start-up leaves the connection: it keeps the plans' statistics as its
        // writes fill the tables.
        testsupport::schemaCatalogue().keepStatistics(*con);
        conduit::TransactionScope tx(*con);
        auto payer = con->prepare(
            "INSERT INTO nsrjcxxzb (kjywrbm, gh, xm, zzlx, zzhm, gj, dh, nsrzt, scbz, drbz, sdyf, "
            "bdyf, dqyf, ybdyf, cbbz, gxbz, sfgd, sfyzs, gxcs) VALUES (?, ?, ?, '10', ?, '156', ?, "
            "0, 0, 1, ?, ?, '', '', 0, 0, 0, 1, 0)");
        auto wage = con->prepare(
            "INSERT INTO zcgzxjmxb (kjywrbm, gh, xm, zzlx, zzhm, sdxm, qsrq, zzrq, ffyf, yfgz, "
            "fykcbz, ynssde, sl, sskcs, ynse, sjynse, cbbz, wysbh, gxbz, zcyf) VALUES (?, ?, ?, "
            "'10', ?, '0101', ?, ?, ?, 8000, 5000, 3000, 3, 0, 90, 90, 0, ?, 0, ?)");
        for (int i = 0; i < n; ++i) {
            const std::string gh = std::to_string(100000 + i), name = "纳税人" + gh,
                              number = residentNumber(i);
            if (i % 10 == 0 && first == 0) {
                payer.execute({kAgent, gh, name, number, "1", yearMonth(0), "202602"});
                payer.execute({kAgent, gh, name, number, "2", "202603", "999999"});
            } else {
                payer.execute({kAgent, gh, name, number, "1", yearMonth(first), "999999"});
            }
            const DateTime end = wisterly::LastDayOfMonth(yearMonth(first));
            wage.execute({kAgent, gh, name, number, DateTime::fromDate(end.year(), end.month(), 1),
                          end, yearMonth(first), declarationOf(first), yearMonth(first)});
        }
        for (int m = first; m < kMonths; ++m) {
            const std::string month = yearMonth(m);
            if (m > first) {
                const DateTime end = wisterly::LastDayOfMonth(month);
                con->execute(
                    "INSERT INTO zcgzxjmxb (kjywrbm, gh, xm, zzlx, zzhm, sdxm, qsrq, zzrq, ffyf, "
                    "yfgz, fykcbz, ynssde, sl, sskcs, ynse, sjynse, cbbz, wysbh, gxbz, zcyf) SELECT "
                    "kjywrbm, gh, xm, zzlx, zzhm, sdxm, ?, ?, ?, yfgz, fykcbz, ynssde, sl, sskcs, "
                    "ynse, sjynse, cbbz, ?, gxbz, ? FROM zcgzxjmxb WHERE kjywrbm = ? AND zcyf = ?",
                    {DateTime::fromDate(end.year(), end.month(), 1), end, month, declarationOf(m),
                     month, kAgent, yearMonth(first)});
            }
            const bool sent = month != kMonth;
            con->execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, sbfk, kkfk, sblx, sbcs, "
                         "yhm) VALUES (?, ?, ?, ?, ?, ?, 0, 1, '001')",
                         {kAgent, declarationOf(m), month, sent ? 1 : 0, sent ? 3 : 0,
                          sent ? 1 : 0});
            con->execute("INSERT INTO sbfb (kjywrbm, wysbh, sbyf, sdyf, sbzt, ynse, sjse) VALUES "
                         "(?, ?, ?, ?, ?, 0, 0)",
                         {kAgent, declarationOf(m), month, month, sent ? 2 : 0});
            for (const int lbid : {2, 3})
                con->execute("INSERT INTO sbcb (kjywrbm, wysbh, lbid, gxbz) VALUES (?, ?, ?, 1)",
                             {kAgent, declarationOf(m), lbid});
            con->execute("INSERT INTO kjsdsbgb (kjywrbm, wysbh, nsrxm, zzlx, zzhm, sdxm, ffyf, "
                         "qsrq, zzrq, sre, ynssde, sl, sskcs, ynse, jmse, sjynse, bs) SELECT "
                         "kjywrbm, wysbh, xm, zzlx, zzhm, sdxm, ffyf, qsrq, zzrq, yfgz, ynssde, sl, "
                         "sskcs, ynse, 0, sjynse, 0 FROM zcgzxjmxb WHERE kjywrbm = ? AND zcyf = ?",
                         {kAgent, month});
        }
        tx.commit();
    }

    // Every tenth taxpayer of the work month changed, and every tenth wage row changed (a
    // self-check's added), through the books.
    void changeEveryTenth()
    {
        tally::TaxpayerBook book = taxpayers();
        ASSERT_TRUE(book.load()) << book.lastError();
        std::vector<tally::FieldError> errors;
        const std::vector<tally::Taxpayer> people = book.rows();
        for (std::size_t i = 0; i < people.size(); i += 10) {
            tally::Taxpayer t = people[i];
            t.dh = "010-9999";
            ASSERT_TRUE(book.update(t, errors)) << book.lastError();
        }
        tally::ReportBook wages = report("WageReport");
        ASSERT_TRUE(wages.load()) << wages.lastError();
        if (work().selfCheck()) {
            const std::vector<tally::Taxpayer> candidates = wages.candidates();
            for (std::size_t i = 0; i < candidates.size(); i += 10) {
                const int row = wages.addRow(candidates[i]);
                ASSERT_GE(row, 0) << wages.lastError();
                ASSERT_TRUE(wages.setValue(row, "yfgz", "9000")) << wages.lastError();
            }
        } else {
            for (std::size_t i = 0; i < wages.rows().size(); i += 10)
                ASSERT_TRUE(wages.setValue(static_cast<int>(i), "yfgz", "9000"))
                    << wages.lastError();
        }
        ASSERT_TRUE(wages.save()) << wages.lastError();
    }

    // The work of the cancel of a self-check of 202603 filed with kMonth and sent with it (the
    // lines before kept), or of a correction of kMonth, in a world of n taxpayers.
    testsupport::Measured cancelWork(int n, bool correction)
    {
        build(n);
        TZcxz engine(con);
        std::string err;
        if (correction) {
            con->execute("UPDATE sbzb SET sbbz = 1, sbfk = 3, kkfk = 1 WHERE wysbh = ?",
                         {declarationOf(kMonths - 1)});
            con->execute("UPDATE sbfb SET sbzt = 2 WHERE wysbh = ?", {declarationOf(kMonths - 1)});
            EXPECT_TRUE(engine.StartCorrection(kAgent, kMonth, err)) << err;
            setWork(kMonth, 1, 0);
        } else {
            EXPECT_TRUE(engine.StartSelfCheck(kAgent, kMonth, kSelfMonth));
            setWork(kSelfMonth, 0, 2);
        }
        changeEveryTenth();
        if (!correction) {
            // As the preparation of a send leaves it.
            con->execute("UPDATE sbfb SET wysbh = ? WHERE kjywrbm = ? AND wysbh = ''",
                         {declarationOf(kMonths - 1), kAgent});
            con->execute("INSERT INTO kjsdsbgbbg (kjywrbm, wysbh, nsrxm, zzlx, zzhm, sdxm, ffyf, "
                         "qsrq, zzrq, sre, ynssde, sl, sskcs, ynse, jmse, sjynse, bs) SELECT "
                         "kjywrbm, wysbh, nsrxm, zzlx, zzhm, sdxm, ffyf, qsrq, zzrq, sre, ynssde, "
                         "sl, sskcs, ynse, jmse, sjynse, bs FROM kjsdsbgb WHERE kjywrbm = ? AND "
                         "wysbh = ?",
                         {kAgent, declarationOf(kMonths - 1)});
        }
        testsupport::DatabaseWork work(*con);
        EXPECT_TRUE(correction ? engine.CancelDeclaration(kAgent, kMonth, kMonth, 1, 0, err)
                               : engine.CancelDeclaration(kAgent, kSelfMonth, kMonth, 0, 2, err))
            << err;
        return work.measured();
    }

    void expectLinearCancel(bool correction);

    const int m_block = ps::giBlock;
};

} // namespace

// Every tenth taxpayer and wage changed by the work; the copies back run in blocks of 100 rows.
// A correction's cancel and a self-check's are tests of their own, so that they spread over the
// program's entries.
void CancelWork::expectLinearCancel(bool correction)
{
    ps::giBlock = 100;
    const testsupport::Measured small = cancelWork(500, correction);
    const testsupport::Measured large = cancelWork(5000, correction);
    ASSERT_GT(small.total, 0u);
    EXPECT_LE(large.total, 15 * small.total)
        << "500 taxpayers: " << small.total << " steps, 5,000: " << large.total
        << testsupport::explainGrowth(*con, small, large, {15}, "500 taxpayers",
                                      "5,000 taxpayers");
}

TEST_P(CancelWork, ASelfChecksCancelGrowsWithTheBooksAndNotWithTheirSquare)
{
    expectLinearCancel(false);
}

TEST_P(CancelWork, ACorrectionsCancelGrowsWithTheBooksAndNotWithTheirSquare)
{
    expectLinearCancel(true);
}

INSTANTIATE_TEST_SUITE_P(Databases, CancelWork, ::testing::Values(Db::Sqlite),
                         qelv::testsupport::dbName);

namespace {

// A person in a hundred foreign under a provisional number (type 99), each with a trip, a wage
// row and a report line in every month of the books from first; a non-wage income of every tenth
// taxpayer in each month.
class BooksWork : public CancelWork
{
protected:
    void world(int n, int first)
    {
        build(n, first);
        foreign = n / 100;
        conduit::TransactionScope tx(*con);
        for (int k = 0; k < foreign; ++k) {
            const std::string gh = std::to_string(900000 + k), number = provisional(k);
            con->execute("INSERT INTO nsrjcxxzb (kjywrbm, gh, xm, xmyw, zzlx, zzhm, gj, xb, csny, "
                         "nsrzt, scbz, drbz, sdyf, bdyf, dqyf, ybdyf, cbbz, gxbz, sfgd, sfyzs, "
                         "gxcs) VALUES (?, ?, ?, ?, '99', ?, '840', '1', ?, 0, 0, 1, ?, '999999', "
                         "'', '', 0, 0, 0, 0, 0)",
                         {kAgent, gh, "外籍" + gh, latinName(k), number, birth(k),
                          yearMonth(first)});
            con->execute("INSERT INTO wjryjcxxb (kjywrbm, gh, xmzw, xmyw, zzlx, zzhm, gj, xb, "
                         "csny, jlzlx, nsrzt, scbz, drbz, sdyf, bdyf, cbbz, gxbz) VALUES (?, ?, ?, "
                         "?, '99', ?, '840', '1', ?, '1', 0, 0, 1, ?, '999999', 0, 0)",
                         {kAgent, gh, "外籍" + gh, latinName(k), number, birth(k),
                          yearMonth(first)});
            con->execute("INSERT INTO wjryrcxxb (kjywrbm, zzlx, zzhm, rjsj) VALUES (?, '99', ?, ?)",
                         {kAgent, number, DateTime::fromDate(2025, 1, 1)});
            for (int m = first; m < kMonths; ++m)
                con->execute("INSERT INTO zcgzxjmxb (kjywrbm, gh, xm, zzlx, zzhm, sdxm, ffyf, yfgz, "
                             "ynse, sjynse, cbbz, wysbh, gxbz, zcyf) VALUES (?, ?, ?, '99', ?, "
                             "'0101', ?, 8000, 90, 90, 0, ?, 0, ?)",
                             {kAgent, gh, "外籍" + gh, number, yearMonth(m), declarationOf(m),
                              yearMonth(m)});
        }
        for (int m = first; m < kMonths; ++m) {
            con->execute("INSERT INTO kjsdsbgb (kjywrbm, wysbh, nsrxm, zzlx, zzhm, sdxm, ffyf, sre, "
                         "ynse, jmse, sjynse, bs) SELECT kjywrbm, wysbh, xm, zzlx, zzhm, sdxm, ffyf, "
                         "yfgz, ynse, 0, sjynse, 0 FROM zcgzxjmxb WHERE kjywrbm = ? AND zcyf = ? "
                         "AND zzlx = '99'",
                         {kAgent, yearMonth(m)});
            con->execute("INSERT INTO fgzxjb (kjywrbm, xm, zzlx, zzhm, sdxm, ffyf, sre, ynse, "
                         "sjynse, cbbz, wysbh, gxbz, zcyf) SELECT kjywrbm, xm, zzlx, zzhm, '0400', "
                         "ffyf, 4000, 640, 640, 0, wysbh, 0, zcyf FROM zcgzxjmxb WHERE kjywrbm = ? "
                         "AND zcyf = ? AND zzlx = '10' AND gh LIKE '%0'",
                         {kAgent, yearMonth(m)});
        }
        tx.commit();
        mainPage->RefreshPage();
    }

    static std::string provisional(int k) { return "LS" + std::to_string(100000 + k); }
    static std::string latinName(int k) { return "Person " + std::to_string(k); }
    static DateTime birth(int k) { return DateTime::fromDate(1970 + k % 30, 1 + k % 12, 1); }

    // The change file giving each foreign person the bureau's number.
    std::string changeFile() const
    {
        std::string rows;
        for (int k = 0; k < foreign; ++k)
            rows += "<ROW ZWXM=\"外籍\" YWXM=\"" + latinName(k) + "\" ZZHM=\"W" +
                    std::to_string(100000 + k) + "\" XB=\"1\" CSNY=\"" +
                    birth(k).format("yyyy-mm-dd") + "\" GJ=\"840\" JLZLX=\"居留证\"/>";
        const std::string file = dir.filePath("WJRY.xml").toStdString();
        testsupport::writeFile(file,
                               text::toGbk(
                                   "<?xml version=\"1.0\" encoding=\"GBK\"?><DZSBB><WJRYXX><BTXX "
                                   "KJYWRBM=\"" +
                                   std::string(kAgent) + "\" WJLX=\"23\"/><JBXX>" + rows +
                                   "</JBXX></WJRYXX></DZSBB>"));
        return file;
    }

    int foreign = 0;
    QTemporaryDir dir;
};

// One step of the month's work on the books of world(n, first), the work it did.
struct Step
{
    const char *name;
    bool oneMonth; // reads the month it works on: a year before it adds about nothing
    std::function<testsupport::Measured(int n)> run;
};

// Counts what f makes the database do.
template<typename F>
testsupport::Measured counted(conduit::Connection &con, F &&f)
{
    testsupport::DatabaseWork work(con);
    f();
    return work.measured();
}

} // namespace

// Each step does work that grows with the books, ten times the taxpayers with a year of history
// about ten times the work; the steps that read one month do about the same work after a year as
// in the first month.
TEST_P(BooksWork, StepsOfTheMonthGrowWithTheBooksAndReadTheirMonth)
{
    ps::giBlock = 100;
    const std::vector<Step> steps = {
        {"the non-wage book opens, with each row's staff number", false,
         [this](int n) {
             tally::ReportBook book = report("NonWageReport");
             const testsupport::Measured work = counted(*con, [&] { EXPECT_TRUE(book.load()); });
             EXPECT_EQ(book.rows().size(), static_cast<std::size_t>(n / 10));
             if (!book.rows().empty()) {
                 EXPECT_EQ(book.rows().front().gh, "100000");
             }
             return work;
         }},
        {"the month report", false,
         [this](int n) {
             std::map<std::string, int> staff;
             const testsupport::Measured work = counted(*con, [&] {
                 for (conduit::Query q = mainPage->reportRows(kMonth); !q.eof(); q.next())
                     ++staff[q.field("SDXMMC").toString() + " " + q.field("GH").toString()];
             });
             EXPECT_EQ(staff.size(), static_cast<std::size_t>(n + foreign + n / 10));
             EXPECT_EQ(staff.count("0400 100010"), 1u);
             return work;
         }},
        {"a taxpayer renamed and given another number: his rows of the month follow him", true,
         [this](int) {
             tally::BusinessServices quiet = services;
             quiet.taxpayersChanged = [] {};
             tally::TaxpayerBook book(quiet, work(), codes);
             EXPECT_TRUE(book.load()) << book.lastError();
             const auto it = std::find_if(book.rows().begin(), book.rows().end(),
                                          [](const tally::Taxpayer &t) { return t.gh == "100001"; });
             if (it == book.rows().end()) {
                 ADD_FAILURE() << "100001 is not listed";
                 return testsupport::Measured{};
             }
             tally::Taxpayer t = *it;
             t.xm = "纳税人甲";
             t.zzhm = residentNumber(59999);
             std::vector<tally::FieldError> errors;
             const testsupport::Measured work = counted(*con, [&] {
                 EXPECT_TRUE(book.update(t, errors)) << book.lastError();
             });
             EXPECT_EQ(con->query("SELECT count(*) FROM zcgzxjmxb WHERE kjywrbm = ? AND zzhm = ? "
                                  "AND xm = ? AND ffyf = ?",
                                  {kAgent, t.zzhm, t.xm, kMonth})
                           .field(0)
                           .toInt(),
                       1);
             // The rows' statements alone: the version the save writes is the row itself in the
             // first month and a new one after a year.
             testsupport::Measured follow;
             for (const auto &[text, c] : work.statements)
                 if (text.find(" SET xm = ?") != std::string::npos) {
                     follow.total += c.work;
                     follow.statements.emplace(text, c);
                 }
             return follow;
         }},
        {"the multi-month upload's sums of a declaration", true,
         [this](int n) {
             tabula::Query q;
             Currency sre, tax;
             const testsupport::Measured work = counted(*con, [&] {
                 EXPECT_TRUE(tolvar::GetZsrYnse(q, declarationOf(kMonths - 1), sre, tax));
             });
             EXPECT_EQ(tax, Currency::fromInt(90 * (n + foreign)));
             return work;
         }},
        {"taxpayers ended, a hundredth of them (the book's work)", false,
         [this](int) {
             // Each save's follow on the main page sums the month: counted on its own below.
             tally::BusinessServices quiet = services;
             quiet.taxpayersChanged = [] {};
             tally::TaxpayerBook book(quiet, work(), codes);
             EXPECT_TRUE(book.load()) << book.lastError();
             std::vector<std::int64_t> ids;
             for (std::size_t i = 0; i < book.rows().size(); i += 100)
                 ids.push_back(book.rows()[i].id);
             return counted(*con, [&] {
                 for (const std::int64_t id : ids)
                     EXPECT_TRUE(book.endFrom(id, "202606")) << book.lastError();
             });
         }},
        {"the foreign persons' new numbers", false,
         [this](int) {
             const std::string file = changeFile();
             std::string msg;
             const testsupport::Measured work = counted(*con, [&] {
                 EXPECT_TRUE(tolvar::ImportWJNSR(file, msg));
             });
             EXPECT_EQ(msg, "导入结果如下：一共" + std::to_string(foreign) + "条，成功导入" +
                                std::to_string(foreign) + "条。\r\n");
             EXPECT_EQ(con->query("SELECT count(*) FROM kjsdsbgb WHERE zzlx = '99' AND zzhm = "
                                  "'W100000'")
                           .field(0)
                           .toInt(),
                       con->query("SELECT count(*) FROM sbzb").field(0).toInt());
             return work;
         }},
        {"the back-entry carry-over of the taxpayers in blocks", false,
         [this](int n) {
             ps::gsFirstSBYF = con->query("SELECT min(sbyf) FROM sbzb").field(0).toString();
             ps::gsBLQSYF = "202401";
             ps::gsBLZZYF = wisterly::PrevMonth(ps::gsFirstSBYF.get());
             wisterly::TInitNsrInfo init;
             wisterly::TInitNsrInfo::Done done;
             paramstore::SharedText msg;
             std::atomic<int> pos{0};
             const testsupport::Measured work = counted(*con, [&] {
                 EXPECT_TRUE(init.CarryNsrjcxxzb(&done, msg, pos));
             });
             EXPECT_TRUE(done.nsrjcxxzb);
             EXPECT_GE(con->query("SELECT count(*) FROM nsrjcxxzb WHERE sdyf = '202401'")
                           .field(0)
                           .toInt(),
                       n);
             return work;
         }},
        {"a save's follow on the main page in a correction", true,
         [this](int n) {
             const std::string wysbh = declarationOf(kMonths - 1);
             con->execute("UPDATE sbzb SET sbbz = 1, sbfk = 3, kkfk = 1 WHERE wysbh = ?", {wysbh});
             con->execute("UPDATE sbfb SET sbzt = 2 WHERE wysbh = ?", {wysbh});
             std::string err;
             EXPECT_TRUE(TZcxz(con).StartCorrection(kAgent, kMonth, err)) << err;
             setWork(kMonth, 1, 0);
             mainPage->RefreshPage();
             con->execute("UPDATE zcgzxjmxb SET sjynse = 100 WHERE kjywrbm = ? AND zcyf = ? AND "
                          "gh = '100000'",
                          {kAgent, kMonth});
             const testsupport::Measured work = counted(*con, [&] { mainPage->FollowSave(); });
             const auto &past = mainPage->past();
             const auto row = std::find_if(past.begin(), past.end(),
                                           [](const auto &r) { return r.month == kMonth; });
             EXPECT_NE(row, past.end());
             if (row != past.end()) {
                 EXPECT_EQ(row->taxDue, Currency::fromInt(90 * (n + foreign) + 640 * (n / 10) + 10));
             }
             return work;
         }},
    };
    // The work of each step at 500 taxpayers with a year, at 5,000 in the first month and at
    // 5,000 with a year: the last is compared with both, and a step's statements that grew beyond
    // its bound are explained as the step left that world.
    std::vector<std::array<testsupport::Measured, 3>> work(steps.size());
    std::vector<std::string> whyGrew(steps.size()), whyYear(steps.size());
    const std::pair<int, int> worlds[] = {{500, 0}, {5000, kMonths - 1}, {5000, 0}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto [n, first] = worlds[i];
        world(n, first);
        setWork(kMonth, 0, 0);
        for (std::size_t s = 0; s < steps.size(); ++s) {
            SCOPED_TRACE(std::string(steps[s].name) + " at " + std::to_string(n) +
                         (first ? " in the first month" : " with a year"));
            work[s][i] = steps[s].run(n);
            if (i < 2)
                continue;
            whyGrew[s] = testsupport::explainGrowth(*con, work[s][0], work[s][2], {15},
                                                    "500 taxpayers", "5,000 taxpayers");
            if (steps[s].oneMonth)
                whyYear[s] = testsupport::explainGrowth(*con, work[s][1], work[s][2], {2},
                                                        "5,000 taxpayers in the first month",
                                                        "5,000 with a year");
        }
    }
    const std::string unit = testsupport::DatabaseWork(*con).unit();
    for (std::size_t s = 0; s < steps.size(); ++s) {
        SCOPED_TRACE(steps[s].name);
        const auto &[small, firstMonth, large] = work[s];
        EXPECT_GT(small.total, 0u);
        EXPECT_LE(large.total, 15 * small.total)
            << "500 taxpayers: " << small.total << ", 5,000: " << large.total << " " << unit
            << whyGrew[s];
        if (steps[s].oneMonth) {
            EXPECT_LE(large.total, 2 * firstMonth.total)
                << "5,000 taxpayers in the first month: " << firstMonth.total
                << ", with a year: " << large.total << " " << unit << whyYear[s];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, BooksWork, ::testing::Values(Db::Sqlite, Db::Maria),
                         qelv::testsupport::dbName);
