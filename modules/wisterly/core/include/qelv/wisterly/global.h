/*
 * Exports the core library's symbols with default visibility while building it.
 */
#pragma once

#if defined(WISTERLYCORE_LIBRARY)
#define QELV_WISTERLYCORE_EXPORT __attribute__((visibility("default")))
#else
#define QELV_WISTERLYCORE_EXPORT
#endif
