/*
 * Builds one QApplication on the first call to app and returns the same one afterwards, choosing
 * the offscreen platform unless the environment already names one. RecordingRender turns each
 * render callback into a Call stamped with the current page and the height of the font then in
 * force, and its queries filter those calls by page. Bytes appends little-endian integers,
 * single-precision floats and length-prefixed strings, with a layout that depends on version.
 * header and page write that layout, and pagesStream links pages both ways: it writes each back
 * link at once and patches the previous page's forward link when the next page begins.
 */
#pragma once

// Shared pieces of the report tests: one QApplication on the offscreen platform, a renderer
// that records what a replay asks of it, and a builder of page-stream bytes.

#include "qelv/pressa/render.h"

#include <QApplication>
#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qelv::pressa::test {

inline QApplication &app()
{
    // argc and argv are static because QApplication keeps references to them for its whole life.
    static int argc = 1;
    static char name[] = "pressa_tests";
    static char *argv[] = {name, nullptr};
    static QApplication *instance = [] {
        // Overwrite flag 0 keeps a platform already set in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *instance;
}

// Records the replay as lines "page:call args" with texts as they arrive.
class RecordingRender : public TRPRender
{
public:
    struct Call
    {
        int page = 0;
        std::string what;
        std::string text;
        double x = 0;
        double y = 0;
        double fontHeight = 0; // inches, of the font in force
    };
    std::vector<Call> calls;
    int page = 0;
    int docBegins = 0;
    int docEnds = 0;

    void DocBegin() override { ++docBegins; }
    void DocEnd() override { ++docEnds; }
    void PageBegin() override
    {
        // With a converter the page number is its current page; otherwise pages count up from 0,
        // so the first is 1.
        page = Converter ? Converter->PageNumber : page + 1;
        add("PageBegin");
    }
    void PageEnd() override { add("PageEnd"); }
    void LeftText(const std::string &t, double x, double y) override { add("L", t, x, y); }
    void CenterText(const std::string &t, double x, double y) override { add("C", t, x, y); }
    void RightText(const std::string &t, double x, double y) override { add("R", t, x, y); }
    void PrintSpaces(const std::string &t, double x, double y, double) override
    {
        add("J", t, x, y);
    }
    void LineTo(double x, double y) override { add("LineTo", "", x, y); }
    void MoveTo(double x, double y) override { add("MoveTo", "", x, y); }
    void Rectangle(double x1, double y1, double, double) override { add("Rect", "", x1, y1); }
    void FontChanged(const TFontData &f) override
    {
        // The font is stored before the call is added, so the Font entry already carries the new
        // height.
        font = f;
        add("Font", f.Name);
    }
    void SelectBin(const std::string &name) override { add("Bin", name); }
    // Bin selection by number is not recorded.
    void SelectBin(int) override {}
    TFontData font;

    // Texts (of L, C and R calls) on a page, in order.
    std::vector<std::string> texts(int onPage) const
    {
        std::vector<std::string> out;
        for (const Call &c : calls)
            if (c.page == onPage && (c.what == "L" || c.what == "C" || c.what == "R"))
                out.push_back(c.text);
        return out;
    }
    // Page numbers at each PageBegin, in order, so skipped or repeated pages show.
    std::vector<int> pages() const
    {
        std::vector<int> out;
        for (const Call &c : calls)
            if (c.what == "PageBegin")
                out.push_back(c.page);
        return out;
    }
    int count(int onPage, const std::string &text) const
    {
        int n = 0;
        for (const std::string &t : texts(onPage))
            n += t == text;
        return n;
    }

private:
    void add(const std::string &what, const std::string &text = {}, double x = 0, double y = 0)
    {
        calls.push_back(Call{page, what, text, x, y, font.Height});
    }
};

// Bytes of a hand-made page stream.
class Bytes
{
public:
    QByteArray data;
    // Selects the version-dependent layout used by str, header and page.
    int version = 2018;

    Bytes &b(int v)
    {
        data.append(static_cast<char>(v & 0xFF));
        return *this;
    }
    // Low byte first: 0x1234 gives 34 12.
    Bytes &i16(int v)
    {
        b(v & 0xFF);
        return b((v >> 8) & 0xFF);
    }
    // Negative values wrap to two's complement: -1 gives four FF bytes.
    Bytes &i32(std::int64_t v)
    {
        const std::uint32_t u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            b(static_cast<int>((u >> (8 * i)) & 0xFF));
        return *this;
    }
    Bytes &f32(double v)
    {
        const float f = static_cast<float>(v);
        std::uint32_t u = 0;
        // The float's bits, copied out by memcpy, are written as a 32-bit integer.
        std::memcpy(&u, &f, 4);
        return i32(u);
    }
    Bytes &str(const std::string &s)
    {
        // From version 2016 on, a length of 192 or more takes two bytes: 300 gives 193 (192 + 1),
        // then 44.
        if (version >= 2016 && s.size() >= 192) {
            b(192 + static_cast<int>(s.size() / 256));
            b(static_cast<int>(s.size() % 256));
        } else {
            b(static_cast<int>(s.size()));
        }
        data.append(s.data(), static_cast<qsizetype>(s.size()));
        return *this;
    }
    int pos() const { return static_cast<int>(data.size()); }

    // Header of a stream of this version with page count, first and last page.
    Bytes &header(int pages, const std::string &title = "T")
    {
        // Versions 1101 and 2009 have a one-letter mark; every other version writes 'Z' followed
        // by the version as 16 bits.
        if (version == 1101)
            b('Q');
        else if (version == 2009)
            b('Y');
        else
            b('Z').i16(version);
        if (version >= 2010)
            str(title);
        i16(pages).i16(1).i16(pages);
        for (double v : {8.5, 11.0, 0.0, 0.0, 0.0, 0.0})
            f32(v);
        b(0);
        if (version >= 2000)
            i16(0).b(0).b(0);
        i16(1).i16(0).i16(0).i16(0);
        return str("");
    }
    // A page header; returns the position of its "next" link for patching.
    int page(int number, int prev)
    {
        b(80).i32(prev);
        const int next = pos();
        i32(0).i16(number);
        // Versions before 2000 carry one byte here where later versions carry two floats.
        if (version < 2000)
            b(0);
        else
            f32(8.5).f32(11.0);
        return next;
    }
    void patch(int at, std::int64_t value)
    {
        const std::uint32_t u = static_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i)
            data[at + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
    }
    // y is written before the string and x after it.
    Bytes &text(int code, const std::string &t, double x = 1.0, double y = 1.0)
    {
        return b(code).f32(y).str(t).f32(x);
    }
};

// A stream of n pages, each with one left text "page <n>", linked both ways.
inline Bytes pagesStream(int n, int version = 2018)
{
    Bytes s;
    s.version = version;
    s.header(n);
    // The first page's back link is 0; prevNext -1 means no forward link is waiting to be patched.
    int prevPos = 0;
    int prevNext = -1;
    for (int p = 1; p <= n; ++p) {
        const int at = s.pos();
        // The previous page's forward link gets this page's start; the last page's forward link
        // stays 0.
        if (prevNext >= 0)
            s.patch(prevNext, at);
        prevNext = s.page(p, prevPos);
        prevPos = at;
        s.text(24, "page " + std::to_string(p));
        s.b(82);
    }
    return s;
}

inline std::string binaryDir()
{
    // Falls back to the current directory when the variable is unset.
    const char *d = std::getenv("QELV_BINARY_DIR");
    return d ? d : ".";
}

} // namespace qelv::pressa::test
