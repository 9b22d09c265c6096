#pragma once

// The work a database does for a piece of code, counted rather than timed, so that a test can
// bound how a statement grows with the rows it reads:
//  - SQLite: the virtual-machine steps of every statement run on a connection of this program
//    (sqlite3_stmt_status). A program including this header has every SQLite connection it
//    opens, whoever opens it, report each finished statement's steps.
//  - MariaDB: the rows and index entries the sessions examined around each statement (the
//    database layer's statement watch: the Handler_read_* counters, and the index entries a
//    condition pushed into the index turned away there, which no read counts), temporary
//    tables of sorts and groupings included.
// The counts depend on the data and the plan only. SQLite plans the same every time; MariaDB
// plans by its statistics and its estimates of a range's rows, and both count the rows deleted
// until the server purges them.
//
// StatementWork counts per statement text (with its ? placeholders). A MariaDB join through a
// join buffer reads each table once for work that grows with the product of their rows: such a
// statement is marked (fullJoins: its joins that scanned a table for the rows before it, the
// session's Select_full_join).
//
//   testsupport::StatementWork work(*con);
//   runTheWork();
//   for (const auto &[text, w] : work.done()) ...
//
// DatabaseWork counts the same and totals it:
//
//   testsupport::DatabaseWork work(*con);
//   runTheStatement();
//   EXPECT_LT(work.done(), ...);
//
// A failure says why with Explainer, while the database is still as the work left it: the plan
// of a statement's costliest run (EXPLAIN, EXPLAIN QUERY PLAN) and the rows and the statistics of
// the tables it names. explainGrowth names the statements that grew between two sizes of a work
// with their counts at both, explained at the larger.
//
// Work is counted on every connection of the program (SQLite's or MariaDB's) while a count lives;
// counts may overlap.
//
// StatementHook hands each statement to a test as it ends, on the thread that ran it, to look at
// what the program does meanwhile:
//
//   testsupport::StatementHook hook([](const testsupport::dbwork::SeenStatement &s) { ... });

#include "qelv/conduit/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qelv::testsupport {

namespace dbwork {

// The work of one statement: how often it ran and what it did in all.
struct Counted
{
    std::uint64_t runs = 0;
    std::uint64_t work = 0;
    std::uint64_t fullJoins = 0; // MariaDB: joins that scanned a table for each row before it
    // Its costliest run, whose plan a failure shows: its work, and its text with the values
    // written in (SQLite) or its values (MariaDB).
    std::uint64_t most = 0;
    std::string boundText;
    conduit::Params values;
};

// SQLite's steps by statement text, of every connection. The costliest run of a text is sought
// anew from each count's start (epoch).
struct SqliteStatements
{
    struct Entry
    {
        Counted counted;
        std::uint64_t epoch = 0;
    };
    std::mutex lock;
    std::map<std::string, Entry> byText;
    std::uint64_t epoch = 0;
};

inline SqliteStatements &sqliteStatements()
{
    static SqliteStatements s;
    return s;
}

// A statement that has run: its text, and the file of its SQLite database (empty for MariaDB).
struct SeenStatement
{
    std::string sql;
    std::string file;
};
using StatementSeen = std::function<void(const SeenStatement &)>;

// MariaDB's work by statement text, as one count collects it.
struct MariaCollected
{
    std::mutex lock;
    std::map<std::string, Counted> byText;

