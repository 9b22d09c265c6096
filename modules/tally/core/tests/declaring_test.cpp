#include "tally_fixture.h"

#include "qelv/tally/declaring.h"
#include "qelv/tally/payments.h"
#include "qelv/tolvar/declstate.h"

#include <algorithm>

using namespace qelv;
using namespace qelv::tally;
using namespace qelv::tally::test;

namespace {

class DeclaringTest : public ::testing::TestWithParam<Db>
{
protected:
    void SetUp() override
    {
        if (!db.ok()) {
            QELV_REQUIRE_MARIADB(*db.maria);
        }
        db.taxpayer("张伟", kId1, "202601");
        db.taxpayer("Smith", kId2, "202601", "840");
        db.con->execute("INSERT INTO wjryjcxxb (kjywrbm, xmzw, zzlx, zzhm, gj, nsrzt, scbz, drbz, "
                        "sdyf, bdyf) VALUES (?, 'Smith', '10', ?, '840', 0, 0, 1, '202601', "
                        "'999999')",
                        {kAgent, kId2});
    }
    void wages(const char *ffyf, const char *zcyf, const char *tax, int cbbz = 0)
    {
        db.con->execute("INSERT INTO zcgzxjmxb (kjywrbm, gh, xm, zzlx, zzhm, ffyf, zcyf, cbbz, "
                        "yfgz, ynssde, sl, ynse, sjynse) VALUES (?, '1', '张伟', '10', ?, ?, ?, ?, "
                        "9000, 4000, 10, ?, ?)",
                        {kAgent, kId1, ffyf, zcyf, cbbz, Currency::parseOr(tax, {}),
                         Currency::parseOr(tax, {})});
    }

    // A self-check of income month sdyf open in the accounting month.
    void openSelfCheck(const char *sdyf)
    {
        db.con->execute("INSERT INTO sbfb (kjywrbm, wysbh, sbyf, sdyf, sbzt) VALUES (?, '', ?, ?, "
                        "0)",
                        {kAgent, kAccounting, sdyf});
    }

    BookDb db{GetParam()};
};

} // namespace

TEST_P(DeclaringTest, TheMonthsRowsBecomeItsReportLinesUnderItsNumber)
{
    wages(kAccounting, kAccounting, "190");
    wages("202603", kAccounting, "12", kCbbzSelfCheck); // a self-check filed with the month
    wages("202604", "202604", "150");                    // another month's own
    db.con->execute("INSERT INTO fgzxjb (kjywrbm, xm, zzlx, zzhm, sdxm, ffyf, zcyf, cbbz, sre, "
                    "yxkcsf, sjynse) VALUES (?, 'Smith', '10', ?, '0400', ?, ?, 0, 3000, 20, 440)",
                    {kAgent, kId2, kAccounting, kAccounting});
    openSelfCheck("202603");

    PreparedDeclaration p;
    std::string reason;
    ASSERT_TRUE(PrepareMonthDeclaration(*db.con, normalWork(), kAccounting, p, reason)) << reason;
    EXPECT_EQ(p.wysbh, std::string(kAgent) + kAccounting + "01");
    EXPECT_EQ(p.lines, 3);
    EXPECT_EQ(p.tax, Currency::fromInt(642));
    // Its taxpayer files list the two payees.
    EXPECT_EQ(db.con
                  ->query("SELECT count(*) FROM nsrjcxxzb WHERE " +
                              tolvar::TaxpayersOfTheDeclaration("nsrjcxxzb"),
                          {kAgent, p.wysbh, kAgent, p.wysbh, kAgent, p.wysbh})
                  .field(0)
                  .toInt(),
              2);
    conduit::Query lines = db.con->query(
        "SELECT nsrxm, sdxm, ffyf, sre, yxkcsy, sjynse, bs, qsrq, zzrq FROM kjsdsbgb WHERE "
        "wysbh = ? ORDER BY ffyf, bs, sdxm",
        {p.wysbh});
    ASSERT_EQ(lines.recordCount(), 3);
    EXPECT_EQ(lines.field("ffyf").toString(), "202603");
    EXPECT_EQ(lines.field("bs").toInt(), kCbbzSelfCheck);
    EXPECT_EQ(lines.field("sdxm").toString(), "0101"); // the kind's item when the row has none
    EXPECT_EQ(lines.field("qsrq").toDateTime().format("yyyy-mm-dd"), "2026-03-01");
    EXPECT_EQ(lines.field("zzrq").toDateTime().format("yyyy-mm-dd"), "2026-03-31");
    lines.moveTo(2);
    EXPECT_EQ(lines.field("sdxm").toString(), "0400");
    EXPECT_EQ(lines.field("sre").toCurrency(), Currency::fromInt(3000));
    EXPECT_EQ(lines.field("yxkcsy").toCurrency(), Currency::fromInt(20));
    // The number reaches the rows and the self-check's income month, not the taxpayers; the
    // files of taxpayers and foreign persons are listed (Smith has a line).
    EXPECT_EQ(db.count("SELECT count(*) FROM zcgzxjmxb WHERE wysbh = ?", {p.wysbh}), 2);
    EXPECT_EQ(db.count("SELECT count(*) FROM sbfb WHERE wysbh = ?", {p.wysbh}), 2);
    for (const char *table : {"nsrjcxxzb", "wjryjcxxb"})
        EXPECT_EQ(db.count(std::string("SELECT count(*) FROM ") + table + " WHERE wysbh = ?",
                           {p.wysbh}),
                  0)
            << table;
    EXPECT_EQ(db.count("SELECT count(*) FROM sbcb WHERE wysbh = ? AND lbid IN (2, 3, 20)",
                       {p.wysbh}),
              3);

    // Prepared again after a change: the lines are replaced, not added to.
    db.con->execute("DELETE FROM fgzxjb");
    ASSERT_TRUE(PrepareMonthDeclaration(*db.con, normalWork(), kAccounting, p, reason));
    EXPECT_EQ(db.count("SELECT count(*) FROM kjsdsbgb"), 2);
}

