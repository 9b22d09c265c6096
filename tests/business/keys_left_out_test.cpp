// A database whose start-up upgrade left out every unique index (rows of the previous release
// broke them): the pages read and save, the person check of the month's preparation still names
// a row whose person is not a taxpayer of the month, and once he is one again 网络申报 prepares
// the month and sends it to the bureau; afterwards the pages read the sent month. On SQLite and
// MariaDB.

#include "bureau_months.h"

#include "qelv/conduit/schema.h"
#include "qelv/testsupport/schemadb.h"

using namespace qelv;
using namespace business;

namespace {

class KeysLeftOut : public BureauMonths
{
protected:
    void SetUp() override
    {
        BureauMonths::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        std::vector<std::string> dropped;
        for (const conduit::TableDef &t : testsupport::schemaCatalogue().tables())
            for (const conduit::IndexDef &ix : t.indexes)
                if (ix.unique) {
                    con->execute(conduit::Catalogue::dropIndexDdl(t.name, ix.name, con->dialect()));
                    dropped.push_back(t.name + " " + ix.name);
                }
        ASSERT_FALSE(dropped.empty());
        ASSERT_EQ(testsupport::lackingOfCatalogue(*con), dropped);
    }

    // Every page's rows read: the taxpayers, each income report and the main page's lists.
    void readEveryPage()
    {
        tally::TaxpayerBook book = taxpayers();
        EXPECT_TRUE(book.load()) << book.lastError();
        EXPECT_FALSE(book.rows().empty());
        for (const tally::ReportKind &kind : tally::ReportKinds()) {
            tally::ReportBook b = report(kind.funcName);
            EXPECT_TRUE(b.load()) << kind.caption << ": " << b.lastError();
            EXPECT_FALSE(b.rows().empty()) << kind.caption;
        }
        mainPage->RefreshPage();
    }
};

} // namespace

TEST_P(KeysLeftOut, TheMonthIsPreparedAndDeclaredAndThePagesRead)
{
    everyReport();
    readEveryPage();
    ASSERT_EQ(mainPage->current().size(), 1u);
    EXPECT_EQ(mainPage->current()[0].month, kMonth);

    con->execute("UPDATE nsrjcxxzb SET bdyf = '202604' WHERE zzhm = ?", {kLi});
    tally::PreparedDeclaration out;
    std::string reason;
    EXPECT_FALSE(tally::PrepareMonthDeclaration(*con, work(), kMonth, out, reason));
    EXPECT_EQ(reason, "纳税人[李娜]（证照号码110101199003030036）在2026年05月不是有效的纳税人，"
                      "不能申报其正常工资薪金收入！请在纳税人信息中恢复该纳税人，或在正常工资薪金"
                      "收入中删除该纳税人的行。");
    con->execute("UPDATE nsrjcxxzb SET bdyf = '999999' WHERE zzhm = ?", {kLi});
    ASSERT_TRUE(tally::PrepareMonthDeclaration(*con, work(), kMonth, out, reason)) << reason;

    bureau.setKeepFiles(true);
    std::string msg;
    ASSERT_TRUE(declareMay(msg)) << msg;
    EXPECT_EQ(state(out.wysbh), "1 1 0 0 1");
    // The report file holds every line the preparation made.
    const std::string file = receivedFile("SB_0603_");
    std::size_t rows = 0;
    for (std::size_t at = file.find("<ROW "); at != std::string::npos;
         at = file.find("<ROW ", at + 1))
        ++rows;
    EXPECT_EQ(static_cast<long long>(rows),
              con->query("SELECT count(*) FROM kjsdsbgb WHERE kjywrbm = ? AND wysbh = ?",
                         {kAgent, out.wysbh})
                  .field(0)
                  .toInt());
    EXPECT_GT(rows, 3u);

    readEveryPage();
    EXPECT_GE(pastRow(kMonth), 0);
}

INSTANTIATE_TEST_SUITE_P(Databases, KeysLeftOut, ::testing::Values(Db::Sqlite, Db::Maria),
                         qelv::testsupport::dbName);