    void add(const conduit::MariaStatementWork &w)
    {
        const std::lock_guard<std::mutex> hold(lock);
        Counted &c = byText[w.sql];
        ++c.runs;
        c.work += w.examined;
        c.fullJoins += w.fullJoins;
        if (c.runs == 1 || w.examined > c.most) {
            c.most = w.examined;
            c.values = w.values;
        }
    }
};

// The counts alive, each handed every MariaDB statement, and the hooks alive, each handed every
// statement; the database layer watches MariaDB's statements only while there is one of either.
struct Watchers
{
    std::mutex lock;
    std::vector<std::shared_ptr<MariaCollected>> live;
    std::vector<std::shared_ptr<const StatementSeen>> hooks;
};

inline Watchers &watchers()
{
    static Watchers w;
    return w;
}

inline void tellHooks(const std::function<SeenStatement()> &seen)
{
    std::vector<std::shared_ptr<const StatementSeen>> hooks;
    {
        Watchers &all = watchers();
        const std::lock_guard<std::mutex> hold(all.lock);
        hooks = all.hooks;
    }
    if (hooks.empty())
        return;
    const SeenStatement s = seen();
    for (const auto &h : hooks)
        (*h)(s);
}

inline int onStatementDone(unsigned kind, void *, void *statement, void *)
{
    if (kind != SQLITE_TRACE_PROFILE)
        return 0;
    auto *stmt = static_cast<sqlite3_stmt *>(statement);
    const auto steps =
        static_cast<std::uint64_t>(sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 1));
    const char *sql = sqlite3_sql(stmt);
    {
        SqliteStatements &all = sqliteStatements();
        const std::lock_guard<std::mutex> hold(all.lock);
        SqliteStatements::Entry &e = all.byText[sql ? sql : ""];
        ++e.counted.runs;
        e.counted.work += steps;
        if (e.epoch != all.epoch || steps > e.counted.most) {
            e.epoch = all.epoch;
            e.counted.most = steps;
            char *bound = sqlite3_expanded_sql(stmt);
            e.counted.boundText = bound ? bound : "";
            sqlite3_free(bound);
        }
    }
    tellHooks([&] {
        const char *file = sqlite3_db_filename(sqlite3_db_handle(stmt), "main");
        return SeenStatement{sql ? sql : "", file ? file : ""};
    });
    return 0;
}

inline int watchConnection(sqlite3 *db, const char **, const sqlite3_api_routines *)
{
    sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, onStatementDone, nullptr);
    return SQLITE_OK;
}

// Every SQLite connection opened from now on reports its statements, once per program.
inline bool watchSqlite()
{
    return sqlite3_auto_extension(reinterpret_cast<void (*)()>(watchConnection)) == SQLITE_OK;
}

inline const bool watching = watchSqlite();

inline std::map<std::string, Counted> sqliteSoFar(bool newEpoch = false)
{
    SqliteStatements &all = sqliteStatements();
    const std::lock_guard<std::mutex> hold(all.lock);
    if (newEpoch)
        ++all.epoch;
    std::map<std::string, Counted> out;
    for (const auto &[text, e] : all.byText)
        out.emplace_hint(out.end(), text, e.counted);
    return out;
}

inline void onMariaStatement(const conduit::MariaStatementWork &w)
{
    std::vector<std::shared_ptr<MariaCollected>> live;
    {
        Watchers &all = watchers();
        const std::lock_guard<std::mutex> hold(all.lock);
        live = all.live;
    }
    for (const auto &c : live)
        c->add(w);
    tellHooks([&] { return SeenStatement{w.sql, {}}; });
}

// Watches MariaDB's statements while a count or a hook lives (caller holds the lock).
inline void watchMariaWhileNeeded(const Watchers &all, bool before)
{
    const bool now = !all.live.empty() || !all.hooks.empty();
    if (now != before)
        conduit::watchMariaStatements(now ? conduit::MariaStatementWatcher(onMariaStatement)
                                          : conduit::MariaStatementWatcher());
}

template<class T>
void attach(std::vector<std::shared_ptr<T>> Watchers::*list, const std::shared_ptr<T> &item)
{
    Watchers &all = watchers();
    const std::lock_guard<std::mutex> hold(all.lock);
    const bool before = !all.live.empty() || !all.hooks.empty();
    (all.*list).push_back(item);
    watchMariaWhileNeeded(all, before);
}

template<class T>
void detach(std::vector<std::shared_ptr<T>> Watchers::*list, const std::shared_ptr<T> &item)
{
    Watchers &all = watchers();
    const std::lock_guard<std::mutex> hold(all.lock);
    const bool before = !all.live.empty() || !all.hooks.empty();
    auto &l = all.*list;
    l.erase(std::remove(l.begin(), l.end(), item), l.end());
    watchMariaWhileNeeded(all, before);
}

