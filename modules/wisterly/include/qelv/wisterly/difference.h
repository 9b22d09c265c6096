#pragma once

// Regional differences: the difference folder of the sub-application ("AppComs/difference/" of
// its folder) holds a common "SysDifference.xml" and one per region folder, named by a region
// code prefix ("44", "4403-city"). At every start the parameters of the common file and of every
// folder whose prefix starts the company's region code (shortest prefix first, so the longest
// wins) go into a property bag; their files are copied into the sub-application folder only
// when the sub-application's version or the region changed since the last application without
// failure, which "cookie.ini" records.
//
// A file entry copies only from inside its own difference folder into the sub-application folder:
// a NAME or TARGETDIR that is absolute or climbs out with ".." is refused. A file entry that is
// refused, unreadable or whose file or folder cannot be copied makes the result 1 (the other
// entries are still copied), and so do a difference file that cannot be read and a parameter
// entry in error. Only a file that a folder copy skips is passed over: logged, the result stays
// 0, and "cookie.ini" stays as it was, so the next start copies again. Failures never show a
// dialog: they are logged (the start-up services' log).

#include "qelv/wisterly/wisterlyexport.h"

#include <string>
#include <vector>

namespace qelv {
class TDataVO;
}

namespace qelv::wisterly {

// A parameter entry (name, type, value) or a file entry (name, type, target folder).
struct TDiffEntry
{
    std::string name;
    std::string type;
    std::string value;
};

// 0 when every difference file was read and applied, 1 when anything failed. Without target the
// sub-application's own bag (Switchyard's GetCurSubAppVo) receives the parameters; with
// wholeCode false the region code's first character is dropped before folders are matched.
QELV_WISTERLY_EXPORT int ApplyRegionalDifferences(const std::string &regionCode, bool wholeCode,
                                                  TDataVO *target = nullptr);
// Applies one difference file: the common one for an empty folder name, else the region
// folder's. A missing file is true. A folder copy that skipped a file sets filesCopied to false.
QELV_WISTERLY_EXPORT bool ParseDifferenceFile(TDataVO *target, bool copyFiles,
                                              const std::string &folderName,
                                              bool *filesCopied = nullptr);
// Stores the parameter by its type ("integer", "boolean", "float", anything else text).
QELV_WISTERLY_EXPORT void StoreDifferenceParameter(const TDiffEntry &entry, TDataVO *target);
// Copies the file (type "0") or folder (any other type) of the entry; false, logged, when it is
// refused, its source is missing or it cannot be copied. A file that the folder copy skips is
// logged and sets filesCopied to false.
QELV_WISTERLY_EXPORT bool CopyDifferenceFile(const std::string &folderName, const TDiffEntry &entry,
                                             bool *filesCopied = nullptr);
// One entry "prefix=name" per entry of the difference folder whose prefix starts the code, in
// name order.
QELV_WISTERLY_EXPORT void CollectRegionFolders(const std::string &regionCode,
                                               std::vector<std::string> &list);
// Orders "prefix=name" entries by prefix length, shortest first; a selection sort, so the first
// shortest remaining entry is swapped into place.
QELV_WISTERLY_EXPORT void SortByPrefixLength(std::vector<std::string> &list);

// The difference folder of the current sub-application, ending in "/".
QELV_WISTERLY_EXPORT std::string DifferenceFolder();

} // namespace qelv::wisterly
