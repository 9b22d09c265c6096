// Fuzz target: tokenizes the input and walks its tables into an in-memory sheet.

#include "qelv/ambrel/htmlparse.h"
#include "qelv/ambrel/importhtmltable.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace qelv::ambrel;
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    THTMLElementArray elements;
    {
        THTMLParser parser(elements);
        parser.OnError = [](const std::string &) {};
        parser.LoadFromStream(in);
        // A normal end leaves heEOF last; every element and attribute is in range.
        if (elements.empty() || elements.back().ID != heEOF)
            std::abort();
        for (const THTMLElement &e : elements) {
            if (e.ID > heEndEOF)
                std::abort();
            for (const THTMLAttribute &a : e.Attributes)
                if (a.ID > eaUnknown || a.AttrType > atAlign)
                    std::abort();
        }

        TXLSMemoryWorkbook book;
        TXLSImportHTMLTable import;
        import.XLS = &book;
        import.ScanForTables(elements);
        std::string text;
        for (const THTMLElement &e : elements)
            parser.GetStrAttribute(e, eaText, text);
    }
    if (!elements.empty())
        std::abort(); // the parser empties the array it was bound to
    return 0;
}
