// Message texts of the withholding module's start-up.

#include "messagerow.h"

#include "qelv/paramstore/paramstore.h"

namespace qelv::paramstore {

namespace {

struct ModuleMessages
{
    ModuleMessages()
    {
        static const MessageRow kTexts[] = {
            {1005007, "加载个人所得税计算公式出错！",
             "本地没有当前扣缴义务人的计算公式配置，或配置内容不完整。",
             "连接税务局端服务器，重新进入本系统下载更新列表信息。"},
            {1005020, "查询扣款结果未反馈的申报信息出错！", kDbReason, kDbSolution},
        };
        for (const auto &row : kTexts)
            setErrorMessage(row.code, row.text, row.reason, row.solution);
    }
};

const ModuleMessages registerModuleMessages;

} // namespace

} // namespace qelv::paramstore
