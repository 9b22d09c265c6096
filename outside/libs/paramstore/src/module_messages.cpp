// Message texts of the withholding module's start-up.

#include "messagerow.h"

#include "qelv/paramstore/paramstore.h"

namespace qelv::paramstore {

namespace {

// Has no members apart from the constructor that registers the start-up texts.
struct ModuleMessages
{
    ModuleMessages()
    {
        // Texts 1005030 and 1005031 contain placeholders that GetLastErrMsg fills in order: one
        // parameter for 1005030 and two for 1005031. Text 1005031 also embeds CRLF line breaks, so
        // the shown message spans several lines.
        static const MessageRow kTexts[] = {
            {1005007, "加载个人所得税计算公式出错！",
             "本地没有当前扣缴义务人的计算公式配置，或配置内容不完整。",
             "连接税务局端服务器，重新进入本系统下载更新列表信息。"},
            {1005020, "查询扣款结果未反馈的申报信息出错！", kDbReason, kDbSolution},
            {1005030, "升级本地数据库结构出错：%s",
             "数据库拒绝了修改表结构的语句：数据库用户没有修改表结构的权限、数据库文件只读或磁盘空间不足。",
             "排除原因后重新进入本系统，升级从没有完成的地方继续。"},
            {1005031,
             "本地数据库的%s中有同一纳税人在同一月份的多行数据：\r\n%s\r\n"
             "因此没有为该表建立唯一索引。在删除多余的行之前，两个操作员同时添加\r\n"
             "同一纳税人时，本系统不能拒绝后保存的一方。请在相应月份的报表中删除\r\n"
             "多余的行（已申报的月份在其更正申报中删除），然后重新进入本系统，\r\n"
             "唯一索引会自动建立。",
             "这些行是以前的版本在两个操作员同时填写同一报表时保存的。",
             "删除多余的行后重新进入本系统。"},
        };
        // Reads the members by name, so this loop, unlike the other tables' loops, does not depend
        // on MessageRow's member order.
        for (const auto &row : kTexts)
            setErrorMessage(row.code, row.text, row.reason, row.solution);
    }
};

// Its construction during static initialization registers the rows before any lookup can see them.
const ModuleMessages registerModuleMessages;

} // namespace

} // namespace qelv::paramstore
