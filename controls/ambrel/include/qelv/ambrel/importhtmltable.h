#pragma once

// Reads the cell texts of the tables of an HTML file into the first sheet of a workbook. The
// tables stack down the sheet: each table leaves one empty row before its first row (the first
// table starts on row 1), every row starts at column 0, and a cell holding several texts keeps
// the last one. Header cells (TH) are not imported.

#include "qelv/ambrel/global.h"
#include "qelv/ambrel/htmlparse.h"
#include "qelv/ambrel/xlssheet.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace qelv::ambrel {

// "Filename is missing", "TXLSReadWriteII is missing".
class AMBREL_EXPORT EXLSImportError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TXLSImportHTMLTable;
// Called at the start of each table (numbered from 0 in document order); clearing ReadIt skips
// the table's rows and the tables nested in it.
using TTableEvent =
    std::function<void(TXLSImportHTMLTable *sender, std::int32_t tableNumber, bool &readIt)>;

class AMBREL_EXPORT TXLSImportHTMLTable
{
public:
    TXLSImportHTMLTable() = default;

    // The target workbook, not owned; it must outlive the import.
    TXLSReadWriteII *XLS = nullptr;
    std::string Filename;
    // Texts that convert as a whole to a number are written as numbers.
    bool ConvertNumValues = true;
    // Texts that are blank after trimming are not written.
    bool SkipEmptyText = true;
    // The decimal separator numbers are read with (independent of the process locale).
    char DecimalSeparator = '.';
    // Stored for the caller; the placement does not use them.
    std::uint16_t InsertCol = 0;
    std::uint16_t InsertRow = 0;
    TTableEvent OnTable;
    // Receives a tokenizing failure's text; empty: the system's notifier shows it.
    std::function<void(const std::string &message)> OnError;

    // Imports Filename into XLS. Throws EXLSImportError before reading when Filename is empty
    // (tested first) or XLS is unset, EFOpenError when the file cannot be opened (nothing is
    // written); a workbook failure passes out, with the cells written before it kept.
    void Read();

    // The table walk over a tokenized file, from the counters as they stand.
    void ScanForTables(const THTMLElementArray &elements);

    // Whether text converts as a whole to a number (spaces around it allowed, no thousands
    // separators) with the given decimal separator.
    static bool TextToFloat(const std::string &text, char decimalSeparator, double &value);

private:
    void beginTable(bool &readIt);
    void beginRow();
    std::size_t doCell(const THTMLElementArray &elements, std::size_t index);
    void writeCell(const std::string &text);

    std::int32_t m_table = -1;
    std::int32_t m_row = -1;
    std::int32_t m_col = -1;
};

} // namespace qelv::ambrel
