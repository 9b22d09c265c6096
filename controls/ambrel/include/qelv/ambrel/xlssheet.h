#pragma once

// The workbook the HTML table importer writes into: sheets addressed by index, cells by
// zero-based column and row. Each write replaces what the cell held. TXLSMemoryWorkbook keeps
// the cells in memory.

#include "qelv/ambrel/global.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace qelv::ambrel {

class AMBREL_EXPORT TXLSSheet
{
public:
    virtual ~TXLSSheet() = default;
    virtual void SetAsString(int col, int row, const std::string &text) = 0;
    virtual void SetAsFloat(int col, int row, double value) = 0;
};

class AMBREL_EXPORT TXLSReadWriteII
{
public:
    virtual ~TXLSReadWriteII() = default;
    // The sheet at index; throws std::out_of_range when there is none.
    virtual TXLSSheet &Sheets(int index) = 0;
};

// A cell's content: a text (bytes as read) or a number.
using TXLSCell = std::variant<std::string, double>;

class AMBREL_EXPORT TXLSMemorySheet : public TXLSSheet
{
public:
    void SetAsString(int col, int row, const std::string &text) override;
    void SetAsFloat(int col, int row, double value) override;

    // The cell at (col, row), nullptr when nothing was written there.
    const TXLSCell *Cell(int col, int row) const;
    // Cells in row order, then column order: ((row, col), content).
    const std::map<std::pair<int, int>, TXLSCell> &Cells() const { return m_cells; }
    std::size_t WriteCount() const { return m_writes; }

private:
    std::map<std::pair<int, int>, TXLSCell> m_cells;
    std::size_t m_writes = 0;
};

class AMBREL_EXPORT TXLSMemoryWorkbook : public TXLSReadWriteII
{
public:
    explicit TXLSMemoryWorkbook(int sheetCount = 1);
    TXLSSheet &Sheets(int index) override;
    TXLSMemorySheet &Sheet(int index) { return static_cast<TXLSMemorySheet &>(Sheets(index)); }
    int SheetCount() const { return static_cast<int>(m_sheets.size()); }

private:
    std::vector<std::unique_ptr<TXLSMemorySheet>> m_sheets;
};

} // namespace qelv::ambrel
