// Reads arbitrary bytes as rich text into a memo buffer and breaks it into lines: every input
// must end, inside the reader's limits, with every line advancing.

#include "qelv/pressa/memobuf.h"
#include "qelv/pressa/rtf.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Every byte of a character one unit wide, 8 units to the inch.
class Units : public qelv::pressa::TBaseReport
{
public:
    double xu2d(double x) override { return static_cast<double>(static_cast<long>(x * 8)); }
    double xu2i(double x) override { return x; }
    double xdpi() override { return 8; }
    void selectCodeFont() override {}
    void selectCanvasFont() override {}
    qelv::pressa::codes::FormatState baseState() override { return {}; }
    double simpleTextWidth(std::string_view text) override
    {
        return static_cast<double>(text.size());
    }
    double codedTextWidth(std::string_view text) override
    {
        return static_cast<double>(qelv::pressa::codes::plainLength(text));
    }
    double codedTextHeight(std::string_view) override { return 0.2; }
    double lineHeight() override { return 0.15; }
    int lineHeightMethod() override { return method; }
    void newLine() override {}
    void softLine() override {}
    void setFontHeight(double) override {}
    void adjustLine() override {}
    void printJustify(std::string_view, double, int, double, double) override { ++lines; }
    void print(std::string_view) override {}
    int tabStops() override { return 0; }
    double lineStartPos() override { return 0; }
    double leftSection() override { return 0; }
    int method = 0;
    long lines = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int width = 1 + data[0] % 64;
    const bool rich = data[1] & 1;
    const std::string_view text(reinterpret_cast<const char *>(data + 2), size - 2);
    const std::string coded = qelv::pressa::rtfToCodes(text);
    if (coded.size() > qelv::pressa::kRtfMaxOutput)
        std::abort();
    Units units;
    units.method = (data[1] >> 1) & 1;
    qelv::pressa::TMemoBuf buf;
    buf.BaseReport = &units;
    buf.PrintStart = 0;
    buf.PrintEnd = width / 8.0;
    if (rich)
        buf.SetRTFText(text);
    else
        buf.SetText(text);
    buf.ReplaceAll("a", "xy", false);
    buf.Insert(3, "\xe4\xb8\xad");
    buf.Delete(1, 2);
    buf.PrintLines(0, false);
    if (!buf.Empty())
        std::abort(); // printing by remaining text must reach the end
    buf.Reset();
    buf.PrintHeight(false, 1.0);
    buf.MemoHeightLeft();
    return 0;
}
