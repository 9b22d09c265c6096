/*
 * Tests for the shell's helper functions: log writing, text splitting, PATH editing, folder
 * recreation and listing, program launching, and helpers that find, show, hide and close docked
 * forms on a host widget. Each test works in a temporary folder or on a local host widget, and
 * tests that change process-wide state, such as the log folder or PATH, set it back before they
 * end.
 */
#include "shellhelpers.h"

#include "shelltest.h"

#include "qelv/core/gbk.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <filesystem>

#include <unistd.h>

using namespace qelv::shell;
namespace fs = std::filesystem;

// Each entry is a 19-character date line with a dash at index 4, then its text indented by two
// spaces; non-ASCII text is stored as GBK.
TEST(ShellLog, EachEntryIsADateLineAndAnIndentedTextLine)
{
    QTemporaryDir dir;
    setShellLogFolder(dir.path().toStdString());
    WriteShellLog("第一条");
    WriteShellLog("second");
    auto lines = shelltest::readLines(shellLogPath());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].size(), 19u);
    EXPECT_EQ(lines[0][4], '-');
    EXPECT_EQ(qelv::text::fromGbk(lines[1]), "  第一条");
    EXPECT_EQ(lines[3], "  second");
    // Clears the log folder so later tests do not write into the removed temporary folder.
    setShellLogFolder("");
}

TEST(SplitText, PiecesBetweenSeparators)
{
    struct Case
    {
        const char *text;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"a=1;b=2", {"a=1", "b=2"}},
        {" a;b; ", {"a", "b", ""}},
        {"", {""}},
        {";", {"", ""}},
    };
    for (const auto &c : cases) {
        // SplitText appends to the list rather than replacing it, so "kept" stays first; for
        // example " a;b; " adds "a", "b" and a trailing "", and "" adds a single "".
        std::vector<std::string> list{"kept"};
        SplitText(c.text, list, ';');
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(list, expected) << c.text;
    }
}

TEST(PathEnvironment, AddingTwiceChangesOnceAndRemovingRestores)
{
    std::string before = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The entries are added with colons on both sides; adding them again, even with a leading
    // colon, leaves PATH unchanged, removing them restores the exact earlier value, and an empty
    // string adds nothing.
    AddToPathEnvironment("/app/Modules:/app/Sub/");
    std::string added = std::getenv("PATH");
    EXPECT_NE(added.find(":/app/Modules:/app/Sub/:"), std::string::npos);
    AddToPathEnvironment(":/app/Modules:/app/Sub/");
    EXPECT_EQ(std::getenv("PATH"), added);
    RemoveFromPathEnvironment("/app/Modules:/app/Sub/");
    EXPECT_EQ(std::getenv("PATH"), before);
    AddToPathEnvironment("");
    EXPECT_EQ(std::getenv("PATH"), before);
}

TEST(Folders, RecreateEmptiesNestedContentWithoutFollowingLinks)
{
    QTemporaryDir dir;
    std::string root = dir.path().toStdString();
    shelltest::writeFile(root + "/keep/precious.txt", "x");
    shelltest::writeFile(root + "/Temp/a.txt", "x");
    shelltest::writeFile(root + "/Temp/sub/deeper/b.txt", "x");
    // A link inside Temp points at keep; recreating Temp must remove the link without following
    // it, so precious.txt survives.
    fs::create_directory_symlink(root + "/keep", root + "/Temp/link");
    RecreateFolder(root + "/Temp/");
    EXPECT_TRUE(fs::is_directory(root + "/Temp"));
    EXPECT_TRUE(fs::is_empty(root + "/Temp"));
    EXPECT_TRUE(fs::exists(root + "/keep/precious.txt"));

    // A missing nested path is created in full.
    RecreateFolder(root + "/new/a/b");
    EXPECT_TRUE(fs::is_directory(root + "/new/a/b"));
    // Deleting the empty path or the root is refused, and deleting a missing tree reports false.
    EXPECT_FALSE(DeleteFolder(""));
    EXPECT_FALSE(DeleteFolder("/"));
    EXPECT_FALSE(DeleteFolderTree(root + "/missing"));
}

