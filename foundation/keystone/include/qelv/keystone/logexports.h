#pragma once

// The log's five exports for modules: C functions of the Keystone library named "Fatal",
// "Error", "Warn", "Info" and "Debug". A module looks them up with dlsym on the library's handle
// (dlopen("libKeystone.so", RTLD_NOW | RTLD_NOLOAD) in the running program). Each takes the log
// type and the message as NUL-terminated UTF-8 texts (a null pointer counts as the empty text)
// and answers true when the entry was written, as the functions of log.h do. No exception
// leaves them.

extern "C" {
typedef bool (*QelvLogFn)(const char *LogType, const char *Message);
}
