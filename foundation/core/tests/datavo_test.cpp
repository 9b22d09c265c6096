/*
 * Tests TDataVO as a named parameter bag: how names fold case, how stored objects are owned,
 * replaced and destroyed and in what order, how entries are removed with and without freeing, and
 * how each getter reads an entry whatever kind was stored in it.
 */
#include "qelv/core/datavo.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qelv;

namespace {

// Records its destruction in a shared log.
class Tracked : public TObject
{
public:
    // Keeps a reference to the log, so the log must outlive every Tracked object.
    Tracked(std::vector<int> &log, int id)
        : m_log(log)
        , m_id(id)
    {}
    // The id is logged on destruction, so a test can see when the bag frees each object and in
    // what order.
    ~Tracked() override { m_log.push_back(m_id); }

private:
    std::vector<int> &m_log;
    int m_id;
};

} // namespace

TEST(DataVO, NamesFoldAsciiCaseOnlyAndKeepFirstSpellingAndPosition)
{
    TDataVO bag;
    EXPECT_EQ(bag.getCount(), 0);
    bag.setStringParameter("Key", "one");
    bag.setIntParameter("Other", 5);
    EXPECT_EQ(bag.getStringParameter("KEY", "d"), "one");
    // Setting "KEY" updates the existing "Key" entry: the count stays 2 and the first spelling
    // stays at position 0.
    bag.setStringParameter("KEY", "two");
    EXPECT_EQ(bag.getCount(), 2);
    EXPECT_EQ(bag.GetParamName(0), "Key");
    EXPECT_EQ(bag.getStringParameter("key", "d"), "two");

    // Bytes other than ASCII letters must match exactly.
    bag.setStringParameter("名称a", "x");
    // Only the ASCII letter folds. A different non-ASCII character, a trailing space or a shorter
    // prefix does not match.
    EXPECT_EQ(bag.getStringParameter("名称A", "d"), "x");
    EXPECT_EQ(bag.getStringParameter("名稱A", "d"), "d");
    EXPECT_EQ(bag.getStringParameter("Key ", "d"), "d");
    EXPECT_EQ(bag.getStringParameter("Ke", "d"), "d");

    // An index past the end gives "" and null, while a negative index throws.
    EXPECT_EQ(bag.GetParamName(3), "");
    EXPECT_EQ(bag.GetParameters(3), nullptr);
    EXPECT_THROW(bag.GetParamName(-1), std::out_of_range);
}

TEST(DataVO, OwnsObjectsReplacesThemAndReleasesLastFirst)
{
    std::vector<int> log;
    int borrowed[3] = {1, 2, 3};
    {
        TDataVO bag;
        auto *first = new Tracked(log, 1);
        bag.setObjectParameter("obj", first);
        // Setting the same pointer again must not destroy it.
        bag.setObjectParameter("OBJ", first); // same object again: kept alive
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(bag.getObjectParameter("obj", nullptr), first);

        bag.setObjectParameter("obj", new Tracked(log, 2)); // replaces and destroys the first
        EXPECT_EQ(log, std::vector<int>{1});
        bag.setStringParameter("obj", "text"); // another kind over an object destroys it
        EXPECT_EQ(log, (std::vector<int>{1, 2}));

        bag.setObjectParameter("a", new Tracked(log, 3));
        // The array is borrowed: the bag never frees it.
        bag.setDyArrayParameter("arr", borrowed);
        bag.setObjectParameter("b", new Tracked(log, 4));
        bag.setDyArrayParameter("arr", nullptr); // a borrowed pointer is only dropped
        bag.setObjectParameter("c", new Tracked(log, 5));
        // Removing a name that is not present does nothing. The five entries are obj, a, arr, b
        // and c.
        bag.delParameter("missing");
        EXPECT_EQ(bag.getCount(), 5);
    }
    // The bag's destructor frees owned objects in reverse order of insertion (5, 4, 3), after 1
    // and 2 were destroyed by replacement.
    EXPECT_EQ(log, (std::vector<int>{1, 2, 5, 4, 3}));
    EXPECT_EQ(borrowed[2], 3);
}

