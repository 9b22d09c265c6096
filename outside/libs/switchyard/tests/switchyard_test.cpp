/*
 * Checks that the module services read the shell's state live, that ParleyMsg shows the right
 * dialog and maps buttons to answers, and that ExecuteFunc reports a refusal in the buffer.
 */
#include "qelv/switchyard/switchyard.h"

#include "qelv/core/funcparams.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/message/msgboxes.h"

#include <gtest/gtest.h>

#include <QApplication>

using namespace qelv;
namespace sy = qelv::switchyard;

int main(int argc, char **argv)
{
    // Created before any test runs so that Qt widgets and dialogs can be made, since Qt needs one
    // per process.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The modules see the shell's state as it is at the moment of the call.
TEST(Switchyard, AnswersFromTheShellsStateAtTheTimeOfTheCall)
{
    auto &s = keystone::shellState();
    TDataVO company;
    company.setStringParameter("QYMC", "示例公司");
    s.gsCurSubAppPath = "/app/ZEDOV/";
    s.gsCurSubAppCode = "03";
    s.gsCompanyInfoVO = &company;
    keystone::globalParam().gclFrameBackColor = 0x00E6EEEE;
    std::string path, code;
    sy::GetCurSubAppPath(path);
    sy::GetCurSubAppCode(code);
    EXPECT_EQ(path, "/app/ZEDOV/");
    EXPECT_EQ(code, "03");
    EXPECT_EQ(sy::GetCompanyInfoVO(), &company);
    EXPECT_EQ(sy::gclFrameBackColor(), 0x00E6EEEEu);

    // Changed after the first reads, so the next reads must follow the change, which shows nothing
    // is cached.
    s.gsCurSubAppPath = "/app/Other/";
    s.gsCompanyInfoVO = nullptr;
    sy::GetCurSubAppPath(path);
    EXPECT_EQ(path, "/app/Other/");
    EXPECT_EQ(sy::GetCompanyInfoVO(), nullptr);
    // Cleared so that later tests see no sub-application entered.
    s.gsCurSubAppPath.clear();
    s.gsCurSubAppCode.clear();
}

TEST(Switchyard, ParleyMsgShowsTheTextOrTheCatalogueMessageAndAnswersYesOrNo)
{
    struct Case
    {
        int code;
        int flag;
        int button; // what the operator presses
        message::TMsgType kind;
        int answer;
    };
    const Case cases[] = {
        {sy::kParleyFreeText, 0, 1, message::mtInfo, 1},
        {sy::kParleyFreeText, 1, 1, message::mtConfirmA, 1},
        {sy::kParleyFreeText, 1, 2, message::mtConfirmA, 2},
        {sy::kParleyFreeText, 1, 3, message::mtConfirmA, 2}, // cancelled
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        // Starts on a kind that no case expects, so a dialog that never opened fails the check.
        message::TMsgType shownKind = message::mtWarning;
        std::string shownText;
        // Replaces the real dialog: it records what would be shown and answers with the case's
        // button.
        message::setMsgDialog(
            [&](message::TMsgType kind, const std::string &text, const std::string &) {
                shownKind = kind;
                shownText = text;
                return c.button;
            });
        EXPECT_EQ(sy::ParleyMsg(c.code, "备份完成", c.flag), c.answer);
        EXPECT_EQ(shownKind, c.kind);
        EXPECT_EQ(shownText, "备份完成");
    }
    // Removes the hook so that later tests are not answered by this test's lambda.
    message::setMsgDialog({});
}

TEST(Switchyard, ExecuteFuncWithoutARunnerAnswersFalseWithItsReason)
{
    char *buffer = nullptr;
    ASSERT_TRUE(VornGetMem(buffer, kParamBufferLong));
    // No InitControler ran in this process, so the runner is inactive and refuses before loading
    // any module.
    EXPECT_FALSE(sy::ExecuteFunc(nullptr, "03012-01-05-00-00", &buffer));
    // The reason in the buffer names the function code.
    EXPECT_NE(GetFuncParamsValue(ReadParamBuffer(buffer), "ExecuteMsg").find("03012-01-05-00-00"),
              std::string::npos);
    VornFreeMem(buffer);
}
