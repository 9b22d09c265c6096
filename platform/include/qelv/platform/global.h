/*
 * Gives declarations default visibility only while building the platform library.
 */
#pragma once

#if defined(QELVPLATFORM_LIBRARY)
#define QELV_PLATFORM_EXPORT __attribute__((visibility("default")))
#else
#define QELV_PLATFORM_EXPORT
#endif
