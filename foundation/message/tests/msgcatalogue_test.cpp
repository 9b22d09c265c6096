/*
 * Tests the catalogue against GBK message files written into a temporary directory. It covers the
 * loading and skipping rules, the partly sorted order and both searches, field defaults and text
 * formatting. It also covers the GetLastErrMsg variants, outside system codes, dialog requests,
 * load errors and the shipped message file. The fixture frees the process-wide list before and
 * after each test, so each test begins with no list.
 */
#include "qelv/message/msgcatalogue.h"

#include "qelv/core/gbk.h"
#include "qelv/testsupport/files.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>

using namespace qelv::message;

namespace {

class Catalogue : public ::testing::Test
{
protected:
    void SetUp() override { FreeMsgList(); }
    void TearDown() override { FreeMsgList(); }

    // Writes a GBK message file from UTF-8 text and returns its path.
    std::string write(const std::string &name, const std::string &utf8)
    {
        // The UTF-8 text is converted to GBK before writing, the encoding that doc's XML
        // declaration names.
        const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        qelv::testsupport::writeFile(path, qelv::text::toGbk(utf8));
        return path;
    }

    static std::string doc(const std::string &errors)
    {
        // Wraps ERROR elements in a MESSAGES root with a GBK declaration; doc("") is a valid file
        // with no messages.
        return "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<MESSAGES>\n" + errors + "</MESSAGES>\n";
    }

    static std::string error(int code, int type, const std::string &msg,
                             const std::string &extra = std::string())
    {
        // extra goes after MSG inside the ERROR, for example REASON, SOLUTION or SYSTEMS elements.
        return "<ERROR><CODE>" + std::to_string(code) + "</CODE><TYPE>" + std::to_string(type) +
               "</TYPE><MSG>" + msg + "</MSG>" + extra + "</ERROR>\n";
    }

    QTemporaryDir dir;
};

// Codes in list order, used to check the partial order.
std::vector<int> codes(const TErrorMsgList &list)
{
    std::vector<int> out;
    for (const auto &r : list.records)
        out.push_back(r.Code);
    return out;
}

} // namespace

TEST_F(Catalogue, LoadsGbkFileKeepingThePartialOrderAndFindsEveryCode)
{
    // Only the first three ERROR elements become records: OTHER is not an ERROR, the next one has
    // no child elements, and the last two lack CODE or TYPE.
    const auto path = write("m.erm", doc(error(5, 1, "五") + error(3, 2, "三") + error(1, 3, "一") +
                                         "<OTHER><CODE>9</CODE><TYPE>1</TYPE></OTHER>\n" +
                                         "<ERROR>no children</ERROR>\n" +
                                         "<ERROR><TYPE>1</TYPE><MSG>no code</MSG></ERROR>\n" +
                                         "<ERROR><CODE>8</CODE><MSG>no type</MSG></ERROR>\n"));
    std::string err;
    ASSERT_TRUE(InitMsgList(path, err)) << err;
    ASSERT_NE(glsErrorMsg(), nullptr);
    // Appending 5, 3, 1 swaps once per append: [5,3] becomes [3,5], then [3,5,1] becomes [3,1,5].
    EXPECT_EQ(codes(*glsErrorMsg()), (std::vector<int>{3, 1, 5}));

    // The binary search misses 3 (its first probe is code 1); GetMsg falls back to the
    // linear search.
    EXPECT_EQ(GetIdCode_quick(*glsErrorMsg(), 3), -1);
    // low 0 and high 2 probe index 1, which holds 1.
    EXPECT_EQ(GetIdCode_quick(*glsErrorMsg(), 1), 1);
    // Index 1 holds 1, which is below 5, so low becomes 2 and index 2 holds 5.
    EXPECT_EQ(GetIdCode_quick(*glsErrorMsg(), 5), 2);
    EXPECT_EQ(GetMsg(3, ""), "三");
    // InforLocation reports the linear search's index, not the binary search's -1.
    EXPECT_EQ(InforLocation(), 0);
    EXPECT_EQ(GetMsg(5, ""), "五");
    EXPECT_EQ(InforLocation(), 2);
    EXPECT_EQ(GetMsg(4, ""), "");
    EXPECT_EQ(InforLocation(), -1);

    // Loading the same file again appends its records again.
    ASSERT_TRUE(InitMsgList(path, err));
    // Appending 5, 3, 1 again to [3,1,5]: 5 stays, 3 swaps with 5, and 1 swaps with 5, giving
    // [3,1,5,3,1,5].
    EXPECT_EQ(glsErrorMsg()->count(), 6);
    // The binary search probes index 2 (code 5), then index 0 (code 3), and misses; the linear
    // search finds 1 at index 1.
    EXPECT_EQ(GetMsg(1, ""), "一");

    FreeMsgList();
    EXPECT_EQ(glsErrorMsg(), nullptr);
    // With no list, GetMsg returns "" and resets InforLocation to -1.
    EXPECT_EQ(GetMsg(1, ""), "");
    EXPECT_EQ(InforLocation(), -1);
}

