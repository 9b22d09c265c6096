// The taxpayer and withholding-report files of an agent with 5,000, 50,000 and 200,000 taxpayers,
// on SQLite: a year of declared months before the declaration's own, one report line per
// taxpayer and month; one taxpayer in ten has an earlier row version, one in a hundred left in
// the year and has a self-check line of an earlier month in the declaration. Built by the
// exchange, against a raw baseline that finds the same people and lines with plain indexed
// lookups of its own through the SQLite C API (the month's live rows, then the lines' persons
// lacking one; each line's taxpayer row) and writes the same text, converted to GBK with iconv in
// 64 KB blocks (the two write the same bytes; the program checks). Each routine runs in a fresh
// process of this program, the two alternating; the time is the routine's own, the memory the
// peak resident size of its process. Prints per size "ratio declaration/N VALUE (goal 2.0)" of
// the median times and "peak declaration/N/build VALUE MB (goal 64)".

#include "qelv/conduit/database.h"
#include "qelv/conduit/schema.h"
#include "qelv/core/currency.h"
#include "qelv/core/datetime.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/tabula/tabula.h"
#include "qelv/testsupport/exchange.h"
#include "qelv/testsupport/selfrun.h"
#include "qelv/tolvar/combuisin.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <iconv.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace ps = qelv::paramstore;
using namespace qelv;

