/*
 * Gives paramstore symbols default visibility when PARAMSTORE_LIBRARY is defined; otherwise the
 * mark is empty.
 */
#pragma once

#if defined(PARAMSTORE_LIBRARY)
#define QELV_PARAMSTORE_EXPORT __attribute__((visibility("default")))
#else
#define QELV_PARAMSTORE_EXPORT
#endif
