/*
 * Walks the C++ files under a source root and judges each include line against a table of layered
 * packages. check() builds a Checker that maps every package folder to its layer, and run()
 * collects and sorts the files, then scans each line with checkFile(). checkInclude() resolves the
 * included name to a file, finds that file's package by the longest folder prefix, and applies the
 * rules in a fixed order: privacy, test support, widgets, layer order and sideways edges. An
 * exception is consulted only for an edge that breaks a rule, and it is marked used then; run()
 * reports every exception that was never marked. tableProblems() separately checks the table
 * itself for mistakes.
 */
#include "layercheck.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>

namespace fs = std::filesystem;

namespace qelv::layers {

std::string Finding::text() const
{
    // A line of 0 stands for the file as a whole, so "stray/x.cpp: message" carries no line number
    // while "low/src/up.cpp:3: message" does.
    return line > 0 ? file + ":" + std::to_string(line) + ": " + message : file + ": " + message;
}

namespace {

// layer is the index into table.layers, counted from the bottom; package and layerName point into
// the Table, so it must outlive every Placed.
struct Placed
{
    const Package *package = nullptr;
    int layer = 0;
    const std::string *layerName = nullptr;
};

bool isSource(const fs::path &p)
{
    static const std::set<std::string> kinds = {".h", ".hpp", ".cpp", ".cc", ".cxx", ".c"};
    return kinds.count(p.extension().string()) > 0;
}

bool within(const std::string &path, const std::string &folder)
{
    // The path must be strictly longer than the folder and have '/' right after it, so "low2/x.h"
    // is not within "low", and "low" is not within itself.
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

bool contains(const std::vector<std::string> &list, const std::string &item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

bool isFile(const fs::path &p)
{
    std::error_code ec;
    // The error_code overload turns a missing or unreadable path into false instead of an
    // exception.
    return fs::is_regular_file(p, ec);
}

std::string fromRoot(const fs::path &p, const fs::path &root)
{
    // generic_string gives '/' separators, which is the form the table's folder strings and
    // within() expect.
    return p.lexically_normal().lexically_relative(root).generic_string();
}

class Checker
{
public:
    Checker(const Table &table, fs::path sourceRoot, fs::path generatedRoot, fs::path qtRoot)
        : m_table(table)
        , m_root(std::move(sourceRoot))
        , m_generated(std::move(generatedRoot))
        , m_qt(std::move(qtRoot))
    {
        for (std::size_t i = 0; i < table.layers.size(); ++i)
            for (const Package &p : table.layers[i].packages)
                m_packages[p.folder] = Placed{&p, static_cast<int>(i), &table.layers[i].name};
        // Parallel to table.exceptions: m_used[i] becomes true once exception i has allowed an
        // edge.
        m_used.assign(table.exceptions.size(), false);
    }

    Report run()
    {
        std::vector<fs::path> files;
        collect(m_root, files);
        // Sorting makes the order of findings follow the paths rather than the directory iteration
        // order.
        std::sort(files.begin(), files.end());
        for (const fs::path &f : files)
            checkFile(f);
        Report r;
        r.findings = std::move(m_findings);
        for (std::size_t i = 0; i < m_used.size(); ++i)
            if (!m_used[i])
                r.unusedExceptions.push_back(m_table.exceptions[i]);
        return r;
    }

private:
    void collect(const fs::path &dir, std::vector<fs::path> &files)
    {
        std::error_code ec;
        // A folder holding CMakeCache.txt is a build folder and is skipped whole; this applies to
        // the root too.
        if (isFile(dir / "CMakeCache.txt"))
            return;
        for (const auto &e : fs::directory_iterator(dir, ec)) {
            const std::string name = e.path().filename().string();
            if (name.empty() || name[0] == '.')
                continue;
            // Symlinked folders are not descended into; a symlink to a folder is also not a
            // regular file, so it is skipped.
            if (e.is_directory(ec) && !e.is_symlink(ec))
                collect(e.path(), files);
            else if (e.is_regular_file(ec) && isSource(e.path()))
                files.push_back(e.path());
        }
    }

    // The package of a path from the source root: the longest folder prefix.
    std::optional<Placed> packageOf(const std::string &path) const
    {
        std::optional<Placed> best;
        // With packages "modules/wisterly" and "modules/wisterly/core", the path
        // "modules/wisterly/core/x.cpp" lies within both, and the longer folder wins.
        for (const auto &[folder, placed] : m_packages)
            if (within(path, folder) && (!best || folder.size() > best->package->folder.size()))
                best = placed;
        return best;
    }

    std::string describe(const Placed &p) const
    {
        return p.package->folder + " (" + *p.layerName + ")";
    }

    // True when an exception allows the edge; marks it used.
    bool excepted(const std::string &from, const std::string &to)
    {
        // Only the first matching exception is marked, so a second identical one stays unused and
        // is reported.
        for (std::size_t i = 0; i < m_table.exceptions.size(); ++i)
            if (m_table.exceptions[i].from == from && m_table.exceptions[i].to == to) {
                m_used[i] = true;
                return true;
            }
        return false;
    }

    void report(const std::string &file, int line, std::string message)
    {
        m_findings.push_back({file, line, std::move(message)});
    }

    // A header under one of the package's header folders, in the tree or among the generated ones.
    bool publicHeader(const Package &p, const std::string &path) const
    {
        // Header folders are relative to the package: app with headers {"src"} makes
        // "app/src/app.h" public.
        for (const std::string &h : p.headers)
            if (within(path, p.folder + "/" + h))
                return true;
        return false;
    }

    void checkFile(const fs::path &file)
    {
        const std::string path = fromRoot(file, m_root);
        const std::optional<Placed> from = packageOf(path);
        if (!from) {
            report(path, 0, "in no package of the layer table");
            return;
        }
        // Only the package's own tests/ folder counts as test code, which later widens what it may
        // include.
        const bool testCode = within(path, from->package->folder + "/tests");
        // Anchored at the line start, so an include inside a // comment does not match; group 1 is
        // the opening delimiter and group 2 is the name.
        static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
        static const std::regex hasInclude(R"(__has_include\s*\(\s*([<"])([^>"]+)[>"])");
        std::ifstream in(file);
        std::string text;
        int line = 0;
        while (std::getline(in, text)) {
            ++line;
            std::smatch m;
            // The #include form is tried first, so a line matching both forms is counted once.
            if (std::regex_search(text, m, include) || std::regex_search(text, m, hasInclude))
                checkInclude(path, line, *from, testCode, m[1] == "\"", m[2]);
        }
    }

    void checkInclude(const std::string &path, int line, const Placed &from, bool testCode,
                      bool quoted, const std::string &name)
    {
        const std::string shown = quoted ? "\"" + name + "\"" : "<" + name + ">";
        // An angle-bracket name outside qelv/ is never a package edge; it is only tested for Qt
        // Widgets, and that test can be waived by an exception whose target is kQtWidgets.
        if (!quoted && !name.starts_with("qelv/")) {
            if (usesWidgets(name) && !from.package->widgets &&
                !excepted(from.package->folder, kQtWidgets))
                report(path, line,
                       shown + ": Qt Widgets in the widget-free package " + describe(from));
            return;
        }
        std::string target;
        bool generated = false;
        // A quoted name that resolves nowhere, such as moc output, is ignored, while an unresolved
        // "qelv/..." is reported.
        if (!resolve(path, name, target, generated)) {
            if (name.starts_with("qelv/"))
                report(path, line, shown + ": no package provides this header");
            return;
        }
        const std::optional<Placed> to = packageOf(target);
        if (!to) {
            report(path, line, shown + ": " + target + " is in no package of the layer table");
            return;
        }
        // Includes within one package are never checked, private headers included.
        if (to->package == from.package)
            return;
        // A generated header skips the header-folder test even when it lies outside the package's
        // header folders.
        if (!generated && !publicHeader(*to->package, target)) {
            report(path, line,
                   shown + ": " + target + " is private to " + to->package->folder + " (only its " +
                       join(to->package->headers) + " may be included)");
            return;
        }
        // A test-support package is accepted from test code only after the privacy test, and it
        // bypasses the widget and layer rules.
        if (testCode && contains(m_table.testSupport, to->package->folder))
            return;
        std::string why;
        // Only the first failing rule is named, and the widget rule comes before layer order.
        if (to->package->widgets && !from.package->widgets)
            why = "a widget-free package includes a package with widgets";
        else if (to->layer > from.layer)
            why = "a lower layer includes a higher one";
        else if (to->layer == from.layer && !contains(from.package->sideways, to->package->folder))
            why = "an include within a layer that the table does not list";
        // A rule-keeping edge returns before excepted() is called, so an exception covering an
        // allowed edge stays unused.
        if (why.empty() || excepted(from.package->folder, to->package->folder))
            return;
        report(path, line,
               shown + ": " + describe(from) + " may not include " + describe(*to) + ": " + why);
    }

    static std::string join(const std::vector<std::string> &list)
    {
        std::string s;
        for (const std::string &item : list)
            s += (s.empty() ? "" : ", ") + item + "/";
        return s;
    }

    // Finds the included file; target is its path from the source root (for a generated header,
    // the package folder it was generated for followed by the header's path).
    bool resolve(const std::string &path, const std::string &name, std::string &target,
                 bool &generated) const
    {
        generated = false;
        // A header generated for the package folder.
        const auto generatedIn = [&](const std::string &folder) {
            if (!isFile(m_generated / folder / "include" / name))
                return false;
            target = folder + "/include/" + name;
            generated = true;
            return true;
        };
        // A "qelv/..." name is searched in each package in the map's alphabetical folder order,
        // first in its header folders and then among its generated headers, and it is never looked
        // up beside the including file.
        if (name.starts_with("qelv/")) {
            for (const auto &[folder, placed] : m_packages) {
                for (const std::string &h : placed.package->headers)
                    if (isFile(m_root / folder / h / name)) {
                        target = folder + "/" + h + "/" + name;
                        return true;
                    }
                if (generatedIn(folder))
                    return true;
            }
            return false;
        }
        // A relative name is resolved against the including file's folder; for
        // "../../low/src/private.h" from high/src, fromRoot normalises it to "low/src/private.h".
        const fs::path beside = (m_root / path).parent_path() / name;
        if (isFile(beside)) {
            target = fromRoot(beside, m_root);
            return true;
        }
        // A bare name found through an include folder: the including package first.
        std::vector<std::string> order;
        // The including package is searched first and then every package, so the own package
        // appears twice in order.
        if (const std::optional<Placed> own = packageOf(path))
            order.push_back(own->package->folder);
        for (const auto &[folder, placed] : m_packages)
            order.push_back(folder);
        for (const std::string &folder : order) {
            // The empty entry makes the last probe the package folder itself.
            for (const char *sub : {"src", "include", "tests", ""})
                if (isFile(m_root / folder / sub / name)) {
                    target = fromRoot(m_root / folder / sub / name, m_root);
                    return true;
                }
            if (generatedIn(folder))
                return true;
        }
        return false;
    }

    // A Qt Widgets header: <QtWidgets/...>, <QtWidgets>, or a name only QtWidgets has.
    bool usesWidgets(const std::string &name) const
    {
        if (name == "QtWidgets" || name.starts_with("QtWidgets/"))
            return true;
        // A name counts only when it exists under QtWidgets and under neither QtGui nor QtCore;
        // qaction.h in both QtWidgets and QtGui does not count.
        return isFile(m_qt / "QtWidgets" / name) && !isFile(m_qt / "QtGui" / name) &&
               !isFile(m_qt / "QtCore" / name);
    }

    const Table &m_table;
    fs::path m_root, m_generated, m_qt;
    std::map<std::string, Placed> m_packages;
    std::vector<Finding> m_findings;
    std::vector<bool> m_used;
};

} // namespace

Report check(const Table &table, const fs::path &sourceRoot, const fs::path &generatedRoot,
             const fs::path &qtIncludeRoot)
{
    // Only the source root is normalised, because fromRoot() computes every reported path relative
    // to it.
    return Checker(table, sourceRoot.lexically_normal(), generatedRoot, qtIncludeRoot).run();
}

std::vector<std::string> tableProblems(const Table &table)
{
    std::vector<std::string> problems;
    std::map<std::string, std::size_t> layerOf;
    for (std::size_t i = 0; i < table.layers.size(); ++i)
        for (const Package &p : table.layers[i].packages)
            if (!layerOf.emplace(p.folder, i).second)
                problems.push_back(p.folder + " is listed twice");
    for (std::size_t i = 0; i < table.layers.size(); ++i)
        for (const Package &p : table.layers[i].packages)
            for (const std::string &s : p.sideways) {
                const auto it = layerOf.find(s);
                if (it == layerOf.end())
                    problems.push_back(p.folder + ": sideways edge to unknown package " + s);
                else if (it->second != i)
                    problems.push_back(p.folder + ": sideways edge to " + s + " in another layer");
            }
    for (const std::string &s : table.testSupport)
        if (!layerOf.count(s))
            problems.push_back("test support " + s + " is no package of the table");
    for (const Exception &e : table.exceptions)
        if (!layerOf.count(e.from) || (e.to != kQtWidgets && !layerOf.count(e.to)))
            problems.push_back("exception " + e.from + " -> " + e.to + " names an unknown package");
    return problems;
}

} // namespace qelv::layers
