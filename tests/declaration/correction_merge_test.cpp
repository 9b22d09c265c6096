// An accepted correction merged into the declared data, on SQLite and MariaDB.

#include "decl_fixture.h"

#include "qelv/tolvar/corrmerge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace qelv;
using namespace qelv::decltest;

namespace {

struct DetailTable
{
    const char *name, *income;
    std::vector<std::string> replaced, accumulated;
};

// The merge's columns per table (the income column is also accumulated).
const DetailTable kTables[] = {
    {"ZCGZXJMXB", "yfgz", {"ynssde", "sl", "sskcs", "ynse", "bzssd"}, {"sjynse", "yfgz"}},
    {"WJRYXJMXB",
     "gzxjze",
     {"ynssde", "sl",  "sskcs", "ynse", "jnts", "rmb1", "bz1", "je1", "pj1", "bz2",
      "je2",    "pj2", "jwts",  "rmb2", "bz3",  "je3",  "pj3", "bz4", "je4", "pj4"},
     {"sjynse", "gzxjze"}},
    {"QNYCXSR", "jje", {"ynssde", "sl", "sskcs", "ynse", "bzssd"}, {"sjynse", "jje"}},
    {"WZSGRSYJJB", "jje", {"ynssde", "sl", "sskcs", "ynse", "jnts"}, {"sjynse", "jje"}},
    {"NTBCB", "bce", {"ynssde", "sl", "sskcs", "ynse", "bzssd", "ftyfs"}, {"sjynse", "bce"}},
    {"TSHYGZXJB", "yfgzze", {"yynssde", "sl", "sskcs", "nynse", "bzssd"}, {"sjynse", "yfgzze"}},
    {"JCHTBCB", "bce", {"ynssde", "sl", "sskcs", "ynse", "bzssd", "gznx"}, {"sjynse", "bce"}},
    {"GPQQXQSRMXB",
     "xqsr",
     {"ynssde", "sl", "sskcs", "ynse", "gdyfs", "ljxqsr", "ljynse", "jmse"},
     {"sjynse", "xqsr"}},
    {"FGZXJB", "sre", {"ynssde", "sl", "sskcs", "ynse", "fykcbz"}, {"sjynse", "sre"}},
};

class CorrectionMerge : public ::testing::TestWithParam<Db>
{
protected:
    void SetUp() override
    {
        db = std::make_unique<TestDb>(GetParam());
        if (!db->ok())
            return;
        setAgentGlobals();
    }

    // A detail row: every replaced column set to rep, every accumulated one to acc; FGZXJB's
    // also its item (0400 unless given) and the declared row it names; another table's its item
    // when given.
    long long addRow(const DetailTable &t, const std::string &agent, const char *zzhm, int cbbz,
                     int rep, int acc, long long zcid = 0, const char *sdxm = nullptr,
                     const char *zcyf = "")
    {
        std::string cols = "kjywrbm, zzlx, zzhm, ffyf, cbbz, ysbsre, cbynse, zcyf";
        std::string marks = "?, '99', ?, ?, ?, ?, ?, ?";
        conduit::Params params{agent, zzhm, month, cbbz, cbbz == 2 ? 5 : 0, cbbz == 2 ? 4 : 0,
                               zcyf};
        for (const auto &c : t.replaced) {
            cols += ", " + c;
            marks += ", ?";
            params.push_back(rep);
        }
        for (const auto &c : t.accumulated) {
            cols += ", " + c;
            marks += ", ?";
            params.push_back(acc);
        }
        if (std::string(t.name) == "FGZXJB") {
            cols += ", zcid, sdxm";
            marks += ", ?, ?";
            params.push_back(zcid);
            params.push_back(sdxm ? sdxm : "0400");
        } else if (sdxm) {
            cols += ", sdxm";
            marks += ", ?";
            params.push_back(sdxm);
        }
        db->con->execute("INSERT INTO " + std::string(t.name) + " (" + cols + ") VALUES (" + marks +
                             ")",
                         params);
        return db->value("SELECT MAX(id) FROM " + std::string(t.name)).toInt();
    }

