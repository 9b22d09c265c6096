// The record of changed declaration files is shared: a feedback fetch on a worker thread
// refreshes it while the GUI thread reads it, marks files changed, and frees and installs it
// again as the module does. No two threads touch it at once (this suite also runs under
// ThreadSanitizer).

#include "qelv/bureau/server.h"
#include "qelv/conduit/database.h"
#include "qelv/conduit/schema.h"
#include "qelv/core/gbk.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/tabula/tabula.h"
#include "qelv/testsupport/connectparams.h"
#include "qelv/testsupport/exchange.h"
#include "qelv/testsupport/mariadb.h"
#include "qelv/tolvar/combuisin.h"
#include "qelv/tolvar/declstate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

namespace ps = qelv::paramstore;
using namespace qelv;
using namespace qelv::tolvar;

namespace {

// Fetches feedback for code 6022 six times on a worker thread. Meanwhile the test thread keeps
// reading the changed-files record, marking list 2 set or cleared, and reinstalling the record
// every eighth round under lockSBBUpdate. The server answers each fetch with a head and a feedback
// file for kFetched. The database holds one fetched and one unsent declaration for the same agent
// and month, and both the database and the record's final state are checked after the worker
// joins. Parameterised over SQLite and a temporary MariaDB.
const std::string kAgentId = "110105000000001";
const std::string kMonth = "202611";
const std::string kFetched = "110105000000001202611000001"; // accepted, its feedback fetched
const std::string kUnsent = "110105000000001202611000002";  // the month's unsent declaration

// Builds the GBK feedback file that names the agent, the month and kFetched, so applying it
// concerns only the fetched declaration.
std::string feedbackFile()
{
    return text::toGbk("<?xml version=\"1.0\" encoding=\"GBK\"?><DZSBB><SBFKXX><BTXX KJYWRBM=\"" +
                       kAgentId + "\" FFYF=\"" + kMonth +
                       "\" WJLX=\"21\" FILEVERSION=\"1.02\"/><WYSBH>" + kFetched +
                       "</WYSBH><SFCG>2</SFCG><FKXX>处理中</FKXX></SBFKXX></DZSBB>");
}

} // namespace

class ChangedFilesRecord : public ::testing::TestWithParam<bool>
{};

TEST_P(ChangedFilesRecord, IsSharedBetweenTheExchangeWorkerAndTheGuiThread)
{
    test::AppFolder app;
    // Appends an Action.ini section for 6022 with the values written here, so the exchange has a
    // definition for that code.
    std::ofstream(app.dir + "Action.ini", std::ios::app)
        << "[6022]\nActionType=1\nHasBody=1\nIsCompress=1\nIsCrypt=0\nIsBSDownLoad=0\n";
    bureau::Server server;
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    app.setServer({"127.0.0.1", server.port(), "bureau"});
    server.setAnswerFiles("6022",
                          {{"SB_HEAD.xml",
                            text::toGbk("<?xml version=\"1.0\" encoding=\"GBK\"?><SB_HEAD><QQID>FK1"
                                        "</QQID></SB_HEAD>")},
                           {"fk.xml", feedbackFile()}});

    std::unique_ptr<testsupport::TempMariaDb> maria;
    std::shared_ptr<conduit::Connection> con;
    if (GetParam()) {
        maria = std::make_unique<testsupport::TempMariaDb>("tolvar_record");
        QELV_REQUIRE_MARIADB(*maria);
        con = conduit::Connection::open(testsupport::mariaDbParams(*maria));
    } else {
        conduit::ConnectParams p;
        p.dbType = "SQLITE";
        p.path = app.dir + "local.db";
        con = conduit::Connection::open(p);
    }
    ps::gdtLocalDBType = GetParam() ? 4 : 0;
    conduit::Catalogue::load(std::string(std::getenv("QELV_SOURCE_DIR")) + "/data/schema")
        .create(*con, {"SBZB", "SBFB", "SBCB", "FKB"});
    // Two sbzb rows. kFetched has sbbz and sbfk at 1 and acceptance number SL1; kUnsent has both
    // at 0. The fetches are expected to move kFetched's sbfk to 5.
    con->execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, sbfk, sblx, sbcs, slxh) VALUES "
                 "(?, ?, ?, 1, 1, 0, 1, 'SL1'), (?, ?, ?, 0, 0, 0, 1, '')",
                 {kAgentId, kFetched, kMonth, kAgentId, kUnsent, kMonth});
    con->execute("INSERT INTO sbfb (kjywrbm, wysbh, sbyf, sdyf, sbzt) VALUES (?, ?, ?, ?, 1)",
                 {kAgentId, kFetched, kMonth, kMonth});
    // Change-flag rows for kUnsent, lists 2 and 3, both starting cleared. The final check compares
    // list 2's row with the record's flag.
    for (int lbid : {2, 3})
        con->execute("INSERT INTO sbcb (kjywrbm, wysbh, lbid, gxbz) VALUES (?, ?, ?, 0)",
                     {kAgentId, kUnsent, lbid});
    tabula::setConnection(con);
    ps::gsOperatorID = "op01";

    auto record = std::make_unique<ps::TSBBUpdate>();
    // Swaps in a new record under the lock. gpSBBUpdate is cleared before the old record is freed,
    // so the global never points at a freed object.
    const auto install = [&record] {
        const auto lock = ps::lockSBBUpdate();
        ps::gpSBBUpdate = nullptr;
        record = std::make_unique<ps::TSBBUpdate>();
        ps::gpSBBUpdate = record.get();
    };
    install();

    constexpr int kFetches = 6;
    std::atomic<int> fetched{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < kFetches; ++i) {
            std::string msg;
            // Each fetch names kFetched. A failure is reported with its message but does not stop
            // the loop.
            if (wirelane(6022, msg, kFetched))
                ++fetched;
            else
                ADD_FAILURE() << msg;
        }
        done = true;
    });
    // The GUI thread meanwhile: main-page reloads, edits that mark the payer file changed, and
    // the module's release and new start.
    int rounds = 0;
    // Each round reads the record and marks list 2 set on even rounds and cleared on odd rounds,
    // reinstalling it on every eighth round. yield lets the worker progress.
    while (!done) {
        EXPECT_TRUE(GetSBBUpdateStatus());
        EXPECT_TRUE(SetSBBUpdateStatus(2, rounds % 2 == 0));
        if (++rounds % 8 == 0)
            install();
        std::this_thread::yield();
    }
    worker.join();

    EXPECT_EQ(fetched.load(), kFetches);
    EXPECT_GT(rounds, 0);
    // All six fetches must succeed, and the fetched declaration's sbfk must end at 5.
    EXPECT_EQ(con->query("SELECT sbfk FROM sbzb WHERE wysbh = ?", {kFetched}).field(0).toInt(), 5);
    // A final read after join sets the record's state without the worker running.
    ASSERT_TRUE(GetSBBUpdateStatus());
    {
        const auto lock = ps::lockSBBUpdate();
        // The record must point at the month's unsent declaration, and its list-2 flag must agree
        // with gxbz in the database.
        EXPECT_EQ(record->WYSBH, kUnsent);
        EXPECT_EQ(record->changed[sbbUpdateFlag(2)],
                  con->query("SELECT gxbz FROM sbcb WHERE wysbh = ? AND lbid = 2", {kUnsent})
                          .field(0)
                          .toInt() == 1);
        // Detaches the global before record's unique_ptr frees the object when the test ends.
        ps::gpSBBUpdate = nullptr;
    }
    server.stop();
    tabula::setConnection(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Databases, ChangedFilesRecord, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "MariaDb" : "Sqlite");
                         });
