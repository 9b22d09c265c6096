/*
 * Exports the library's symbols only while building it; users get an empty macro.
 */
#pragma once

#if defined(TRIPWIRE_LIBRARY)
#define QELV_TRIPWIRE_EXPORT __attribute__((visibility("default")))
#else
#define QELV_TRIPWIRE_EXPORT
#endif
