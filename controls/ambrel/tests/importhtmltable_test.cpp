#include "qelv/ambrel/importhtmltable.h"

#include "qelv/testsupport/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include <unistd.h>

namespace qelv::ambrel {
namespace {

namespace fs = std::filesystem;

std::string fixture(const char *name)
{
    const char *src = std::getenv("QELV_SOURCE_DIR");
    return (fs::path(src ? src : ".") / "controls/ambrel/tests/data" / name).string();
}

// A file in a fresh folder of the test's own.
class ImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() /
                ("qelv-ambrel-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string write(const std::string &name, const std::string &bytes)
    {
        const fs::path p = m_dir / name;
        testsupport::writeFile(p, bytes);
        return p.string();
    }

    fs::path m_dir;
};

// The sheet as lines "row,col: text" or "row,col: =number", in row then column order.
std::string dump(const TXLSMemorySheet &sheet)
{
    std::ostringstream out;
    for (const auto &[at, cell] : sheet.Cells()) {
        out << at.first << ',' << at.second << ": ";
        if (const auto *text = std::get_if<std::string>(&cell))
            out << *text;
        else
            out << '=' << std::get<double>(cell);
        out << '\n';
    }
    return out.str();
}

std::string importFile(const std::string &path, TXLSImportHTMLTable &import)
{
    TXLSMemoryWorkbook book;
    import.XLS = &book;
    import.Filename = path;
    import.Read();
    import.XLS = nullptr;
    return dump(book.Sheet(0));
}

std::string importFile(const std::string &path)
{
    TXLSImportHTMLTable import;
    return importFile(path, import);
}

TEST(HtmlImport, FixturePagesAsSheets)
{
    const struct
    {
        const char *file;
        const char *cells;
    } cases[] = {
        // Header cells are skipped, spans do not move cells, blank texts are not written, the
        // last text of a cell wins, entities decode, numbers convert, line breaks join.
        {"cells.html", "2,0: Zhang & Li\n"
                       "2,1: =12.5\n"
                       "3,1: 1,234\n"
                       "3,2: <none>\n"
                       "4,0: ab\n"
                       "4,1: =-300\n"
                       "4,2: caf\xE9\n"},
        // Two tables of two rows: rows 1, 2 and 4, 5; each row from column 0.
        {"two_tables.html", "1,0: a1\n1,1: b1\n2,0: a2\n2,1: b2\n4,0: c1\n5,0: c2\n5,1: d2\n"},
        // A table between the cells of a row takes its own rows, and the counters run on; a
        // table inside a cell writes into that cell and its end tags close the outer row and
        // table, so the outer table's last row is not read.
        {"nested.html", "1,0: x\n"
                        "3,0: inner\n"
                        "3,1: after\n"
                        "4,0: y\n"
                        "4,1: in cell\n"},
        // Cells without end tags write into the first cell of their row; a row left open at its
        // table's end makes the following tables nested ones.
        {"unclosed.html", "1,0: c\n3,0: =1\n4,0: =2\n6,0: =3\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(importFile(fixture(c.file)), c.cells) << c.file;
}

TEST_F(ImportTest, TableCallbackSkipsTablesAndChangesTheFollowingWrites)
{
    const std::string path = write("t.html", "<table><tr><td>1</td></tr><tr><td>2</td></tr></table>"
                                             "<table><tr><td>3.5</td></tr></table>"
                                             "<table><tr><td>4.5</td></tr></table>");
    TXLSImportHTMLTable import;
    std::vector<int> seen;
    import.OnTable = [&](TXLSImportHTMLTable * sender, std::int32_t n, bool &readIt) {
        EXPECT_EQ(sender, &import);
    seen.push_back(n);
    readIt = n != 0;
    sender->ConvertNumValues = n != 2;
};
// The skipped table still takes its empty row: the next table's row lands on row 2.
EXPECT_EQ(importFile(path, import), "2,0: =3.5\n4,0: 4.5\n");
EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));

// In a skipped table the first end tag met, even a nested table's, ends it.
const std::string nested = write("n.html", "<table><tr><td><table><tr><td>a</td></tr></table>"
                                           "<tr><td>b</td></tr></table>");
seen.clear();
TXLSImportHTMLTable skipFirst;
skipFirst.OnTable = [&](TXLSImportHTMLTable *, std::int32_t n, bool &readIt) {
    seen.push_back(n);
    readIt = false;
};
EXPECT_EQ(importFile(nested, skipFirst), "");
EXPECT_EQ(seen, (std::vector<int>{0}));
} // namespace

TEST_F(ImportTest, NumbersAndBlankTexts)
{
    const std::string path = write("n.html",
                                   "<table><tr><td>12.5</td><td>12,5</td><td>1,234</td><td> 7 </td>"
                                   "<td>  </td><td>1e3</td><td>.</td></tr></table>");
    EXPECT_EQ(importFile(path), "1,0: =12.5\n1,1: 12,5\n1,2: 1,234\n1,3: =7\n1,5: =1000\n1,6: .\n");

    TXLSImportHTMLTable asText;
    asText.ConvertNumValues = false;
    asText.SkipEmptyText = false;
    EXPECT_EQ(importFile(path, asText),
              "1,0: 12.5\n1,1: 12,5\n1,2: 1,234\n1,3:  7 \n1,4:   \n1,5: 1e3\n1,6: .\n");

    TXLSImportHTMLTable comma;
    comma.DecimalSeparator = ',';
    EXPECT_EQ(importFile(path, comma),
              "1,0: 12.5\n1,1: =12.5\n1,2: =1.234\n1,3: =7\n1,5: =1000\n1,6: .\n");

    const struct
    {
        const char *text;
        bool number;
        double value;
    } conversions[] = {
        {" 12.5 ", true, 12.5}, {"-.5", true, -0.5}, {"5.", true, 5},   {"+3e-2", true, 0.03},
        {".", false, 0},        {"", false, 0},      {"1e", false, 0},  {"0x10", false, 0},
        {"inf", false, 0},      {"1e999", false, 0}, {"\t1", false, 0}, {"1 2", false, 0},
    };
    for (const auto &c : conversions) {
        double v = 0;
        EXPECT_EQ(TXLSImportHTMLTable::TextToFloat(c.text, '.', v), c.number) << c.text;
        if (c.number) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
}

TEST_F(ImportTest, FailuresBeforeAndDuringTheImport)
{
    TXLSImportHTMLTable import;
    TXLSMemoryWorkbook book;
    const auto message = [&] {
        try {
            import.Read();
        } catch (const EXLSImportError &e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    };
    EXPECT_EQ(message(), "Filename is missing"); // tested before the workbook
    import.XLS = &book;
    EXPECT_EQ(message(), "Filename is missing");
    import.XLS = nullptr;
    import.Filename = write("a.html", "<table><tr><td>1</td><td>2</td></tr></table>");
    EXPECT_EQ(message(), "TXLSReadWriteII is missing");

    // A file that cannot be opened writes nothing.
    import.XLS = &book;
    import.Filename = (m_dir / "missing.html").string();
    EXPECT_THROW(import.Read(), EFOpenError);
    EXPECT_EQ(book.Sheet(0).WriteCount(), 0u);

    // A workbook without a sheet 0 fails the first write.
    TXLSMemoryWorkbook empty(0);
    import.XLS = &empty;
    import.Filename = write("b.html", "<table><tr><td>1</td></tr></table>");
    EXPECT_THROW(import.Read(), std::out_of_range);

    // A handler that drops the workbook midway: the cells written before stay.
    import.XLS = &book;
    import.Filename = write("c.html", "<table><tr><td>1</td></tr></table>"
                                      "<table><tr><td>2</td></tr></table>");
    import.OnTable = [](TXLSImportHTMLTable * sender, std::int32_t n, bool &) {
        if (n == 1) sender->XLS = nullptr;
};
EXPECT_EQ(message(), "TXLSReadWriteII is missing");
EXPECT_EQ(dump(book.Sheet(0)), "1,0: =1\n");
} // namespace qelv::ambrel

TEST_F(ImportTest, HostilePagesEndCleanly)
{
    // Ten thousand nested tables.
    std::string deep;
    for (int i = 0; i < 10000; ++i)
        deep += "<table><tr><td>";
    deep += "core";
    const std::string deepCells = importFile(write("deep.html", deep));
    EXPECT_EQ(deepCells, "1,0: core\n");
    std::string rows;
    for (int i = 0; i < 10000; ++i)
        rows += "<table><tr>";
    rows += "<td>7</td>";
    // Each nested table leaves its empty row before its own row.
    EXPECT_EQ(importFile(write("rows.html", rows)), "19999,0: =7\n");

    // A 1 MB attribute, unclosed tags and bytes above 0x7F in names.
    const std::string big = "<table><tr><td title=\"" + std::string(1 << 20, 'x') +
                            "\">v</td><td \xC4\xE3=1 \xB0\xA1>\xB1\xED</td><t\xC4\xE3>w<td>z"
                            "</tr></table><table><tr><td";
    EXPECT_EQ(importFile(write("big.html", big)), "1,0: v\n1,1: \xB1\xED\n1,2: z\n");
}

} // namespace
} // namespace qelv::ambrel
