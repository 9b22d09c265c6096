/*
 * Tests the safefile functions, each in a fresh TestDir folder: replace, createExclusive,
 * makeFolders, removeLeftovers, the Writer and the Batch. After each operation, namesIn lists the
 * folder to prove that no temporary file is left beside the target. modeOf checks the permission
 * bits that the call was given. Leftover names are built by hand in the expected pattern of host
 * tag, process id and six-character suffix. endedProcess supplies the id of a process that has
 * already ended.
 */
#include "qelv/core/safefile.h"

#include "testdir.h"

#include "qelv/testsupport/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qelv;
namespace fs = std::filesystem;

namespace {

// Plain names of the folder's direct entries, without recursion; the set makes comparisons
// independent of listing order.
std::set<std::string> namesIn(const std::string &folder)
{
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// Keeps the permission, setuid, setgid and sticky bits (07777) and drops the file-type bits of
// st_mode, so results compare with modes such as 0600.
mode_t modeOf(const std::string &file)
{
    struct stat st
    {};
    ::stat(file.c_str(), &st);
    return st.st_mode & 07777;
}

// The process id of a child that has ended (and been reaped).
pid_t endedProcess()
{
    // The child leaves at once through _exit and the parent waits for it, so the returned id names
    // a process that has ended and been reaped.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

} // namespace

TEST(SafeFile, ReplacesWholeAndLeavesNothingBeside)
{
    TestDir dir;
    const std::string f = dir.file("SysConfig.ini");
    std::string error;
    // A first replace creates the file; the error text is streamed so that a failure shows why.
    ASSERT_TRUE(safefile::replace(f, "first", 0600, &error)) << error;
    EXPECT_EQ(testsupport::readFile(f), "first");
    EXPECT_EQ(modeOf(f), 0600u);
    // A second replace with 100000 bytes and mode 0640 changes both content and mode, so the mode
    // given is applied rather than the old one kept.
    ASSERT_TRUE(safefile::replace(f, std::string(100000, 'x'), 0640, &error)) << error;
    EXPECT_EQ(testsupport::readFile(f), std::string(100000, 'x'));
    EXPECT_EQ(modeOf(f), 0640u);
    // Only the target remains; whatever replace wrote beside it was put in place or removed.
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"SysConfig.ini"});

    // Replacing in a folder that does not exist fails, and the error text names the path.
    EXPECT_FALSE(safefile::replace(dir.file("missing/a.ini"), "x", 0600, &error));
    EXPECT_NE(error.find("missing/a.ini"), std::string::npos) << error;
}

TEST(SafeFile, CreatesOnlyWhenMissing)
{
    TestDir dir;
    const std::string key = dir.file("keys/a.key");
    std::string error;
    ASSERT_TRUE(safefile::makeFolders(dir.file("keys"), 0700, &error)) << error;
    EXPECT_EQ(modeOf(dir.file("keys")), 0700u);
    // The first exclusive create writes "one" and reports New. The second finds the file, reports
    // Existed and leaves "one" untouched, as the read below shows.
    EXPECT_EQ(safefile::createExclusive(key, "one", 0600, &error), safefile::Created::New) << error;
    EXPECT_EQ(safefile::createExclusive(key, "two", 0600, &error), safefile::Created::Existed);
    EXPECT_EQ(testsupport::readFile(key), "one");
    EXPECT_EQ(modeOf(key), 0600u);
    EXPECT_EQ(namesIn(dir.file("keys")), std::set<std::string>{"a.key"});

    EXPECT_TRUE(safefile::makeFolders(dir.file("x/y/z"), 0700, &error)) << error;
    EXPECT_TRUE(fs::is_directory(dir.file("x/y/z")));
    testsupport::writeFile(dir.file("plain"), "x");
    // makeFolders fails when a path component is a regular file rather than a folder.
    EXPECT_FALSE(safefile::makeFolders(dir.file("plain/sub"), 0700, &error));
}

// Files beside of this machine's ended processes and of this process's finished writes go; those
// of running processes, of other machines sharing the folder (whose processes cannot be seen
// from here) and files of other names stay.
TEST(SafeFile, LeftoversOfEndedWritesAreRemoved)
{
    TestDir dir;
    const std::string f = dir.file("Registry.txt");
    testsupport::writeFile(f, "old");
    const std::string host = safefile::hostTag();
    ASSERT_FALSE(host.empty());
    // The tag must hold no dash, which separates the fields of a leftover's name, and no slash,
    // which would turn the name into a path.
    EXPECT_EQ(host.find_first_of("/-"), std::string::npos) << host;
    // Leftover names have the form .<target>.tmp-<host>-<pid>-<suffix>.
    const std::string beside = ".Registry.txt.tmp-" + host + "-";
    const std::string gone = std::to_string(endedProcess());
    const std::string ended = beside + gone + "-a1B2c3";
    const std::string mine = beside + std::to_string(::getpid()) + "-x9Y8z7";
    // The test process's parent is still running, so this file must stay.
    const std::string running = beside + std::to_string(::getppid()) + "-q1w2e3";
    // Each name differs from a removable leftover in one part: another target, a pid that is not a
    // number, a three-character suffix, no temporary prefix, a longer host tag, another host, or
    // no host field.
    const std::string others[] = {".Other.txt.tmp-" + host + "-1-abcdef",
                                  beside + "12x-abcdef",
                                  beside + "1-abc",
                                  "Registry.txt.bak",
                                  ".Registry.txt.tmp-" + host + "x-" + gone + "-a1B2c3",
                                  ".Registry.txt.tmp-other_pc-" + gone + "-a1B2c3",
                                  ".Registry.txt.tmp-" + gone + "-a1B2c3"};
    for (const std::string &name : {ended, mine, running})
        testsupport::writeFile(dir.file(name), "part");
    for (const std::string &name : others)
        testsupport::writeFile(dir.file(name), "keep");

    safefile::removeLeftovers(f);
    std::set<std::string> expected(std::begin(others), std::end(others));
    // The target, the running process's file and every other name stay; the ended process's file
    // and this process's file are gone.
    expected.insert({"Registry.txt", running});
    EXPECT_EQ(namesIn(dir.path()), expected);

    // A write removes them as well.
    testsupport::writeFile(dir.file(ended), "part");
    // replace removes such leftovers of its target as well.
    ASSERT_TRUE(safefile::replace(f, "new", 0600));
    EXPECT_FALSE(fs::exists(dir.file(ended)));
    EXPECT_EQ(testsupport::readFile(f), "new");
}