TEST(Folders, ListFilesSkipsFoldersAndSortsNames)
{
    QTemporaryDir dir;
    std::string root = dir.path().toStdString();
    shelltest::writeFile(root + "/b.app", "");
    shelltest::writeFile(root + "/a.app", "");
    shelltest::writeFile(root + "/c.txt", "");
    fs::create_directory(root + "/x.app");
    // The folder x.app and c.txt are left out; the names come back sorted even though b.app was
    // written first, and an empty pattern lists every file.
    EXPECT_EQ(ListFiles(root, "*.app"), (std::vector<std::string>{"a.app", "b.app"}));
    EXPECT_EQ(ListFiles(root, ""), (std::vector<std::string>{"a.app", "b.app", "c.txt"}));
    EXPECT_TRUE(ListFiles(root + "/none", "*").empty());
}

TEST(Launcher, StartsOnlyPlainFilesInsideTheFolder)
{
    QTemporaryDir dir;
    std::string root = dir.path().toStdString();
    std::string marker = root + "/ran.txt";
    shelltest::writeFile(root + "/prog.sh", "#!/bin/sh\necho \"$1\" > \"" + marker + "\"\n");
    fs::permissions(root + "/prog.sh", fs::perms::owner_all);
    EXPECT_FALSE(LaunchProgram(root, "missing.sh", {}));
    // A name that leaves the folder is refused, and so is a folder that does not exist.
    EXPECT_FALSE(LaunchProgram(root, "../prog.sh", {}));
    EXPECT_FALSE(LaunchProgram(root + "/none", "prog.sh", {}));
    // The argument reaches the program as it stands: no shell interprets it.
    ASSERT_TRUE(
        LaunchProgram(root, "prog.sh", {"1234; touch " + QString::fromStdString(root) + "/pwned"}));
    // The program runs on its own, so the test polls until the marker has content.
    for (int i = 0; i < 2000 && shelltest::readFile(marker).empty(); ++i)
        usleep(10000); // a bound of 20 seconds
    EXPECT_EQ(shelltest::readFile(marker), "1234; touch " + root + "/pwned\n");
    // The part after the semicolon was never run.
    EXPECT_FALSE(fs::exists(root + "/pwned"));
}

TEST(DockedForms, HelpersActOnFormsOnly)
{
    QWidget host;
    auto *label = new QLabel("not a form", &host);
    label->hide();
    auto *form1 = new QWidget(&host);
    form1->setProperty("qelvForm", true);
    auto *form2 = new QDialog(&host);
    // A QDialog counts as a form without the property; with both forms present, the later child,
    // form2, is returned.
    EXPECT_EQ(FindChildForm(&host), form2);
    ShowChildForms(&host);
    EXPECT_FALSE(form1->isHidden());
    EXPECT_FALSE(form2->isHidden());
    // The label is not a form, so ShowChildForms leaves it hidden.
    EXPECT_TRUE(label->isHidden());
    HideChildForms(&host);
    EXPECT_TRUE(form1->isHidden());
    // form2 is freed, so only form1 can be found afterwards; a null form gives false.
    EXPECT_TRUE(CloseAndFreeForm(form2));
    EXPECT_EQ(FindChildForm(&host), form1);
    EXPECT_FALSE(CloseAndFreeForm(nullptr));
    EXPECT_EQ(FindChildForm(nullptr), nullptr);
}

namespace {

// A docked form whose close frees another form of the same host.
class TakesAlong : public QWidget
{
public:
    TakesAlong(QWidget *host, QWidget *other)
        : QWidget(host)
        , other(other)
    {
        setProperty("qelvForm", true);
    }
    // Held in a QPointer so that it becomes null if the other form is freed first.
    QPointer<QWidget> other;

protected:
    void closeEvent(QCloseEvent *e) override
    {
        // If the other form is already gone, data() is null and the delete does nothing.
        delete other.data();
        QWidget::closeEvent(e);
    }
};

} // namespace

// When the last form is closed it frees the first one, so closeDockedForms must cope with a form
// vanishing during the pass.
TEST(DockedForms, ClosingAllSurvivesAFormThatFreesAnother)
{
    QWidget host;
    auto *first = new QDialog(&host);
    QPointer<QWidget> middle = new QWidget(&host);
    middle->setProperty("qelvForm", true);
    auto *label = new QLabel("not a form", &host);
    QPointer<QWidget> last = new TakesAlong(&host, first);
    QPointer<QWidget> firstWatch = first;
    closeDockedForms(&host);
    EXPECT_TRUE(firstWatch.isNull());
    EXPECT_TRUE(middle.isNull());
    EXPECT_TRUE(last.isNull());
    // Only the label is left: the helper leaves widgets that are not forms alone, and all three
    // forms were freed.
    EXPECT_EQ(host.children(), QObjectList{label});
}
