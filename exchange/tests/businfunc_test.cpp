/*
 * Tests GetFloatNode_New, which picks a value out of a dated list for the month held in gsSDYF.
 * Also tests that EmptyDir clears the Temp folder of a test application folder without following
 * links or touching any folder outside it.
 */
#include "qelv/tolvar/businfunc.h"

#include "qelv/testsupport/exchange.h"

#include <gtest/gtest.h>

#include <QDomDocument>

namespace fs = std::filesystem;
using namespace qelv::tolvar;

TEST(BusinFunc, FloatOfADatedList)
{
    test::AppFolder app;
    QDomDocument doc;
    // Periods come in both eight-digit and six-digit forms. B_LIST's period does not cover 202611,
    // so only its default can apply.
    ASSERT_TRUE(doc.setContent(QStringLiteral(
        "<R><A_LIST DEFAULT=\"1600\"><ROW QSRQ=\"20080101\" ZZRQ=\"20110831\" VALUE=\"2000\"/>"
        "<ROW QSRQ=\"201109\" ZZRQ=\"209912\" VALUE=\"3500\"/></A_LIST>"
        "<B_LIST DEFAULT=\"x\"><ROW QSRQ=\"201901\" ZZRQ=\"201912\" VALUE=\"9\"/></B_LIST>"
        "<C_LIST/><D>12.5</D><E>abc</E></R>")));
    const QDomElement root = doc.documentElement();
    struct Case
    {
        const char *month, *name;
        double def, value;
        bool ok;
    } cases[] = {
        {"201001", "A_LIST", 1, 2000, true},    {"202611", "A_LIST", 1, 3500, true},
        {"200701", "A_LIST", 1, 1600, true},    // no period: the list's default
        {"202611", "B_LIST", 3200, 3200, true}, // default not a number: the caller's
        {"202611", "C_LIST", 7, 7, true},       {"202611", "D_LIST", 7, 12.5, true},
        {"202611", "E_LIST", 7, 7, false},      {"202611", "F_LIST", 7, 7, false},
    };
    for (const auto &c : cases) {
        qelv::paramstore::gsSDYF = c.month;
        // Starts as the opposite of the expected flag, so the check proves that the call wrote it.
        bool ok = !c.ok;
        EXPECT_DOUBLE_EQ(GetFloatNode_New(root, c.name, c.def, ok), c.value) << c.name << c.month;
        EXPECT_EQ(ok, c.ok) << c.name << c.month;
    }
}

TEST(BusinFunc, EmptyDirStaysInsideTheSubApplication)
{
    test::AppFolder app;
    const std::string temp = app.dir + "Temp";
    fs::create_directories(temp + "/sub/deeper");
    test::writeFile(temp + "/a.xml", "a");
    test::writeFile(temp + "/sub/deeper/b.xml", "b");
    // The process id keeps the outside folder apart from other test runs.
    const std::string outside = app.dir + "../qelv_emptydir_outside_" + std::to_string(::getpid());
    fs::create_directories(outside);
    test::writeFile(outside + "/keep.txt", "k");
    // A link inside Temp that points at the outside folder.
    fs::create_directory_symlink(outside, temp + "/link");

    EXPECT_TRUE(EmptyDir(temp));
    EXPECT_TRUE(fs::is_directory(temp));
    EXPECT_TRUE(fs::is_empty(temp));
    // After emptying, the folder is left with owner-only permissions.
    EXPECT_EQ(fs::status(temp).permissions(), fs::perms::owner_all);
    // The link went, not what it pointed at.
    EXPECT_TRUE(fs::exists(outside + "/keep.txt"));

    // Folders outside the sub-application folder, the folder itself and the root are refused.
    for (const std::string &refused : {outside, app.dir, std::string("/"), std::string()})
        EXPECT_TRUE(EmptyDir(refused));
    EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
    EXPECT_TRUE(fs::exists(app.dir + "ZazErozorav.Ini"));
    fs::remove_all(outside);
}
