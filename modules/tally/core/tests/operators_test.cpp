// Two operators on one database: two connections to one SQLite file or one MariaDB database,
// each with its own books, as two clerks on the month's pages.

#include "tally_fixture.h"

#include "qelv/tally/reports.h"
#include "qelv/testsupport/connectparams.h"
#include "qelv/testsupport/lockwait.h"

#include <atomic>
#include <functional>
#include <map>
#include <thread>

using namespace qelv;
using namespace qelv::tally;
using namespace qelv::tally::test;

namespace {

const char *kOperatorFormulas = R"(<?xml version="1.0" encoding="UTF-8"?>
<PZXX><JSGS SDXM="0101" MC="工资、薪金所得" KCE="5000">
<JS XX="0" SX="3000" SL="0.03" SSKCS="0"/><JS XX="3000" SX="" SL="0.1" SSKCS="210"/>
</JSGS></PZXX>)";

constexpr const char *kWages = "03021-02-01-00-00";
constexpr const char *kFiscal = "03023-02-13-00-00";

TaxpayerCodes operatorCodes()
{
    TaxpayerCodes c;
    c.idTypes = {"10", "20"};
    c.idTypeNames = {"身份证", "护照"};
    c.countries = {"156", "840"};
    c.countryNames = {"中国", "美国"};
    c.residentIdType = "10";
    return c;
}

bool mentions(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

class OperatorsTest : public ::testing::TestWithParam<Db>
{
protected:
    void SetUp() override
    {
        if (!db.ok()) {
            QELV_REQUIRE_MARIADB(*db.maria);
        }
        other = GetParam() == Db::Maria
                    ? conduit::Connection::open(testsupport::mariaDbParams(*db.maria))
                    : conduit::Connection::open(sqliteParams());
        db.taxpayer("张伟", kId1, "202601");
        db.taxpayer("王芳", kId2, "202601");
    }

    conduit::ConnectParams sqliteParams() const
    {
        conduit::ConnectParams p;
        p.dbType = "SQLITE";
        p.path = db.dir.filePath("ZEDOV.db").toStdString();
        return p;
    }

    // The first operator works on the fixture's connection, the second on its own.
    BusinessServices services(bool second)
    {
        BusinessServices s = db.services();
        if (second) {
            auto c = other;
            s.connection = [c] { return c; };
        }
        return s;
    }
    ReportBook report(bool second, const char *code = kWages)
    {
        ReportBook b(*FindReportKind(code), services(second), normalWork(),
                     FormulaBook::parse(kOperatorFormulas));
        EXPECT_TRUE(b.load()) << b.lastError();
        return b;
    }
    TaxpayerBook taxpayers(bool second)
    {
        TaxpayerBook b(services(second), normalWork(), operatorCodes());
        EXPECT_TRUE(b.load()) << b.lastError();
        return b;
    }
    // A saved wage sheet: one row per taxpayer with the incomes given.
    void savedWages(const std::vector<const char *> &incomes)
    {
        ReportBook b = report(false);
        const std::vector<Taxpayer> people = b.candidates();
        for (std::size_t i = 0; i < incomes.size(); ++i) {
            ASSERT_EQ(b.addRow(people[i]), static_cast<int>(i));
            ASSERT_TRUE(b.setValue(static_cast<int>(i), "yfgz", incomes[i]));
        }
        ASSERT_TRUE(b.save()) << b.lastError();
    }
    Currency stored(const char *column, const char *number)
    {
        return db.con
            ->query(std::string("SELECT ") + column + " FROM zcgzxjmxb WHERE zzhm = ?", {number})
            .field(0)
            .toCurrency();
    }

    // The first operator's action runs inside a transaction held open on its connection while
    // the second's runs on a thread: the second waits for the database's lock (the server shows
    // its session waiting, SQLite its connection sleeping for the lock) and has not finished
    // while the first holds it; once the first commits, it finishes on what the first wrote.
    // Returns the second action's result.
    bool atTheSameMoment(const std::function<bool()> &first, const std::function<bool()> &second)
    {
        const long long session = testsupport::sessionOf(*other);
        const auto watch = GetParam() == Db::Maria
                               ? conduit::Connection::open(testsupport::mariaDbParams(*db.maria))
                               : nullptr;
        db.con->begin();
        EXPECT_TRUE(first());
        std::atomic<bool> begun{false}, done{false};
        bool result = true;
        std::thread t([&] {
            begun = true;
            result = second();
            done = true;
        });
        EXPECT_TRUE(testsupport::untilWaitingForALock(watch.get(), session, begun, done))
            << "the second save did not wait for the first one's transaction";
        EXPECT_FALSE(done) << "the second save finished while the first held the lock";
        db.con->commit();
        t.join();
        return result;
    }

    BookDb db{GetParam()};
    std::shared_ptr<conduit::Connection> other;
};

Taxpayer newPerson(const std::string &name, const std::string &number)
{
    Taxpayer t;
    t.xm = name, t.zzlx = "10", t.zzhm = number, t.gj = kChina;
    return t;
}

} // namespace

