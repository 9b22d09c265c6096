/*
 * Tests for the sub-application registry loader. Each test builds a temporary application folder
 * with AppFolder, writes definitions with their function and menu XML, and only then calls
 * LoadSubAppRegistry, because the load reads whatever the folder holds at that moment. A
 * successful load is checked through the records that state exposes, found by sub-application code
 * or by product code. A refused load returns false and fills the message with a GetMsg text built
 * from a message number and a code. Tests also read the shell log, which is written in GBK and
 * gives each entry a date line followed by indented text lines.
 */
#include "registry.h"

#include "appfixture.h"

#include "qelv/core/gbk.h"

using namespace qelv::shell;
using shelltest::AppFolder;
using shelltest::functionXml;
using shelltest::moduleXml;
using shelltest::SubAppSpec;

namespace {

// A base definition with code "01", an empty root path, a login module and one function; the
// collision case below depends on its code being "01".
SubAppSpec shellSpec()
{
    SubAppSpec s{"01", "P01", "容器", "", moduleXml("loginform", "Modules/Login.dll")};
    s.functionsXml = functionXml("01001-00-00-00-00", "帮助");
    return s;
}

} // namespace

TEST(Registry, DefinitionsLoadIntoRecordsWithTheirLists)
{
    AppFolder app;
    app.addSubApp(shellSpec());
    // The code "031" with product P03 comes back as SUBAPPCODE "03", and the backslash root
    // "Apps\\Wisterly" comes back as "Apps/Wisterly/" with a trailing slash.
    SubAppSpec sub{"031", "P03", "扣缴", "Apps\\Wisterly", moduleXml("view", "Wisterly.dll")};
    sub.functionsXml = functionXml("03001-01-00-00-00", "申报") +
                       functionXml("03001-02-00-00-00", "反馈");
    // The second position repeats code 03001 and has the non-numeric LEVEL "x", which loads as
    // level 0; the OTHER element is not counted, so two positions result.
    sub.menusXml =
        "<POSTTION><CODE>03001</CODE><DISPLAYNAME>申报</DISPLAYNAME><LEVEL>1</LEVEL></POSTTION>"
        "<POSTTION><CODE>03001</CODE><LEVEL>x</LEVEL></POSTTION><OTHER/>";
    app.addSubApp(sub);
    std::string message;
    ASSERT_TRUE(LoadSubAppRegistry(message)) << message;
    ASSERT_EQ(state::subApps().size(), 2u);
    TSubAppInfo *base = state::findSubApp("01");
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(base->Modules.size(), 1u);
    EXPECT_EQ(base->Modules[0]->TYPE, "LOGINFORM");
    EXPECT_EQ(base->ROOTPATH, "");
    // The lookup uses the product code because the stored sub-application code is cut to "03".
    TSubAppInfo *w = state::findSubAppByProduct("P03");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->SUBAPPCODE, "03"); // cut to two characters
    EXPECT_EQ(w->ROOTPATH, "Apps/Wisterly/");
    // FILENAME keeps the full code 031 in the definition file's name under AppComs/Main, unlike
    // SUBAPPCODE.
    EXPECT_EQ(w->FILENAME, app.path() + "AppComs/Main/031.app");
    ASSERT_EQ(w->Functions.size(), 2u);
    EXPECT_EQ(w->Functions[1]->DISPLAY, "反馈");
    EXPECT_EQ(w->Functions[0]->STYPE, "MENU");
    EXPECT_EQ(w->Functions[0]->PTYPE, "A,B");
    EXPECT_TRUE(w->Functions[0]->ENABLE);
    // Repeated menu codes are accepted; placed starts false and shown true.
    ASSERT_EQ(w->MenuPositions.size(), 2u);
    EXPECT_EQ(w->MenuPositions[0]->LEVEL, 1);
    EXPECT_EQ(w->MenuPositions[1]->LEVEL, 0);
    EXPECT_FALSE(w->MenuPositions[0]->Placed);
    EXPECT_TRUE(w->MenuPositions[0]->Shown);
    EXPECT_NE(w->DBConfigVO, nullptr);
}