inline std::string lower(std::string s)
{
    for (char &ch : s)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

} // namespace dbwork

// The work con's database does per statement text from construction to done(): SQLite's steps
// (of every SQLite connection of the program), or MariaDB's rows and index entries examined and
// full joins (of every MariaDB connection).
class StatementWork
{
public:
    using Counted = dbwork::Counted;
    using Counts = std::map<std::string, Counted>;

    explicit StatementWork(conduit::Connection &con)
        : m_sqlite(con.kind() == conduit::DbKind::Sqlite)
    {
        if (m_sqlite)
            m_start = dbwork::sqliteSoFar(true);
        else
            dbwork::attach(&dbwork::Watchers::live, m_maria);
    }
    ~StatementWork()
    {
        if (!m_sqlite)
            dbwork::detach(&dbwork::Watchers::live, m_maria);
    }
    StatementWork(const StatementWork &) = delete;
    StatementWork &operator=(const StatementWork &) = delete;

    Counts done() const
    {
        if (!m_sqlite) {
            const std::lock_guard<std::mutex> hold(m_maria->lock);
            return m_maria->byText;
        }
        Counts out;
        for (const auto &[text, c] : dbwork::sqliteSoFar()) {
            const auto it = m_start.find(text);
            Counted d = c;
            if (it != m_start.end()) {
                d.runs -= it->second.runs;
                d.work -= it->second.work;
            }
            if (d.runs > 0)
                out.emplace(text, d);
        }
        return out;
    }

    // "SQLite steps" or "rows examined", for messages.
    std::string unit() const { return unitOf(m_sqlite); }
    static std::string unitOf(bool sqlite) { return sqlite ? "SQLite steps" : "rows examined"; }

private:
    bool m_sqlite;
    Counts m_start;
    std::shared_ptr<dbwork::MariaCollected> m_maria = std::make_shared<dbwork::MariaCollected>();
};

// While it lives, hands every statement of the program's connections, SQLite's and MariaDB's, to
// f once it has run, on the thread that ran it (which waits for f, holding its connection).
class StatementHook
{
public:
    explicit StatementHook(dbwork::StatementSeen f)
        : m_hook(std::make_shared<const dbwork::StatementSeen>(std::move(f)))
    {
        dbwork::attach(&dbwork::Watchers::hooks, m_hook);
    }
    ~StatementHook() { dbwork::detach(&dbwork::Watchers::hooks, m_hook); }
    StatementHook(const StatementHook &) = delete;
    StatementHook &operator=(const StatementHook &) = delete;

private:
    std::shared_ptr<const dbwork::StatementSeen> m_hook;
};

// What a piece of work cost: its total and each statement's part.
struct Measured
{
    std::uint64_t total = 0;
    StatementWork::Counts statements;
};

// The work con's database does from construction to done(), in all (see StatementWork). Through
// ODBC, whose statements are not watched, the total is the session's (its rows and index entries
// examined, the counters read by SHOW SESSION STATUS) and no statement is named.
class DatabaseWork
{
public:
    explicit DatabaseWork(conduit::Connection &con)
        : m_con(con)
        , m_statements(con)
        , m_sessionStart(session())
    {}

    std::uint64_t done() const { return measured().total; }

    Measured measured() const
    {
        Measured m{0, m_statements.done()};
        if (m_con.kind() == conduit::DbKind::Odbc)
            m.total = session() - m_sessionStart;
        else
            for (const auto &[text, c] : m.statements)
                m.total += c.work;
        return m;
    }

    // "SQLite steps" or "rows examined", for messages.
    std::string unit() const { return m_statements.unit(); }

private:
    std::uint64_t session() const
    {
        if (m_con.kind() != conduit::DbKind::Odbc)
            return 0;
        std::uint64_t examined = 0, attempts = 0, matched = 0;
        conduit::Query q = m_con.query(
            "SHOW SESSION STATUS WHERE Variable_name LIKE 'Handler_read%' OR Variable_name IN "
            "('Handler_icp_attempts', 'Handler_icp_match')");
        for (; !q.eof(); q.next()) {
            const std::string name = q.field(0).toString();
            const auto v = static_cast<std::uint64_t>(q.field(1).toInt());
            (name == "Handler_icp_attempts" ? attempts
             : name == "Handler_icp_match"  ? matched
                                            : examined) += v;
        }
        return examined + (attempts > matched ? attempts - matched : 0);
    }

