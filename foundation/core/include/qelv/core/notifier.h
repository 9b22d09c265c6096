#pragma once

// Library routines that would show a message box report through this notifier instead. The
// program installs one that shows the system's message dialog; by default it is silent and
// only remembers the last notice (tests read it). A Logged notice is meant for the system log
// only: the program writes it there and shows nothing.

#include "qelv/core/global.h"

#include <functional>
#include <string>

namespace qelv {

enum class NoticeKind { Information, Warning, Error, Logged };

using NoticeHandler = std::function<void(NoticeKind, const std::string &text)>;

// Installs a handler (an empty one restores the silent default); returns the previous one.
QELV_CORE_EXPORT NoticeHandler setNoticeHandler(NoticeHandler handler);
QELV_CORE_EXPORT void notify(NoticeKind kind, const std::string &text);
QELV_CORE_EXPORT std::string lastNotice();

} // namespace qelv
