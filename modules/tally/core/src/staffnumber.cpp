// The order of staff numbers, in memory and in each dialect's ORDER BY.

#include "qelv/tally/staffnumber.h"

#include "qelv/conduit/database.h"


namespace qelv::tally {

namespace {

// A staff number as the order reads it: its class (0 digits only, 1 other, 2 none), and for
// digits the value's digits without leading zeros.
struct Parsed
{
    int kind = 2;
    std::string_view value, raw;
};

Parsed parse(std::string_view gh)
{
    if (gh.empty())
        return {2, {}, gh};
    for (const char c : gh)
        if (c < '0' || c > '9')
            return {1, gh, gh};
    const std::size_t zeros = std::min(gh.find_first_not_of('0'), gh.size());
    return {0, gh.substr(zeros), gh};
}

int sign(int v)
{
    return (v > 0) - (v < 0);
}

// string_view compares as memcmp does: by bytes, unsigned.
int compare(const Parsed &a, const Parsed &b)
{
    if (a.kind != b.kind)
        return a.kind < b.kind ? -1 : 1;
    if (a.kind == 0 && a.value.size() != b.value.size())
        return a.value.size() < b.value.size() ? -1 : 1;
    if (const int c = a.value.compare(b.value))
        return sign(c);
    // The same value: the fewer leading zeros first.
    return a.raw.size() == b.raw.size() ? 0 : a.raw.size() < b.raw.size() ? -1 : 1;
}

} // namespace

int CompareStaffNumbers(std::string_view a, std::string_view b)
{
    return compare(parse(a), parse(b));
}

std::string StaffNumberOrder(int dialect, const std::string &expr)
{
    const std::string &g = expr;
    // One key a row, compared by its bytes: "0", the count of the value's digits (three
    // digits), the value's digits, the count of all the digits (the fewer leading zeros first)
    // for digits only; "1" and the text for other numbers; "2" for none. The test for digits is
    // made once a row.
    std::string digits, none, value, key;
    const auto width = [&](const std::string &text) {
        switch (dialect) {
        case conduit::kDialectMySql: return "LPAD(CHAR_LENGTH(" + text + "), 3, '0')";
        case conduit::kDialectMsde:
        case conduit::kDialectSqlServer:
            return "RIGHT('00' + CAST(LEN(" + text + ") AS VARCHAR(3)), 3)";
        case conduit::kDialectOracle: return "LPAD(NVL(LENGTH(" + text + "), 0), 3, '0')";
        default: return "printf('%03d', LENGTH(" + text + "))";
        }
    };
    switch (dialect) {
    case conduit::kDialectMySql:
        // PAD SPACE collations take trailing blanks for nothing: lengths and bytes decide.
        digits = "CHAR_LENGTH(" + g + ") > 0 AND " + g + " NOT REGEXP '[^0-9]'";
        none = g + " IS NULL OR CHAR_LENGTH(" + g + ") = 0";
        value = "TRIM(LEADING '0' FROM " + g + ")";
        key = "CAST(CASE WHEN " + digits + " THEN CONCAT('0', " + width(value) + ", " + value +
              ", " + width(g) + ") WHEN " + none + " THEN '2' ELSE CONCAT('1', " + g +
              ") END AS BINARY)";
        break;
    case conduit::kDialectMsde:
    case conduit::kDialectSqlServer:
        digits = g + " LIKE '[0-9]%' AND " + g + " NOT LIKE '%[^0-9]%'";
        none = g + " IS NULL OR DATALENGTH(" + g + ") = 0";
        value = "SUBSTRING(" + g + ", PATINDEX('%[^0]%', " + g + " + '.'), LEN(" + g + "))";
        key = "CASE WHEN " + digits + " THEN '0' + " + width(value) + " + " + value + " + " +
              width(g) + " WHEN " + none + " THEN '2' ELSE '1' + " + g +
              " END COLLATE Latin1_General_BIN";
        break;
    default:
        // Oracle compares text by its bytes unless told otherwise; an empty text is NULL, and
        // so are the digits of a value of zero (|| takes NULL for an empty text).
        if (dialect == conduit::kDialectOracle) {
            digits = g + " IS NOT NULL AND LTRIM(" + g + ", '0123456789') IS NULL";
            none = g + " IS NULL";
        } else { // the embedded database, whose text compares by its bytes
            digits = g + " GLOB '[0-9]*' AND " + g + " NOT GLOB '*[^0-9]*'";
            none = g + " IS NULL OR " + g + " = ''";
        }
        value = "LTRIM(" + g + ", '0')";
        key = "CASE WHEN " + digits + " THEN '0' || " + width(value) + " || " + value + " || " +
              width(g) + " WHEN " + none + " THEN '2' ELSE '1' || " + g + " END";
        break;
    }
    return key;
}

namespace {

// The first eight bytes of a text as a number that compares as they do (shorter texts padded
// with zero bytes, which no staff number or name holds).
std::uint64_t prefix(std::string_view text)
{
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 8; ++i)
        word = word << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
    return word;
}

// A person's place, held together so that most comparisons read no text: the class, the
// digits' count, the first bytes of the number (of digits without leading zeros) and of the
// name, then the texts where those are alike.
struct Place
{
    int kind;
    std::size_t digits;
    std::uint64_t number, name;
    Parsed gh;
    std::string_view fullName;
    std::int64_t id;
    std::size_t at;
};

bool operator<(const Place &a, const Place &b)
{
    if (a.kind != b.kind)
        return a.kind < b.kind;
    if (a.digits != b.digits)
        return a.digits < b.digits;
    if (a.number != b.number)
        return a.number < b.number;
    if (const int c = compare(a.gh, b.gh))
        return c < 0;
    if (a.name != b.name)
        return a.name < b.name;
    if (const int c = a.fullName.compare(b.fullName))
        return c < 0;
    return a.id < b.id;
}

} // namespace

void SortByStaffNumber(std::vector<StaffOrderKey> keys, std::vector<std::size_t> &order)
{
    order.clear();
    std::vector<Place> places;
    places.reserve(keys.size());
    for (const StaffOrderKey &k : keys) {
        const Parsed gh = parse(k.gh);
        places.push_back({gh.kind, gh.kind == 0 ? gh.value.size() : 0, prefix(gh.value),
                          prefix(k.name), gh, k.name, k.id, places.size()});
    }
    if (std::is_sorted(places.begin(), places.end()))
        return;
    std::sort(places.begin(), places.end());
    order.reserve(places.size());
    for (const Place &p : places)
        order.push_back(p.at);
}

} // namespace qelv::tally
