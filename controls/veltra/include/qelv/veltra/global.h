/*
 * Exports library symbols with default visibility only when VELTRA_LIBRARY is defined.
 */
#pragma once

#if defined(VELTRA_LIBRARY)
#define VELTRA_EXPORT __attribute__((visibility("default")))
#else
#define VELTRA_EXPORT
#endif