// The foreign persons' file goes with the declaration when a foreign person is among its people:
// one valid in the month, or one of its lines whose row ended before the month but was valid in
// the line's.
TEST_P(DeclaringTest, TheForeignPersonsFileGoesWhenOneIsAmongThePeople)
{
    struct Case
    {
        const char *what;
        const char *bdyf; // Smith's foreign person row ends
        const char *ffyf; // his line's income month
        bool listed;
    };
    const Case cases[] = {
        {"valid in the month", "999999", kAccounting, true},
        {"gone, valid in his line's month", "202603", "202603", true},
        {"gone before his line's month", "202603", kAccounting, false},
    };
    for (const Case &c : cases) {
        for (const char *table : {"sbzb", "sbcb", "kjsdsbgb", "fgzxjb"})
            db.con->execute(std::string("DELETE FROM ") + table);
        db.con->execute("UPDATE wjryjcxxb SET bdyf = ?", {c.bdyf});
        db.con->execute("INSERT INTO fgzxjb (kjywrbm, xm, zzlx, zzhm, sdxm, ffyf, zcyf, cbbz, sre, "
                        "sjynse) VALUES (?, 'Smith', '10', ?, '0400', ?, ?, ?, 3000, 440)",
                        {kAgent, kId2, c.ffyf, kAccounting,
                         std::string(c.ffyf) == kAccounting ? kCbbzNormal : kCbbzSelfCheck});
        PreparedDeclaration p;
        std::string reason;
        ASSERT_TRUE(PrepareMonthDeclaration(*db.con, normalWork(), kAccounting, p, reason))
            << c.what << ": " << reason;
        EXPECT_EQ(db.count("SELECT count(*) FROM sbcb WHERE wysbh = ? AND lbid = 20", {p.wysbh}),
                  c.listed ? 1 : 0)
            << c.what;
    }
}

