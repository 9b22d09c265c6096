// Correction merge. One column table describes the nine detail tables; the merge statement of
// each dialect is generated from it.

#include "qelv/tolvar/corrmerge.h"

#include "deps.h"

#include "qelv/conduit/database.h"
#include "qelv/core/currency.h"
#include "qelv/core/gbk.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/tabula/tabula.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace qelv::tolvar {

namespace {

struct DetailTable
{
    std::string_view name;
    std::string_view income; // promoted corrections add ysbsre to it
    std::vector<std::string_view> replaced;
    std::vector<std::string_view> accumulated;
    // One row per person and item (FGZXJB): a correction row merges only into the declared row
    // of its item that it names by zcid.
    bool perItem;
};

// In merge order.
const std::vector<DetailTable> &detailTables()
{
    static const std::vector<DetailTable> tables = {
        {"ZCGZXJMXB", "yfgz", {"ynssde", "sl", "sskcs", "ynse", "BZSSD"}, {"sjynse", "yfgz"}, false},
        {"WJRYXJMXB",
         "gzxjze",
         {"ynssde", "sl",  "sskcs", "ynse", "jnts", "rmb1", "bz1", "je1", "pj1", "bz2",
          "je2",    "pj2", "jwts",  "rmb2", "bz3",  "je3",  "pj3", "bz4", "je4", "pj4"},
         {"sjynse", "GZXJZE"},
         false},
        {"QNYCXSR", "jje", {"ynssde", "sl", "sskcs", "ynse", "BZSSD"}, {"sjynse", "JJE"}, false},
        {"WZSGRSYJJB", "jje", {"ynssde", "sl", "sskcs", "ynse", "jnts"}, {"sjynse", "JJE"}, false},
        {"NTBCB",
         "bce",
         {"ynssde", "sl", "sskcs", "ynse", "BZSSD", "ftyfs"},
         {"sjynse", "BCE"},
         false},
        {"TSHYGZXJB",
         "yfgzze",
         {"YYNSSDE", "sl", "sskcs", "NYNSE", "BZSSD"},
         {"sjynse", "YFGZZE"},
         false},
        {"JCHTBCB",
         "bce",
         {"YNSSDE", "sl", "sskcs", "YNSE", "BZSSD", "GZNX"},
         {"sjynse", "BCE"},
         false},
        {"GPQQXQSRMXB",
         "xqsr",
         {"YNSSDE", "sl", "sskcs", "YNSE", "gdyfs", "ljxqsr", "ljynse", "jmse"},
         {"sjynse", "xqsr"},
         false},
        {"FGZXJB", "sre", {"YNSSDE", "sl", "sskcs", "YNSE", "fykcbz"}, {"sjynse", "sre"}, true},
    };
    return tables;
}

const DetailTable *findTable(const std::string &name)
{
    const std::string upper = text::upperAscii(name);
    for (const auto &t : detailTables())
        if (t.name == upper)
            return &t;
    return nullptr;
}

// An accumulated amount: a missing amount on either side counts as 0.
std::string sum(std::string_view left, std::string_view right)
{
    return "COALESCE(" + std::string(left) + ", 0) + COALESCE(" + std::string(right) + ", 0)";
}

// The index through which the corrections find their person's rows of a month: "IX_<T>_CBBZ"
// (KJYWRBM, CBBZ, ZZLX, ZZHM, FFYF, SDXM).
std::string personIndex(const std::string &table)
{
    return "IX_" + table + "_CBBZ";
}

// MariaDB's hint to read a table through the index (and its primary key): the plan must not wait
// for the table's statistics, which a freshly filled table lacks. Empty in other dialects.
std::string through(int dialect, const std::string &index, bool primaryToo = false)
{
    return conduit::indexHint(dialect, primaryToo ? "PRIMARY, " + index : index);
}

// The statement that merges the agent's corrections into the matching declared rows; its two
// parameters are the agent (of the correction, then of the declared row; Oracle the other way
// round). Empty for a dialect without one.
std::string mergeStatement(const DetailTable &t, int dialect)
{
    const std::string T(t.name);
    const std::vector<std::string_view> identity = {"kjywrbm", "zzlx", "zzhm", "ffyf"};
    // The declared row's columns equal those of the correction row (alias).
    const auto match = [&](const std::string &alias) {
        std::string m;
        for (const auto c : identity)
            m += std::string(m.empty() ? "" : " AND ") + T + "." + std::string(c) + " = " + alias +
                 "." + std::string(c);
        if (t.perItem)
            m += " AND " + T + ".sdxm = " + alias + ".sdxm AND " + T + ".id = " + alias + ".zcid";
        return m;
    };
    // SQLite and SQL Server name the updated columns bare, MariaDB's multi-table form qualifies
    // them.
    const std::string target = dialect == conduit::kDialectMySql ? T + "." : std::string();
    std::string sets;
    const auto set = [&](std::string_view column, const std::string &value) {
        sets += (sets.empty() ? "" : ", ") + target + std::string(column) + " = " + value;
    };
    if (dialect == conduit::kDialectOracle) {
        // Each column from the row's corrections, read by a correlated subquery: the last
        // entered one's, or their sum.
        const auto correction = [&](const std::string &value) {
            return "(SELECT " + value + " FROM " + T + " t WHERE " + match("t") +
                   " AND t.cbbz = 2)";
        };
        for (const auto c : t.replaced)
            set(c, correction("MAX(" + std::string(c) + ") KEEP (DENSE_RANK LAST ORDER BY t.id)"));
        for (const auto c : t.accumulated)
            set(c, sum(T + "." + std::string(c), correction("SUM(" + std::string(c) + ")")));
        std::string keys, values;
        for (const auto c : identity) {
            keys += (keys.empty() ? "" : ", ") + T + "." + std::string(c);
            values += (values.empty() ? "" : ", ") + std::string(c);
        }
        if (t.perItem) {
            keys += ", " + T + ".sdxm, " + T + ".id";
            values += ", sdxm, zcid";
        }
        return "UPDATE " + T + " SET " + sets + " WHERE " + T + ".cbbz = 0 AND " + T +
               ".kjywrbm = ? AND (" + keys + ") IN (SELECT " + values + " FROM " + T +
               " WHERE cbbz = 2 AND kjywrbm = ?)";
    }
    const std::string declared = T + ".cbbz = 0 AND " + T + ".kjywrbm = ?";
    // Corrections sharing a match key (a person's items in a table matched without the item) go
    // into the same declared rows: the sum of their accumulated columns, and the replaced
    // columns of the last entered one (the greatest id), the same on every database.
    std::string key;
    for (const auto c : identity)
        key += (key.empty() ? "" : ", ") + std::string(c);
    if (t.perItem)
        key += ", sdxm, zcid";
    for (const auto c : t.replaced)
        set(c, "tmp." + std::string(c));
    if (dialect == conduit::kDialectMsde) {
        // MSDE (SQL Server 2000) has no window functions: the corrections of a key summed by
        // GROUP BY (tot), the last of them joined again by its id (tmp).
        std::string grouped = "SELECT " + key + ", MAX(id) AS latest";
        for (const auto c : t.accumulated) {
            set(c, sum(T + "." + std::string(c), "tot." + std::string(c)));
            grouped += ", SUM(" + std::string(c) + ") AS " + std::string(c);
        }
        return "UPDATE " + T + " SET " + sets + " FROM " + T + " INNER JOIN (" + grouped +
               " FROM " + T + " WHERE cbbz = 2 AND kjywrbm = ? GROUP BY " + key + ") tot ON (" +
               match("tot") + ") INNER JOIN " + T + " tmp ON (tmp.id = tot.latest) WHERE " +
               declared;
    }
    for (const auto c : t.accumulated)
        set(c, sum(T + "." + std::string(c), "tmp." + std::string(c)));
    // The correction rows with the columns the merge reads: each carries the sum of its key's
    // accumulated columns, and only the last entered one (latest 1) is joined.
    const std::string partition = " OVER (PARTITION BY " + key;
    std::string columns = key;
    for (const auto c : t.replaced)
        columns += ", " + std::string(c);
    for (const auto c : t.accumulated)
        columns += ", SUM(" + std::string(c) + ")" + partition + ") AS " + std::string(c);
    columns += ", ROW_NUMBER()" + partition + " ORDER BY id DESC) AS latest";
    const std::string index = through(dialect, personIndex(T));
    const std::string correctionRows = "SELECT " + columns + " FROM " + T + index +
                                       " WHERE cbbz = 2 AND kjywrbm = ?";
    const std::string joined = match("tmp") + " AND tmp.latest = 1";
    // The corrections drive the merge and find their declared rows through the person index:
    // the agent's other rows are not read. SQLite keeps a materialized table in the outer loop,
    // MariaDB's STRAIGHT_JOIN reads its left table (materialized) first.
    switch (dialect) {
    case conduit::kDialectAccess:
        return "WITH tmp AS MATERIALIZED (" + correctionRows + ") UPDATE " + T + " SET " + sets +
               " FROM tmp WHERE " + joined + " AND " + declared;
    case conduit::kDialectMySql:
        return "UPDATE (" + correctionRows + ") AS tmp STRAIGHT_JOIN " + T +
               through(dialect, personIndex(T), t.perItem) + " ON (" + joined + ") SET " + sets +
               " WHERE " + declared;
    case conduit::kDialectSqlServer:
        return "UPDATE " + T + " SET " + sets + " FROM " + T + " RIGHT JOIN (" + correctionRows +
               ") tmp ON (" + joined + ") WHERE " + declared;
    default: return {};
    }
}

constexpr const char *kSummaryItems[] = {"0000", "0100", "0101", "0105", "0110", "0115",
                                         "0120", "0125", "0130", "0135", "0140", "0145",
                                         "0400", "0420", "0430", "0440", "0500", "0600",
                                         "0700", "0800", "0900", "1000", "9900"};

// Correction rows of a per-item table that name no declared row (kept before the report book
// named it) name the declared row of their person, month and item, where there is one. The
// corrections are read first (CROSS JOIN keeps SQLite's order, STRAIGHT_JOIN MariaDB's).
bool nameDeclaredRows(const DetailTable &t, const std::string &agent)
{
    const std::string T(t.name);
    const int dialect = dep::localDbType();
    const std::string index = through(dialect, personIndex(T));
    tabula::Query rows;
    if (!tabula::ExecADOQuery(
            "SELECT t1.id, MIN(t2.id) AS declared FROM " + T + " t1" + index +
                (dialect == conduit::kDialectMySql ? " STRAIGHT_JOIN " : " CROSS JOIN ") + T +
                " t2" + index +
                " WHERE t1.kjywrbm = ? AND t1.cbbz = 2 AND (t1.zcid = 0 OR t1.zcid IS NULL) "
                "AND t2.kjywrbm = t1.kjywrbm AND t2.cbbz = 0 AND t2.zzlx = t1.zzlx AND "
                "t2.zzhm = t1.zzhm AND t2.ffyf = t1.ffyf AND t2.sdxm = t1.sdxm GROUP BY t1.id",
            rows, true, {agent}))
        return false;
    for (; !rows.eof(); rows.next())
        if (!dep::exec("UPDATE " + T + " SET zcid = ? WHERE id = ?",
                       {rows.field("declared"), rows.field("id")}))
            return false;
    return true;
}

} // namespace

