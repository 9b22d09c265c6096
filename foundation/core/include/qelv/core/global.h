/*
 * Marks core symbols exported only while the core library itself builds.
 */
#pragma once

#if defined(QELVCORE_LIBRARY)
/* Default visibility keeps the symbol visible outside the shared library. */
#define QELV_CORE_EXPORT __attribute__((visibility("default")))
#else
#define QELV_CORE_EXPORT
#endif