namespace {

// Each size gets its own database file and output directory under the one temporary directory.
constexpr int kSizes[] = {5000, 50000, 200000};
// Each size runs kPairs build processes and kPairs raw processes.
constexpr int kPairs = 5;
constexpr double kTimeGoal = 2.0;
constexpr double kPeakGoalMb = 64.0;
// The agent's values are used both to fill the database and in the raw side's file heads.
const std::string kAgent = "110105000000001";
// The declaration number is the agent, the month 202611 and 000001, the same form the earlier
// months' numbers are built in.
const std::string kWysbh = "110105000000001202611000001";
const std::string kAgentName = "测试扣缴单位";
const std::string kSwdjzh = "110105000000001";
const std::string kMonth = "202611";
const std::string kVersion = "v1.2.000";

// The environment variable overrides the built-in default; the table definitions come from
// data/schema below it.
std::string sourceDir()
{
    const char *s = std::getenv("QELV_SOURCE_DIR");
    return s ? s : QELV_SOURCE_DIR_DEFAULT;
}

// ---- the data -------------------------------------------------------------------------------

// The months declared before the declaration's own.
constexpr int kEarlierMonths = 12;

// "202601" gives "202512" and "202611" gives "202610"; called twelve times from kMonth, it walks
// back to "202511".
std::string priorMonth(const std::string &ym)
{
    const int y = std::stoi(ym.substr(0, 4)), m = std::stoi(ym.substr(4));
    char out[16];
    std::snprintf(out, sizeof out, "%04d%02d", m == 1 ? y - 1 : y, m == 1 ? 12 : m - 1);
    return out;
}

// An agent's declaration of kMonth with n taxpayers (one in fifty a shareholder) and one report
// line each, and its year of declared months before. Taxpayer i % 10 == 0 has a row ended in
// 202605 and a new one from 202606; i % 100 == 55 left in 202608, and his line is a self-check
// line of 202607.
void makeDatabase(const std::string &path, int n)
{
    conduit::ConnectParams p;
    p.dbType = "SQLITE";
    p.path = path;
    auto con = conduit::Connection::open(p);
    // The tables come from the schema catalogue, and every row goes in within one transaction
    // committed at the end.
    conduit::Catalogue::load(sourceDir() + "/data/schema").create(*con);
    con->begin();
    con->execute(
        "INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, sblx, sbcs) VALUES (?, ?, ?, 0, 0, 1)",
        {kAgent, kWysbh, kMonth});
    // The one column list serves both the insert below and the copy of the new versions, so the
    // two always match.
    const std::string payerColumns =
        "kjywrbm, wysbh, zzlx, zzhm, xm, gj, xb, csny, zz, dh, hjszd, yzbm, dzyj, sfgd, sfgy, "
        "sfyzs, gzdw, nsrzt, zy, zw, xl, ylbx, ylobx, sybx, zfgjj, gsgbze, grgbze, scbz, sdyf, "
        "bdyf, cbbz, drbz";
    auto payer = con->prepare(
        "INSERT INTO nsrjcxxzb (" + payerColumns +
        ") VALUES (?,?,'01',?,?,'156','1',?,'北京市朝阳区','010-12345678','110000','100020',"
        "'a@b.cn',?,'1',1,'测试扣缴单位',0,'20','3','10',?,?,?,?,?,?,0,'200001',?,0,1)");
    auto line = con->prepare(
        "INSERT INTO kjsdsbgb (kjywrbm, wysbh, nsrxm, zzlx, zzhm, sdxm, ffyf, qsrq, zzrq, sre, ylbx, ylobx, "
        "sybx, zfgjj, qtmssd, msxmhj, bzssd, fykcbz, yxkcsy, zykcdjze, ynssde, sl, sskcs, ynse, jmse, "
        "sjynse, bz, bs) VALUES (?,?,?,'01',?,'0101',?,?,?,?,?,?,?,?,0,0,0,3500,0,0,?,?,?,?,0,?,'',?)");
    // The declaration month's first and last day, bound as each line's qsrq and zzrq.
    const Variant from(DateTime::fromDate(2026, 11, 1));
    const Variant to(DateTime::fromDate(2026, 11, 30));
    for (int i = 0; i < n; ++i) {
        const bool changed = i % 10 == 0;
        const bool left = i % 100 == 55;
        const std::string zzhm = "1101011980" + std::to_string(10000000 + i);
        const std::string name = "纳税人" + std::to_string(i);
        const Currency pay = Currency::fromInt(5000 + i % 20000);
        // Values follow the placeholders in order, the last being bdyf (sdyf is the literal
        // '200001'): 202605 for a changed taxpayer, 202608 for one who left, 999999 for the rest.
        payer.execute({kAgent, kWysbh, zzhm, name,
                       Variant(DateTime::fromDate(1960 + i % 40, 1 + i % 12, 1 + i % 28)),
                       i % 50 == 0 ? 1 : 0, Currency::fromRaw(4005000), Currency::fromInt(100),
                       Currency::fromInt(50), Currency::fromRaw(12345), Currency::fromInt(10000),
                       Currency::fromRaw(5000), changed ? "202605" : left ? "202608" : "999999"});
        // A taxpayer who left gets month 202607 and bs 2, the others kMonth and bs 0;
        // kMonth.c_str() keeps both arms of the choice a const char *.
        line.execute({kAgent, kWysbh, name, zzhm, left ? "202607" : kMonth.c_str(), from, to, pay,
                      Currency::fromInt(800), Currency::fromRaw(2002500), Currency::fromInt(50),
                      Currency::fromInt(1000), pay - Currency::fromInt(5350), Currency::fromInt(20),
                      Currency::fromInt(555), Currency::fromRaw(9141000),
                      Currency::fromRaw(9141000), left ? 2 : 0});
    }
    // The new versions, entered after every first row.
    std::string newVersion = payerColumns;
    // Replacing the ten characters "sdyf, bdyf" in the SELECT list with literals gives each copy
    // sdyf 202606 and bdyf 999999 while every other column is copied as is.
    newVersion.replace(newVersion.find("sdyf, bdyf"), 10, "'202606', '999999'");
    // Only the changed taxpayers' rows end in 202605; ORDER BY id keeps the copies in the
    // originals' order, each with a higher id than every first row.
    con->execute("INSERT INTO nsrjcxxzb (" + payerColumns + ") SELECT " + newVersion +
                     " FROM nsrjcxxzb WHERE kjywrbm = ? AND bdyf = '202605' ORDER BY id",
                 {kAgent});
    // The year before, a declaration of its own per month, one line per taxpayer.
    std::string month = kMonth;
    // Months 202610 back to 202511: each gets a head of its own and a copy of every current line,
    // with ffyf set to that month and bs 0.
    for (int m = 0; m < kEarlierMonths; ++m) {
        month = priorMonth(month);
        const std::string wysbh = kAgent + month + "000001";
        con->execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, sbfk, sblx, sbcs) VALUES (?, "
                     "?, ?, 1, 3, 0, 1)",
                     {kAgent, wysbh, month});
        con->execute("INSERT INTO kjsdsbgb (kjywrbm, wysbh, nsrxm, zzlx, zzhm, sdxm, ffyf, sre, "
                     "ynssde, ynse, sjynse, bs) SELECT kjywrbm, ?, nsrxm, zzlx, zzhm, sdxm, ?, sre, "
                     "ynssde, ynse, sjynse, 0 FROM kjsdsbgb WHERE kjywrbm = ? AND wysbh = ? ORDER "
                     "BY id",
                     {wysbh, month, kAgent, kWysbh});
    }
    con->commit();
}

// ---- the routines, each run once in a child process -----------------------------------------

using Clock = std::chrono::steady_clock;

