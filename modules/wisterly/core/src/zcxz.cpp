#include "qelv/wisterly/zcxz.h"

#include "qelv/conduit/database.h"
#include "qelv/core/gbk.h"
#include "qelv/core/globalunit.h"
#include "qelv/core/notifier.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/wisterly/schemacatalogue.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qelv::wisterly {

namespace ps = qelv::paramstore;
using conduit::Params;
using conduit::Query;

namespace {

enum class Copy { WholeRows, ByMonth, ByMonthInBlocks, ReportInBlocks };

struct SavedTable
{
    const char *name;
    Copy copy;
};

// The tables a correction saves, in order; 5 to 14 are the detail income tables.
constexpr SavedTable kSaved[] = {
    {"sbzb", Copy::WholeRows},
    {"sbcb", Copy::WholeRows},
    {"fkb", Copy::WholeRows},
    {"kjywrxxb", Copy::WholeRows},
    {"cztfyjseb", Copy::WholeRows},
    {"zcgzxjmxb", Copy::ByMonthInBlocks},
    {"wjryxjmxb", Copy::ByMonthInBlocks},
    {"wjrybzjepjb", Copy::ByMonthInBlocks},
    {"qnycxsr", Copy::ByMonthInBlocks},
    {"wzsgrsyjjb", Copy::ByMonth},
    {"tshygzxjb", Copy::ByMonth},
    {"ntbcb", Copy::ByMonth},
    {"jchtbcb", Copy::ByMonth},
    {"gpqqxqsrmxb", Copy::ByMonth},
    {"fgzxjb", Copy::ByMonthInBlocks},
    {"kjsdsbgb", Copy::ReportInBlocks},
    // The income months of the declaration: a send that fails resets their state.
    {"sbfb", Copy::WholeRows},
};
constexpr int kFirstDetail = 5;
constexpr int kLastDetail = 14;

constexpr const char *kReportColumns =
    "kjywrbm, wysbh, nsrxm, zzlx, zzhm, sdxm, ffyf, qsrq, zzrq, sre, ylbx, ylobx, sybx, zfgjj, "
    "qtmssd, msxmhj, bzssd, fykcbz, zykcdjze, ynssde, sl, sskcs, ynse, jmse, sjynse, bs, yxkcsy, "
    "bz";

constexpr const char *kSuperseded = "000000";

// The declaration file types a self-check's work marks in the file list: its taxpayers, its
// report lines and its foreign persons.
constexpr int kLbidTaxpayers = 2;
constexpr int kLbidReport = 3;
constexpr int kLbidForeign = 20;

constexpr const char *kLookupFailed = "从sbzb中查询唯一识别号出错！";
constexpr const char *kRangeLookupFailed = "查询blxxb数据出错！";
constexpr const char *kClearNotice = "如果上月数据未申报，系统将自动清理！";

constexpr int kDefaultBlock = 5000;

// Tables whose backups hold all rows of the agent rather than one declaration's.
bool agentWide(std::string_view table)
{
    const std::string t = text::lowerAscii(table);
    return t == "kjywrxxb" || t == "cztfyjseb" || t == "kjywrxxbbg" || t == "cztfyjsebbg";
}

// Table names come from the program; anything but a plain name is refused before it reaches SQL.
bool plainName(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

int blockSize()
{
    const int b = ps::giBlock.load();
    return b > 0 ? b : kDefaultBlock;
}

// The month `by` months after "yyyymm" (-1 or 1); empty for a text that is not a month.
std::string shiftMonth(std::string_view ym, int by)
{
    try {
        return by < 0 ? GetAccountantYM(GetFirstDay(ym)) : GetYM(GetLastDay(ym).addDays(1));
    } catch (const std::invalid_argument &) {
        return {};
    }
}

// Whether two rows of one table's "SELECT *" hold the same values outside their versions (and
// the link of a version to the row it replaced).
bool sameContent(const Query &q, Query::Row a, Query::Row b)
{
    for (int i = 0; i < q.fieldCount(); ++i) {
        const std::string name = text::lowerAscii(q.fieldName(i));
        if (name == "id" || name == "sdyf" || name == "bdyf" || name == "dqyf" ||
            name == "ybdyf" || name == "yid")
            continue;
        if (a[i].isNull() != b[i].isNull() || a[i].toString() != b[i].toString())
            return false;
    }
    return true;
}

// The person of a taxpayer row: its document type and number, which two rows of sameContent
// share (indexed with the agent).
std::string personKey(Query::Row row, int zzlx, int zzhm)
{
    const auto part = [&](int i) {
        return row[i].isNull() ? std::string("\x01") : row[i].toString();
    };
    return part(zzlx) + '\x1f' + part(zzhm);
}

// "AND column = ?" with the value bound, or "AND column IS NULL".
void matchValue(std::string &sql, Params &params, const char *column, const Variant &value)
{
    if (value.isNull()) {
        sql += std::string(" AND ") + column + " IS NULL";
    } else {
        sql += std::string(" AND ") + column + " = ?";
        params.push_back(value);
    }
}

} // namespace

std::string BlockRangeSql(int dialect)
{
    return dialect == conduit::kDialectOracle ? " AND id > ? AND id <= ? ORDER BY id ASC"
                                              : " AND id > ? AND id <= ?";
}

std::string MonthCopySql(int dialect, const std::string &source, const std::string &target)
{
    const std::string targetCols = ExpandFieldList(dialect, target, "*");
    const std::string sourceCols = ExpandFieldList(dialect, source, "*");
    if (targetCols == "*" || sourceCols == "*")
        return {};
    return "INSERT INTO " + target + " (" + targetCols + ") SELECT " + sourceCols + " FROM " +
           source + " WHERE kjywrbm = ? AND zcyf = ?";
}

std::string ReportCopySql(int dialect, const std::string &source, const std::string &target)
{
    const std::string cols = std::string(dialect == conduit::kDialectOracle ? "id, " : "") +
                             kReportColumns;
    return "INSERT INTO " + target + " (" + cols + ") SELECT " + cols + " FROM " + source +
           " WHERE kjywrbm = ? AND wysbh = ?";
}

TZcxz::TZcxz(std::shared_ptr<conduit::Connection> connection, InfoMsgBox info)
    : m_con(std::move(connection))
    , m_info(std::move(info))
{
    if (!m_info)
        m_info = [](const std::string &text) { notify(NoticeKind::Information, text); };
}

// ---- Statement helpers -------------------------------------------------------------------

namespace {

// "DELETE FROM" a table's rows of one declaration: the report lines through the declaration's
// index (MariaDB names the hinted table in its multi-table form).
std::string deleteFrom(const conduit::Connection *con, const std::string &t)
{
    if (t == "kjsdsbgb" && con->dialect() == conduit::kDialectMySql)
        return "DELETE kjsdsbgb FROM kjsdsbgb" +
               conduit::indexHint(con->dialect(), "IX_KJSDSBGB_WYSBH");
    return "DELETE FROM " + t;
}

bool run(conduit::Connection *con, const std::string &sql, const Params &params)
{
    try {
        if (!con)
            return false;
        con->execute(sql, params);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool open(conduit::Connection *con, const std::string &sql, const Params &params, Query &q)
{
    try {
        if (!con)
            return false;
        q = con->query(sql, params);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// The table's columns as the database lists them, for a whole-row copy by explicit list.
bool wholeRowColumns(conduit::Connection *con, const std::string &table, std::string &out)
{
    try {
        if (!con)
            return false;
        const auto cols = con->columns(text::lowerAscii(table));
        out.clear();
        for (const auto &c : cols)
            out += (out.empty() ? "" : ", ") + c;
        return !out.empty();
    } catch (const std::exception &) {
        return false;
    }
}

bool fail(std::string &Err, std::string text)
{
    Err = std::move(text);
    return false;
}

// Deletes the agent's rows of a plain-named table with that key value.
bool deleteRowsBy(conduit::Connection *con, const std::string &table, const char *keyColumn,
                  const std::string &kjywrbm, const std::string &key)
{
    const std::string from = std::string(keyColumn) == "wysbh"
                                 ? deleteFrom(con, text::lowerAscii(table))
                                 : "DELETE FROM " + table;
    return plainName(table) &&
           run(con, from + " WHERE kjywrbm = ? AND " + keyColumn + " = ?", {kjywrbm, key});
}

// Counts the agent's source rows with that key value; false for a name that is not plain or a
// count that fails.
bool countRowsBy(conduit::Connection *con, const std::string &source, const std::string &target,
                 const char *keyColumn, const std::string &kjywrbm, const std::string &key,
                 long long &count)
{
    if (!plainName(source) || !plainName(target) || !con)
        return false;
    Query q;
    if (!open(con,
              "SELECT count(*) AS count1 FROM " + source + " WHERE kjywrbm = ? AND " + keyColumn +
                  " = ?",
              {kjywrbm, key}, q) ||
        q.eof())
        return false;
    count = q.field("count1").toInt(0);
    return true;
}

// Opens the chosen columns of the month's first (min) or latest (max) declaration.
bool openDeclarationOfMonth(conduit::Connection *con, const char *columns, const char *which,
                            const std::string &kjywrbm, const std::string &sbyf, Query &q)
{
    return open(con,
                std::string("SELECT ") + columns +
                    " FROM sbzb WHERE kjywrbm = ? AND sbyf = ? AND wysbh = (SELECT " + which +
                    "(wysbh) FROM sbzb WHERE kjywrbm = ? AND sbyf = ?)",
                {kjywrbm, sbyf, kjywrbm, sbyf}, q);
}

// ---- Restoring a table from its backup -------------------------------------------------------

// Values bound to one statement: within every dialect's limits on values and list items.
constexpr std::size_t kValuesPerStatement = 900;

// The columns of a column list, in lower case, without id.
std::vector<std::string> listedColumns(const std::string &list)
{
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from <= list.size()) {
        const std::size_t comma = std::min(list.find(',', from), list.size());
        const std::string c = text::lowerAscii(text::trim(list.substr(from, comma - from)));
        if (!c.empty() && c != "id")
            out.push_back(c);
        from = comma + 1;
    }
    return out;
}

// "(?, ?, ...)" of n values.
std::string marks(std::size_t n)
{
    std::string out = "(";
    for (std::size_t i = 0; i < n; ++i)
        out += i ? ", ?" : "?";
    return out + ")";
}

// Runs head + " (?, ...)" once per block of up to kValuesPerStatement ids. Every block names as
// many ids, the last one repeated where there are fewer, so that one prepared statement serves
// them all.
void runForIds(conduit::Connection *con, const std::string &head,
               const std::vector<std::int64_t> &ids)
{
    if (ids.empty())
        return;
    const std::size_t block = kValuesPerStatement;
    conduit::Statement statement = con->prepare(head + marks(block));
    Params values;
    for (std::size_t from = 0; from < ids.size(); from += block) {
        values.clear();
        for (std::size_t i = 0; i < block; ++i)
            values.emplace_back(static_cast<long long>(ids[std::min(from + i, ids.size() - 1)]));
        statement.execute(values);
    }
}

// Appends a value to a text that two rows' values share exactly when each holds the same value
// of the same kind (a NULL is not an empty text, 5 not 5.0).
void appendValue(const Variant &v, std::string &out)
{
    const auto raw = [&out](char kind, const auto &value) {
        out += kind;
        out.append(reinterpret_cast<const char *>(&value), sizeof value);
    };
    switch (v.type()) {
    case Variant::Type::Empty: out += 'E'; break;
    case Variant::Type::Null: out += 'N'; break;
    case Variant::Type::Int: raw('I', *v.get<std::int64_t>()); break;
    case Variant::Type::Double: raw('F', *v.get<double>()); break;
    case Variant::Type::Bool: raw('B', *v.get<bool>()); break;
    case Variant::Type::DateTime: raw('D', v.get<DateTime>()->days()); break;
    case Variant::Type::Currency: raw('C', v.get<Currency>()->raw()); break;
    case Variant::Type::Text: {
        const std::string &text = *v.get<std::string>();
        raw('T', text.size());
        out += text;
        break;
    }
    case Variant::Type::Bytes: {
        const std::string &bytes = v.get<Bytes>()->data;
        raw('X', bytes.size());
        out += bytes;
        break;
    }
    }
}

// The values of a row's fields after the first as one text (appendValue).
void rowValues(const conduit::Cursor &q, std::string &out)
{
    out.clear();
    for (int i = 1; i < q.fieldCount(); ++i)
        appendValue(q.field(i), out);
}

// The values of the fields given as one text (appendValue).
void fieldValues(const conduit::Cursor &q, const std::vector<int> &fields, std::string &out)
{
    out.clear();
    for (const int i : fields)
        appendValue(q.field(i), out);
}

enum class Restored { Done, Failed, NotExact };

// Makes the agent's rows of table with key value `key` (keyColumn zcyf for a detail table,
// wysbh for the report lines) what its backup holds again, in the backup's id order, and
// deletes the backup's rows, doing only the work the changes since the backup need.
//
// Each backup row is paired with a table row that reads the same in every column; the most
// pairs whose table ids rise with their backup ids are kept as they are. The backup's other
// rows before a kept row take, in order, ids between that kept row and the one before it: the
// ids of the table's unkept rows there, and where those are too few, ids no row holds there
// (a row deleted since the backup left its own). Those after the last kept row take the ids of
// the unkept rows above it, and the rest are copied in with new ids, which come after every row. A table row whose id a backup row takes is made
// that row in place where both hold the same values in the columns of every unique index (its
// other indexes' entries stay where their columns do not change); the table's other unkept rows
// are deleted first. NotExact (nothing done) where that cannot give the backup's order (too few
// ids to take between two kept rows), in a dialect where an id cannot be written, or when the
// rows cannot be compared: the table is not in the built-in catalogue or has a column the copy
// leaves out. The caller then deletes and copies the key's every row.
Restored restoreChanged(conduit::Connection *con, const std::string &table, const char *keyColumn,
                        const std::string &kjywrbm, const std::string &key, std::size_t block,
                        std::string &Err)
{
    const std::string t = text::lowerAscii(table), backup = t + "bg";
    if (!con || !plainName(t))
        return Restored::NotExact;
    const int dialect = con->dialect();
    const bool sqlite = con->kind() == conduit::DbKind::Sqlite;
    if (dialect != conduit::kDialectMySql && !(dialect == conduit::kDialectAccess && sqlite))
        return Restored::NotExact;
    const bool byMonth = std::string(keyColumn) == "zcyf";
    const std::string copy = byMonth ? MonthCopySql(dialect, backup, t)
                                     : ReportCopySql(dialect, backup, t);
    const std::string targetList = byMonth ? ExpandFieldList(dialect, t, "*") : kReportColumns;
    const std::string sourceList = byMonth ? ExpandFieldList(dialect, backup, "*") : kReportColumns;
    const std::vector<std::string> columns = listedColumns(targetList);
    const conduit::TableDef *def = builtInCatalogue().table(text::upperAscii(t));
    if (copy.empty() || !def || columns != listedColumns(sourceList))
        return Restored::NotExact;
    const std::string readFailed = "查询" + backup + "记录总数出错！";
    try {
        // Every column the table has but id must be one the copy writes.
        std::size_t present = 0;
        for (const std::string &c : con->columns(t)) {
            const std::string name = text::lowerAscii(c);
            if (name == "id")
                continue;
            if (std::find(columns.begin(), columns.end(), name) == columns.end())
                return Restored::NotExact;
            ++present;
        }
        if (present != columns.size())
            return Restored::NotExact;
    } catch (const std::exception &) {
        Err = readFailed;
        return Restored::Failed;
    }
    // The fields (of id and the columns, as read below) that a unique index holds.
    std::vector<int> uniqueFields;
    for (const conduit::IndexDef &index : def->indexes)
        if (index.unique)
            for (const std::string &c : index.columns) {
                const auto at = std::find(columns.begin(), columns.end(), text::lowerAscii(c));
                if (at == columns.end())
                    return Restored::NotExact;
                const int field = static_cast<int>(at - columns.begin()) + 1;
                if (std::find(uniqueFields.begin(), uniqueFields.end(), field) == uniqueFields.end())
                    uniqueFields.push_back(field);
            }

    // The pairs of rows that read the same: each backup row with every table row whose copied
    // columns hold the same values, byte for byte (MariaDB's text collations take letter case
    // and trailing blanks as equal). The table's rows of the key are held by their values and
    // found by their hash as the backup's are read past them: two reads in order, where looking
    // each backup row up among its person's rows walks the person index and the table once a
    // row. The table's rows through an index that starts with the key (MariaDB might weigh the
    // agent's rows of every month instead).
    std::string listed = "id";
    for (const std::string &c : columns)
        listed += ", " + c;
    const std::string ofKey = " WHERE kjywrbm = ? AND " + std::string(keyColumn) + " = ?";
    const auto keyIndex = std::find_if(def->indexes.begin(), def->indexes.end(),
                                       [&](const conduit::IndexDef &i) {
                                           return !i.unique && i.columns.size() >= 2 &&
                                                  i.columns[0] == "KJYWRBM" &&
                                                  text::sameTextAscii(i.columns[1], keyColumn);
                                       });
    const std::string hint = keyIndex == def->indexes.end()
                                 ? std::string()
                                 : conduit::indexHint(dialect, keyIndex->name);
    std::vector<std::pair<std::int64_t, std::int64_t>> paired; // backup id, table id
    std::vector<std::int64_t> backupIds, tableIds;
    // The values of the unique indexes' columns of each row, by id.
    std::unordered_map<std::int64_t, std::string> tableUnique, backupUnique;
    try {
        // The table's rows' values end to end and where each ends; the rows by the hash of
        // their values (hash, row), in order.
        std::string held, values;
        std::vector<std::size_t> ends;
        std::vector<std::pair<std::size_t, std::size_t>> byHash;
        const std::hash<std::string_view> hash;
        for (conduit::Cursor q =
                 con->cursor("SELECT " + listed + " FROM " + t + hint + ofKey, {kjywrbm, key});
             !q.eof(); q.next()) {
            tableIds.push_back(q.field(0).toInt());
            rowValues(q, values);
            byHash.emplace_back(hash(values), ends.size());
            held += values;
            ends.push_back(held.size());
            fieldValues(q, uniqueFields, tableUnique[tableIds.back()]);
        }
        std::sort(byHash.begin(), byHash.end());
        for (conduit::Cursor q =
                 con->cursor("SELECT " + listed + " FROM " + backup + ofKey + " ORDER BY id",
                             {kjywrbm, key});
             !q.eof(); q.next()) {
            backupIds.push_back(q.field(0).toInt());
            rowValues(q, values);
            const std::size_t h = hash(values);
            for (auto at = std::lower_bound(byHash.begin(), byHash.end(),
                                            std::pair<std::size_t, std::size_t>(h, 0));
                 at != byHash.end() && at->first == h; ++at) {
                const std::size_t from = at->second ? ends[at->second - 1] : 0;
                if (std::string_view(held).substr(from, ends[at->second] - from) == values)
                    paired.emplace_back(backupIds.back(), tableIds[at->second]);
            }
            fieldValues(q, uniqueFields, backupUnique[backupIds.back()]);
        }
    } catch (const std::exception &) {
        Err = readFailed;
        return Restored::Failed;
    }
    std::sort(tableIds.begin(), tableIds.end());
    std::sort(backupIds.begin(), backupIds.end());

    // The kept pairs: the most pairs whose table ids rise with their backup ids (a backup row's
    // pairs taken by descending table id, so that a rising run holds one of them at most).
    std::sort(paired.begin(), paired.end(), [](const auto &x, const auto &y) {
        return x.first != y.first ? x.first < y.first : x.second > y.second;
    });
    std::vector<std::size_t> ends; // per run length, the pair ending the run with the lowest id
    std::vector<std::size_t> previous(paired.size());
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    for (std::size_t i = 0; i < paired.size(); ++i) {
        const auto at = std::lower_bound(ends.begin(), ends.end(), paired[i].second,
                                         [&](std::size_t e, std::int64_t id) {
                                             return paired[e].second < id;
                                         });
        previous[i] = at == ends.begin() ? kNone : *(at - 1);
        if (at == ends.end())
            ends.push_back(i);
        else
            *at = i;
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> kept; // backup id, table id, ascending
    for (std::size_t i = ends.empty() ? kNone : ends.back(); i != kNone; i = previous[i])
        kept.push_back(paired[i]);
    std::reverse(kept.begin(), kept.end());
    std::unordered_set<std::int64_t> keptBackup, keptTable;
    for (const auto &[b, r] : kept) {
        keptBackup.insert(b);
        keptTable.insert(r);
    }
    std::vector<std::int64_t> gone; // the table's unkept rows, ascending
    for (const std::int64_t id : tableIds)
        if (!keptTable.count(id))
            gone.push_back(id);

    // Each backup row before a kept row takes an id below that row and above the one before
    // it: the unkept rows' ids there first, then ids that no row holds, nearest the kept row
    // below.
    const std::string idsFailed = "查询" + table + "数据出错！";
    std::vector<std::pair<std::int64_t, std::int64_t>> placed; // id to take, backup id
    std::size_t nextKept = 0, nextGone = 0;
    std::int64_t above = 0; // the kept row before, 0 before the first
    std::vector<std::int64_t> waiting;
    for (const std::int64_t b : backupIds) {
        if (!keptBackup.count(b)) {
            waiting.push_back(b);
            continue;
        }
        const std::int64_t below = kept[nextKept++].second;
        std::vector<std::int64_t> ids;
        while (nextGone < gone.size() && gone[nextGone] < below) {
            if (ids.size() < waiting.size())
                ids.push_back(gone[nextGone]);
            ++nextGone;
        }
        if (ids.size() < waiting.size()) {
            // The ids rows hold between the two kept rows, read from the kept row below in
            // spans that widen until enough are free or the span reaches the kept row above.
            const std::size_t wanted = waiting.size() - ids.size();
            std::vector<std::int64_t> free;
            std::int64_t span = static_cast<std::int64_t>(waiting.size()) + 8;
            std::int64_t from = below;
            try {
                while (free.size() < wanted && from - 1 > above) {
                    const std::int64_t to = std::max(above + 1, from - span);
                    std::vector<std::int64_t> held;
                    for (conduit::Cursor q =
                             con->cursor("SELECT id FROM " + t + " WHERE id >= ? AND id < ?",
                                         {static_cast<long long>(to), static_cast<long long>(from)});
                         !q.eof(); q.next())
                        held.push_back(q.field(0).toInt());
                    std::sort(held.begin(), held.end());
                    for (std::int64_t id = from - 1; id >= to && free.size() < wanted; --id)
                        if (!std::binary_search(held.begin(), held.end(), id))
                            free.push_back(id);
                    from = to;
                    span *= 2;
                }
            } catch (const std::exception &) {
                Err = idsFailed;
                return Restored::Failed;
            }
            if (free.size() < wanted)
                return Restored::NotExact;
            ids.insert(ids.end(), free.begin(), free.end());
            std::sort(ids.begin(), ids.end());
        }
        for (std::size_t i = 0; i < waiting.size(); ++i)
            placed.emplace_back(ids[i], waiting[i]);
        waiting.clear();
        above = below;
    }
    // Those after the last kept row take the unkept rows' ids above it, in order.
    std::size_t tail = 0;
    for (; tail < waiting.size() && nextGone < gone.size(); ++tail)
        placed.emplace_back(gone[nextGone++], waiting[tail]);
    waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(tail));

    // The rows made in place: a table row whose id a backup row takes, both holding the same
    // values in every unique index's columns. The table's other unkept rows go.
    std::vector<std::pair<std::int64_t, std::int64_t>> inPlace, inserted; // id, backup id
    std::unordered_set<std::int64_t> changed;
    for (const auto &[id, b] : placed) {
        const auto row = tableUnique.find(id);
        if (row != tableUnique.end() && row->second == backupUnique[b]) {
            inPlace.emplace_back(id, b);
            changed.insert(id);
        } else {
            inserted.emplace_back(id, b);
        }
    }
    std::vector<std::int64_t> deleted;
    for (const std::int64_t id : gone)
        if (!changed.count(id))
            deleted.push_back(id);

    try {
        runForIds(con, "DELETE FROM " + t + " WHERE id IN ", deleted);
    } catch (const std::exception &) {
        Err = "删除" + table + "数据时出错！";
        return Restored::Failed;
    }
    const std::string copyFailed = "复制" + backup + "数据时出错！";
    try {
        // A block of rows a statement; every block names as many, the last one repeated where
        // there are fewer, so that one prepared statement serves them all.
        const std::size_t rows = kValuesPerStatement / 3;
        std::string newId = "CASE id";
        for (std::size_t i = 0; i < rows; ++i)
            newId += " WHEN ? THEN ?";
        newId += " END";
        const auto inBlocks = [&](const std::vector<std::pair<std::int64_t, std::int64_t>> &pairs,
                                  conduit::Statement &statement, bool backupFirst) {
            Params values;
            for (std::size_t from = 0; from < pairs.size(); from += rows) {
                values.clear();
                const auto at = [&](std::size_t i) {
                    return pairs[std::min(from + i, pairs.size() - 1)];
                };
                for (std::size_t i = 0; i < rows; ++i) {
                    const auto [id, b] = at(i);
                    values.emplace_back(static_cast<long long>(backupFirst ? b : id));
                    values.emplace_back(static_cast<long long>(backupFirst ? id : b));
                }
                for (std::size_t i = 0; i < rows; ++i) {
                    const auto [id, b] = at(i);
                    values.emplace_back(static_cast<long long>(backupFirst ? b : id));
                }
                statement.execute(values);
            }
        };
        if (!inPlace.empty()) {
            // Each table row set from its backup row, found by the table row's id.
            std::string sets;
            for (const std::string &c : columns)
                sets += (sets.empty() ? "" : ", ") + (sqlite ? c : "r." + c + " = b." + c);
            const std::string backupId = "CASE r.id" + newId.substr(7);
            conduit::Statement update = con->prepare(
                sqlite
                    ? "UPDATE " + t + " AS r SET (" + sets + ") = (SELECT " + sets + " FROM " +
                          backup + " b WHERE b.id = " + backupId + ") WHERE r.id IN " + marks(rows)
                    : "UPDATE " + t + " r JOIN " + backup + " b ON b.id = " + backupId + " SET " +
                          sets + " WHERE r.id IN " + marks(rows));
            inBlocks(inPlace, update, false);
        }
        if (!inserted.empty()) {
            conduit::Statement insert = con->prepare(
                "INSERT INTO " + t + " (id, " + targetList + ") SELECT " + newId + ", " +
                sourceList + " FROM " + backup + " WHERE id IN " + marks(rows));
            inBlocks(inserted, insert, true);
        }
        // The rows after the last kept one in blocks of id ranges, as a whole copy goes.
        if (!waiting.empty()) {
            const std::string range = copy + BlockRangeSql(dialect);
            std::int64_t lower = waiting.front() - 1;
            for (std::size_t from = 0; from < waiting.size(); from += block) {
                const std::int64_t upper = waiting[std::min(from + block, waiting.size()) - 1];
                con->execute(range, {kjywrbm, key, static_cast<long long>(lower),
                                     static_cast<long long>(upper)});
                lower = upper;
            }
        }
    } catch (const std::exception &) {
        Err = copyFailed;
        return Restored::Failed;
    }
    if (!deleteRowsBy(con, backup, keyColumn, kjywrbm, key)) {
        Err = "删除" + backup + "数据时出错！";
        return Restored::Failed;
    }
    return Restored::Done;
}

// The declaration's report lines made what kjsdsbgbbg holds, which is emptied.
bool restoreReportLines(TZcxz &engine, const std::string &kjywrbm, const std::string &wysbh,
                        std::string &Err)
{
    switch (restoreChanged(engine.connection().get(), "kjsdsbgb", "wysbh", kjywrbm, wysbh,
                           blockSize(), Err)) {
    case Restored::Done: return true;
    case Restored::Failed: return false;
    case Restored::NotExact: break;
    }
    return engine.DeleteRowsByWysbh("kjsdsbgb", kjywrbm, wysbh, Err) &&
           engine.CopyRowsByWysbh("kjsdsbgbbg", "kjsdsbgb", kjywrbm, wysbh, Err) &&
           engine.DeleteRowsByWysbh("kjsdsbgbbg", kjywrbm, wysbh, Err);
}

} // namespace

template<class Steps>
bool TZcxz::inTransaction(std::string &Err, Steps &&steps)
{
    try {
        if (!m_con)
            return fail(Err, "本地数据库未连接！");
        conduit::TransactionScope tx(*m_con);
        if (!steps())
            return false; // the scope rolls back
        tx.commit();
        return true;
    } catch (const std::exception &e) {
        return fail(Err, e.what());
    }
}

// ---- Queries -----------------------------------------------------------------------------

int TZcxz::GetLatestSblx(const std::string &kjywrbm, const std::string &sbyf)
{
    Query q;
    if (!openDeclarationOfMonth(m_con.get(), "sblx", "max", kjywrbm, sbyf, q) || q.eof())
        return 0;
    return static_cast<int>(q.field("sblx").toInt(0));
}

void TZcxz::GetFirstSbbzSblx(const std::string &kjywrbm, const std::string &sbyf, int &sbbz,
                             int &sblx)
{
    Query q;
    if (!openDeclarationOfMonth(m_con.get(), "sbbz, sblx", "min", kjywrbm, sbyf, q) || q.eof())
        return;
    sbbz = static_cast<int>(q.field("sbbz").toInt(0));
    sblx = static_cast<int>(q.field("sblx").toInt(0));
}

int TZcxz::GetFirstSbfk(const std::string &kjywrbm, const std::string &sbyf)
{
    Query q;
    if (!openDeclarationOfMonth(m_con.get(), "sbfk", "min", kjywrbm, sbyf, q) || q.eof())
        return 0;
    return static_cast<int>(q.field("sbfk").toInt(0));
}

int TZcxz::CountDeclarationMonths(const std::string &kjywrbm, const std::string &wysbh)
{
    Query q;
    if (!open(m_con.get(),
              "SELECT count(*) AS count1 FROM sbfb WHERE kjywrbm = ? AND ((wysbh = ?) OR wysbh = ?)",
              {kjywrbm, wysbh, ""}, q) ||
        q.eof())
        return 0;
    return static_cast<int>(q.field("count1").toInt(0));
}

// ---- Correction --------------------------------------------------------------------------

bool TZcxz::StartCorrection(const std::string &kjywrbm, const std::string &sbyf, std::string &Err)
{
    if (GetLatestSblx(kjywrbm, sbyf) == kSblxSelfCheck)
        return fail(Err, "本月已进行了单独的自查申报，不能进行修正申报！");
    // The month's current declaration.
    Query q;
    if (!open(m_con.get(), "SELECT * FROM sbzb WHERE kjywrbm = ? AND sbyf = ? ORDER BY wysbh DESC",
              {kjywrbm, sbyf}, q) ||
        q.eof())
        return fail(Err, "查询申报总表唯一识别号出错！");
    if (q.field("sbbz").toInt(-1) != 1 || q.field("sbfk").toInt(-1) != 3)
        return fail(Err, "申报反馈失败或未获取反馈，不能进行修正申报！");
    const std::string wysbh = q.field("wysbh").toString();

    const bool done = inTransaction(Err, [&] {
        if (!saveDeclaration(kjywrbm, sbyf, wysbh, Err))
            return false;
        if (!run(m_con.get(),
                 "UPDATE sbzb SET sbbz = ?, sbfk = ?, kkfk = ?, sblx = ?, sbcs = sbcs + 1 "
                 "WHERE kjywrbm = ? AND wysbh = ?",
                 {0, 0, 0, kSblxCorrection, kjywrbm, wysbh}))
            return fail(Err, "解除数据锁定出错！");
        return true;
    });
    if (done)
        ps::giSBLX = kSblxCorrection;
    return done;
}

bool TZcxz::saveDeclaration(const std::string &kjywrbm, const std::string &sbyf,
                            const std::string &wysbh, std::string &Err)
{
    for (const auto &t : kSaved) {
        const std::string table = t.name;
        const std::string backup = table + "bg";
        switch (t.copy) {
        case Copy::WholeRows:
            if (!DeleteSummaryRows(backup, kjywrbm, wysbh, Err) ||
                !BackupSummaryTable(table, backup, kjywrbm, wysbh, Err))
                return false;
            // The declaration's feedback goes; the correction is declared afresh.
            if (table == "fkb" && !DeleteSummaryRows(table, kjywrbm, wysbh, Err))
                return false;
            break;
        case Copy::ByMonth:
        case Copy::ByMonthInBlocks:
            if (!DeleteRowsByMonth(backup, kjywrbm, sbyf, Err) ||
                !CopyRowsByMonth(table, backup, kjywrbm, sbyf, Err, t.copy == Copy::ByMonthInBlocks))
                return false;
            break;
        case Copy::ReportInBlocks:
            if (!DeleteRowsByWysbh(backup, kjywrbm, wysbh, Err) ||
                !CopyRowsByWysbh(table, backup, kjywrbm, wysbh, Err))
                return false;
            break;
        }
    }
    return true;
}

bool TZcxz::StartSelfCheck(const std::string &kjywrbm, const std::string &sbyf,
                           const std::string &sdyf)
{
    std::string err;
    return inTransaction(err, [&] {
        // The first self-check open in the month keeps the file list of the month's unsent
        // declaration as it is now: the cancel that leaves none open gives it back.
        std::vector<std::string> open;
        Query current;
        if (!openSelfCheckMonths(kjywrbm, sbyf, open) ||
            !openDeclarationOfMonth(m_con.get(), "wysbh, sbbz", "max", kjywrbm, sbyf, current))
            return false;
        if (open.empty() && !current.eof() && current.field("sbbz").toInt(0) == 0) {
            const std::string wysbh = current.field("wysbh").toString();
            if (!DeleteSummaryRows("sbcbbg", kjywrbm, wysbh, err) ||
                !BackupSummaryTable("sbcb", "sbcbbg", kjywrbm, wysbh, err))
                return false;
        }
        return run(m_con.get(),
                   "INSERT INTO sbfb (kjywrbm, wysbh, sbyf, sdyf, sbzt, ynse, sjse) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?)",
                   {kjywrbm, "", sbyf, sdyf, 0, 0, 0});
    });
}

bool TZcxz::DeleteSummaryRows(const std::string &table, const std::string &kjywrbm,
                              const std::string &wysbh, std::string &Err)
{
    const std::string text = "删除" + table + "出错！";
    if (!plainName(table))
        return fail(Err, text);
    const bool ok = agentWide(table)
                        ? run(m_con.get(), "DELETE FROM " + table + " WHERE kjywrbm = ?", {kjywrbm})
                        : run(m_con.get(),
                              deleteFrom(m_con.get(), text::lowerAscii(table)) +
                                  " WHERE kjywrbm = ? AND wysbh = ?",
                              {kjywrbm, wysbh});
    return ok || fail(Err, text);
}

bool TZcxz::BackupSummaryTable(const std::string &table, const std::string &backup,
                               const std::string &kjywrbm, const std::string &wysbh,
                               std::string &Err)
{
    const std::string text = "备份" + table + "出错！";
    std::string cols;
    if (!plainName(table) || !plainName(backup) || !wholeRowColumns(m_con.get(), table, cols))
        return fail(Err, text);
    const bool wide = agentWide(table) || agentWide(backup);
    const std::string sql = "INSERT INTO " + backup + " (" + cols + ") SELECT " + cols + " FROM " +
                            table + " WHERE kjywrbm = ?" + (wide ? "" : " AND wysbh = ?");
    const bool ok = wide ? run(m_con.get(), sql, {kjywrbm})
                         : run(m_con.get(), sql, {kjywrbm, wysbh});
    return ok || fail(Err, text);
}

bool TZcxz::DeleteRowsByWysbh(const std::string &table, const std::string &kjywrbm,
                              const std::string &wysbh, std::string &Err)
{
    return deleteRowsBy(m_con.get(), table, "wysbh", kjywrbm, wysbh) ||
           fail(Err, "删除" + table + "数据时出错！");
}

bool TZcxz::DeleteRowsByMonth(const std::string &table, const std::string &kjywrbm,
                              const std::string &month, std::string &Err)
{
    return deleteRowsBy(m_con.get(), table, "zcyf", kjywrbm, month) ||
           fail(Err, "删除" + table + "数据时出错！");
}

// ---- Block copies ------------------------------------------------------------------------

bool TZcxz::copyInBlocks(const std::string &source, const std::string &copySql,
                         const char *keyColumn, const std::string &kjywrbm, const std::string &key,
                         std::string &Err)
{
    const std::string text = "复制" + source + "数据时出错！";
    // The upper bound of each block, the greatest id of the next giBlock rows above the last,
    // from one pass over the rows' ids in order: a query per bound may walk the key's rows from
    // the first again each time. The first block starts just below the first row: the key's
    // rows deleted before it (a copy back replaces them) stay in MariaDB's index until the
    // server purges them, and a range from 0 would take them in its estimate and have the
    // server walk every row of the key for that block.
    const long long block = blockSize();
    std::vector<long long> bounds;
    long long lower = 0;
    try {
        conduit::Cursor q = m_con->cursor("SELECT id FROM " + source + " WHERE kjywrbm = ? AND " +
                                              keyColumn + " = ? ORDER BY id",
                                          {kjywrbm, key});
        long long rows = 0, last = 0;
        for (; !q.eof(); q.next()) {
            last = q.field(0).toInt(0);
            if (rows == 0)
                lower = last - 1;
            if (++rows % block == 0)
                bounds.push_back(last);
        }
        if (rows % block != 0)
            bounds.push_back(last);
    } catch (const std::exception &) {
        return fail(Err, text);
    }
    const std::string copy = copySql + BlockRangeSql(m_con->dialect());
    for (const long long upper : bounds) {
        if (!run(m_con.get(), copy, {kjywrbm, key, lower, upper}))
            return fail(Err, text);
        lower = upper;
    }
    return true;
}

bool TZcxz::CopyRowsByMonth(const std::string &source, const std::string &target,
                            const std::string &kjywrbm, const std::string &month, std::string &Err,
                            bool inBlocks)
{
    long long count = 0;
    if (!countRowsBy(m_con.get(), source, target, "zcyf", kjywrbm, month, count))
        return fail(Err, "查询" + source + "记录总数出错！");
    if (count == 0)
        return true;
    const std::string copy = MonthCopySql(m_con->dialect(), source, target);
    if (copy.empty())
        return fail(Err, "复制" + source + "数据时出错！");
    if (!inBlocks)
        return run(m_con.get(), copy, {kjywrbm, month}) ||
               fail(Err, "复制" + source + "数据时出错！");
    return copyInBlocks(source, copy, "zcyf", kjywrbm, month, Err);
}

bool TZcxz::CopyRowsByWysbh(const std::string &source, const std::string &target,
                            const std::string &kjywrbm, const std::string &wysbh, std::string &Err)
{
    long long count = 0;
    if (!countRowsBy(m_con.get(), source, target, "wysbh", kjywrbm, wysbh, count))
        return fail(Err, "查询" + source + "记录总数出错！");
    if (count == 0)
        return true;
    return copyInBlocks(source, ReportCopySql(m_con->dialect(), source, target), "wysbh", kjywrbm,
                        wysbh, Err);
}

// ---- Cancel and clearing -----------------------------------------------------------------

TZcxz::Lookup TZcxz::findCancel(const std::string &kjywrbm, const std::string &sbyf, int SBLX,
                                int CBBZ, std::string &wysbh, std::string &Err)
{
    Query q;
    if (CBBZ == kCbbzSelfCheck) {
        if (!open(m_con.get(),
                  "SELECT max(wysbh) AS max_wysbh FROM sbzb WHERE kjywrbm = ? AND sbyf = ? AND "
                  "sbbz = ?",
                  {kjywrbm, sbyf, 0}, q)) {
            Err = kLookupFailed;
            return Lookup::Failed;
        }
        if (q.eof())
            return Lookup::Nothing;
        wysbh = q.field("max_wysbh").toString();
        return Lookup::Found;
    }
    if (SBLX != kSblxCorrection && !(SBLX == kSblxNormal && CBBZ == kCbbzNormal))
        return Lookup::Nothing;
    // A month within or before the back-entry range is left as it is.
    if (!open(m_con.get(), "SELECT 1 FROM blxxb WHERE kjywrbm = ? AND blzzyf >= ?", {kjywrbm, sbyf},
              q)) {
        Err = kRangeLookupFailed;
        return Lookup::Failed;
    }
    if (!q.eof())
        return Lookup::Nothing;
    if (!open(m_con.get(),
              "SELECT wysbh FROM sbzb WHERE kjywrbm = ? AND sbyf = ? AND sblx = ? AND sbbz = ? "
              "ORDER BY wysbh DESC",
              {kjywrbm, sbyf, SBLX, 0}, q)) {
        Err = kLookupFailed;
        return Lookup::Failed;
    }
    if (q.eof())
        return Lookup::Nothing;
    wysbh = q.field("wysbh").toString();
    return Lookup::Found;
}

bool TZcxz::FindCancelWysbh(const std::string &kjywrbm, const std::string &sbyf, int SBLX, int CBBZ,
                            std::string &wysbh, std::string &Err)
{
    return findCancel(kjywrbm, sbyf, SBLX, CBBZ, wysbh, Err) == Lookup::Found;
}

bool TZcxz::CancelDeclaration(const std::string &kjywrbm, const std::string &sdyf,
                              const std::string &sbyf, int SBLX, int CBBZ, std::string &Err)
{
    std::string wysbh;
    switch (findCancel(kjywrbm, sbyf, SBLX, CBBZ, wysbh, Err)) {
    case Lookup::Failed: return false;
    case Lookup::Nothing: return true;
    case Lookup::Found: break;
    }
    // The income months whose taxpayer rows the work marked: a correction's is its declaration
    // month; a self-check's the one given, or without one every self-check month still open in
    // the declaration month (the start-up's cancel).
    std::vector<std::string> months;
    if (CBBZ == kCbbzSelfCheck) {
        if (!sdyf.empty())
            months.push_back(sdyf);
        else if (!openSelfCheckMonths(kjywrbm, sbyf, months))
            return fail(Err, "查询sbfb数据出错！");
    } else if (SBLX == kSblxCorrection) {
        months.push_back(sbyf);
    }
    // Whether the declaration was prepared while a self-check being cancelled was open: the
    // lines it had before are kept in kjsdsbgbbg, and come back once no self-check is left open,
    // with the file list as it was before the first of them started (kept in sbcbbg) for the
    // file types their work lists.
    bool prepared = false;
    if (CBBZ == kCbbzSelfCheck && !wysbh.empty())
        for (const std::string &month : months) {
            Query q;
            if (!open(m_con.get(),
                      "SELECT count(*) AS count1 FROM sbfb WHERE kjywrbm = ? AND sbyf = ? AND "
                      "sdyf = ? AND sbzt = ? AND wysbh = ?",
                      {kjywrbm, sbyf, month, 0, wysbh}, q))
                return fail(Err, "查询sbfb数据出错！");
            prepared = prepared || (!q.eof() && q.field("count1").toInt(0) > 0);
        }
    return inTransaction(Err, [&] {
        if (SBLX == kSblxCorrection) {
            for (const char *t : {"fkb", "kjywrxxb", "cztfyjseb"})
                if (!RestoreSummaryTable(t, kjywrbm, wysbh, SBLX, CBBZ, Err))
                    return false;
            // A correction started before its income months were saved leaves them as they are.
            long long saved = 0;
            if (!countRowsBy(m_con.get(), "sbfbbg", "sbfb", "wysbh", kjywrbm, wysbh, saved))
                return fail(Err, "查询sbfbbg记录总数出错！");
            if (saved > 0 && !RestoreSummaryTable("sbfb", kjywrbm, wysbh, SBLX, CBBZ, Err))
                return false;
        }
        for (const char *t : {"sbzb", "sbcb"})
            if (!RestoreSummaryTable(t, kjywrbm, wysbh, SBLX, CBBZ, Err))
                return false;
        for (const std::string &month : months)
            for (const char *t : {"wjryjcxxb", "nsrjcxxzb"})
                if (!RestorePayerTable(t, kjywrbm, month, SBLX, CBBZ, Err))
                    return false;
        for (int i = kFirstDetail; i <= kLastDetail; ++i)
            if (!RestoreDetailTable(kSaved[i].name, kjywrbm, sdyf, sbyf, SBLX, CBBZ, Err,
                                    kSaved[i].copy == Copy::ByMonthInBlocks))
                return false;
        if (!RestoreReportTable(kjywrbm, wysbh, sdyf, SBLX, CBBZ, Err))
            return false;
        if (CBBZ == kCbbzSelfCheck)
            for (const std::string &month : months)
                if (!DeleteSelfCheckMonth(kjywrbm, sbyf, month, Err))
                    return false;
        if (CBBZ == kCbbzSelfCheck && !wysbh.empty()) {
            std::vector<std::string> left;
            if (!openSelfCheckMonths(kjywrbm, sbyf, left))
                return fail(Err, "查询sbfb数据出错！");
            if (left.empty() && prepared && !restoreReportLines(*this, kjywrbm, wysbh, Err))
                return false;
            if (left.empty() && !restoreKeptFileList(kjywrbm, wysbh, Err))
                return false;
        }
        return true;
    });
}

bool TZcxz::restoreKeptFileList(const std::string &kjywrbm, const std::string &wysbh,
                                std::string &Err)
{
    // A self-check started before the list was kept leaves it as it is; a declaration the
    // cancel removed needs none.
    long long kept = 0, declared = 0;
    if (!countRowsBy(m_con.get(), "sbcbbg", "sbcb", "wysbh", kjywrbm, wysbh, kept) ||
        !countRowsBy(m_con.get(), "sbzb", "sbzb", "wysbh", kjywrbm, wysbh, declared))
        return fail(Err, "查询sbcbbg记录总数出错！");
    if (kept == 0)
        return true;
    if (declared == 0)
        return DeleteSummaryRows("sbcbbg", kjywrbm, wysbh, Err);
    // The file types a self-check's work lists go back to what was kept; a mark of any other
    // (the agent's file, marked by the start-up meanwhile) is another step's and stays.
    const std::string ofTheWork = " WHERE kjywrbm = ? AND wysbh = ? AND lbid IN (?, ?, ?)";
    const Params params{kjywrbm, wysbh, kLbidTaxpayers, kLbidReport, kLbidForeign};
    std::string cols;
    if (!run(m_con.get(), "DELETE FROM sbcb" + ofTheWork, params))
        return fail(Err, "删除sbcb的申报记录出错！");
    if (!wholeRowColumns(m_con.get(), "sbcb", cols) ||
        !run(m_con.get(),
             "INSERT INTO sbcb (" + cols + ") SELECT " + cols + " FROM sbcbbg" + ofTheWork, params))
        return fail(Err, "恢复sbcb的申报记录出错！");
    return DeleteSummaryRows("sbcbbg", kjywrbm, wysbh, Err);
}

bool TZcxz::openSelfCheckMonths(const std::string &kjywrbm, const std::string &sbyf,
                                std::vector<std::string> &months)
{
    Query q;
    if (!open(m_con.get(),
              "SELECT DISTINCT sdyf FROM sbfb WHERE kjywrbm = ? AND sbyf = ? AND sbzt = ? AND "
              "sdyf < ? ORDER BY sdyf",
              {kjywrbm, sbyf, 0, sbyf}, q))
        return false;
    for (const auto &row : q.rows())
        months.push_back(row[0].toString());
    return true;
}

bool TZcxz::ClearUndeclaredMonth(const std::string &kjywrbm, const std::string &sdyf,
                                 const std::string &sbyf, int SBLX, int CBBZ, std::string &Err)
{
    std::string wysbh;
    switch (findCancel(kjywrbm, sbyf, SBLX, CBBZ, wysbh, Err)) {
    case Lookup::Failed: return false;
    case Lookup::Nothing: return true;
    case Lookup::Found: break;
    }
    m_info(kClearNotice);
    return inTransaction(Err, [&] {
        for (const char *t : {"sbzb", "sbcb"})
            if (!RestoreSummaryTable(t, kjywrbm, wysbh, SBLX, CBBZ, Err))
                return false;
        if (!DeleteSelfCheckMonth(kjywrbm, sbyf, sdyf, Err) ||
            !RestoreSummaryTable("fkb", kjywrbm, wysbh, SBLX, CBBZ, Err))
            return false;
        for (int i = kFirstDetail; i <= kLastDetail; ++i)
            if (!RestoreDetailTable(kSaved[i].name, kjywrbm, sdyf, sbyf, SBLX, CBBZ, Err,
                                    kSaved[i].copy == Copy::ByMonthInBlocks))
                return false;
        return RestoreReportTable(kjywrbm, wysbh, sdyf, SBLX, CBBZ, Err);
    });
}

bool TZcxz::RestoreSummaryTable(const std::string &table, const std::string &kjywrbm,
                                const std::string &wysbh, int SBLX, int CBBZ, std::string &Err)
{
    const std::string t = text::lowerAscii(table);
    const std::string deleteText = "删除" + table + "的申报记录出错！";
    if (!plainName(t))
        return fail(Err, deleteText);
    const bool wide = agentWide(t);
    if (CBBZ == kCbbzSelfCheck) {
        if (wide)
            return true;
        if ((t == "sbzb" || t == "sbcb") &&
            (SBLX == kSblxNormal ||
             (SBLX == kSblxSelfCheck && CountDeclarationMonths(kjywrbm, wysbh) != 1)))
            return true;
        if (!run(m_con.get(), deleteFrom(m_con.get(), t) + " WHERE kjywrbm = ? AND wysbh = ?",
                 {kjywrbm, wysbh}))
            return fail(Err, deleteText);
    }
    if (SBLX == kSblxCorrection) {
        const std::string where = wide ? " WHERE kjywrbm = ?" : " WHERE kjywrbm = ? AND wysbh = ?";
        const Params params = wide ? Params{kjywrbm} : Params{kjywrbm, wysbh};
        if (!run(m_con.get(), (wide ? "DELETE FROM " + t : deleteFrom(m_con.get(), t)) + where, params))
            return fail(Err, deleteText);
        std::string cols;
        if (!wholeRowColumns(m_con.get(), t, cols) ||
            !run(m_con.get(),
                 "INSERT INTO " + t + " (" + cols + ") SELECT " + cols + " FROM " + t + "bg" + where,
                 params))
            return fail(Err, "恢复" + table + "的申报记录出错！");
        if (!run(m_con.get(), "DELETE FROM " + t + "bg" + where, params))
            return fail(Err, "删除" + table + "bg" + "的记录出错！");
    } else if (SBLX == kSblxNormal && CBBZ == kCbbzNormal && !wide) {
        if (!run(m_con.get(), deleteFrom(m_con.get(), t) + " WHERE kjywrbm = ? AND wysbh = ?",
                 {kjywrbm, wysbh}))
            return fail(Err, deleteText);
    }
    return true;
}

namespace {

// The identity a person's income rows carry: name, document and, where a table keeps them,
// staff number and nationality.
struct RowPerson
{
    Variant xm, zzlx, zzhm, gh, gj;
};

RowPerson rowPerson(const Query &q, const std::string &prefix)
{
    return {q.field(prefix + "xm"), q.field(prefix + "zzlx"), q.field(prefix + "zzhm"),
            q.field(prefix + "gh"), q.field(prefix + "gj")};
}

bool samePerson(const RowPerson &a, const RowPerson &b)
{
    const auto same = [](const Variant &x, const Variant &y) {
        return x.isNull() == y.isNull() && x.toString() == y.toString();
    };
    return same(a.xm, b.xm) && same(a.zzlx, b.zzlx) && same(a.zzhm, b.zzhm) && same(a.gh, b.gh) &&
           same(a.gj, b.gj);
}

bool hasColumn(const conduit::TableDef &def, const char *name)
{
    return std::any_of(def.columns.begin(), def.columns.end(),
                       [&](const conduit::ColumnDef &c) { return c.name == name; });
}

// A correction's new taxpayer versions of income month sdyf took the rows of the months after
// it that were not declared yet with them (the person's name, document, staff number and
// nationality): those rows take the person as he was again, as the superseded row each version
// names (yid) has him, up to the version's last month. Months declared meanwhile keep theirs.
bool personRowsBack(conduit::Connection *con, const std::string &kjywrbm, const std::string &sdyf,
                    std::string &Err)
{
    // The versions that start in the month read through the index of rows by first month.
    Query changed, current;
    if (!open(con,
              "SELECT n.xm, n.zzlx, n.zzhm, n.gh, n.gj, n.bdyf, k.xm AS k_xm, k.zzlx AS k_zzlx, "
              "k.zzhm AS k_zzhm, k.gh AS k_gh, k.gj AS k_gj FROM nsrjcxxzb n" +
                  conduit::indexHint(con->dialect(), "IX_NSRJCXXZB_SDYF") +
                  " JOIN nsrjcxxzb k ON "
              "k.id = n.yid AND k.kjywrbm = n.kjywrbm WHERE n.kjywrbm = ? AND n.dqyf = ? AND "
              "n.sdyf = ? AND n.cbbz = ? AND COALESCE(n.ybdyf, '') = '' AND n.yid > 0",
              {kjywrbm, sdyf, sdyf, kCbbzNormal}, changed))
        return fail(Err, "查询nsrjcxxzb数据出错！");
    if (changed.eof())
        return true;
    // The later months' current declarations (the greatest number of each): a sent one's rows
    // are declared.
    if (!open(con,
              "SELECT s.sbyf FROM sbzb s WHERE s.kjywrbm = ? AND s.sbyf > ? AND s.sbbz = 1 AND "
              "s.wysbh = (SELECT max(c.wysbh) FROM sbzb c WHERE c.kjywrbm = s.kjywrbm AND "
              "c.sbyf = s.sbyf)",
              {kjywrbm, sdyf}, current))
        return fail(Err, "查询sbzb数据出错！");
    Params declared;
    std::string notDeclared;
    for (; !current.eof(); current.next()) {
        notDeclared += declared.empty() ? " AND zcyf NOT IN (?" : ", ?";
        declared.push_back(current.field(0));
    }
    if (!declared.empty())
        notDeclared += ")";
    for (; !changed.eof(); changed.next()) {
        const RowPerson is = rowPerson(changed, ""), was = rowPerson(changed, "k_");
        if (samePerson(is, was))
            continue;
        for (int i = kFirstDetail; i <= kLastDetail; ++i) {
            const std::string table = kSaved[i].name;
            const conduit::TableDef *def = builtInCatalogue().table(text::upperAscii(table));
            if (!def || !hasColumn(*def, "FFYF") || !hasColumn(*def, "XM"))
                continue;
            std::string sets = "xm = ?, zzlx = ?, zzhm = ?";
            Params params{was.xm, was.zzlx, was.zzhm};
            if (hasColumn(*def, "GH")) {
                sets += ", gh = ?";
                params.push_back(was.gh);
            }
            if (hasColumn(*def, "GJ")) {
                sets += ", gj = ?";
                params.push_back(was.gj);
            }
            params.insert(params.end(), {is.zzhm, is.zzlx, Variant(kjywrbm), Variant(sdyf),
                                         changed.field("bdyf")});
            params.insert(params.end(), declared.begin(), declared.end());
            // Through the person's index, which MariaDB would otherwise weigh anew each time.
            if (!run(con,
                     "UPDATE " + table +
                         conduit::indexHint(con->dialect(), "IX_" + def->name + "_ZZHM") +
                         " SET " + sets +
                         ", gxcs = COALESCE(gxcs, 0) + 1 WHERE zzhm = ? AND zzlx = ? AND "
                         "kjywrbm = ? AND ffyf > ? AND ffyf <= ?" + notDeclared,
                     params))
                return fail(Err, "恢复" + table + "数据出错！");
        }
    }
    return true;
}

} // namespace

bool TZcxz::RestorePayerTable(const std::string &table, const std::string &kjywrbm,
                              const std::string &sdyf, int SBLX, int CBBZ, std::string &Err)
{
    const std::string deleteText = "删除" + table + "数据出错！";
    const std::string restoreText = "恢复" + table + "数据出错！";
    const std::string queryText = "查询" + table + "数据出错！";
    if (!plainName(table))
        return fail(Err, deleteText);
    const bool selfCheck = CBBZ == kCbbzSelfCheck;
    if ((!selfCheck && SBLX != kSblxCorrection) || sdyf.empty())
        return true;
    conduit::Connection *con = m_con.get();
    if (!selfCheck && text::lowerAscii(table) == "nsrjcxxzb" &&
        !personRowsBack(con, kjywrbm, sdyf, Err))
        return false;
    // The versions and taxpayers the work made in its month (a self-check's carry cbbz 2).
    if (!run(con,
             "DELETE FROM " + table +
                 " WHERE kjywrbm = ? AND dqyf = ? AND sdyf = ? AND cbbz = ? AND "
                 "COALESCE(ybdyf, '') = ''",
             {kjywrbm, sdyf, sdyf, selfCheck ? kCbbzSelfCheck : kCbbzNormal}))
        return fail(Err, deleteText);

    // Each row the work superseded gets its own end month back: a correction's the one it kept,
    // a self-check's its month joined to the copy that kept the months after it. Then it joins
    // the part before the work's month it was cut from, so the taxpayer's row is one again.
    Query kept, later;
    if (!open(con,
              "SELECT * FROM " + table +
                  " WHERE kjywrbm = ? AND dqyf = ? AND bdyf = ? AND COALESCE(ybdyf, '') <> '' "
                  "ORDER BY id",
              {kjywrbm, sdyf, kSuperseded}, kept) ||
        (selfCheck &&
         !open(con,
               "SELECT * FROM " + table +
                   " WHERE kjywrbm = ? AND dqyf = ? AND sdyf = ? AND bdyf <> ? AND "
                   "COALESCE(ybdyf, '') = '' ORDER BY id",
               {kjywrbm, sdyf, shiftMonth(sdyf, 1), kSuperseded}, later)))
        return fail(Err, queryText);
    const int id = kept.fieldIndex("id"), end = kept.fieldIndex("bdyf"),
              ownEnd = kept.fieldIndex("ybdyf"), first = kept.fieldIndex("sdyf"),
              zzlx = kept.fieldIndex("zzlx"), zzhm = kept.fieldIndex("zzhm");
    if (id < 0 || end < 0 || ownEnd < 0 || first < 0 || zzlx < 0 || zzhm < 0)
        return fail(Err, queryText);
    // A row is joined with rows of its own person only: each is looked for among those.
    std::unordered_map<std::string, std::vector<std::size_t>> laterOf;
    for (std::size_t i = 0; i < later.rows().size(); ++i)
        laterOf[personKey(later.rows()[i], zzlx, zzhm)].push_back(i);
    std::vector<bool> joined(later.rows().size(), false);
    for (const Query::Row row : kept.rows()) {
        std::string until = selfCheck ? sdyf : row[ownEnd].toString();
        for (const std::size_t i : laterOf[personKey(row, zzlx, zzhm)]) {
            const Query::Row copy = later.rows()[i];
            if (joined[i] || !sameContent(kept, row, copy))
                continue;
            joined[i] = true;
            until = copy[end].toString();
            if (!run(con, "DELETE FROM " + table + " WHERE id = ?", {copy[id]}))
                return fail(Err, deleteText);
            break;
        }
        std::string sql = "SELECT * FROM " + table + " WHERE kjywrbm = ?";
        Params params{kjywrbm};
        matchValue(sql, params, "zzlx", row[zzlx]);
        matchValue(sql, params, "zzhm", row[zzhm]);
        sql += " AND bdyf = ? AND COALESCE(dqyf, '') = '' AND COALESCE(ybdyf, '') = '' ORDER BY id";
        params.emplace_back(shiftMonth(row[first].toString(), -1));
        Query before;
        if (!open(con, sql, params, before))
            return fail(Err, queryText);
        std::int64_t head = 0;
        for (const Query::Row part : before.rows())
            if (sameContent(kept, row, part)) {
                head = part[id].toInt();
                break;
            }
        const bool ok =
            head ? run(con, "UPDATE " + table + " SET bdyf = ? WHERE id = ?", {until, head}) &&
                       run(con, "DELETE FROM " + table + " WHERE id = ?", {row[id]})
                 : run(con, "UPDATE " + table + " SET bdyf = ?, ybdyf = ?, dqyf = ? WHERE id = ?",
                       {until, "", "", row[id]});
        if (!ok)
            return fail(Err, restoreText);
    }
    // What keeps the work's mark now are copies of a self-check changed since: they stay.
    if (!run(con,
             "UPDATE " + table +
                 " SET dqyf = ? WHERE kjywrbm = ? AND dqyf = ? AND COALESCE(ybdyf, '') = ''",
             {"", kjywrbm, sdyf}))
        return fail(Err, restoreText);
    return true;
}

bool TZcxz::RestoreDetailTable(const std::string &table, const std::string &kjywrbm,
                               const std::string &sdyf, const std::string &sbyf, int SBLX, int CBBZ,
                               std::string &Err, bool inBlocks)
{
    if (CBBZ == kCbbzSelfCheck) {
        const std::string text = "删除" + table + "的自查申报记录出错！";
        if (!plainName(table))
            return fail(Err, text);
        std::string sql = "DELETE FROM " + table + " WHERE kjywrbm = ? AND zcyf = ? AND cbbz = ?";
        Params params{kjywrbm, sbyf, kCbbzSelfCheck};
        if (!sdyf.empty()) {
            // The self-check rows of an income month end on its last day; the special
            // industries' annual rows on 31 December of the year before.
            DateTime end;
            try {
                end = LastDayOfMonth(sdyf);
            } catch (const std::invalid_argument &) {
                return fail(Err, text);
            }
            if (text::lowerAscii(table) == "tshygzxjb")
                end = DateTime::fromDate(end.year() - 1, 12, 31);
            sql += " AND zzrq = ?";
            params.emplace_back(end);
        }
        if (!run(m_con.get(), sql, params))
            return fail(Err, text);
    }
    if (SBLX == kSblxCorrection) {
        switch (restoreChanged(m_con.get(), table, "zcyf", kjywrbm, sbyf, blockSize(), Err)) {
        case Restored::Done: return true;
        case Restored::Failed: return false;
        case Restored::NotExact: break;
        }
        return DeleteRowsByMonth(table, kjywrbm, sbyf, Err) &&
               CopyRowsByMonth(table + "bg", table, kjywrbm, sbyf, Err, inBlocks) &&
               DeleteRowsByMonth(table + "bg", kjywrbm, sbyf, Err);
    }
    if (SBLX == kSblxNormal && CBBZ == kCbbzNormal)
        return DeleteRowsByMonth(table, kjywrbm, sbyf, Err);
    return true;
}

bool TZcxz::RestoreReportTable(const std::string &kjywrbm, const std::string &wysbh,
                               const std::string &sdyf, int SBLX, int CBBZ, std::string &Err)
{
    if (CBBZ == kCbbzSelfCheck) {
        std::string sql = "DELETE FROM kjsdsbgb WHERE kjywrbm = ? AND wysbh = ? AND bs = ?";
        Params params{kjywrbm, wysbh, 2};
        if (!sdyf.empty()) {
            sql += " AND ffyf = ?";
            params.emplace_back(sdyf);
        }
        if (!run(m_con.get(), sql, params))
            return fail(Err, "删除kjsdsbgb的自查申报记录出错！");
    }
    if (SBLX == kSblxCorrection)
        return restoreReportLines(*this, kjywrbm, wysbh, Err);
    if (SBLX == kSblxNormal && CBBZ == kCbbzNormal)
        return DeleteRowsByWysbh("kjsdsbgb", kjywrbm, wysbh, Err);
    return true;
}

bool TZcxz::DeleteSelfCheckMonth(const std::string &kjywrbm, const std::string &sbyf,
                                 const std::string &sdyf, std::string &Err)
{
    return run(m_con.get(),
               "DELETE FROM sbfb WHERE kjywrbm = ? AND sbyf = ? AND sdyf = ? AND sbzt = ?",
               {kjywrbm, sbyf, sdyf, 0}) ||
           fail(Err, "删除sbfb出错！");
}

} // namespace qelv::wisterly