// Written in pieces and put in place only by commit: a writer that goes without one leaves the
// file as it was and nothing beside it.
TEST(SafeFile, AWriterReplacesOnlyWhenCommitted)
{
    TestDir dir;
    const std::string f = dir.file("pack.zip");
    testsupport::writeFile(f, "earlier");
    testsupport::writeFile(dir.file("source"), std::string(200000, 's'));
    {
        // The Writer writes beside the target, which keeps its old content until commit.
        safefile::Writer w(f, 0640);
        ASSERT_TRUE(w.isOpen()) << w.error();
        EXPECT_TRUE(w.write("head|"));
        EXPECT_TRUE(w.copyFrom(dir.file("source")));
        EXPECT_EQ(testsupport::readFile(f), "earlier");
    }
    // Leaving the scope without commit discards the data: the target is unchanged and no temporary
    // file is left.
    EXPECT_EQ(testsupport::readFile(f), "earlier");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"pack.zip", "source"}));

    safefile::Writer w(f, 0640);
    EXPECT_TRUE(w.write("head|"));
    EXPECT_TRUE(w.copyFrom(dir.file("source")));
    // commit puts the written pieces in place with the mode given to the Writer.
    ASSERT_TRUE(w.commit()) << w.error();
    EXPECT_EQ(testsupport::readFile(f), "head|" + std::string(200000, 's'));
    EXPECT_EQ(modeOf(f), 0640u);

    std::string error;
    // A missing source makes copyFile fail with the source named in the error; the target and
    // folder stay as they were.
    EXPECT_FALSE(safefile::copyFile(dir.file("missing"), f, 0600, &error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    EXPECT_EQ(testsupport::readFile(f), "head|" + std::string(200000, 's'));
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"pack.zip", "source"}));
}

// Files put in place together: all of them or, when one cannot be placed or a later step fails,
// none, the earlier files back byte for byte and nothing new left.
TEST(SafeFile, ABatchPlacesAllFilesOrNone)
{
    TestDir dir;
    const auto file = [&](const char *name) { return dir.file(name); };
    // Adds a, b and c with new contents. ASSERT_TRUE inside the lambda returns only from the
    // lambda, not from the test.
    const auto fill = [&](safefile::Batch &batch) {
        for (const char *name : {"a", "b", "c"})
            ASSERT_TRUE(batch.add(file(name), 0644).write(std::string("new ") + name));
    };
    testsupport::writeFile(file("a"), "old a");
    testsupport::writeFile(file("c"), "old c");
    const std::set<std::string> before{"a", "c"};

    {
        // The second cannot be placed: a folder holds its name.
        fs::create_directory(file("b"));
        safefile::Batch batch;
        fill(batch);
        std::string error;
        // place fails and names b, and a, which was placed before b, is back to its old content.
        EXPECT_FALSE(batch.place(&error));
        EXPECT_NE(error.find(file("b")), std::string::npos) << error;
        EXPECT_EQ(testsupport::readFile(file("a")), "old a");
        // Only a, the b folder and c remain; no temporary or backup file is left.
        EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"a", "b", "c"}));
        fs::remove(file("b"));
    }
    {
        // All placed, then a later step fails: undone by the batch's end.
        safefile::Batch batch;
        fill(batch);
        // All three are placed; without keep, the Batch's destructor undoes them at the end of the
        // scope.
        ASSERT_TRUE(batch.place());
        EXPECT_EQ(testsupport::readFile(file("b")), "new b");
    }
    EXPECT_EQ(testsupport::readFile(file("a")), "old a");
    EXPECT_EQ(testsupport::readFile(file("c")), "old c");
    // b, which did not exist before, is removed again, and a and c hold their old bytes.
    EXPECT_EQ(namesIn(dir.path()), before);

    safefile::Batch batch;
    fill(batch);
    ASSERT_TRUE(batch.place());
    // keep makes the placed files permanent, so the destructor leaves them in place.
    batch.keep();
    for (const char *name : {"a", "b", "c"})
        EXPECT_EQ(testsupport::readFile(file(name)), std::string("new ") + name);
    EXPECT_EQ(modeOf(file("b")), 0644u);
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"a", "b", "c"}));
}
