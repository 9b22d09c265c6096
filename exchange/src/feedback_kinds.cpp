// Answer file kinds whose handlers are not part of this package yet: penalty information. It
// refuses its file with a clear text, so the answer is rolled back whole and nothing is half
// applied.

#include "qelv/tolvar/combuisin.h"

namespace qelv::tolvar {

bool TComBuisin::DealWithXZCFWJ(const std::string &fileName, const std::string &,
                                const std::string &, std::string &msg)
{
    msg = "暂不能处理行政处罚信息文件" + fileName + "！";
    return false;
}

} // namespace qelv::tolvar
