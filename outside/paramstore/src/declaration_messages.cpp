// Message texts of the declaration files, upload and feedback.

#include "qelv/paramstore/paramstore.h"

namespace qelv::paramstore {

namespace {

// Registers the declaration, upload and feedback message texts once; it holds no data, since its
// constructor does all the work.
struct DeclarationMessages
{
    DeclarationMessages()
    {
        // Codes paired with their texts, kept static so the table is not rebuilt on each
        // construction.
        static const std::pair<long, const char *> kTexts[] = {
            {1004026, "查询申报数据类别信息出错！"},
            {1004027, "没有需要申报的数据，或该申报已经发送！"},
            {1004028, "局端反馈信息中没有反馈文件！"},
            {1004029, "反馈文件格式不合法，缺少文件类型节点或BTXX节点！"},
            {1004030, "无法识别的反馈文件类型！"},
            {1004031, "查询扣缴义务人基础信息出错！"},
            {1004047, "打开反馈信息表出错！"},
            {1004048, "更新申报反馈标志出错！"},
            {1004061, "查询申报受理序号出错！"},
            {1004062, "申报总表中没有该申报记录！"},
            {1004064, "反馈文件的唯一申报号与本次申报不一致！"},
            {1004067, "保存反馈信息出错！"},
            {1004068, "申报反馈结果：申报失败！"},
            {1004069, "申报反馈结果：申报成功！"},
            {1004071, "反馈信息已保存。"},
            {6312007, "查询申报数据出错！"},
            {6312025, "查询纳税人信息出错，或没有需要申报的纳税人信息！"},
        };
        // Each code is handed with its text to setErrorMessage in table order.
        for (const auto &[code, text] : kTexts)
            setErrorMessage(code, text);
    }
};

// A namespace-scope object, so its constructor runs during static initialisation, before main, and
// no other code needs to call it.
const DeclarationMessages registerDeclarationMessages;

} // namespace

} // namespace qelv::paramstore
