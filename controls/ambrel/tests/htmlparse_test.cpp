/*
 * Tests the HTML tokenizer through THTMLParser. The cases pin name lookups, the element sequences
 * for ordinary and broken markup, entity decoding, typed attribute values, first-match lookups,
 * appending loads and clearing, read failures, and large or noisy input. In every case the element
 * sequence must still end in heEOF after a normal read.
 */
#include "qelv/ambrel/htmlparse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace qelv::ambrel {
namespace {

// Result of one load: the elements copied out before the parser is destroyed, and every message
// passed to OnError.
struct Loaded
{
    THTMLElementArray elements;
    std::vector<std::string> errors;
};

// The OnError lambda captures out by reference, which holds because out outlives the parser inside
// this function.
Loaded load(const std::string &bytes)
{
    Loaded out;
    THTMLElementArray elements;
    THTMLParser parser(elements);
    parser.OnError = [&](const std::string &m) { out.errors.push_back(m); };
    std::istringstream in(bytes);
    parser.LoadFromStream(in);
    out.elements = elements; // a copy: the parser empties its array when it goes
    return out;
}

// Reduces elements to their IDs so a whole sequence compares in one EXPECT_EQ.
std::vector<THTMLElementID> ids(const THTMLElementArray &elements)
{
    std::vector<THTMLElementID> v;
    for (const THTMLElement &e : elements)
        v.push_back(e.ID);
    return v;
}

std::string textOf(const THTMLElement &e)
{
    for (const THTMLAttribute &a : e.Attributes)
        if (a.ID == eaText && a.AttrType == atString)
            return a.StrValue;
    return "<none>";
}

// Lookups ignore case but nothing else: a trailing space, an empty name or bytes above 0x7F give
// heUNKNOWN, and "HttpEquiv" without its hyphen gives eaUnknown. Pseudo-names such as "eof" and
// "DOCTYPE" resolve like tags.
TEST(HtmlNames, HashesAndIdentifiersCompareUpperCaseWithoutTrimming)
{
    EXPECT_EQ(NameHash("TD"), 0x0AC4);
    EXPECT_EQ(NameHash(""), 0);
    THTMLElementArray elements;
    THTMLParser parser(elements);
    const struct
    {
        const char *name;
        THTMLElementID id;
    } elementCases[] = {{"td", heTD},          {"TaBlE", heTABLE}, {"td ", heUNKNOWN},
                        {"", heUNKNOWN},       {"eof", heEOF},     {"\xC4\xE3", heUNKNOWN},
                        {"DOCTYPE", heDOCTYPE}};
    for (const auto &c : elementCases)
        EXPECT_EQ(parser.GetElementID(c.name), c.id) << c.name;
    const struct
    {
        const char *name;
        TElementAttributeID id;
    } attributeCases[] = {{"width", eaWidth},
                          {"http-equiv", eaHttpEquiv},
                          {"HttpEquiv", eaUnknown},
                          {"adonl", eaAdonl},
                          {"onMouseOver", eaOnMouseover},
                          {"ALIGN", eaAlign},
                          {"x y", eaUnknown}};
    for (const auto &c : attributeCases)
        EXPECT_EQ(parser.GetAttributeID(c.name), c.id) << c.name;
}

TEST(HtmlTokenizer, ElementSequences)
{
    using V = std::vector<THTMLElementID>;
    // Each expected sequence includes the final heEOF, even for empty input. A comment yields one
    // heUNKNOWN however many tags it holds. Script content is not tokenized until an end tag
    // matching case-insensitively, and "</td >" with a space becomes heEndUNKNOWN. Text after "<1"
    // keeps its ">", and a lone trailing "<" adds nothing.
    const struct
    {
        const char *input;
        V expected;
        std::vector<std::string> texts; // texts of the TEXT elements, in order
    } cases[] = {
        {"", {heEOF}, {}},
        {"<table><tr><td>a</td></tr></table>",
         {heTABLE, heTR, heTD, heTEXT, heEndTD, heEndTR, heEndTABLE, heEOF},
         {"a"}},
        // Line breaks and the spaces after them vanish; a file ending in a letter leaves an
        // unknown element before the end.
        {"ab\r\n  cd", {heTEXT, heUNKNOWN, heEOF}, {"abcd"}},
        {"ab\n\t cd<", {heTEXT, heEOF}, {"ab\t cd"}},
        // The name and the first attribute join across the line break.
        {"<td\r\nalign=left>", {heUNKNOWN, heEOF}, {}},
        {"<!-- a <td> b -->z1", {heUNKNOWN, heTEXT, heEOF}, {"z1"}},
        {"<!DOCTYPE html><HTML>", {heDOCTYPE, heHTML, heEOF}, {}},
        {"<ScRiPt type=x>if (a<b) c = '<td>';</SCRIPT>1",
         {heSCRIPT, heEndSCRIPT, heTEXT, heEOF},
         {"1"}},
        // A "<" that interrupts the end tag may start it.
        {"<script>x<</script>1", {heSCRIPT, heEndSCRIPT, heTEXT, heEOF}, {"1"}},
        // Without its end tag the script swallows the rest of the file.
        {"<script>x</scrip><td>1</td>", {heSCRIPT, heEOF}, {}},
        {"<td>1</td ></td>", {heTD, heTEXT, heEndUNKNOWN, heEndTD, heEOF}, {"1"}},
        {"</x", {heEndUNKNOWN, heEOF}, {}},
        {"<td a=1", {heUNKNOWN, heEOF}, {}},
        {"<1>2", {heUNKNOWN, heTEXT, heEOF}, {">2"}},
        {"<\xC4\xE3>\xB0<t\xC4>", {heUNKNOWN, heTEXT, heUNKNOWN, heEOF}, {"\xE3>\xB0"}},
        {"a<", {heTEXT, heEOF}, {"a"}},
    };
    // Texts are gathered in order, so a wrong split or merge of text shows up even when the IDs
    // match.
    for (const auto &c : cases) {
        const Loaded l = load(c.input);
        EXPECT_EQ(ids(l.elements), c.expected) << c.input;
        std::vector<std::string> texts;
        for (const THTMLElement &e : l.elements)
            if (e.ID == heTEXT)
                texts.push_back(textOf(e));
        EXPECT_EQ(texts, c.texts) << c.input;
        // None of these inputs, however malformed, may report an error.
        EXPECT_TRUE(l.errors.empty()) << c.input;
    }
}

// Expectations show each table entry replaced across the whole text in turn. "&amp;lt;" becomes
// "<" because &lt; is applied after &amp;, while "&amp;nbsp;" stays "&nbsp;". Matching is
// case-sensitive, needs the semicolon and leaves numeric references alone.
TEST(HtmlTokenizer, EntitiesDecodeInTableOrder)
{
    const struct
    {
        const char *in, *out;
    } cases[] = {
        {"&amp;lt;", "<"},
        {"&AMP;", "&AMP;"},
        {"&#60;", "&#60;"},
        {"a&nbsp;b", "a b"},
        {"&amp;amp;", "&amp;"},
        {"&amp;nbsp;", "&nbsp;"},
        {"&quot;&gt;", "\">"},
        {"&lt", "&lt"},
        {"caf&eacute;&yuml;", "caf\xE9\xFF"},
        {"&&lt;;", "&<;"},
        {"&middot&middot;", "&middot\xB7"},
    };
    for (const auto &c : cases) {
        std::string text = c.in;
        DecodeHTMLText(text);
        EXPECT_EQ(text, c.out) << c.in;
        // Text between tags decodes the same way.
        const Loaded l = load(std::string("<p>") + c.in + "</p>");
        // Needs the P element and its TEXT element before elements[1] is read.
        ASSERT_GE(l.elements.size(), 2u);
        EXPECT_EQ(textOf(l.elements[1]), c.out) << c.in;
    }
    // Pins the table's ends and one entry, so a reordering of EntityTable, on which decoding
    // depends, is caught.
    EXPECT_EQ(EntityTable[0].Value, 32);
    EXPECT_STREQ(EntityTable[5].Text, "&iexcl;");
    EXPECT_EQ(EntityTable[kEntityCount - 1].Value, 255);
}

TEST(HtmlTokenizer, AttributeValues)
{
    // Fields after type have defaults, so each case names only what its type is checked by: number
    // for number, percent and colour types, align for atAlign, text for atString.
    struct Expect
    {
        TElementAttributeID id;
        TAttributeType type;
        std::int32_t number = 0;
        TAttrAlign align = aaLeft;
        std::string text = {};
    };
    // Pinned values: "x%" gives 100, a non-numeric number gives 0, and "+2" gives -100002. Colours
    // are stored in reversed byte order, so #123456 becomes 0x563412 and "#fff" becomes 0xFF0F00.
    // An unknown name or too many digits gives 0, and a single-quoted 'center' still reads as
    // aaLeft.
    const struct
    {
        const char *tag;
        std::vector<Expect> attrs;
    } cases[] = {
        {"<td width=50% height=x%>", {{eaWidth, atPercent, 50}, {eaHeight, atPercent, 100}}},
        {"<td width=x height=20>", {{eaWidth, atNumber, 0}, {eaHeight, atNumber, 20}}},
        {"<font size=+2>", {{eaSize, atNumber, -100002}}},
        {"<font size=-1>", {{eaSize, atNumber, -1}}},
        {"<font color=Red>", {{eaColor, atColor, 0x0000FF}}},
        {"<td bgcolor=#123456>", {{eaBgcolor, atColor, 0x563412}}},
        {"<font color=#fff>", {{eaColor, atColor, 0xFF0F00}}},
        {"<font color=\"#FF8000\">", {{eaColor, atColor, 0x0080FF}}},
        {"<font color=navy>", {{eaColor, atColor, 0x800000}}},
        {"<font color=zz>", {{eaColor, atColor, 0}}},
        {"<font color=#FFFFFFFF>", {{eaColor, atColor, 0}}},
        {"<td align='center'>", {{eaAlign, atAlign, 0, aaLeft}}},
        {"<td ALIGN=Center valign=bottom>",
         {{eaAlign, atAlign, 0, aaCenter}, {eaValign, atString, 0, aaLeft, "bottom"}}},
        // A missing closing quote costs the value its last character; ">" ends the tag.
        {"<a title=\"ab>", {{eaTitle, atString, 0, aaLeft, "a"}}},
        {"<a title=\"a>b\">", {{eaTitle, atString, 0, aaLeft, ""}}},
        {"<a title=\"x y\" href=z>",
         {{eaTitle, atString, 0, aaLeft, "x y"}, {eaHref, atString, 0, aaLeft, "z"}}},
        // An attribute without a value is swept into the next name.
        {"<td nowrap width=5>", {{eaUnknown, atString, 0, aaLeft, ""}, {eaWidth, atNumber, 5}}},
        {"<body text=\"&amp;lt;\">", {{eaText, atString, 0, aaLeft, "<"}}},
        {"<td \xC4\xE3=\xB0>", {{eaUnknown, atString, 0, aaLeft, "\xB0"}}},
    };
    // Only the first element, the tag itself, is inspected; heEOF follows it, hence the size of at
    // least 2.
    for (const auto &c : cases) {
        THTMLElementArray elements;
        THTMLParser parser(elements);
        std::istringstream in(c.tag);
        parser.LoadFromStream(in);
        ASSERT_GE(elements.size(), 2u) << c.tag;
        const auto &got = elements[0].Attributes;
        // Stops the case before c.attrs could be indexed past its end.
        ASSERT_EQ(got.size(), c.attrs.size()) << c.tag;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const Expect &x = c.attrs[i];
            EXPECT_EQ(got[i].ID, x.id) << c.tag;
            EXPECT_EQ(got[i].AttrType, x.type) << c.tag;
            // Compares only the field the expected type uses, leaving the others unchecked.
            if (x.type == atAlign)
                EXPECT_EQ(got[i].AlignValue, x.align) << c.tag;
            else if (x.type == atString)
                EXPECT_EQ(got[i].StrValue, x.text) << c.tag;
            else
                EXPECT_EQ(got[i].IntValue, x.number) << c.tag;
        }
    }
}

