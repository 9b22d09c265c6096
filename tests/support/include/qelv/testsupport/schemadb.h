#pragma once

// The schema catalogue of the source tree (QELV_SOURCE_DIR, else the working folder) for tests
// that make declaration databases, such a database, and the two kinds a test runs on:
//
//   INSTANTIATE_TEST_SUITE_P(Db, MyTest, ::testing::Values(Db::Sqlite, Db::Maria), dbName);

#include "qelv/conduit/database.h"
#include "qelv/conduit/schema.h"
#include "qelv/core/gbk.h"
#include "qelv/testsupport/connectparams.h"
#include "qelv/testsupport/mariadb.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qelv::testsupport {

enum class Db { Sqlite, Maria };

inline std::string dbName(const ::testing::TestParamInfo<Db> &info)
{
    return info.param == Db::Sqlite ? "Sqlite" : "Maria";
}

inline std::string sourceDir()
{
    const char *s = std::getenv("QELV_SOURCE_DIR");
    return s ? s : ".";
}

// Loaded once per program.
inline const conduit::Catalogue &schemaCatalogue()
{
    static const conduit::Catalogue cat = conduit::Catalogue::load(sourceDir() + "/data/schema");
    return cat;
}

// A database with every table of the catalogue for one test: an SQLite file in a private folder,
// or a private MariaDB database (named after prefix) on the test server. Without a server con
// stays null; QELV_REQUIRE_MARIADB(*maria) then fails in CI and skips elsewhere.
class CatalogueDb
{
public:
    CatalogueDb(Db kind, const std::string &prefix)
    {
        if (kind == Db::Maria) {
            maria = std::make_unique<TempMariaDb>(prefix);
            if (!maria->ok())
                return;
            con = conduit::Connection::open(mariaDbParams(*maria));
        } else {
            conduit::ConnectParams p;
            p.dbType = "SQLITE";
            p.path = dir.filePath("ZEDOV.db").toStdString();
            con = conduit::Connection::open(p);
        }
        schemaCatalogue().create(*con);
    }

    bool ok() const { return con != nullptr; }

    QTemporaryDir dir;
    std::unique_ptr<TempMariaDb> maria;
    std::shared_ptr<conduit::Connection> con;
};

// What the previous release's catalogue lacked: the save count GXCS, the save lock table XT_BCSD,
// the detail tables' unique keys (UX_<table>_NSR), the indexes of the taxpayer lists
// (IX_NSRJCXXZB_GH, IX_WJRYJCXXB_GH), the detail tables' and the report lines' rows by income
// month (IX_<table>_FFYF), the taxpayer rows by staff number, first month and Latin name
// (IX_NSRJCXXZB_ZZHM_GH, IX_NSRJCXXZB_SDYF, IX_NSRJCXXZB_XMYW) and by person with their months
// (IX_NSRJCXXZB_ZZHM_SDYF, which retired IX_NSRJCXXZB_ZZHM), the detail tables' and the report
// lines' rows by person (IX_<table>_ZZHM but the taxpayer tables'), the superseded taxpayer rows'
// own end month YBDYF and a new version's link to the row it superseded YID, the correction's
// backup of its income months SBFBBG, the correction merge's indexes (IX_<table>_CBBZ of the
// detail tables, IX_WJRYBZJEPJB_ZZHM) and the detail tables' month index holding the month's sums
// (IX_<table>_ZCYF_SJYNSE, which retired IX_<table>_ZCYF).
inline bool newSincePreviousRelease(const std::string &name)
{
    const auto endsWith = [&](const std::string &end) {
        return name.size() > end.size() && name.substr(name.size() - end.size()) == end;
    };
    return name == "GXCS" || name == "XT_BCSD" || name == "YBDYF" || name == "YID" ||
           name == "SBFBBG" ||
           name == "IX_NSRJCXXZB_GH" || name == "IX_WJRYJCXXB_GH" ||
           name == "IX_NSRJCXXZB_ZZHM_GH" || name == "IX_NSRJCXXZB_SDYF" ||
           name == "IX_NSRJCXXZB_XMYW" || name == "IX_NSRJCXXZB_ZZHM_SDYF" ||
           (name.rfind("IX_", 0) == 0 && endsWith("_CBBZ")) ||
           (name.rfind("IX_", 0) == 0 && endsWith("_FFYF")) ||
           (name.rfind("IX_", 0) == 0 && endsWith("_ZCYF_SJYNSE")) ||
           (name.rfind("IX_", 0) == 0 && endsWith("_ZZHM") && name != "IX_NSRJCXXZB_ZZHM" &&
            name != "IX_WJRYJCXXB_ZZHM" && name != "IX_WJRYRCXXB_ZZHM") ||
           (name.rfind("UX_", 0) == 0 && endsWith("_NSR"));
}