// Peak resident size of this process in kB.
long peakKb()
{
    // VmHWM in /proc/self/status is the peak resident size in kB; atol skips the spaces after the
    // label. Without that line the result is 0.
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// The exchange's builders; the files are copied to out afterwards.
bool runBuild(const std::string &db, const std::string &out, double &seconds)
{
    tolvar::test::AppFolder app;
    conduit::ConnectParams p;
    p.dbType = "SQLITE";
    p.path = db;
    // The exchange reads through the connection installed here, and on success it is removed again
    // at the end.
    tabula::setConnection(conduit::Connection::open(p));
    ps::gdtLocalDBType = 0;
    ps::gsCurrentEnterpriseName = kAgentName;
    ps::gsAppVersion = kVersion;
    tolvar::TComBuisin exchange(6012, kWysbh);
    // A construction error returns false before any timing starts.
    if (exchange.errorId() != 0)
        return false;
    std::string msg;
    const auto start = Clock::now();
    // Only the two builder calls are timed; the second runs only when the first succeeds.
    const bool ok = exchange.BuildSBWJ_Nsrxxb_New(kWysbh, msg) &&
                    exchange.BuildSBWJ_Kjsdsbgb_New(kWysbh, msg);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!ok || exchange.sendList().size() != 2) {
        std::fprintf(stderr, "building failed: %s\n", msg.c_str());
        return false;
    }
    // The two files are copied under the names main compares with the raw side's raw_2.xml and
    // raw_3.xml.
    fs::copy_file(exchange.tempDir() + exchange.sendList()[0], out + "/build_2.xml",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(exchange.tempDir() + exchange.sendList()[1], out + "/build_3.xml",
                  fs::copy_options::overwrite_existing);
    tabula::setConnection(nullptr);
    return true;
}

// UTF-8 text written as GBK, converted with iconv in blocks of 64 KB.
class GbkFile
{
public:
    // The file is opened for binary writing, and the descriptor converts from UTF-8 to GBK.
    explicit GbkFile(const std::string &path)
        : m_file(std::fopen(path.c_str(), "wb"))
        , m_cd(iconv_open("GBK", "UTF-8"))
    {}
    ~GbkFile()
    {
        // Flushing in the destructor writes the text still below the 64 KB threshold.
        flush();
        std::fclose(m_file);
        iconv_close(m_cd);
    }
    // Whole characters only: callers append whole fragments.
    void put(std::string_view s)
    {
        m_text.append(s);
        // Conversion starts once 65,536 bytes have gathered; the last fragment may take the text
        // past that.
        if (m_text.size() >= (1u << 16))
            flush();
    }
    void flush()
    {
        // Each iconv call converts as much as fits in the 128 KB output buffer; what it produced
        // is written, and the loop continues until all the input is consumed.
        char *in = m_text.data();
        std::size_t inLeft = m_text.size();
        while (inLeft > 0) {
            char *out = m_out;
            std::size_t outLeft = sizeof m_out;
            const std::size_t rc = iconv(m_cd, &in, &inLeft, &out, &outLeft);
            std::fwrite(m_out, 1, sizeof m_out - outLeft, m_file);
            // A character with no GBK form becomes one '?' and is skipped whole: its lead byte,
            // then every following 10xxxxxx continuation byte, so a three-byte character drops
            // three bytes.
            if (rc == static_cast<std::size_t>(-1) && errno == EILSEQ) { // no GBK form: '?'
                std::fputc('?', m_file);
                do {
                    ++in;
                    --inLeft;
                } while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
            }
        }
        m_text.clear();
    }

private:
    std::FILE *m_file;
    iconv_t m_cd;
    std::string m_text;
    // The output buffer is twice the flush threshold.
    char m_out[1 << 17];
};

// Markup characters and CR, LF and tab become references, so attribute values keep them; a null
// column writes nothing.
void escapeInto(std::string &out, const unsigned char *s)
{
    for (const char *p = reinterpret_cast<const char *>(s); p && *p; ++p) {
        switch (*p) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\r': out += "&#13;"; break;
        case '\n': out += "&#10;"; break;
        case '\t': out += "&#9;"; break;
        default: out += *p;
        }
    }
}

// A statement's column positions by name.
struct Columns
{
    std::map<std::string, int> at;
    // Names are lowercased, so every lookup uses lowercase; with a duplicate name the last
    // position wins, and an unknown name throws from at().
    explicit Columns(sqlite3_stmt *st)
    {
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            std::string n = sqlite3_column_name(st, i);
            std::transform(n.begin(), n.end(), n.begin(), ::tolower);
            at[n] = i;
        }
    }
    int operator()(const char *name) const { return at.at(name); }
};

// ` NAME="value"` with the column's text escaped.
void attr(std::string &out, const char *name, sqlite3_stmt *st, int col)
{
    out += ' ';
    out += name;
    out += "=\"";
    escapeInto(out, sqlite3_column_text(st, col));
    out += '"';
}

