/*
 * Reads typed values from the direct child elements of a parsed QDomDocument root, with the
 * document given as GBK bytes that QDomDocument decodes from the declaration. Each lookup returns
 * its default when the child is missing, nested deeper or named in another letter case, and for
 * the cases shown where the text does not read as that type.
 */
#include "qelv/core/xmlnode.h"

#include "qelv/core/gbk.h"

#include <gtest/gtest.h>

#include <QDomDocument>

using namespace qelv;

TEST(XmlNode, ReadsDirectChildElements)
{
    const std::string gbk = text::toGbk(
        "<?xml version=\"1.0\" encoding=\"GBK\"?>"
        "<CONFIG><NAME>  扣缴客户端  </NAME><ON>true</ON><OFF>0</OFF><N>42</N><HEX>$1F</HEX>"
        "<LETTERS>abc</LETTERS><EMPTY/><F>2.5</F><SUB><DEEP>1</DEEP></SUB></CONFIG>");
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QByteArray(gbk.data(), static_cast<qsizetype>(gbk.size()))));
    const QDomElement root = doc.documentElement();

    // The text is trimmed of the spaces around it.
    EXPECT_EQ(GetStringNode(root, "NAME", "d"), "扣缴客户端");
    EXPECT_EQ(GetStringNode(root, "name", "d"), "d"); // exact names
    EXPECT_EQ(GetStringNode(root, "DEEP", "d"), "d"); // direct children only
    EXPECT_EQ(GetStringNode(root, "", "d"), "d");
    EXPECT_EQ(GetStringNode(QDomNode(), "NAME", "d"), "d");

    EXPECT_TRUE(GetBooleanNode(root, "ON", false));
    EXPECT_FALSE(GetBooleanNode(root, "OFF", true));
    // A nonzero number counts as true.
    EXPECT_TRUE(GetBooleanNode(root, "N", false));
    EXPECT_TRUE(GetBooleanNode(root, "LETTERS", true));
    EXPECT_FALSE(GetBooleanNode(root, "EMPTY", false));

    EXPECT_EQ(GetIntNode(root, "N", -1), 42);
    // A $ prefix reads as hexadecimal: $1F is 31.
    EXPECT_EQ(GetIntNode(root, "HEX", -1), 31);
    EXPECT_EQ(GetIntNode(root, "LETTERS", -1), -1);
    EXPECT_EQ(GetIntNode(root, "EMPTY", -1), -1);
    EXPECT_EQ(GetIntNode(root, "MISSING", -1), -1);
    EXPECT_EQ(GetFloatNode(root, "F", 0), 2.5);
    EXPECT_EQ(GetFloatNode(root, "LETTERS", 7.5), 7.5);
}
