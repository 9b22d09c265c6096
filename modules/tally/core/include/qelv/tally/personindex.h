#pragma once

// The people of a report sheet and the rows each has, found by document type and number (and, on
// the report that takes its income item per row, the item). A sheet holds one row per person, or
// one per person and item; an older database may hold more, which the count keeps.
//
// Kept as one array of 16-byte slots probed in order from the key's hash, with the keys' text
// beside it in the order they came: at payroll size (50,000 people) the slots stay in the
// processor's cache and adding a person allocates nothing, which the nodes of a node-based map
// do not (a standard unordered map made adding 50,000 people grow 13 to 16 times as long as
// adding 5,000).

#include "qelv/tally/global.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qelv::tally {

class QELV_TALLYCORE_EXPORT PersonIndex
{
public:
    struct Key
    {
        std::string_view zzlx, zzhm;
        std::string_view sdxm = {}; // empty where the report has one item
    };

    // Forgets every person.
    void clear();
    // Room for that many people without growing.
    void reserve(std::size_t people);

    // The person's rows; 0 for a person the index does not know.
    int rows(const Key &key) const;
    // A person's rows where the sheet keys them without their item (a report of one item).
    int personRows(std::string_view zzlx, std::string_view zzhm) const
    {
        return rows({zzlx, zzhm});
    }
    // A person's rows whose item is not entered yet, where the sheet keys its rows by item.
    int rowsWithoutItem(std::string_view zzlx, std::string_view zzhm) const
    {
        return rows({zzlx, zzhm});
    }
    // One row more for the person; returns the rows the person had before.
    int add(const Key &key);
    // One row fewer for the person; a person without rows is left alone.
    void remove(const Key &key);

private:
    struct Slot
    {
        std::uint64_t hash = 0;
        std::uint32_t key = 0;  // where the key's text starts in m_text
        std::int32_t rows = -1; // -1 for a free slot
    };

    static std::uint64_t hashOf(const Key &key);
    bool holds(const Slot &slot, std::uint64_t hash, const Key &key) const;
    // The slot that holds the key, else the free slot where it goes.
    std::size_t slotFor(std::uint64_t hash, const Key &key) const;
    void rehash(std::size_t slots);

    std::vector<Slot> m_slots; // a power of two, at most half of them taken
    std::size_t m_taken = 0;
    std::string m_text; // the keys one after the other, each part ending in a NUL
};

} // namespace qelv::tally
