#pragma once

// The one order of staff numbers (gh), wherever a list, a page or a report orders persons by
// them, the same on every database:
//   1. numbers of digits only, none (empty or NULL) among them as an empty one, by their value
//      (of any length); of one value the shorter first: "", 0, 00, 1, 7, 007, 10;
//   2. every other staff number, by its bytes (UTF-8: by code point).
// Persons with the same staff number go by name (its bytes), then by id.

#include "qelv/tally/global.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qelv::tally {

// Less than 0, 0 or greater than 0 as a sorts before, with or after b.
QELV_TALLYCORE_EXPORT int CompareStaffNumbers(std::string_view a, std::string_view b);

// The ORDER BY terms that sort rows by the staff number expression expr in the order above, in
// the dialect's own words (conduit::kDialect...).
QELV_TALLYCORE_EXPORT std::string StaffNumberOrder(int dialect, const std::string &expr);

// A person's place in the order: staff number, name, id.
struct StaffOrderKey
{
    std::string_view gh, name;
    std::int64_t id = 0;
};

// The positions of keys in the order above, into order; left empty when the keys are in order
// already (found in one pass).
QELV_TALLYCORE_EXPORT void SortByStaffNumber(std::vector<StaffOrderKey> keys,
                                             std::vector<std::size_t> &order);

// Puts items in the order above; keyOf(item) gives the item's StaffOrderKey.
template<class T, class KeyOf>
void SortByStaffNumber(std::vector<T> &items, KeyOf keyOf)
{
    std::vector<StaffOrderKey> keys;
    keys.reserve(items.size());
    for (const T &item : items)
        keys.push_back(keyOf(item));
    std::vector<std::size_t> order;
    SortByStaffNumber(std::move(keys), order);
    if (order.empty())
        return;
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (const std::size_t i : order)
        sorted.push_back(std::move(items[i]));
    items = std::move(sorted);
}

} // namespace qelv::tally