// A correction sends the self-check lines its month was accepted with again as they were (their
// rows merged into their own month since); a self-check whose rows are still there (a bureau that
// asked for a correction before accepting) is filed from them once.
TEST_P(DeclaringTest, ACorrectionKeepsTheAcceptedSelfCheckLinesOnce)
{
    wages(kAccounting, kAccounting, "190");
    wages("202603", kAccounting, "12", kCbbzSelfCheck);
    openSelfCheck("202603");
    PreparedDeclaration p;
    std::string reason;
    ASSERT_TRUE(PrepareMonthDeclaration(*db.con, normalWork(), kAccounting, p, reason)) << reason;
    const auto lines = [&] {
        std::string out;
        for (conduit::Query q = db.con->query("SELECT ffyf, bs, sjynse FROM kjsdsbgb WHERE wysbh "
                                              "= ? ORDER BY ffyf",
                                              {p.wysbh});
             !q.eof(); q.next())
            out += q.field(0).toString() + "/" + q.field(1).toString() + "/" +
                   q.field(2).toCurrency().toString() + " ";
        return out;
    };
    const std::string accepted = lines();
    EXPECT_EQ(accepted, "202603/2/12 202605/0/190 ");

    const auto ids = [&] {
        std::vector<long long> out;
        for (conduit::Query q = db.con->query("SELECT id FROM kjsdsbgb ORDER BY id"); !q.eof();
             q.next())
            out.push_back(q.field(0).toInt());
        return out;
    };
    const std::vector<long long> acceptedIds = ids();

    // Accepted, the self-check merged, then corrected: March's line goes again. The lines that
    // stand are kept.
    db.con->execute("DELETE FROM zcgzxjmxb WHERE cbbz = 2");
    db.con->execute("UPDATE sbzb SET sbbz = 0, sbfk = 0, sblx = 1 WHERE wysbh = ?", {p.wysbh});
    ASSERT_TRUE(PrepareMonthDeclaration(*db.con, normalWork(), kAccounting, p, reason)) << reason;
    EXPECT_EQ(lines(), accepted);
    EXPECT_EQ(ids(), acceptedIds);
    EXPECT_EQ(p.lines, 2);
    EXPECT_EQ(p.tax, Currency::fromInt(202));

    // Asked to correct before the self-check was merged: its rows file it, once.
    wages("202603", kAccounting, "12", kCbbzSelfCheck);
    ASSERT_TRUE(PrepareMonthDeclaration(*db.con, normalWork(), kAccounting, p, reason)) << reason;
    EXPECT_EQ(lines(), accepted);
    EXPECT_EQ(ids(), acceptedIds);
    EXPECT_EQ(p.tax, Currency::fromInt(202));

    // The month's wage corrected: its line takes the new figure, March's stays.
    db.con->execute("DELETE FROM zcgzxjmxb WHERE cbbz = 2");
    db.con->execute("UPDATE zcgzxjmxb SET sjynse = 200 WHERE ffyf = ?", {kAccounting});
    ASSERT_TRUE(PrepareMonthDeclaration(*db.con, normalWork(), kAccounting, p, reason)) << reason;
    EXPECT_EQ(lines(), "202603/2/12 202605/0/200 ");
    EXPECT_EQ(ids(), acceptedIds);
    EXPECT_EQ(p.lines, 2);
    EXPECT_EQ(p.tax, Currency::fromInt(212));
}

