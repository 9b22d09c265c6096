#include "tally_fixture.h"

#include "qelv/core/datetime.h"
#include "qelv/tally/reports.h"
#include "qelv/tally/taxpayers.h"

using namespace qelv;
using namespace qelv::tally;
using namespace qelv::tally::test;

namespace {

TaxpayerCodes codes()
{
    TaxpayerCodes c;
    c.idTypes = {"10", "30", "99"};
    c.idTypeNames = {"身份证", "军官证", "外籍人编码"};
    c.residentIdType = "10";
    c.countries = {"156", "840"};
    c.countryNames = {"中国", "美国"};
    return c;
}

Taxpayer person(const std::string &name, const std::string &number)
{
    Taxpayer t;
    t.gh = "7";
    t.xm = name;
    t.zzlx = "10";
    t.zzhm = number;
    t.gj = "156";
    return t;
}

class TaxpayerBookTest : public ::testing::TestWithParam<Db>
{
protected:
    void SetUp() override
    {
        if (!db.ok()) {
            QELV_REQUIRE_MARIADB(*db.maria);
        }
    }
    TaxpayerBook book(WorkMonth w = normalWork())
    {
        return TaxpayerBook(db.services(), std::move(w), codes());
    }
    std::vector<std::string> fields(const std::vector<FieldError> &errors)
    {
        std::vector<std::string> f;
        for (const auto &e : errors)
            f.push_back(e.field);
        return f;
    }

    BookDb db{GetParam()};
};

} // namespace

TEST_P(TaxpayerBookTest, AddsCheckedTaxpayersAndKeepsNamesIntact)
{
    db.taxpayer("张伟", kId1, "202601");
    TaxpayerBook b = book();
    ASSERT_TRUE(b.load()) << b.lastError();
    ASSERT_EQ(b.rows().size(), 1u);

    std::vector<FieldError> errors;
    Taxpayer bad = person("李四", "110101198001010011"); // wrong check character
    EXPECT_FALSE(b.add(bad, errors));
    EXPECT_EQ(fields(errors), std::vector<std::string>{"zzhm"});
    EXPECT_NE(errors[0].text.find("身份证号码"), std::string::npos);

    Taxpayer dup = person("王五", kId1); // the number of 张伟
    EXPECT_FALSE(b.add(dup, errors));
    EXPECT_EQ(fields(errors), std::vector<std::string>{"zzhm"});
    EXPECT_NE(errors[0].text.find("已经登记"), std::string::npos);

    Taxpayer empty;
    EXPECT_FALSE(b.add(empty, errors));
    EXPECT_EQ(fields(errors), (std::vector<std::string>{"xm", "zzlx", "zzhm", "gj"}));
    EXPECT_EQ(db.count("SELECT count(*) FROM nsrjcxxzb"), 1);
    EXPECT_EQ(db.count("SELECT count(*) FROM sbzb"), 0); // a refusal writes nothing

    const std::string hostile = "O'Brien'); DROP TABLE nsrjcxxzb; --";
    Taxpayer ok = person(hostile, kId2);
    ok.gj = "840";
    ok.xmyw = "O'Brien";
    ASSERT_TRUE(b.add(ok, errors)) << b.lastError();
    EXPECT_GT(ok.id, 0);
    ASSERT_TRUE(b.load());
    ASSERT_EQ(b.rows().size(), 2u);
    EXPECT_EQ(b.search("Brien").size(), 1u);
    EXPECT_EQ(b.rows()[b.search("Brien")[0]].xm, hostile);
    // The foreign person is kept in the foreign persons' table too, and the month's declaration
    // now exists with its taxpayer files marked as changed.
    EXPECT_EQ(db.count("SELECT count(*) FROM wjryjcxxb WHERE xmzw = ? AND sdyf = ? AND bdyf = ?",
                       {hostile, kAccounting, "999999"}),
              1);
    EXPECT_EQ(db.count("SELECT count(*) FROM sbzb WHERE kjywrbm = ? AND sbyf = ? AND sbbz = 0",
                       {kAgent, kAccounting}),
              1);
    EXPECT_EQ(db.count("SELECT count(*) FROM sbcb WHERE lbid IN (2, 20) AND gxbz = 1"), 2);
    EXPECT_EQ(db.count("SELECT count(*) FROM sbfb WHERE sdyf = ?", {kAccounting}), 1);
    EXPECT_EQ(db.taxpayerChanges, 1);
}