void attrText(std::string &out, const char *name, const std::string &value)
{
    out += ' ';
    out += name;
    out += "=\"";
    escapeInto(out, reinterpret_cast<const unsigned char *>(value.c_str()));
    out += '"';
}

// "yyyy-mm-dd..." as "yyyymmdd".
std::string date8(sqlite3_stmt *st, int col)
{
    // Characters 0-3, 5-6 and 8-9 are kept: "1985-03-07 00:00:00" gives "19850307"; NULL or text
    // shorter than ten characters gives an empty string.
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, col));
    if (!t || std::strlen(t) < 10)
        return {};
    return std::string(t, 4) + std::string(t + 5, 2) + std::string(t + 8, 2);
}

// A rate in percent as a fraction in the shortest form, with four decimals of precision.
std::string rate(sqlite3_stmt *st, int col)
{
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, col));
    const double percent = t ? std::strtod(t, nullptr) : 0;
    // 20 percent is 2,000 ten-thousandths, written "0" plus ".2" once the trailing zeros go; 3
    // gives 300 and "0.03"; 100 gives 10,000 and "1" with no fraction.
    const long long tenThousandths = std::llround(percent * 100.0);
    std::string out = std::to_string(tenThousandths / 10000);
    long long frac = tenThousandths % 10000;
    if (frac) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04lld", frac);
        std::string f = buf;
        while (f.back() == '0')
            f.pop_back();
        out += "." + f;
    }
    return out;
}

sqlite3_stmt *prepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    // The agent is parameter 1 and the declaration number parameter 2 of every statement;
    // SQLITE_STATIC is used because both strings live as long as the program.
    sqlite3_bind_text(st, 1, kAgent.data(), static_cast<int>(kAgent.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 2, kWysbh.data(), static_cast<int>(kWysbh.size()), SQLITE_STATIC);
    return st;
}

std::string today()
{
    return DateTime::now().format("yyyymmdd");
}

const char *columnText(sqlite3_stmt *st, int col)
{
    // A NULL column reads as an empty string, so it can be compared and appended without a check.
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, col));
    return t ? t : "";
}

// A taxpayer row as the raw side chooses by it: its id, validity and flags, and the columns the
// report takes from it.
struct Version
{
    long long id;
    // The months are six-digit yyyymm strings, so comparing them as strings orders them by date.
    std::string sdyf, bdyf, gj, zy, zw;
    bool kept;    // scbz 0
    bool entered; // drbz 1
};

// The agent's taxpayer rows by person (zzlx and zzhm, a unit separator between), read in one
// pass.
using Versions = std::unordered_map<std::string, std::vector<Version>>;

std::string personOf(sqlite3_stmt *st, int zzlx, int zzhm)
{
    // The separator keeps a type "0" with number "11" apart from type "01" with number "1".
    return std::string(columnText(st, zzlx)) + '\x1f' + columnText(st, zzhm);
}

Versions rawVersions(sqlite3 *db)
{
    // One pass over all the agent's rows, grouped by person, each person's rows in scan order.
    sqlite3_stmt *st = prepare(db, "SELECT id, zzlx, zzhm, sdyf, bdyf, scbz, drbz, gj, zy, zw "
                                   "FROM nsrjcxxzb WHERE kjywrbm = ?1");
    Versions out;
    while (sqlite3_step(st) == SQLITE_ROW)
        out[personOf(st, 1, 2)].push_back(
            {sqlite3_column_int64(st, 0), columnText(st, 3), columnText(st, 4),
             columnText(st, 7), columnText(st, 8), columnText(st, 9),
             sqlite3_column_int(st, 5) == 0, sqlite3_column_int(st, 6) == 1});
    sqlite3_finalize(st);
    return out;
}

