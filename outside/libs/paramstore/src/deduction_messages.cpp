// Message texts of the deduction feedback.

#include "qelv/paramstore/paramstore.h"

namespace qelv::paramstore {

namespace {

struct DeductionMessages
{
    DeductionMessages()
    {
        static const std::pair<long, const char *> kTexts[] = {
            {1004046, "更新扣款反馈标志出错！"},
            {1004065, "扣款反馈结果：扣款失败，"},
            {1004066, "扣款反馈结果：扣款成功！"},
            {1004070, "扣款反馈信息已保存。"},
        };
        for (const auto &[code, text] : kTexts)
            setErrorMessage(code, text);
    }
};

const DeductionMessages registerDeductionMessages;

} // namespace

} // namespace qelv::paramstore
