// The main page with years of declared history (qelv/month/monthwork.h, MonthWorld::addYears):
// its refresh, and the steps of the month that refresh it, read the months the list shows, not
// every month of the agent's years. The month's work up to the refresh after the month is done
// at 500 taxpayers with one declared year and with five, every statement counted (SQLite's
// steps, MariaDB's rows read). With five years a statement of those steps may run once for each
// month more the list has when a run reads none of a month's rows (under half of what its 500
// wage rows take), and a run may do a little more for each month more the list has (its rows
// of declarations, feedback and self-checks: under a tenth of what a month's wage rows take);
// nothing else grows. Each statement that does is named with its step and both counts.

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

constexpr int kTaxpayers = 500;
constexpr int kYears = 5;
// The last step run: the back-entry steps after it enter the months before the first declared
// one, which the added years fill.
constexpr const char *kLastStep = "main page: refresh after the month";
// The steps that refresh the main page, or read its lists' figures.
const char *const kPageSteps[] = {
    "main page: refresh",
    "main page: follow a save",
    "self-check: started and cancelled",
    "self-check: start",
    "self-check: wages",
    "window: declare",
    "correction: started, to be cancelled",
    "window: cancel-correction",
    "correction: started, a row deleted mid-month, to be cancelled",
    "window: cancel-correction-deleted-row",
    "correction: the month ticked",
    "window: start-correction",
    "main page: refresh after the month",
};
// A run of a statement below this reads none of a month's rows.
constexpr std::uint64_t kFewPerRun = kTaxpayers / 2;
// What a run may do more for each month listed more.
constexpr std::uint64_t kPerMonthListed = kTaxpayers / 10;
constexpr std::uint64_t kMonthsListed = 12 * (kYears - 1);
// Up to a quarter more, or this much, is a plan that changed with the tables' size.
constexpr std::uint64_t kFloor = 100;

using YearCounts = std::map<std::string, std::map<std::string, Counted>>;

YearCounts monthWork(Db kind, int years)
{
    MonthWorld world(kind, kTaxpayers);
    if (!world.ok()) {
        ADD_FAILURE() << "the world of " << years << " years: " << world.error();
        return {};
    }
    try {
        world.addYears(years);
    } catch (const std::exception &e) {
        ADD_FAILURE() << "adding the years: " << e.what();
        return {};
    }
    YearCounts out;
    for (const testsupport::MonthStep &step : world.steps()) {
        const testsupport::StatementWork work(*world.con);
        try {
            step.run();
        } catch (const std::exception &e) {
            ADD_FAILURE() << step.name << " with " << years << " years: " << e.what();
        }
        out[step.name] = work.done();
        if (step.name == kLastStep)
            break;
    }
    return out;
}

class MonthHistory : public ::testing::TestWithParam<Db>
{};

TEST_P(MonthHistory, TheMainPagesStepsReadTheMonthsItShowsNotTheYears)
{
    if (GetParam() == Db::Maria) {
        const testsupport::TempMariaDb probe("month");
        QELV_REQUIRE_MARIADB(probe);
    }
    const YearCounts one = monthWork(GetParam(), 1);
    const YearCounts five = monthWork(GetParam(), kYears);
    ASSERT_FALSE(one.empty());
    ASSERT_FALSE(five.empty());
    const std::string unit = GetParam() == Db::Sqlite ? "steps" : "rows read";
    std::ostringstream faults;
    int named = 0;
    for (const char *step : kPageSteps) {
        const auto before = one.find(step), after = five.find(step);
        ASSERT_NE(before, one.end()) << step;
        ASSERT_NE(after, five.end()) << step;
        for (const auto &[text, w] : after->second) {
            Counted c;
            if (const auto it = before->second.find(text); it != before->second.end())
                c = it->second;
            const std::uint64_t perRun = w.work / std::max<std::uint64_t>(w.runs, 1);
            const std::uint64_t wasPerRun = c.work / std::max<std::uint64_t>(c.runs, 1);
            const bool runsMore = w.runs > c.runs;
            const bool readsMore = perRun > wasPerRun +
                                                std::max<std::uint64_t>(wasPerRun / 4, kFloor) +
                                                kPerMonthListed * kMonthsListed;
            if (!readsMore && !(runsMore && perRun >= kFewPerRun))
                continue;
            ++named;
            faults << "\n[" << step << "] " << c.work << " " << unit << " in " << c.runs
                   << " runs with a year, " << w.work << " in " << w.runs << " runs with "
                   << kYears << "\n    " << text;
        }
    }
    EXPECT_EQ(named, 0) << "statements of the main page's steps that read the years:"
                        << faults.str();
}

INSTANTIATE_TEST_SUITE_P(Databases, MonthHistory, ::testing::Values(Db::Sqlite, Db::Maria),
                         testsupport::dbName);

} // namespace
