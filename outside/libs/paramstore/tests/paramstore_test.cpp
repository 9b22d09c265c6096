/*
 * Exercises the parameter store and message list through process-wide globals, so the tests change
 * shared state that later tests then see. They check that the PKI text and number change together
 * and that placeholders are filled in order. They also check the undefined-code fallback, the
 * out-parameter form of GetLastErrMsg and that each registered transport or exchange code has all
 * three texts. Releasing and reloading the list is covered too, and the release test restores the
 * loaded state before it ends. A last test runs a writer thread against a polling reader on the
 * progress pair.
 */
#include <qelv/paramstore/paramstore.h>

#include <gtest/gtest.h>

#include <thread>

using namespace qelv::paramstore;

TEST(ParamStore, PkiTextAndNumberMoveTogether)
{
    struct Case
    {
        const char *text;
        int number;
    };
    // All cases assign the same global in turn, so each check also shows that the previous number
    // was replaced.
    for (const Case &c :
         {Case{"0004", 4}, Case{"0001", 1}, Case{"0012", 12}, Case{"", 0}, Case{"abc", 0}}) {
        gsPKIType = c.text;
        EXPECT_EQ(gsPKIType.get(), c.text);
        EXPECT_EQ(giPKIType.load(), c.number) << c.text;
    }
}

TEST(ParamStore, ErrorTextsFillParametersInOrder)
{
    setErrorMessage(9990001, "第%s行：%s不合法");
    EXPECT_EQ(GetLastErrMsg(9990001, "3\x01金额", '\x01'), "第3行：金额不合法");
    // No parameters: both placeholders vanish while the surrounding text stays.
    EXPECT_EQ(GetLastErrMsg(9990001), "第行：不合法");
    EXPECT_EQ(GetLastErrMsg(1003005), "文件压缩失败！");
    EXPECT_EQ(GetLastErrMsg(9990002), "未定义的错误信息，错误代码[9990002]");
}

TEST(ParamStore, CodedMessagesGiveTheirCauseAndRemedy)
{
    setErrorMessage(9990003, "第%s行不合法", "金额不是数字。", "改正金额后重试。");
    std::string reason = "old", text = "old";
    EXPECT_EQ(GetLastErrMsg(9990003, "7", reason, text), "改正金额后重试。");
    EXPECT_EQ(reason, "金额不是数字。");
    EXPECT_EQ(text, "第7行不合法");
    // "old" in reason must be cleared for an unknown code, and the empty return marks that no
    // entry was found.
    EXPECT_EQ(GetLastErrMsg(9990004, "", reason, text), "");
    EXPECT_EQ(reason, "");
    EXPECT_EQ(text, "未定义的错误信息，错误代码[9990004]");

    // Every message of the transport and the exchange comes with a cause and a remedy.
    std::size_t built = 0;
    // Codes with no entry are skipped, and built counts the ones that exist.
    for (const auto &[first, last] :
         {std::pair{1003001L, 1003099L}, std::pair{1004001L, 1004099L},
          std::pair{6312001L, 6312099L}, std::pair{6402001L, 6402099L}}) {
        for (long code = first; code <= last; ++code) {
            const auto msg = glsErrorMsg.find(code);
            if (!msg)
                continue;
            ++built;
            EXPECT_FALSE(msg->text.empty()) << code;
            EXPECT_FALSE(msg->reason.empty()) << code;
            EXPECT_FALSE(msg->solution.empty()) << code;
        }
    }
    // Counts every code registered in the four ranges, so adding or removing a row in those ranges
    // means changing this number.
    EXPECT_EQ(built, 83u);
}

TEST(ParamStore, ErrorListCanBeReleasedAndLoadedAgain)
{
    // Taken while the list is loaded; it must come back unchanged because releasing keeps the
    // entries.
    const std::size_t count = glsErrorMsg.count();
    FreeErrMsgList();
    EXPECT_EQ(GetLastErrMsg(1003005), "未定义的错误信息，错误代码[1003005]");
    EXPECT_EQ(glsErrorMsg.count(), 0u);
    std::string msg = "before";
    EXPECT_TRUE(InitErrorMsgList(msg));
    EXPECT_EQ(msg, "before");
    EXPECT_EQ(GetLastErrMsg(1003005), "文件压缩失败！");
    EXPECT_EQ(glsErrorMsg.count(), count);
}

// The writer stores the text before the position. The reader checks that each text it sees is
// whole and that the position never goes back, which holds because the writer only increases it.
TEST(ParamStore, ProgressPairIsSafeBetweenAWriterAndAPoller)
{
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i <= 100; ++i) {
            gsPCurrentMsg = "step " + std::to_string(i) + std::string(100, 'x');
            giPCurrentPos = i;
        }
        done = true;
    });
    int last = 0;
    while (!done) {
        const std::string msg = gsPCurrentMsg;
        // Empty is accepted for a read made before the writer's first store.
        EXPECT_TRUE(msg.empty() || msg.rfind("step ", 0) == 0);
        const int pos = giPCurrentPos;
        EXPECT_GE(pos, last);
        last = pos;
    }
    writer.join();
    EXPECT_EQ(giPCurrentPos.load(), 100);
}
