// Message texts of the withholding module's start-up.

#include "qelv/paramstore/paramstore.h"

namespace qelv::paramstore {

namespace {

struct ModuleMessages
{
    ModuleMessages()
    {
        static const std::pair<long, const char *> kTexts[] = {
            {1005007, "加载个人所得税计算公式出错，请先下载更新列表信息！"},
            {1005020, "查询扣款结果未反馈的申报信息出错！"},
        };
        for (const auto &[code, text] : kTexts)
            setErrorMessage(code, text);
    }
};

const ModuleMessages registerModuleMessages;

} // namespace

} // namespace qelv::paramstore