// A resident identity number is one person whatever the case of its check character: typed
// with x it is stored with X, found by either, and refused to a second person in either; one
// stored with x before keeps it when the person changes. Other document types stay as typed.
TEST_P(TaxpayerBookTest, AnIdentityNumberIsOnePersonHoweverItsCheckCharacterIsTyped)
{
    const std::string typed = "31010419881111001x", upper = "31010419881111001X";
    TaxpayerBook b = book();
    ASSERT_TRUE(b.load());
    std::vector<FieldError> errors;
    Taxpayer zhang = person("张伟", typed);
    ASSERT_TRUE(b.add(zhang, errors)) << b.lastError();
    EXPECT_EQ(zhang.zzhm, upper);
    EXPECT_EQ(db.count("SELECT count(*) FROM nsrjcxxzb WHERE zzhm = ?", {upper}), 1);
    ASSERT_TRUE(b.load());
    for (const char *text : {"11001x", "11001X"})
        EXPECT_EQ(b.search(text).size(), 1u) << text;
    for (const std::string &number : {typed, upper}) {
        Taxpayer wang = person("王五", number);
        EXPECT_FALSE(b.add(wang, errors)) << number;
        EXPECT_EQ(fields(errors), std::vector<std::string>{"zzhm"}) << number;
    }

    // A person stored with x before: the same person typed with X, and his own number kept.
    db.taxpayer("李娜", "11010519491231002x", "202601");
    Taxpayer li = person("李四", "11010519491231002X");
    EXPECT_FALSE(b.add(li, errors));
    EXPECT_EQ(fields(errors), std::vector<std::string>{"zzhm"});
    ASSERT_TRUE(b.load());
    const std::vector<int> hits = b.search("1002X");
    ASSERT_EQ(hits.size(), 1u);
    Taxpayer na = b.rows()[hits[0]];
    na.dh = "010-1";
    na.zzhm = "11010519491231002X";
    ASSERT_TRUE(b.update(na, errors)) << b.lastError();
    EXPECT_EQ(db.count("SELECT count(*) FROM nsrjcxxzb WHERE zzhm = ? AND dh = ?",
                       {std::string("11010519491231002x"), std::string("010-1")}),
              1);

    Taxpayer officer = person("赵六", "军字第1002x");
    officer.zzlx = "30";
    ASSERT_TRUE(b.add(officer, errors)) << b.lastError();
    EXPECT_EQ(officer.zzhm, "军字第1002x");
}

TEST_P(TaxpayerBookTest, AChangeStartsANewVersionFromTheWorkMonth)
{
    db.taxpayer("张伟", kId1, "202601");
    TaxpayerBook b = book();
    ASSERT_TRUE(b.load());
    Taxpayer t = b.rows()[0];
    const std::int64_t first = t.id;
    t.dh = "010-1234";
    std::vector<FieldError> errors;
    ASSERT_TRUE(b.update(t, errors)) << b.lastError();
    EXPECT_NE(t.id, first);
    // Until April as before, from May the new version. Ordinary work is not cancelled: it keeps
    // no superseded row and marks no current month (a correction of May started later in this
    // month must not take the version for its own).
    auto row = [&](std::int64_t id) {
        return db.con->query("SELECT sdyf, bdyf, dqyf, dh FROM nsrjcxxzb WHERE id = ?", {id});
    };
    EXPECT_EQ(row(first).field("bdyf").toString(), "202604");
    EXPECT_EQ(row(t.id).field("sdyf").toString(), kAccounting);
    EXPECT_EQ(row(t.id).field("bdyf").toString(), "999999");
    EXPECT_EQ(row(t.id).field("dqyf").toString(), "");
    EXPECT_EQ(row(t.id).field("dh").toString(), "010-1234");
    EXPECT_EQ(db.count("SELECT count(*) FROM nsrjcxxzb WHERE bdyf = '000000'"), 0);
    // A second change in the same month edits the new version in place.
    t.dh = "010-5678";
    ASSERT_TRUE(b.update(t, errors)) << b.lastError();
    EXPECT_EQ(db.count("SELECT count(*) FROM nsrjcxxzb"), 2);
    ASSERT_TRUE(b.load());
    ASSERT_EQ(b.rows().size(), 1u);
    EXPECT_EQ(b.rows()[0].dh, "010-5678");

    // Ending from July keeps May and June.
    ASSERT_TRUE(b.endFrom(t.id, "202607")) << b.lastError();
    EXPECT_EQ(row(t.id).field("bdyf").toString(), "202606");
    EXPECT_FALSE(b.endFrom(t.id, "202604")); // before the income month
}

