#pragma once

// Trailbook: the log library the modules write to. An entry is a kind text ("0" system log,
// "1" operation log) and a message; it goes to the system's log at the level of the call.
// Never throws; true when the entry was written.

#include "qelv/trailbook/global.h"

namespace qelv::trailbook {

QELV_TRAILBOOK_EXPORT bool Error(const char *Kind, const char *Text);
QELV_TRAILBOOK_EXPORT bool Info(const char *Kind, const char *Text);

} // namespace qelv::trailbook
