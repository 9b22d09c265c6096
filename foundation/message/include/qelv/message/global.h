/*
 * Exports the library's functions with default visibility while MESSAGE_LIBRARY is defined.
 */
#pragma once

#if defined(MESSAGE_LIBRARY)
#define QELV_MESSAGE_EXPORT __attribute__((visibility("default")))
#else
#define QELV_MESSAGE_EXPORT
#endif
