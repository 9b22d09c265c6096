#pragma once

// The plug-ins' common routines: message boxes, folders and whole files. Paths are UTF-8.

#include <string>

namespace qelv::cabase {

// The error box (title "错误") and the information box (title "信息"), through the notifier.
void showError(const std::string &text);
void showInfo(const std::string &text);

// The file of the plug-in holding this code, and its folder (ending in '/'); empty when the
// loader cannot tell. The folder is the installation's: nothing is written there.
std::string pluginPath();
std::string pluginFolder();

// The plug-in's private folder for working files: <cache>/qelv/<name>/Temp/, where <cache> is
// $XDG_CACHE_HOME, else ~/.cache. The folder is the user's alone (mode 0700; a link or a folder
// of another owner in its place is refused). Empty when it cannot be made so.
std::string privateTempFolder(const std::string &name);

// Creates folder with all missing parents (new ones mode 0700).
bool forceFolders(const std::string &folder);
// Deletes folder with its contents. Refuses a folder that is not strictly inside root
// (both absolute); symbolic links inside are removed, never followed.
bool deleteFolder(const std::string &folder, const std::string &root);

// The whole file; empty when it cannot be read.
std::string readFileText(const std::string &file);
// Replaces the file with text (mode 0600), creating its folders. Written beside the file and
// renamed over it once complete (the core's safefile), so the file is never left half written
// and a link in its place is replaced, not followed.
bool writeFileText(const std::string &file, const std::string &text);
// Copies source over destination in the same way.
bool copyFileOver(const std::string &source, const std::string &destination);
// Removes a file when it is there.
void removeFile(const std::string &file);
bool fileExists(const std::string &file);

} // namespace qelv::cabase
