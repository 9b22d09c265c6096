#pragma once

// Calling convention of module exports. Every export returns non-zero for success and takes the
// application handle and the address of the variable holding a cross-module buffer; the view and
// bulletin exports take a widget (the view form or the bulletin window) between the two. The
// buffer holds a NUL-ended parameter string in and out; on failure it carries the reason under
// "ResultMsgStr". No C++ exception may leave an export.

#define QELV_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {
typedef int (*QelvModuleFn)(void *appHandle, char **buffer);
typedef int (*QelvWidgetModuleFn)(void *appHandle, void *widget, char **buffer);
}