// Preparing a month again (as the upload does right before it builds the files) keeps the lines
// that stand as it would write them, gives a changed row's line its new figures in place, writes
// a new row's line and deletes a removed row's: the lines come out as a preparation from no
// lines writes them, their ids and order apart.
TEST_P(DeclaringTest, PreparingAgainKeepsTheLinesThatStand)
{
    db.taxpayer("王芳", kId3, "202601");
    wages(kAccounting, kAccounting, "190");
    db.con->execute("INSERT INTO zcgzxjmxb (kjywrbm, xm, zzlx, zzhm, ffyf, zcyf, cbbz, yfgz, "
                    "sjynse) VALUES (?, '王芳', '10', ?, ?, ?, 0, 7000, 60)",
                    {kAgent, kId3, kAccounting, kAccounting});
    db.con->execute("INSERT INTO fgzxjb (kjywrbm, xm, zzlx, zzhm, sdxm, ffyf, zcyf, cbbz, sre, "
                    "sjynse) VALUES (?, 'Smith', '10', ?, '0400', ?, ?, 0, 3000, 440)",
                    {kAgent, kId2, kAccounting, kAccounting});
    PreparedDeclaration p;
    std::string reason;
    const auto prepare = [&] {
        EXPECT_TRUE(PrepareMonthDeclaration(*db.con, normalWork(), kAccounting, p, reason))
            << reason;
    };
    // The lines in id order: their ids, and every other column.
    struct Lines
    {
        std::vector<long long> ids;
        std::vector<std::string> values;
    };
    const auto lines = [&] {
        Lines out;
        for (conduit::Query q = db.con->query("SELECT * FROM kjsdsbgb ORDER BY id"); !q.eof();
             q.next()) {
            std::string line;
            for (int i = 0; i < q.fieldCount(); ++i) {
                if (text::lowerAscii(q.fieldName(i)) == "id")
                    out.ids.push_back(q.field(i).toInt());
                else
                    line += (q.field(i).isNull() ? "<null>" : q.field(i).toString()) + "|";
            }
            out.values.push_back(line);
        }
        return out;
    };
    // The lines a preparation from none writes, in any order; they stay.
    const auto sorted = [](std::vector<std::string> values) {
        std::sort(values.begin(), values.end());
        return values;
    };
    const auto fromNone = [&] {
        db.con->execute("DELETE FROM kjsdsbgb");
        prepare();
        return sorted(lines().values);
    };

    prepare();
    const Lines first = lines();
    ASSERT_EQ(first.values.size(), 3u);
    prepare();
    const Lines again = lines();
    EXPECT_EQ(again.ids, first.ids);
    EXPECT_EQ(again.values, first.values);
    EXPECT_EQ(p.lines, 3);
    EXPECT_EQ(p.tax, Currency::fromInt(690));

    // 王芳's row, the second line, changes: her line takes the new figures in its place, the
    // others stay.
    db.con->execute("UPDATE zcgzxjmxb SET sjynse = 80 WHERE zzhm = ?", {kId3});
    prepare();
    const Lines changed = lines();
    ASSERT_EQ(changed.values.size(), 3u);
    EXPECT_EQ(changed.ids, first.ids);
    EXPECT_EQ(changed.values[0], first.values[0]);
    EXPECT_NE(changed.values[1], first.values[1]);
    EXPECT_EQ(changed.values[2], first.values[2]);
    EXPECT_EQ(p.tax, Currency::fromInt(710));
    EXPECT_EQ(sorted(changed.values), fromNone());

    // Her row gone: the lines before and after hers stay, hers goes.
    const Lines three = lines();
    db.con->execute("DELETE FROM zcgzxjmxb WHERE zzhm = ?", {kId3});
    prepare();
    const Lines without = lines();
    EXPECT_EQ(without.ids, (std::vector<long long>{three.ids[0], three.ids[2]}));
    EXPECT_EQ(p.lines, 2);
    EXPECT_EQ(sorted(without.values), fromNone());

    // Her row back, after 张伟's: her line is written, the others stay.
    const Lines two = lines();
    db.con->execute("INSERT INTO zcgzxjmxb (kjywrbm, xm, zzlx, zzhm, ffyf, zcyf, cbbz, yfgz, "
                    "sjynse) VALUES (?, '王芳', '10', ?, ?, ?, 0, 7000, 80)",
                    {kAgent, kId3, kAccounting, kAccounting});
    prepare();
    const Lines back = lines();
    ASSERT_EQ(back.values.size(), 3u);
    EXPECT_EQ(std::vector<long long>(back.ids.begin(), back.ids.end() - 1), two.ids);
    EXPECT_EQ(std::vector<std::string>(back.values.begin(), back.values.end() - 1), two.values);
    EXPECT_EQ(p.lines, 3);
    EXPECT_EQ(sorted(back.values), fromNone());

    // The last row gone: the lines before it stay, its line goes.
    const Lines full = lines();
    db.con->execute("DELETE FROM fgzxjb");
    prepare();
    const Lines shorter = lines();
    EXPECT_EQ(shorter.ids, std::vector<long long>(full.ids.begin(), full.ids.end() - 1));
    EXPECT_EQ(p.lines, 2);
    EXPECT_EQ(sorted(shorter.values), fromNone());
}

