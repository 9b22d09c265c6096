// The include lines of every package against the layer table (layertable.cpp), and the checker
// itself on a planted tree.

#include "layercheck.h"

#include "qelv/testsupport/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace qelv::layers;
using qelv::testsupport::writeFile;

namespace {

// An unset variable gives an empty string, which the test then treats as missing.
std::string env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

class TempTree
{
public:
    TempTree()
    {
        std::string tmpl = (fs::temp_directory_path() / "qelv-layers-XXXXXX").string();
        // mkdtemp fills in the X's of tmpl's buffer in place and creates the folder; the name it
        // returns becomes the root.
        m_root = ::mkdtemp(tmpl.data());
    }
    ~TempTree()
    {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        fs::remove_all(m_root, ec);
    }
    // Copies are forbidden so that only one object removes the folder.
    TempTree(const TempTree &) = delete;
    TempTree &operator=(const TempTree &) = delete;

    // tree / "src" gives a path under the temporary root.
    fs::path operator/(const std::string &p) const { return m_root / p; }

private:
    fs::path m_root;
};

} // namespace

TEST(Layers, TheTableIsConsistent)
{
    // Each problem becomes a separate failure, so all of them are shown at once.
    for (const std::string &problem : tableProblems(projectLayers()))
        ADD_FAILURE() << problem;
}

TEST(Layers, EveryIncludeFollowsTheLayers)
{
    const std::string source = env("QELV_SOURCE_DIR");
    const std::string binary = env("QELV_BINARY_DIR");
    ASSERT_FALSE(source.empty() || binary.empty()) << "QELV_SOURCE_DIR and QELV_BINARY_DIR";
    // Generated headers are looked for under the binary folder's generated/, and
    // QELV_QT_INCLUDE_ROOT names the Qt header folders.
    const Report r = check(projectLayers(), source, fs::path(binary) / "generated",
                           QELV_QT_INCLUDE_ROOT);
    for (const Finding &f : r.findings)
        ADD_FAILURE() << f.text();
    // An exception nothing needs also fails, which keeps the table's exceptions to the edges still
    // present.
    for (const Exception &e : r.unusedExceptions)
        ADD_FAILURE() << "exception no longer needed, remove it from layertable.cpp: " << e.from
                      << " -> " << e.to << " (" << e.reason << ")";
}