// Income in any report from the month on keeps a taxpayer, naming the report and its months;
// income before the month does not. The end sets the taxpayer file's mark again once cleared.
TEST_P(TaxpayerBookTest, IncomeInAnyReportFromTheMonthKeepsTheTaxpayer)
{
    db.taxpayer("张伟", kId1, "202601");
    TaxpayerBook b = book();
    ASSERT_TRUE(b.load());
    Taxpayer t = b.rows()[0];
    t.dh = "010-1234";
    std::vector<FieldError> errors;
    ASSERT_TRUE(b.update(t, errors)) << b.lastError();
    ASSERT_TRUE(b.load());
    db.con->execute("UPDATE sbcb SET gxbz = 0"); // as when the month's files were made
    const auto income = [&](const ReportKind &kind, const char *ffyf) {
        db.con->execute("INSERT INTO " + kind.table +
                            " (kjywrbm, zzlx, zzhm, ffyf) VALUES (?, '10', ?, ?)",
                        {kAgent, kId1, ffyf});
    };
    const auto refusal = [](const std::string &reports) {
        return "纳税人[张伟]在2026年07月及以后还有收入数据，不能终止：" + reports +
               "。请先在这些报表中删除该纳税人的收入。";
    };
    for (const ReportKind *kind : IncomeKinds()) {
        SCOPED_TRACE(kind->table);
        income(*kind, "202606");
        income(*kind, "202608");
        EXPECT_FALSE(b.endFrom(t.id, "202607"));
        EXPECT_EQ(b.lastError(), refusal(kind->caption + "（2026年08月）"));
        db.con->execute("DELETE FROM " + kind->table + " WHERE ffyf = '202608'");
    }
    const ReportKind &wages = *IncomeKinds().front(), &last = *IncomeKinds().back();
    income(wages, "202607");
    income(wages, "202609");
    income(last, "202612");
    EXPECT_FALSE(b.endFrom(t.id, "202607"));
    EXPECT_EQ(b.lastError(), refusal(wages.caption + "（2026年07月、2026年09月）；" + last.caption +
                                     "（2026年12月）"));
    EXPECT_EQ(db.count("SELECT count(*) FROM sbcb WHERE gxbz = 1"), 0);
    for (const char *table : {wages.table.c_str(), last.table.c_str()})
        db.con->execute("DELETE FROM " + std::string(table) + " WHERE ffyf >= '202607'");

    ASSERT_TRUE(b.endFrom(t.id, "202607")) << b.lastError();
    EXPECT_EQ(db.count("SELECT count(*) FROM nsrjcxxzb WHERE id = ? AND bdyf = '202606'", {t.id}),
              1);
    EXPECT_EQ(db.count("SELECT count(*) FROM sbcb WHERE lbid = ? AND gxbz = 1", {kLbidTaxpayers}),
              1);
}

TEST_P(TaxpayerBookTest, ASelfCheckChangesItsMonthAlone)
{
    db.taxpayer("张伟", kId1, "202601");
    WorkMonth w = normalWork();
    w.sdyf = "202603";
    w.cbbz = kCbbzSelfCheck;
    TaxpayerBook b = book(w);
    ASSERT_TRUE(b.load());
    Taxpayer t = b.rows()[0];
    t.xm = "张伟(更正)";
    std::vector<FieldError> errors;
    ASSERT_TRUE(b.update(t, errors)) << b.lastError();
    const auto nameIn = [&](const char *month) {
        return db.con
            ->query("SELECT xm FROM nsrjcxxzb WHERE sdyf <= ? AND bdyf >= ? AND scbz = 0", {month, month})
            .field("xm")
            .toString();
    };
    EXPECT_EQ(nameIn("202602"), "张伟");
    EXPECT_EQ(nameIn("202603"), "张伟(更正)");
    EXPECT_EQ(nameIn("202604"), "张伟");
    EXPECT_EQ(db.count("SELECT cbbz FROM nsrjcxxzb WHERE id = ?", {t.id}), kCbbzSelfCheck);
}