// The columns of an index the previous release made that the catalogue retired since: the
// detail tables' rows by declaration month, IX_<table>_ZCYF, and the taxpayer rows by person,
// IX_NSRJCXXZB_ZZHM.
inline std::string previousReleaseColumns(const std::string &index)
{
    if (index.starts_with("IX_") && index.ends_with("_ZCYF"))
        return "KJYWRBM, ZCYF";
    if (index == "IX_NSRJCXXZB_ZZHM")
        return "KJYWRBM, ZZLX, ZZHM";
    throw std::logic_error("the previous release's index " + index + " is not known here");
}

// Takes a database made from the catalogue back to what the previous release made: drops what
// the catalogue has gained since and makes the indexes it retired. Rows stay, without the
// dropped columns.
inline void toPreviousRelease(conduit::Connection &con)
{
    const bool maria = con.dialect() == conduit::kDialectMySql;
    for (const conduit::TableDef &t : schemaCatalogue().tables()) {
        if (newSincePreviousRelease(t.name)) {
            con.execute("DROP TABLE IF EXISTS " + t.name);
            continue;
        }
        for (const conduit::IndexDef &ix : t.indexes)
            if (newSincePreviousRelease(ix.name))
                con.execute("DROP INDEX IF EXISTS " + ix.name + (maria ? " ON " + t.name : ""));
        for (const conduit::ColumnDef &c : t.columns)
            if (newSincePreviousRelease(c.name))
                con.execute("ALTER TABLE " + t.name + " DROP COLUMN " + c.name);
        for (const std::string &name : t.retired)
            con.execute("CREATE INDEX " + name + " ON " + t.name + " (" +
                        previousReleaseColumns(name) + ")");
    }
}

// What the database lacks of the catalogue: "TABLE", "TABLE.COLUMN" and "TABLE INDEX" texts,
// and the retired indexes it still has: "TABLE INDEX (retired)".
inline std::vector<std::string> lackingOfCatalogue(conduit::Connection &con)
{
    const auto has = [](const std::vector<std::string> &names, const std::string &name) {
        return std::any_of(names.begin(), names.end(), [&](const std::string &n) {
            return text::sameTextAscii(n, name);
        });
    };
    std::vector<std::string> out;
    const std::vector<std::string> tables = con.tables();
    for (const conduit::TableDef &t : schemaCatalogue().tables()) {
        if (!has(tables, t.name)) {
            out.push_back(t.name);
            continue;
        }
        const std::vector<std::string> columns = con.columns(t.name);
        for (const conduit::ColumnDef &c : t.columns)
            if (!has(columns, c.name))
                out.push_back(t.name + "." + c.name);
        const std::vector<std::string> indexes = con.indexes(t.name);
        for (const conduit::IndexDef &ix : t.indexes)
            if (!has(indexes, ix.name))
                out.push_back(t.name + " " + ix.name);
        for (const std::string &name : t.retired)
            if (has(indexes, name))
                out.push_back(t.name + " " + name + " (retired)");
    }
    return out;
}

// Every row of every table of the catalogue that the database holds, as sorted texts of its
// columns (those named in skip left out), by table.
inline std::map<std::string, std::vector<std::string>> allRows(
    conduit::Connection &con, const std::vector<std::string> &skip = {})
{
    std::map<std::string, std::vector<std::string>> out;
    for (const conduit::TableDef &t : schemaCatalogue().tables()) {
        if (!con.hasTable(t.name))
            continue;
        std::vector<std::string> &rows = out[t.name];
        for (conduit::Query q = con.query("SELECT * FROM " + t.name); !q.eof(); q.next()) {
            std::string row;
            for (int i = 0; i < q.fieldCount(); ++i) {
                std::string name = q.fieldName(i);
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
                if (std::find(skip.begin(), skip.end(), name) == skip.end())
                    row += name + "=" + (q.field(i).isNull() ? "NULL" : q.field(i).toString()) +
                           "|";
            }
            rows.push_back(std::move(row));
        }
        std::sort(rows.begin(), rows.end());
    }
    return out;
}

} // namespace qelv::testsupport
