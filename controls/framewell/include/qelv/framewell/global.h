/*
 * Defines FRAMEWELL_EXPORT, which gives the library's exported symbols default visibility whether
 * or not FRAMEWELL_LIBRARY is defined.
 */
#pragma once

#if defined(FRAMEWELL_LIBRARY)
#define FRAMEWELL_EXPORT __attribute__((visibility("default")))
#else
#define FRAMEWELL_EXPORT __attribute__((visibility("default")))
#endif
