/*
 * Defines QELV_KEYSTONE_EXPORT as default symbol visibility when KEYSTONE_LIBRARY is defined, and
 * as nothing otherwise.
 */
#pragma once

#if defined(KEYSTONE_LIBRARY)
#define QELV_KEYSTONE_EXPORT __attribute__((visibility("default")))
#else
#define QELV_KEYSTONE_EXPORT
#endif
