// Message texts of the declaration files, upload and feedback.

#include "messagerow.h"

#include "qelv/paramstore/paramstore.h"

namespace qelv::paramstore {

namespace {

// The constructor registers each declaration-file message, with its cause and remedy, in the coded
// message list.
struct DeclarationMessages
{
    DeclarationMessages()
    {
        // The static array is built once; many rows share the kDbReason and kDbSolution texts from
        // messagerow.h instead of repeating them.
        static const MessageRow kTexts[] = {
            {1004026, "查询申报数据类别信息出错！", kDbReason, kDbSolution},
            {1004027, "没有需要申报的数据，或该申报已经发送！",
             "本月没有未发送的申报数据，或该申报已经发送。",
             "录入申报数据后再发送，或获取已发送申报的反馈信息。"},
            {1004028, "局端反馈信息中没有反馈文件！", "局端还没有处理该申报。",
             "稍后再获取反馈信息。"},
            {1004029, "反馈文件格式不合法，缺少文件类型节点或BTXX节点！", kBureauReason,
             kBureauSolution},
            {1004030, "无法识别的反馈文件类型！", "反馈文件的类型本客户端不能处理。",
             "升级客户端后重新获取反馈信息。"},
            {1004031, "查询扣缴义务人基础信息出错！", kDbReason, kDbSolution},
            {1004047, "打开反馈信息表出错！", kDbReason, kDbSolution},
            {1004048, "更新申报反馈标志出错！", kDbReason, kDbSolution},
            {1004061, "查询申报受理序号出错！", kDbReason, kDbSolution},
            {1004062, "申报总表中没有该申报记录！", "该申报已被删除，或数据库已从较早的备份恢复。",
             "核对申报记录，必要时重新申报。"},
            {1004064, "反馈文件的唯一申报号与本次申报不一致！", "反馈文件属于另一次申报。",
             "重新获取本次申报的反馈信息。"},
            {1004067, "保存反馈信息出错！", kDbReason, kDbSolution},
            {1004068, "申报反馈结果：申报失败！", "局端审核申报数据没有通过。",
             "查看反馈信息中的错误说明，改正申报数据后重新申报。"},
            {1004069, "申报反馈结果：申报成功！", "局端已受理该申报。", kNothingToDo},
            {1004071, "反馈信息已保存。", "反馈信息已写入本地数据库。", kNothingToDo},
            {6312007, "查询申报数据出错！", kDbReason, kDbSolution},
            {6312025, "查询纳税人信息出错，或没有需要申报的纳税人信息！",
             "数据库不能访问，或本月没有纳税人的申报数据。",
             "检查数据库连接，并确认本月已录入纳税人信息。"},
            // Older declaration files.
            {1004032, "查询股东投资者信息出错！", kDbReason, kDbSolution},
            {1004033, "查询外籍人员基础信息出错！", kDbReason, kDbSolution},
            {1004034, "查询纳税人基础信息出错！", kDbReason, kDbSolution},
            {1004035, "查询扣缴个人所得税报告表信息出错！", kDbReason, kDbSolution},
            {1004036, "查询外籍人员正常工资薪金收入明细出错！", kDbReason, kDbSolution},
            {1004037, "查询无住所个人数月奖金收入明细出错！", kDbReason, kDbSolution},
            {1004038, "查询正常工资薪金收入明细出错！", kDbReason, kDbSolution},
            {1004039, "查询补发工资收入明细出错！", kDbReason, kDbSolution},
            {1004040, "查询非工资薪金所得收入明细出错！", kDbReason, kDbSolution},
            {1004041, "查询解除劳动合同一次性补偿收入明细出错！", kDbReason, kDbSolution},
            {1004042, "查询内部退养一次性补偿收入明细出错！", kDbReason, kDbSolution},
            {1004043, "查询全年一次性奖金收入明细出错！", kDbReason, kDbSolution},
            {1004044, "查询特殊行业工资薪金收入明细出错！", kDbReason, kDbSolution},
            {1004080, "查询股票期权行权收入明细出错！", kDbReason, kDbSolution},
        };
        // The structured binding needs MessageRow to hold exactly four members in this order;
        // setErrorMessage replaces by code, so a repeated code keeps its last row.
        for (const auto &[code, text, reason, solution] : kTexts)
            setErrorMessage(code, text, reason, solution);
    }
};

// This namespace-scope object is constructed during the library's static initialization, which is
// when these codes enter the list.
const DeclarationMessages registerDeclarationMessages;

} // namespace

} // namespace qelv::paramstore
