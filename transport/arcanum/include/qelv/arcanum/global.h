/*
 * Gives exports default visibility in library builds; empty for users.
 */
#pragma once

#if defined(ARCANUM_LIBRARY)
#define QELV_ARCANUM_EXPORT __attribute__((visibility("default")))
#else
#define QELV_ARCANUM_EXPORT
#endif
