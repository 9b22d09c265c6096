#pragma once

// The people of a report sheet found by document type and number (and, on the report that takes
// its income item per row, the item): PersonKeys numbers each person in the order they came,
// PersonTable keeps a value per person, PersonIndex counts the rows each has. A sheet holds one
// row per person, or one per person and item; an older database may hold more, which the count
// keeps.
//
// Kept as one array of 16-byte slots probed in order from the key's hash, with the keys' text
// beside it in the order they came: at payroll size (50,000 people) the slots stay in the
// processor's cache and adding a person allocates nothing, which the nodes of a node-based map
// do not (a standard unordered map made adding 50,000 people grow 13 to 16 times as long as
// adding 5,000, an ordered map of the month's wages more).

#include "qelv/tally/global.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qelv::tally {

class QELV_TALLYCORE_EXPORT PersonKeys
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
    std::size_t size() const { return m_starts.size(); }

    // The person's number (0, 1, ... in the order they came); -1 for a person not known.
    int find(const Key &key) const;
    // The person's number; a person not known yet is added with the next one.
    int add(const Key &key);
    // The key of the person with that number; it points into the keys, valid until the next add.
    Key key(int at) const;

private:
    struct Slot
    {
        std::uint64_t hash = 0;
        std::int32_t at = -1; // the person's number; -1 for a free slot
    };

    static std::uint64_t hashOf(const Key &key);
    bool holds(const Slot &slot, std::uint64_t hash, const Key &key) const;
    // The slot that holds the key, else the free slot where it goes.
    std::size_t slotFor(std::uint64_t hash, const Key &key) const;
    void rehash(std::size_t slots);

    std::vector<Slot> m_slots;           // a power of two, at most half of them taken
    std::vector<std::uint32_t> m_starts; // where each person's key starts in m_text
    std::string m_text; // the keys one after the other, each part ending in a NUL
};

// A value of type T per person, in the order the people came.
template<typename T>
class PersonTable
{
public:
    using Key = PersonKeys::Key;

    void clear()
    {
        m_keys.clear();
        m_values.clear();
    }
    void reserve(std::size_t people)
    {
        m_keys.reserve(people);
        m_values.reserve(people);
    }
    bool empty() const { return m_values.empty(); }
    std::size_t size() const { return m_values.size(); }

    // The person's value, a new T for a person not known yet.
    T &operator[](const Key &key)
    {
        const int at = m_keys.add(key);
        if (static_cast<std::size_t>(at) == m_values.size())
            m_values.emplace_back();
        return m_values[static_cast<std::size_t>(at)];
    }
    // The person's value; null for a person not known.
    const T *find(const Key &key) const
    {
        const int at = m_keys.find(key);
        return at < 0 ? nullptr : &m_values[static_cast<std::size_t>(at)];
    }
    // The key and the value of the person with that number.
    Key key(int at) const { return m_keys.key(at); }
    const T &value(int at) const { return m_values[static_cast<std::size_t>(at)]; }

private:
    PersonKeys m_keys;
    std::vector<T> m_values;
};

class QELV_TALLYCORE_EXPORT PersonIndex
{
public:
    using Key = PersonKeys::Key;

    // Forgets every person.
    void clear() { m_rows.clear(); }
    // Room for that many people without growing.
    void reserve(std::size_t people) { m_rows.reserve(people); }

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
    PersonTable<int> m_rows;
};

} // namespace qelv::tally
