#pragma once

// Files that must survive a crash or a power cut: written beside their final name, synced, put
// in place by a rename (or a link, for a file that must not be overwritten) and their folder
// synced, so a reader finds the old content or the new one, never a part of it.
//
// The file beside is "." + the final name + ".tmp-" + process id + "-" + 6 random characters.
// One that a killed process left behind is removed by removeLeftovers, which every write here
// runs first and the owners of such files run when they start using them.

#include "qelv/core/global.h"

#include <string>
#include <string_view>

#include <sys/types.h>

namespace qelv::safefile {

// Replaces path's content by data; the file has mode afterwards. False with the reason when it
// cannot be written; the file is then as it was.
QELV_CORE_EXPORT bool replace(const std::string &path, std::string_view data, mode_t mode,
                              std::string *error = nullptr);

enum class Created { New, Existed, Failed };

// Creates path holding data, only when it does not exist: written and synced beside it, then
// linked under its name, so no crash and no other process ever sees it partly written. Existed
// when path was there already (or another process made it first); nothing is changed then.
QELV_CORE_EXPORT Created createExclusive(const std::string &path, std::string_view data,
                                         mode_t mode, std::string *error = nullptr);

// Creates the folder and its missing parents with mode, syncing the folder above each one made,
// so the new folders survive a power cut too. True when the folder exists afterwards.
QELV_CORE_EXPORT bool makeFolders(const std::string &folder, mode_t mode,
                                  std::string *error = nullptr);

// Syncs a folder's entries (after files in it were created, renamed or removed). The writes
// above sync the folder as far as the file system allows and do not fail for it.
QELV_CORE_EXPORT bool syncFolder(const std::string &folder);

// Removes the files left beside path by writes of processes that have ended (and by writes of
// this process that are not in progress).
QELV_CORE_EXPORT void removeLeftovers(const std::string &path);

} // namespace qelv::safefile
