// The statement texts that differ by database dialect, for the dialects this machine cannot run
// (SQL Server and MSDE, Oracle) beside the embedded database's and MariaDB's: the correction
// engine's block copies, the back-entry carry-over, the correction merge, the date literals,
// the savepoints of nested transactions, the order of staff numbers and the ODBC connection
// texts.
// Values are bound ("?") in every dialect; what differs is paging, column lists, the form of a
// join update and date literals.

#include "qelv/conduit/database.h"
#include "qelv/conduit/registry.h"
#include "qelv/conduit/schema.h"
#include "qelv/keystone/dbinterface.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/tally/staffnumber.h"
#include "qelv/tolvar/corrmerge.h"
#include "qelv/tolvar/wjgx.h"
#include "qelv/wisterly/initblgj.h"
#include "qelv/wisterly/schemacatalogue.h"
#include "qelv/wisterly/zcxz.h"

#include <gtest/gtest.h>

#include <QDomDocument>

#include <algorithm>
#include <string>
#include <vector>

using namespace qelv;
using namespace qelv::conduit;

namespace {

// Indexed by a dialect's constant in every failure message, so the order here has to follow those
// constants' values.
const char *const kDialectNames[] = {"Access", "MSDE", "SQL Server", "Oracle", "MySQL"};

// One expected statement text: a label and the dialect for the failure message, the generated text
// and the text it must equal.
struct Case
{
    const char *what;
    int dialect;
    std::string got;
    std::string expected;
};

// The foreign persons' date literal in the local database's dialect.
std::string foreignDate(int dialect)
{
    // OracleDateChange reads the process-wide local database type, so the wanted dialect is set
    // just for this call and the previous value is put back for later cases.
    const auto saved = paramstore::gdtLocalDBType.load();
    paramstore::gdtLocalDBType = static_cast<std::uint8_t>(dialect);
    std::string out = tolvar::OracleDateChange("2008-03-01", "YYYY-MM-DD");
    paramstore::gdtLocalDBType = saved;
    return out;
}

// The carry-over copy is the same text in every dialect. It sets GXBZ to 1, WYSBH to '' and CBBZ
// to 0, and takes SDYF and BDYF from the first two binds. The other five binds are the payer, the
// month, the lower bound of BDYF and the id range of the block, seven "?" in all.
const std::string kCarryCopy =
    "insert into nsrjcxxzb (GH, KJYWRBM, ZZLX, ZZHM, XM, GJ, XB, CSNY, ZZ, DH, HJSZD, YZBM, "
    "DZYJ, SFGD, SFGY, SFYZS, GZDW, XDGJM, NSRZT, BMXX, PYM, ZY, ZW, GXBZ, DRBZ, WYSBH, "
    "GXSJ, GSGBZE, GRGBZE, XL, YLBX, YLOBX, SYBX, ZFGJJ, BMID, SCBZ, SDYF, BDYF, DQYF, CBBZ, "
    "XMYW, SFGRJD) select GH, KJYWRBM, ZZLX, ZZHM, XM, GJ, XB, CSNY, ZZ, DH, HJSZD, YZBM, "
    "DZYJ, SFGD, SFGY, SFYZS, GZDW, XDGJM, NSRZT, BMXX, PYM, ZY, ZW, 1, DRBZ, '', GXSJ, "
    "GSGBZE, GRGBZE, XL, YLBX, YLOBX, SYBX, ZFGJJ, BMID, SCBZ, ?, ?, DQYF, 0, XMYW, SFGRJD "
    "from nsrjcxxzb where kjywrbm = ? AND sdyf = ? AND bdyf >= ? AND nsrzt = 0 AND scbz = 0 "
    "AND drbz = 1 AND id > ? and id <= ?";

// Per person and month, the declared row (cbbz = 0) takes the replaced columns from the correction
// row (cbbz = 2) with the highest id, where ROW_NUMBER ordered by id DESC gives it 1. It adds the
// sums of sjynse and JJE to its own. For example, a declared sjynse of 100 with corrections of 10
// and 5 becomes 115. The payer is bound twice, once for the corrections and once for the updated
// rows.
const std::string kMergeSqlServer =
    "UPDATE QNYCXSR SET ynssde = tmp.ynssde, sl = tmp.sl, sskcs = tmp.sskcs, ynse = "
    "tmp.ynse, BZSSD = tmp.BZSSD, sjynse = COALESCE(QNYCXSR.sjynse, 0) + "
    "COALESCE(tmp.sjynse, 0), JJE = COALESCE(QNYCXSR.JJE, 0) + COALESCE(tmp.JJE, 0) FROM "
    "QNYCXSR RIGHT JOIN (SELECT kjywrbm, zzlx, zzhm, ffyf, ynssde, sl, sskcs, ynse, BZSSD, "
    "SUM(sjynse) OVER (PARTITION BY kjywrbm, zzlx, zzhm, ffyf) AS sjynse, SUM(JJE) OVER "
    "(PARTITION BY kjywrbm, zzlx, zzhm, ffyf) AS JJE, ROW_NUMBER() OVER (PARTITION BY kjywrbm, "
    "zzlx, zzhm, ffyf ORDER BY id DESC) AS latest FROM QNYCXSR WHERE cbbz = 2 AND kjywrbm = ?) "
    "tmp ON (QNYCXSR.kjywrbm = tmp.kjywrbm AND QNYCXSR.zzlx = tmp.zzlx AND QNYCXSR.zzhm = "
    "tmp.zzhm AND QNYCXSR.ffyf = tmp.ffyf AND tmp.latest = 1) WHERE QNYCXSR.cbbz = 0 AND "
    "QNYCXSR.kjywrbm = ?";

// MSDE has no window functions: the corrections of a person summed by GROUP BY, the last
// entered one joined again by its id for the replaced columns.
const std::string kMergeMsde =
    "UPDATE QNYCXSR SET ynssde = tmp.ynssde, sl = tmp.sl, sskcs = tmp.sskcs, ynse = tmp.ynse, "
    "BZSSD = tmp.BZSSD, sjynse = COALESCE(QNYCXSR.sjynse, 0) + COALESCE(tot.sjynse, 0), JJE = "
    "COALESCE(QNYCXSR.JJE, 0) + COALESCE(tot.JJE, 0) FROM QNYCXSR INNER JOIN (SELECT kjywrbm, "
    "zzlx, zzhm, ffyf, MAX(id) AS latest, SUM(sjynse) AS sjynse, SUM(JJE) AS JJE FROM QNYCXSR "
    "WHERE cbbz = 2 AND kjywrbm = ? GROUP BY kjywrbm, zzlx, zzhm, ffyf) tot ON (QNYCXSR.kjywrbm "
    "= tot.kjywrbm AND QNYCXSR.zzlx = tot.zzlx AND QNYCXSR.zzhm = tot.zzhm AND QNYCXSR.ffyf = "
    "tot.ffyf) INNER JOIN QNYCXSR tmp ON (tmp.id = tot.latest) WHERE QNYCXSR.cbbz = 0 AND "
    "QNYCXSR.kjywrbm = ?";

// The merge of another detail table's rows correlates each column with its correction rows: a
// replaced one is the last entered row's, an accumulated one their sum.
std::string oracleCorrection(const std::string &value)
{
    // A correlated subquery over the correction rows t that have the declared row's key and item
    // and whose zcid is the declared row's id. Each updated column gets its own copy of it.
    return "(SELECT " + value +
           " FROM FGZXJB t WHERE FGZXJB.kjywrbm = t.kjywrbm AND FGZXJB.zzlx = t.zzlx AND "
           "FGZXJB.zzhm = t.zzhm AND FGZXJB.ffyf = t.ffyf AND FGZXJB.sdxm = t.sdxm AND FGZXJB.id = "
           "t.zcid AND t.cbbz = 2)";
}

std::string oracleLast(const std::string &column)
{
    // KEEP (DENSE_RANK LAST ORDER BY t.id) takes the value from the highest id, the same "last
    // entered" choice that ROW_NUMBER or MAX(id) makes in the other dialects.
    return oracleCorrection("MAX(" + column + ") KEEP (DENSE_RANK LAST ORDER BY t.id)");
}

std::string oracleSum(const std::string &column)
{
    // A sum over no matching rows is NULL, which is why the expected statement wraps it in
    // COALESCE with 0.
    return oracleCorrection("SUM(" + column + ")");
}

TEST(DialectStatements, EachDialectHasItsForm)
{
    // All cases are built before any is compared, so every mismatch is reported with its label and
    // dialect. Oracle's block range adds ORDER BY id, and Oracle's month and report copies list
    // the id column so backup rows keep their ids. The foreign carry-over copy is checked only on
    // its first 41 characters. The FGZXJB merges add sdxm and zcid to the key, so a correction
    // reaches only the declared row whose id it names. Access takes a WITH ... MATERIALIZED form
    // followed by UPDATE ... FROM.
    const std::vector<Case> cases = {
        // The correction engine's block copies: the id range of a block.
        {"block range", kDialectSqlServer, wisterly::BlockRangeSql(kDialectSqlServer),
         " AND id > ? AND id <= ?"},
        {"block range", kDialectOracle, wisterly::BlockRangeSql(kDialectOracle),
         " AND id > ? AND id <= ? ORDER BY id ASC"},
        {"month copy", kDialectSqlServer,
         wisterly::MonthCopySql(kDialectSqlServer, "wjrybzjepjb", "wjrybzjepjbbg"),
         "INSERT INTO wjrybzjepjbbg (KJYWRBM, ZZLX, ZZHM, QSRQ, ZZRQ, CBBZ, ZCYF, ZFLX, BZ, JE, "
         "PJ) SELECT KJYWRBM, ZZLX, ZZHM, QSRQ, ZZRQ, CBBZ, ZCYF, ZFLX, BZ, JE, PJ FROM "
         "wjrybzjepjb WHERE kjywrbm = ? AND zcyf = ?"},
        // Oracle's backup rows keep their ids.
        {"month copy", kDialectOracle,
         wisterly::MonthCopySql(kDialectOracle, "wjrybzjepjb", "wjrybzjepjbbg"),
         "INSERT INTO wjrybzjepjbbg (id,KJYWRBM, ZZLX, ZZHM, QSRQ, ZZRQ, CBBZ, ZCYF, ZFLX, BZ, "
         "JE, PJ) SELECT id,KJYWRBM, ZZLX, ZZHM, QSRQ, ZZRQ, CBBZ, ZCYF, ZFLX, BZ, JE, PJ FROM "
         "wjrybzjepjb WHERE kjywrbm = ? AND zcyf = ?"},
        {"report copy", kDialectOracle,
         wisterly::ReportCopySql(kDialectOracle, "kjsdsbgbbg", "kjsdsbgb"),
         "INSERT INTO kjsdsbgb (id, kjywrbm, wysbh, nsrxm, zzlx, zzhm, sdxm, ffyf, qsrq, zzrq, "
         "sre, ylbx, ylobx, sybx, zfgjj, qtmssd, msxmhj, bzssd, fykcbz, zykcdjze, ynssde, sl, "
         "sskcs, ynse, jmse, sjynse, bs, yxkcsy, bz) SELECT id, kjywrbm, wysbh, nsrxm, zzlx, "
         "zzhm, sdxm, ffyf, qsrq, zzrq, sre, ylbx, ylobx, sybx, zfgjj, qtmssd, msxmhj, bzssd, "
         "fykcbz, zykcdjze, ynssde, sl, sskcs, ynse, jmse, sjynse, bs, yxkcsy, bz FROM kjsdsbgbbg "
         "WHERE kjywrbm = ? AND wysbh = ?"},

        // The back-entry carry-over's copies are new rows of the same table: no dialect copies
        // the old id.
        {"carry copy", kDialectAccess, wisterly::CarryCopySql(kDialectAccess), kCarryCopy},
        {"carry copy", kDialectSqlServer, wisterly::CarryCopySql(kDialectSqlServer), kCarryCopy},
        {"carry copy", kDialectOracle, wisterly::CarryCopySql(kDialectOracle), kCarryCopy},
        {"carry foreign copy", kDialectOracle,
         wisterly::CarryForeignCopySql(kDialectOracle).substr(0, 41),
         "insert into wjryjcxxb (KJYWRBM, GH, XMZW,"},

        // The correction merge.
        {"merge", kDialectSqlServer, tolvar::MergeStatement("QNYCXSR", kDialectSqlServer),
         kMergeSqlServer},
        {"merge", kDialectMsde, tolvar::MergeStatement("qnycxsr", kDialectMsde), kMergeMsde},
        // A correction of a person's item goes into the declared row it names.
        {"merge", kDialectMsde, tolvar::MergeStatement("FGZXJB", kDialectMsde),
         "UPDATE FGZXJB SET YNSSDE = tmp.YNSSDE, sl = tmp.sl, sskcs = tmp.sskcs, YNSE = tmp.YNSE, "
         "fykcbz = tmp.fykcbz, sjynse = COALESCE(FGZXJB.sjynse, 0) + COALESCE(tot.sjynse, 0), sre "
         "= COALESCE(FGZXJB.sre, 0) + COALESCE(tot.sre, 0) FROM FGZXJB INNER JOIN (SELECT "
         "kjywrbm, zzlx, zzhm, ffyf, sdxm, zcid, MAX(id) AS latest, SUM(sjynse) AS sjynse, "
         "SUM(sre) AS sre FROM FGZXJB WHERE cbbz = 2 AND kjywrbm = ? GROUP BY kjywrbm, zzlx, "
         "zzhm, ffyf, sdxm, zcid) tot ON (FGZXJB.kjywrbm = tot.kjywrbm AND FGZXJB.zzlx = "
         "tot.zzlx AND FGZXJB.zzhm = tot.zzhm AND FGZXJB.ffyf = tot.ffyf AND FGZXJB.sdxm = "
         "tot.sdxm AND FGZXJB.id = tot.zcid) INNER JOIN FGZXJB tmp ON (tmp.id = tot.latest) WHERE "
         "FGZXJB.cbbz = 0 AND FGZXJB.kjywrbm = ?"},
        {"merge", kDialectSqlServer, tolvar::MergeStatement("FGZXJB", kDialectSqlServer),
         "UPDATE FGZXJB SET YNSSDE = tmp.YNSSDE, sl = tmp.sl, sskcs = tmp.sskcs, YNSE = tmp.YNSE, "
         "fykcbz = tmp.fykcbz, sjynse = COALESCE(FGZXJB.sjynse, 0) + COALESCE(tmp.sjynse, 0), sre "
         "= COALESCE(FGZXJB.sre, 0) + COALESCE(tmp.sre, 0) FROM FGZXJB RIGHT JOIN (SELECT "
         "kjywrbm, zzlx, zzhm, ffyf, sdxm, zcid, YNSSDE, sl, sskcs, YNSE, fykcbz, SUM(sjynse) OVER "
         "(PARTITION BY kjywrbm, zzlx, zzhm, ffyf, sdxm, zcid) AS sjynse, SUM(sre) OVER "
         "(PARTITION BY kjywrbm, zzlx, zzhm, ffyf, sdxm, zcid) AS sre, ROW_NUMBER() OVER "
         "(PARTITION BY kjywrbm, zzlx, zzhm, ffyf, sdxm, zcid ORDER BY id DESC) AS latest FROM "
         "FGZXJB WHERE cbbz = 2 AND kjywrbm = ?) tmp ON (FGZXJB.kjywrbm = tmp.kjywrbm AND "
         "FGZXJB.zzlx = tmp.zzlx AND FGZXJB.zzhm = tmp.zzhm AND FGZXJB.ffyf = tmp.ffyf AND "
         "FGZXJB.sdxm = tmp.sdxm AND FGZXJB.id = tmp.zcid AND tmp.latest = 1) WHERE FGZXJB.cbbz = "
         "0 AND FGZXJB.kjywrbm = ?"},
        // Only declared rows with a correction row of the same item naming their id are updated.
        {"merge", kDialectOracle, tolvar::MergeStatement("FGZXJB", kDialectOracle),
         "UPDATE FGZXJB SET YNSSDE = " + oracleLast("YNSSDE") + ", sl = " + oracleLast("sl") +
             ", sskcs = " + oracleLast("sskcs") + ", YNSE = " + oracleLast("YNSE") +
             ", fykcbz = " + oracleLast("fykcbz") + ", sjynse = COALESCE(FGZXJB.sjynse, 0) + " +
             "COALESCE(" + oracleSum("sjynse") + ", 0), sre = COALESCE(FGZXJB.sre, 0) + COALESCE(" +
             oracleSum("sre") +
             ", 0) WHERE FGZXJB.cbbz = 0 AND FGZXJB.kjywrbm = ? AND (FGZXJB.kjywrbm, FGZXJB.zzlx, "
             "FGZXJB.zzhm, FGZXJB.ffyf, FGZXJB.sdxm, FGZXJB.id) IN (SELECT kjywrbm, zzlx, zzhm, "
             "ffyf, sdxm, zcid FROM FGZXJB WHERE cbbz = 2 AND kjywrbm = ?)"},
        {"merge", kDialectAccess, tolvar::MergeStatement("QNYCXSR", kDialectAccess),
         "WITH tmp AS MATERIALIZED (SELECT kjywrbm, zzlx, zzhm, ffyf, ynssde, sl, sskcs, ynse, "
         "BZSSD, SUM(sjynse) OVER (PARTITION BY kjywrbm, zzlx, zzhm, ffyf) AS sjynse, SUM(JJE) "
         "OVER (PARTITION BY kjywrbm, zzlx, zzhm, ffyf) AS JJE, ROW_NUMBER() OVER (PARTITION BY "
         "kjywrbm, zzlx, zzhm, ffyf ORDER BY id DESC) AS latest FROM QNYCXSR WHERE cbbz = 2 AND "
         "kjywrbm = ?) UPDATE QNYCXSR SET ynssde = tmp.ynssde, sl = tmp.sl, sskcs = tmp.sskcs, "
         "ynse = tmp.ynse, BZSSD = tmp.BZSSD, sjynse = COALESCE(QNYCXSR.sjynse, 0) + "
         "COALESCE(tmp.sjynse, 0), JJE = COALESCE(QNYCXSR.JJE, 0) + COALESCE(tmp.JJE, 0) FROM tmp "
         "WHERE QNYCXSR.kjywrbm = tmp.kjywrbm AND QNYCXSR.zzlx = tmp.zzlx AND QNYCXSR.zzhm = "
         "tmp.zzhm AND QNYCXSR.ffyf = tmp.ffyf AND tmp.latest = 1 AND QNYCXSR.cbbz = 0 AND "
         "QNYCXSR.kjywrbm = ?"},

        // Date literals: of a configured database type, and the foreign persons' of the local
        // dialect. The embedded database takes quoted text where Access took #...#.
        {"date literal", kDialectSqlServer, keystone::SQLDateTimeFor("MSSQLSERVER", "2008-03-01"),
         "'2008-03-01'"},
        {"date literal", kDialectMsde, keystone::SQLDateTimeFor("MSDE", "2008-03-01"),
         "'2008-03-01'"},
        {"date literal", kDialectOracle, keystone::SQLDateTimeFor("ORACLE", "2008-03-01"),
         "TO_DATE('2008-03-01')"},
        {"date literal", kDialectAccess, keystone::SQLDateTimeFor("MSACCESS", "2008-03-01"),
         "'2008-03-01'"},
        {"foreign date", kDialectSqlServer, foreignDate(kDialectSqlServer), "'2008-03-01'"},
        {"foreign date", kDialectMsde, foreignDate(kDialectMsde), "'2008-03-01'"},
        {"foreign date", kDialectOracle, foreignDate(kDialectOracle),
         "to_date('2008-03-01','YYYY-MM-DD')"},
        {"foreign date", kDialectAccess, foreignDate(kDialectAccess), "#2008-03-01#"},
    };
    // Every case is checked even after a failure, so one run lists all the dialects that differ.
    for (const auto &c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what << ", " << kDialectNames[c.dialect];
}

// The order of staff numbers in the dialects that run here only as text (the embedded
// database's and MariaDB's order rows in the books' tests): digits by their count of
// significant digits, those digits and their length, then other numbers by their bytes.
TEST(DialectStatements, StaffNumbersOrderByValueInEveryDialect)
{
    // The first key puts any g with a non-digit after all numbers (100000) and otherwise counts
    // significant digits. For "0042", LEN is 4 and PATINDEX on "0042." finds the first non-zero at
    // 3, giving 4 + 1 - 3 = 2. The appended "." makes "000" give 3 + 1 - 4 = 0. The second key
    // compares the digits without leading zeros, byte by byte under the binary collation. The
    // third key puts "42" before "042" by length.
    const std::string sqlServer =
        "CASE WHEN g LIKE '%[^0-9]%' THEN 100000 ELSE ISNULL(LEN(g) + 1 - PATINDEX('%[^0]%', g "
        "+ '.'), 0) END, CASE WHEN g LIKE '0%' AND g NOT LIKE '%[^0-9]%' THEN SUBSTRING(g, "
        "PATINDEX('%[^0]%', g + '.'), LEN(g)) ELSE ISNULL(g, '') END COLLATE Latin1_General_BIN, "
        "ISNULL(LEN(g), 0)";
    EXPECT_EQ(tally::StaffNumberOrder(kDialectSqlServer, "g"), sqlServer);
    // MSDE gets exactly the SQL Server text.
    EXPECT_EQ(tally::StaffNumberOrder(kDialectMsde, "g"), sqlServer);
    // LTRIM(g, '0123456789') strips leading digits, so a non-NULL remainder means g holds a
    // non-digit. LTRIM(g, '0') gives the significant digits, and an all-zero g yields NULL, which
    // NVL turns into 0.
    EXPECT_EQ(tally::StaffNumberOrder(kDialectOracle, "g"),
              "CASE WHEN LTRIM(g, '0123456789') IS NOT NULL THEN 100000 ELSE NVL(LENGTH(LTRIM(g, "
              "'0')), 0) END, CASE WHEN g LIKE '0%' AND LTRIM(g, '0123456789') IS NULL THEN "
              "LTRIM(g, '0') ELSE g END, NVL(LENGTH(g), 0)");
}

// A nested transaction level in each dialect's own words; SQL Server, MSDE and Oracle release
// nothing.
TEST(DialectStatements, SavepointsOfEveryDialect)
{
    // One dialect's three savepoint statements; an empty release means that dialect is given no
    // statement to release a level.
    struct Forms
    {
        int dialect;
        const char *open, *release, *rollback;
    };
    const Forms forms[] = {
        {kDialectAccess, "SAVEPOINT sp2", "RELEASE SAVEPOINT sp2", "ROLLBACK TO SAVEPOINT sp2"},
        {kDialectMsde, "SAVE TRANSACTION sp2", "", "ROLLBACK TRANSACTION sp2"},
        {kDialectSqlServer, "SAVE TRANSACTION sp2", "", "ROLLBACK TRANSACTION sp2"},
        {kDialectOracle, "SAVEPOINT sp2", "", "ROLLBACK TO SAVEPOINT sp2"},
        {kDialectMySql, "SAVEPOINT sp2", "RELEASE SAVEPOINT sp2", "ROLLBACK TO SAVEPOINT sp2"},
    };
    for (const auto &f : forms) {
        // The savepoint's name is passed in and appears unchanged in all three texts.
        const SavepointStatements sp = savepointStatements(f.dialect, "sp2");
        EXPECT_EQ(sp.open, f.open) << kDialectNames[f.dialect];
        EXPECT_EQ(sp.release, f.release) << kDialectNames[f.dialect];
        EXPECT_EQ(sp.rollback, f.rollback) << kDialectNames[f.dialect];
    }
}

// The DETAILS element of a database-configuration entry with the given children.
QDomElement details(QDomDocument &doc, const std::vector<std::pair<std::string, std::string>> &kids)
{
    // Children's names and texts are pasted into the XML unescaped, so they must not hold "<" or
    // "&"; ";" and "}", which the cases use, pass through as plain text.
    std::string xml = "<DETAILS>";
    for (const auto &[name, text] : kids)
        xml += "<" + name + ">" + text + "</" + name + ">";
    // setContent's result is not checked; a malformed text would surface only through the element
    // returned.
    doc.setContent(QByteArray::fromStdString(xml + "</DETAILS>"));
    return doc.documentElement();
}

// The connection texts the ODBC drivers get, built from an entry's DETAILS or written by the
// operator: UTF-8 on every type, names holding ";" or "}" braced.
// The schema upgrade's statements (a missing table, a column its rows get the default of, a
// unique key, the rows that would break it, a retired index, the index names) and the type
// table, in every
// dialect; SQL Server, MSDE and Oracle are asked first instead of IF NOT EXISTS.
TEST(DialectStatements, SchemaUpgradeOfEveryDialect)
{
    // The cases rely on the built-in catalogue's order: GXCS as the last column of ZCGZXJMXB,
    // UX_ZCGZXJMXB_NSR as its last index and one retired index. The asserts stop the test at the
    // first of these that changes, instead of comparing statements for the wrong column or index.
    const Catalogue &cat = wisterly::builtInCatalogue();
    const TableDef &lock = *cat.table("XT_BCSD");
    const TableDef &wages = *cat.table("ZCGZXJMXB");
    const ColumnDef &gxcs = wages.columns.back();
    ASSERT_EQ(gxcs.name, "GXCS");
    const IndexDef &key = wages.indexes.back();
    ASSERT_EQ(key.name, "UX_ZCGZXJMXB_NSR");
    ASSERT_EQ(wages.retired, std::vector<std::string>{"IX_ZCGZXJMXB_ZCYF"});
    const std::string keyColumns = "KJYWRBM, ZCYF, FFYF, CBBZ, ZZLX, ZZHM, SDXM";
    // Builds the expected duplicate-key query for a given WHERE filter, grouping on all seven key
    // columns and listing only keys with more than one row.
    const auto duplicates = [&](const std::string &where) {
        return "SELECT " + keyColumns + ", COUNT(*) FROM ZCGZXJMXB" + where + " GROUP BY " +
               keyColumns + " HAVING COUNT(*) > 1 ORDER BY " + keyColumns;
    };
    // Access and MySQL leave out any row with a NULL key column, since their unique indexes let
    // such rows repeat. SQL Server and MSDE filter nothing, because their unique indexes treat
    // NULLs as equal. Oracle leaves out only rows whose key columns are all NULL.
    const std::string given = " WHERE KJYWRBM IS NOT NULL AND ZCYF IS NOT NULL AND FFYF IS NOT "
                              "NULL AND CBBZ IS NOT NULL AND ZZLX IS NOT NULL AND ZZHM IS NOT NULL "
                              "AND SDXM IS NOT NULL";
    // A catalogue holding one table with every column type and one index, so each dialect's whole
    // type mapping shows in a single statement.
    Catalogue types;
    types.addText(R"(TABLE T_ALL
  ID      AUTOINC
  N       INTEGER  NOT NULL DEFAULT 0
  BIG     BIGINT
  D       DOUBLE
  AMOUNT  DECIMAL(16,2)
  NAME    TEXT(20) DEFAULT 'x'
  BODY    MEMO
  AT      DATETIME
  RAW     BLOB
  FLAG    BOOL
INDEX IX_T_ALL_N (N)
)",
                  "types");
    const TableDef &all = types.tables().front();
    // Joins a table's DDL statements with "; " so a CREATE TABLE and its separate CREATE INDEX or
    // CREATE SEQUENCE compare as one text.
    const auto joined = [](const std::vector<std::string> &statements) {
        std::string out;
        for (const auto &s : statements)
            out += (out.empty() ? "" : "; ") + s;
        return out;
    };

    // MySQL declares the index as a KEY inside CREATE TABLE, while the other dialects add a
    // separate CREATE INDEX. Oracle writes DEFAULT before NOT NULL and has no IF NOT EXISTS. SQL
    // Server and MSDE add WITH VALUES so existing rows get a new nullable column's default.
    const std::vector<Case> cases = {
        {"missing table", kDialectAccess, joined(Catalogue::ddl(lock, kDialectAccess)),
         "CREATE TABLE IF NOT EXISTS XT_BCSD (KJYWRBM VARCHAR(30) NOT NULL, BCCS INTEGER DEFAULT "
         "0, PRIMARY KEY (KJYWRBM))"},
        {"missing table", kDialectMySql, joined(Catalogue::ddl(lock, kDialectMySql)),
         "CREATE TABLE IF NOT EXISTS XT_BCSD (KJYWRBM VARCHAR(30) NOT NULL, BCCS INT DEFAULT 0, "
         "PRIMARY KEY (KJYWRBM)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4"},
        {"missing table", kDialectSqlServer, joined(Catalogue::ddl(lock, kDialectSqlServer)),
         "CREATE TABLE XT_BCSD (KJYWRBM VARCHAR(30) NOT NULL, BCCS INT DEFAULT 0, PRIMARY KEY "
         "(KJYWRBM))"},
        {"missing table", kDialectOracle, joined(Catalogue::ddl(lock, kDialectOracle)),
         "CREATE TABLE XT_BCSD (KJYWRBM VARCHAR2(30) NOT NULL, BCCS NUMBER(10) DEFAULT 0, PRIMARY "
         "KEY (KJYWRBM))"},
        {"every type", kDialectSqlServer, joined(Catalogue::ddl(all, kDialectSqlServer)),
         "CREATE TABLE T_ALL (ID INT IDENTITY(1,1) PRIMARY KEY, N INT NOT NULL DEFAULT 0, BIG "
         "BIGINT, D FLOAT, AMOUNT DECIMAL(16,2), NAME VARCHAR(20) DEFAULT 'x', BODY VARCHAR(MAX), "
         "AT DATETIME, RAW VARBINARY(MAX), FLAG BIT); CREATE INDEX IX_T_ALL_N ON T_ALL (N)"},
        {"every type", kDialectMySql, joined(Catalogue::ddl(all, kDialectMySql)),
         "CREATE TABLE IF NOT EXISTS T_ALL (ID INT AUTO_INCREMENT PRIMARY KEY, N INT NOT NULL "
         "DEFAULT 0, BIG BIGINT, D DOUBLE, AMOUNT DECIMAL(16,2), NAME VARCHAR(20) DEFAULT 'x', "
         "BODY LONGTEXT, AT DATETIME, RAW LONGBLOB, FLAG TINYINT(1), KEY IX_T_ALL_N (N)) "
         "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4"},
        {"every type", kDialectMsde, joined(Catalogue::ddl(all, kDialectMsde)),
         "CREATE TABLE T_ALL (ID INT IDENTITY(1,1) PRIMARY KEY, N INT NOT NULL DEFAULT 0, BIG "
         "BIGINT, D FLOAT, AMOUNT DECIMAL(16,2), NAME VARCHAR(20) DEFAULT 'x', BODY TEXT, AT "
         "DATETIME, RAW IMAGE, FLAG BIT); CREATE INDEX IX_T_ALL_N ON T_ALL (N)"},
        // Oracle numbers the id from the table's sequence, as the system's inserts do.
        {"every type", kDialectOracle, joined(Catalogue::ddl(all, kDialectOracle)),
         "CREATE TABLE T_ALL (ID NUMBER(10) PRIMARY KEY, N NUMBER(10) DEFAULT 0 NOT NULL, BIG "
         "NUMBER(19), D FLOAT, AMOUNT NUMBER(16,2), NAME VARCHAR2(20) DEFAULT 'x', BODY CLOB, AT "
         "DATE, RAW BLOB, FLAG NUMBER(1)); CREATE SEQUENCE SEQ_T_ALL; CREATE INDEX IX_T_ALL_N ON "
         "T_ALL (N)"},
        // The rows a table has get the column's default.
        {"missing column", kDialectAccess, Catalogue::addColumnDdl("ZCGZXJMXB", gxcs, kDialectAccess),
         "ALTER TABLE ZCGZXJMXB ADD COLUMN GXCS INTEGER DEFAULT 0"},
        {"missing column", kDialectMySql, Catalogue::addColumnDdl("ZCGZXJMXB", gxcs, kDialectMySql),
         "ALTER TABLE ZCGZXJMXB ADD COLUMN IF NOT EXISTS GXCS INT DEFAULT 0"},
        {"missing column", kDialectMsde, Catalogue::addColumnDdl("ZCGZXJMXB", gxcs, kDialectMsde),
         "ALTER TABLE ZCGZXJMXB ADD GXCS INT DEFAULT 0 WITH VALUES"},
        {"missing column", kDialectSqlServer,
         Catalogue::addColumnDdl("ZCGZXJMXB", gxcs, kDialectSqlServer),
         "ALTER TABLE ZCGZXJMXB ADD GXCS INT DEFAULT 0 WITH VALUES"},
        {"missing column", kDialectOracle, Catalogue::addColumnDdl("ZCGZXJMXB", gxcs, kDialectOracle),
         "ALTER TABLE ZCGZXJMXB ADD (GXCS NUMBER(10) DEFAULT 0)"},
        {"missing column", kDialectSqlServer,
         Catalogue::addColumnDdl("T_ALL", all.columns[1], kDialectSqlServer),
         "ALTER TABLE T_ALL ADD N INT NOT NULL DEFAULT 0"},
        {"unique key", kDialectAccess, Catalogue::indexDdl("ZCGZXJMXB", key, kDialectAccess),
         "CREATE UNIQUE INDEX IF NOT EXISTS UX_ZCGZXJMXB_NSR ON ZCGZXJMXB (" + keyColumns + ")"},
        {"unique key", kDialectMySql, Catalogue::indexDdl("ZCGZXJMXB", key, kDialectMySql),
         "CREATE UNIQUE INDEX IF NOT EXISTS UX_ZCGZXJMXB_NSR ON ZCGZXJMXB (" + keyColumns + ")"},
        {"unique key", kDialectSqlServer, Catalogue::indexDdl("ZCGZXJMXB", key, kDialectSqlServer),
         "CREATE UNIQUE INDEX UX_ZCGZXJMXB_NSR ON ZCGZXJMXB (" + keyColumns + ")"},
        {"unique key", kDialectOracle, Catalogue::indexDdl("ZCGZXJMXB", key, kDialectOracle),
         "CREATE UNIQUE INDEX UX_ZCGZXJMXB_NSR ON ZCGZXJMXB (" + keyColumns + ")"},
        // The rows that would break it, as each dialect's unique index compares empty values.
        {"shared key", kDialectAccess,
         Catalogue::duplicateKeysQuery("ZCGZXJMXB", key, kDialectAccess), duplicates(given)},
        {"shared key", kDialectMySql, Catalogue::duplicateKeysQuery("ZCGZXJMXB", key, kDialectMySql),
         duplicates(given)},
        {"shared key", kDialectSqlServer,
         Catalogue::duplicateKeysQuery("ZCGZXJMXB", key, kDialectSqlServer), duplicates("")},
        {"shared key", kDialectMsde, Catalogue::duplicateKeysQuery("ZCGZXJMXB", key, kDialectMsde),
         duplicates("")},
        {"shared key", kDialectOracle,
         Catalogue::duplicateKeysQuery("ZCGZXJMXB", key, kDialectOracle),
         duplicates(" WHERE (KJYWRBM IS NOT NULL OR ZCYF IS NOT NULL OR FFYF IS NOT NULL OR CBBZ "
                    "IS NOT NULL OR ZZLX IS NOT NULL OR ZZHM IS NOT NULL OR SDXM IS NOT NULL)")},
        // An index the catalogue retired, dropped once its successor is made.
        {"retired index", kDialectAccess,
         Catalogue::dropIndexDdl("ZCGZXJMXB", wages.retired.front(), kDialectAccess),
         "DROP INDEX IF EXISTS IX_ZCGZXJMXB_ZCYF"},
        {"retired index", kDialectMySql,
         Catalogue::dropIndexDdl("ZCGZXJMXB", wages.retired.front(), kDialectMySql),
         "DROP INDEX IF EXISTS IX_ZCGZXJMXB_ZCYF ON ZCGZXJMXB"},
        {"retired index", kDialectSqlServer,
         Catalogue::dropIndexDdl("ZCGZXJMXB", wages.retired.front(), kDialectSqlServer),
         "DROP INDEX IX_ZCGZXJMXB_ZCYF ON ZCGZXJMXB"},
        {"retired index", kDialectMsde,
         Catalogue::dropIndexDdl("ZCGZXJMXB", wages.retired.front(), kDialectMsde),
         "DROP INDEX ZCGZXJMXB.IX_ZCGZXJMXB_ZCYF"},
        {"retired index", kDialectOracle,
         Catalogue::dropIndexDdl("ZCGZXJMXB", wages.retired.front(), kDialectOracle),
         "DROP INDEX IX_ZCGZXJMXB_ZCYF"},
        {"index names", kDialectAccess, indexNamesQuery(kDialectAccess),
         "SELECT name FROM pragma_index_list(?)"},
        {"index names", kDialectMySql, indexNamesQuery(kDialectMySql),
         "SELECT DISTINCT INDEX_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = "
         "DATABASE() AND TABLE_NAME = ?"},
        {"index names", kDialectSqlServer, indexNamesQuery(kDialectSqlServer),
         "SELECT name FROM sysindexes WHERE id = OBJECT_ID(?) AND indid BETWEEN 1 AND 254"},
        {"index names", kDialectMsde, indexNamesQuery(kDialectMsde),
         "SELECT name FROM sysindexes WHERE id = OBJECT_ID(?) AND indid BETWEEN 1 AND 254"},
        {"index names", kDialectOracle, indexNamesQuery(kDialectOracle),
         "SELECT INDEX_NAME FROM USER_INDEXES WHERE TABLE_NAME = ?"},
    };
    // Compared after building all cases, as in EachDialectHasItsForm.
    for (const auto &c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what << ", " << kDialectNames[c.dialect];
}

TEST(ConnectionTexts, SqlServerOracleAndMariaDbThroughOdbc)
{
    // One ODBC connection text: a label, the configured database type, the DATASOURCE child and
    // the full text the driver must get.
    struct Case
    {
        const char *what;
        const char *dbType;
        std::string dataSource;
        std::string expected;
    };
    // Generated texts brace values that hold ";" or "}", doubling each "}": "kj}db" becomes
    // "{kj}}db}" and "p;w" becomes "{p;w}". Written SQL Server texts get ClientCharset=UTF-8
    // unless they already name a client charset, in any letter case. The written MySQL text loses
    // CHARSET=latin1 for utf8mb4, keeps READ_TIMEOUT=5 and gains WRITE_TIMEOUT=300. Its OPTION
    // becomes 8 + 2 + 1048576 = 1048586.
    const Case cases[] = {
        {"generated", "MSSQLSERVER", "tax;host",
         "DRIVER={FreeTDS};SERVER={tax;host};DATABASE={kj}}db};ClientCharset=UTF-8;UID=sa;"
         "PWD={p;w};"},
        {"written", "MSSQLSERVER", "DRIVER={ODBC Driver 18 for SQL Server};SERVER=h,1433",
         "DRIVER={ODBC Driver 18 for SQL Server};SERVER=h,1433;ClientCharset=UTF-8;UID=sa;"
         "PWD={p;w};"},
        {"written with its own", "MSSQLSERVER", "DRIVER={FreeTDS};clientcharset=GB18030",
         "DRIVER={FreeTDS};clientcharset=GB18030;UID=sa;PWD={p;w};"},
        {"generated", "ORACLE", "orcl", "DSN=orcl;UID=sa;PWD={p;w};"},
        {"generated", "ORACLE", "tax}db", "DSN={tax}}db};UID=sa;PWD={p;w};"},
        {"written", "MYSQL", "DSN=maria;CHARSET=latin1;OPTION=8;READ_TIMEOUT=5;Uid=sa;Pwd=pw",
         "DSN=maria;READ_TIMEOUT=5;CHARSET=utf8mb4;OPTION=1048586;WRITE_TIMEOUT=300;UID=sa;"
         "PWD=pw;"},
    };
    for (const auto &c : cases) {
        QDomDocument doc;
        const std::string t = c.dbType;
        const QDomElement e = details(doc, {{"PROVIDER", "x"},
                                            {"DATASOURCE", c.dataSource},
                                            {"PERSIST_SECURITY_INFO", "False"},
                                            {"INITIAL_CATALOG", "kj}db"},
                                            {"USERID", "sa"},
                                            {"PASSWORD", "p;w"}});
        ConnectParams p;
        std::string err;
        // The entry is built under its configured type first; classifyDbType then gives the
        // dialect number the text builder needs.
        ASSERT_TRUE(BuildConnectParams("c.xml", t, e, "", p, err)) << err;
        DbKind kind;
        int dialect = 0;
        ASSERT_TRUE(classifyDbType(t, kind, dialect));
        EXPECT_EQ(odbcConnectionText(p, dialect), c.expected) << c.what << ", " << t;
    }
    // The Oracle client's character set, whatever language its environment names.
    EXPECT_EQ(oracleClientLanguage(""), "AMERICAN_AMERICA.AL32UTF8");
    // Only the part after "." is replaced with AL32UTF8. An empty text, or one with nothing before
    // the ".", gets AMERICAN_AMERICA as its language and territory.
    EXPECT_EQ(oracleClientLanguage("SIMPLIFIED CHINESE_CHINA.ZHS16GBK"),
              "SIMPLIFIED CHINESE_CHINA.AL32UTF8");
    EXPECT_EQ(oracleClientLanguage(".US7ASCII"), "AMERICAN_AMERICA.AL32UTF8");
}

// The MariaDB entry's time-outs, in either form of its data source.
TEST(ConnectionTexts, MariaDbTimeoutsFromTheDataSource)
{
    struct Case
    {
        std::string dataSource;
        int read, write;
    };
    const Case cases[] = {
        {"Server=h;Port=3307;Database=d;Uid=u;Pwd=p", kServerTimeoutSec, kServerTimeoutSec},
        {"Server=h;Database=d;READ_TIMEOUT=7;write_timeout=9", 7, 9},
        {"DSN=maria;Read_Timeout=30", 30, kServerTimeoutSec},
        {"Server=h;READ_TIMEOUT=soon;WRITE_TIMEOUT=0", kServerTimeoutSec, kServerTimeoutSec},
    };
    for (const auto &c : cases) {
        QDomDocument doc;
        const QDomElement e = details(doc, {{"PROVIDER", "x"},
                                            {"DATASOURCE", c.dataSource},
                                            {"PERSIST_SECURITY_INFO", "F"}});
        ConnectParams p;
        std::string err;
        // Only the PROVIDER, DATASOURCE and PERSIST_SECURITY_INFO children are given, which is
        // enough for these texts to build.
        ASSERT_TRUE(Build_ADO_MYSQL("c.xml", e, p, err)) << err;
        EXPECT_EQ(p.readTimeoutSec, c.read) << c.dataSource;
        EXPECT_EQ(p.writeTimeoutSec, c.write) << c.dataSource;
    }
}

// Every dialect has a merge statement for each of the nine detail tables, with two values.
TEST(DialectStatements, EveryDetailTableMergesInEveryDialect)
{
    // Each detail table's merge must bind exactly two values, the payer for the correction rows
    // and for the updated rows.
    for (const char *table : {"ZCGZXJMXB", "WJRYXJMXB", "QNYCXSR", "WZSGRSYJJB", "NTBCB",
                              "TSHYGZXJB", "JCHTBCB", "GPQQXQSRMXB", "FGZXJB"}) {
        // The loop runs from kDialectAccess to kDialectMySql, which relies on the dialect
        // constants being consecutive.
        for (int d = kDialectAccess; d <= kDialectMySql; ++d) {
            const std::string sql = tolvar::MergeStatement(table, d);
            EXPECT_EQ(std::count(sql.begin(), sql.end(), '?'), 2) << table << ", " << kDialectNames[d];
        }
        // The MSDE form of each table must avoid window functions, which a leftover " OVER " would
        // show.
        EXPECT_EQ(tolvar::MergeStatement(table, kDialectMsde).find(" OVER "), std::string::npos)
            << table << ": MSDE has no window functions";
    }
    // SBZB is not a detail table, and MergeStatement gives an empty text for it.
    EXPECT_EQ(tolvar::MergeStatement("SBZB", kDialectSqlServer), "");
}

} // namespace
