/*
 * Gives exported declarations default symbol visibility while the library itself is built, and
 * leaves the mark empty elsewhere.
 */
#pragma once

#if defined(WIRELANE_LIBRARY)
#define QELV_WIRELANE_EXPORT __attribute__((visibility("default")))
#else
#define QELV_WIRELANE_EXPORT
#endif
