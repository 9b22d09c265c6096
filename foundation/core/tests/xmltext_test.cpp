/*
 * Tests the linear XML text scanner. It covers finding the first element or every element of a
 * tag, reading attributes, the recognition rules on malformed text, the entity encoder and the
 * node builders. The last test runs the scanner and the reference search of xmltext_reference.h
 * over answer files, the fuzz corpus and 20000 generated texts. For every tag it requires the same
 * index, element, inner text and attributes.
 */
#include "qelv/core/xmltext.h"

#include "xmltext_reference.h"

#include "qelv/core/gbk.h"
#include "qelv/testsupport/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <set>

using namespace qelv;

TEST(XmlText, FindsElementWithAttributesAndInnerText)
{
    const std::string xml = "<?xml version=\"1.0\"?><ROOT><HEAD code=\"1\" name=\"x\">abc</HEAD>"
                            "<BODY/></ROOT>";
    const TXmlNode n = GetFirstElementNode(xml, "HEAD");
    EXPECT_EQ(n.index, 1);
    EXPECT_EQ(n.element, "<HEAD code=\"1\" name=\"x\">abc</HEAD>");
    EXPECT_EQ(n.inner, "abc");
    ASSERT_TRUE(n.attributes);
    EXPECT_EQ(*n.attributes, (std::vector<std::string>{"code=1", "name=x"}));
    // Attribute names are looked up in any letter case, and a missing one gives empty text.
    EXPECT_EQ(GetAttribute(n, "CODE"), "1");
    EXPECT_EQ(GetAttribute(n, "missing"), "");

    const TXmlNode root = GetFirstElementNode(xml, "ROOT");
    // An opening tag with no attribute text gives no attribute list.
    EXPECT_FALSE(root.attributes);
    EXPECT_EQ(GetAttribute(root, "code"), "");
}

TEST(XmlText, RecognitionRulesAndMalformedText)
{
    struct Case
    {
        const char *xml;
        const char *tag;
        int index;
        const char *inner;
    };
    // An index of 0 means not found, and then element, inner text and attributes must all be
    // empty.
    const Case cases[] = {
        {"<A><A>in</A>x</A>", "A", 1, "<A>in</A>x"}, // outer element, inner one kept
        {"<ROWS>1</ROWS>", "ROW", 0, ""},            // a longer name is another tag
        {"<ROWS>1</ROWS><ROW>2</ROW>", "ROW", 1, "2"},
        {"<A/><A>x</A>", "A", 1, "x"}, // empty-element tag not found
        {"<A/>", "A", 0, ""},
        {"<A\n>x</A>", "A", 0, ""}, // tag followed by a line break
        {"<a>x</a>", "A", 0, ""},   // exact case
        {"<A>never closed", "A", 0, ""},
        {"<A><A>x</A>", "A", 0, ""},    // unbalanced nesting
        {"</A><A x=\"1\"", "A", 0, ""}, // opening tag without its end
        {"<A </A>", "A", 1, ""},
        {"<A>", "A", 0, ""},
        {"<A", "A", 0, ""},
        {"", "A", 0, ""},
        {"<A>x</A>", "", 0, ""},
    };
    for (const Case &c : cases) {
        const TXmlNode n = GetFirstElementNode(c.xml, c.tag);
        EXPECT_EQ(n.index, c.index) << c.xml;
        EXPECT_EQ(n.inner, c.inner) << c.xml;
        if (c.index == 0) {
            EXPECT_EQ(n.element, "") << c.xml;
            EXPECT_FALSE(n.attributes) << c.xml;
        }
    }
}

TEST(XmlText, ListsEveryElementAndWorksOnGbk)
{
    const std::string xml = "<R><ROW>1</ROW><ROW a=\"b\">2</ROW><ROW>1</ROW><ROWS>x</ROWS></R>";
    const std::vector<TXmlNode> rows = GetElementNodeList(xml, "ROW");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].index, 1);
    EXPECT_EQ(rows[1].index, 2);
    EXPECT_EQ(rows[2].index, 3);
    // The third ROW has the same text as the first but is still listed, with its own index 3.
    EXPECT_EQ(rows[2].element, "<ROW>1</ROW>");
    EXPECT_EQ(GetAttribute(rows[1], "A"), "b");
    EXPECT_TRUE(GetElementNodeList(xml, "NONE").empty());

    const std::string gbk = text::toGbk("<FKXX><MC name=\"单位\">扣缴义务人</MC></FKXX>");
    // The search works on GBK bytes here because tags, quotes and brackets are ASCII; the parts
    // found are decoded afterwards.
    const TXmlNode n = GetFirstElementNode(gbk, "MC");
    EXPECT_EQ(text::fromGbk(n.inner), "扣缴义务人");
    EXPECT_EQ(text::fromGbk(GetAttribute(n, "name")), "单位");
}