    // The row's columns as numbers, in the order replaced, accumulated, then cbbz, ysbsre,
    // cbynse, and zcyf as text.
    std::string row(const DetailTable &t, long long id) const
    {
        std::string out;
        std::vector<std::string> cols = t.replaced;
        cols.insert(cols.end(), t.accumulated.begin(), t.accumulated.end());
        for (const char *c : {"cbbz", "ysbsre", "cbynse"})
            cols.push_back(c);
        for (const auto &c : cols)
            out += std::to_string(static_cast<long long>(
                       db->value("SELECT " + c + " FROM " + t.name + " WHERE id = ?", {id})
                           .toDouble(-1))) +
                   " ";
        return out + db->value("SELECT zcyf FROM " + std::string(t.name) + " WHERE id = ?", {id})
                         .toString();
    }

    // acc: sjynse and the income column.
    std::string expected(const DetailTable &t, int rep, std::pair<int, int> acc, int cbbz,
                         int ysbsre, int cbynse, const char *zcyf) const
    {
        std::string out;
        for (std::size_t i = 0; i < t.replaced.size(); ++i)
            out += std::to_string(rep) + " ";
        return out + std::to_string(acc.first) + " " + std::to_string(acc.second) + " " +
               std::to_string(cbbz) + " " + std::to_string(ysbsre) + " " + std::to_string(cbynse) +
               " " + zcyf;
    }

