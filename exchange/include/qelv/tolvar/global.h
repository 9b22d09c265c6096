/*
 * Defines TOLVAR_EXPORT: default symbol visibility when building the library, empty otherwise.
 */
#pragma once

#if defined(TOLVAR_LIBRARY)
#define TOLVAR_EXPORT __attribute__((visibility("default")))
#else
#define TOLVAR_EXPORT
#endif