TEST_P(OperatorsTest, TheSameTaxpayerAddedByTwoOperatorsIsStoredOnce)
{
    ReportBook a = report(false), b = report(true);
    ASSERT_EQ(a.addRow(a.candidates()[0]), 0);
    ASSERT_EQ(b.addRow(b.candidates()[0]), 0);
    ASSERT_TRUE(a.setValue(0, "yfgz", "8000"));
    ASSERT_TRUE(b.setValue(0, "yfgz", "9000"));
    ASSERT_TRUE(a.save()) << a.lastError();
    EXPECT_FALSE(b.save());
    EXPECT_TRUE(b.conflict());
    EXPECT_TRUE(mentions(b.lastError(), "张伟")) << b.lastError();
    EXPECT_TRUE(mentions(b.lastError(), "请重新读取")) << b.lastError();
    EXPECT_EQ(db.count("SELECT count(*) FROM zcgzxjmxb WHERE zzhm = ?", {kId1}), 1);
    EXPECT_EQ(stored("yfgz", kId1), Currency::fromInt(8000));
    // The refused book keeps its row for the operator; read again it shows the stored one.
    EXPECT_TRUE(b.dirty());
    ASSERT_TRUE(b.load());
    ASSERT_EQ(b.rows().size(), 1u);
    EXPECT_EQ(b.text(0, "yfgz"), "8000.00");
    EXPECT_FALSE(b.conflict());

    // Both at the same moment: the second save waits for the first and then meets its row.
    ReportBook c = report(false), d = report(true);
    ASSERT_EQ(c.addRow(c.candidates()[0]), 1);
    ASSERT_EQ(d.addRow(d.candidates()[0]), 1);
    EXPECT_FALSE(atTheSameMoment([&] { return c.save(); }, [&] { return d.save(); }));
    EXPECT_TRUE(d.conflict());
    EXPECT_TRUE(mentions(d.lastError(), "王芳")) << d.lastError();
    EXPECT_EQ(db.count("SELECT count(*) FROM zcgzxjmxb"), 2);
}

TEST_P(OperatorsTest, AChangeSavedByAnotherOperatorRefusesTheStaleSave)
{
    savedWages({"8000"});
    ReportBook a = report(false), b = report(true), c = report(true);
    ASSERT_TRUE(a.setValue(0, "yfgz", "10000"));
    ASSERT_TRUE(b.setValue(0, "ylbx", "640"));
    ASSERT_TRUE(c.removeRow(0));
    ASSERT_TRUE(a.save()) << a.lastError();
    for (ReportBook *stale : {&b, &c}) {
        EXPECT_FALSE(stale->save());
        EXPECT_TRUE(stale->conflict());
        EXPECT_TRUE(mentions(stale->lastError(), "张伟")) << stale->lastError();
        EXPECT_TRUE(mentions(stale->lastError(), "请重新读取")) << stale->lastError();
    }
    EXPECT_EQ(db.count("SELECT count(*) FROM zcgzxjmxb"), 1);
    EXPECT_EQ(stored("yfgz", kId1), Currency::fromInt(10000));
    EXPECT_EQ(stored("ylbx", kId1), Currency());
    // Read again, the second operator's change goes through on the first one's income.
    ASSERT_TRUE(b.load());
    ASSERT_TRUE(b.setValue(0, "ylbx", "640"));
    ASSERT_TRUE(b.save()) << b.lastError();
    EXPECT_EQ(stored("yfgz", kId1), Currency::fromInt(10000));
    EXPECT_EQ(stored("ylbx", kId1), Currency::fromInt(640));
    EXPECT_EQ(db.count("SELECT gxcs FROM zcgzxjmxb"), 2);
}