// The taxpayer rows of the declaration, in id order: the live rows valid in its month, and for
// each person of its lines without one, the latest of his rows valid in a month of his lines.
std::vector<long long> rawPeople(sqlite3 *db, const Versions &versions)
{
    sqlite3_stmt *head = prepare(db, "SELECT sbyf FROM sbzb WHERE kjywrbm = ?1 AND wysbh = ?2");
    // The declaration's own month, against which the live rows are chosen.
    const std::string sbyf = sqlite3_step(head) == SQLITE_ROW ? columnText(head, 0) : "";
    sqlite3_finalize(head);

    std::vector<long long> ids;
    std::unordered_set<std::string> live;
    // A row is live when it is kept, entered and valid in the month: for 202611 a changed
    // taxpayer's old row (ending 202605) fails and his new one (202606 to 999999) passes, and one
    // who left (ending 202608) has no live row.
    for (const auto &[person, rows] : versions)
        for (const Version &v : rows)
            if (v.kept && v.entered && v.sdyf <= sbyf && v.bdyf >= sbyf) {
                ids.push_back(v.id);
                live.insert(person);
            }
    std::unordered_map<std::string, long long> others;
    sqlite3_stmt *lines =
        prepare(db, "SELECT zzlx, zzhm, ffyf FROM kjsdsbgb WHERE kjywrbm = ?1 AND wysbh = ?2");
    // Persons with a live row, or with no rows at all, are skipped; for the rest, among kept rows
    // valid in the line's month, entered or not, the highest id wins. The leaver's line of 202607
    // picks his row valid from 200001 to 202608.
    while (sqlite3_step(lines) == SQLITE_ROW) {
        const std::string person = personOf(lines, 0, 1);
        const auto rows = versions.find(person);
        if (live.count(person) || rows == versions.end())
            continue;
        const std::string ffyf = columnText(lines, 2);
        for (const Version &v : rows->second)
            if (v.kept && v.sdyf <= ffyf && v.bdyf >= ffyf) {
                long long &id = others[person];
                id = std::max(id, v.id);
            }
    }
    sqlite3_finalize(lines);
    for (const auto &[person, id] : others)
        ids.push_back(id);
    // Sorted, so rawTaxpayers can merge the ids with its id-ordered scan.
    std::sort(ids.begin(), ids.end());
    return ids;
}

void rawTaxpayers(sqlite3 *db, const Versions &versions, const std::string &file)
{
    // After choosing the ids, the taxpayer rows are scanned in id order over the whole table (NOT
    // INDEXED), keeping kept rows that are shareholders or have gj 156 with sfyzs 1, and not
    // ending 000000.
    const std::vector<long long> ids = rawPeople(db, versions);
    // The rows the taxpayer file lists, read in id order and merged with the chosen ids.
    sqlite3_stmt *st =
        prepare(db, "SELECT * FROM nsrjcxxzb NOT INDEXED WHERE kjywrbm = ?1 AND scbz = 0 AND NOT "
                    "(sfgd = 0 AND NOT (gj = '156' AND sfyzs = 1)) AND bdyf <> '000000' ORDER BY "
                    "id");
    GbkFile out(file);
    std::string row = "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<DZSBB><NSRJCXX><BTXX";
    attrText(row, "KJYWRBM", kAgent);
    attrText(row, "KJYWRMC", kAgentName);
    attrText(row, "SWDJZH", kSwdjzh);
    attrText(row, "FFYF", kMonth);
    attrText(row, "SBRQ", today());
    row += " WJLX=\"2\" FILEVERSION=\"1.02\" />";
    out.put(row);
    // Column positions looked up once; attributes in the file's order.
    const Columns c(st);
    using Attrs = std::vector<std::pair<const char *, int>>;
    Attrs holder, payer;
    // The shareholder attributes come in the file's order, each looked up once by its lowercase
    // column name.
    for (const char *n : {"XM", "ZZLX", "ZZHM", "GJ", "XB", "ZZ", "DH", "YZBM", "DZYJ", "GSGBZE",
                          "GRGBZE", "HJSZD", "NSRZT", "SDYF", "CBBZ"}) {
        std::string lower(n);
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        holder.emplace_back(n, c(lower.c_str()));
    }
    // The ordinary taxpayer's attributes in the file's order; LXDH is the one whose column name
    // differs (dh).
    for (const auto &[name, column] : std::initializer_list<std::pair<const char *, const char *>>{
             {"XB", "xb"},       {"XL", "xl"},       {"ZY", "zy"},       {"ZW", "zw"},
             {"ZZLX", "zzlx"},   {"ZZHM", "zzhm"},   {"DZYJ", "dzyj"},   {"LXDH", "dh"},
             {"YZBM", "yzbm"},   {"ZZ", "zz"},       {"YLBX", "ylbx"},   {"YLOBX", "ylobx"},
             {"SYBX", "sybx"},   {"ZFGJJ", "zfgjj"}, {"HJSZD", "hjszd"}, {"SFGY", "sfgy"},
             {"SFYZS", "sfyzs"}, {"GZDW", "gzdw"},   {"NSRZT", "nsrzt"}, {"SDYF", "sdyf"},
             {"CBBZ", "cbbz"}})
        payer.emplace_back(name, c(column));
    const int xm = c("xm"), csny = c("csny"), gj = c("gj"), sfyzs = c("sfyzs"), sfgd = c("sfgd");
    const auto text = [&](int col) {
        const auto *t = sqlite3_column_text(st, col);
        return t ? std::string_view(reinterpret_cast<const char *>(t)) : std::string_view();
    };
    std::string shareholders;
    bool open = false;
    const int id = c("id");
    auto next = ids.begin();
    // A merge of two ascending id sequences: next skips chosen ids below the row's, rows without a
    // chosen id are passed over, and the scan stops once every chosen id has been used.
    while (next != ids.end() && sqlite3_step(st) == SQLITE_ROW) {
        const long long at = sqlite3_column_int64(st, id);
        while (next != ids.end() && *next < at)
            ++next;
        if (next == ids.end() || *next != at)
            continue;
        const bool ordinary = text(gj) == "156" && text(sfyzs) == "1";
        // Shareholders gather in their own string, written after the ordinary list; one who is
        // also ordinary appears in both lists.
        if (text(sfgd) == "1") {
            shareholders += "<ROW";
            for (const auto &[name, col] : holder)
                attr(shareholders, name, st, col);
            shareholders += " />";
            if (!ordinary)
                continue;
        }
        row.clear();
        // The list's opening tag is written with its first row, so no empty element appears when
        // no ordinary taxpayer is written.
        if (!open) {
            row = "<PTNSR>";
            open = true;
        }
        row += "<ROW";
        attr(row, "XM", st, xm);
        attrText(row, "CSRQ", date8(st, csny));
        for (const auto &[name, col] : payer)
            attr(row, name, st, col);
        row += " /> ";
        out.put(row);
    }
    sqlite3_finalize(st);
    if (open)
        out.put("</PTNSR>");
    if (!shareholders.empty())
        out.put("<GDTZZ>" + shareholders + "</GDTZZ>");
    out.put("</NSRJCXX></DZSBB>");
}

