/*
 * Export macro: default symbol visibility only while building tilebox.
 */
#pragma once

#if defined(TILEBOX_LIBRARY)
#define TILEBOX_EXPORT __attribute__((visibility("default")))
#else
#define TILEBOX_EXPORT
#endif