// With title given twice, lookups return the first; a lookup for an absent attribute gives
// nullptr.
TEST(HtmlTokenizer, AttributeLookupsTakeTheFirstMatch)
{
    THTMLElementArray elements;
    THTMLParser parser(elements);
    std::istringstream in("<td width=5 title=a title=b align=left>");
    parser.LoadFromStream(in);
    std::string value = "old";
    EXPECT_TRUE(parser.GetStrAttribute(elements[0], eaTitle, value));
    EXPECT_EQ(value, "a");
    EXPECT_FALSE(parser.GetStrAttribute(elements[0], eaWidth, value)); // a number, not a text
    // A failed string lookup clears the output instead of leaving the earlier "a".
    EXPECT_EQ(value, "");
    ASSERT_NE(parser.GetAttribute(elements[0], eaWidth), nullptr);
    EXPECT_EQ(parser.GetAttribute(elements[0], eaWidth)->IntValue, 5);
    EXPECT_EQ(parser.GetAttribute(elements[0], eaBgcolor), nullptr);
}

// Each load appends its own heEOF after the previous load's elements; Clear empties the array, and
// destroying the parser empties it too.
TEST(HtmlTokenizer, LoadsAppendAndTheParserEmptiesItsArray)
{
    THTMLElementArray elements;
    {
        THTMLParser parser(elements);
        std::istringstream first("<td>"), second("<tr>");
        parser.LoadFromStream(first);
        parser.LoadFromStream(second);
        EXPECT_EQ(ids(elements), (std::vector<THTMLElementID>{heTD, heEOF, heTR, heEOF}));
        parser.Clear();
        EXPECT_TRUE(elements.empty());
        std::istringstream third("<th>");
        parser.LoadFromStream(third);
        // The count runs on: the places of the cleared elements come back empty.
        ASSERT_EQ(elements.size(), 6u);
        EXPECT_EQ(elements[4].ID, heTH);
        EXPECT_TRUE(elements[0].Attributes.empty());
    }
    // The parser's destruction emptied the array it was bound to.
    EXPECT_TRUE(elements.empty());

    // A fresh parser may bind the same array once the first is gone.
    THTMLParser parser(elements);
    const std::string missing =
        (std::filesystem::temp_directory_path() / "qelv-ambrel-no-such-file.html").string();
    // A missing file throws EFOpenError and adds nothing to the array.
    EXPECT_THROW(parser.LoadFromFile(missing), EFOpenError);
    EXPECT_TRUE(elements.empty());
}

