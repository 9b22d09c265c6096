#include "qelv/ambrel/importhtmltable.h"

#include <charconv>
#include <vector>

namespace qelv::ambrel {

namespace {

bool blankOnly(const std::string &s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) > 32)
            return false;
    return true;
}

} // namespace

bool TXLSImportHTMLTable::TextToFloat(const std::string &text, char decimalSeparator, double &value)
{
    std::size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ')
        ++b;
    while (e > b && text[e - 1] == ' ')
        --e;
    // [sign] digits [separator digits] [(e|E) [sign] digits], with a digit in the mantissa.
    std::string plain;
    std::size_t i = b;
    if (i < e && (text[i] == '+' || text[i] == '-'))
        plain.push_back(text[i++] == '-' ? '-' : '+');
    bool digits = false;
    while (i < e && text[i] >= '0' && text[i] <= '9') {
        plain.push_back(text[i++]);
        digits = true;
    }
    if (i < e && text[i] == decimalSeparator) {
        plain.push_back('.');
        ++i;
        while (i < e && text[i] >= '0' && text[i] <= '9') {
            plain.push_back(text[i++]);
            digits = true;
        }
    }
    if (!digits)
        return false;
    if (i < e && (text[i] == 'e' || text[i] == 'E')) {
        plain.push_back('e');
        ++i;
        if (i < e && (text[i] == '+' || text[i] == '-'))
            plain.push_back(text[i++]);
        bool expDigits = false;
        while (i < e && text[i] >= '0' && text[i] <= '9') {
            plain.push_back(text[i++]);
            expDigits = true;
        }
        if (!expDigits)
            return false;
    }
    if (i != e)
        return false;
    const char *first = plain.data();
    if (*first == '+')
        ++first;
    double v = 0;
    const auto [end, ec] = std::from_chars(first, plain.data() + plain.size(), v);
    if (ec != std::errc() || end != plain.data() + plain.size())
        return false;
    value = v;
    return true;
}

void TXLSImportHTMLTable::Read()
{
    if (Filename.empty())
        throw EXLSImportError("Filename is missing");
    if (!XLS)
        throw EXLSImportError("TXLSReadWriteII is missing");
    m_table = -1;
    m_row = -1;
    THTMLElementArray elements;
    THTMLParser parser(elements);
    parser.OnError = OnError;
    parser.LoadFromFile(Filename);
    ScanForTables(elements);
}

void TXLSImportHTMLTable::beginTable(bool &readIt)
{
    ++m_table;
    readIt = true;
    if (OnTable)
        OnTable(this, m_table, readIt);
    // One empty row before the table's first row.
    ++m_row;
}

void TXLSImportHTMLTable::beginRow()
{
    ++m_row;
    m_col = -1;
}

// The walk keeps its own stack of open tables and rows rather than recursing, so a deeply
// nested file cannot exhaust the call stack. Each open table or row walks on from the element
// after its start tag; it ends on its end tag, and the walk goes on with the element after the
// one where it ended.
void TXLSImportHTMLTable::ScanForTables(const THTMLElementArray &elements)
{
    struct Open
    {
        bool table;
        bool readIt;
    };
    std::vector<Open> open;
    const std::size_t n = elements.size();
    std::size_t i = 0;
    while (i < n) {
        const THTMLElementID id = elements[i].ID;
        if (open.empty()) {
            if (id == heTABLE) {
                bool readIt = true;
                beginTable(readIt);
                open.push_back({true, readIt});
            }
        } else if (open.back().table) {
            if (id == heTABLE && open.back().readIt) {
                bool readIt = true;
                beginTable(readIt);
                open.push_back({true, readIt});
            } else if (id == heTR && open.back().readIt) {
                beginRow();
                open.push_back({false, true});
            } else if (id == heEndTABLE) {
                open.pop_back();
            }
        } else {
            if (id == heTR) {
                beginRow();
                open.push_back({false, true});
            } else if (id == heTABLE) {
                bool readIt = true;
                beginTable(readIt);
                open.push_back({true, readIt});
            } else if (id == heTD) {
                i = doCell(elements, i);
            } else if (id == heEndTR || id == heEndTABLE) {
                open.pop_back();
            }
        }
        ++i;
    }
}

// From the cell's start tag on, every text goes to the cell until an end tag of a cell, row or
// table; returns the index of that end tag (or the array's end).
std::size_t TXLSImportHTMLTable::doCell(const THTMLElementArray &elements, std::size_t index)
{
    ++m_col;
    for (; index < elements.size(); ++index) {
        const THTMLElement &e = elements[index];
        if (e.ID == heEndTD || e.ID == heEndTR || e.ID == heEndTABLE)
            return index;
        for (const THTMLAttribute &a : e.Attributes)
            if (a.ID == eaText && a.AttrType == atString)
                writeCell(a.StrValue);
    }
    return index;
}

void TXLSImportHTMLTable::writeCell(const std::string &text)
{
    if (SkipEmptyText && blankOnly(text))
        return;
    if (!XLS)
        throw EXLSImportError("TXLSReadWriteII is missing");
    TXLSSheet &sheet = XLS->Sheets(0);
    double value = 0;
    if (ConvertNumValues && TextToFloat(text, DecimalSeparator, value))
        sheet.SetAsFloat(m_col, m_row, value);
    else
        sheet.SetAsString(m_col, m_row, text);
}

} // namespace qelv::ambrel
