// The order of staff numbers, in memory and in each dialect's ORDER BY.

#include "qelv/tally/staffnumber.h"

#include "qelv/conduit/database.h"

namespace qelv::tally {

namespace {

// The rank of a staff number of digits only (none included): its count of digits. Every other
// staff number ranks after them all.
constexpr std::size_t kText = 100000;

std::size_t rank(std::string_view gh)
{
    for (const char c : gh)
        if (c < '0' || c > '9')
            return kText;
    return gh.size();
}

int sign(int v)
{
    return (v > 0) - (v < 0);
}

// The first eight bytes of a text as a number that compares as they do (shorter texts padded
// with zero bytes, which no staff number or name holds).
std::uint64_t prefix(std::string_view text)
{
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 8; ++i)
        word = word << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
    return word;
}

// A person's place, held together so that most comparisons read no text: the rank and the
// first bytes of the staff number and of the name, then the texts where those are alike.
struct Place
{
    std::size_t rank;
    std::uint64_t gh, name;
    std::string_view fullGh, fullName;
    std::int64_t id;
    std::size_t at;
};

// string_view compares as memcmp does: by bytes, unsigned.
bool operator<(const Place &a, const Place &b)
{
    if (a.rank != b.rank)
        return a.rank < b.rank;
    if (a.gh != b.gh)
        return a.gh < b.gh;
    if (const int c = a.fullGh.compare(b.fullGh))
        return c < 0;
    if (a.name != b.name)
        return a.name < b.name;
    if (const int c = a.fullName.compare(b.fullName))
        return c < 0;
    return a.id < b.id;
}

} // namespace

int CompareStaffNumbers(std::string_view a, std::string_view b)
{
    const std::size_t ra = rank(a), rb = rank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    return sign(a.compare(b));
}

std::string StaffNumberOrder(int dialect, const std::string &expr)
{
    const std::string &g = expr;
    const std::string text = std::to_string(kText);
    // The rank, then the text by its bytes; none ranks and compares as an empty text.
    switch (dialect) {
    case conduit::kDialectMySql:
        return "CASE WHEN " + g + " REGEXP '[^0-9]' THEN " + text + " ELSE IFNULL(CHAR_LENGTH(" +
               g + "), 0) END, CAST(IFNULL(" + g + ", '') AS BINARY)";
    case conduit::kDialectMsde:
    case conduit::kDialectSqlServer:
        return "CASE WHEN " + g + " LIKE '%[^0-9]%' THEN " + text + " ELSE ISNULL(LEN(" + g +
               "), 0) END, ISNULL(" + g + ", '') COLLATE Latin1_General_BIN";
    case conduit::kDialectOracle:
        // An empty text is NULL; Oracle compares text by its bytes unless told otherwise.
        return "CASE WHEN LTRIM(" + g + ", '0123456789') IS NOT NULL THEN " + text +
               " ELSE NVL(LENGTH(" + g + "), 0) END, " + g;
    default: // the embedded database, whose text compares by its bytes
        return "CASE WHEN " + g + " GLOB '*[^0-9]*' THEN " + text + " ELSE IFNULL(LENGTH(" + g +
               "), 0) END, IFNULL(" + g + ", '')";
    }
}

void SortByStaffNumber(std::vector<StaffOrderKey> keys, std::vector<std::size_t> &order)
{
    order.clear();
    std::vector<Place> places;
    places.reserve(keys.size());
    for (const StaffOrderKey &k : keys)
        places.push_back(
            {rank(k.gh), prefix(k.gh), prefix(k.name), k.gh, k.name, k.id, places.size()});
    if (std::is_sorted(places.begin(), places.end()))
        return;
    std::sort(places.begin(), places.end());
    order.reserve(places.size());
    for (const Place &p : places)
        order.push_back(p.at);
}

} // namespace qelv::tally