// A resident identity number carries the sex and the birth date: a record that says otherwise
// is refused field by field and nothing is written (a man's number changed to a woman's with his
// sex and birth date kept among them); one that agrees, or says nothing, is saved.
TEST_P(TaxpayerBookTest, ASexOrBirthDateAgainstTheResidentNumberIsRefused)
{
    db.taxpayer("张伟", kId1, "202601");
    db.con->execute("UPDATE nsrjcxxzb SET xb = '1', csny = ?", {DateTime::fromDate(1980, 1, 1)});
    TaxpayerBook b = book();
    ASSERT_TRUE(b.load());
    const Taxpayer man = b.rows()[0];
    const std::string woman = "110101199303030628";
    struct Case
    {
        std::string zzlx, zzhm, xb, csny;
        std::vector<std::string> wrong; // empty: saved
    };
    const Case cases[] = {
        {"10", woman, "1", "1980-01-01", {"xb", "csny"}},
        {"10", woman, "1", "", {"xb"}},
        {"10", woman, "", "1980-01-01", {"csny"}},
        {"10", "110101800101001", "2", "", {"xb"}}, // fifteen digits: a man born 1980-01-01
        {"10", woman, "2", "1993-03-03", {}},
        {"10", "110101800101001", "", "", {}},
        {"30", "军字第1号", "2", "1980-01-01", {}}, // no sex or birth date in the number
    };
    std::vector<FieldError> errors;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zzhm + " " + c.xb + " " + c.csny);
        ASSERT_TRUE(b.load());
        Taxpayer t = b.rows()[0];
        t.zzlx = c.zzlx;
        t.zzhm = c.zzhm;
        t.xb = c.xb;
        t.csny = c.csny;
        const std::int64_t rows = db.count("SELECT count(*) FROM nsrjcxxzb");
        EXPECT_EQ(b.update(t, errors), c.wrong.empty()) << b.lastError();
        EXPECT_EQ(fields(errors), c.wrong);
        if (c.wrong.empty()) {
            EXPECT_EQ(db.count("SELECT count(*) FROM nsrjcxxzb WHERE zzhm = ? AND "
                               "COALESCE(xb, '') = ?",
                               {c.zzhm, c.xb}),
                      1);
        } else {
            EXPECT_EQ(db.count("SELECT count(*) FROM nsrjcxxzb"), rows);
            EXPECT_EQ(db.count("SELECT count(*) FROM nsrjcxxzb WHERE zzhm = ?", {c.zzhm}), 0);
        }
        for (const FieldError &e : errors)
            if (e.field == "xb") {
                EXPECT_EQ(e.text, "性别与身份证号码不符！");
            }
    }
    Taxpayer added = person("李娜", kId2); // a woman's number
    added.xb = "1";
    EXPECT_FALSE(b.add(added, errors));
    EXPECT_EQ(fields(errors), std::vector<std::string>{"xb"});
    EXPECT_EQ(db.count("SELECT count(*) FROM nsrjcxxzb WHERE zzhm = ?", {kId2}), 0);
}

