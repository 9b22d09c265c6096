// Block copies in blocks of 3 rows paged by id, and the work they do at two sizes, on SQLite and
// MariaDB.

#include "engine_fixture.h"

#include "qelv/testsupport/dbwork.h"

#include <functional>

using namespace qelv;
using namespace qelv::wisterly;
using namespace qelv::wisterly::test;

namespace {

const std::string kAgent = "110105000000001";
const std::string kMonth = "202611";
const std::string kWysbh = kAgent + "202611000001";

struct Case
{
    const char *name;
    std::vector<int> ids; // ids of the selected rows; others' rows lie between them
};

const Case kCases[] = {
    {"no rows", {}},
    {"exactly one block", {10, 11, 12}},
    {"one row more than a block", {10, 11, 12, 13}},
    {"gapped ids", {2, 3, 40, 41, 42, 300, 1000, 1001}},
};

using BlockCopyTest = EngineTest;

// The selected rows of each case, with other agents' and months' rows at the ids in between;
// a copy gives the target exactly the selected rows.
TEST_P(BlockCopyTest, CopiesExactlyTheSelectedRows)
{
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        for (const char *t : {"zcgzxjmxb", "zcgzxjmxbbg", "kjsdsbgb", "kjsdsbgbbg"})
            db->con->execute(std::string("DELETE FROM ") + t);
        int seed = 0;
        for (int id : c.ids) {
            db->insert("zcgzxjmxb", ++seed, {{"id", id}, {"kjywrbm", kAgent}, {"zcyf", kMonth}});
            db->insert("zcgzxjmxb", ++seed,
                       {{"id", id + 5000}, {"kjywrbm", kAgent}, {"zcyf", "202610"}});
            db->insert("kjsdsbgb", ++seed, {{"id", id}, {"kjywrbm", kAgent}, {"wysbh", kWysbh}});
            db->insert("kjsdsbgb", ++seed,
                       {{"id", id + 5000}, {"kjywrbm", "110105000000002"}, {"wysbh", kWysbh}});
        }
        // Rows between the selected ids that belong to others.
        db->insert("zcgzxjmxb", ++seed,
                   {{"id", 5}, {"kjywrbm", "110105000000002"}, {"zcyf", kMonth}});
        db->insert("kjsdsbgb", ++seed, {{"id", 5}, {"kjywrbm", kAgent}, {"wysbh", "other"}});

        std::string err = "untouched";
        ASSERT_TRUE(engine->CopyRowsByMonth("zcgzxjmxb", "zcgzxjmxbbg", kAgent, kMonth, err, true));
        ASSERT_TRUE(engine->CopyRowsByWysbh("kjsdsbgb", "kjsdsbgbbg", kAgent, kWysbh, err));
        EXPECT_EQ(err, "untouched");
        EXPECT_EQ(db->rows("zcgzxjmxbbg"),
                  db->rows("zcgzxjmxb", "kjywrbm = ? AND zcyf = ?", {kAgent, kMonth}));
        EXPECT_EQ(db->rows("kjsdsbgbbg"),
                  db->rows("kjsdsbgb", "kjywrbm = ? AND wysbh = ?", {kAgent, kWysbh}));
        EXPECT_EQ(db->rows("zcgzxjmxbbg").size(), c.ids.size());

        // The same rows copied in one statement.
        db->con->execute("DELETE FROM zcgzxjmxbbg");
        ASSERT_TRUE(engine->CopyRowsByMonth("zcgzxjmxb", "zcgzxjmxbbg", kAgent, kMonth, err, false));
        EXPECT_EQ(db->rows("zcgzxjmxbbg"),
                  db->rows("zcgzxjmxb", "kjywrbm = ? AND zcyf = ?", {kAgent, kMonth}));
    }
}

