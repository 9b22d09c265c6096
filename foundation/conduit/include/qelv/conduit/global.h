/*
 * Gives exported symbols default visibility only while the library itself builds.
 */
#pragma once

#if defined(CONDUIT_LIBRARY)
#define QELV_CONDUIT_EXPORT __attribute__((visibility("default")))
#else
#define QELV_CONDUIT_EXPORT
#endif