    conduit::Connection &m_con;
    StatementWork m_statements;
    std::uint64_t m_sessionStart;
};

// Explains statements for a failure message, on the database as the work left it.
class Explainer
{
public:
    explicit Explainer(conduit::Connection &con)
        : m_con(con)
        , m_sqlite(con.kind() == conduit::DbKind::Sqlite)
    {
        try {
            for (const std::string &t : con.tables())
                m_tables.insert(dbwork::lower(t));
        } catch (const std::exception &) {
        }
    }

    // Indented lines: the plan of the statement's costliest run, then each table it names with
    // its rows and the statistics the database plans by.
    std::string operator()(const std::string &text, const StatementWork::Counted &c)
    {
        std::string out = "      plan:\n" + plan(text, c);
        for (const std::string &t : tablesOf(text))
            out += statistics(t);
        return out;
    }

private:
    std::string plan(const std::string &text, const StatementWork::Counted &c)
    {
        std::ostringstream out;
        try {
            if (m_sqlite) {
                // The plan's tree: each row's parent is an earlier row.
                std::map<long long, int> depth;
                conduit::Query q = m_con.query("EXPLAIN QUERY PLAN " +
                                               (c.boundText.empty() ? text : c.boundText));
                for (; !q.eof(); q.next()) {
                    const auto parent = depth.find(q.field(1).toInt());
                    const int d = parent == depth.end() ? 0 : parent->second + 1;
                    depth[q.field(0).toInt()] = d;
                    out << "        " << std::string(2 * d, ' ') << q.field(3).toString() << "\n";
                }
                return out.str();
            }
            conduit::Query q = m_con.query("EXPLAIN " + text, c.values);
            out << "        ";
            for (int i = 0; i < q.fieldCount(); ++i)
                out << (i ? " | " : "") << q.fieldName(i);
            out << "\n";
            for (; !q.eof(); q.next()) {
                out << "        ";
                for (int i = 0; i < q.fieldCount(); ++i)
                    out << (i ? " | " : "")
                        << (q.field(i).isNull() ? "NULL" : q.field(i).toString());
                out << "\n";
            }
        } catch (const std::exception &e) {
            out << "        (none: " << e.what() << ")\n";
        }
        return out.str();
    }

