/*
 * Tests hex::encode and hex::decode. encode writes lower case unless asked for Upper. decode
 * checks the letters against the requested case, where Either takes mixed case, and refuses an odd
 * length, a non-hex digit or a blank.
 */
#include "qelv/core/hex.h"

#include <gtest/gtest.h>

using namespace qelv;

// Both cases are written; a reader takes the case it is told to and refuses anything else.
TEST(Hex, WritesAndReadsEachCase)
{
    const std::string bytes("\x00\x1f\xa0\xff", 4);
    EXPECT_EQ(hex::encode(bytes), "001fa0ff");
    EXPECT_EQ(hex::encode(bytes, hex::Letters::Upper), "001FA0FF");
    EXPECT_EQ(hex::encode(""), "");

    struct Case
    {
        const char *text;
        hex::Letters letters;
        bool ok;
    };
    const Case cases[] = {
        {"001fa0ff", hex::Letters::Either, true}, {"001FA0ff", hex::Letters::Either, true},
        {"001FA0FF", hex::Letters::Upper, true},  {"001fa0ff", hex::Letters::Upper, false},
        {"001fa0ff", hex::Letters::Lower, true},  {"001FA0FF", hex::Letters::Lower, false},
        {"001fa0f", hex::Letters::Either, false}, {"001fa0fg", hex::Letters::Either, false},
        {" 01f", hex::Letters::Either, false},
    };
    for (const Case &c : cases) {
        std::string out = "old";
        EXPECT_EQ(hex::decode(c.text, out, c.letters), c.ok) << c.text;
        // A refused decode empties the output rather than leaving "old" in it.
        EXPECT_EQ(out, c.ok ? bytes : std::string()) << c.text;
    }
}
