// Message texts of the deduction feedback.

#include "messagerow.h"

#include "qelv/paramstore/paramstore.h"

namespace qelv::paramstore {

namespace {

// Stateless; constructing its single instance is what registers the deduction-feedback texts.
struct DeductionMessages
{
    DeductionMessages()
    {
        // Row 1004065's text ends with a comma, so any detail that follows has to come from the
        // caller.
        static const MessageRow kTexts[] = {
            {1004046, "更新扣款反馈标志出错！", kDbReason, kDbSolution},
            {1004065, "扣款反馈结果：扣款失败，",
             "银行扣款没有成功，例如账户余额不足或账户信息有误。",
             "核对扣款账户的信息和余额后，联系主管税务机关处理。"},
            {1004066, "扣款反馈结果：扣款成功！", "银行已扣款。", kNothingToDo},
            {1004070, "扣款反馈信息已保存。", "扣款反馈信息已写入本地数据库。", kNothingToDo},
        };
        for (const auto &[code, text, reason, solution] : kTexts)
            setErrorMessage(code, text, reason, solution);
    }
};

// Internal linkage keeps this name from clashing with the same name in the other table files.
const DeductionMessages registerDeductionMessages;

} // namespace

} // namespace qelv::paramstore
