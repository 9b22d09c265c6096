/*
 * Counts report rows per person key in an open-addressing hash table with linear probing. Each
 * slot holds a key's hash, the offset of its text in one shared buffer and its row count. A slot
 * with a negative count is free. The slot count is a power of two and stays at least twice the
 * number of keys, so a probe always reaches a free slot.
 */
#include "qelv/tally/personindex.h"

#include <functional>

namespace qelv::tally {

void PersonIndex::clear()
{
    m_slots.clear();
    m_taken = 0;
    m_text.clear();
}

void PersonIndex::reserve(std::size_t people)
{
    // The smallest power of two from 16 that is at least twice the people: 20 people give 16, 32,
    // then 64 slots. Here the table only grows.
    std::size_t slots = 16;
    while (slots < 2 * people)
        slots *= 2;
    if (slots > m_slots.size())
        rehash(slots);
    // Keys are mostly an identity card's: a type of two or three characters and 18 digits.
    m_text.reserve(24 * people);
}

std::uint64_t PersonIndex::hashOf(const Key &key)
{
    const std::hash<std::string_view> hash;
    std::uint64_t h = hash(key.zzhm);
    for (std::string_view part : {key.zzlx, key.sdxm})
        h ^= hash(part) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

bool PersonIndex::holds(const Slot &slot, std::uint64_t hash, const Key &key) const
{
    if (slot.hash != hash)
        return false;
    std::string_view text(m_text.data() + slot.key, m_text.size() - slot.key);
    for (std::string_view part : {key.zzlx, key.zzhm, key.sdxm}) {
        // Each part must match and be followed by its NUL, so a stored type "AB" does not match a
        // key type "A".
        if (text.size() <= part.size() || text.substr(0, part.size()) != part ||
            text[part.size()] != '\0')
            return false;
        text.remove_prefix(part.size() + 1);
    }
    return true;
}

std::size_t PersonIndex::slotFor(std::uint64_t hash, const Key &key) const
{
    // The size is a power of two, so the mask wraps the probe.
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = hash & mask;
    while (m_slots[i].rows >= 0 && !holds(m_slots[i], hash, key))
        i = (i + 1) & mask;
    return i;
}

void PersonIndex::rehash(std::size_t slots)
{
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(slots, Slot{});
    const std::size_t mask = slots - 1;
    // Old slots move into the new table by their stored hash, and free ones are skipped; keys left
    // with zero rows move too.
    for (const Slot &s : old) {
        if (s.rows < 0)
            continue;
        std::size_t i = s.hash & mask;
        while (m_slots[i].rows >= 0)
            i = (i + 1) & mask;
        m_slots[i] = s;
    }
}

int PersonIndex::rows(const Key &key) const
{
    if (m_slots.empty())
        return 0;
    const Slot &slot = m_slots[slotFor(hashOf(key), key)];
    // A key never added, or removed down to zero rows, reads as 0.
    return slot.rows > 0 ? slot.rows : 0;
}

int PersonIndex::add(const Key &key)
{
    // Grows before a new key could fill more than half the slots: with 16 slots and 8 keys, a
    // ninth key rehashes to 32.
    if (2 * (m_taken + 1) > m_slots.size())
        rehash(m_slots.empty() ? 16 : 2 * m_slots.size());
    const std::uint64_t hash = hashOf(key);
    Slot &slot = m_slots[slotFor(hash, key)];
    if (slot.rows < 0) {
        // A free slot takes the key. Its three parts are appended to the text once, each ending in
        // NUL.
        slot = {hash, static_cast<std::uint32_t>(m_text.size()), 0};
        for (std::string_view part : {key.zzlx, key.zzhm, key.sdxm})
            m_text.append(part).append(1, '\0');
        ++m_taken;
    }
    // Returns the count before this row, so the first row of a new key gives 0.
    return slot.rows++;
}

void PersonIndex::remove(const Key &key)
{
    if (m_slots.empty())
        return;
    Slot &slot = m_slots[slotFor(hashOf(key), key)];
    // The key stays with no rows, so that the probes past its slot still find theirs.
    if (slot.rows > 0)
        --slot.rows;
}

} // namespace qelv::tally
