#include "qelv/conduit/schema.h"

#include "qelv/testsupport/connectparams.h"
#include "qelv/testsupport/mariadb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace qelv;
using namespace qelv::conduit;

namespace {

const char *kAllTypes = R"(# every type once
TABLE T_ALL
  ID      AUTOINC
  N       INTEGER  NOT NULL DEFAULT 0
  BIG     BIGINT
  D       DOUBLE
  AMOUNT  DECIMAL(16,2)
  NAME    TEXT(20) DEFAULT 'it''s'
  BODY    MEMO
  AT      DATETIME
  RAW     BLOB
  FLAG    BOOL
UNIQUE UX_T_ALL_NAME (NAME)
TABLE T_PAIR
  A  TEXT(10) NOT NULL
  B  INTEGER  NOT NULL
KEY (A, B)
)";

TEST(SchemaCatalogue, ShippedCatalogueHasTheLogTable)
{
    const auto cat = Catalogue::load(std::string(std::getenv("QELV_SOURCE_DIR")) + "/data/schema");
    const TableDef *log = cat.table("xt_log");
    ASSERT_NE(log, nullptr);
    std::vector<std::string> names;
    for (const auto &c : log->columns)
        names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"LOGTIME", "LOGTYPE", "LOGLEVEL", "ZXTMC",
                                               "MODULENAME", "CZY", "MESSAGE"}));
}

TEST(SchemaCatalogue, BadTextNamesFileAndLine)
{
    const std::pair<const char *, const char *> cases[] = {
        {"  A INTEGER\n", ":1: TABLE line expected"},
        {"TABLE T\n  A VARCHAR(3)\n", ":2: unknown type VARCHAR"},
        {"TABLE T\n  A TEXT\n", ":2: TEXT needs a size"},
        {"TABLE T\n  A INTEGER DEFAULT 1;DROP\n", ":2: DEFAULT takes"},
        {"TABLE T\n  A INTEGER\nKEY (B)\n", "key column B"},
        {"TABLE T;X\n  A INTEGER\n", ":1: bad table name"},
        {"TABLE T\n", "has no columns"},
    };
    for (const auto &[textIn, expected] : cases) {
        Catalogue cat;
        try {
            cat.addText(textIn, "f.table");
            ADD_FAILURE() << "accepted: " << textIn;
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
        }
    }
}

void createAndUse(Connection &con)
{
    Catalogue cat;
    cat.addText(kAllTypes, "test");
    for (const auto &t : {"T_ALL", "T_PAIR"})
        if (con.hasTable(t))
            con.execute(std::string("DROP TABLE ") + t);
    cat.create(con);
    cat.create(con); // again: nothing happens
    EXPECT_THROW(cat.create(con, {"T_MISSING"}), DbError);
    EXPECT_EQ(con.primaryKey("T_PAIR"), (std::vector<std::string>{"A", "B"}));

    const DateTime at = DateTime::fromParts({2023, 12, 31, 23, 59, 58, 0});
    con.execute("INSERT INTO T_ALL (BIG, D, AMOUNT, BODY, AT, RAW, FLAG) VALUES (?,?,?,?,?,?,?)",
                {9000000000LL, 0.25, Currency::fromRaw(123456700), std::string(5000, 'x'), at,
                 Bytes{std::string("\0\x01\xff", 3)}, true});
    auto q = con.query("SELECT * FROM T_ALL");
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.field("ID").toInt(), 1);
    EXPECT_EQ(q.field("N").toInt(), 0);
    EXPECT_EQ(q.field("NAME").toString(), "it's");
    EXPECT_EQ(q.field("BIG").toInt(), 9000000000LL);
    EXPECT_DOUBLE_EQ(q.field("D").toDouble(), 0.25);
    EXPECT_EQ(q.field("AMOUNT").type(), Variant::Type::Currency);
    EXPECT_EQ(q.field("AMOUNT").toCurrency(), Currency::fromRaw(123456700));
    EXPECT_EQ(q.field("BODY").toString().size(), 5000u);
    EXPECT_EQ(q.field("AT").toDateTime(), at);
    EXPECT_EQ(q.field("RAW").toBytes(), std::string("\0\x01\xff", 3));
    EXPECT_EQ(q.field("FLAG").toInt(), 1);
    EXPECT_EQ(con.lastInsertId(), 1);
    // The unique index holds.
    EXPECT_THROW(con.execute("INSERT INTO T_ALL (NAME) VALUES ('it''s')"), DbError);
}

TEST(SchemaCatalogue, TablesOfEveryTypeOnSqlite)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("a folder 扣缴"));
    ConnectParams p;
    p.dbType = "SQLITE";
    p.path = dir.filePath("a folder 扣缴/s.db").toStdString();
    createAndUse(*Connection::open(p));
}

TEST(SchemaCatalogue, TablesOfEveryTypeOnMariaDb)
{
    static testsupport::TempMariaDb db("schema");
    QELV_REQUIRE_MARIADB(db);
    auto con = Connection::open(testsupport::mariaDbParams(db));
    ASSERT_EQ(con->kind(), testsupport::mariaDbKind());
    createAndUse(*con);
    // Sixteen digits do not survive a double; the server's decimal text reads as Currency.
    const Currency big = Currency::parseOr("99999999999999.99", Currency());
    con->execute("UPDATE T_ALL SET AMOUNT = ?", {big});
    auto q = con->query("SELECT AMOUNT, SUM(AMOUNT) AS S FROM T_ALL");
    EXPECT_EQ(q.field("AMOUNT").toCurrency(), big);
    EXPECT_EQ(q.field("S").toCurrency(), big);
}

} // namespace