std::string MergeStatement(const std::string &tableName, int dialect)
{
    const DetailTable *t = findTable(tableName);
    return t ? mergeStatement(*t, dialect) : std::string();
}

bool MergeDetailTable(const std::string &tableName)
{
    const DetailTable *t = findTable(tableName);
    if (!t)
        return false;
    const std::string agent = dep::enterpriseId();
    const std::string merge = mergeStatement(*t, dep::localDbType());
    if (t->perItem && !nameDeclaredRows(*t, agent))
        return false;
    if (merge.empty() || !dep::exec(merge, {agent, agent}))
        return false;

    // Corrections without a declared row become declared rows: those the merge's match found
    // no declared row for. Where a person has a row per item, each by its id. A left join keeps
    // the corrections in the outer loop (MariaDB would read every declared row of the agent for
    // a NOT EXISTS).
    const std::string T(t->name);
    std::string declared = "t2.cbbz = 0 AND t2.kjywrbm = ? AND t1.kjywrbm = t2.kjywrbm AND "
                           "t1.zzlx = t2.zzlx AND t1.zzhm = t2.zzhm AND t1.ffyf = t2.ffyf";
    if (t->perItem)
        declared += " AND t1.sdxm = t2.sdxm AND t1.zcid = t2.id";
    const int dialect = dep::localDbType();
    const std::string orphansSql = "SELECT t1.id, t1.kjywrbm, t1.zzlx, t1.zzhm, t1.ffyf FROM " + T +
                                   " t1" + through(dialect, personIndex(T)) + " LEFT JOIN " + T +
                                   " t2" + through(dialect, personIndex(T), t->perItem) + " ON (" +
                                   declared +
                                   ") WHERE t1.cbbz = 2 AND t1.kjywrbm = ? AND t2.id IS NULL";
    tabula::Query orphans;
    if (!tabula::ExecADOQuery(orphansSql, orphans, true, {agent, agent}))
        return false;
    const std::string income(t->income);
    const std::string promote = "UPDATE " + T + " SET cbbz = 0, " + income + " = " +
                                sum(income, "ysbsre") + ", sjynse = " + sum("sjynse", "cbynse") +
                                ", ysbsre = 0, cbynse = 0, zcyf = ffyf WHERE kjywrbm = ? AND " +
                                (t->perItem ? "id = ?" : "zzlx = ? AND zzhm = ? AND ffyf = ?") +
                                " AND cbbz = 2";
    for (; !orphans.eof(); orphans.next()) {
        tabula::Params key{orphans.field("kjywrbm")};
        if (t->perItem)
            key.push_back(orphans.field("id"));
        else
            key.insert(key.end(),
                       {orphans.field("zzlx"), orphans.field("zzhm"), orphans.field("ffyf")});
        if (!dep::exec(promote, key))
            return false;
    }

    // What is left was merged.
    return dep::exec("DELETE FROM " + T + " WHERE kjywrbm = ? AND cbbz = 2", {agent});
}

