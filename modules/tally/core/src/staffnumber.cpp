// The order of staff numbers, in memory and in each dialect's ORDER BY.

#include "qelv/tally/staffnumber.h"

#include "qelv/conduit/database.h"

namespace qelv::tally {

namespace {

// Every staff number with a character other than a digit ranks after all those of digits only.
constexpr std::size_t kText = 100000;

// A staff number as the order reads it: of digits only (none included), its count of
// significant digits and those digits, which order it by its value; of any other, kText and
// the whole text.
struct Reading
{
    std::size_t rank;
    std::string_view text;
};

Reading read(std::string_view gh)
{
    std::size_t zeros = 0;
    while (zeros < gh.size() && gh[zeros] == '0')
        ++zeros;
    for (std::size_t i = zeros; i < gh.size(); ++i)
        if (gh[i] < '0' || gh[i] > '9')
            return {kText, gh};
    return {gh.size() - zeros, gh.substr(zeros)};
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
// first bytes of the staff number as read and of the name, then the texts where those are
// alike; of one value the shorter staff number first.
struct Place
{
    std::size_t rank;
    std::uint64_t gh, name;
    std::string_view fullGh, fullName;
    std::size_t length;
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
    if (a.length != b.length)
        return a.length < b.length;
    if (a.name != b.name)
        return a.name < b.name;
    if (const int c = a.fullName.compare(b.fullName))
        return c < 0;
    return a.id < b.id;
}

} // namespace

int CompareStaffNumbers(std::string_view a, std::string_view b)
{
    const Reading ra = read(a), rb = read(b);
    if (ra.rank != rb.rank)
        return ra.rank < rb.rank ? -1 : 1;
    if (const int c = ra.text.compare(rb.text))
        return sign(c);
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

std::string StaffNumberOrder(int dialect, const std::string &expr)
{
    const std::string &g = expr;
    const std::string text = std::to_string(kText);
    // On a server: the rank, then the significant digits or the text by its bytes, then the
    // length; none reads as an empty text. Only a staff number that starts with a 0 (ASCII 48)
    // is trimmed.
    switch (dialect) {
    case conduit::kDialectMySql:
        return "CASE WHEN " + g + " REGEXP '[^0-9]' THEN " + text + " WHEN ASCII(" + g +
               ") = 48 THEN CHAR_LENGTH(TRIM(LEADING '0' FROM " + g +
               ")) ELSE IFNULL(CHAR_LENGTH(" + g + "), 0) END, CAST(CASE WHEN ASCII(" + g +
               ") = 48 AND " + g + " NOT REGEXP '[^0-9]' THEN TRIM(LEADING '0' FROM " + g +
               ") ELSE IFNULL(" + g + ", '') END AS BINARY), IFNULL(CHAR_LENGTH(" + g + "), 0)";
    case conduit::kDialectMsde:
    case conduit::kDialectSqlServer: {
        const std::string zeros = "PATINDEX('%[^0]%', " + g + " + '.')"; // the first other
        return "CASE WHEN " + g + " LIKE '%[^0-9]%' THEN " + text + " ELSE ISNULL(LEN(" + g +
               ") + 1 - " + zeros + ", 0) END, CASE WHEN " + g + " LIKE '0%' AND " + g +
               " NOT LIKE '%[^0-9]%' THEN SUBSTRING(" + g + ", " + zeros + ", LEN(" + g +
               ")) ELSE ISNULL(" + g + ", '') END COLLATE Latin1_General_BIN, ISNULL(LEN(" + g +
               "), 0)";
    }
    case conduit::kDialectOracle:
        // An empty text is NULL, and so are the digits of the value 0; Oracle compares text by
        // its bytes unless told otherwise.
        return "CASE WHEN LTRIM(" + g + ", '0123456789') IS NOT NULL THEN " + text +
               " ELSE NVL(LENGTH(LTRIM(" + g + ", '0')), 0) END, CASE WHEN " + g +
               " LIKE '0%' AND LTRIM(" + g + ", '0123456789') IS NULL THEN LTRIM(" + g +
               ", '0') ELSE " + g + " END, NVL(LENGTH(" + g + "), 0)";
    default:
        // The embedded database sorts numbers before texts, and texts by their bytes: a staff
        // number of digits only goes by its value, which the cast gives exactly up to 2^63 - 1
        // and stops at beyond. One of more than 18 characters (only those may pass it) goes on
        // by a text of its count of significant digits, those digits and its length, which
        // puts it after the shorter ones of its value and in order among the longer ones. The
        // others of one value go by their length.
        return "CASE WHEN " + g + " GLOB '*[^0-9]*' THEN " + g + " ELSE CAST(IFNULL(" + g +
               ", '') AS INTEGER) END, CASE WHEN LENGTH(" + g +
               ") > 18 THEN printf('%010d%s%010d', LENGTH(LTRIM(" + g + ", '0')), LTRIM(" + g +
               ", '0'), LENGTH(" + g + ")) ELSE IFNULL(LENGTH(" + g + "), 0) END";
    }
}

void SortByStaffNumber(std::vector<StaffOrderKey> keys, std::vector<std::size_t> &order)
{
    order.clear();
    std::vector<Place> places;
    places.reserve(keys.size());
    for (const StaffOrderKey &k : keys) {
        const Reading r = read(k.gh);
        places.push_back({r.rank, prefix(r.text), prefix(k.name), r.text, k.name, k.gh.size(), k.id,
                          places.size()});
    }
    if (std::is_sorted(places.begin(), places.end()))
        return;
    std::sort(places.begin(), places.end());
    order.reserve(places.size());
    for (const Place &p : places)
        order.push_back(p.at);
}

} // namespace qelv::tally
