// A loadable module without any of the module exports.
#include "qelv/platform/moduleabi.h"

QELV_MODULE_EXPORT int ShellTestBareMarker()
{
    return 1;
}