// A changed name, document or staff number goes with the person's rows of every month his new
// version covers that is not declared yet, each a save of its row, and the pages read again; his
// rows of earlier months, and of the months declared (filed with a sent declaration), keep their
// month's version. A self-check renames his rows of its own, and keeps the document of a person
// whose income of the month was declared: its rows add to those by it.
TEST_P(TaxpayerBookTest, TheWorkMonthsRowsOfAChangedPersonGoWithHim)
{
    db.taxpayer("张伟", kId1, "202601");
    // Each report: the person's row of April, of May, of May filed with June's self-check and of
    // July; April's and June's declarations are sent.
    struct Row
    {
        const char *ffyf, *zcyf;
        int cbbz;
    };
    const Row rows[] = {{"202604", "202604", 0},
                        {"202605", "202605", 0},
                        {"202605", "202606", 2},
                        {"202607", "202607", 0}};
    for (const char *sent : {"202603", "202604", "202606"})
        db.con->execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, sbfk) VALUES (?, ?, ?, 1, 3)",
                        {kAgent, std::string(kAgent) + sent + "01", sent});
    for (const ReportKind *kind : IncomeKinds())
        for (const Row &r : rows)
            db.con->execute("INSERT INTO " + kind->table +
                                " (kjywrbm, xm, zzlx, zzhm, ffyf, zcyf, cbbz, gxcs) VALUES (?, "
                                "'张伟', '10', ?, ?, ?, ?, 0)",
                            {kAgent, kId1, r.ffyf, r.zcyf, r.cbbz});
    const auto kept = [&](const ReportKind &kind) {
        std::vector<std::string> out;
        for (conduit::Query q =
                 db.con->query("SELECT * FROM " + kind.table + " ORDER BY ffyf, zcyf, cbbz", {});
             !q.eof(); q.next())
            out.push_back(q.field("xm").toString() + " " + q.field("zzhm").toString() + " " +
                          (kind.staffNumber ? q.field("gh").toString() : "-") + " " +
                          q.field("gxcs").toString());
        return out;
    };
    TaxpayerBook b = book();
    ASSERT_TRUE(b.load());
    Taxpayer t = b.rows()[0];
    t.dh = "010-1";
    std::vector<FieldError> errors;
    std::uint64_t read = RowsChangeCount();
    ASSERT_TRUE(b.update(t, errors)) << b.lastError();
    EXPECT_FALSE(RowsChangedSince(read, kAccounting)); // the rows keep nothing of that

    const std::string renumbered = "110102198001010033";
    t.xm = "张伟伟";
    t.zzhm = renumbered;
    t.gh = "8";
    read = RowsChangeCount();
    ASSERT_TRUE(b.update(t, errors)) << b.lastError();
    EXPECT_TRUE(RowsChangedSince(read, kAccounting));
    for (const ReportKind *kind : IncomeKinds()) {
        SCOPED_TRACE(kind->table);
        // No staff number stored before; "-" for a report without one.
        const std::string before = kind->staffNumber ? "" : "-",
                          after = kind->staffNumber ? "8" : "-";
        EXPECT_EQ(kept(*kind),
                  (std::vector<std::string>{"张伟 " + std::string(kId1) + " " + before + " 0",
                                            "张伟伟 " + renumbered + " " + after + " 1",
                                            "张伟 " + std::string(kId1) + " " + before + " 0",
                                            "张伟伟 " + renumbered + " " + after + " 1"}));
    }

    // March self-checked: his declared wages of March and the self-check's row of them.
    const ReportKind &wages = *IncomeKinds().front();
    for (const Row &r : {Row{"202603", "202603", 0}, Row{"202603", "202605", 2}})
        db.con->execute("INSERT INTO " + wages.table +
                            " (kjywrbm, xm, zzlx, zzhm, ffyf, zcyf, cbbz, gxcs) VALUES (?, "
                            "'张伟', '10', ?, ?, ?, ?, 0)",
                        {kAgent, kId1, r.ffyf, r.zcyf, r.cbbz});
    WorkMonth march = normalWork();
    march.sdyf = "202603";
    march.cbbz = kCbbzSelfCheck;
    TaxpayerBook check = book(march);
    ASSERT_TRUE(check.load());
    ASSERT_EQ(check.rows().size(), 1u);
    Taxpayer m = check.rows()[0];
    m.zzhm = "110105198001010059";
    const std::int64_t versions = db.count("SELECT count(*) FROM nsrjcxxzb");
    EXPECT_FALSE(check.update(m, errors));
    EXPECT_EQ(check.lastError(), "纳税人[张伟]在2026年03月已经申报了收入，自查申报中不能修改其证照"
                                 "类型和证照号码！");
    EXPECT_EQ(db.count("SELECT count(*) FROM nsrjcxxzb"), versions);
    m = check.rows()[0];
    m.xm = "张卫";
    ASSERT_TRUE(check.update(m, errors)) << check.lastError();
    const auto nameOf = [&](int cbbz) {
        return db.con
            ->query("SELECT xm FROM " + wages.table + " WHERE ffyf = '202603' AND cbbz = ?", {cbbz})
            .field(0)
            .toString();
    };
    EXPECT_EQ(nameOf(0), "张伟");
    EXPECT_EQ(nameOf(kCbbzSelfCheck), "张卫");
}

TEST_P(TaxpayerBookTest, ASentMonthRefusesEveryChange)
{
    db.taxpayer("张伟", kId1, "202601");
    db.con->execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, sbfk) VALUES (?, ?, ?, 1, 0)",
                    {kAgent, std::string(kAgent) + "20260501", kAccounting});
    TaxpayerBook b = book();
    ASSERT_TRUE(b.load());
    EXPECT_TRUE(b.readOnly());
    std::vector<FieldError> errors;
    Taxpayer t = person("李四", kId2);
    EXPECT_FALSE(b.add(t, errors));
    EXPECT_EQ(b.lastError(), SentMonthText(kAccounting));
    Taxpayer old = b.rows()[0];
    old.dh = "1";
    EXPECT_FALSE(b.update(old, errors));
    EXPECT_FALSE(b.endFrom(old.id, kAccounting));
    EXPECT_EQ(db.count("SELECT count(*) FROM nsrjcxxzb"), 1);
}

INSTANTIATE_TEST_SUITE_P(Databases, TaxpayerBookTest, ::testing::Values(Db::Sqlite, Db::Maria),
                         dbName);