// Each case is one file whose third line is the include; the finding, if any, names file:3.
TEST(LayerCheck, NamesEveryWrongIncludeOfAPlantedTree)
{
    TempTree tree;
    // The CMakeCache.txt marks src/build as a build folder, global.h is a header generated for
    // low, and qaction.h exists in both QtWidgets and QtGui, so it is not widgets-only.
    for (const char *header :
         {"src/low/include/qelv/low/a.h", "src/low/src/private.h", "src/low2/include/qelv/low2/b.h",
          "src/ui/include/qelv/ui/w.h", "src/high/include/qelv/high/h.h", "src/app/src/app.h",
          "src/support/include/qelv/support/s.h", "src/build/CMakeCache.txt",
          "gen/low/include/qelv/low/global.h", "qt/QtWidgets/QWidget", "qt/QtWidgets/qaction.h",
          "qt/QtGui/qaction.h", "qt/QtCore/QString"})
        ASSERT_TRUE(writeFile(tree / header, "\n"));

    Table table;
    // Layer indices run base 0, ui 1, mid 2, top 3, tests 4; low2 may include low sideways, app's
    // headers are its src/, and ui, app and support use widgets.
    table.layers = {{"base", {{"low"}, {"low2", false, {"low"}}}},
                    {"ui", {{"ui", true}}},
                    {"mid", {{"mid"}}},
                    {"top", {{"high"}, {"app", true, {}, {"src"}}}},
                    {"tests", {{"support", true}}}};
    table.testSupport = {"support"};
    // mid to high is needed by excepted.cpp, while low to ui is never needed and must come back as
    // unused.
    table.exceptions = {{"mid", "high", "being moved"}, {"low", "ui", "nothing needs it"}};

    struct Case
    {
        const char *file;
        const char *line;
        const char *finding; // part of the finding's text; empty when the include is allowed
    };
    // For byName.cpp, "private.h" is not beside the file and not in high, and the search over all
    // packages finds low/src/private.h, which is private to low. For generated.cpp, the qelv/
    // search reaches low and finds gen/low/include/qelv/low/global.h, a generated header of a
    // lower layer, so the include is allowed.
    const std::vector<Case> cases = {
        {"low/src/up.cpp", "#include \"qelv/high/h.h\"", "a lower layer includes a higher one"},
        {"high/src/down.cpp", "#include \"qelv/low/a.h\"", ""},
        {"app/src/qt.cpp", "#include <QWidget>", ""},
        {"low2/src/listed.cpp", "#include \"qelv/low/a.h\"", ""},
        {"low/src/unlisted.cpp", "#  include <qelv/low2/b.h>", "within a layer"},
        {"high/src/byPath.cpp", "#include \"../../low/src/private.h\"", "private to low"},
        {"high/src/byName.cpp", "#include \"private.h\"", "private to low"},
        {"support/src/public.cpp", "#include \"app.h\"", ""},
        {"low/src/widget.cpp", "#include <QWidget>", "Qt Widgets in the widget-free package low"},
        {"low/src/widgets.cpp", "#include <QtWidgets/QWidget>", "Qt Widgets"},
        {"low/src/gui.cpp", "#include <qaction.h>", ""},
        {"mid/src/ui.cpp", "#include \"qelv/ui/w.h\"", "a widget-free package includes"},
        {"low/tests/t_test.cpp", "#include \"qelv/support/s.h\"", ""},
        {"low/src/support.cpp", "#include \"qelv/support/s.h\"", "may not include support"},
        {"low/src/unknown.cpp", "#include \"qelv/nowhere/n.h\"", "no package provides"},
        {"high/src/generated.cpp", "#include \"qelv/low/global.h\"", ""},
        {"low/src/hidden.cpp", "#if __has_include(\"qelv/high/h.h\")", "a lower layer includes"},
        {"mid/src/excepted.cpp", "#include \"qelv/high/h.h\"", ""},
        {"low/src/moc.cpp", "#include \"moc_thing.cpp\"", ""},
        {"stray/x.cpp", "int x;", "in no package of the layer table"},
        {"build/x.cpp", "#include \"qelv/high/h.h\"", ""},
        {".hidden/x.cpp", "#include \"qelv/high/h.h\"", ""},
    };
    for (const Case &c : cases)
        ASSERT_TRUE(
            writeFile(tree / "src" / c.file, std::string("// one\n// two\n") + c.line + "\n"));

    const Report r = check(table, tree / "src", tree / "gen", tree / "qt");
    for (const Case &c : cases) {
        std::vector<std::string> found;
        for (const Finding &f : r.findings)
            if (f.file == c.file)
                found.push_back(f.text());
        // An empty expected text means the include is allowed and no finding may name the file.
        if (*c.finding == '\0') {
            // The message after << is built only on failure, so found.front() is reached only when
            // found has an entry.
            EXPECT_TRUE(found.empty()) << c.file << ": " << found.front();
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.file;
        // A case whose line is not an include expects the file-level form "file: " without a line
        // number.
        const std::string where = std::string(c.file) + (c.line[0] == '#' ? ":3: " : ": ");
        EXPECT_EQ(found[0].rfind(where, 0), 0u) << found[0];
        EXPECT_NE(found[0].find(c.finding), std::string::npos) << found[0];
    }
    // Eleven cases expect a finding, so this total also proves that no finding landed on a file
    // outside the cases.
    EXPECT_EQ(r.findings.size(), 11u);
    ASSERT_EQ(r.unusedExceptions.size(), 1u);
    EXPECT_EQ(r.unusedExceptions[0].to, "ui");
}

TEST(LayerCheck, TableMistakesAreNamed)
{
    Table table;
    // "one" is listed in both layers; two's sideways three sits in layer b, three's sideways one
    // resolves to its first listing in layer a, and "none" is no package.
    table.layers = {{"a", {{"one"}, {"two", false, {"three"}}}},
                    {"b", {{"three", false, {"one", "none"}}, {"one"}}}};
    table.testSupport = {"absent"};
    // Only the first exception is wrong, since kQtWidgets is an accepted target.
    table.exceptions = {{"one", "ghost", "x"}, {"two", kQtWidgets, "x"}};
    const std::vector<std::string> expected = {
        "one is listed twice",
        "two: sideways edge to three in another layer",
        "three: sideways edge to one in another layer",
        "three: sideways edge to unknown package none",
        "test support absent is no package of the table",
        "exception one -> ghost names an unknown package",
    };
    // The expected problems follow the passes of tableProblems(): duplicates, sideways edges, test
    // support, exceptions.
    EXPECT_EQ(tableProblems(table), expected);
}
