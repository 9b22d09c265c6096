#pragma once

// The user's own folders, and the check that a folder or file is the user's alone. Files whose
// content decides what the program loads or which keys it uses (the component registry, the
// per-user registry, the key folder) are only used when they pass it.

#include "qelv/core/global.h"

#include <string>

namespace qelv::user {

// $HOME when it names an absolute folder, else the home folder the password database gives the
// effective user (getpwuid_r); empty when neither does. Never a shared folder such as /tmp.
QELV_CORE_EXPORT std::string homeFolder();

// $XDG_CONFIG_HOME when it names an absolute folder, else homeFolder() + "/.config"; empty
// without a home folder.
QELV_CORE_EXPORT std::string configFolder();

// True when path (followed if it is a link) belongs to the effective user and neither its group
// nor others may write to it. False with the reason otherwise, a path that does not exist
// included.
QELV_CORE_EXPORT bool isPrivate(const std::string &path, std::string *why = nullptr);

// isPrivate of the file's folder and of the file. A file that does not exist yet is judged by
// the folder it would be made in: true when that folder is private or does not exist either,
// else false with the folder's reason (another user's, or writable by others).
QELV_CORE_EXPORT bool fileIsPrivate(const std::string &file, std::string *why = nullptr);

} // namespace qelv::user
