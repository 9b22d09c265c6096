/*
 * DESKSHELL_EXPORT gives default visibility when building the shell library, and is empty
 * otherwise.
 */
#pragma once

#if defined(DESKSHELL_LIBRARY)
#define DESKSHELL_EXPORT __attribute__((visibility("default")))
#else
#define DESKSHELL_EXPORT
#endif