TEST_P(OperatorsTest, ChangesOfDifferentRowsAreBothKeptAndUntouchedRowsAreNotWritten)
{
    savedWages({"8000", "6000"});
    ReportBook a = report(false), b = report(true);
    ASSERT_TRUE(a.setValue(0, "yfgz", "10000"));
    ASSERT_TRUE(b.setValue(1, "yfgz", "7000"));
    ASSERT_TRUE(a.save()) << a.lastError();
    ASSERT_TRUE(b.save()) << b.lastError();
    EXPECT_EQ(stored("yfgz", kId1), Currency::fromInt(10000));
    EXPECT_EQ(stored("yfgz", kId2), Currency::fromInt(7000));
    // Each row was written once after the first save: by the operator who changed it.
    EXPECT_EQ(db.count("SELECT count(*) FROM zcgzxjmxb WHERE gxcs = 1"), 2);
    // A save with nothing changed writes nothing.
    ASSERT_TRUE(a.save());
    EXPECT_EQ(db.count("SELECT count(*) FROM zcgzxjmxb WHERE gxcs = 1"), 2);
}

TEST_P(OperatorsTest, TheMonthsFiscalAmountIsEnteredAndChangedByOneOperatorAtATime)
{
    ReportBook a = report(false, kFiscal), b = report(true, kFiscal);
    ASSERT_EQ(a.addRow(Taxpayer{}), 0);
    ASSERT_EQ(b.addRow(Taxpayer{}), 0);
    ASSERT_TRUE(a.setValue(0, "dyyjse", "100"));
    ASSERT_TRUE(b.setValue(0, "dyyjse", "200"));
    ASSERT_TRUE(a.save()) << a.lastError();
    EXPECT_FALSE(b.save());
    EXPECT_TRUE(b.conflict());
    ASSERT_TRUE(b.load());
    ReportBook c = report(false, kFiscal);
    ASSERT_TRUE(b.setValue(0, "dyyjse", "300"));
    ASSERT_TRUE(b.save()) << b.lastError();
    ASSERT_TRUE(c.setValue(0, "dyyjse", "400"));
    EXPECT_FALSE(c.save());
    EXPECT_TRUE(c.conflict());
    EXPECT_EQ(db.con->query("SELECT dyyjse FROM cztfyjseb").field(0).toCurrency(),
              Currency::fromInt(300));
    EXPECT_EQ(db.count("SELECT count(*) FROM cztfyjseb"), 1);
}

TEST_P(OperatorsTest, TheSamePersonRegisteredByTwoOperatorsIsStoredOnce)
{
    TaxpayerBook a = taxpayers(false), b = taxpayers(true);
    std::vector<FieldError> errors;
    Taxpayer first = newPerson("李娜", kId3), second = newPerson("李娜", kId3);
    ASSERT_TRUE(a.add(first, errors)) << a.lastError();
    EXPECT_FALSE(b.add(second, errors));
    EXPECT_TRUE(b.conflict());
    ASSERT_FALSE(errors.empty());
    EXPECT_TRUE(errors.front().reload);
    EXPECT_TRUE(mentions(b.lastError(), "李娜")) << b.lastError();
    EXPECT_TRUE(mentions(b.lastError(), "请重新读取")) << b.lastError();
    EXPECT_EQ(second.id, 0);
    EXPECT_EQ(db.count("SELECT count(*) FROM nsrjcxxzb WHERE zzhm = ?", {kId3}), 1);
    // Read again, the person is on the list and its number is an ordinary duplicate.
    ASSERT_TRUE(b.load());
    EXPECT_FALSE(b.add(second, errors));
    EXPECT_FALSE(b.conflict());

    // Both at the same moment: the second add waits for the first and then sees its row.
    TaxpayerBook c = taxpayers(false), d = taxpayers(true);
    Taxpayer third = newPerson("赵强", "110101197507070016"), fourth = third;
    EXPECT_FALSE(atTheSameMoment([&] { return c.add(third, errors); },
                                 [&] { return d.add(fourth, errors); }));
    EXPECT_TRUE(d.conflict());
    EXPECT_EQ(db.count("SELECT count(*) FROM nsrjcxxzb WHERE zzhm = ?", {third.zzhm}), 1);
}