// A device that delivers one full block of bytes, then fails.
class FailingBuf : public std::streambuf
{
public:
    explicit FailingBuf(std::string bytes)
        : m_bytes(std::move(bytes))
    {
        // The 'z' padding fills the block, so the first read returns 8192 bytes ending in letters
        // and only a later read fails.
        m_bytes.resize(8192, 'z');
    }

protected:
    // The first call copies up to n bytes; every later call throws.
    std::streamsize xsgetn(char *s, std::streamsize n) override
    {
        if (m_done)
            throw std::runtime_error("device failure");
        m_done = true;
        const auto count = std::min<std::streamsize>(n, std::streamsize(m_bytes.size()));
        std::copy_n(m_bytes.data(), count, s);
        return count;
    }
    // Single-character reads fail too, so no read path gets past the first block.
    int_type underflow() override { throw std::runtime_error("device failure"); }

private:
    std::string m_bytes;
    bool m_done = false;
};

// The line number counts carriage returns read before the failure, not line feeds: two "\r\n" give
// #2, bare "\n" gives #0. The failure goes to OnError without throwing, keeps the elements made so
// far and appends no heEOF.
TEST(HtmlTokenizer, AReadFailureReportsTheCarriageReturnsCountedSoFar)
{
    const struct
    {
        const char *bytes;
        const char *message;
        std::vector<THTMLElementID> kept;
    } cases[] = {
        {"<td>a\r\nb\r\n  c", "HTML Error on line #2", {heTD, heUNKNOWN}},
        {"<td>a\nb\nc", "HTML Error on line #0", {heTD, heUNKNOWN}},
        {"x", "HTML Error on line #0", {heUNKNOWN}},
    };
    for (const auto &c : cases) {
        FailingBuf buf(c.bytes);
        std::istream in(&buf);
        THTMLElementArray elements;
        THTMLParser parser(elements);
        std::vector<std::string> messages;
        parser.OnError = [&](const std::string &m) { messages.push_back(m); };
        parser.LoadFromStream(in);
        EXPECT_EQ(messages, std::vector<std::string>{c.message}) << c.bytes;
        EXPECT_EQ(ids(elements), c.kept) << c.bytes;
    }
}

