/*
 * Keeps cells in memory, keyed by (row, col) and holding text or a number. A later write to a cell
 * replaces the earlier one, and every write bumps a counter; Cell gives nullptr for a cell never
 * written. The workbook owns its sheets and throws for an index outside them.
 */
#include "qelv/ambrel/xlssheet.h"

namespace qelv::ambrel {

void TXLSMemorySheet::SetAsString(int col, int row, const std::string &text)
{
    // The key is (row, col) although the arguments come col first.
    m_cells[{row, col}] = text;
    ++m_writes;
}

void TXLSMemorySheet::SetAsFloat(int col, int row, double value)
{
    m_cells[{row, col}] = value;
    ++m_writes;
}

const TXLSCell *TXLSMemorySheet::Cell(int col, int row) const
{
    const auto it = m_cells.find({row, col});
    return it == m_cells.end() ? nullptr : &it->second;
}

TXLSMemoryWorkbook::TXLSMemoryWorkbook(int sheetCount)
{
    for (int i = 0; i < sheetCount; ++i)
        m_sheets.push_back(std::make_unique<TXLSMemorySheet>());
}

TXLSSheet &TXLSMemoryWorkbook::Sheets(int index)
{
    if (index < 0 || index >= SheetCount())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return *m_sheets[static_cast<std::size_t>(index)];
}

} // namespace qelv::ambrel
