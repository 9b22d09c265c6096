// A database of the previous release under this release's books: the start's schema upgrade
// brings it up to the catalogue keeping every row; the books then read, change, add and save as
// on a new database, and the unique key it made refuses a second operator's add of the same
// person. Rows of one person's month that keep the key out stay as they are and are named to the
// operator; the books show them, and once the extra row is deleted the next upgrade makes the
// key. On SQLite and MariaDB.

#include "declared_months.h"

#include "qelv/testsupport/schemadb.h"
#include "qelv/wisterly/schemacatalogue.h"
#include "qelv/wisterly/startupservices.h"
#include "qelv/wisterly/sysinit.h"

using namespace qelv;
using namespace business;
using testsupport::allRows;
using testsupport::lackingOfCatalogue;

namespace {

class PreviousRelease : public DeclaredMonths
{
protected:
    void SetUp() override
    {
        DeclaredMonths::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        everyReport();
        // What the previous release kept: no save counts (0 once upgraded), no save locks.
        for (const conduit::TableDef &t : testsupport::schemaCatalogue().tables())
            if (std::any_of(t.columns.begin(), t.columns.end(),
                            [](const conduit::ColumnDef &c) { return c.name == "GXCS"; }))
                con->execute("UPDATE " + t.name + " SET gxcs = 0");
        con->execute("DELETE FROM xt_bcsd");
        before = allRows(*con);
        testsupport::toPreviousRelease(*con);
        ASSERT_FALSE(lackingOfCatalogue(*con).empty());

        wisterly::StartUpServices s;
        s.log = [this](const std::string &text) { logs.push_back(text); };
        previous = wisterly::setStartUpServices(s);
    }
    void TearDown() override
    {
        wisterly::setStartUpServices(previous);
        DeclaredMonths::TearDown();
    }

    // The start's step; its notices.
    std::vector<std::string> upgrade()
    {
        std::string reason;
        std::vector<std::string> notices;
        EXPECT_TRUE(wisterly::UpgradeSchema(reason, notices)) << reason;
        return notices;
    }

    int rowOf(const tally::ReportBook &b, const std::string &number, int from = 0)
    {
        for (int i = from; i < static_cast<int>(b.rows().size()); ++i)
            if (b.rows()[i].zzhm == number)
                return i;
        return -1;
    }

    std::map<std::string, std::vector<std::string>> before;
    std::vector<std::string> logs;
    wisterly::StartUpServices previous;
};

} // namespace

TEST_P(PreviousRelease, TheUpgradeKeepsEveryRowAndTheBooksWorkOnIt)
{
    EXPECT_TRUE(upgrade().empty());
    EXPECT_TRUE(lackingOfCatalogue(*con).empty())
        << testing::PrintToString(lackingOfCatalogue(*con));
    EXPECT_EQ(allRows(*con), before);
    EXPECT_TRUE(logs.empty()) << testing::PrintToString(logs);
    // Again: nothing to do.
    const conduit::SchemaUpgrade again = wisterly::builtInCatalogue().upgrade(*con);
    EXPECT_TRUE(again.statements.empty()) << testing::PrintToString(again.statements);
    EXPECT_TRUE(again.refused.empty());
    EXPECT_TRUE(upgrade().empty());
    EXPECT_EQ(allRows(*con), before);

    // May's wages read as saved; one changed and a new taxpayer's added, while a second
    // operator's sheet, read before, adds him too.
    tally::TaxpayerBook book = taxpayers();
    ASSERT_TRUE(book.load()) << book.lastError();
    std::vector<tally::FieldError> errors;
    tally::Taxpayer zhao = person("赵六", kZhao);
    ASSERT_TRUE(book.add(zhao, errors)) << book.lastError();
    tally::ReportBook first = report("WageReport"), second = report("WageReport");
    ASSERT_TRUE(first.load()) << first.lastError();
    ASSERT_TRUE(second.load()) << second.lastError();
    const std::size_t sheet = first.rows().size();
    const int zhang = rowOf(first, kZhang);
    ASSERT_GE(zhang, 0);
    EXPECT_EQ(first.rows()[zhang].value("yfgz"), Currency::fromInt(12000));
    ASSERT_TRUE(first.setValue(zhang, "yfgz", "13000")) << first.lastError();
    for (tally::ReportBook *b : {&first, &second})
        for (const tally::Taxpayer &t : b->candidates())
            if (t.zzhm == kZhao) {
                const int row = b->addRow(t);
                ASSERT_GE(row, 0) << b->lastError();
                ASSERT_TRUE(b->setValue(row, "yfgz", "7000")) << b->lastError();
            }
    ASSERT_TRUE(first.save()) << first.lastError();
    EXPECT_FALSE(second.save());
    EXPECT_TRUE(second.conflict());
    EXPECT_NE(second.lastError().find("赵六"), std::string::npos) << second.lastError();

    tally::ReportBook later = report("WageReport");
    ASSERT_TRUE(later.load()) << later.lastError();
    ASSERT_EQ(later.rows().size(), sheet + 1);
    EXPECT_EQ(later.rows()[rowOf(later, kZhang)].value("yfgz"), Currency::fromInt(13000));
    EXPECT_EQ(later.rows()[rowOf(later, kZhao)].value("yfgz"), Currency::fromInt(7000));
    EXPECT_EQ(con->query("SELECT gxcs FROM zcgzxjmxb WHERE zzhm = ? AND ffyf = ?", {kZhang, kMonth})
                  .field(0)
                  .toInt(),
              1);
}

