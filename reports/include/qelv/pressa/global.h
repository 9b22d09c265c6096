/*
 * Defines the export marker: default symbol visibility while building the library, empty for code
 * that uses it.
 */
#pragma once

#if defined(PRESSA_LIBRARY)
#define QELV_PRESSA_EXPORT __attribute__((visibility("default")))
#else
#define QELV_PRESSA_EXPORT
#endif