TEST_F(Catalogue, BinarySearchOnOneRecordAndEmptyList)
{
    TErrorMsgList list;
    // An empty list makes high -1, so no record is read.
    EXPECT_EQ(GetIdCode_quick(list, 1), -1);
    TErrorMsg rec;
    rec.Code = 42;
    list.append(rec);
    EXPECT_EQ(GetIdCode_quick(list, 42), 0);
    // With one record the only probe is index 0, and a larger or smaller code ends the loop.
    EXPECT_EQ(GetIdCode_quick(list, 41), -1);
    EXPECT_EQ(GetIdCode_quick(list, 43), -1);
}

TEST_F(Catalogue, ReadsFieldsWithTheirDefaults)
{
    // Three ERROR elements: a non-numeric CODE without MSG, one with every field and three
    // children under SYSTEMS, and a pretty-printed one with blanks and line breaks around its
    // numbers.
    const auto path = write(
        "f.erm",
        doc("<ERROR><CODE>abc</CODE><TYPE>1</TYPE></ERROR>\n"
            "<ERROR><CODE>20</CODE><TYPE>3</TYPE><MSG>m</MSG><REASON>原因</REASON>"
            "<SOLUTION>办法</SOLUTION><SHOWCODE>256</SHOWCODE>"
            "<SYSTEMS><SYSTEM><SYSTEMNAME>税务</SYSTEMNAME><SYSTEMCODE>1000..1999</SYSTEMCODE></SYSTEM>"
            "<OTHER/><SYSTEM><SYSTEMCODE>" +
            std::string(120, '7') +
            "</SYSTEMCODE></SYSTEM></SYSTEMS>"
            "</ERROR>\n"
            "<ERROR>\n  <CODE>\n    30\n  </CODE>\n  <TYPE> 2 </TYPE>\n</ERROR>\n"));
    TErrorMsgList list;
    std::string err;
    ASSERT_TRUE(InitErrorMsgList(list, path, err)) << err;
    ASSERT_EQ(list.count(), 3);
    const TErrorMsg &first = list.records[0];
    EXPECT_EQ(first.Code, -1); // not a whole number
    // A missing MSG gives the default text, not an empty one.
    EXPECT_EQ(first.Msg, "未知信息！");
    EXPECT_EQ(first.Reason, "");
    const TErrorMsg &second = list.records[1];
    EXPECT_EQ(second.MsgType, 3);
    EXPECT_EQ(second.Reason, "原因");
    EXPECT_EQ(second.Solution, "办法");
    EXPECT_EQ(second.ShowCode, 0);        // only the low 8 bits of 256 are kept
    ASSERT_EQ(second.Systems.size(), 3u); // one entry per child of SYSTEMS
    EXPECT_EQ(second.Systems[0].SystemName, "税务");
    // The OTHER child still adds an entry, with empty name and code.
    EXPECT_EQ(second.Systems[1].SystemName, "");
    EXPECT_EQ(second.Systems[1].SystemCode, "");
    // The 120 digits are cut to 100 bytes.
    EXPECT_EQ(second.Systems[2].SystemCode, std::string(100, '7'));
    EXPECT_EQ(list.records[2].Code, 30); // blanks and line breaks around numbers
    EXPECT_EQ(list.records[2].MsgType, 2);
}

