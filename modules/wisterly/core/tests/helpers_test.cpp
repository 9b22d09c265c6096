// Column lists, month texts and the first/latest declaration queries.

#include "engine_fixture.h"

#include "qelv/conduit/database.h"

#include <set>

using namespace qelv;
using namespace qelv::wisterly;
using namespace qelv::wisterly::test;

namespace {

// Splits on commas and trims each piece. Text without a comma yields one element, and an empty
// list yields one empty element.
std::vector<std::string> split(const std::string &list)
{
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = list.find(',', from);
        // When comma is npos, comma - from runs past the end, so substr takes the rest of the
        // list.
        out.push_back(text::trim(list.substr(from, comma - from)));
        if (comma == std::string::npos)
            return out;
        from = comma + 1;
    }
}

TEST(ExpandFieldList, ReplacesTheStar)
{
    // The Access expansion of zcgzxjmxb is the reference the other cases compare with.
    const std::string wages = ExpandFieldList(conduit::kDialectAccess, "zcgzxjmxb", "*");
    EXPECT_EQ(wages.substr(0, 24), "KJYWRBM, GH, XM, ZZLX, Z");
    struct Case
    {
        int dialect;
        const char *table;
        const char *fields;
        std::string expected;
    };
    // The backup table named in upper case with spaces around the star gives the same list, as do
    // MySQL and MSDE; Oracle puts an id column first. A qualified star puts the alias before every
    // column. An explicit list, sbfb's star and an unknown table come back unchanged.
    const Case cases[] = {
        {conduit::kDialectAccess, "ZCGZXJMXBBG", " * ", wages},
        {conduit::kDialectMySql, "zcgzxjmxb", "*", wages},
        {conduit::kDialectMsde, "zcgzxjmxb", "*", wages},
        {conduit::kDialectOracle, "zcgzxjmxb", "*", "id," + wages},
        {conduit::kDialectOracle, "kjsdsbgbbg", "*",
         "ID, " + ExpandFieldList(conduit::kDialectAccess, "kjsdsbgb", "*")},
        {conduit::kDialectOracle, "sbzb", "*",
         "KJYWRBM,WYSBH,SBYF,YHM,SBSJ,SBBZ,SBFK,KKFK,SBFS,FKFS,SLXH,SBLX,SBCS"},
        {conduit::kDialectAccess, "sbcb", "t.*", "t.KJYWRBM,t.WYSBH,t.LBID,t.GXBZ"},
        {conduit::kDialectAccess, "wjrybzjepjb", "b.*",
         "b.KJYWRBM, b.ZZLX, b.ZZHM, b.QSRQ, b.ZZRQ, b.CBBZ, b.ZCYF, b.ZFLX, b.BZ, b.JE, b.PJ"},
        {conduit::kDialectOracle, "nsrjcxxzb", "n.*",
         "n.id,n.GH, n.KJYWRBM, n.ZZLX, n.ZZHM, n.XM, n.GJ, n.XB, n.CSNY, n.ZZ, n.DH, n.HJSZD, "
         "n.YZBM, n.DZYJ, n.SFGD, n.SFGY, n.SFYZS, n.GZDW, n.XDGJM, n.NSRZT, n.BMXX, n.PYM, "
         "n.GXBZ, n.DRBZ"},
        {conduit::kDialectAccess, "zcgzxjmxb", "kjywrbm, gh", "kjywrbm, gh"},
        {conduit::kDialectAccess, "sbfb", "*", "*"},
        {conduit::kDialectAccess, "nosuch", "x.*", "x.*"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExpandFieldList(c.dialect, c.table, c.fields), c.expected)
            << c.table << " " << c.fields << " " << c.dialect;
    // wjryjcxxb must expand to 55 columns.
    EXPECT_EQ(split(ExpandFieldList(conduit::kDialectAccess, "wjryjcxxb", "*")).size(), 55u);
}

// The copies by column list move every column but the id, so the lists must name exactly the
// catalogue's columns of the table and of its backup.
TEST(ExpandFieldList, ListsNameEveryColumnOfTheCopiedTables)
{
    // The ten detail tables and kjsdsbgb.
    for (const char *name : {"zcgzxjmxb", "wjryxjmxb", "wjrybzjepjb", "qnycxsr", "wzsgrsyjjb",
                             "tshygzxjb", "ntbcb", "jchtbcb", "gpqqxqsrmxb", "fgzxjb", "kjsdsbgb"}) {
        const auto listed = split(ExpandFieldList(conduit::kDialectAccess, name, "*"));
        const std::set<std::string> fromList(listed.begin(), listed.end());
        // Equal sizes mean the list names no column twice.
        EXPECT_EQ(fromList.size(), listed.size()) << name;
        for (const std::string &table : {text::upperAscii(name), text::upperAscii(name) + "BG"}) {
            const conduit::TableDef *def = schemaCatalogue().table(table);
            ASSERT_NE(def, nullptr) << table;
            std::set<std::string> columns;
            for (const auto &c : def->columns)
                if (c.name != "ID")
                    columns.insert(c.name);
            // The list must equal the catalogue's columns minus ID for both the table and its
            // backup, so adding a column to either without updating the list fails here.
            EXPECT_EQ(fromList, columns) << table;
        }
    }
}

TEST(MonthText, ConvertsOnCharacters)
{
    EXPECT_EQ(YmToText("200805"), "2008年05月");
    EXPECT_EQ(TextToYm("2008年05月"), "200805");
    EXPECT_EQ(TextToYm(YmToText("201912")), "201912");
}

TEST(MonthText, LastDayOfMonth)
{
    // Covers a leap February (2008), a non-leap one (2007) and 1900, which is not a leap year.
    const std::pair<const char *, const char *> cases[] = {
        {"200802", "2008-02-29"}, {"200702", "2007-02-28"}, {"190002", "1900-02-28"},
        {"200801", "2008-01-31"}, {"200804", "2008-04-30"}, {"200812", "2008-12-31"},
    };
    for (const auto &[ym, day] : cases)
        EXPECT_EQ(LastDayOfMonth(ym).format("yyyy-mm-dd"), day) << ym;
    // Empty, too short, month 13, month 00, a non-digit and seven characters must all throw.
    for (const char *bad : {"", "2008", "200813", "200800", "2008-1", "20080a", "2008055"})
        EXPECT_THROW(LastDayOfMonth(bad), std::invalid_argument) << bad;
}

using QueryTest = EngineTest;

// The first declaration of a month is the one with the least wysbh, the latest the greatest.
TEST_P(QueryTest, FirstAndLatestDeclarationOfTheMonth)
{
    const std::string a = "110105000000001";
    // Rows go in out of wysbh order (w2, w1, w3), so the results cannot come from insertion order.
    // The least wysbh, w1, gives sbfk 4, sbbz 1 and sblx 0; the greatest, w3, gives sblx 2.
    for (const auto &[w, sbbz, sbfk, sblx] :
         {std::tuple{"w2", 1, 3, 1}, std::tuple{"w1", 1, 4, 0}, std::tuple{"w3", 0, 0, 2}})
        db->con->execute(
            "INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, sbfk, sblx) VALUES (?, ?, ?, ?, ?, ?)",
            {a, w, "202611", sbbz, sbfk, sblx});
    // The other agent's w0 would be the least wysbh of the month, so the results hold only if the
    // queries filter by agent.
    db->con->execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, sbfk, sblx) VALUES "
                     "(?, ?, ?, ?, ?, ?)",
                     {"110105000000002", "w0", "202611", 0, 5, 1});
    EXPECT_EQ(engine->GetLatestSblx(a, "202611"), 2);
    EXPECT_EQ(engine->GetFirstSbfk(a, "202611"), 4);
    int sbbz = -7, sblx = -7;
    engine->GetFirstSbbzSblx(a, "202611", sbbz, sblx);
    EXPECT_EQ(sbbz, 1);
    EXPECT_EQ(sblx, 0);

    // No declaration: zero, and the outputs untouched.
    sbbz = sblx = -7;
    engine->GetFirstSbbzSblx(a, "202610", sbbz, sblx);
    EXPECT_EQ(std::pair(sbbz, sblx), std::pair(-7, -7));
    EXPECT_EQ(engine->GetLatestSblx(a, "202610"), 0);
    EXPECT_EQ(engine->GetFirstSbfk(a, "202610"), 0);

    // A query that cannot run counts as none.
    db->con->execute("DROP TABLE sbzb");
    engine->GetFirstSbbzSblx(a, "202611", sbbz, sblx);
    EXPECT_EQ(std::pair(sbbz, sblx), std::pair(-7, -7));
    EXPECT_EQ(engine->GetLatestSblx(a, "202611"), 0);
    EXPECT_EQ(engine->GetFirstSbfk(a, "202611"), 0);
}

// Runs each QueryTest on SQLite and on MariaDB, named by dbName.
INSTANTIATE_TEST_SUITE_P(Db, QueryTest, ::testing::Values(Db::Sqlite, Db::Maria), dbName);

} // namespace