void rawReport(sqlite3 *db, const Versions &versions, const std::string &file)
{
    // The head values: the declaration's type and count (the paid amount is 0: no row).
    sqlite3_stmt *head = prepare(db, "SELECT sblx, sbcs FROM sbzb WHERE kjywrbm = ? AND wysbh = ?");
    // "0" and "1" stand when the declaration has no head row.
    std::string sblx = "0", sbcs = "1";
    if (sqlite3_step(head) == SQLITE_ROW) {
        sblx = reinterpret_cast<const char *>(sqlite3_column_text(head, 0));
        sbcs = reinterpret_cast<const char *>(sqlite3_column_text(head, 1));
    }
    sqlite3_finalize(head);
    // The declaration's lines in the file's order, found by its number; each line's taxpayer row
    // is the latest of his rows valid in the line's month.
    sqlite3_stmt *st = prepare(db, "SELECT * FROM kjsdsbgb INDEXED BY IX_KJSDSBGB_WYSBH WHERE "
                                   "kjywrbm = ?1 AND wysbh = ?2 ORDER BY ffyf DESC, id");
    // The lines come ordered by month, newest first, then by id, so the current month's lines come
    // before the self-check lines of 202607.
    GbkFile out(file);
    std::string row = "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<DZSBB><SB_KJGRSDSBGB><BTXX";
    attrText(row, "KJYWRBM", kAgent);
    attrText(row, "KJYWRMC", kAgentName);
    attrText(row, "SWDJZH", kSwdjzh);
    attrText(row, "SBRQ", today());
    attrText(row, "WYSBH", kWysbh);
    row += " WJLX=\"3\" FILEVERSION=\"1.02\"";
    attrText(row, "CLIENTVERSION", kVersion);
    attrText(row, "TBRQ", today());
    row += " /><RECORDS>";
    out.put(row);
    const Columns c(st);
    const int ffyf = c("ffyf"), zzlx = c("zzlx"), zzhm = c("zzhm"), qsrq = c("qsrq"),
              zzrq = c("zzrq"), sl = c("sl");
    using Attrs = std::vector<std::pair<const char *, int>>;
    Attrs first, amounts, last;
    for (const auto &[name, column] :
         {std::pair{"XM", "nsrxm"}, {"ZZLX", "zzlx"}, {"ZZHM", "zzhm"}, {"SDXM", "sdxm"}})
        first.emplace_back(name, c(column));
    for (const auto &[name, column] : {std::pair{"SRE", "sre"},
                                       {"YLBX", "ylbx"},
                                       {"YLOBX", "ylobx"},
                                       {"SYBX", "sybx"},
                                       {"ZFGJJ", "zfgjj"},
                                       {"QTMSSD", "qtmssd"},
                                       {"MSXMHJ", "msxmhj"},
                                       {"BZSSD", "bzssd"},
                                       {"FYKCBZ", "fykcbz"},
                                       {"YXKCDSF", "yxkcsy"},
                                       {"ZYKCJZE", "zykcdjze"},
                                       {"YNSSDE", "ynssde"}})
        amounts.emplace_back(name, c(column));
    for (const auto &[name, column] : {std::pair{"SSKCS", "sskcs"},
                                       {"YNSE", "ynse"},
                                       {"JMSE", "jmse"},
                                       {"SJYNSE", "sjynse"},
                                       {"BZ", "bz"},
                                       {"BS", "bs"}})
        last.emplace_back(name, c(column));
    std::string previous;
    bool written = false;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const std::string month = columnText(st, ffyf);
        const Version *master = nullptr;
        // Among the person's rows valid in the line's month, kept or not, the one with the latest
        // start month wins, and on equal start months the higher id; a person without rows leaves
        // GJ, ZY and ZW empty.
        if (const auto rows = versions.find(personOf(st, zzlx, zzhm)); rows != versions.end())
            for (const Version &v : rows->second)
                if (v.sdyf <= month && v.bdyf >= month &&
                    (!master || std::tie(v.sdyf, v.id) > std::tie(master->sdyf, master->id)))
                    master = &v;
        row.clear();
        // A month change closes the previous record and opens a new one; with the lines ordered by
        // month, each month gets exactly one record.
        if (month != previous) {
            if (written)
                row += "</RECORD>";
            const bool current = month == kMonth;
            row += "<RECORD";
            attrText(row, "FFYF", month);
            // The declaration's own month takes the head's type, and every other month type "2".
            attrText(row, "SBLX", current ? sblx : "2");
            attrText(row, "CZYTFSE", "0");
            attrText(row, "SBCS", sbcs);
            row += ">";
            previous = month;
        }
        row += "<ROW";
        for (const auto &[name, col] : first)
            attr(row, name, st, col);
        attrText(row, "QSRQ", date8(st, qsrq));
        attrText(row, "ZZRQ", date8(st, zzrq));
        for (const auto &[name, col] : amounts)
            attr(row, name, st, col);
        attrText(row, "SL", rate(st, sl));
        for (const auto &[name, col] : last)
            attr(row, name, st, col);
        attrText(row, "GJ", master ? master->gj : "");
        attrText(row, "ZY", master ? master->zy : "");
        const std::string zw = master ? master->zw : "";
        // ZW is written only when it parses as a non-zero number: "10" stays, while "0" or an
        // empty value gives an empty attribute.
        attrText(row, "ZW", std::atoll(zw.c_str()) != 0 ? zw : "");
        row += " />";
        out.put(row);
        written = true;
    }
    sqlite3_finalize(st);
    // The last record is closed only when at least one line was written.
    out.put(std::string(written ? "</RECORD>" : "") + "</RECORDS></SB_KJGRSDSBGB></DZSBB>");
}