TEST_F(Catalogue, FormatsParametersLineBreaksAndTheCodeLine)
{
    struct Case
    {
        std::string msg;
        std::string params;
        int showCode;
        std::string expected;
    };
    const std::string sep(1, kParamSeparator);
    // Each case fills MSG of a record with code 77, which shows only when ShowCode is non-zero. In
    // the second case the two placeholders take 甲 and 乙, the first surplus value 丙 is appended and
    // 丁 is dropped.
    const std::vector<Case> cases = {
        {"从%s到%s", "甲" + sep + "乙", 0, "从甲到乙"},
        {"从%s到%s", "甲" + sep + "乙" + sep + "丙" + sep + "丁", 0, "从甲到乙丙"},
        {"从%s到%s。", "甲", 0, "从甲到。"},
        {"值%S与%s", "a" + sep + "b", 0, "值a与b"},
        {"  [%s]文件%s不存在 ", "70017010" + sep + "/a/b.ini", 0, "[70017010]文件/a/b.ini不存在"},
        {"保留%s", "", 0, "保留%s"},
        {"第一行#2第二行", "", 0, "第一行\r\n第二行"},
        {"a%sb", "x" + sep, 0, "axb"},                  // a trailing separator adds nothing
        {"%s|%s|%s", "x" + sep + sep + "z", 0, "x||z"}, // an empty parameter in between
        {"%s-%s", "x\r\ny", 0, "x-y"},                  // line breaks also separate
        {"出错", "", 1, "错误代码：[77]\r\n出错"},
        {"出错", "", 256 & 0xFF, "出错"},
    };
    for (const auto &c : cases) {
        TErrorMsg rec;
        rec.Code = 77;
        rec.Msg = c.msg;
        rec.ShowCode = static_cast<std::uint8_t>(c.showCode);
        EXPECT_EQ(FormatMsgText(rec, c.params), c.expected) << c.msg;
    }
}

TEST_F(Catalogue, LastErrMsgVariants)
{
    // Code 10 is appended after code 0, so no swap happens and the indexes are 0 and 1.
    TErrorMsgList list;
    TErrorMsg zero;
    zero.Code = 0;
    zero.Msg = "零";
    list.append(zero);
    TErrorMsg rec;
    rec.Code = 10;
    rec.Msg = "文件%s";
    rec.Reason = "r";
    rec.Solution = "s";
    list.append(rec);

    EXPECT_EQ(GetLastErrMsg(list, 0, ""), ""); // code 0 is never looked up
    EXPECT_EQ(GetLastErrMsg(list, 11, ""), "未知信息");
    // The separator ';' splits "x;y"; "文件%s" has one placeholder, so y is appended as the surplus
    // value.
    EXPECT_EQ(GetLastErrMsg(list, 10, "x;y", ';'), "文件xy");
    std::string reason = "old";
    std::string solution = "old";
    // The record's reason and solution replace "old".
    EXPECT_EQ(GetLastErrMsg(list, 10, "a", reason, solution), "文件a");
    EXPECT_EQ(reason, "r");
    EXPECT_EQ(solution, "s");
    // An unknown code clears both.
    EXPECT_EQ(GetLastErrMsg(list, 11, "", reason, solution), "未知信息");
    EXPECT_EQ(reason, "");
    EXPECT_EQ(solution, "");
    EXPECT_EQ(GetLastErrMsgBySystem(list, 1, "b"), "文件b");
    EXPECT_EQ(GetLastErrMsgBySystem(list, 2, "b"), ""); // outside the list: nothing, no crash
    // Without parameters the placeholder stays.
    EXPECT_EQ(GetLastErrMsg_quick(list, 10, ""), "文件%s");
}

