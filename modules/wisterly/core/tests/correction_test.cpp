// Starting and cancelling a correction on SQLite and MariaDB: what is saved, what a cancel gives
// back, refusals, and failures half-way that leave everything as it was.

#include "declaration_data.h"

using namespace qelv;
using namespace qelv::wisterly;
using namespace qelv::wisterly::test;

namespace {

struct DeclState
{
    long long sbbz, sbfk, kkfk, sblx, sbcs;
    friend bool operator==(const DeclState &, const DeclState &) = default;
};

DeclState stateOf(const EngineDb &db, const std::string &wysbh)
{
    const conduit::Query q =
        db.con->query("SELECT sbbz, sbfk, kkfk, sblx, sbcs FROM sbzb WHERE kjywrbm = ? AND wysbh = ?",
                      {kAgent, wysbh});
    if (q.eof())
        return {-1, -1, -1, -1, -1};
    return {q.field("sbbz").toInt(-1), q.field("sbfk").toInt(-1), q.field("kkfk").toInt(-1),
            q.field("sblx").toInt(-1), q.field("sbcs").toInt(-1)};
}

// What an operator changes in a reopened declaration: amounts, removed and added detail rows,
// a rebuilt report, changed flags, agent data, a new version of a payee and a new payee.
void editDuringCorrection(EngineDb &db)
{
    auto &c = *db.con;
    c.execute("UPDATE zcgzxjmxb SET yfgz = ? WHERE kjywrbm = ? AND zcyf = ?",
              {Currency::fromInt(99999), kAgent, kMonth});
    c.execute("DELETE FROM qnycxsr WHERE id = (SELECT min(id) FROM (SELECT id FROM qnycxsr "
              "WHERE kjywrbm = ? AND zcyf = ?) t)",
              {kAgent, kMonth});
    for (int i = 0; i < 2; ++i)
        db.insert("zcgzxjmxb", 900 + i,
                  {{"kjywrbm", kAgent}, {"zcyf", kMonth}, {"cbbz", 0}, {"wysbh", kWysbh}});
    db.insert("wzsgrsyjjb", 910, {{"kjywrbm", kAgent}, {"zcyf", kMonth}, {"cbbz", 0}});
    c.execute("DELETE FROM kjsdsbgb WHERE kjywrbm = ? AND wysbh = ?", {kAgent, kWysbh});
    for (int i = 0; i < 3; ++i)
        db.insert("kjsdsbgb", 920 + i,
                  {{"kjywrbm", kAgent}, {"wysbh", kWysbh}, {"ffyf", kMonth}, {"bs", 0}});
    c.execute("UPDATE sbcb SET gxbz = 1 WHERE kjywrbm = ? AND wysbh = ?", {kAgent, kWysbh});
    db.insert("sbcb", 930, {{"kjywrbm", kAgent}, {"wysbh", kWysbh}, {"lbid", 20}});
    db.insert("fkb", 931, {{"kjywrbm", kAgent}, {"wysbh", kWysbh}, {"fklb", 5}});
    c.execute("UPDATE sbzb SET yhm = ? WHERE kjywrbm = ? AND wysbh = ?", {"op2", kAgent, kWysbh});
    c.execute("UPDATE kjywrxxb SET dz = ? WHERE kjywrbm = ?", {"新地址", kAgent});
    c.execute("UPDATE cztfyjseb SET dyyjse = ? WHERE kjywrbm = ?", {Currency::fromInt(1), kAgent});
    // A send that failed reset the state of the declaration's months.
    c.execute("UPDATE sbfb SET sbzt = 0 WHERE kjywrbm = ? AND wysbh = ?", {kAgent, kWysbh});
    // Payees as the taxpayer book leaves them: each superseded part kept from the month with
    // its own end month and the month's mark, the rows made in the month marked.
    for (const std::string t : {"nsrjcxxzb", "wjryjcxxb"}) {
        // The payee whose row starts in the month changed: that row is kept as it is.
        c.execute("UPDATE " + t +
                      " SET ybdyf = bdyf, bdyf = ?, dqyf = ? WHERE kjywrbm = ? AND sdyf = ?",
                  {"000000", kMonth, kAgent, kMonth});
        // One from 2000 that ends in 2027 changed, one open-ended ended: cut before the month.
        for (const char *until : {"202703", "999999"}) {
            const auto id = db.value("SELECT min(id) FROM " + t +
                                         " WHERE kjywrbm = ? AND sdyf = ? AND bdyf = ?",
                                     {kAgent, "200001", until});
            // The kept part: a copy from the month, superseded, with the row's own end month.
            const Values kept = {
                {"sdyf", kMonth}, {"bdyf", "000000"}, {"ybdyf", until}, {"dqyf", kMonth}};
            std::string cols, picks;
            conduit::Params params;
            for (const auto &col : c.columns(t)) {
                const std::string name = text::lowerAscii(col);
                if (name == "id")
                    continue;
                cols += (cols.empty() ? "" : ", ") + name;
                const auto it = kept.find(name);
                picks += (picks.empty() ? "" : ", ") + (it == kept.end() ? name : "?");
                if (it != kept.end())
                    params.push_back(it->second);
            }
            params.push_back(id);
            c.execute("INSERT INTO " + t + " (" + cols + ") SELECT " + picks + " FROM " + t +
                          " WHERE id = ?",
                      params);
            c.execute("UPDATE " + t + " SET bdyf = ? WHERE id = ?", {kPrevMonth, id});
        }
        // New versions of the two changed payees and a new payee.
        int seed = t == "nsrjcxxzb" ? 940 : 950;
        for (const char *until : {"999999", "202703", "999999"})
            db.insert(t, ++seed,
                      {{"kjywrbm", kAgent},
                       {"sdyf", kMonth},
                       {"bdyf", until},
                       {"dqyf", kMonth},
                       {"ybdyf", ""},
                       {"cbbz", 0}});
    }
}

using CorrectionTest = EngineTest;

TEST_P(CorrectionTest, CancelGivesBackTheDeclarationAsItWas)
{
    fillDeclarations(*db);
    const Snapshot before = db->snapshot();
    const auto toSave = rowsToSave(*db);

    std::string err = "untouched";
    ASSERT_TRUE(engine->StartCorrection(kAgent, kMonth, err)) << err;
    EXPECT_EQ(err, "untouched");
    EXPECT_EQ(paramstore::giSBLX.load(), 1);
    EXPECT_EQ(stateOf(*db, kWysbh), (DeclState{0, 0, 0, 1, 2}));
    EXPECT_EQ(db->count("SELECT count(*) FROM fkb WHERE kjywrbm = ? AND wysbh = ?",
                        {kAgent, kWysbh}),
              0);
    EXPECT_EQ(backupRows(*db), toSave);
    // Apart from the reopened declaration and its feedback, nothing else moved.
    const Snapshot started = db->snapshot();
    for (const auto &[table, rows] : before) {
        if (table != "sbzb" && table != "fkb" && !table.ends_with("bg")) {
            EXPECT_EQ(started.at(table), rows) << table;
        }
    }
    for (const char *t : {"sbzb", "fkb"}) {
        const Rows now = db->rows(t, "wysbh <> ?", {kWysbh});
        EXPECT_EQ(now.size(), 2u) << t; // the earlier month's and the other agent's
        for (const auto &r : now)
            EXPECT_NE(std::find(before.at(t).begin(), before.at(t).end(), r), before.at(t).end());
    }

    editDuringCorrection(*db);
    ASSERT_TRUE(engine->CancelDeclaration(kAgent, kMonth, kMonth, 1, 0, err)) << err;
    const Snapshot after = db->snapshot();
    for (const auto &[table, rows] : before)
        EXPECT_EQ(after.at(table), rows) << table;
}

// A cancel gives back the month's rows and the report lines as the backup holds them and in its
// order (the wage page lists them by id): every change, also those the servers' text comparison
// does not see (letter case, a trailing blank), an empty text for none, the last decimal of an
// amount, one of two equal report lines, two rows' people swapped. Rows that can be put back in
// place keep their ids, a row gone from the middle too (its id is free again); where another
// row has taken that id, the month is deleted and copied whole.
TEST_P(CorrectionTest, ACancelGivesBackTheRowsInTheirOrder)
{
    fillDeclarations(*db);
    auto &c = *db->con;
    struct Ordered
    {
        std::vector<long long> ids;
        std::vector<std::string> rows;
    };
    // A key's rows in id order: their ids and what they hold.
    const auto ordered = [&](const std::string &table, const char *key, const std::string &value) {
        const conduit::Query q = c.query("SELECT * FROM " + table + " WHERE kjywrbm = ? AND " +
                                             key + " = ? ORDER BY id",
                                         {kAgent, value});
        Ordered out;
        for (const auto &row : q.rows()) {
            std::string line;
            for (int i = 0; i < q.fieldCount(); ++i) {
                if (text::sameTextAscii(q.fieldName(i), "id"))
                    out.ids.push_back(row[i].toInt());
                else
                    line += (row[i].isNull() ? std::string("<null>") : row[i].toString()) + '|';
            }
            out.rows.push_back(line);
        }
        return out;
    };
    const auto wages = [&] { return ordered("zcgzxjmxb", "zcyf", kMonth); };
    const auto lines = [&] { return ordered("kjsdsbgb", "wysbh", kWysbh); };
    const auto set = [&](const char *table, const char *column, const Variant &value, long long id) {
        c.execute(std::string("UPDATE ") + table + " SET " + column + " = ? WHERE id = ?",
                  {value, id});
    };
    const auto drop = [&](const char *table, long long id) {
        c.execute(std::string("DELETE FROM ") + table + " WHERE id = ?", {id});
    };

    const std::vector<long long> w = wages().ids;
    ASSERT_EQ(w.size(), 7u);
    set("zcgzxjmxb", "xm", "zhang san", w[0]);
    set("zcgzxjmxb", "xm", "li si", w[1]);
    set("zcgzxjmxb", "gh", Variant::null(), w[2]);
    set("zcgzxjmxb", "yfgz", Currency::fromRaw(10000001), w[3]);
    // The first two rows of one income month, kind and item: their people tell them apart.
    for (const char *column : {"ffyf", "zzlx", "sdxm"})
        set("zcgzxjmxb", column,
            c.query(std::string("SELECT ") + column + " FROM zcgzxjmxb WHERE id = ?", {w[0]})
                .field(0),
            w[1]);
    // The first report line twice, the copy last.
    std::string columns;
    for (const std::string &col : c.columns("kjsdsbgb"))
        if (!text::sameTextAscii(col, "id"))
            columns += (columns.empty() ? "" : ", ") + col;
    c.execute("INSERT INTO kjsdsbgb (" + columns + ") SELECT " + columns +
                  " FROM kjsdsbgb WHERE id = ?",
              {lines().ids.front()});

    using Ids = std::vector<long long>;
    const auto changeInPlace = [&](const Ids &w, const Ids &l) {
        set("zcgzxjmxb", "xm", "ZHANG SAN", w[0]);
        set("zcgzxjmxb", "xm", "li si ", w[1]);
        set("zcgzxjmxb", "gh", "", w[2]);
        set("zcgzxjmxb", "yfgz", Currency::fromRaw(10000002), w[3]);
        set("kjsdsbgb", "bz", "changed", l[0]);
    };
    const struct
    {
        const char *name;
        std::function<void(const Ids &, const Ids &)> edit;
        // Rows at the end that come back with new ids; -1: all may (the whole copy).
        int newIds;
        // Takes away what the edit wrote beside the month's rows.
        std::function<void()> undo = [] {};
    } cases[] = {
        {"changed in place, rows added at the end",
         [&](const Ids &w, const Ids &l) {
             changeInPlace(w, l);
             db->insert("zcgzxjmxb", 960,
                        {{"kjywrbm", kAgent}, {"zcyf", kMonth}, {"cbbz", 0}, {"wysbh", kWysbh}});
             db->insert("kjsdsbgb", 961,
                        {{"kjywrbm", kAgent}, {"wysbh", kWysbh}, {"ffyf", kMonth}, {"bs", 0}});
         },
         0},
        {"the last rows deleted",
         [&](const Ids &w, const Ids &l) {
             set("zcgzxjmxb", "yfgz", Currency::fromInt(1), w[2]);
             drop("zcgzxjmxb", w.back());
             drop("kjsdsbgb", l.back());
         },
         1},
        {"a row deleted mid-month",
         [&](const Ids &w, const Ids &l) {
             changeInPlace(w, l);
             drop("zcgzxjmxb", w[4]);
             drop("kjsdsbgb", l[2]);
         },
         0},
        {"a row deleted mid-month, the last one changed",
         [&](const Ids &w, const Ids &l) {
             drop("zcgzxjmxb", w[2]);
             set("zcgzxjmxb", "yfgz", Currency::fromInt(1), w.back());
             drop("kjsdsbgb", l[1]);
             set("kjsdsbgb", "bz", "changed", l.back());
         },
         0},
        // Each row holds the other's person (its key in the month's unique index) until both
        // are put back.
        {"two rows' people swapped",
         [&](const Ids &w, const Ids &) {
             const auto number = [&](long long id) {
                 return c.query("SELECT zzhm FROM zcgzxjmxb WHERE id = ?", {id}).field(0);
             };
             const Variant first = number(w[0]), second = number(w[1]);
             set("zcgzxjmxb", "zzhm", "swapping", w[0]);
             set("zcgzxjmxb", "zzhm", first, w[1]);
             set("zcgzxjmxb", "zzhm", second, w[0]);
         },
         0},
        // The row deleted mid-month leaves no id between its neighbours: another month's row
        // (written with that id) holds it.
        {"a row deleted mid-month, its id taken",
         [&](const Ids &w, const Ids &l) {
             drop("zcgzxjmxb", w[4]);
             db->insert("zcgzxjmxb", 970,
                        {{"id", w[4]}, {"kjywrbm", kAgent}, {"zcyf", "202001"}, {"cbbz", 0}});
             drop("kjsdsbgb", l[2]);
             db->insert("kjsdsbgb", 971, {{"id", l[2]}, {"kjywrbm", kAgent}, {"wysbh", "x"}});
         },
         -1,
         [&] {
             c.execute("DELETE FROM zcgzxjmxb WHERE zcyf = ?", {"202001"});
             c.execute("DELETE FROM kjsdsbgb WHERE wysbh = ?", {"x"});
         }},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        const Snapshot before = db->snapshot();
        const Ordered wagesBefore = wages(), linesBefore = lines();
        std::string err;
        ASSERT_TRUE(engine->StartCorrection(kAgent, kMonth, err)) << err;
        test.edit(wagesBefore.ids, linesBefore.ids);
        ASSERT_TRUE(engine->CancelDeclaration(kAgent, kMonth, kMonth, 1, 0, err)) << err;
        test.undo();

        const Snapshot after = db->snapshot();
        for (const auto &[table, rows] : before)
            EXPECT_EQ(after.at(table), rows) << table;
        const std::pair<Ordered, Ordered> both[] = {{wagesBefore, wages()}, {linesBefore, lines()}};
        for (const auto &[was, now] : both) {
            EXPECT_EQ(now.rows, was.rows);
            ASSERT_EQ(now.ids.size(), was.ids.size());
            if (test.newIds >= 0) {
                const auto kept = static_cast<std::ptrdiff_t>(was.ids.size()) - test.newIds;
                EXPECT_EQ(Ids(now.ids.begin(), now.ids.begin() + kept),
                          Ids(was.ids.begin(), was.ids.begin() + kept));
            } else {
                EXPECT_NE(now.ids.front(), was.ids.front()); // copied whole
            }
        }
    }
}

TEST_P(CorrectionTest, AnotherCorrectionLeavesOneCopyOfEachRow)
{
    fillDeclarations(*db);
    const auto toSave = rowsToSave(*db);
    std::string err;
    ASSERT_TRUE(engine->StartCorrection(kAgent, kMonth, err)) << err;
    editDuringCorrection(*db);
    ASSERT_TRUE(engine->CancelDeclaration(kAgent, kMonth, kMonth, 1, 0, err)) << err;
    ASSERT_TRUE(engine->StartCorrection(kAgent, kMonth, err)) << err;
    EXPECT_EQ(backupRows(*db), toSave);

    // The corrected declaration is declared and accepted, then corrected once more: the backup
    // holds the new state only.
    editDuringCorrection(*db);
    db->con->execute("UPDATE sbzb SET sbbz = 1, sbfk = 3 WHERE kjywrbm = ? AND wysbh = ?",
                     {kAgent, kWysbh});
    const auto again = rowsToSave(*db);
    ASSERT_TRUE(engine->StartCorrection(kAgent, kMonth, err)) << err;
    EXPECT_EQ(backupRows(*db), again);
    EXPECT_EQ(stateOf(*db, kWysbh), (DeclState{0, 0, 0, 1, 3}));
}

// Refusals change nothing and say why.
TEST_P(CorrectionTest, RefusesWhatCannotBeCorrected)
{
    struct Case
    {
        const char *name;
        // Declarations of the month: wysbh suffix, sbbz, sbfk, sblx.
        std::vector<std::tuple<const char *, int, int, int>> decls;
        const char *err; // nullptr: the correction starts
        const char *corrected;
    };
    const Case cases[] = {
        {"no declaration", {}, "查询申报总表唯一识别号出错！", nullptr},
        {"awaiting feedback",
         {{"01", 1, 0, 0}},
         "申报反馈失败或未获取反馈，不能进行修正申报！",
         nullptr},
        {"failed", {{"01", 0, 4, 0}}, "申报反馈失败或未获取反馈，不能进行修正申报！", nullptr},
        {"latest is a self-check",
         {{"01", 1, 3, 0}, {"02", 1, 3, 2}},
         "本月已进行了单独的自查申报，不能进行修正申报！",
         nullptr},
        {"current one not accepted",
         {{"01", 1, 3, 0}, {"02", 1, 4, 1}},
         "申报反馈失败或未获取反馈，不能进行修正申报！",
         nullptr},
        {"current one accepted", {{"01", 1, 4, 0}, {"02", 1, 3, 1}}, nullptr, "02"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        db->con->execute("DELETE FROM sbzb");
        db->con->execute("DELETE FROM sbzbbg");
        int seed = 0;
        for (const auto &[suffix, sbbz, sbfk, sblx] : c.decls)
            insertDeclaration(*db, kAgent, kAgent + kMonth + suffix, kMonth, sbbz, sbfk, sblx,
                              ++seed);
        const Snapshot before = db->snapshot();
        paramstore::giSBLX = 0;
        std::string err = "untouched";
        const bool ok = engine->StartCorrection(kAgent, kMonth, err);
        if (!c.err) {
            EXPECT_TRUE(ok) << err;
            EXPECT_EQ(stateOf(*db, kAgent + kMonth + c.corrected).sblx, 1);
            EXPECT_EQ(db->count("SELECT count(*) FROM sbzbbg"), 1);
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(paramstore::giSBLX.load(), 0);
        EXPECT_EQ(db->snapshot(), before);
    }
}

// A step that fails half-way rolls back every earlier step and answers the step's text.
// A table the engine needs is gone half-way through: the start or the cancel of a correction
// fails with its text and leaves every other table as it was. One case a test, each on a fresh
// database.
struct HalfWay
{
    const char *name;
    bool cancel; // fail the cancel of a started correction, else the start
    const char *dropped;
    const char *err;
};

const HalfWay kHalfWay[] = {
    {"AgentWideBackup", false, "cztfyjsebbg", "删除cztfyjsebbg出错！"},
    {"DetailBackup", false, "qnycxsrbg", "删除qnycxsrbg数据时出错！"},
    {"ReportBackup", false, "kjsdsbgbbg", "删除kjsdsbgbbg数据时出错！"},
    {"IncomeMonthsBackupTheLastStep", false, "sbfbbg", "删除sbfbbg出错！"},
    {"CancelIncomeMonthsBackup", true, "sbfbbg", "查询sbfbbg记录总数出错！"},
    {"CancelDetailBackup", true, "fgzxjbbg", "查询fgzxjbbg记录总数出错！"},
    {"CancelReportBackup", true, "kjsdsbgbbg", "查询kjsdsbgbbg记录总数出错！"},
    {"CancelPayees", true, "wjryjcxxb", "删除wjryjcxxb数据出错！"},
};

void PrintTo(const HalfWay &c, std::ostream *os)
{
    *os << c.name;
}

class FailureHalfWay : public ::testing::TestWithParam<std::tuple<Db, HalfWay>>
{
protected:
    void SetUp() override { paramstore::giBlock = 3; }
};

TEST_P(FailureHalfWay, ChangesNothing)
{
    const auto &[kind, c] = GetParam();
    EngineDb fresh(kind);
    QELV_REQUIRE_MARIADB(fresh);
    TZcxz zcxz(fresh.con);
    fillDeclarations(fresh);
    std::string err;
    if (c.cancel) {
        ASSERT_TRUE(zcxz.StartCorrection(kAgent, kMonth, err)) << err;
        editDuringCorrection(fresh);
    }
    fresh.con->execute(std::string("DROP TABLE ") + c.dropped);
    std::vector<std::string> tables;
    for (const auto &t : watchedTables())
        if (t != c.dropped)
            tables.push_back(t);
    const Snapshot before = fresh.snapshot(tables);
    paramstore::giSBLX = 0;
    err.clear();
    EXPECT_FALSE(c.cancel ? zcxz.CancelDeclaration(kAgent, kMonth, kMonth, 1, 0, err)
                          : zcxz.StartCorrection(kAgent, kMonth, err));
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(fresh.snapshot(tables), before);
    EXPECT_EQ(paramstore::giSBLX.load(), 0);
    EXPECT_FALSE(fresh.con->inTransaction());
}

INSTANTIATE_TEST_SUITE_P(Db, FailureHalfWay,
                         ::testing::Combine(::testing::Values(Db::Sqlite, Db::Maria),
                                            ::testing::ValuesIn(kHalfWay)),
                         [](const auto &info) {
                             return dbName({std::get<0>(info.param), info.index}) + "_" +
                                    std::get<1>(info.param).name;
                         });

INSTANTIATE_TEST_SUITE_P(Db, CorrectionTest, ::testing::Values(Db::Sqlite, Db::Maria), dbName);

} // namespace
