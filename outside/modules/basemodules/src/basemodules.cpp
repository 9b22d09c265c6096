// Option, communication, update, first-run and bulletin modules of the demo installation. They
// have nothing to set up beyond what the configuration files already hold; UpdateZeqData checks
// that the main database is reachable.

#include "qelv/conduit/registry.h"
#include "qelv/core/funcparams.h"
#include "qelv/platform/moduleabi.h"

namespace {

void fail(char **buffer, const std::string &reason)
{
    if (buffer && *buffer)
        qelv::SetBufferParamsValue(*buffer, "ResultMsgStr", reason);
}

} // namespace

QELV_MODULE_EXPORT int InitSubModelParameter(void *, char **)
{
    return 1;
}

QELV_MODULE_EXPORT int UpdateZeqData(void *, char **buffer)
{
    try {
        std::string err;
        if (!qelv::conduit::GetADOCon("MainAppCon", err)) {
            fail(buffer, err);
            return 0;
        }
        return 1;
    } catch (...) {
        fail(buffer, "主系统数据库不可用");
        return 0;
    }
}

QELV_MODULE_EXPORT int LoadCommunications(void *, char **)
{
    return 1;
}

QELV_MODULE_EXPORT int LoadUpdateProc(void *, char **)
{
    return 1;
}

QELV_MODULE_EXPORT int LoadInitProc(void *, char **)
{
    return 1;
}

QELV_MODULE_EXPORT int ReceiveNewBulletin(void *, void *, char **)
{
    return 1;
}

QELV_MODULE_EXPORT int ImportBulletinMeaage(void *, void *, char **)
{
    return 1;
}

QELV_MODULE_EXPORT int PopupBulletin(void *, void *, char **)
{
    return 1;
}

QELV_MODULE_EXPORT int FreeDLLProc(void *, char **)
{
    return 1;
}
