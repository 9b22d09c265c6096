/*
 * Gives exported declarations default visibility when the library itself is built.
 */
#pragma once

#if defined(AMBREL_LIBRARY)
#define AMBREL_EXPORT __attribute__((visibility("default")))
#else
#define AMBREL_EXPORT
#endif