// Two rows of one person's May wages, as two operators of the previous release could save them:
// the wage report's unique key stays out and everything else is upgraded; the operator is told
// which report, person and month and what to do, the log holds the rows' values, no row changes.
// The book shows both rows; once one is deleted, the next upgrade makes the key.
TEST_P(PreviousRelease, RowsThatBreakAUniqueKeyKeepItOutUntilOneIsDeleted)
{
    std::string columns;
    for (const std::string &c : con->columns("zcgzxjmxb"))
        if (!text::sameTextAscii(c, "id"))
            columns += (columns.empty() ? "" : ", ") + c;
    con->execute("INSERT INTO zcgzxjmxb (" + columns + ") SELECT " + columns +
                     " FROM zcgzxjmxb WHERE zzhm = ? AND ffyf = ?",
                 {kZhang, kMonth});
    const auto twice = allRows(*con);
    const std::size_t sheet = con->query("SELECT count(*) FROM zcgzxjmxb WHERE ffyf = ?", {kMonth})
                                  .field(0)
                                  .toInt();

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        logs.clear();
        const std::vector<std::string> notices = upgrade();
        ASSERT_EQ(notices.size(), 1u);
        for (const std::string &part :
             {std::string("正常工资薪金收入（表ZCGZXJMXB）"),
              std::string("张伟（证照号码") + kZhang + "，所得月份" + kMonth + "，申报月份" +
                  kMonth + "，所得项目0101，共2行）",
              std::string("删除多余的行")})
            EXPECT_NE(notices[0].find(part), std::string::npos) << part << " in " << notices[0];
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_NE(logs[0].find("UX_ZCGZXJMXB_NSR"), std::string::npos) << logs[0];
        EXPECT_EQ(lackingOfCatalogue(*con),
                  std::vector<std::string>{"ZCGZXJMXB UX_ZCGZXJMXB_NSR"});
        const auto after = allRows(*con, {"GXCS", "YBDYF", "YID"});
        for (const auto &[table, rows] : twice)
            EXPECT_EQ(after.at(table), rows) << table;
    }

    tally::ReportBook b = report("WageReport");
    ASSERT_TRUE(b.load()) << b.lastError();
    ASSERT_EQ(b.rows().size(), sheet);
    const int extra = rowOf(b, kZhang, rowOf(b, kZhang) + 1);
    ASSERT_GT(extra, 0);
    ASSERT_TRUE(b.removeRow(extra)) << b.lastError();
    ASSERT_TRUE(b.save()) << b.lastError();

    EXPECT_TRUE(upgrade().empty());
    EXPECT_TRUE(lackingOfCatalogue(*con).empty());
}

INSTANTIATE_TEST_SUITE_P(Databases, PreviousRelease, ::testing::Values(Db::Sqlite, Db::Maria),
                         testsupport::dbName);
