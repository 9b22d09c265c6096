#include "qelv/tally/personindex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qelv::tally;

namespace {

// An identity card number of the test's own: 18 characters, the last the person's number.
std::string idNumber(int i)
{
    std::string n = std::to_string(i);
    return "11010119900101" + std::string(4 - std::min<std::size_t>(4, n.size()), '0') + n;
}

} // namespace

TEST(PersonIndex, CountsTheRowsOfEachPersonByTypeNumberAndItem)
{
    PersonIndex index;
    const std::string zhang = idNumber(1), li = idNumber(2);
    EXPECT_EQ(index.rows({"10", zhang}), 0); // empty, never grown
    index.remove({"10", zhang});             // an unknown person is left alone

    EXPECT_EQ(index.add({"10", zhang}), 0);
    EXPECT_EQ(index.add({"10", zhang}), 1); // an older database's second row
    EXPECT_EQ(index.add({"10", li, "0400"}), 0);
    EXPECT_EQ(index.add({"10", li, "0500"}), 0);

    struct Case
    {
        PersonIndex::Key key;
        int rows;
    } cases[] = {
        {{"10", zhang}, 2},
        {{"10", zhang, "0400"}, 0}, // the item is part of the key
        {{"20", zhang}, 0},         // as is the document type
        {{"10", li, "0400"}, 1},
        {{"10", li, "0500"}, 1},
        {{"10", li}, 0},
        // The parts are kept apart: the same characters split otherwise are another key.
        {{"10" + zhang.substr(0, 1), zhang.substr(1)}, 0},
        {{"10", zhang + "0"}, 0},
        {{"1", "0" + zhang}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(index.rows(c.key), c.rows)
            << c.key.zzlx << "|" << c.key.zzhm << "|" << c.key.sdxm;

    // Removing counts down to none; a person without rows is added again from none.
    index.remove({"10", zhang});
    EXPECT_EQ(index.rows({"10", zhang}), 1);
    index.remove({"10", zhang});
    index.remove({"10", zhang});
    EXPECT_EQ(index.rows({"10", zhang}), 0);
    EXPECT_EQ(index.add({"10", zhang}), 0);

    index.clear();
    EXPECT_EQ(index.rows({"10", li, "0400"}), 0);
}

TEST(PersonIndex, KeepsEveryPersonAcrossGrowingAndRemovals)
{
    // From no room at all and from room reserved; people removed along the way stay findable
    // behind the others.
    for (const std::size_t reserved : {std::size_t(0), std::size_t(5000)}) {
        SCOPED_TRACE(reserved);
        PersonIndex index;
        index.reserve(reserved);
        constexpr int kPeople = 5000;
        for (int i = 0; i < kPeople; ++i) {
            ASSERT_EQ(index.add({"10", idNumber(i)}), 0) << i;
            if (i % 3 == 0)
                index.remove({"10", idNumber(i)});
        }
        for (int i = 0; i < kPeople; ++i)
            ASSERT_EQ(index.rows({"10", idNumber(i)}), i % 3 == 0 ? 0 : 1) << i;
        EXPECT_EQ(index.rows({"10", idNumber(kPeople)}), 0);
    }
}
