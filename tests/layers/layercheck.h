#pragma once

// Checks the include lines of a source tree against a table of layers.
//
// Every C++ file belongs to the package whose folder is the longest prefix of its path. An include
// of another package's header is allowed when that package sits in a lower layer, or in the same
// layer and is listed among the including package's sideways edges. A package marked widget-free
// includes no Qt Widgets header and no package that uses widgets. Only a package's header folders
// (include/ unless the table says otherwise, and the export headers generated into the build
// folder) may be included from outside it. Code in a package's tests/ folder may also include the
// test-support packages.
//
// Includes are resolved by looking for the file: "qelv/..." in the packages' header folders, other
// quoted names beside the including file, then in the packages' folders. What resolves nowhere
// (system, Qt, moc output) is not a package edge. #if __has_include(...) counts as an include.

#include <filesystem>
#include <string>
#include <vector>

namespace qelv::layers {

// The name an exception gives for "any Qt Widgets header".
inline const std::string kQtWidgets = "Qt Widgets";

struct Package
{
    std::string folder;                             // from the source root, "foundation/core"
    bool widgets = false;                           // may use Qt Widgets
    std::vector<std::string> sideways = {};         // packages of its own layer it may include
    std::vector<std::string> headers = {"include"}; // its folders other packages may include
};

struct Layer
{
    std::string name;
    std::vector<Package> packages;
};

// An edge the layers forbid but the code still has, allowed until the work named in reason is
// done. to is a package folder or kQtWidgets.
struct Exception
{
    std::string from;
    std::string to;
    std::string reason;
};

struct Table
{
    std::vector<Layer> layers; // from the bottom up
    std::vector<std::string> testSupport;
    std::vector<Exception> exceptions;
};

struct Finding
{
    std::string file; // from the source root
    int line = 0;     // 0: the file as a whole
    std::string message;

    std::string text() const; // "file:line: message"
};

struct Report
{
    std::vector<Finding> findings;
    std::vector<Exception> unusedExceptions;
};

// Checks every C++ file under sourceRoot (folders starting with "." and build folders, those
// holding a CMakeCache.txt, are skipped). generatedRoot holds the generated headers as
// <package folder>/include/...; qtIncludeRoot the Qt header folders (QtCore, QtGui, QtWidgets).
Report check(const Table &table, const std::filesystem::path &sourceRoot,
             const std::filesystem::path &generatedRoot,
             const std::filesystem::path &qtIncludeRoot);

// Mistakes in the table itself: a package listed twice, a sideways edge or an exception naming
// no package of the table, a sideways edge outside the package's layer.
std::vector<std::string> tableProblems(const Table &table);

// The layers of this source tree.
const Table &projectLayers();

} // namespace qelv::layers