bool HBWJPZJEPJB()
{
    const std::string agent = dep::enterpriseId();
    const std::string month = dep::accountantYM();
    // The month's declared rows, each looking its correction up by IX_WJRYBZJEPJB_ZZHM.
    return dep::exec("DELETE FROM wjrybzjepjb WHERE kjywrbm = ? AND cbbz = 0 AND zcyf = ? AND EXISTS "
                     "(SELECT 1 FROM wjrybzjepjb t" +
                         through(dep::localDbType(), "IX_WJRYBZJEPJB_ZZHM") +
                         " WHERE t.kjywrbm = wjrybzjepjb.kjywrbm AND t.zzlx = wjrybzjepjb.zzlx AND "
                         "t.zzhm = wjrybzjepjb.zzhm AND t.qsrq = wjrybzjepjb.qsrq AND t.cbbz = 2)",
                     {agent, month}) &&
           dep::exec("UPDATE wjrybzjepjb SET cbbz = 0 WHERE kjywrbm = ? AND zcyf = ? AND cbbz = 2",
                     {agent, month});
}

bool HBZCMXData()
{
    const auto &tables = detailTables();
    // The vouchers go right after the foreign persons' wages.
    for (std::size_t i = 0; i < tables.size(); ++i) {
        if (!MergeDetailTable(std::string(tables[i].name)))
            return false;
        if (tables[i].name == "WJRYXJMXB" && !HBWJPZJEPJB())
            return false;
    }
    return true;
}