TEST_P(OperatorsTest, AChangeOrEndOfAPersonSavedByAnotherOperatorIsRefused)
{
    TaxpayerBook a = taxpayers(false), b = taxpayers(true), c = taxpayers(true);
    std::vector<FieldError> errors;
    Taxpayer changed = a.rows()[0], stale = b.rows()[0];
    changed.dh = "010-1111";
    stale.zz = "北京";
    ASSERT_TRUE(a.update(changed, errors)) << a.lastError();
    EXPECT_FALSE(b.update(stale, errors));
    EXPECT_TRUE(b.conflict());
    EXPECT_TRUE(mentions(b.lastError(), stale.xm)) << b.lastError();
    EXPECT_FALSE(c.endFrom(c.rows()[0].id, kAccounting));
    EXPECT_TRUE(c.conflict());
    // The first operator's version is the one valid in the month, without the stale change.
    const conduit::Query live = db.con->query(
        "SELECT dh, zz FROM nsrjcxxzb WHERE zzhm = ? AND sdyf <= ? AND bdyf >= ? AND scbz = 0",
        {changed.zzhm, kAccounting, kAccounting});
    ASSERT_EQ(live.recordCount(), 1);
    EXPECT_EQ(live.field("dh").toString(), "010-1111");
    EXPECT_EQ(live.field("zz").toString(), "");
    // The first operator goes on with its own book, which knows the row as saved.
    changed.dh = "010-2222";
    ASSERT_TRUE(a.update(changed, errors)) << a.lastError();
    ASSERT_TRUE(a.load());
    ASSERT_TRUE(a.endFrom(changed.id, "202607")) << a.lastError();
}

