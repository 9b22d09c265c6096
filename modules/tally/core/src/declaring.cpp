#include "qelv/tally/declaring.h"

#include "rowcopy.h"

#include "qelv/conduit/database.h"
#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/core/globalunit.h"
#include "qelv/tally/reports.h"
#include "qelv/tolvar/declstate.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qelv::tally {

namespace {

// The declaration's report lines as a statement names them: through the declaration's index.
std::string declarationLines(const conduit::Connection &con)
{
    return "kjsdsbgb" + conduit::indexHint(con.dialect(), "IX_KJSDSBGB_WYSBH");
}

// A detail table's rows under alias d, read by the month they are filed with in the order of
// their ids: on MariaDB through the month's index, named, whose entries stand in that order, so
// that no other index's range is sorted.
std::string monthRows(const conduit::Connection &con, const ReportKind &kind)
{
    return kind.table + " d" + conduit::indexHint(con.dialect(), MonthIndex(kind));
}

std::set<std::string> columnsOf(conduit::Connection &con, const std::string &table)
{
    std::set<std::string> out;
    for (std::string c : con.columns(table)) {
        std::transform(c.begin(), c.end(), c.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        out.insert(c);
    }
    return out;
}

// A date column of a detail row, else the day of the income month it stands for.
Variant dateOr(const Variant &v, const std::string &ffyf, bool last)
{
    if (!v.isNullOrEmpty())
        return v;
    if (!IsMonth(ffyf))
        return Variant::null();
    return Variant((last ? GetLastDay(ffyf) : GetFirstDay(ffyf)).datePart());
}

// The rows of a detail table a declaration of month sbyf files: all rows of the month, or its
// self-check rows alone for a self-check's own declaration.
std::string filedRows(bool selfCheckOnly)
{
    return selfCheckOnly ? " WHERE kjywrbm = ? AND zcyf = ? AND cbbz = 2"
                         : " WHERE kjywrbm = ? AND zcyf = ?";
}

// The hint naming a detail table's person index (its unique key), where the table has it: the
// start-up's upgrade leaves the key out while stored rows break it, and then the month's index is
// named. The table's indexes are asked for only where a hint names one.
std::string personIndexHint(conduit::Connection &con, const ReportKind &kind)
{
    const std::string table = text::upperAscii(kind.table);
    const std::string key = "UX_" + table + "_NSR";
    if (conduit::indexHint(con.dialect(), key).empty())
        return {};
    const std::vector<std::string> indexes = con.indexes(table);
    const bool made = std::any_of(indexes.begin(), indexes.end(), [&](const std::string &name) {
        return text::sameTextAscii(name, key);
    });
    return conduit::indexHint(con.dialect(), made ? key : MonthIndex(kind));
}

// Why a row of the detail table cannot be declared: its person is not a taxpayer valid in the
// row's month (the bureau's check of the declaration, told in the operator's words); empty when
// every row can. The rows are read from their person index alone, which holds every column the
// check needs (without it, from the month's index and the rows); the name of the first row found
// is read by its id.
std::string invalidPerson(conduit::Connection &con, const ReportKind &kind,
                          const std::string &agent, const std::string &sbyf, bool selfCheckOnly)
{
    const conduit::Query q = con.query(
        "SELECT d.id, d.zzhm, d.ffyf FROM " + kind.table + " d" + personIndexHint(con, kind) +
            filedRows(selfCheckOnly) +
            " AND NOT EXISTS (SELECT 1 FROM nsrjcxxzb n WHERE n.kjywrbm = d.kjywrbm AND n.zzlx = "
            "d.zzlx AND n.zzhm = d.zzhm AND n.sdyf <= d.ffyf AND n.bdyf >= d.ffyf) "
            "ORDER BY d.ffyf, d.id",
        {agent, sbyf});
    if (q.eof())
        return {};
    const Variant xm = con.query("SELECT xm FROM " + kind.table + " WHERE id = ?", {q.field("id")})
                           .field("xm");
    return "纳税人[" + xm.toString() + "]（证照号码" + q.field("zzhm").toString() + "）在" +
           MonthText(q.field("ffyf").toString()) + "不是有效的纳税人，不能申报其" + kind.caption +
           "！请在纳税人信息中恢复该纳税人，或在" + kind.caption + "中删除该纳税人的行。";
}

// The report lines a declaration had when its preparation began, each found again by its
// person, income month, item and kind (most often with the rows unchanged: the upload prepares
// the month again right before it builds the files). A line the preparation makes that stands
// as a found line of its own is kept; otherwise a found line of its person, month and item takes
// its figures in place; a line without one is written. Found lines left over at the end are
// deleted. The lines come out as a preparation from none writes them, their ids and order apart.
class FoundLines
{
public:
    // refiled: null to find all the declaration's lines. A correction's: only the lines of
    // ordinary rows (bs 0) and those of these income months are found; its other lines (the
    // self-check lines it was accepted with) stay as they are and are counted in kept().
    FoundLines(conduit::Connection &con, const std::string &agent, const std::string &wysbh,
               const std::set<std::string> *refiled)
        : m_con(con)
        , m_agent(agent)
        , m_wysbh(wysbh)
    {
        conduit::Cursor q = con.cursor("SELECT * FROM " + declarationLines(con) +
                                           " WHERE kjywrbm = ? AND wysbh = ? ORDER BY id",
                                       {agent, wysbh});
        const int id = q.requireField("id");
        for (int i = 0; i < q.fieldCount(); ++i)
            if (i != id)
                m_columns.push_back(text::lowerAscii(q.fieldName(i)));
        for (const char *name : kKey)
            m_key.push_back(column(name));
        const int bs = column("bs"), ffyf = column("ffyf"), tax = column("sjynse");
        m_values.resize(m_columns.size());
        for (; !q.eof(); q.next()) {
            for (int i = 0, at = 0; i < q.fieldCount(); ++i)
                if (i != id)
                    m_values[static_cast<std::size_t>(at++)] = &q.field(i);
            if (refiled && !refiledLine(bs, ffyf, *refiled)) {
                ++m_kept.lines;
                if (tax >= 0)
                    m_kept.tax += m_values[static_cast<std::size_t>(tax)]->toCurrency();
                continue;
            }
            Found f{q.field(id).toInt(), {}, {}, 0};
            // A line of values a line is never written with, or without its key, is never
            // found: it is deleted.
            if (stored(m_values, f.values) && keyOf(f.key)) {
                for (std::size_t c = 0; c < m_values.size() && c < 64; ++c)
                    if (m_values[c]->isNullOrEmpty())
                        f.nulls |= std::uint64_t{1} << c;
            } else {
                f.key.clear();
            }
            m_found.push_back(std::move(f));
        }
        for (std::size_t i = 0; i < m_found.size(); ++i)
            if (!m_found[i].key.empty())
                m_byKey.push_back(i);
        // By key, each key's lines in id order.
        std::stable_sort(m_byKey.begin(), m_byKey.end(), [this](std::size_t a, std::size_t b) {
            return m_found[a].key < m_found[b].key;
        });
        m_used.assign(m_found.size(), false);
        m_left = m_byKey.size();
    }

    // The place of each of a line's columns among the found lines' columns, -1 for one they
    // lack.
    std::vector<int> places(const std::vector<std::string> &names) const
    {
        std::vector<int> out;
        for (const std::string &name : names)
            out.push_back(column(name));
        return out;
    }

    // What becomes of a line (take()): kept as a found line stands, written, or else the id of
    // the found line of its person that takes its figures.
    static constexpr std::int64_t kKept = 0;
    static constexpr std::int64_t kWritten = -1;

    // What becomes of the line, its values in the columns at places.
    std::int64_t take(const std::vector<int> &places, const conduit::Params &line)
    {
        if (m_left == 0)
            return kWritten;
        std::fill(m_values.begin(), m_values.end(), nullptr);
        std::uint64_t filled = 0; // the found columns the line gives values to
        for (std::size_t i = 0; i < places.size(); ++i) {
            if (places[i] < 0)
                return kWritten;
            m_values[static_cast<std::size_t>(places[i])] = &line[i];
            if (places[i] < 64)
                filled |= std::uint64_t{1} << places[i];
        }
        if (!stored(m_values, m_line) || !keyOf(m_lineKey))
            return kWritten;
        const auto [from, to] = std::equal_range(m_byKey.begin(), m_byKey.end(), m_lineKey,
                                                 ByKey{m_found});
        for (auto it = from; it != to; ++it)
            if (!m_used[*it] && m_found[*it].values == m_line) {
                use(*it);
                return kKept;
            }
        // A column the line leaves out holds nothing on a line written anew; past 64 columns
        // (what the masks hold) no line takes another's figures.
        if (m_columns.size() > 64)
            return kWritten;
        const std::uint64_t all = m_columns.size() == 64
                                      ? ~std::uint64_t{0}
                                      : (std::uint64_t{1} << m_columns.size()) - 1;
        for (auto it = from; it != to; ++it)
            if (!m_used[*it] && (m_found[*it].nulls | filled) == all) {
                use(*it);
                return m_found[*it].id;
            }
        return kWritten;
    }

    // How found lines take a line's figures: its columns' values, then the found line's id
    // twice (the key, and the check that it is the line found).
    conduit::RowMatch changes() const
    {
        return {"kjsdsbgb", "id", "id", "kjywrbm = ? AND wysbh = ?", {m_agent, m_wysbh}};
    }

    // Whether every found line is taken: the lines from here on are all written.
    bool exhausted() const { return m_left == 0; }

    // Deletes the found lines not taken, a block of them a statement.
    void finish()
    {
        std::vector<std::int64_t> gone;
        for (std::size_t i = 0; i < m_found.size(); ++i)
            if (!m_used[i])
                gone.push_back(m_found[i].id);
        m_found.clear();
        m_byKey.clear();
        m_left = 0;
        if (gone.empty())
            return;
        constexpr std::size_t kBlock = 500;
        const std::size_t block = std::min(kBlock, gone.size());
        std::string in;
        for (std::size_t i = 0; i < block; ++i)
            in += i ? ", ?" : "?";
        conduit::Statement del = m_con.prepare(
            "DELETE FROM kjsdsbgb WHERE kjywrbm = ? AND wysbh = ? AND id IN (" + in + ")");
        conduit::Params ids;
        for (std::size_t from = 0; from < gone.size(); from += block) {
            ids = {m_agent, m_wysbh};
            for (std::size_t i = from; i < from + block; ++i)
                ids.push_back(i < gone.size() ? Variant(static_cast<long long>(gone[i]))
                                              : Variant::null());
            del.execute(ids);
        }
    }

    // The lines not found (those a correction keeps as they are): their count and tax.
    struct Kept
    {
        int lines = 0;
        Currency tax;
    };
    const Kept &kept() const { return m_kept; }

private:
    struct Found
    {
        std::int64_t id;
        std::string values;  // as stored()
        std::string key;     // as keyOf(); empty for a line never found
        std::uint64_t nulls; // the columns without a value
    };
    // The found lines' places ordered by key, compared with a key.
    struct ByKey
    {
        const std::vector<Found> &found;
        bool operator()(std::size_t a, const std::string &key) const { return found[a].key < key; }
        bool operator()(const std::string &key, std::size_t b) const { return key < found[b].key; }
    };
    // What makes a line the line of one row of a kind.
    static constexpr const char *kKey[] = {"zzlx", "zzhm", "ffyf", "sdxm", "bs"};

    void use(std::size_t at)
    {
        m_used[at] = true;
        --m_left;
    }

    int column(const std::string &name) const
    {
        const auto it = std::find(m_columns.begin(), m_columns.end(), name);
        return it == m_columns.end() ? -1 : static_cast<int>(it - m_columns.begin());
    }

    // Whether a correction writes the line in m_values anew: one of an ordinary row, or of an
    // income month whose self-check rows are filed with it.
    bool refiledLine(int bs, int ffyf, const std::set<std::string> &refiled) const
    {
        if (bs < 0 || m_values[static_cast<std::size_t>(bs)]->toInt() == 0)
            return true;
        return ffyf >= 0 && refiled.count(m_values[static_cast<std::size_t>(ffyf)]->toString()) > 0;
    }

    // The values as one text that is equal for two lines exactly when a database holds the same
    // in each column (a column without a value holds NULL); false for a value of a kind a line
    // does not hold. Numbers and moments go in as their bytes.
    static bool stored(const std::vector<const Variant *> &values, std::string &out)
    {
        out.clear();
        for (const Variant *v : values)
            if (!append(v, out))
                return false;
        return true;
    }
    static bool append(const Variant *v, std::string &out)
    {
        const auto raw = [&out](char kind, const auto &value) {
            out += kind;
            out.append(reinterpret_cast<const char *>(&value), sizeof value);
        };
        if (!v || v->isNullOrEmpty()) {
            out += 'N';
            return true;
        }
        switch (v->type()) {
        case Variant::Type::Text: {
            const std::string &s = *v->get<std::string>();
            raw('T', s.size());
            out += s;
            return true;
        }
        case Variant::Type::Currency: raw('C', v->get<Currency>()->raw()); return true;
        case Variant::Type::Int: raw('I', *v->get<std::int64_t>()); return true;
        case Variant::Type::DateTime: raw('D', v->get<DateTime>()->days()); return true;
        default: return false;
        }
    }

    // The key columns' values in m_values as stored() writes them; false when the line lacks
    // one.
    bool keyOf(std::string &out) const
    {
        out.clear();
        for (const int c : m_key)
            if (c < 0 || !m_values[static_cast<std::size_t>(c)] ||
                !append(m_values[static_cast<std::size_t>(c)], out))
                return false;
        return true;
    }

    conduit::Connection &m_con;
    std::string m_agent, m_wysbh;
    std::vector<std::string> m_columns; // lower case, id left out
    std::vector<int> m_key;             // the places of kKey's columns
    std::vector<Found> m_found;         // in id order
    std::vector<std::size_t> m_byKey;   // the places of the lines that can be found, by key
    std::vector<bool> m_used;
    std::size_t m_left = 0; // lines that can be found, not taken yet
    Kept m_kept;
    std::vector<const Variant *> m_values; // the line at hand, by column
    std::string m_line, m_lineKey;
};

// A report column taken from the detail table's column of the same meaning, and whether a bonus
// row of a person with wage rows leaves it to his wage line (declares 0).
struct SameColumn
{
    const char *report;
    const char *detail;
    bool onWageLine;
};

// The lines of the rows written by one statement, in the rows' order, when no found line is
// left to keep: the values as the row by row copy below makes them. A date the row lacks is the
// first or last day of its income month, set afterwards for the few months that need it.
// Whether a row lacks the declaration's number.
bool insertLines(conduit::Connection &con, const ReportKind &kind, const std::string &agent,
                 const std::string &sbyf, const std::string &wysbh, bool selfCheckOnly,
                 const std::vector<std::string> &names, const std::vector<SameColumn> &same,
                 PreparedDeclaration &out)
{
    const bool sqlite = con.kind() == conduit::DbKind::Sqlite;
    const auto missing = [sqlite](const std::string &column) {
        return "(" + column + " IS NULL" + (sqlite ? " OR " + column + " = '')" : ")");
    };
    const std::string undated = missing("d.qsrq") + " OR " + missing("d.zzrq");
    const conduit::Query filed =
        con.query("SELECT count(*), sum(d.sjynse), sum(CASE WHEN " + undated +
                      " THEN 1 ELSE 0 END), sum(CASE WHEN d.wysbh = ? THEN 0 ELSE 1 END) FROM " +
                      monthRows(con, kind) + filedRows(selfCheckOnly),
                  {wysbh, agent, sbyf});
    out.lines += static_cast<int>(filed.field(0).toInt());
    out.tax += filed.field(1).toCurrency();
    // The income months of rows without a date, and the id of the last line written before.
    std::vector<std::string> months;
    Variant before(0LL);
    if (filed.field(2).toInt() > 0) {
        for (conduit::Cursor q = con.cursor("SELECT DISTINCT d.ffyf FROM " +
                                                monthRows(con, kind) + filedRows(selfCheckOnly) +
                                                " AND (" + undated + ")",
                                            {agent, sbyf});
             !q.eof(); q.next())
            if (const std::string m = q.field(0).toString(); IsMonth(m))
                months.push_back(m);
        const Variant last = con.query("SELECT max(id) FROM kjsdsbgb").field(0);
        if (!last.isNullOrEmpty())
            before = last;
    }

    std::string columns, values = "?, ?, d.xm, d.zzlx, d.zzhm, CASE WHEN d.sdxm IS NULL OR "
                                  "d.sdxm = '' THEN ? ELSE d.sdxm END, COALESCE(d.ffyf, ''), "
                                  "d.qsrq, d.zzrq, d." +
                                  kind.incomeColumn + ", d." + kind.taxableColumn + ", d." +
                                  kind.taxColumn + ", COALESCE(d.cbbz, 0)";
    for (const std::string &name : names)
        columns += (columns.empty() ? "" : ", ") + name;
    for (const SameColumn &c : same)
        values += c.onWageLine ? ", CASE WHEN " + HasWageRows() + " THEN 0 ELSE d." +
                                     std::string(c.detail) + " END"
                               : ", d." + std::string(c.detail);
    con.execute("INSERT INTO kjsdsbgb (" + columns + ") SELECT " + values + " FROM " +
                    monthRows(con, kind) + filedRows(selfCheckOnly) + " ORDER BY d.id",
                {agent, wysbh, kind.item, agent, sbyf});
    // The table's lines, found by their ids: those after the lines before them.
    const std::string lines = "UPDATE kjsdsbgb" + conduit::indexHint(con.dialect(), "PRIMARY");
    const std::string which = " WHERE id > ? AND kjywrbm = ? AND wysbh = ? AND ffyf = ? AND ";
    for (const std::string &m : months) {
        con.execute(lines + " SET qsrq = ?" + which + missing("qsrq"),
                    {Variant(GetFirstDay(m).datePart()), before, agent, wysbh, m});
        con.execute(lines + " SET zzrq = ?" + which + missing("zzrq"),
                    {Variant(GetLastDay(m).datePart()), before, agent, wysbh, m});
    }
    return filed.field(3).toInt() > 0;
}

// The withholding report lines of one detail table's rows filed with the declaration; those
// that stand as found are kept.
void copyLines(conduit::Connection &con, const ReportKind &kind, const std::string &agent,
               const std::string &sbyf, const std::string &wysbh, bool selfCheckOnly,
               FoundLines &found, PreparedDeclaration &out)
{
    const std::set<std::string> has = columnsOf(con, kind.table);
    // Report columns taken as they are when the detail table has them, and those of another
    // name there.
    static const std::pair<const char *, const char *> kSame[] = {
        {"ylbx", "ylbx"},     {"ylobx", "ylobx"},   {"sybx", "sybx"},
        {"zfgjj", "zfgjj"},   {"qtmssd", "qtmssd"}, {"msxmhj", "msxmhj"},
        {"bzssd", "bzssd"},   {"fykcbz", "fykcbz"}, {"yxkcsy", "yxkcsf"},
        {"zykcdjze", "zykcjze"}, {"sl", "sl"},      {"sskcs", "sskcs"},
        {"jmse", "jmse"},     {"sjynse", "sjynse"}};
    // A bonus row shows the month's wage and its exempt items of a person with wage rows: they
    // are declared on his wage line, and his bonus's line carries none of them.
    const bool followsWage = !kind.wageColumn.empty();
    const auto wageFigure = [&](const char *detail) {
        const auto c = std::find_if(kind.columns.begin(), kind.columns.end(),
                                    [&](const ReportColumn &rc) { return rc.name == detail; });
        return followsWage && c != kind.columns.end() &&
               (c->role == ColumnRole::Exempt || c->role == ColumnRole::Total);
    };
    std::vector<std::string> names = {"kjywrbm", "wysbh", "nsrxm", "zzlx", "zzhm",
                                      "sdxm",    "ffyf",  "qsrq",  "zzrq", "sre",
                                      "ynssde",  "ynse",  "bs"};
    std::vector<SameColumn> same;
    for (const auto &[report, detail] : kSame)
        if (has.count(detail)) {
            names.emplace_back(report);
            same.push_back({report, detail, wageFigure(detail)});
        }
    // Rows that carry the number already are left alone; nothing is written when all do.
    const auto number = [&] {
        con.execute("UPDATE " + kind.table + conduit::indexHint(con.dialect(), MonthIndex(kind)) +
                        " SET wysbh = ?" + filedRows(selfCheckOnly) +
                        " AND (wysbh IS NULL OR wysbh <> ?)",
                    {wysbh, agent, sbyf, wysbh});
    };
    if (found.exhausted()) {
        if (insertLines(con, kind, agent, sbyf, wysbh, selfCheckOnly, names, same, out))
            number();
        return;
    }

    // Row by row, each line looked up among the found ones. The fields by position, looked up
    // once. The lines to change or write are held until the rows are read (on MariaDB another
    // statement would first read the rest of them into memory), a block of them at most.
    conduit::Cursor q =
        followsWage
            ? con.cursor("SELECT d.*, CASE WHEN " + HasWageRows() +
                             " THEN 1 ELSE 0 END AS wage_rows FROM " + monthRows(con, kind) +
                             filedRows(selfCheckOnly) + " ORDER BY id",
                         {agent, sbyf})
            : con.cursor("SELECT d.*, 0 AS wage_rows FROM " + monthRows(con, kind) +
                             filedRows(selfCheckOnly) + " ORDER BY id",
                         {agent, sbyf});
    // The field of each column taken, and whether the wage line declares it instead.
    std::vector<std::pair<int, bool>> fields;
    for (const SameColumn &c : same)
        fields.emplace_back(q.requireField(c.detail), c.onWageLine);
    const int xm = q.requireField("xm"), zzlx = q.requireField("zzlx"),
              zzhm = q.requireField("zzhm"), sdxmAt = q.requireField("sdxm"),
              ffyfAt = q.requireField("ffyf"), qsrq = q.requireField("qsrq"),
              zzrq = q.requireField("zzrq"), income = q.requireField(kind.incomeColumn),
              taxable = q.requireField(kind.taxableColumn), tax = q.requireField(kind.taxColumn),
              cbbz = q.requireField("cbbz"), withheld = q.requireField("sjynse"),
              wageRows = q.requireField("wage_rows"), numbered = q.requireField("wysbh");
    const std::vector<int> places = found.places(names);
    conduit::RowChanger changed(con, found.changes(), names, {});
    conduit::RowWriter lines(con, "kjsdsbgb", std::move(names));
    constexpr std::size_t kHeld = 5000;
    std::vector<conduit::Params> changes, writes;
    const auto flush = [&] {
        for (const conduit::Params &c : changes)
            if (!changed.add(c))
                throw conduit::DbError(0, "kjsdsbgb: a line changed meanwhile");
        for (const conduit::Params &w : writes)
            lines.add(w);
        changes.clear();
        writes.clear();
    };
    conduit::Params line;
    bool unnumbered = false;
    for (; !q.eof(); q.next()) {
        unnumbered = unnumbered || q.field(numbered).toString() != wysbh;
        const std::string ffyf = q.field(ffyfAt).toString();
        std::string sdxm = q.field(sdxmAt).toString();
        if (sdxm.empty())
            sdxm = kind.item;
        line = {agent,
                wysbh,
                q.field(xm),
                q.field(zzlx),
                q.field(zzhm),
                sdxm,
                ffyf,
                dateOr(q.field(qsrq), ffyf, false),
                dateOr(q.field(zzrq), ffyf, true),
                q.field(income),
                q.field(taxable),
                q.field(tax),
                q.field(cbbz).toInt()};
        const bool onWageLine = q.field(wageRows).toInt() != 0;
        for (const auto &[at, wage] : fields)
            line.push_back(wage && onWageLine ? Variant(Currency()) : q.field(at));
        out.tax += q.field(withheld).toCurrency();
        ++out.lines;
        const std::int64_t taken = found.take(places, line);
        if (taken == FoundLines::kWritten) {
            writes.push_back(std::move(line));
        } else if (taken != FoundLines::kKept) {
            line.emplace_back(static_cast<long long>(taken));
            line.emplace_back(static_cast<long long>(taken));
            changes.push_back(std::move(line));
        }
        if (changes.size() + writes.size() >= kHeld)
            flush();
    }
    flush();
    if (!changed.flush())
        throw conduit::DbError(0, "kjsdsbgb: a line changed meanwhile");
    lines.flush();
    if (unnumbered)
        number();
}

long long count(conduit::Connection &con, const std::string &sql, const conduit::Params &params)
{
    return con.query(sql, params).field(0).toInt();
}

// The first preparation of the declaration while self-checks of earlier months are open in its
// month keeps the lines it had before them in the report's backup table: a cancel of those
// self-checks brings them back. A self-check's income month carries the declaration's number
// once it was prepared with it.
void keepLinesBeforeSelfChecks(conduit::Connection &con, const std::string &agent,
                               const std::string &sbyf, const std::string &wysbh)
{
    const std::string open = "SELECT count(*) FROM sbfb WHERE kjywrbm = ? AND sbyf = ? AND "
                             "sdyf < ? AND sbzt = 0 AND ";
    if (count(con, open + "(wysbh = '' OR wysbh IS NULL)", {agent, sbyf, sbyf}) == 0 ||
        count(con, open + "wysbh = ?", {agent, sbyf, sbyf, wysbh}) > 0)
        return;
    std::string columns;
    for (const std::string &c : con.columns("kjsdsbgb"))
        if (text::lowerAscii(c) != "id")
            columns += (columns.empty() ? "" : ", ") + c;
    con.execute("DELETE FROM kjsdsbgbbg WHERE kjywrbm = ? AND wysbh = ?", {agent, wysbh});
    con.execute("INSERT INTO kjsdsbgbbg (" + columns + ") SELECT " + columns + " FROM " +
                    declarationLines(con) + " WHERE kjywrbm = ? AND wysbh = ? ORDER BY id",
                {agent, wysbh});
}

} // namespace

bool PrepareMonthDeclaration(conduit::Connection &con, const WorkMonth &work,
                             const std::string &sbyf, PreparedDeclaration &out,
                             std::string &reason)
{
    out = {};
    reason.clear();
    if (!IsMonth(sbyf)) {
        reason = "申报月份[" + sbyf + "]不正确！";
        return false;
    }
    if (!work.backEntry && sbyf > work.accounting) {
        reason = NotDueMonthText(sbyf);
        return false;
    }
    // The month is its own declaration month here.
    WorkMonth month = work;
    month.sdyf = sbyf;
    month.accounting = sbyf;
    month.cbbz = kCbbzNormal;
    try {
        conduit::TransactionScope tx(con);
        // A self-check's own declaration (sblx 2) files its self-check rows alone and no
        // income month of its own.
        Declaration current;
        if (!ReadDeclaration(con, work.agent, sbyf, current))
            throw conduit::DbError(0, "读取申报总表出错！");
        const bool selfCheckOnly = current.selfCheckAlone();
        std::string wysbh;
        if (selfCheckOnly) {
            wysbh = current.wysbh;
            MarkChanged(con, work.agent, wysbh, kLbidReport);
            MarkChanged(con, work.agent, wysbh, kLbidTaxpayers);
        } else {
            wysbh = PrepareDeclaration(con, month, kLbidReport, reason);
            if (wysbh.empty())
                return false;
            PrepareDeclaration(con, month, kLbidTaxpayers, reason);
        }
        for (const ReportKind &kind : ReportKinds())
            if (!kind.perMonth) {
                reason = invalidPerson(con, kind, work.agent, sbyf, selfCheckOnly);
                if (!reason.empty())
                    return false;
            }
        out.wysbh = wysbh;
        out.sbyf = sbyf;
        keepLinesBeforeSelfChecks(con, work.agent, sbyf, wysbh);
        // A correction replaces the accepted declaration whole: the self-check lines it was
        // accepted with go again as they were, their rows being merged into their own months
        // since. Those of a month whose self-check rows are still there are filed anew.
        const bool correction = current.exists && current.sblx == kSblxCorrection;
        std::set<std::string> refiled;
        if (correction)
            for (const ReportKind &kind : ReportKinds())
                if (!kind.perMonth)
                    for (conduit::Cursor q = con.cursor("SELECT DISTINCT d.ffyf FROM " +
                                                            monthRows(con, kind) + filedRows(true),
                                                        {work.agent, sbyf});
                         !q.eof(); q.next())
                        if (!q.field(0).isNull())
                            refiled.insert(q.field(0).toString());
        // The lines that stand as they would be written are kept.
        FoundLines found(con, work.agent, wysbh, correction ? &refiled : nullptr);
        out.lines = found.kept().lines;
        out.tax = found.kept().tax;
        for (const ReportKind &kind : ReportKinds())
            if (!kind.perMonth)
                copyLines(con, kind, work.agent, sbyf, wysbh, selfCheckOnly, found, out);
        found.finish();
        // Income months a self-check attached to the declaration carry its number from now on.
        con.execute("UPDATE sbfb SET wysbh = ? WHERE kjywrbm = ? AND sbyf = ? AND (wysbh = '' OR "
                    "wysbh IS NULL)",
                    {wysbh, work.agent, sbyf});
        // The taxpayer files list the people of the month and those the lines need (the
        // exchange picks them as it builds the files); the taxpayer rows stay as they are. The
        // foreign persons' file goes too when a foreign person is among them.
        if (count(con, tolvar::AnyTaxpayerOfTheDeclaration("wjryjcxxb"),
                  {work.agent, wysbh, work.agent, wysbh, work.agent, wysbh, work.agent, wysbh}) > 0)
            MarkChanged(con, work.agent, wysbh, kLbidForeign);
        tx.commit();
    } catch (const conduit::DbError &e) {
        out = {};
        reason = "生成申报数据出错！" + std::string(e.what());
        return false;
    }
    return true;
}

std::vector<std::string> SelfCheckMonthsSent(conduit::Connection &con, const std::string &agent,
                                             const std::string &sbyf, const Declaration &d)
{
    std::vector<std::string> months = SelfCheckMonthsFiledWith(con, agent, sbyf);
    // A correction keeps the self-check lines of earlier months its month was accepted with.
    // Found among the declaration's own lines: with DISTINCT, SQLite would read the agent's
    // lines of every month through the income-month index instead.
    if (d.exists && d.sblx == kSblxCorrection) {
        for (conduit::Cursor q = con.cursor("SELECT ffyf FROM " + declarationLines(con) +
                                                " WHERE kjywrbm = ? AND wysbh = ? AND "
                                                "COALESCE(bs, 0) <> 0",
                                            {agent, d.wysbh});
             !q.eof(); q.next())
            if (std::string m = q.field(0).toString(); m < sbyf)
                months.push_back(std::move(m));
        std::sort(months.begin(), months.end());
        months.erase(std::unique(months.begin(), months.end()), months.end());
    }
    return months;
}

std::string DeclaringQuestion(conduit::Connection &con, const std::string &agent,
                              const std::string &sbyf, const Declaration &d)
{
    std::string selfChecks;
    for (const std::string &m : SelfCheckMonthsSent(con, agent, sbyf, d))
        selfChecks += (selfChecks.empty() ? "" : "、") + MonthText(m);
    if (d.selfCheckAlone() && !selfChecks.empty())
        return "确定要申报" + selfChecks + "的自查补报数据吗？";
    return "确定要申报" + MonthText(sbyf) +
           (d.exists && d.sblx == kSblxCorrection ? "的修正申报数据" : "的代扣代缴数据") +
           (selfChecks.empty() ? "" : "（含" + selfChecks + "自查补报）") + "吗？";
}

UploadPreparation MonthUploadPreparation(std::shared_ptr<conduit::Connection> con,
                                         const WorkMonth &work, const std::string &sbyf)
{
    return [con = std::move(con), work, sbyf](std::string &wysbh, std::string &reason) {
        try {
            LockAgentBooks(*con, work.agent);
        } catch (const conduit::DbError &e) {
            reason = "生成申报数据出错！" + std::string(e.what());
            return false;
        }
        PreparedDeclaration prepared;
        if (!PrepareMonthDeclaration(*con, work, sbyf, prepared, reason))
            return false;
        wysbh = prepared.wysbh;
        return true;
    };
}

UploadPreparation BackEntryUploadPreparation(std::shared_ptr<conduit::Connection> con,
                                             const WorkMonth &work)
{
    WorkMonth backEntry = work;
    backEntry.backEntry = true;
    return [con = std::move(con), work = backEntry](std::string &wysbh, std::string &reason) {
        std::string numbers;
        try {
            LockAgentBooks(*con, work.agent);
            std::size_t at = 0;
            while (at < wysbh.size()) {
                const std::size_t end = std::min(wysbh.find('\n', at), wysbh.size());
                std::string number = text::trim(std::string_view(wysbh).substr(at, end - at));
                at = end + 1;
                if (number.empty())
                    continue;
                const conduit::Query q =
                    con->query("SELECT sbyf, sbbz FROM sbzb WHERE kjywrbm = ? AND wysbh = ?",
                               {work.agent, number});
                if (!q.eof() && q.field("sbbz").toInt() == 0) {
                    const std::string month = q.field("sbyf").toString();
                    PreparedDeclaration prepared;
                    if (!PrepareMonthDeclaration(*con, work, month, prepared, reason)) {
                        reason = MonthText(month) + "：" + reason;
                        return false;
                    }
                    number = prepared.wysbh;
                }
                numbers += number + "\r\n";
            }
        } catch (const conduit::DbError &e) {
            reason = "生成申报数据出错！" + std::string(e.what());
            return false;
        }
        wysbh = numbers;
        return true;
    };
}

std::vector<DeclarationRow> DeclarationsAwaitingFeedback(conduit::Connection &con,
                                                         const std::string &agent,
                                                         const std::string &sbyf)
{
    return readDeclarationRows(con.query(
        "SELECT wysbh, sbyf, sbbz, sbfk, kkfk FROM sbzb WHERE kjywrbm = ? AND sbyf = ? AND "
        "sbbz = 1 AND COALESCE(sbfk, 0) NOT IN (10, 11, 12) AND (COALESCE(sbfk, 0) <> 3 OR "
        "COALESCE(kkfk, 0) IN (0, 2, 4)) ORDER BY wysbh",
        {agent, sbyf}));
}

std::vector<DeclarationRow> MonthDeclarations(conduit::Connection &con, const std::string &agent,
                                              const std::vector<std::string> &months)
{
    std::vector<DeclarationRow> out;
    std::set<std::string> seen;
    for (const std::string &m : months) {
        if (!seen.insert(m).second)
            continue;
        Declaration d;
        if (ReadDeclaration(con, agent, m, d) && d.exists)
            out.push_back({d.wysbh, m, d.sbbz, d.sbfk, d.kkfk});
    }
    std::sort(out.begin(), out.end(),
              [](const DeclarationRow &a, const DeclarationRow &b) { return a.sbyf < b.sbyf; });
    return out;
}

} // namespace qelv::tally