TEST(DataVO, RemovalWithAndWithoutFree)
{
    std::vector<int> log;
    auto *kept = new Tracked(log, 1);
    {
        TDataVO bag;
        bag.setObjectParameter("kept", kept);
        bag.setObjectParameter("gone", new Tracked(log, 2));
        // The entry is removed by its folded name without destroying the object, so the test must
        // delete kept itself.
        bag.delParameterWithoutFree("KEPT");
        EXPECT_EQ(bag.getParamByName("kept"), nullptr);
        bag.delParameter("gone");
        EXPECT_EQ(log, std::vector<int>{2});
        EXPECT_EQ(bag.getCount(), 0);
    }
    EXPECT_EQ(log, std::vector<int>{2});
    delete kept;
    EXPECT_EQ(log, (std::vector<int>{2, 1}));
}

TEST(DataVO, GettersReadTheirOwnPartWhateverKindWasStored)
{
    TDataVO bag;
    bag.setHandleParameter("h", 0xFFFFFFFEu);
    // The handle's bit pattern read as int32 is -2.
    EXPECT_EQ(bag.getIntParameter("h", 0), -2);
    EXPECT_EQ(bag.getHandleParameter("h", 0), 0xFFFFFFFEu);

    auto *nested = new TDataVO;
    bag.setObjectParameter("o", nested);
    // The array getter returns the stored pointer whatever its kind, while getObject<T> also
    // checks the object's type.
    EXPECT_EQ(bag.getDyArrayParameter("o", nullptr), nested);
    EXPECT_EQ(bag.getObject<TDataVO>("o"), nested);
    EXPECT_EQ(bag.getObject<TStringList>("o"), nullptr);

    bag.setDateTimeParameter("d", DateTime::fromDate(2024, 1, 31));
    // A date reads back as its day count.
    EXPECT_EQ(bag.getDoubleParameter("d", 0), DateTime::fromDate(2024, 1, 31).days());
    bag.setBoolParameter("b", true);
    EXPECT_TRUE(bag.getBoolParameter("b", false));
    EXPECT_FALSE(bag.getBoolParameter("missing", false));

    bag.setIntParameter("i", 7);
    // An int entry has no string or variant part, so it gives "" and an empty variant rather than
    // the default; a missing name gives Variant(0).
    EXPECT_EQ(bag.getStringParameter("i", "default"), "");
    EXPECT_TRUE(bag.getVariantParameter("i").isEmpty());
    EXPECT_EQ(bag.getVariantParameter("missing"), Variant(0));
    bag.setVariantParameter("v", Variant("abc"));
    EXPECT_EQ(bag.getVariantParameter("V"), Variant("abc"));
    EXPECT_EQ(bag.getParamByName("v")->kind, prVariant);
}

// The typed object reading looks at the stored kind: an entry holding a scalar, a text, a
// variant or a borrowed array gives null instead of its bytes taken for an object.
TEST(DataVO, TypedObjectOfAnEntryThatHoldsNoObjectIsNull)
{
    TDataVO bag;
    int array[2] = {1, 2};
    bag.setIntParameter("int", 0x12345678);
    bag.setDoubleParameter("double", 1234.5678);
    bag.setHandleParameter("handle", 0xDEADBEEFu);
    bag.setDateTimeParameter("date", DateTime::fromDate(2026, 12, 1));
    bag.setStringParameter("text", "SysConfig");
    bag.setVariantParameter("variant", Variant("x"));
    bag.setDyArrayParameter("array", array);
    for (const char *name : {"int", "double", "handle", "date", "text", "variant", "array"}) {
        EXPECT_EQ(bag.getObject<TDataVO>(name), nullptr) << name;
        EXPECT_EQ(bag.getObject<TStringList>(name), nullptr) << name;
    }
    // An object entry that holds null also gives null.
    bag.setParamByName("empty holder", prPointer, nullptr);
    EXPECT_EQ(bag.getObject<TObject>("empty holder"), nullptr);
}