// A sheet of more rows than the server takes in one statement (RowChanger::kRows): saved whole,
// every row's id and figures as stored; another operator's change of one row in the middle of a
// batch, or his row of a person in the middle of the new rows, refuses the whole save naming
// that person, and nothing of it is written.
TEST_P(OperatorsTest, ASheetLargerThanABatchIsSavedWholeOrNotAtAll)
{
    const int n = static_cast<int>(conduit::RowChanger::kRows) * 2 + 7;
    const int middle = static_cast<int>(conduit::RowChanger::kRows) + 100;
    const auto name = [](int i) { return "纳税人" + std::to_string(i); };
    db.con->begin();
    db.con->execute("DELETE FROM nsrjcxxzb");
    for (int i = 0; i < n; ++i) {
        const std::string digits = std::to_string(10000 + i);
        db.taxpayer(name(i), "1101011980010" + digits, "202601");
    }
    db.con->commit();
    const auto fill = [&](ReportBook &b, int base) {
        const std::vector<Taxpayer> people = b.candidates();
        ASSERT_EQ(people.size(), static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(b.addRow(people[i]), i);
            ASSERT_TRUE(b.setValue(i, "yfgz", std::to_string(base + 37 * i) + ".25"));
        }
    };
    // The rows as stored: id, version and every figure, by document number.
    struct Stored
    {
        std::int64_t id, version;
        std::map<std::string, Currency> figures;
    };
    const ReportKind &kind = *FindReportKind(kWages);
    const auto stored = [&] {
        std::map<std::string, Stored> rows;
        for (conduit::Cursor c = db.con->cursor("SELECT * FROM zcgzxjmxb"); !c.eof(); c.next()) {
            Stored &r = rows[c.field("zzhm").toString()];
            r.id = c.field("id").toInt();
            r.version = c.field("gxcs").toInt();
            for (const ReportColumn &col : kind.columns)
                if (col.type != ColumnType::Item)
                    r.figures[col.name] = c.field(col.name).toCurrency();
        }
        return rows;
    };
    const auto matchesBook = [&](const ReportBook &b, std::int64_t version) {
        const std::map<std::string, Stored> rows = stored();
        ASSERT_EQ(rows.size(), b.rows().size());
        for (const ReportRow &r : b.rows()) {
            const Stored &s = rows.at(r.zzhm);
            EXPECT_EQ(r.id, s.id) << r.xm;
            EXPECT_EQ(r.version, version) << r.xm;
            EXPECT_EQ(s.version, version) << r.xm;
            for (const auto &[column, figure] : s.figures)
                EXPECT_EQ(r.value(column), figure) << r.xm << " " << column;
        }
    };
    const auto refusedNaming = [&](ReportBook &b, int who) {
        EXPECT_FALSE(b.save());
        EXPECT_TRUE(b.conflict());
        EXPECT_TRUE(mentions(b.lastError(), "纳税人[" + name(who) + "]")) << b.lastError();
    };

    // Another operator's row of a person in the middle of the new rows.
    ReportBook a = report(false), other = report(true);
    fill(a, 100000);
    ASSERT_EQ(other.addRow(other.candidates()[middle]), 0);
    ASSERT_TRUE(other.save()) << other.lastError();
    refusedNaming(a, middle);
    EXPECT_EQ(db.count("SELECT count(*) FROM zcgzxjmxb"), 1);
    for (const ReportRow &r : a.rows())
        EXPECT_EQ(r.id, 0) << "a row of the refused save keeps no id";

    ASSERT_TRUE(other.removeRow(0));
    ASSERT_TRUE(other.save()) << other.lastError();
    ASSERT_TRUE(a.save()) << a.lastError();
    matchesBook(a, 0);

    // Every row changed; another operator changed one in the middle of the second batch.
    ReportBook b = report(true);
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(a.setValue(i, "yfgz", std::to_string(200000 + 41 * i) + ".5"));
    ASSERT_TRUE(b.setValue(middle, "ylbx", "640"));
    ASSERT_TRUE(b.save()) << b.lastError();
    const std::map<std::string, Stored> before = stored();
    refusedNaming(a, middle);
    for (const ReportRow &r : a.rows())
        EXPECT_EQ(r.version, 0) << "a row of the refused save keeps its version";
    const std::map<std::string, Stored> after = stored();
    for (const auto &[number, row] : before) {
        EXPECT_EQ(after.at(number).version, row.version) << number;
        EXPECT_EQ(after.at(number).figures, row.figures) << number;
    }
    // Read again, the change goes through: every row saved once more.
    ASSERT_TRUE(a.load());
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(a.setValue(i, "yfgz", std::to_string(200000 + 41 * i) + ".5"));
    ASSERT_TRUE(a.save()) << a.lastError();
    EXPECT_EQ(a.rows()[middle].version, 2);
    EXPECT_EQ(db.count("SELECT count(*) FROM zcgzxjmxb WHERE gxcs = 1"), n - 1);
    ASSERT_TRUE(a.load());
    EXPECT_EQ(a.rows()[middle].value("ylbx"), Currency::fromInt(640));

    // Every row removed; another operator changed one in the middle meanwhile.
    ReportBook c = report(true);
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(a.removeRow(0));
    ASSERT_TRUE(c.setValue(middle, "ylbx", "100"));
    ASSERT_TRUE(c.save()) << c.lastError();
    refusedNaming(a, middle);
    EXPECT_EQ(db.count("SELECT count(*) FROM zcgzxjmxb"), n);
}

INSTANTIATE_TEST_SUITE_P(Databases, OperatorsTest, ::testing::Values(Db::Sqlite, Db::Maria), dbName);