    std::unique_ptr<TestDb> db;
    std::string month = "202611"; // the income month of the rows addRow adds
};

// Every detail table: a declared row takes the correction's replaced values and adds its
// accumulated ones, a correction without a declared row becomes one, another agent's rows stay,
// and the corrections go. FGZXJB holds a row per person and item: a correction goes into the
// declared row of its item that it names, and becomes a declared row when it names none.
TEST_P(CorrectionMerge, DetailTables)
{
    QELV_REQUIRE_MARIADB(*db);
    struct Ids
    {
        long long declared, untouched, orphan, otherDeclared, otherCorrection, fgzxjSibling,
            fgzxjUnnamed;
        std::vector<long long> fgzxjOrphans;
    };
    std::vector<Ids> ids;
    for (const auto &t : kTables) {
        Ids i{};
        const bool fg = std::string(t.name) == "FGZXJB";
        i.declared = addRow(t, kAgent, "A", 0, 1, 10);
        // FGZXJB: a declared row of another item of the same person that the correction does
        // not name; corrections of items he has no declared row of, one naming none, one
        // naming the row of another item.
        i.fgzxjSibling = fg ? addRow(t, kAgent, "A", 0, 1, 10, 0, "0500") : 0;
        addRow(t, kAgent, "A", 2, 2, 3, i.declared);
        if (fg)
            i.fgzxjOrphans = {addRow(t, kAgent, "A", 2, 2, 3, 0, "0600"),
                              addRow(t, kAgent, "A", 2, 2, 3, i.fgzxjSibling, "0700")};
        // FGZXJB: a correction kept before corrections named their declared row goes into the
        // declared row of its item.
        if (fg) {
            i.fgzxjUnnamed = addRow(t, kAgent, "A", 0, 1, 10, 0, "0800");
            addRow(t, kAgent, "A", 2, 2, 3, 0, "0800");
        }
        i.untouched = addRow(t, kAgent, "B", 0, 1, 10);
        i.orphan = addRow(t, kAgent, "C", 2, 2, 3);
        i.otherDeclared = addRow(t, kOther, "A", 0, 1, 10);
        i.otherCorrection = addRow(t, kOther, "A", 2, 2, 3, i.otherDeclared);
        ids.push_back(i);
    }
    ASSERT_TRUE(tolvar::HBZCMXData());
    for (std::size_t n = 0; n < std::size(kTables); ++n) {
        const DetailTable &t = kTables[n];
        const Ids &i = ids[n];
        SCOPED_TRACE(t.name);
        EXPECT_EQ(row(t, i.declared), expected(t, 2, {13, 13}, 0, 0, 0, ""));
        EXPECT_EQ(row(t, i.untouched), expected(t, 1, {10, 10}, 0, 0, 0, ""));
        if (i.fgzxjSibling) {
            EXPECT_EQ(row(t, i.fgzxjSibling), expected(t, 1, {10, 10}, 0, 0, 0, ""));
            EXPECT_EQ(row(t, i.fgzxjUnnamed), expected(t, 2, {13, 13}, 0, 0, 0, ""));
        }
        // Promoted: sjynse + cbynse, income + ysbsre, both then 0, zcyf the month.
        EXPECT_EQ(row(t, i.orphan), expected(t, 2, {3 + 4, 3 + 5}, 0, 0, 0, "202611"));
        for (const long long orphan : i.fgzxjOrphans)
            EXPECT_EQ(row(t, orphan), expected(t, 2, {3 + 4, 3 + 5}, 0, 0, 0, "202611"));
        EXPECT_EQ(row(t, i.otherDeclared), expected(t, 1, {10, 10}, 0, 0, 0, ""));
        EXPECT_EQ(row(t, i.otherCorrection), expected(t, 2, {3, 3}, 2, 5, 4, ""));
        EXPECT_EQ(db->count("SELECT COUNT(*) FROM " + std::string(t.name) +
                                " WHERE kjywrbm = ? AND cbbz = 2",
                            {kAgent}),
                  0);
    }
}

// Two corrections that meet one declared row: a person's two items where the item is not
// matched, in FGZXJB two corrections naming the same row (of two declaration months). Both add
// their accumulated values; the replaced ones are the last entered correction's, whether its
// item sorts before or after the other's.
TEST_P(CorrectionMerge, TwoCorrectionsOfOneDeclaredRow)
{
    QELV_REQUIRE_MARIADB(*db);
    // The corrections' items and declaration months in the order entered.
    const struct
    {
        const char *zzhm, *firstItem, *lastItem, *firstMonth, *lastMonth;
    } cases[] = {{"A", "0400", "0500", "202611", "202612"},
                 {"B", "0500", "0400", "202612", "202611"}};
    std::vector<long long> declared;
    for (const auto &t : kTables) {
        const bool fg = std::string(t.name) == "FGZXJB";
        for (const auto &c : cases) {
            declared.push_back(addRow(t, kAgent, c.zzhm, 0, 1, 10, 0, c.firstItem));
            addRow(t, kAgent, c.zzhm, 2, 2, 3, declared.back(), c.firstItem, c.firstMonth);
            addRow(t, kAgent, c.zzhm, 2, 7, 5, declared.back(), fg ? c.firstItem : c.lastItem,
                   c.lastMonth);
        }
    }
    ASSERT_TRUE(tolvar::HBZCMXData());
    auto id = declared.begin();
    for (const auto &t : kTables) {
        SCOPED_TRACE(t.name);
        for (const auto &c : cases)
            EXPECT_EQ(row(t, *id++), expected(t, 7, {18, 18}, 0, 0, 0, "")) << c.zzhm;
        EXPECT_EQ(db->count("SELECT COUNT(*) FROM " + std::string(t.name)), 2);
    }
}

// MSDE's merge, which no database here runs as an update, read as the query of what it sets
// ("UPDATE T SET c = x, ... FROM ..." as "SELECT T.id, x AS c, ... FROM ..."): it names the
// declared rows that the merge of this database changes, and their values, for a person with two
// corrections, one with one, one without any and a correction without a declared row.
TEST_P(CorrectionMerge, MsdesMergeSetsWhatThisDatabasesMergeSets)
{
    QELV_REQUIRE_MARIADB(*db);
    for (const auto &t : kTables) {
        SCOPED_TRACE(t.name);
        const std::string T = t.name;
        const bool fg = T == "FGZXJB";
        long long a = addRow(t, kAgent, "A", 0, 1, 10, 0, "0400");
        addRow(t, kAgent, "A", 2, 2, 3, a, "0400", "202611");
        addRow(t, kAgent, "A", 2, 7, 5, a, fg ? "0400" : "0500", "202612");
        long long b = addRow(t, kAgent, "B", 0, 1, 10);
        addRow(t, kAgent, "B", 2, 4, 6, b);
        addRow(t, kAgent, "C", 0, 1, 10);
        addRow(t, kAgent, "D", 2, 2, 3);
        addRow(t, kOther, "B", 2, 9, 9, b);

        const std::string msde = tolvar::MergeStatement(T, conduit::kDialectMsde);
        const auto setAt = msde.find(" SET "), fromAt = msde.find(" FROM ");
        ASSERT_NE(setAt, std::string::npos);
        ASSERT_NE(fromAt, std::string::npos);
        // The columns set and the values they get, split at the commas outside parentheses.
        std::vector<std::string> columns;
        std::string select = "SELECT " + T + ".id";
        const std::string sets = msde.substr(setAt + 5, fromAt - setAt - 5) + ", ";
        int depth = 0;
        std::size_t from = 0;
        for (std::size_t i = 0; i + 1 < sets.size(); ++i) {
            depth += sets[i] == '(' ? 1 : sets[i] == ')' ? -1 : 0;
            if (depth || sets.compare(i, 2, ", ") != 0)
                continue;
            const std::string one = sets.substr(from, i - from);
            const auto eq = one.find(" = ");
            columns.push_back(one.substr(0, eq));
            select += ", " + one.substr(eq + 3) + " AS " + columns.back();
            from = i + 2;
        }
        ASSERT_EQ(columns.size(), t.replaced.size() + t.accumulated.size());
        const auto values = [&](const conduit::Query::Row &row, int first) {
            std::vector<double> out;
            for (std::size_t i = 0; i < columns.size(); ++i)
                out.push_back(row[first + static_cast<int>(i)].toDouble(-1));
            return out;
        };
        std::map<long long, std::vector<double>> set;
        const conduit::Query wouldSet =
            db->con->query(select + msde.substr(fromAt), {kAgent, kAgent});
        for (const conduit::Query::Row row : wouldSet.rows())
            set[row[0].toInt()] = values(row, 1);
        EXPECT_EQ(set.size(), 2u);

        std::string stored = "SELECT id";
        for (const auto &c : columns)
            stored += ", " + c;
        stored += " FROM " + T;
        const auto read = [&] {
            std::map<long long, std::vector<double>> out;
            const conduit::Query q = db->con->query(stored);
            for (const conduit::Query::Row row : q.rows())
                out[row[0].toInt()] = values(row, 1);
            return out;
        };
        const auto before = read();
        db->con->execute(tolvar::MergeStatement(T, db->con->dialect()), {kAgent, kAgent});
        std::map<long long, std::vector<double>> changed;
        for (const auto &[id, now] : read())
            if (now != before.at(id))
                changed[id] = now;
        EXPECT_EQ(changed, set);
    }
}

// Declared months before the corrected one stay as they are, with no correction of the month, a
// few, or one of every person (and one of a person without a declared row); in FGZXJB one
// correction names its declared row, the others name none.
TEST_P(CorrectionMerge, TheMonthsCorrectionsOnly)
{
    QELV_REQUIRE_MARIADB(*db);
    const std::vector<std::string> people = {"A", "B", "C", "D", "E"};
    const std::string months[] = {"202609", "202610", "202611"};
    const struct
    {
        const char *name;
        std::vector<std::string> corrected;
        bool newcomer;
    } cases[] = {{"no correction", {}, false},
                 {"a few", {"A", "C"}, false},
                 {"every person", people, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &t : kTables)
            db->con->execute("DELETE FROM " + std::string(t.name));
        // The declared rows by table, person and month; the newcomer's correction by table.
        std::map<std::string, long long> declared;
        std::map<std::string, long long> newcomer;
        for (const auto &t : kTables) {
            const bool fg = std::string(t.name) == "FGZXJB";
            for (const auto &m : months) {
                month = m;
                for (const auto &p : people)
                    declared[t.name + p + m] = addRow(t, kAgent, p.c_str(), 0, 1, 10);
            }
            month = "202611";
            for (const auto &p : c.corrected)
                addRow(t, kAgent, p.c_str(), 2, 2, 3,
                       fg && p == "A" ? declared[t.name + p + month] : 0);
            if (c.newcomer)
                newcomer[t.name] = addRow(t, kAgent, "F", 2, 2, 3);
        }
        ASSERT_TRUE(tolvar::HBZCMXData());
        for (const auto &t : kTables) {
            SCOPED_TRACE(t.name);
            for (const auto &m : months)
                for (const auto &p : people) {
                    const bool corrected = m == "202611" &&
                                           std::find(c.corrected.begin(), c.corrected.end(), p) !=
                                               c.corrected.end();
                    EXPECT_EQ(row(t, declared[t.name + p + m]),
                              corrected ? expected(t, 2, {13, 13}, 0, 0, 0, "")
                                        : expected(t, 1, {10, 10}, 0, 0, 0, ""))
                        << p << " " << m;
                }
            if (c.newcomer) {
                EXPECT_EQ(row(t, newcomer[t.name]),
                          expected(t, 2, {3 + 4, 3 + 5}, 0, 0, 0, "202611"));
            }
            EXPECT_EQ(db->count("SELECT COUNT(*) FROM " + std::string(t.name)),
                      static_cast<int>(people.size() * std::size(months)) + (c.newcomer ? 1 : 0));
        }
    }
}

// The vouchers of the accounting month: a declared row with a correction is replaced by it.
TEST_P(CorrectionMerge, Vouchers)
{
    QELV_REQUIRE_MARIADB(*db);
    const auto add = [&](const std::string &agent, const char *zzhm, int cbbz, const char *zcyf,
                         const char *je) {
        db->con->execute("INSERT INTO wjrybzjepjb (kjywrbm, zzlx, zzhm, qsrq, cbbz, zcyf, je) "
                         "VALUES (?, '99', ?, ?, ?, ?, ?)",
                         {agent, zzhm, date(2026, 11, 1), cbbz, zcyf, money(je)});
    };
    add(kAgent, "A", 0, "202611", "100");
    add(kAgent, "A", 0, "202610", "90"); // another month: stays
    add(kAgent, "A", 2, "202611", "120");
    add(kAgent, "B", 0, "202611", "50");  // no correction: stays
    add(kAgent, "C", 2, "202610", "70");  // another month: stays a correction
    add(kOther, "A", 0, "202611", "100"); // another agent
    add(kOther, "A", 2, "202611", "120");
    ASSERT_TRUE(tolvar::HBWJPZJEPJB());
    std::vector<std::string> rows;
    for (conduit::Query q = db->con->query(
             "SELECT kjywrbm, zzhm, cbbz, je FROM wjrybzjepjb ORDER BY kjywrbm, zzhm, cbbz, je");
         !q.eof(); q.next())
        rows.push_back(q.field(0).toString().substr(0, 2) + q.field(1).toString() +
                       q.field(2).toString() + "=" + q.field(3).toCurrency().toString());
    EXPECT_EQ(rows, (std::vector<std::string>{"11A0=90", "11A0=120", "11B0=50", "11C2=70",
                                              "99A0=100", "99A2=120"}));
}

// Backup rows and current-month marks go for the current agent only.
TEST_P(CorrectionMerge, BackupRows)
{
    QELV_REQUIRE_MARIADB(*db);
    for (const char *table : {"nsrjcxxzb", "wjryjcxxb"})
        for (const auto &agent : {kAgent, kOther})
            for (const char *bdyf : {"000000", "999999"})
                db->con->execute("INSERT INTO " + std::string(table) +
                                     " (kjywrbm, zzlx, zzhm, bdyf, dqyf) VALUES (?, '01', 'X', ?, "
                                     "'202611')",
                                 {agent, bdyf});
    ASSERT_TRUE(tolvar::ClearBakData());
    for (const char *table : {"nsrjcxxzb", "wjryjcxxb"}) {
        const std::string t(table);
        EXPECT_EQ(db->count("SELECT COUNT(*) FROM " + t + " WHERE kjywrbm = ?", {kAgent}), 1);
        EXPECT_EQ(db->value("SELECT dqyf FROM " + t + " WHERE kjywrbm = ?", {kAgent}).toString(),
                  "");
        EXPECT_EQ(db->count("SELECT COUNT(*) FROM " + t + " WHERE kjywrbm = ? AND dqyf = '202611'",
                            {kOther}),
                  2);
    }
}

// The summary: corrected items get declared + correction, an item without a correction loses
// its declared row (the correction dropped it), an item with only a correction keeps its
// amounts; nothing happens unless summary files are made.
TEST_P(CorrectionMerge, Summary)
{
    QELV_REQUIRE_MARIADB(*db);
    const auto add = [&](const std::string &wysbh, const char *item, int bs, const char *jsje,
                         const char *sk) {
        db->con->execute(
            "INSERT INTO kjsbhzb (kjywrbm, wysbh, hzxmbm, bs, jsje, sk) VALUES (?, ?, ?, ?, ?, ?)",
            {kAgent, wysbh, item, bs, money(jsje), money(sk)});
    };
    add(kWysbh, "0100", 0, "1000.25", "100.1");
    add(kWysbh, "0100", 1, "-200.5", "-20.05");
    add(kWysbh, "0400", 0, "500", "50");
    add(kWysbh, "0500", 1, "70", "7");
    add("other", "0100", 0, "1", "1");
    add("other", "0100", 1, "2", "2");
    const auto rows = [&](const std::string &wysbh) {
        std::vector<std::string> out;
        for (conduit::Query q = db->con->query("SELECT hzxmbm, bs, jsje, sk FROM kjsbhzb WHERE "
                                               "wysbh = ? ORDER BY hzxmbm, bs",
                                               {wysbh});
             !q.eof(); q.next())
            out.push_back(q.field(0).toString() + "/" + q.field(1).toString() + " " +
                          q.field(2).toCurrency().toString() + " " +
                          q.field(3).toCurrency().toString());
        return out;
    };
    const auto before = rows(kWysbh);
    paramstore::giNeedGenHZWJ = 0;
    ASSERT_TRUE(tolvar::HBXZHZBData(kWysbh));
    EXPECT_EQ(rows(kWysbh), before);

    paramstore::giNeedGenHZWJ = 1;
    EXPECT_TRUE(tolvar::HasCorrectionSummary(kWysbh));
    ASSERT_TRUE(tolvar::HBXZHZBData(kWysbh));
    EXPECT_EQ(rows(kWysbh), (std::vector<std::string>{"0100/0 799.75 80.05", "0500/0 70 7"}));
    EXPECT_EQ(rows("other"), (std::vector<std::string>{"0100/0 1 1", "0100/1 2 2"}));
    EXPECT_FALSE(tolvar::HasCorrectionSummary(kWysbh));
    paramstore::giNeedGenHZWJ = 0;
}

INSTANTIATE_TEST_SUITE_P(Db, CorrectionMerge, ::testing::Values(Db::Sqlite, Db::Maria),
                         [](const auto &info) { return std::string(dbName(info.param)); });

} // namespace