TEST_F(Catalogue, OutsideSystemCodesMatchExactlyOrByRange)
{
    const auto path = write(
        "s.erm",
        doc(error(1, 1, "exact",
                  "<SYSTEMS><SYSTEM><SYSTEMNAME>A</SYSTEMNAME><SYSTEMCODE>E01</SYSTEMCODE></SYSTEM></SYSTEMS>") +
            error(2, 1, "range%s",
                  "<SYSTEMS><SYSTEM><SYSTEMNAME>A</SYSTEMNAME><SYSTEMCODE>1000..1999</SYSTEMCODE></SYSTEM></SYSTEMS>") +
            error(
                3, 1, "bad",
                "<SYSTEMS><SYSTEM><SYSTEMNAME>A</SYSTEMNAME><SYSTEMCODE>x..3000</SYSTEMCODE></SYSTEM></SYSTEMS>")));
    std::string err;
    ASSERT_TRUE(InitMsgList(path, err)) << err;
    // Index 0 matches E01 exactly and case-sensitively, and 1000 to 1999 fall in record 1's
    // inclusive range. 2000 and 2500 do not, and record 2's "x..3000" never matches because x is
    // not a number.
    const std::vector<std::pair<std::string, int>> cases = {{"E01", 0},   {"e01", -1}, {"1500", 1},
                                                            {"1000", 1},  {"1999", 1}, {"2000", -1},
                                                            {"2500", -1}, {"abc", -1}, {"", -1}};
    for (const auto &[code, index] : cases)
        EXPECT_EQ(GetIdCodeBySystem(*glsErrorMsg(), "A", code), index) << code;
    EXPECT_EQ(GetIdCodeBySystem(*glsErrorMsg(), "a", "1500"), -1); // name matches exactly

    // The outside code 1500 finds record 1, whose placeholder takes "!", and InforLocation reports
    // that index.
    EXPECT_EQ(GetMsgBySystem("A", "1500", "!"), "range!");
    EXPECT_EQ(InforLocation(), 1);
    EXPECT_EQ(GetMsgBySystem("A", "2000", ""), "");
    EXPECT_EQ(InforLocation(), -1);
}

TEST_F(Catalogue, DialogRequestFollowsTheMessageType)
{
    std::string errors;
    // Codes 101 to 107, 109 and then 120 ascend in file order, so append never swaps and the
    // binary search finds each one.
    for (int type : {1, 2, 3, 4, 5, 6, 7, 9})
        errors += error(100 + type, type, "类型%s",
                        type == 3 ? "<REASON>原因</REASON><SOLUTION>办法</SOLUTION>" : "");
    // Code 120 has a solution but no reason, which shows the detail without its heading.
    errors += error(120, 1, "m", "<SOLUTION>只有办法</SOLUTION>");
    const auto path = write("t.erm", doc(errors));
    std::string err;
    ASSERT_TRUE(InitMsgList(path, err)) << err;

    const std::vector<std::pair<int, TMsgType>> kinds = {{1, mtInfo},     {2, mtWarning},
                                                         {3, mtError},    {4, mtError},
                                                         {5, mtConfirmA}, {6, mtConfirmB},
                                                         {7, mtConfirmC}};
    for (const auto &[type, kind] : kinds) {
        const auto req = PrepareInforMsg(100 + type, "x");
        EXPECT_EQ(req.kind, kind) << type;
        EXPECT_EQ(req.text, "类型x");
    }
    // The reason and the solution each follow a CR LF after the heading.
    EXPECT_EQ(PrepareInforMsg(103, "").detail, "详细信息：\r\n原因\r\n办法");
    EXPECT_EQ(PrepareInforMsg(101, "").detail, "");
    // Without a reason the heading is left out, but the CR LF before the solution stays.
    EXPECT_EQ(PrepareInforMsg(120, "").detail, "\r\n只有办法");

    // TYPE 9 lies outside 1 to 7, so a warning names the code and the detail stays empty.
    const auto badType = PrepareInforMsg(109, "x");
    EXPECT_EQ(badType.kind, mtWarning);
    EXPECT_EQ(badType.text, "[109]对应的错误信息文件的类型！");
    EXPECT_EQ(badType.detail, "");
    const auto unknown = PrepareInforMsg(555, "x");
    EXPECT_EQ(unknown.kind, mtWarning);
    EXPECT_EQ(unknown.text, "[555]没有定义在错误信息文件！");
    // An unknown outside code is named by its own text.
    EXPECT_EQ(PrepareInforMsgBySystem("Q", "E9", "").text, "[E9]没有定义在错误信息文件！");
}