TEST(Registry, RejectedDefinitionsGiveTheirMessages)
{
    struct Case
    {
        const char *name;
        std::function<void(AppFolder &)> setup;
        std::function<std::string(const AppFolder &)> expected;
    };
    // One fresh folder per case; each case states the exact refusal text expected from its setup.
    const Case cases[] = {
        {"code 011 collides with 01",
         [](AppFolder &a) {
             // The second code, 011, is cut to 01 and so collides with the base; the message names
             // both sub-applications and the shared code.
             a.addSubApp(shellSpec(), "a.app");
             a.addSubApp(SubAppSpec{"011", "P99", "重复", "X/", ""}, "b.app");
         },
         [](const AppFolder &) {
             return fnd::GetMsg(101027, {"70017018", "系统编码", "容器", "01", "重复", "01"});
         }},
        {"two definitions without product code",
         [](AppFolder &a) {
             // Two empty product codes collide in the same way as two equal sub-application codes.
             a.addSubApp(SubAppSpec{"02", "", "甲", "A/", ""});
             a.addSubApp(SubAppSpec{"03", "", "乙", "B/", ""});
         },
         [](const AppFolder &) {
             return fnd::GetMsg(101027, {"70017018", "子系统产品编码", "甲", "", "乙", ""});
         }},
        {"function code repeated in one file",
         [](AppFolder &a) {
             SubAppSpec s{"02", "P2", "甲", "A/", ""};
             // A code repeated within one Func.xml is refused and the message names that file
             // under the root A/; the same code in two different sub-applications is accepted, as
             // a later test shows.
             s.functionsXml = functionXml("02001", "x") + functionXml("02001", "y");
             a.addSubApp(s);
         },
         [](const AppFolder &a) {
             return fnd::GetMsg(101025, {"70017015", a.path() + "A/Func.xml", "02001"});
         }},
        {"no function file named",
         [](AppFolder &a) {
             SubAppSpec s{"02", "P2", "甲", "A/", ""};
             s.funconfig = "";
             a.addSubApp(s);
         },
         [](const AppFolder &) { return std::string("子系统[甲]没有配置业务功能设置文件路径！"); }},
        {"not XML", [](AppFolder &a) { a.encipher("AppComs/Main/02.app", "<SUBAPP><broken"); },
         [](const AppFolder &a) {
             return fnd::GetMsg(101024, {"70017017", a.path() + "AppComs/Main/02.app"});
         }},
        {"no MODULES element",
         [](AppFolder &a) {
             // "-" for the module XML gives a definition with no MODULES element, which is refused
             // with the same 70017017 text as a file that is not XML.
             a.addSubApp(SubAppSpec{"02", "P2", "甲", "A/", "-"});
         },
         [](const AppFolder &a) {
             return fnd::GetMsg(101024, {"70017017", a.path() + "AppComs/Main/02.app"});
         }},
        {"function file outside the application folder",
         [](AppFolder &a) {
             SubAppSpec s{"02", "P2", "甲", "A/", ""};
             // A function file path that climbs out of the application folder is refused with
             // 101040 and two empty arguments.
             s.funconfig = "../../../etc/Func.xml";
             a.addSubApp(s);
         },
         [](const AppFolder &) {
             return fnd::GetMsg(101040, {"70017021", "", ""});
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppFolder app;
        c.setup(app);
        std::string message;
        EXPECT_FALSE(LoadSubAppRegistry(message));
        EXPECT_EQ(message, c.expected(app));
        // Every message of the registry reaches the shell log.
        auto log = app.shellLog();
        // Only the presence of log lines is checked here; their exact content is checked for
        // broken XML below.
        ASSERT_FALSE(log.empty());
    }
}

TEST(Registry, BrokenXmlLogsTheParseErrorThenTheMissingRoot)
{
    AppFolder app;
    app.encipher("AppComs/Main/02.app", "<SUBAPP><broken");
    std::string message;
    EXPECT_FALSE(LoadSubAppRegistry(message));
    auto log = app.shellLog();
    ASSERT_EQ(log.size(), 5u); // two entries, the first with a reason line
    std::string file = app.path() + "AppComs/Main/02.app";
    EXPECT_EQ(qelv::text::fromGbk(log[1]), "  " + fnd::GetMsg(101024, {"70017016", file}));
    EXPECT_EQ(qelv::text::fromGbk(log[4]), "  " + fnd::GetMsg(101024, {"70017017", file}));
}

TEST(Registry, SameFunctionCodeInTwoSubApplicationsIsAccepted)
{
    AppFolder app;
    SubAppSpec a{"02", "P2", "甲", "A/", ""};
    a.functionsXml = functionXml("09001", "x");
    SubAppSpec b{"03", "P3", "乙", "B/", ""};
    b.functionsXml = functionXml("09001", "x");
    app.addSubApp(a);
    app.addSubApp(b);
    std::string message;
    EXPECT_TRUE(LoadSubAppRegistry(message)) << message;
    EXPECT_EQ(state::subApps().size(), 2u);
}

// With no definitions, the load succeeds and leaves no records.
TEST(Registry, AnEmptyFolderIsAnEmptyRegistry)
{
    AppFolder app;
    std::string message;
    EXPECT_TRUE(LoadSubAppRegistry(message));
    EXPECT_TRUE(state::subApps().empty());
}
