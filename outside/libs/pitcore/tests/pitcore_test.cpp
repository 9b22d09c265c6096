#include "qelv/pitcore/pitcore.h"

#include "qelv/core/gbk.h"

#include <gtest/gtest.h>

using namespace qelv::pitcore;

// A well-formed document (GBK with its declaration, as stored) is kept; an empty or malformed one
// is refused and the kept document stays.
TEST(PitCore, KeepsAWellFormedFormulaDocumentAndRefusesOthers)
{
    const std::string gbk = qelv::text::toGbk(
        "<?xml version=\"1.0\" encoding=\"GBK\"?><JSGS><GS DM=\"01\" MC=\"工资薪金\"/></JSGS>");
    ASSERT_TRUE(Get_Xml_Jsgs_Pchar_Ready(gbk.c_str()));
    EXPECT_EQ(FormulaXml(), gbk);
    EXPECT_EQ(FormulaRoot(), "JSGS");

    for (const char *bad :
         {static_cast<const char *>(nullptr), "", "<JSGS><GS></JSGS>", "not xml at all"}) {
        SCOPED_TRACE(bad ? bad : "(null)");
        EXPECT_FALSE(Get_Xml_Jsgs_Pchar_Ready(bad));
        EXPECT_EQ(FormulaXml(), gbk);
    }
}
