// A month's whole work of an agent with a year of declared history (qelv/month/monthwork.h),
// done at 500 and at 5,000 taxpayers, every statement's work counted (SQLite's steps, MariaDB's
// rows and index entries examined): ten times the taxpayers may cost a statement about ten times
// the work, never the square. Each statement that grows faster is named with its step and both
// counts; on MariaDB so is each join through a join buffer over the agent's rows, whose rows read
// stay linear while its work grows with their product.
// The steps whose work is about their month are done again at 500 taxpayers with twice the
// years of detail rows before the month: none of their statements may read more for them.
// A statement named is explained as the step that ran it left the larger world: its plan, and
// the rows and statistics of the tables it names.

#include "qelv/month/monthwork.h"
#include "qelv/testsupport/dbwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

using namespace qelv;
using testsupport::Db;
using testsupport::MonthWorld;
using Counted = testsupport::StatementWork::Counted;
using Counts = testsupport::StatementWork::Counts;

namespace {

constexpr int kSmall = 500;
constexpr int kLarge = 5000;
// Growth allowed for ten times the taxpayers: linear work with some slack for fixed costs.
constexpr std::uint64_t kMaxGrowth = 15;
// Work below this many units per taxpayer at the larger size is too small to judge.
constexpr std::uint64_t kPerTaxpayer = 2;

// More work than this for a month's statement with twice the years before the month is a read
// of them (a year of the non-wage rows is 120 at 500 taxpayers).
constexpr std::uint64_t kYearsFloor = 100;

// Each step's statements and their work.
using MonthCounts = std::map<std::string, Counts>;

// Called after each step with its name, its statements' work and the world as the step left it.
using AfterStep = std::function<void(const std::string &, const Counts &, MonthWorld &)>;

// The counts of the month's work; with twoYears, on a world with its history doubled. monthOnly,
// when given, gets the names of the steps whose work is about their month.
MonthCounts monthAt(Db kind, int taxpayers, bool twoYears = false,
                    std::set<std::string> *monthOnly = nullptr, const AfterStep &after = {})
{
    MonthWorld world(kind, taxpayers);
    if (!world.ok()) {
        ADD_FAILURE() << "the world of " << taxpayers << " taxpayers: " << world.error();
        return {};
    }
    if (twoYears) {
        try {
            world.doubleTheHistory();
        } catch (const std::exception &e) {
            ADD_FAILURE() << "doubling the history: " << e.what();
            return {};
        }
    }
    MonthCounts out;
    for (const testsupport::MonthStep &step : world.steps()) {
        if (monthOnly && step.monthOnly)
            monthOnly->insert(step.name);
        {
            const testsupport::StatementWork work(*world.con);
            try {
                step.run();
            } catch (const std::exception &e) {
                ADD_FAILURE() << step.name << " at " << taxpayers << " taxpayers: " << e.what();
            }
            out[step.name] = work.done();
        }
        if (after)
            after(step.name, out[step.name], world);
    }
    return out;
}

// The work of text in a step's counts; none when it did not run there.
Counted workOf(const MonthCounts &counts, const std::string &step, const std::string &text)
{
    const auto s = counts.find(step);
    if (s == counts.end())
        return {};
    const auto it = s->second.find(text);
    return it == s->second.end() ? Counted() : it->second;
}

class MonthWork : public ::testing::TestWithParam<Db>
{};

TEST_P(MonthWork, EveryStatementGrowsWithTheTaxpayers)
{
    if (GetParam() == Db::Maria) {
        const testsupport::TempMariaDb probe("month");
        QELV_REQUIRE_MARIADB(probe);
    }
    const MonthCounts small = monthAt(GetParam(), kSmall);
    ASSERT_FALSE(small.empty());
    const std::string unit = testsupport::StatementWork::unitOf(GetParam() == Db::Sqlite);
    std::ostringstream faults;
    int named = 0;
    std::uint64_t counted = 0;
    const AfterStep judge = [&](const std::string &step, const Counts &statements,
                                MonthWorld &world) {
        testsupport::Explainer explain(*world.con);
        for (const auto &[text, big] : statements) {
            counted += big.work;
            const Counted before = workOf(small, step, text);
            if (big.work < kPerTaxpayer * kLarge)
                continue;
            const bool grows = big.work > kMaxGrowth * before.work;
            // A join buffer over rows that grow with the taxpayers: each row of one side is
            // matched against every row of the other.
            const bool joinBuffer = big.fullJoins > 0 && big.work >= 5 * before.work;
            if (!grows && !joinBuffer)
                continue;
            ++named;
            faults << "\n[" << step << "] " << (joinBuffer && !grows ? "join buffer: " : "")
                   << before.work << " " << unit << " in " << before.runs << " runs at " << kSmall
                   << " taxpayers, " << big.work << " in " << big.runs << " runs at " << kLarge
                   << (before.work ? " (x" + std::to_string(big.work / before.work) + ")" : "")
                   << "\n    " << text << "\n"
                   << explain(text, big);
        }
    };
    const MonthCounts large = monthAt(GetParam(), kLarge, false, nullptr, judge);
    ASSERT_FALSE(large.empty());
    EXPECT_GT(counted, 0u) << "no " << unit << " counted";
    EXPECT_EQ(named, 0) << "statements whose work grows faster than the taxpayers (each planned "
                           "as the step left the world of "
                        << kLarge << "):" << faults.str();
}

// A read of the agent's whole history where the month's rows would do shows as work that grows
// with the years before the month.
TEST_P(MonthWork, AMonthsStepsReadTheMonthNotTheYears)
{
    if (GetParam() == Db::Maria) {
        const testsupport::TempMariaDb probe("month");
        QELV_REQUIRE_MARIADB(probe);
    }
    std::set<std::string> monthOnly;
    const MonthCounts oneYear = monthAt(GetParam(), kSmall, false, &monthOnly);
    ASSERT_FALSE(oneYear.empty());
    ASSERT_FALSE(monthOnly.empty());
    const std::string unit = testsupport::StatementWork::unitOf(GetParam() == Db::Sqlite);
    std::ostringstream faults;
    int named = 0;
    const AfterStep judge = [&](const std::string &step, const Counts &statements,
                                MonthWorld &world) {
        if (!monthOnly.count(step))
            return;
        testsupport::Explainer explain(*world.con);
        for (const auto &[text, after] : statements) {
            const Counted one = workOf(oneYear, step, text);
            // Up to a quarter more: a plan that changed with the tables' size, not a year read.
            if (after.work <= one.work + std::max<std::uint64_t>(one.work / 4, kYearsFloor))
                continue;
            ++named;
            faults << "\n[" << step << "] " << one.work << " " << unit << " in " << one.runs
                   << " runs with a year, " << after.work << " in " << after.runs
                   << " runs with two\n    " << text << "\n"
                   << explain(text, after);
        }
    };
    const MonthCounts twoYears = monthAt(GetParam(), kSmall, true, nullptr, judge);
    ASSERT_FALSE(twoYears.empty());
    for (const std::string &step : monthOnly)
        EXPECT_TRUE(twoYears.count(step)) << step;
    EXPECT_EQ(named, 0) << "statements of a month's steps that read the years before it (each "
                           "planned as the step left the world with two years):"
                        << faults.str();
}

INSTANTIATE_TEST_SUITE_P(Databases, MonthWork, ::testing::Values(Db::Sqlite, Db::Maria),
                         testsupport::dbName);

} // namespace