TEST_F(Catalogue, BadFilesReturnFalseWithATextAndNeverThrow)
{
    struct Case
    {
        const char *name;
        std::string content; // empty name: no file is written
        std::string errStart;
        int recordsAfter;
    };
    // The blank and declaration-only files hold no element, so they fail with 0000002. The broken
    // and unclosed files have a root element, pass that check and fail parsing with 0000003.
    // recordsAfter counts the records left in the list after the failed load.
    const std::vector<Case> cases = {
        {"missing.erm", "",
         "错误代码：[0000001]\r\n初始化系统错误信息列表出错！错误信息文件不存在！", 0},
        {"empty.erm", " \n",
         "错误代码：[0000002]\r\n初始化系统错误信息列表出错！错误文件内容为空！", 0},
        {"decl.erm", "<?xml version=\"1.0\" encoding=\"GBK\"?>\n", "错误代码：[0000002]", 0},
        {"broken.erm", doc(error(1, 1, "a")) + "<", "错误代码：[0000003]", 0},
        {"unclosed.erm", "<MESSAGES><ERROR><CODE>1</CODE>", "错误代码：[0000003]", 0},
        {"badtype.erm",
         doc(error(1, 1, "a") + "<ERROR><CODE>2</CODE><TYPE>x</TYPE></ERROR>" + error(3, 1, "c")),
         "错误代码：[0000003]", 1},
    };
    for (const auto &c : cases) {
        FreeMsgList();
        std::string path = dir.filePath(QString::fromLatin1(c.name)).toStdString();
        // The missing case writes nothing, so its path names no file.
        if (std::string(c.name) != "missing.erm")
            path = write(c.name, c.content);
        std::string err;
        EXPECT_FALSE(InitMsgList(path, err)) << c.name;
        // rfind at position 0 checks that err starts with errStart.
        EXPECT_EQ(err.rfind(c.errStart, 0), 0u) << c.name << ": " << err;
        // InitMsgList created the list before loading, so glsErrorMsg() is not null after a
        // failure. badtype keeps code 1, which was added before the bad TYPE, and never reaches
        // code 3.
        EXPECT_EQ(glsErrorMsg()->count(), c.recordsAfter) << c.name;
    }
    // An empty document element is a valid file with no messages.
    std::string err;
    EXPECT_TRUE(InitMsgList(write("none.erm", doc("")), err));
}

TEST_F(Catalogue, ShippedMessageFileHoldsTheShellMessagesInAscendingOrder)
{
    // The shipped file is found through the QELV_SOURCE_DIR environment variable, and the test
    // fails when it is not set.
    const char *src = std::getenv("QELV_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    std::string err;
    ASSERT_TRUE(InitMsgList(std::string(src) + "/data/ErrorMsg.erm", err)) << err;
    const TErrorMsgList &list = *glsErrorMsg();
    // Strictly ascending codes mean no append ever swaps, so the order is fully sorted and the
    // binary search finds every code below.
    for (int i = 1; i < list.count(); ++i)
        EXPECT_LT(list.records[i - 1].Code, list.records[i].Code);
    for (int code : {101001, 101002, 101004, 101007, 101008, 101009, 101010, 101011, 101012,
                     101016, 101018, 101019, 101020, 101021, 101022, 101023, 101024, 101025,
                     101026, 101027, 101028, 101029, 101030, 101031, 101032, 101033, 101034,
                     101035, 101036, 101037, 101038, 101039, 101040, 101042}) {
        EXPECT_GE(GetIdCode_quick(list, code), 0) << code;
        const auto req = PrepareInforMsg(code, "");
        // The text must hold at least one character other than a blank.
        EXPECT_NE(req.text.find_first_not_of(' '), std::string::npos) << code;
    }
    // MsgParams joins the two values with the code-1 separator, and both appear in the formatted
    // text.
    EXPECT_EQ(GetMsg(101018, MsgParams({"70017010", "/app/AppComs/Main/SysConfig.ini"})),
              "[70017010]系统配置文件不存在：/app/AppComs/Main/SysConfig.ini");
    // requestFor maps only TYPE 5 to mtConfirmA, so this record's TYPE is 5.
    EXPECT_EQ(PrepareInforMsg(101001, "").kind, mtConfirmA);
}
