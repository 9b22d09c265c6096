// A month's whole work of an agent with a year of declared history (qelv/month/monthwork.h),
// done at 500 and at 5,000 taxpayers, every statement's work counted (SQLite's steps, MariaDB's
// rows read): ten times the taxpayers may cost a statement about ten times the work, never
// the square. Each statement that grows faster is named with its step and both counts; on
// MariaDB so is each join through a join buffer over the agent's rows, whose rows read stay
// linear while its work grows with their product.

#include "qelv/testsupport/dbwork.h"
#include "qelv/month/monthwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>

using namespace qelv;
using testsupport::Db;
using testsupport::MonthWorld;
using Counted = testsupport::StatementWork::Counted;

namespace {

constexpr int kSmall = 500;
constexpr int kLarge = 5000;
// Growth allowed for ten times the taxpayers: linear work with some slack for fixed costs.
constexpr std::uint64_t kMaxGrowth = 15;
// Work below this many units per taxpayer at the larger size is too small to judge.
constexpr std::uint64_t kPerTaxpayer = 2;

// Each step's statements and their work.
using MonthCounts = std::map<std::string, std::map<std::string, Counted>>;

MonthCounts monthAt(Db kind, int taxpayers)
{
    MonthWorld world(kind, taxpayers);
    if (!world.ok()) {
        ADD_FAILURE() << "the world of " << taxpayers << " taxpayers: " << world.error();
        return {};
    }
    MonthCounts out;
    for (const testsupport::MonthStep &step : world.steps()) {
        const testsupport::StatementWork work(*world.con);
        try {
            step.run();
        } catch (const std::exception &e) {
            ADD_FAILURE() << step.name << " at " << taxpayers << " taxpayers: " << e.what();
        }
        out[step.name] = work.done();
    }
    return out;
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
    const MonthCounts large = monthAt(GetParam(), kLarge);
    ASSERT_FALSE(small.empty());
    const std::string unit = GetParam() == Db::Sqlite ? "steps" : "rows read";
    std::ostringstream faults;
    int named = 0;
    std::uint64_t counted = 0;
    for (const auto &[step, statements] : large) {
        const auto smallStep = small.find(step);
        for (const auto &[text, big] : statements) {
            counted += big.work;
            Counted before;
            if (smallStep != small.end()) {
                const auto it = smallStep->second.find(text);
                if (it != smallStep->second.end())
                    before = it->second;
            }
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
                   << "\n    " << text;
        }
    }
    EXPECT_GT(counted, 0u) << "no " << unit << " counted";
    EXPECT_EQ(named, 0) << "statements whose work grows faster than the taxpayers:"
                        << faults.str();
}

INSTANTIATE_TEST_SUITE_P(Databases, MonthWork, ::testing::Values(Db::Sqlite, Db::Maria),
                         testsupport::dbName);

} // namespace
