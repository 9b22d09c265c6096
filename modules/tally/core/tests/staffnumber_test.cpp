#include "tally_fixture.h"

#include "qelv/tally/staffnumber.h"

#include <algorithm>
#include <optional>
#include <random>
#include <utility>

using namespace qelv;
using namespace qelv::tally;
using namespace qelv::tally::test;

namespace {

// Staff numbers in their order; none (NULL) goes with the empty one, first. Digits go by their
// value at any length (7 written in 29 digits, 0999999999999999998 before 999999999999999999,
// values beyond a 64-bit integer), the shorter first of one value.
const std::vector<std::optional<std::string>> kInOrder = {
    std::nullopt,
    "",
    "0",
    "00",
    "1",
    "01",
    "2",
    "7",
    "007",
    "00000000000000000000000000007",
    "9",
    "10",
    "010",
    "30",
    "99",
    "100",
    "1000",
    "0999999999999999998",
    "999999999999999999",
    "9223372036854775807",
    "9223372036854775808",
    "09223372036854775808",
    "10000000000000000000",
    "123456789012345678901234567890",
    " 1",
    "0A",
    "1 ",
    "10A",
    "A1",
    "A10",
    "A2",
    "B",
    "a1",
    "工号1",
    "１２",
};

// Every pair in the order compares as its places do.
TEST(StaffNumbers, DigitsByTheirValueThenLengthThenOthersByTheirBytes)
{
    for (std::size_t i = 0; i < kInOrder.size(); ++i)
        for (std::size_t j = 0; j < kInOrder.size(); ++j) {
            const std::string a = kInOrder[i].value_or(""), b = kInOrder[j].value_or("");
            const int expected = a == b ? 0 : i < j ? -1 : 1;
            EXPECT_EQ(CompareStaffNumbers(a, b), expected) << "[" << a << "] [" << b << "]";
        }
}

// A sort puts the list in its order, whatever the order it starts from; persons with the same
// staff number go by name, then id.
TEST(StaffNumbers, ASortGoesByNumberThenNameThenId)
{
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < kInOrder.size(); ++i)
        places.push_back(i);
    std::shuffle(places.begin(), places.end(), std::mt19937(5));
    SortByStaffNumber(places, [](std::size_t i) {
        return StaffOrderKey{kInOrder[i] ? std::string_view(*kInOrder[i]) : std::string_view(),
                             {},
                             static_cast<std::int64_t>(i)};
    });
    for (std::size_t i = 0; i < places.size(); ++i)
        EXPECT_EQ(places[i], i) << "[" << kInOrder[i].value_or("(null)") << "]";

    struct Person
    {
        std::string gh, xm;
        std::int64_t id;
    };
    std::vector<Person> people = {{"10", "乙", 1},  {"2", "甲", 2}, {"", "丙", 3},
                                  {"10", "甲", 4},  {"2", "甲", 0}, {"A", "甲", 5},
                                  {"007", "甲", 6}, {"7", "乙", 7}};
    SortByStaffNumber(people, [](const Person &p) { return StaffOrderKey{p.gh, p.xm, p.id}; });
    std::vector<std::int64_t> ids;
    for (const Person &p : people)
        ids.push_back(p.id);
    // 乙 (U+4E59) before 甲 (U+7532); 7 before 007 whatever their names.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 0, 2, 7, 6, 1, 4, 5}));
}

class StaffNumberOrderTest : public ::testing::TestWithParam<Db>
{
protected:
    BookDb db{GetParam()};
};

// Each database orders the staff numbers of its rows by the ORDER BY terms of its dialect as
// the list has them. Rows the terms tie come out as the database reads them: the rows are in a
// table of their own without an index (the taxpayers' index on the staff number would read
// them by their bytes and hide a tie), stored in the list's reverse and then in its order, so
// that a tie of neighbours in the list shows whichever way the database leaves it.
TEST_P(StaffNumberOrderTest, EachDatabaseOrdersAsTheList)
{
    if (!db.ok()) {
        QELV_REQUIRE_MARIADB(*db.maria);
    }
    db.con->execute("CREATE TABLE staffnumbers (gh VARCHAR(40))");
    std::vector<std::string> expected;
    for (const auto &gh : kInOrder)
        expected.push_back(gh ? "[" + *gh + "]" : "(null)");
    const std::vector<std::optional<std::string>> reversed(kInOrder.rbegin(), kInOrder.rend());
    const std::pair<const char *, std::vector<std::optional<std::string>>> stored[] = {
        {"stored in reverse", reversed}, {"stored in order", kInOrder}};
    for (const auto &[how, rows] : stored) {
        db.con->execute("DELETE FROM staffnumbers");
        for (const auto &gh : rows)
            db.con->execute("INSERT INTO staffnumbers (gh) VALUES (?)",
                            {gh ? Variant(*gh) : Variant::null()});
        std::vector<std::string> got;
        for (conduit::Query q = db.con->query("SELECT gh FROM staffnumbers ORDER BY " +
                                              StaffNumberOrder(db.con->dialect(), "gh"));
             !q.eof(); q.next())
            got.push_back(q.field(0).isNull() ? "(null)" : "[" + q.field(0).toString() + "]");
        // The empty one and none are alike.
        ASSERT_EQ(got.size(), expected.size()) << how;
        if (got.front() == "[]")
            std::swap(got[0], got[1]);
        EXPECT_EQ(got, expected) << how;
    }
}

INSTANTIATE_TEST_SUITE_P(Db, StaffNumberOrderTest, ::testing::Values(Db::Sqlite, Db::Maria),
                         [](const auto &info) { return dbName(info); });

} // namespace
