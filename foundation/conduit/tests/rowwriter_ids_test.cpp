// A batch whose ids the server does not return whole, on a real MariaDB server: the client
// library's mysql_stmt_fetch is interposed by this program (exported, see CMakeLists.txt) so
// that it can drop a row of the next result, as a short RETURNING answer would.

#include "qelv/conduit/database.h"

#include "qelv/testsupport/connectparams.h"
#include "qelv/testsupport/mariadb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include <dlfcn.h>

using namespace qelv;
using namespace qelv::conduit;

namespace {

// Rows of the next results that the fetches below drop.
std::atomic<int> g_rowsToDrop{0};

} // namespace

extern "C" int mysql_stmt_fetch(MYSQL_STMT *stmt)
{
    using Fetch = int (*)(MYSQL_STMT *);
    static const auto real = reinterpret_cast<Fetch>(dlsym(RTLD_NEXT, "mysql_stmt_fetch"));
    int r = real(stmt);
    // A row read and not handed on: the caller sees the next one in its place.
    while (r != MYSQL_NO_DATA && r != 1 && g_rowsToDrop.load() > 0) {
        --g_rowsToDrop;
        r = real(stmt);
    }
    return r;
}

namespace {

testsupport::TempMariaDb &idsDb()
{
    static testsupport::TempMariaDb db("rowids");
    return db;
}

// Rows the server stored in a batch whose ids come back one short end the write: the batch is
// not written again (row by row, as after a refusal), and the caller's transaction goes back
// whole, its commit refused, also the rows written before the batch.
TEST(RowWriterIds, AStoredBatchWhoseIdsDoNotAllComeBackIsNeverWrittenAgain)
{
    if (testsupport::mariaDbThroughOdbc())
        GTEST_SKIP() << "only the MariaDB client writes in batches";
    QELV_REQUIRE_MARIADB(idsDb());
    const auto con = Connection::open(testsupport::mariaDbParams(idsDb()));
    ASSERT_EQ(con->kind(), DbKind::MariaDb);
    con->execute("CREATE TABLE T_IDS (ID INT AUTO_INCREMENT PRIMARY KEY, CODE VARCHAR(20))");
    const auto rows = [&] {
        return static_cast<int>(con->query("SELECT COUNT(*) FROM T_IDS").field(0).toInt());
    };
    const int n = static_cast<int>(RowWriter::kRows) + 7;

    con->begin();
    con->execute("INSERT INTO T_IDS (CODE) VALUES ('before')");
    RowWriter w(*con, "T_IDS", {"CODE"}, "ID");
    bool thrown = false;
    try {
        for (int i = 0; i < n; ++i) {
            if (i == n - 7)
                g_rowsToDrop = 1; // in the last batch's answer
            w.add({"c" + std::to_string(i)});
        }
        w.flush();
    } catch (const DbError &e) {
        thrown = true;
        EXPECT_NE(std::string(e.what()).find("returned 6 ids for 7 rows"), std::string::npos)
            << e.what();
    }
    g_rowsToDrop = 0;
    EXPECT_TRUE(thrown) << "the write went on as if every row had its id";
    EXPECT_THROW(rows(), DbError) << "a statement in the transaction the write ended";
    EXPECT_THROW(con->commit(), DbError);
    EXPECT_EQ(con->transactionDepth(), 0);
    EXPECT_EQ(rows(), 0) << "nothing of the transaction is stored";

    // The connection works on: the same rows written whole.
    con->begin();
    RowWriter again(*con, "T_IDS", {"CODE"}, "ID");
    for (int i = 0; i < n; ++i)
        again.add({"c" + std::to_string(i)});
    again.flush();
    con->commit();
    EXPECT_EQ(again.ids().size(), static_cast<std::size_t>(n));
    EXPECT_EQ(rows(), n);
}

} // namespace
