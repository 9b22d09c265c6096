#include "qelv/core/xmltext.h"

#include "qelv/core/gbk.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(GetAttribute(n, "CODE"), "1");
    EXPECT_EQ(GetAttribute(n, "missing"), "");

    const TXmlNode root = GetFirstElementNode(xml, "ROOT");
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
    EXPECT_EQ(rows[2].element, "<ROW>1</ROW>");
    EXPECT_EQ(GetAttribute(rows[1], "A"), "b");
    EXPECT_TRUE(GetElementNodeList(xml, "NONE").empty());

    const std::string gbk = text::toGbk("<FKXX><MC name=\"单位\">扣缴义务人</MC></FKXX>");
    const TXmlNode n = GetFirstElementNode(gbk, "MC");
    EXPECT_EQ(text::fromGbk(n.inner), "扣缴义务人");
    EXPECT_EQ(text::fromGbk(GetAttribute(n, "name")), "单位");
}

TEST(XmlText, EntityCodecAndBuilder)
{
    EXPECT_EQ(BuildXMLNode("A", "1<2"), "<A>1<2</A>");
    EXPECT_EQ(BuildXMLTextNode("A", "1<2"), "<A>1&lt;2</A>");
    const std::string plain = "a&lt;b <c> \"d\" 'e' & f";
    const std::string enc = EncodeXMLText(plain);
    EXPECT_EQ(enc, "a&amp;lt;b &lt;c&gt; &quot;d&quot; &apos;e&apos; &amp; f");
    EXPECT_EQ(DecodeXMLText(enc), plain);
    EXPECT_EQ(DecodeXMLText("&LT;&Amp;&QUOT;"), "<&\"");
}
