#include "tally_fixture.h"

#include "qelv/tally/staffnumber.h"

#include <algorithm>
#include <optional>
#include <random>

using namespace qelv;
using namespace qelv::tally;
using namespace qelv::tally::test;

namespace {

// Staff numbers in their order; none (NULL) goes with the empty one, first.
const std::vector<std::optional<std::string>> kInOrder = {
    std::nullopt, "",     "0",   "1",     "2",     "9",  "00", "01", "10",
    "30",         "99",   "007", "010",   "100",   "1000",
    "123456789012345678901234567890", // beyond any integer type
    " 1",         "1 ",   "10A", "A1",    "A10",   "A2", "B",  "a1", "工号1",
    "１２",
};

// Every pair in the order compares as its places do.
TEST(StaffNumbers, NoneFirstThenDigitsByTheirCountThenOthersByTheirBytes)
{
    for (std::size_t i = 0; i < kInOrder.size(); ++i)
        for (std::size_t j = 0; j < kInOrder.size(); ++j) {
            const std::string a = kInOrder[i].value_or(""), b = kInOrder[j].value_or("");
            const int expected = a == b ? 0 : i < j ? -1 : 1;
            EXPECT_EQ(CompareStaffNumbers(a, b), expected) << "[" << a << "] [" << b << "]";
        }
}

// Persons with the same staff number go by name, then id.
TEST(StaffNumbers, ASortGoesByNumberThenNameThenId)
{
    struct Person
    {
        std::string gh, xm;
        std::int64_t id;
    };
    std::vector<Person> people = {{"10", "乙", 1}, {"2", "甲", 2}, {"", "丙", 3},
                                  {"10", "甲", 4}, {"2", "甲", 0}, {"A", "甲", 5}};
    SortByStaffNumber(people, [](const Person &p) { return StaffOrderKey{p.gh, p.xm, p.id}; });
    std::vector<std::int64_t> ids;
    for (const Person &p : people)
        ids.push_back(p.id);
    // 乙 (U+4E59) before 甲 (U+7532).
    EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 0, 2, 1, 4, 5}));
}

class StaffNumberOrderTest : public ::testing::TestWithParam<Db>
{
protected:
    BookDb db{GetParam()};
};

// Each database orders the staff numbers of its rows by the ORDER BY terms of its dialect as
// the list has them, whatever the rows' order by id.
TEST_P(StaffNumberOrderTest, EachDatabaseOrdersAsTheList)
{
    if (!db.ok()) {
        QELV_REQUIRE_MARIADB(*db.maria);
    }
    std::vector<std::optional<std::string>> shuffled = kInOrder;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    for (const auto &gh : shuffled)
        db.con->execute("INSERT INTO nsrjcxxzb (kjywrbm, gh) VALUES (?, ?)",
                        {kAgent, gh ? Variant(*gh) : Variant::null()});
    std::vector<std::string> got;
    for (conduit::Query q = db.con->query(
             "SELECT gh FROM nsrjcxxzb ORDER BY " +
             StaffNumberOrder(db.con->dialect(), "gh"));
         !q.eof(); q.next())
        got.push_back(q.field(0).isNull() ? "(null)" : "[" + q.field(0).toString() + "]");
    std::vector<std::string> expected;
    for (const auto &gh : kInOrder)
        expected.push_back(gh ? "[" + *gh + "]" : "(null)");
    // The empty one and none are alike.
    ASSERT_EQ(got.size(), expected.size());
    if (got.front() == "[]")
        std::swap(got[0], got[1]);
    EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(Db, StaffNumberOrderTest, ::testing::Values(Db::Sqlite, Db::Maria),
                         [](const auto &info) { return dbName(info); });

} // namespace