bool runRaw(const std::string &path, const std::string &out, double &seconds)
{
    sqlite3 *db = nullptr;
    // The file is opened read-write without being created, so a missing database fails the run.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(db, 15000);
    // The time covers reading the versions and writing both files, not opening or closing the
    // database.
    const auto start = Clock::now();
    const Versions versions = rawVersions(db);
    rawTaxpayers(db, versions, out + "/raw_2.xml");
    rawReport(db, versions, out + "/raw_3.xml");
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sqlite3_close(db);
    return true;
}

int child(const std::string &routine, const std::string &db, const std::string &out)
{
    double seconds = 0;
    // Any routine name other than "build" runs the raw side.
    const bool ok = routine == "build" ? runBuild(db, out, seconds) : runRaw(db, out, seconds);
    if (!ok)
        return 1;
    // The parent parses this line as seconds, then peak kB.
    std::printf("%.9f %ld\n", seconds, peakKb());
    return 0;
}

// ---- the parent: fresh processes, alternating -----------------------------------------------

struct Sample
{
    // -1 marks a child that failed or printed nothing readable; BM_Routine treats any negative
    // time as failure.
    double seconds = -1;
    long peakKb = 0;
};

std::string g_dir;
std::map<std::string, std::vector<Sample>> g_samples; // "build/5000" -> runs

Sample spawnChild(const std::string &routine, int size)
{
    std::string text;
    // The child gets its routine and the size's database and output paths, as main made them.
    if (!testsupport::runSelf({"--child", routine, g_dir + "/db" + std::to_string(size) + ".db",
                               g_dir + "/out" + std::to_string(size)},
                              text))
        return {};
    Sample s;
    std::istringstream(text) >> s.seconds >> s.peakKb;
    return s;
}

