// The work of the engine's cancel counted at two sizes of an agent's books: a tenfold world may
// cost a cancel about tenfold work, never the square. Counted as SQLite's steps, which follow
// the data and a plan that does not change with the tables' size (MariaDB's rows read follow
// its optimizer's choice between an index and a scan, which does).

#include "business_fixture.h"

#include "qelv/core/datetime.h"
#include "qelv/testsupport/dbwork.h"
#include "qelv/wisterly/zcxz.h"

#include <cstdio>

using namespace qelv;
using namespace business;
using wisterly::TZcxz;

namespace {

constexpr const char *kSelfMonth = "202603";
constexpr int kMonths = 12; // 202506 to kMonth

// The i-th month of the year up to kMonth.
std::string yearMonth(int i)
{
    const int m = 2025 * 12 + 5 + i;
    char s[8];
    std::snprintf(s, sizeof s, "%04d%02d", m / 12, m % 12 + 1);
    return s;
}

std::string declarationOf(int month)
{
    return std::string(kAgent) + yearMonth(month) + "01";
}

// A valid resident identity number of person i.
std::string residentNumber(int i)
{
    char base[18];
    std::snprintf(base, sizeof base, "110101%04d0101%03d", 1940 + i / 1000 % 60, i % 1000);
    static const int weights[] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (int k = 0; k < 17; ++k)
        sum += (base[k] - '0') * weights[k];
    return std::string(base) + "10X98765432"[sum % 11];
}

class CancelWork : public MonthWork
{
protected:
    void TearDown() override
    {
        ps::giBlock = m_block;
        MonthWork::TearDown();
    }

    // n taxpayers from the year's first month, every tenth in two versions (the second from
    // 202603); a wage row and a declared line of each in every month, the months before kMonth
    // accepted and kMonth's declaration not sent.
    void build(int n)
    {
        for (const conduit::TableDef &t : testsupport::schemaCatalogue().tables())
            con->execute("DELETE FROM " + t.name);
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
            if (i % 10 == 0) {
                payer.execute({kAgent, gh, name, number, "1", yearMonth(0), "202602"});
                payer.execute({kAgent, gh, name, number, "2", "202603", "999999"});
            } else {
                payer.execute({kAgent, gh, name, number, "1", yearMonth(0), "999999"});
            }
            wage.execute({kAgent, gh, name, number, DateTime::fromDate(2025, 6, 1),
                          DateTime::fromDate(2025, 6, 30), yearMonth(0), declarationOf(0),
                          yearMonth(0)});
        }
        for (int m = 0; m < kMonths; ++m) {
            const std::string month = yearMonth(m);
            if (m > 0) {
                const DateTime end = wisterly::LastDayOfMonth(month);
                con->execute(
                    "INSERT INTO zcgzxjmxb (kjywrbm, gh, xm, zzlx, zzhm, sdxm, qsrq, zzrq, ffyf, "
                    "yfgz, fykcbz, ynssde, sl, sskcs, ynse, sjynse, cbbz, wysbh, gxbz, zcyf) SELECT "
                    "kjywrbm, gh, xm, zzlx, zzhm, sdxm, ?, ?, ?, yfgz, fykcbz, ynssde, sl, sskcs, "
                    "ynse, sjynse, cbbz, ?, gxbz, ? FROM zcgzxjmxb WHERE kjywrbm = ? AND zcyf = ?",
                    {DateTime::fromDate(end.year(), end.month(), 1), end, month, declarationOf(m),
                     month, kAgent, yearMonth(0)});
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
    std::uint64_t cancelWork(int n, bool correction)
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
        return work.done();
    }

    const int m_block = ps::giBlock;
};

} // namespace

// Every tenth taxpayer and wage changed by the work; the copies back run in blocks of 100 rows.
TEST_P(CancelWork, GrowsWithTheBooksAndNotWithTheirSquare)
{
    ps::giBlock = 100;
    for (const bool correction : {false, true}) {
        SCOPED_TRACE(correction ? "a correction" : "a self-check filed with the month");
        const std::uint64_t small = cancelWork(500, correction);
        const std::uint64_t large = cancelWork(5000, correction);
        ASSERT_GT(small, 0u);
        EXPECT_LE(large, 15 * small) << "500 taxpayers: " << small << " steps, 5,000: " << large;
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, CancelWork, ::testing::Values(Db::Sqlite),
                         qelv::testsupport::dbName);
