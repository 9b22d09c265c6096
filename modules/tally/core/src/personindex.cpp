#include "qelv/tally/personindex.h"

#include <functional>

namespace qelv::tally {

void PersonKeys::clear()
{
    m_slots.clear();
    m_starts.clear();
    m_text.clear();
}

void PersonKeys::reserve(std::size_t people)
{
    std::size_t slots = 16;
    while (slots < 2 * people)
        slots *= 2;
    if (slots > m_slots.size())
        rehash(slots);
    m_starts.reserve(people);
    // Keys are mostly an identity card's: a type of two or three characters and 18 digits.
    m_text.reserve(24 * people);
}

std::uint64_t PersonKeys::hashOf(const Key &key)
{
    const std::hash<std::string_view> hash;
    std::uint64_t h = hash(key.zzhm);
    for (std::string_view part : {key.zzlx, key.sdxm})
        h ^= hash(part) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

bool PersonKeys::holds(const Slot &slot, std::uint64_t hash, const Key &key) const
{
    if (slot.hash != hash)
        return false;
    const std::size_t start = m_starts[static_cast<std::size_t>(slot.at)];
    std::string_view text(m_text.data() + start, m_text.size() - start);
    for (std::string_view part : {key.zzlx, key.zzhm, key.sdxm}) {
        if (text.size() <= part.size() || text.substr(0, part.size()) != part ||
            text[part.size()] != '\0')
            return false;
        text.remove_prefix(part.size() + 1);
    }
    return true;
}

std::size_t PersonKeys::slotFor(std::uint64_t hash, const Key &key) const
{
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = hash & mask;
    while (m_slots[i].at >= 0 && !holds(m_slots[i], hash, key))
        i = (i + 1) & mask;
    return i;
}

void PersonKeys::rehash(std::size_t slots)
{
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(slots, Slot{});
    const std::size_t mask = slots - 1;
    for (const Slot &s : old) {
        if (s.at < 0)
            continue;
        std::size_t i = s.hash & mask;
        while (m_slots[i].at >= 0)
            i = (i + 1) & mask;
        m_slots[i] = s;
    }
}

int PersonKeys::find(const Key &key) const
{
    if (m_slots.empty())
        return -1;
    return m_slots[slotFor(hashOf(key), key)].at;
}

int PersonKeys::add(const Key &key)
{
    if (2 * (m_starts.size() + 1) > m_slots.size())
        rehash(m_slots.empty() ? 16 : 2 * m_slots.size());
    const std::uint64_t hash = hashOf(key);
    Slot &slot = m_slots[slotFor(hash, key)];
    if (slot.at < 0) {
        slot = {hash, static_cast<std::int32_t>(m_starts.size())};
        m_starts.push_back(static_cast<std::uint32_t>(m_text.size()));
        for (std::string_view part : {key.zzlx, key.zzhm, key.sdxm})
            m_text.append(part).append(1, '\0');
    }
    return slot.at;
}

PersonKeys::Key PersonKeys::key(int at) const
{
    const char *p = m_text.data() + m_starts[static_cast<std::size_t>(at)];
    Key k;
    for (std::string_view *part : {&k.zzlx, &k.zzhm, &k.sdxm}) {
        *part = std::string_view(p);
        p += part->size() + 1;
    }
    return k;
}

int PersonIndex::rows(const Key &key) const
{
    const int *rows = m_rows.find(key);
    return rows ? *rows : 0;
}

int PersonIndex::add(const Key &key)
{
    return m_rows[key]++;
}

void PersonIndex::remove(const Key &key)
{
    // The person stays with no rows, which counts as unknown.
    if (const int *rows = m_rows.find(key); rows && *rows > 0)
        --m_rows[key];
}

} // namespace qelv::tally
