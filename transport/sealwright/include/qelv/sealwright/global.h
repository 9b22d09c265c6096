/*
 * Exports symbols only when SEALWRIGHT_LIBRARY is defined, while building the library.
 */
#pragma once

#if defined(SEALWRIGHT_LIBRARY)
#define QELV_SEALWRIGHT_EXPORT __attribute__((visibility("default")))
#else
#define QELV_SEALWRIGHT_EXPORT
#endif