// A source where the counted rows are not all reachable by id (here: rows without an id) ends
// the copy at the first empty block instead of starting again from the first rows.
TEST_P(BlockCopyTest, StopsWhenNoRowsAreLeftAboveTheLastBound)
{
    paramstore::giBlock = 2;
    conduit::TableDef def = *schemaCatalogue().table("KJSDSBGB");
    def.name = "KJSDSBGBN";
    def.indexes.clear();
    def.columns.front().type = "INTEGER"; // a plain, nullable id
    for (const auto &sql : conduit::Catalogue::ddl(def, conduit::Catalogue::ddlKind(*db->con)))
        db->con->execute(sql);
    for (const Variant &id :
         {Variant(1), Variant(2), Variant::null(), Variant::null(), Variant::null()})
        db->con->execute("INSERT INTO kjsdsbgbn (id, kjywrbm, wysbh, nsrxm) VALUES (?, ?, ?, ?)",
                         {id, kAgent, kWysbh, "张三"});
    std::string err;
    ASSERT_TRUE(engine->CopyRowsByWysbh("kjsdsbgbn", "kjsdsbgbbg", kAgent, kWysbh, err)) << err;
    EXPECT_EQ(db->count("SELECT count(*) FROM kjsdsbgbbg"), 2);
}

TEST_P(BlockCopyTest, FailuresNameTheSourceTable)
{
    // A source without an id: the count runs, the block bound cannot.
    db->con->execute("CREATE TABLE kjsdsbgbx (kjywrbm VARCHAR(30), wysbh VARCHAR(40))");
    db->con->execute("INSERT INTO kjsdsbgbx VALUES (?, ?)", {kAgent, kWysbh});
    struct Case
    {
        const char *name;
        std::function<bool(std::string &)> copy;
        const char *err;
    };
    const Case cases[] = {
        {"bound query fails",
         [&](std::string &e) {
             return engine->CopyRowsByWysbh("kjsdsbgbx", "kjsdsbgbbg", kAgent, kWysbh, e);
         },
         "复制kjsdsbgbx数据时出错！"},
        {"count fails",
         [&](std::string &e) {
             return engine->CopyRowsByMonth("nosuchbg", "zcgzxjmxbbg", kAgent, kMonth, e, true);
         },
         "查询nosuchbg记录总数出错！"},
        {"copy fails",
         [&](std::string &e) {
             db->insert("zcgzxjmxb", 1, {{"kjywrbm", kAgent}, {"zcyf", kMonth}});
             db->con->execute("DROP TABLE zcgzxjmxbbg");
             return engine->CopyRowsByMonth("zcgzxjmxb", "zcgzxjmxbbg", kAgent, kMonth, e, true);
         },
         "复制zcgzxjmxb数据时出错！"},
        {"not a table name",
         [&](std::string &e) {
             return engine->CopyRowsByMonth("zcgzxjmxb; DROP TABLE sbzb", "zcgzxjmxbbg", kAgent,
                                            kMonth, e, false);
         },
         "查询zcgzxjmxb; DROP TABLE sbzb记录总数出错！"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string err;
        EXPECT_FALSE(c.copy(err));
        EXPECT_EQ(err, c.err);
    }
    EXPECT_TRUE(db->con->hasTable("sbzb"));
}

// The work of a block copy grows with the rows it copies, however many blocks it takes: bounds
// found by reading the rows below each again would grow with their square, and so would blocks
// whose id bounds MariaDB checks on every row of the key.
TEST_P(BlockCopyTest, WorkGrowsWithTheRowsCopiedWhateverTheBlocks)
{
    paramstore::giBlock = 50;
    // As the module's start-up leaves the connection: it keeps the statistics as the rows come.
    // Without statistics MariaDB reads each block through every row of the declaration.
    testsupport::schemaCatalogue().keepStatistics(*db->con);
    const int sizes[2] = {500, 5000};
    testsupport::Measured work[2];
    for (int i = 0; i < 2; ++i) {
        for (const char *t : {"kjsdsbgb", "kjsdsbgbbg"})
            db->con->execute(std::string("DELETE FROM ") + t);
        {
            // The declaration's lines between another one's.
            conduit::TransactionScope tx(*db->con);
            auto line = db->con->prepare("INSERT INTO kjsdsbgb (kjywrbm, wysbh, nsrxm, zzhm, ffyf, "
                                         "bs) VALUES (?, ?, ?, ?, ?, 0)");
            for (int n = 0; n < sizes[i]; ++n)
                for (const std::string &wysbh : {kWysbh, kWysbh + "X"})
                    line.execute({kAgent, wysbh, "张三", std::to_string(n), kMonth});
            tx.commit();
        }
        std::string err;
        testsupport::DatabaseWork counted(*db->con);
        ASSERT_TRUE(engine->CopyRowsByWysbh("kjsdsbgb", "kjsdsbgbbg", kAgent, kWysbh, err)) << err;
        work[i] = counted.measured();
        EXPECT_EQ(db->count("SELECT count(*) FROM kjsdsbgbbg"), sizes[i]);
    }
    EXPECT_LE(work[1].total, 15 * work[0].total)
        << "500 rows: " << work[0].total << ", 5,000 rows: " << work[1].total
        << testsupport::explainGrowth(*db->con, work[0], work[1], {15}, "500 rows", "5,000 rows");
}

// A declaration's lines just replaced, as a cancel copies them back, wait in MariaDB's index
// until the server purges them (here held by another connection's open read): a copy of the new
// lines in blocks does the same work as with nothing waiting. A first block from id 0 takes the
// old lines into the server's estimate of its rows, above that of the declaration's lines, and
// the server reads every line of the declaration for that block.
TEST_P(BlockCopyTest, LinesAwaitingPurgeAddNothingToACopysWork)
{
    paramstore::giBlock = 50;
    {
        // Four declarations' lines before the one copied, 2,000 each.
        conduit::TransactionScope tx(*db->con);
        auto line = db->con->prepare("INSERT INTO kjsdsbgb (kjywrbm, wysbh, nsrxm, zzhm, ffyf, "
                                     "bs) VALUES (?, ?, ?, ?, ?, 0)");
        for (const std::string &wysbh :
             {kWysbh + "1", kWysbh + "2", kWysbh + "3", kWysbh + "4", kWysbh})
            for (int n = 0; n < 2000; ++n)
                line.execute({kAgent, wysbh, "张三", std::to_string(n), kMonth});
        tx.commit();
    }
    if (GetParam() == Db::Maria)
        db->con->execute("ANALYZE TABLE kjsdsbgb");
    std::string err;
    const auto copy = [&] {
        db->con->execute("DELETE FROM kjsdsbgbbg");
        testsupport::DatabaseWork counted(*db->con);
        EXPECT_TRUE(engine->CopyRowsByWysbh("kjsdsbgb", "kjsdsbgbbg", kAgent, kWysbh, err)) << err;
        return counted.measured();
    };
    const testsupport::Measured fresh = copy();
    std::shared_ptr<conduit::Connection> reader;
    if (GetParam() == Db::Maria) {
        reader = conduit::Connection::open(db->params);
        reader->begin();
        EXPECT_EQ(reader->query("SELECT count(*) FROM kjsdsbgb").field(0).toInt(), 10000);
    }
    {
        conduit::TransactionScope tx(*db->con);
        db->con->execute("DELETE FROM kjsdsbgb WHERE kjywrbm = ? AND wysbh = ?", {kAgent, kWysbh});
        ASSERT_TRUE(engine->CopyRowsByWysbh("kjsdsbgbbg", "kjsdsbgb", kAgent, kWysbh, err)) << err;
        tx.commit();
    }
    const testsupport::Measured replaced = copy();
    EXPECT_EQ(db->count("SELECT count(*) FROM kjsdsbgbbg"), 2000);
    EXPECT_LE(replaced.total, fresh.total + fresh.total / 4)
        << "fresh lines: " << fresh.total << ", replaced lines: " << replaced.total
        << testsupport::explainGrowth(*db->con, fresh, replaced, {5, 4}, "fresh lines",
                                      "replaced lines");
    if (reader)
        reader->rollback();
}

INSTANTIATE_TEST_SUITE_P(Db, BlockCopyTest, ::testing::Values(Db::Sqlite, Db::Maria), dbName);

} // namespace
