// A second operator saves a row of the month while the first one's upload (6012), back-entry
// upload (6013) or back-entry export runs: timed between the declaration's preparation and its
// sent mark, the save waits for the agent's save lock until the month is marked, and is then
// refused as a change of a sent month. The month goes out as it was stored and no row is left
// under it that it did not send. On SQLite and MariaDB, two connections to one database.

#include "bureau_months.h"

#include "qelv/testsupport/lockwait.h"
#include "qelv/tolvar/combuisin.h"
#include "qelv/tolvar/multimonth.h"

#include <QTemporaryDir>

#include <atomic>
#include <thread>

using namespace qelv;
using namespace business;

namespace {

enum class Upload { Month, BackEntry, Export };

class UploadLock : public BureauMonths
{
protected:
    void TearDown() override
    {
        ps::gsFirstSBYF = "";
        BureauMonths::TearDown();
    }

    // The month's report lines (person and income) as the declaration files them.
    Rows reportLines(const std::string &wysbh)
    {
        Rows out;
        for (conduit::Query q = con->query(
                 "SELECT zzhm, sre FROM kjsdsbgb WHERE kjywrbm = ? AND wysbh = ? ORDER BY zzhm",
                 {kAgent, wysbh});
             !q.eof(); q.next())
            out.push_back(q.field(0).toString() + " " + q.field(1).toString());
        return out;
    }

    void saveBetweenThePreparationAndTheMark(Upload upload)
    {
        // The back-entry months end before the first declared month.
        ps::gsFirstSBYF = kCurrent;
        // The second operator on a connection of its own.
        conduit::ConnectParams p;
        if (GetParam() == Db::Maria) {
            p = testsupport::mariaDbParams(*db.maria);
        } else {
            p.dbType = "SQLITE";
            p.path = db.dir.filePath("ZEDOV.db").toStdString();
        }
        const auto other = conduit::Connection::open(p);
        const long long session = testsupport::sessionOf(*other);
        // The save waits for the upload's lock (the server shows its session waiting, SQLite its
        // connection sleeping for the lock), so it comes between the preparation and the mark for
        // sure, and it has not finished before the upload lets the lock go.
        const auto watch = GetParam() == Db::Maria
                               ? conduit::Connection::open(testsupport::mariaDbParams(*db.maria))
                               : nullptr;
        tally::BusinessServices second = services;
        second.connection = [other] { return other; };
        tally::ReportBook late(*tally::FindReportKind("WageReport"), second, work(),
                               tally::FormulaBook::current());
        ASSERT_TRUE(late.load()) << late.lastError();
        int row = -1;
        for (const tally::Taxpayer &t : late.candidates())
            if (t.zzhm == kSun)
                row = late.addRow(t);
        ASSERT_GE(row, 0) << late.lastError();
        ASSERT_TRUE(late.setValue(row, "yfgz", "7000"));

        const Rows wages = rowsOf("zcgzxjmxb");
        tally::Declaration may;
        ASSERT_TRUE(tally::ReadDeclaration(*con, kAgent, kMonth, may));
        ASSERT_FALSE(may.sent());
        const tally::UploadPreparation prepare = upload == Upload::Month
                                                     ? tally::MonthUploadPreparation(con, work(),
                                                                                     kMonth)
                                                     : tally::BackEntryUploadPreparation(con,
                                                                                         work());
        std::atomic<bool> begun{false}, done{false};
        bool saved = true;
        std::string refusal;
        std::thread saving;
        const tolvar::DeclarationPrepare timed = [&](std::string &wysbh, std::string &reason) {
            if (!prepare(wysbh, reason))
                return false;
            saving = std::thread([&] {
                begun = true;
                saved = late.save();
                refusal = late.lastError();
                done = true;
            });
            EXPECT_TRUE(testsupport::untilWaitingForALock(watch.get(), session, begun, done))
                << "the save did not wait for the upload's lock";
            EXPECT_FALSE(done) << "the save finished while the upload held the lock";
            return true;
        };
        std::string msg;
        QTemporaryDir folder;
        bool ok = false;
        switch (upload) {
        case Upload::Month: ok = tolvar::wirelane(6012, msg, may.wysbh, timed); break;
        case Upload::BackEntry: ok = tolvar::wirelane(6013, msg, may.wysbh + "\r\n", timed); break;
        case Upload::Export:
            ok = tolvar::ExportMultiMonthPacks({may.wysbh}, folder.path().toStdString(), msg, timed);
            break;
        }
        if (saving.joinable())
            saving.join();
        ASSERT_TRUE(ok) << msg;
        // The save went on once the month was marked: refused, as a change of a sent month.
        EXPECT_FALSE(saved);
        EXPECT_EQ(refusal, tally::SentMonthText(kMonth));

        // Sent as it was stored: the first operator's wages of May, and nothing else.
        tally::Declaration sent;
        ASSERT_TRUE(tally::ReadDeclaration(*con, kAgent, kMonth, sent));
        EXPECT_TRUE(sent.sent());
        EXPECT_EQ(sent.wysbh, may.wysbh);
        EXPECT_EQ(reportLines(may.wysbh),
                  (Rows{std::string(kZhang) + " 12000", std::string(kWang) + " 20000",
                        std::string(kLi) + " 5000"}));
        EXPECT_EQ(rowsOf("zcgzxjmxb"), wages);
    }
};

} // namespace

TEST_P(UploadLock, AMonthsUploadTakesNoSaveBetweenItsPreparationAndItsMark)
{
    saveBetweenThePreparationAndTheMark(Upload::Month);
}

TEST_P(UploadLock, ABackEntryUploadTakesNoSaveBetweenItsPreparationAndItsMark)
{
    saveBetweenThePreparationAndTheMark(Upload::BackEntry);
}

TEST_P(UploadLock, ABackEntryExportTakesNoSaveBetweenItsPreparationAndItsMark)
{
    saveBetweenThePreparationAndTheMark(Upload::Export);
}

INSTANTIATE_TEST_SUITE_P(Databases, UploadLock, ::testing::Values(Db::Sqlite, Db::Maria),
                         qelv::testsupport::dbName);
