#pragma once

#include <string>

namespace qelv::wisterly {

struct PageServices;

// The report menu of the declaration pages: action name, caption, function code and the table
// the report keeps its rows in.
struct ReportMenuEntry
{
    const char *name;
    const char *caption;
    const char *code;
    const char *table;
};

inline constexpr ReportMenuEntry kReportMenu[] = {
    {"N11", "正常工资薪金收入", "03021-02-01-00-00", "ZCGZXJMXB"},
    {"N12", "外籍人员正常工资薪金收入", "03021-02-02-00-00", "WJRYXJMXB"},
    {"N13", "全年一次性奖金收入", "03021-02-03-00-00", "QNYCXSR"},
    {"N21", "无住所个人取得数月奖金收入", "03021-02-04-00-00", "WZSGRSYJJB"},
    {"N1", "特殊行业全年工资薪金收入", "03021-02-06-00-00", "TSHYGZXJB"},
    {"N2", "内退一次性补偿收入", "03021-02-07-00-00", "NTBCB"},
    {"N3", "解除劳动合同一次性补偿收入", "03021-02-08-00-00", "JCHTBCB"},
    {"N4", "股票期权行权收入", "03021-02-09-00-00", "GPQQXQSRMXB"},
    {"N5", "非工资薪金收入", "03022-02-11-00-00", "FGZXJB"},
    {"N6", "财政统发当月已缴税额", "03023-02-13-00-00", "CZTFYJSEB"},
};

// Runs a function of the function tree through the page's services: an empty code and a
// refusal (its ExecuteMsg) are shown to the operator.
void runPageFunction(const PageServices &services, const std::string &code);

// Runs the installed start-up sequence (RunStartUp when none is installed).
bool runStartUp(std::string &reason);

} // namespace qelv::wisterly
