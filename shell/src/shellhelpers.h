#pragma once

// Small services shared by the start-up chain, the registry, the module calls and the main
// window: the shell's own log file, the launcher, PATH upkeep, folder listing and clearing, text
// splitting and helpers for forms docked in a widget. They keep no state of their own.

#include "shellglobal.h"

#include <string>
#include <string_view>
#include <vector>

class QWidget;
#include <QStringList>

namespace qelv::shell {

// Folder of the shell log file and of netauth.ini: the application folder once it is known.
DESKSHELL_EXPORT void setShellLogFolder(const std::string &folder);
DESKSHELL_EXPORT std::string shellLogPath();

// Appends an entry to "DeskMain.log": the date and time on one line, two blanks and the text on
// the next. Never fails towards the caller.
DESKSHELL_EXPORT void WriteShellLog(std::string_view text);

// Starts folder/fileName detached with an argument list (no shell), the folder as working
// folder. False when fileName is not a plain file name, the folder or the file is missing, or the
// program could not be started.
DESKSHELL_EXPORT bool LaunchProgram(const std::string &folder, const std::string &fileName,
                                    const QStringList &arguments);

// [section] version and updatetime of netauth.ini in the given folder; empty when absent.
DESKSHELL_EXPORT void ReadNetAuthVersion(const std::string &folder, const std::string &section,
                                         std::string &version, std::string &updateTime);

// PATH upkeep with a ':'-separated folder list.
DESKSHELL_EXPORT void AddToPathEnvironment(const std::string &list);
DESKSHELL_EXPORT void RemoveFromPathEnvironment(const std::string &list);

// Names of the plain files in folder matching mask ("*" and "?" wildcards; empty = every file),
// sorted by name. Folders never appear.
DESKSHELL_EXPORT std::vector<std::string> ListFiles(const std::string &folder,
                                                    const std::string &mask);

// Removes everything inside folder (symbolic links are removed, never followed). False when the
// folder is missing or could not be read.
DESKSHELL_EXPORT bool DeleteFolderTree(const std::string &folder);
// DeleteFolderTree, then the folder itself. False for an empty path or the root.
DESKSHELL_EXPORT bool DeleteFolder(const std::string &folder);
// DeleteFolder ignoring errors, then creates the folder with its parents.
DESKSHELL_EXPORT void RecreateFolder(const std::string &folder);

DESKSHELL_EXPORT bool IsWindows98();

// Appends the pieces of the trimmed text between separators; the last piece may be empty.
DESKSHELL_EXPORT void SplitText(std::string_view text, std::vector<std::string> &list,
                                char separator);

// Forms docked in a widget: its direct child widgets marked as forms (a dialog, a main window or
// a widget with the property "qelvForm" set to true).
DESKSHELL_EXPORT bool isDockedForm(const QWidget *widget);
DESKSHELL_EXPORT bool CloseAndFreeForm(QWidget *form);
// Closes and frees the forms docked in a widget, from the last to the first; a form freed by
// another one's close is passed over.
DESKSHELL_EXPORT void closeDockedForms(QWidget *control);
DESKSHELL_EXPORT void HideChildForms(QWidget *control);
DESKSHELL_EXPORT void ShowChildForms(QWidget *control);
DESKSHELL_EXPORT QWidget *FindChildForm(QWidget *control);
DESKSHELL_EXPORT void FreeFormSafely(QWidget *form);

} // namespace qelv::shell