TEST(XmlText, EntityCodecAndBuilder)
{
    // BuildXMLNode inserts the value as written, while BuildXMLTextNode encodes it.
    EXPECT_EQ(BuildXMLNode("A", "1<2"), "<A>1<2</A>");
    EXPECT_EQ(BuildXMLTextNode("A", "1<2"), "<A>1&lt;2</A>");
    const std::string plain = "a&lt;b <c> \"d\" 'e' & f";
    const std::string enc = EncodeXMLText(plain);
    // & is encoded too, so an existing "&lt;" becomes "&amp;lt;" and decoding gives back the
    // original text.
    EXPECT_EQ(enc, "a&amp;lt;b &lt;c&gt; &quot;d&quot; &apos;e&apos; &amp; f");
    EXPECT_EQ(DecodeXMLText(enc), plain);
    // Entity names decode in any letter case.
    EXPECT_EQ(DecodeXMLText("&LT;&Amp;&QUOT;"), "<&\"");
}

namespace {

void expectSameNode(const TXmlNode &got, const TXmlNode &want, const std::string &where)
{
    EXPECT_EQ(got.index, want.index) << where;
    EXPECT_EQ(got.element, want.element) << where;
    EXPECT_EQ(got.inner, want.inner) << where;
    EXPECT_EQ(got.attributes, want.attributes) << where;
}

// First element and element list of every tag against the first search's results.
void expectSameAsReference(const std::string &xml, const std::set<std::string> &tags,
                           const std::string &name)
{
    for (const std::string &tag : tags) {
        const std::string where = name + " tag " + tag;
        expectSameNode(GetFirstElementNode(xml, tag), reference::GetFirstElementNode(xml, tag),
                       where);
        const std::vector<TXmlNode> got = GetElementNodeList(xml, tag);
        const std::vector<TXmlNode> want = reference::GetElementNodeList(xml, tag);
        // An ASSERT here ends only this helper call, so the caller checks HasFailure to stop.
        ASSERT_EQ(got.size(), want.size()) << where;
        for (std::size_t i = 0; i < got.size(); ++i)
            expectSameNode(got[i], want[i], where + " #" + std::to_string(i + 1));
    }
}

} // namespace

// The bureau's answer files, the scanner's fuzz corpus and generated texts of tag fragments:
// the linear search finds what the first search found, element for element.
TEST(XmlText, FindsWhatTheFirstSearchFoundOverACorpus)
{
    namespace fs = std::filesystem;
    const char *source = std::getenv("QELV_SOURCE_DIR");
    // QELV_SOURCE_DIR must point at the source tree that holds both folders.
    ASSERT_TRUE(source);
    const std::regex tagPattern("<([A-Za-z_][A-Za-z0-9_.-]*)");
    std::size_t files = 0;
    for (const char *folder : {"tests/bureau/fixtures", "foundation/core/tests/fuzz/xmltext"}) {
        for (const auto &e : fs::recursive_directory_iterator(fs::path(source) / folder)) {
            if (!e.is_regular_file())
                continue;
            const std::string xml = testsupport::readFile(e.path());
            // Every tag name the file uses is tried, plus A and ROW even when absent.
            std::set<std::string> tags = {"A", "ROW"};
            for (auto it = std::sregex_iterator(xml.begin(), xml.end(), tagPattern);
                 it != std::sregex_iterator(); ++it)
                tags.insert((*it)[1].str());
            expectSameAsReference(xml, tags, e.path().string());
            ++files;
        }
    }
    // Requires more than 20 files, so an empty or misplaced folder cannot pass trivially.
    EXPECT_GT(files, 20u);

    // Nesting, unbalanced and unclosed tags, longer names, attributes and stray brackets.
    const char *pieces[] = {"<A", "<A>", "</A>", "<A ", "<AB>", "</AB>", "<A/>", ">",
                            " ",  "x",   "=",    "\"",  "<",    "/",     "\n",   "<A x=\"1\">"};
    // A fixed seed gives the same 20000 texts on every run, so a failure can be repeated.
    std::mt19937 random(20261201);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    // Each text has up to 24 pieces, and length 0 covers the empty text.
    std::uniform_int_distribution<int> length(0, 24);
    for (int n = 0; n < 20000; ++n) {
        std::string xml;
        for (int k = length(random); k > 0; --k)
            xml += pieces[pick(random)];
        expectSameAsReference(xml, {"A", "AB", "B"}, "generated \"" + xml + "\"");
        // Stops at the first failing text so that the output stays readable.
        if (::testing::Test::HasFailure())
            break;
    }
}