TEST(HtmlTokenizer, HostileInputEndsCleanly)
{
    // A 1 MB attribute is cut; bytes above 0x7F and stray "<" are plain bytes.
    std::string big = "<td title=\"" + std::string(1 << 20, 'x') + "\" width=7>v</td>";
    Loaded l = load(big);
    ASSERT_EQ(ids(l.elements), (std::vector<THTMLElementID>{heTD, heTEXT, heEndTD, heEOF}));
    ASSERT_EQ(l.elements[0].Attributes.size(), 1u); // width lay beyond the cut
    EXPECT_EQ(l.elements[0].Attributes[0].StrValue.size(), 1016u);

    // The explicit length 18 keeps the trailing "\0" as a real byte in the alphabet.
    const std::string alphabet("<</!-=\"'>\xFF\x80 a\r\n&;\0", 18);
    std::string noise;
    // Since 7 and 18 share no factor, i * 7 % 18 visits every byte once per 18 steps in a fixed
    // shuffled order: 0, 7, 14, 3, and so on.
    for (std::size_t i = 0; i < 200000; ++i)
        noise += alphabet[i * 7 % alphabet.size()];
    // Ending inside an unclosed "<table" drives the end-of-input path while a tag is still open.
    l = load(noise + "<table");
    ASSERT_FALSE(l.elements.empty());
    EXPECT_EQ(l.elements.back().ID, heEOF);
    EXPECT_TRUE(l.errors.empty());
}

} // namespace
} // namespace qelv::ambrel
