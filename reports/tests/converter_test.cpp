// Replay of hand-made page streams on a recording renderer.

#include "pressa_testsupport.h"

#include "qelv/pressa/error.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <functional>
#include <memory>

namespace qelv::pressa {
namespace {

using test::Bytes;
using test::RecordingRender;

// Pairs the renderer that replayed a stream with the message of any ReportError it threw, so a
// case can check pages, texts and the error from one result.
struct Replay
{
    RecordingRender render;
    // Stays empty when the replay ends without a ReportError; every case compares it with an empty
    // string to mean success.
    std::string error;
};

// Replays the bytes with a page range (or one page when single > 0).
std::unique_ptr<Replay> replay(const QByteArray &bytes, int first = 1, int last = 9999,
                               int single = 0)
{
    test::app();
    // QBuffer takes a non-const QByteArray pointer, so the const input is copied into a local that
    // lives until the replay returns.
    QByteArray data = bytes;
    QBuffer in(&data);
    in.open(QIODevice::ReadOnly);
    auto r = std::make_unique<Replay>();
    // The range is set in both modes; the single-page cases pass the defaults 1 to 9999, so in
    // those cases only the page number varies.
    r->render.FirstPage = first;
    r->render.LastPage = last;
    try {
        // A positive single hands the stream over through InputStream and calls only RenderPage
        // for that page; otherwise Render walks the whole stream within FirstPage to LastPage.
        if (single > 0) {
            r->render.InputStream = &in;
            r->render.RenderPage(single);
        } else {
            r->render.Render(&in);
        }
    } catch (const ReportError &e) {
        r->error = e.what();
    }
    return r;
}

// A one-page stream whose page holds what body writes.
QByteArray onePage(const std::function<void(Bytes &)> &body, int version = 2018)
{
    // Writes a one-page header, page 1 with 0 as its previous-page position, the body's records,
    // then the byte 82 that also closes each page of the other hand-made streams.
    Bytes s;
    s.version = version;
    s.header(1);
    s.page(1, 0);
    body(s);
    s.b(82);
    return s.data;
}

// Each case replays a stream with a range or a single page and checks, with no error, the pages
// reached, the texts printed on them in order, and one begin and one end of the document, even
// when nothing prints.
TEST(Replay, WalksPagesAndExpandsTexts)
{
    // Wraps macroText so the case bodies can build macro texts from their numbers; on the one-page
    // stream the expected p1/1! shows 11 and 10 each printing 1 and 40 printing nothing.
    const auto macro = [](int n) { return macroText(n); };
    struct Case
    {
        const char *name;
        QByteArray stream;
        int first, last, single;
        std::vector<int> pages;
        std::vector<std::string> texts; // all pages, in order
    };
    // Three pages chained both ways: each page stores the previous page's start, and its forward
    // link is patched once the next page's start is known. Only page 1 defines Name as abc, while
    // every page prints v= with a reference to NAME, so a full pass shows abc on all three and a
    // pass from page 2 never reads the definition.
    Bytes variables;
    {
        Bytes &s = variables;
        s.header(3);
        int prev = 0;
        int link = -1;
        for (int p = 1; p <= 3; ++p) {
            // at is this page's start: the target of the previous page's forward link and, through
            // prev, the back link of the next page.
            const int at = s.pos();
            if (link >= 0)
                s.patch(link, at);
            // page() returns the position of this page's forward link, kept until the next page
            // patches it; the last page's link stays as written.
            link = s.page(p, prev);
            prev = at;
            if (p == 1) {
                // Both length bytes equal the three bytes of abc appended raw after them, the same
                // shape the error cases use for a 200-byte value and a self-naming one.
                s.b(37).str("Name").b(3).b(3);
                s.data.append("abc");
            }
            s.text(24, "v=" + variableText("NAME"));
            s.b(82);
        }
    }
    // A version 1101 stream whose one page sets a Courier font before its text; the second replay
    // after the loop reads back the font state this record leaves.
    Bytes q;
    q.version = 1101;
    q.header(1);
    q.page(1, 0);
    q.b(50).str("Courier").i32(0).b(0).f32(0.25).b(1).b(0).b(0).b(0); // no charset, no rotation
    q.text(24, "q");
    q.b(82);
    // 261 is more than one byte can count, so the case writes it after the two-byte length 0xC1
    // 0x05 named in its title.
    const std::string long261(261, 'x');
    // Page numbers are 1-based and inclusive; a last page past the count is cut to it, a first or
    // single page past it prints nothing, and texts lists every expected page's texts in page
    // order.
    const Case cases[] = {
        {"all pages in stream order",
         test::pagesStream(5).data,
         1,
         9999,
         0,
         {1, 2, 3, 4, 5},
         {"page 1", "page 2", "page 3", "page 4", "page 5"}},
        {"pages 2 to 3 of 5 by the links",
         test::pagesStream(5).data,
         2,
         3,
         0,
         {2, 3},
         {"page 2", "page 3"}},
        {"a last page beyond the count is cut",
         test::pagesStream(5).data,
         4,
         7,
         0,
         {4, 5},
         {"page 4", "page 5"}},
        {"3 to 9999 starts at page 3",
         test::pagesStream(5).data,
         3,
         9999,
         0,
         {3, 4, 5},
         {"page 3", "page 4", "page 5"}},
        {"a first page beyond the count prints nothing", test::pagesStream(5).data, 6, 9, 0, {}, {}},
        {"one page alone", test::pagesStream(5).data, 1, 9999, 4, {4}, {"page 4"}},
        {"one page beyond the count prints nothing", test::pagesStream(2).data, 1, 9999, 3, {}, {}},
        {"macros: current page and an empty one",
         onePage([&](Bytes &s) { s.text(24, "p" + macro(11) + "/" + macro(10) + macro(40) + "!"); }),
         1,
         9999,
         0,
         {1},
         {"p1/1!"}},
        {"extra macro texts and device name",
         onePage([&](Bytes &s) { s.text(24, macro(16) + macro(17) + macro(13)); }),
         1,
         9999,
         0,
         {1},
         {"Render"}},
        {"a variable of page 1 is seen on page 3, names without letter case",
         variables.data,
         1,
         9999,
         0,
         {1, 2, 3},
         {"v=abc", "v=abc", "v=abc"}},
        {"a pass starting at page 2 has not seen it", variables.data, 2, 3, 0, {2, 3}, {"v=", "v="}},
        {"a two-byte length 0xC1 0x05 is 261 bytes",
         onePage([&](Bytes &s) {
             // The 261 bytes go in raw right after the two-byte length, so the page prints them as
             // the one text long261.
             s.b(24).f32(1).b(0xC1).b(0x05);
             s.data.append(long261.c_str());
             s.f32(1);
         }),
         1,
         9999,
         0,
         {1},
         {long261}},
        {"records 28 and 29 are consumed; 84 holds drawing until 85",
         onePage([&](Bytes &s) {
             // Per the case name, the text between 84 and 85 is read but not drawn, so hidden
             // never reaches the recording.
             s.b(28).f32(2).b(29).f32(2).b(84);
             s.text(24, "hidden").b(85);
             s.text(24, "shown");
         }),
         1,
         9999,
         0,
         {1},
         {"shown"}},
        {"version Q: no title, an orientation byte per page", q.data, 1, 9999, 0, {1}, {"q"}},
    };
    // Texts are gathered only from the expected pages, so an extra page surfaces in the pages()
    // check rather than here.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = replay(c.stream, c.first, c.last, c.single);
        EXPECT_EQ(r->error, "");
        EXPECT_EQ(r->render.pages(), c.pages);
        std::vector<std::string> texts;
        for (int p : c.pages)
            for (const std::string &t : r->render.texts(p))
                texts.push_back(t);
        EXPECT_EQ(texts, c.texts);
        // Begin and end are counted once per replay even for the cases that print no page.
        EXPECT_EQ(r->render.docBegins, 1);
        EXPECT_EQ(r->render.docEnds, 1);
    }
    // Replays q again to check its font record: Size 18 comes from the record's 0.25 (0.25 × 72),
    // bold from its flag, and Charset reads 1 though the record carries none.
    auto qr = replay(q.data);
    EXPECT_EQ(qr->render.font.Name, "Courier");
    EXPECT_EQ(qr->render.font.Size, 18);
    EXPECT_TRUE(qr->render.font.Bold);
    EXPECT_EQ(qr->render.font.Charset, 1);
}

TEST(Replay, PrintsFormattedTextPieceByPiece)
{
    auto r = replay(onePage([](Bytes &s) {
        s.b(50).str("Times").i32(0).b(0).b(1).f32(10.0 / 72).b(0).b(0).b(0).b(0).i16(0);
        // The literal is split after each hex escape because most letters that follow (B, a, c)
        // are hex digits and would be swallowed into the escape; the text holds the pieces ab and
        // cd between control bytes.
        s.text(24,
               "\x01"
               "B1\x04"
               "ab\x01"
               "R\x04"
               "cd",
               1.0, 2.0);
    }));
    EXPECT_EQ(r->error, "");
    EXPECT_EQ(r->render.texts(1), (std::vector<std::string>{"ab", "cd"}));
    EXPECT_EQ(r->render.font.Name, "Arial");
    EXPECT_EQ(r->render.font.Size, 12);
    EXPECT_FALSE(r->render.font.Bold);
    // The second piece starts where the first one ends.
    double x1 = 0, x2 = 0;
    // Keeps the x of the last call with each text; both start at 0, so a missing piece fails the
    // checks below.
    for (const auto &c : r->render.calls) {
        if (c.text == "ab")
            x1 = c.x;
        if (c.text == "cd")
            x2 = c.x;
    }
    EXPECT_DOUBLE_EQ(x1, 1.0);
    EXPECT_GT(x2, x1);
}

TEST(Replay, EndsDamagedAndHostileStreamsWithAnError)
{
    const QByteArray good = test::pagesStream(3).data;
    // Two pages whose links are patched into a ring: page 1 leads to page 2 and page 2 back to
    // page 1. The header counts 5 pages and the range asks for page 5, which the walk never
    // reaches before it comes round to page 1 again.
    Bytes loop;
    loop.header(5);
    const int p1 = loop.pos();
    const int l1 = loop.page(1, 0);
    loop.b(82);
    const int p2 = loop.pos();
    const int l2 = loop.page(2, p1);
    loop.b(82);
    loop.patch(l1, p2);
    loop.patch(l2, p1); // page 2 leads back to page 1

    Bytes selfRef;
    selfRef.header(1);
    selfRef.page(1, 0);
    // The i32 stores this offset, just past the code byte and the two bytes of the name, so the
    // variable points into its own record; the replay stops with the code-37 message instead of
    // following it.
    const int at = selfRef.pos() + 1 + 2; // code, name "v"
    selfRef.b(37).str("v").b(4).b(254).i32(at);
    selfRef.b(82);

    struct Case
    {
        const char *name;
        QByteArray stream;
        int first, last;
        std::string error;
    };
    // Each message is matched exactly: damaged or oversized data ends as Stream read error, an
    // unknown code names the byte read (X is 88), and broken structure gets its own message.
    const Case cases[] = {
        {"a header code outside the table", QByteArray("X"), 1, 9999,
         "Unexpected header code [88] found in report file."},
        {"a record code outside the table", onePage([](Bytes &s) { s.b(39); }), 1, 9999,
         "Unexpected code [39] found in report file."},
        {"a page without its header code",
         [] {
             // A header followed directly by 81, where a page's own code is expected, gives the
             // message without a code number.
             Bytes s;
             s.header(1);
             s.b(81);
             return s.data;
         }(),
         1, 9999, "Unexpected code found in report file."},
        {"a truncated stream", good.left(good.size() - 5), 1, 9999, "Stream read error"},
        {"page links that loop", loop.data, 5, 5, "Page links in report file form a cycle."},
        {"a variable that points to itself", selfRef.data, 1, 9999,
         "Unexpected code [37] found in report file."},
        {"a variable whose value names itself", onePage([](Bytes &s) {
             // The value is a reference to the variable itself and the page prints it, so
             // expanding it would never end; the replay stops with the self-reference message.
             const std::string self = variableText("v");
             s.b(37).str("v").b(static_cast<int>(self.size())).b(static_cast<int>(self.size()));
             s.data.append(self.c_str(), static_cast<int>(self.size()));
             s.text(24, self);
         }),
         1, 9999, "Variable [v] in report file refers to itself."},
        {"a variable value over 128 bytes", onePage([](Bytes &s) {
             // 200 bytes, over the 128 in the case name, are rejected with the same code-37
             // message as the self-pointing variable.
             s.b(37).str("v").b(200).b(200);
             s.data.append(QByteArray(200, 'a'));
         }),
         1, 9999, "Unexpected code [37] found in report file."},
        {"a 2 GB graphic", onePage([](Bytes &s) { s.b(16).b(1).i32(0x7FFFFFFF); }), 1, 9999,
         "Stream read error"},
        {"a graphic stored beyond the stream",
         onePage([](Bytes &s) { s.b(16).b(129).i32(1 << 30); }), 1, 9999, "Stream read error"},
        {"a graphic of an unknown kind", onePage([](Bytes &s) { s.b(16).b(5).i32(0); }), 1, 9999,
         "Unexpected graphic kind [5] found in report file."},
        {"a negative point count", onePage([](Bytes &s) { s.b(14).i16(-2); }), 1, 9999,
         "Stream read error"},
        {"a raw data block larger than the stream", onePage([](Bytes &s) { s.b(31).i32(1000); }), 1,
         9999, "Stream read error"},
    };
    // Whatever the error, the renderer must have ended the document once and left Rendering false
    // and Converter null.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = replay(c.stream, c.first, c.last);
        EXPECT_EQ(r->error, c.error);
        EXPECT_EQ(r->render.docEnds, 1);
        EXPECT_FALSE(r->render.Rendering);
        EXPECT_EQ(r->render.Converter, nullptr);
    }
}

} // namespace
} // namespace qelv::pressa