    // The database's tables the text names, in the order it first names them.
    std::vector<std::string> tablesOf(const std::string &text) const
    {
        std::vector<std::string> out;
        std::string word;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            const unsigned char ch = i < text.size() ? static_cast<unsigned char>(text[i]) : ' ';
            if (std::isalnum(ch) || ch == '_') {
                word += static_cast<char>(std::tolower(ch));
                continue;
            }
            if (m_tables.count(word) && std::find(out.begin(), out.end(), word) == out.end())
                out.push_back(word);
            word.clear();
        }
        return out;
    }

    std::string statistics(const std::string &table)
    {
        const auto known = m_stats.find(table);
        if (known != m_stats.end())
            return known->second;
        std::ostringstream out;
        try {
            out << "      " << table << ": "
                << m_con.query("SELECT count(*) FROM " + table).field(0).toString() << " rows";
            if (m_sqlite) {
                bool any = false;
                if (m_con.query("SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_stat1'")
                        .field(0)
                        .toInt() > 0)
                    for (conduit::Query q =
                             m_con.query("SELECT idx, stat FROM sqlite_stat1 WHERE lower(tbl) = ?",
                                         {table});
                         !q.eof(); q.next()) {
                        out << (any ? "" : "; statistics (sqlite_stat1):") << "\n        "
                            << q.field(0).toString() << ": " << q.field(1).toString();
                        any = true;
                    }
                if (!any)
                    out << "; no statistics (planned without ANALYZE)";
                out << "\n";
            } else {
                conduit::Query t =
                    m_con.query("SELECT n_rows, last_update FROM mysql.innodb_table_stats WHERE "
                                "database_name = DATABASE() AND table_name = ?",
                                {table});
                if (t.eof())
                    out << "; no statistics";
                else
                    out << "; statistics of " << t.field(1).toString() << ": "
                        << t.field(0).toString() << " rows, distinct values by index";
                out << "\n";
                std::string index;
                for (conduit::Query q = m_con.query(
                         "SELECT index_name, stat_description, stat_value FROM "
                         "mysql.innodb_index_stats WHERE database_name = DATABASE() AND "
                         "table_name = ? AND stat_name LIKE 'n_diff_pfx%' ORDER BY index_name, "
                         "stat_name",
                         {table});
                     !q.eof(); q.next()) {
                    const std::string name = q.field(0).toString(), columns = q.field(1).toString();
                    if (name != index)
                        out << (index.empty() ? "" : ")\n") << "        " << name << " (";
                    else
                        out << ", ";
                    index = name;
                    out << columns.substr(columns.rfind(',') + 1) << " " << q.field(2).toString();
                }
                if (!index.empty())
                    out << ")\n";
            }
        } catch (const std::exception &e) {
            out << "      " << table << ": (" << e.what() << ")\n";
        }
        return m_stats[table] = out.str();
    }

    conduit::Connection &m_con;
    bool m_sqlite;
    std::set<std::string> m_tables;
    std::map<std::string, std::string> m_stats;
};

// How much more work a larger size may cost: at most num / den times the smaller's.
struct Growth
{
    std::uint64_t num = 1;
    std::uint64_t den = 1;

    bool allows(std::uint64_t smaller, std::uint64_t larger) const
    {
        return larger * den <= smaller * num;
    }
};

// For the message of a work whose total grew beyond growth from smaller to larger, on con as the
// larger left it: the statements that grew beyond it (or, when none did alone, those that grew
// most), at most `most` of them by their growth, each with its counts at both sizes (named
// smallerName and largerName), the plan of its costliest run at the larger, and the tables it
// names. Empty when the total kept within growth.
inline std::string explainGrowth(conduit::Connection &con, const Measured &smaller,
                                 const Measured &larger, Growth growth,
                                 const std::string &smallerName, const std::string &largerName,
                                 std::size_t most = 5)
{
    if (growth.allows(smaller.total, larger.total))
        return {};
    struct Grown
    {
        const std::string *text;
        StatementWork::Counted before, after;
        bool beyond;
    };
    std::vector<Grown> grown;
    for (const auto &[text, after] : larger.statements) {
        StatementWork::Counted before;
        if (const auto it = smaller.statements.find(text); it != smaller.statements.end())
            before = it->second;
        if (after.work > before.work)
            grown.push_back({&text, before, after, !growth.allows(before.work, after.work)});
    }
    const bool anyBeyond = std::any_of(grown.begin(), grown.end(),
                                       [](const Grown &g) { return g.beyond; });
    if (anyBeyond)
        std::erase_if(grown, [](const Grown &g) { return !g.beyond; });
    std::sort(grown.begin(), grown.end(), [](const Grown &a, const Grown &b) {
        return a.after.work - a.before.work > b.after.work - b.before.work;
    });
    if (grown.size() > most)
        grown.resize(most);
    const std::string unit = StatementWork::unitOf(con.kind() == conduit::DbKind::Sqlite);
    std::ostringstream out;
    out << "\nin all " << smaller.total << " " << unit << " (" << smallerName << "), "
        << larger.total << " (" << largerName << "); the statements that grew "
        << (anyBeyond ? "beyond that alone" : "most") << ":";
    Explainer explain(con);
    for (const Grown &g : grown)
        out << "\n  " << g.before.work << " " << unit << " in " << g.before.runs << " runs ("
            << smallerName << "), " << g.after.work << " in " << g.after.runs << " runs ("
            << largerName << ")\n    " << *g.text << "\n"
            << explain(*g.text, g.after);
    return out.str();
}

} // namespace qelv::testsupport
