// Answer file kinds whose handlers are not part of this package yet: deduction feedback,
// penalty information and foreign-person changes. Each refuses its file with a clear text, so
// the answer is rolled back whole and nothing is half applied.

#include "qelv/tolvar/combuisin.h"

namespace qelv::tolvar {

bool TComBuisin::DealWithKKFKWJ(const std::string &fileName, const std::string &,
                                const std::string &, std::string &msg)
{
    msg = "暂不能处理扣款反馈文件" + fileName + "！";
    return false;
}

bool TComBuisin::DealWithXZCFWJ(const std::string &fileName, const std::string &,
                                const std::string &, std::string &msg)
{
    msg = "暂不能处理行政处罚信息文件" + fileName + "！";
    return false;
}

bool TComBuisin::ImportWJNSR(const std::string &file, std::string &msg)
{
    msg = "暂不能导入外籍人员变更文件" + file + "！";
    return false;
}

} // namespace qelv::tolvar