// A bonus row shows the month's wage and exempt items of a person with wage rows in its income
// month (normal or foreign wages, declared now or before): they are declared once, on the wage
// line, and the bonus's line carries the bonus's own figures. Without a wage row in the bonus's
// month the exempt items entered on the bonus row are its own and go on its line.
TEST_P(DeclaringTest, TheBonusLineLeavesTheWagesExemptItemsToTheWageLine)
{
    db.taxpayer("王芳", kId3, "202601");
    const auto wage = [&](const char *xm, const char *zzhm, const char *ffyf, int yfgz, int ylbx) {
        db.con->execute("INSERT INTO zcgzxjmxb (kjywrbm, xm, zzlx, zzhm, ffyf, zcyf, cbbz, yfgz, "
                        "ylbx, msxmhj, fykcbz) VALUES (?, ?, '10', ?, ?, ?, 0, ?, ?, ?, 5000)",
                        {kAgent, xm, zzhm, ffyf, ffyf, Currency::fromInt(yfgz),
                         Currency::fromInt(ylbx), Currency::fromInt(ylbx)});
    };
    wage("张伟", kId1, kAccounting, 20000, 1600);
    wage("张伟", kId1, "202603", 9000, 800); // declared with its month
    wage("王芳", kId3, "202604", 3000, 200); // another month's
    db.con->execute("INSERT INTO wjryxjmxb (kjywrbm, xm, zzlx, zzhm, ffyf, zcyf, cbbz, gzxjze, "
                    "msxmhj, fykcbz) VALUES (?, 'Smith', '10', ?, ?, ?, 0, 4000, 500, 4800)",
                    {kAgent, kId2, kAccounting, kAccounting});
    struct Bonus
    {
        const char *xm, *zzhm, *ffyf;
        int cbbz;
        const char *ylbx, *qtmssd;
    };
    const Bonus bonuses[] = {
        {"张伟", kId1, kAccounting, kCbbzNormal, "1600", "0"},
        {"张伟", kId1, "202603", kCbbzSelfCheck, "800", "0"},
        {"Smith", kId2, kAccounting, kCbbzNormal, "0", "500"},
        {"王芳", kId3, kAccounting, kCbbzNormal, "300", "100"},
    };
    for (const Bonus &b : bonuses) {
        const Currency ylbx = Currency::parseOr(b.ylbx, {}),
                       qtmssd = Currency::parseOr(b.qtmssd, {});
        db.con->execute("INSERT INTO qnycxsr (kjywrbm, xm, zzlx, zzhm, ffyf, zcyf, cbbz, jje, "
                        "yfgz, ylbx, qtmssd, msxmhj, fykcbz, sjynse) VALUES (?, ?, '10', ?, ?, ?, "
                        "?, 40000, 9000, ?, ?, ?, 5000, 3790)",
                        {kAgent, b.xm, b.zzhm, b.ffyf, kAccounting, b.cbbz, ylbx, qtmssd,
                         ylbx + qtmssd});
    }

    PreparedDeclaration p;
    std::string reason;
    ASSERT_TRUE(PrepareMonthDeclaration(*db.con, normalWork(), kAccounting, p, reason)) << reason;
    std::vector<std::string> lines;
    for (conduit::Query q = db.con->query(
             "SELECT nsrxm, sdxm, ffyf, ylbx, qtmssd, msxmhj, fykcbz FROM kjsdsbgb WHERE wysbh = ? "
             "ORDER BY zzhm, ffyf, sdxm",
             {p.wysbh});
         !q.eof(); q.next()) {
        std::string line = q.field(0).toString() + " " + q.field(1).toString() + " " +
                           q.field(2).toString();
        for (int i = 3; i < 7; ++i)
            line += " " + q.field(i).toCurrency().toString(2);
        lines.push_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "张伟 0103 202603 0.00 0.00 0.00 5000.00",
                         "张伟 0101 202605 1600.00 0.00 1600.00 5000.00",
                         "张伟 0103 202605 0.00 0.00 0.00 5000.00",
                         "Smith 0102 202605 0.00 0.00 500.00 4800.00",
                         "Smith 0103 202605 0.00 0.00 0.00 5000.00",
                         "王芳 0103 202605 300.00 100.00 400.00 5000.00",
                     }));
}

