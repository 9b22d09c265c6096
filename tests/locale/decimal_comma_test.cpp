// Numbers the system reads and writes never follow the process locale: under one that writes a
// decimal comma (the application object takes the locale from the environment) the number
// routines, the report codes and the databases see the same numbers as under "C".

#include "qelv/conduit/database.h"
#include "qelv/core/numfmt.h"
#include "qelv/core/variant.h"
#include "qelv/pressa/formatcodes.h"
#include "qelv/testsupport/connectparams.h"
#include "qelv/testsupport/mariadb.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <clocale>
#include <cstdio>

using namespace qelv;
using namespace qelv::conduit;

namespace {

// The name QELV_USE_COMMA_LOCALE passes to setlocale. The macro also prints 1.5 with snprintf and
// requires "1,5", so a locale that exists but still writes a point fails the test rather than
// passing under the wrong conditions.
constexpr const char *kCommaLocale = "de_DE.UTF-8";

// Switches the process to the decimal-comma locale (tools/bootstrap.sh makes it) and back.
#define QELV_USE_COMMA_LOCALE() \
    do { \
        if (!std::setlocale(LC_ALL, kCommaLocale)) { \
            if (::qelv::testsupport::servicesRequired()) \
                FAIL() << "locale " << kCommaLocale << " missing: run tools/bootstrap.sh"; \
            GTEST_SKIP() << "locale " << kCommaLocale << " missing: run tools/bootstrap.sh"; \
        } \
        char probe[8]; \
        std::snprintf(probe, sizeof probe, "%.1f", 1.5); \
        ASSERT_STREQ(probe, "1,5"); \
    } while (0)

// Puts the process back to "C" when it goes out of scope. This holds even when the macro leaves
// the test early through GTEST_SKIP, FAIL or a failed ASSERT, so later tests in the same process
// start under "C".
struct CLocaleAtEnd
{
    ~CLocaleAtEnd() { std::setlocale(LC_ALL, "C"); }
};

TEST(DecimalComma, NumberRoutinesAndReportCodes)
{
    // Declared before the macro so that its destructor runs on every exit the macro can take.
    CLocaleAtEnd restore;
    QELV_USE_COMMA_LOCALE();
    // The pattern's grouping comma and decimal point must come out as written: 1234.5 gives
    // "1,234.50", not the locale's "1.234,50".
    EXPECT_EQ(num::formatFloat("#,##0.00", 1234.5), "1,234.50");
    EXPECT_EQ(num::formatFloat("0.###", -0.125), "-0.125");
    EXPECT_EQ(num::floatToStr(0.25), "0.25");
    EXPECT_EQ(num::floatToStr(1e20), "1E20");
    // The double nearest 2.675 lies just below it, yet the expected text rounds it up to "2.68".
    EXPECT_EQ(num::toFixed(2.675, 2), "2.68");
    // 1.25 is exact in binary, so this checks that the half case goes up to 1.3.
    EXPECT_EQ(num::roundTo(1.25, 1), 1.3);
    EXPECT_EQ(num::roundTo(-1234.5678, 2), -1234.57);
    double parsed = 0;
    EXPECT_TRUE(num::tryParseDouble("1.5", parsed));
    EXPECT_EQ(parsed, 1.5);
    EXPECT_EQ(Variant(0.1).toString(), "0.1");
    // Text with a decimal point must still parse to 2.5 while the comma locale is active.
    EXPECT_EQ(Variant("2.5").toDouble(), 2.5);
    EXPECT_EQ(pressa::codes::number(0.25), "0.25");
    EXPECT_EQ(pressa::codes::number(-12.0), "-12");
    pressa::codes::FormatState state;
    state.leftIndent = 0.75;
    state.firstIndent = -0.125;
    pressa::codes::FormatState back;
    // The state is turned into codes and applied to a default state. Both indents, one negative
    // and both fractional, must survive the trip unchanged.
    pressa::codes::apply(back, pressa::codes::fromState(state));
    EXPECT_EQ(back, state);
}

testsupport::TempMariaDb &mariaDb()
{
    // Built on the first call, which only the MariaDb instance makes, and shared for the rest of
    // the program.
    static testsupport::TempMariaDb db("locale");
    return db;
}

class DecimalCommaDatabase : public ::testing::TestWithParam<DbKind>
{
protected:
    void SetUp() override
    {
        ConnectParams p;
        if (GetParam() == DbKind::MariaDb) {
            QELV_REQUIRE_MARIADB(mariaDb());
            p = testsupport::mariaDbParams(mariaDb());
        } else {
            ASSERT_TRUE(dir.isValid());
            p.dbType = "SQLITE";
            p.path = dir.filePath("numbers.db").toStdString();
        }
        // Each test drops and recreates T_NUMBERS, so rows never carry over between runs. The
        // SQLite file lives in dir and goes with the fixture.
        con = Connection::open(p);
        con->execute("DROP TABLE IF EXISTS T_NUMBERS");
        con->execute("CREATE TABLE T_NUMBERS (ID INTEGER, AMOUNT DOUBLE PRECISION, "
                     "RATE DECIMAL(20,6), PRICE DECIMAL(18,4))");
    }
    // The test body switches the locale, so TearDown restores "C" however the test ends.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    QTemporaryDir dir;
    std::shared_ptr<Connection> con;
};

// Doubles go in bound and as text, are compared in a statement and come back whole, through
// the whole-result query, the cursor and a text without values.
TEST_P(DecimalCommaDatabase, DoublesMakeTheRoundTrip)
{
    QELV_USE_COMMA_LOCALE();
    // PRICE 99.5 is expected back as fromRaw(995000), so raw units are ten-thousandths:
    // fromRaw(12345) is 1.2345.
    con->execute("INSERT INTO T_NUMBERS (ID, AMOUNT, RATE, PRICE) VALUES (?, ?, ?, ?)",
                 {1, 1.5, 1234.567891, Currency::fromRaw(12345)});
    // The same kinds of values written as literal SQL text, so the server parses them rather than
    // receiving them through binding.
    con->execute("INSERT INTO T_NUMBERS (ID, AMOUNT, RATE, PRICE) VALUES (2, -0.25, 0.000125, "
                 "99.5)");
    const auto check = [](const char *how, long long id, const Variant &amount, const Variant &rate,
                          const Variant &price) {
        const double amounts[] = {1.5, -0.25};
        const double rates[] = {1234.567891, 0.000125};
        const Currency prices[] = {Currency::fromRaw(12345), Currency::fromRaw(995000)};
        ASSERT_TRUE(id == 1 || id == 2) << how;
        // IDs 1 and 2 index the expected arrays at 0 and 1.
        const auto k = static_cast<std::size_t>(id - 1);
        EXPECT_EQ(amount.toDouble(), amounts[k]) << how << " " << id;
        // The tolerance allows for conversion of the DECIMAL(20,6) values to double.
        EXPECT_NEAR(rate.toDouble(), rates[k], 1e-12) << how << " " << id;
        EXPECT_EQ(price.toCurrency(), prices[k]) << how << " " << id;
    };
    // In the bound query, IN (?, ?) finds both rows only if the bound doubles equal the stored
    // ones exactly. The unbound query reads every row.
    for (const bool bound : {true, false}) {
        const std::string sql = bound ? "SELECT ID, AMOUNT, RATE, PRICE FROM T_NUMBERS WHERE "
                                        "AMOUNT IN (?, ?) ORDER BY ID"
                                      : "SELECT ID, AMOUNT, RATE, PRICE FROM T_NUMBERS ORDER BY ID";
        const Params values = bound ? Params{1.5, -0.25} : Params{};
        const Query q = con->query(sql, values);
        EXPECT_EQ(q.recordCount(), 2) << sql;
        for (const auto &row : q.rows())
            check("query", row[0].toInt(), row[1], row[2], row[3]);
        int seen = 0;
        for (Cursor c = con->cursor(sql, values); !c.eof(); c.next(), ++seen)
            check("cursor", c.field(0).toInt(), c.field(1), c.field(2), c.field(3));
        EXPECT_EQ(seen, 2) << sql;
    }
    EXPECT_EQ(con->query("SELECT ID FROM T_NUMBERS WHERE AMOUNT = ?", {1.5}).recordCount(), 1);
    // RATE > 1.5 matches only ID 1, whose rate is 1234.567891. Its AMOUNT becomes 1.5 × 2.5 =
    // 3.75.
    EXPECT_EQ(con->execute("UPDATE T_NUMBERS SET AMOUNT = AMOUNT * ? WHERE RATE > ?", {2.5, 1.5}),
              1);
    EXPECT_EQ(con->query("SELECT AMOUNT FROM T_NUMBERS WHERE ID = 1").field(0).toDouble(), 3.75);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DecimalCommaDatabase,
                         ::testing::Values(DbKind::Sqlite, DbKind::MariaDb), [](const auto &info) {
                             // Names the instances Kinds/Sqlite and Kinds/MariaDb.
                             return info.param == DbKind::Sqlite ? "Sqlite" : "MariaDb";
                         });

} // namespace