void BM_Routine(benchmark::State &state, const std::string &routine, int size)
{
    for (auto _ : state) {
        const Sample s = spawnChild(routine, size);
        if (s.seconds < 0) {
            state.SkipWithError((routine + " failed").c_str());
            break;
        }
        // The manual time is the routine's own time as the child measured it, so process start-up
        // and database opening are left out.
        state.SetIterationTime(s.seconds);
        state.counters["peak_MB"] = static_cast<double>(s.peakKb) / 1024.0;
        // Samples gather under "build/5000" style keys, which main reads after all runs.
        g_samples[routine + "/" + std::to_string(size)].push_back(s);
    }
}

double medianSeconds(const std::vector<Sample> &v)
{
    std::vector<double> t;
    for (const auto &s : v)
        t.push_back(s.seconds);
    if (t.empty())
        return 0;
    std::sort(t.begin(), t.end());
    // An even count averages the two middle times: 1, 2, 3, 4 gives 2.5; the kPairs = 5 runs take
    // the third.
    return t.size() % 2 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
}

double maxPeakMb(const std::vector<Sample> &v)
{
    long peak = 0;
    for (const auto &s : v)
        peak = std::max(peak, s.peakKb);
    return static_cast<double>(peak) / 1024.0;
}

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

int main(int argc, char **argv)
{
    // Child mode is checked first, so a child builds no databases and registers nothing.
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0)
        return child(argv[2], argv[3], argv[4]);

    std::string t = (fs::temp_directory_path() / "qelv_bench_declaration_XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place; every database and output lives under this directory,
    // which is removed at the end.
    g_dir = ::mkdtemp(t.data());
    for (int size : kSizes) {
        // The databases are built once, in the parent, before any child runs, so filling is never
        // timed.
        makeDatabase(g_dir + "/db" + std::to_string(size) + ".db", size);
        fs::create_directories(g_dir + "/out" + std::to_string(size));
    }
    for (int size : kSizes)
        for (int i = 0; i < kPairs; ++i)
            for (int k = 0; k < 2; ++k) {
                // Even i runs build first and odd i raw first, so neither side always runs right
                // after the other.
                const std::string routine = (k == 0) == (i % 2 == 0) ? "build" : "raw";
                // One iteration per registration, each spawning one child, with the time taken
                // from SetIterationTime.
                benchmark::RegisterBenchmark(("declaration/" + std::to_string(size) + "/" + routine)
                                                 .c_str(),
                                             [routine, size](benchmark::State &s) {
                                                 BM_Routine(s, routine, size);
                                             })
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n");
    for (int size : kSizes) {
        const std::string n = std::to_string(size);
        const std::string out = g_dir + "/out" + n;
        // Without a build file the sizes are not the same; a missing raw file reads as empty and
        // so differs from the build file.
        const bool same = fs::exists(out + "/build_2.xml") &&
                          slurp(out + "/build_2.xml") == slurp(out + "/raw_2.xml") &&
                          slurp(out + "/build_3.xml") == slurp(out + "/raw_3.xml");
        const auto &build = g_samples["build/" + n];
        const auto &raw = g_samples["raw/" + n];
        std::printf("declaration/%s: build %.1f ms, raw %.1f ms (medians of %zu); files %.1f MB, "
                    "%s; raw peak %.1f MB\n",
                    n.c_str(), medianSeconds(build) * 1000, medianSeconds(raw) * 1000, build.size(),
                    static_cast<double>(fs::exists(out + "/build_2.xml")
                                            ? fs::file_size(out + "/build_2.xml") +
                                                  fs::file_size(out + "/build_3.xml")
                                            : 0) /
                        (1024.0 * 1024.0),
                    same ? "the same bytes on both sides" : "THE TWO SIDES WROTE DIFFERENT BYTES",
                    maxPeakMb(raw));
    }
    for (int size : kSizes) {
        const std::string n = std::to_string(size);
        const double build = medianSeconds(g_samples["build/" + n]);
        const double raw = medianSeconds(g_samples["raw/" + n]);
        // Either median at 0, when a side has no samples, prints the size as not run.
        if (build > 0 && raw > 0)
            std::printf("ratio declaration/%s %.2f (goal %.1f)\n", n.c_str(), build / raw,
                        kTimeGoal);
        else
            std::printf("ratio declaration/%s not run (goal %.1f)\n", n.c_str(), kTimeGoal);
    }
    for (int size : kSizes) {
        const std::string n = std::to_string(size);
        std::printf("peak declaration/%s/build %.1f MB (goal %.0f)\n", n.c_str(),
                    maxPeakMb(g_samples["build/" + n]), kPeakGoalMb);
    }
    benchmark::Shutdown();
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing at exit.
    fs::remove_all(g_dir, ec);
    return 0;
}
