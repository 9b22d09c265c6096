#pragma once

// A declaration database for the book tests (an SQLite file or a private MariaDB database with
// every table of the schema catalogue), the work month of the tests and a few rows.

#include "qelv/tally/workmonth.h"
#include "qelv/testsupport/schemadb.h"

#include <string>

namespace qelv::tally::test {

using testsupport::Db;
using testsupport::dbName;

inline constexpr const char *kAgent = "110108000000001";
inline constexpr const char *kAccounting = "202605";
inline constexpr const char *kCurrentMonth = "202606";

class BookDb : public testsupport::CatalogueDb
{
public:
    explicit BookDb(Db kind)
        : CatalogueDb(kind, "tally")
    {}

    BusinessServices services()
    {
        BusinessServices s;
        auto c = con;
        s.connection = [c] { return c; };
        s.declarationChanged = [this] { ++declarationChanges; };
        s.taxpayersChanged = [this] { ++taxpayerChanges; };
        return s;
    }

    long long count(const std::string &sql, const conduit::Params &params = {})
    {
        return con->query(sql, params).field(0).toInt();
    }

    // An active taxpayer valid from sdyf on.
    void taxpayer(const std::string &name, const std::string &number, const std::string &sdyf,
                  const std::string &gj = "156")
    {
        con->execute("INSERT INTO nsrjcxxzb (kjywrbm, gh, xm, zzlx, zzhm, gj, nsrzt, scbz, drbz, "
                     "sdyf, bdyf, dqyf, cbbz, gxbz, sfgd, sfyzs) VALUES (?, ?, ?, '10', ?, ?, 0, "
                     "0, 1, ?, '999999', '', 0, 0, 0, 1)",
                     {kAgent, "G" + number.substr(14), name, number, gj, sdyf});
    }

    int declarationChanges = 0;
    int taxpayerChanges = 0;
};

inline WorkMonth normalWork()
{
    WorkMonth w;
    w.agent = kAgent;
    w.sdyf = kAccounting;
    w.accounting = kAccounting;
    w.dqyf = kCurrentMonth;
    w.operatorId = "001";
    return w;
}

// Valid resident identity numbers.
inline constexpr const char *kId1 = "110101198001010010";
inline constexpr const char *kId2 = "110101198502020022";
inline constexpr const char *kId3 = "110101199003030036";

} // namespace qelv::tally::test
