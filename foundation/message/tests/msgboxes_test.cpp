/*
 * Tests the message boxes with a recording hook. The fixture empties the catalogue, installs a
 * dialog that stores each kind, text and detail and returns the preset answer, and removes both
 * afterwards. The first test checks catalogue kinds and the warning texts. The second checks each
 * direct box's kind and result, and that without a hook nothing is recorded and 3 comes back.
 */
#include "qelv/message/msgboxes.h"

#include "qelv/core/gbk.h"
#include "qelv/message/msgcatalogue.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

using namespace qelv::message;

namespace {

struct Shown
{
    TMsgType kind;
    std::string text;
    std::string detail;
};

// Records what would be shown and answers with a preset button.
class MsgBoxes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FreeMsgList();
        // Capturing this lets a test change answer between calls.
        setMsgDialog([this](TMsgType kind, const std::string &text, const std::string &detail) {
            shown.push_back({kind, text, detail});
            return answer;
        });
    }
    void TearDown() override
    {
        // The hook captures the fixture, so it must be removed before the fixture is destroyed.
        setMsgDialog(nullptr);
        FreeMsgList();
    }

    std::vector<Shown> shown;
    int answer = 1;
};

} // namespace

TEST_F(MsgBoxes, InforMsgShowsTheCatalogueMessageInItsKind)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("m.erm").toStdString();
    std::ofstream(path, std::ios::binary) << qelv::text::toGbk(
        "<?xml version=\"1.0\" encoding=\"GBK\"?><R>"
        "<ERROR><CODE>1</CODE><TYPE>6</TYPE><MSG>保存[%s]？</MSG><REASON>r</REASON></ERROR>"
        "<ERROR><CODE>2</CODE><TYPE>9</TYPE><MSG>x</MSG>"
        "<SYSTEMS><SYSTEM><SYSTEMNAME>S</SYSTEMNAME><SYSTEMCODE>E1</SYSTEMCODE></SYSTEM></SYSTEMS></ERROR>"
        "</R>");
    std::string err;
    ASSERT_TRUE(InitMsgList(path, err)) << err;

    answer = 2;
    // Code 1 has TYPE 6, shown as mtConfirmB, and the hook's answer 2 comes back unchanged.
    EXPECT_EQ(InforMsg(1, "甲"), 2);
    // Unknown code 3 shows a warning, yet InforMsg still returns the hook's answer.
    EXPECT_EQ(InforMsg(3, ""), 2);
    EXPECT_EQ(InforMsgBySystem("S", "E1", ""), 2);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].kind, mtConfirmB);
    EXPECT_EQ(shown[0].text, "保存[甲]？");
    EXPECT_EQ(shown[0].detail, "详细信息：\r\nr");
    EXPECT_EQ(shown[1].kind, mtWarning);
    EXPECT_EQ(shown[1].text, "[3]没有定义在错误信息文件！");
    // E1 leads to code 2, whose TYPE 9 is outside 1 to 7.
    EXPECT_EQ(shown[2].text, "[E1]对应的错误信息文件的类型！");
}

TEST_F(MsgBoxes, DirectBoxesUseTheirKindsAndResults)
{
    InfoMsgBox("i", "d");
    WarningMsgBox("w");
    ErrorMsgBox("e");
    answer = 1;
    EXPECT_TRUE(ConfirmMsgBoxA("a"));
    answer = 3;
    EXPECT_FALSE(ConfirmMsgBoxA("a"));
    EXPECT_EQ(ConfirmMsgBoxB("b"), 3);
    answer = 2;
    EXPECT_EQ(ConfirmMsgBoxC("c"), 2);
    const std::vector<TMsgType> kinds = {mtInfo,     mtWarning,  mtError,   mtConfirmA,
                                         mtConfirmA, mtConfirmB, mtConfirmC};
    ASSERT_EQ(shown.size(), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i)
        EXPECT_EQ(shown[i].kind, kinds[i]) << i;
    EXPECT_EQ(shown[0].detail, "d");

    // Without a dialog nothing is shown and the answer is that of a cancelled dialog.
    setMsgDialog(nullptr);
    EXPECT_FALSE(ConfirmMsgBoxA("a"));
    EXPECT_EQ(ConfirmMsgBoxB("b"), 3);
    EXPECT_EQ(InforMsg(1, ""), 3);
    EXPECT_EQ(shown.size(), kinds.size());
}