TEST_P(DeclaringTest, ASentOrFutureMonthIsNotPreparedAndNothingChanges)
{
    wages(kAccounting, kAccounting, "190");
    PreparedDeclaration p;
    std::string reason;
    EXPECT_FALSE(PrepareMonthDeclaration(*db.con, normalWork(), kCurrentMonth, p, reason));
    EXPECT_NE(reason.find("还没有到申报期"), std::string::npos);
    db.con->execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, sbfk) VALUES (?, 'W1', ?, 1, 0)",
                    {kAgent, kAccounting});
    EXPECT_FALSE(PrepareMonthDeclaration(*db.con, normalWork(), kAccounting, p, reason));
    EXPECT_EQ(reason, SentMonthText(kAccounting));
    EXPECT_EQ(db.count("SELECT count(*) FROM kjsdsbgb"), 0);
    EXPECT_EQ(db.count("SELECT count(*) FROM zcgzxjmxb WHERE wysbh IS NOT NULL"), 0);
}

TEST_P(DeclaringTest, WhatWaitsForFeedbackAndWhatIsOpenToPay)
{
    struct Row
    {
        const char *wysbh, *sbyf;
        int sbbz, sbfk, kkfk;
        bool waits;
    };
    const Row rows[] = {
        {"A", "202605", 1, 3, 1, false}, // accepted and deducted
        {"B", "202605", 1, 3, 0, true},  // accepted, deduction not known
        {"C", "202605", 1, 3, 3, false}, // nothing to deduct
        {"D", "202605", 1, 1, 0, true},  // accepted by the server
        {"E", "202605", 0, 4, 0, false}, // failed, not sent again
        {"F", "202605", 1, 7, 0, true},  // a penalty case
        {"G", "202605", 1, 12, 0, false}, // back-entry audit in process
        {"H", "202604", 1, 1, 0, false},  // another month
    };
    for (const Row &r : rows)
        db.con->execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, sbfk, kkfk) VALUES "
                        "(?, ?, ?, ?, ?, ?)",
                        {kAgent, r.wysbh, r.sbyf, r.sbbz, r.sbfk, r.kkfk});
    std::vector<std::string> waiting;
    for (const DeclarationRow &d : DeclarationsAwaitingFeedback(*db.con, kAgent, kAccounting))
        waiting.push_back(d.wysbh);
    EXPECT_EQ(waiting, (std::vector<std::string>{"B", "D", "F"}));
    const auto penalty = PenaltyCandidates(*db.con, kAgent);
    ASSERT_EQ(penalty.size(), 1u);
    EXPECT_EQ(penalty[0].wysbh, "F");

    for (auto [wysbh, sksx, jkzt] : {std::tuple{"B", "10", 2}, {"D", "10", 3}, {"F", "30", 0},
                                     {"F", "40", 0}})
        db.con->execute("INSERT INTO jkmxxx (wysbh, sbbh, zsxm_dm, zspm_dm, skssq_s, skssq_z, "
                        "kjywrbm, sdyf, sjynse, bcjnje, sksx, jkzt) VALUES (?, ?, '05', ?, "
                        "'20260501', '20260531', ?, '202605', 100, 100, ?, ?)",
                        {wysbh, std::string("S") + sksx, std::string(sksx) + "00", kAgent, sksx,
                         jkzt});
    std::vector<std::string> open;
    for (const PaymentRow &p : OpenPayments(*db.con, kAgent))
        open.push_back(p.wysbh + p.kindText() + p.stateText());
    EXPECT_EQ(open, (std::vector<std::string>{"B税款未缴款", "F罚款未缴款", "F滞纳金未缴款"}));
    ASSERT_EQ(LateFees(*db.con, kAgent).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Databases, DeclaringTest, ::testing::Values(Db::Sqlite, Db::Maria),
                         dbName);