bool ClearBakData()
{
    const std::string agent = dep::enterpriseId();
    for (const char *table : {"nsrjcxxzb", "wjryjcxxb"}) {
        const std::string t(table);
        if (!dep::exec("DELETE FROM " + t + " WHERE kjywrbm = ? AND bdyf = '000000'", {agent}) ||
            !dep::exec("UPDATE " + t + " SET dqyf = '' WHERE kjywrbm = ? AND dqyf <> ''", {agent}))
            return false;
    }
    return true;
}

std::string SummaryItemCode(int index)
{
    return index >= 0 && index < static_cast<int>(std::size(kSummaryItems)) ? kSummaryItems[index]
                                                                            : std::string();
}

bool HasCorrectionSummary(const std::string &wysbh)
{
    tabula::Query q;
    return tabula::ExecADOQuery("SELECT bs FROM kjsbhzb WHERE kjywrbm = ? AND wysbh = ? AND bs = 1",
                                q, true, {dep::enterpriseId(), wysbh}) &&
           !q.eof();
}

bool HBXZHZBData(const std::string &wysbh)
{
    if (paramstore::giNeedGenHZWJ.load() == 0 || !HasCorrectionSummary(wysbh))
        return true;
    const std::string agent = dep::enterpriseId();
    for (int i = 0; !SummaryItemCode(i).empty(); ++i) {
        const std::string code = SummaryItemCode(i);
        tabula::Query q;
        if (!tabula::ExecADOQuery(
                "SELECT bs, jsje, sk FROM kjsbhzb WHERE kjywrbm = ? AND wysbh = ? AND hzxmbm = ?",
                q, true, {agent, wysbh, code}))
            return false;
        // The declared (bs 0) and the correction (bs 1) amounts; of rows sharing a mark the
        // last one counts.
        Currency jsje[2], sk[2];
        bool corrected = false;
        for (; !q.eof(); q.next()) {
            const auto bs = q.field("bs").toInt(-1);
            if (bs != 0 && bs != 1)
                continue;
            const std::size_t mark = bs == 1 ? 1 : 0;
            corrected = corrected || mark == 1;
            jsje[mark] = q.field("jsje").toCurrency();
            sk[mark] = q.field("sk").toCurrency();
        }
        if (corrected &&
            !dep::exec("UPDATE kjsbhzb SET jsje = ?, sk = ? WHERE kjywrbm = ? AND wysbh = ? AND "
                       "hzxmbm = ? AND bs = 1",
                       {jsje[0] + jsje[1], sk[0] + sk[1], agent, wysbh, code}))
            return false;
    }
    // Every declared row goes, also one whose item has no correction (the correction dropped
    // it); the corrections take their place.
    return dep::exec("DELETE FROM kjsbhzb WHERE kjywrbm = ? AND wysbh = ? AND bs = 0",
                     {agent, wysbh}) &&
           dep::exec("UPDATE kjsbhzb SET bs = 0 WHERE kjywrbm = ? AND wysbh = ? AND bs = 1",
                     {agent, wysbh});
}

} // namespace qelv::tolvar
