/*
 * Tests ModuleHost, which finds a module by TYPE in a module list, loads it, calls one of its
 * exports with a parameter buffer and turns each kind of failure into a GetMsg message. The
 * fixture copies the two test modules into a temporary application folder, points the shell log
 * there and has ModuleRules send every module call to calls.log. Each test builds a host from its
 * own ModuleRef list, sets per-export rules that decide how ShellTestMod answers, and then checks
 * the returned bool, the message, whether the in/out parameter string changed, the cached slot
 * handles and the logged call order.
 */
#include "modulecall.h"

#include "bridge.h"
#include "shellhelpers.h"
#include "shelltest.h"

#include "qelv/core/gbk.h"
#include "qelv/core/paths.h"
#include "qelv/platform/moduleloader.h"

#include <gtest/gtest.h>

using namespace qelv::shell;
using shelltest::ModuleRules;

namespace {

class ModuleCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // If the temporary folder cannot be created the test stops here, before any path is built
        // from it.
        ASSERT_TRUE(dir.isValid());
        // The trailing slash lets later code form paths by plain concatenation, such as app +
        // "Modules".
        app = dir.path().toStdString() + "/";
        // Both test modules go into the folder that host() names as the module directory, under
        // the lib<stem>.so names that modPath builds.
        shelltest::copyModule("ShellTestMod", app + "Modules");
        shelltest::copyModule("ShellTestBare", app + "Modules");
        // The shell log goes into the temporary folder so that UpdateZeqDataUsesTheOptionSlotOnly
        // can read it through shellLogPath; TearDown clears the setting before the folder is
        // removed.
        setShellLogFolder(app);
        rules.log(app + "calls.log");
    }
    void TearDown() override { setShellLogFolder(""); }

    // The lambda copies the module list, so the host can build its ModuleSource whenever it asks
    // for one.
    ModuleHost host(std::vector<ModuleRef> modules)
    {
        return ModuleHost(
            [this, modules] {
                // The application folder, the module subfolder relative to it, and the list; a
                // dllName such as "ShellTestMod.dll" is expected to resolve to
                // Modules/libShellTestMod.so, as modPath shows.
                return ModuleSource{app, "Modules/", modules};
            },
            nullptr);
    }
    // For example, "Missing" gives app + "Modules/libMissing.so", which is the path the
    // load-failure messages are expected to name.
    std::string modPath(const std::string &stem) const
    {
        return app + "Modules/lib" + stem + ".so";
    }
    // Each line is "<export>|<input>", with the buffer content as the module saw it before
    // answering.
    std::vector<std::string> calls() const { return shelltest::readLines(app + "calls.log"); }

    QTemporaryDir dir;
    std::string app;
    ModuleRules rules;
};

// Every TYPE that the tests call points at ShellTestMod and is enabled, so every export the host
// calls is present.
const std::vector<ModuleRef> kAll = {
    {"APPOPTION", "ShellTestMod.dll", true},  {"COMMUNIT", "ShellTestMod.dll", true},
    {"LOGINFORM", "ShellTestMod.dll", true},  {"SELECTCOMPANY", "ShellTestMod.dll", true},
    {"UPDATEPROC", "ShellTestMod.dll", true}, {"INITPROC", "ShellTestMod.dll", true},
    {"BULLETIN", "ShellTestMod.dll", true},
};

} // namespace

// Each case sets one export's rule on its own ModuleRules and builds a fresh host, so no slot is
// cached from the case before.
TEST_F(ModuleCallTest, FalseAnswersGiveTheMessageOfTheirCall)
{
    struct Case
    {
        const char *exportName;
        const char *rule;
        int id; // 0: empty message
        const char *label;
        const char *reason;
    };
    // With "false:bad option" the module writes "ResultMsgStr=bad option", and the expected
    // message is GetMsg(101009, {"70017002", "初始化参数", "bad option"}). A plain "false" gives an
    // empty message for the login form, company form and update calls, and the reason "模块返回空错误信息"
    // for the user and company info calls.
    const Case cases[] = {
        {"InitSubModelParameter", "false:bad option", 101009, "初始化参数", "bad option"},
        {"InitSubModelParameter", "false", 101009, "初始化参数", ""},
        {"LoadCommunications", "false:no server", 101009, "初始化通讯", "no server"},
        {"LoadLoginForm", "false:wrong password", 101010, "用户登录向导", "wrong password"},
        {"LoadLoginForm", "false", 0, "", ""},
        {"InitGlobalUserInfo", "false", 101010, "用户信息设置", "模块返回空错误信息"},
        {"FilterUserAuthrz", "false:no rights", 101010, "用户权限设置", "no rights"},
        {"LoadSelectCompanyForm", "false", 0, "", ""},
        {"InitGlobalCompanyInfo", "false", 101010, "设置企业信息", "模块返回空错误信息"},
        {"LoadUpdateProc", "false", 0, "", ""},
        {"LoadInitProc", "false:init", 101010, "初始化向导", "init"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.exportName) + " " + c.rule);
        ModuleRules local;
        local.set(c.exportName, c.rule);
        ModuleHost h = host(kAll);
        // The pam-prefixed input is checked again at the end of the loop to show that a failed
        // call leaves it untouched.
        std::string params = "pamCZY_DM=001;pamPWD=x";
        std::string message;
        bool ok = true;
        std::string e = c.exportName;
        // Each export has its own ModuleHost method and argument list, so the case name is
        // dispatched by hand.
        if (e == "InitSubModelParameter")
            ok = h.InitSubModelParameter(message);
        else if (e == "LoadCommunications")
            ok = h.LoadCommunications(message);
        else if (e == "LoadLoginForm")
            ok = h.LoadLoginForm(params, message);
        else if (e == "InitGlobalUserInfo")
            ok = h.InitGlobalUserInfo(params, message);
        else if (e == "FilterUserAuthrz")
            ok = h.FilterUserAuthrz(params, message);
        else if (e == "LoadSelectCompanyForm")
            ok = h.LoadSelectCompanyForm(params, message);
        else if (e == "InitGlobalCompanyInfo")
            ok = h.InitGlobalCompanyInfo(params, message);
        else if (e == "LoadUpdateProc")
            ok = h.LoadUpdateProc(message);
        else if (e == "LoadInitProc")
            ok = h.LoadInitProc(message);
        EXPECT_FALSE(ok);
        if (c.id == 0)
            EXPECT_EQ(message, "");
        else
            EXPECT_EQ(message, fnd::GetMsg(c.id, {"70017002", c.label, c.reason}));
        // The in/out string is replaced only on success.
        EXPECT_EQ(params, "pamCZY_DM=001;pamPWD=x");
    }
}

TEST_F(ModuleCallTest, SuccessReplacesTheParameterStringAndLoadsOncePerType)
{
    // The "set:" rule makes the module write this text into the buffer and return true.
    rules.set("LoadLoginForm", "set:CZY_DM=007;QYID=");
    ModuleHost h = host(kAll);
    std::string params = "pamCZY_DM=;pamPWD=";
    std::string message;
    ASSERT_TRUE(h.LoadLoginForm(params, message)) << message;
    EXPECT_EQ(params, "CZY_DM=007;QYID=");
    // LOGINFORM is now loaded and its handle cached in the slot.
    qelv::platform::ModuleHandle first = h.slot("LOGINFORM");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(h.InitGlobalUserInfo(params, message));
    // InitGlobalUserInfo uses the same LOGINFORM slot, and the unchanged handle shows the module
    // was not loaded a second time.
    EXPECT_EQ(h.slot("LOGINFORM"), first);
    // The module saw the caller's string in its buffer.
    auto log = calls();
    // The second call's logged input is the first call's answer, because params was replaced on
    // success and then passed on.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "LoadLoginForm|pamCZY_DM=;pamPWD=");
    EXPECT_EQ(log[1], "InitGlobalUserInfo|CZY_DM=007;QYID=");
}

TEST_F(ModuleCallTest, LoadFailuresAndErrorsGiveMessagesNotCrashes)
{
    // An existing file that is not a library fails at load time instead of being missing, which
    // gives a different message id.
    shelltest::writeFile(app + "Modules/libBroken.so", "not a library");
    struct Case
    {
        std::vector<ModuleRef> modules;
        const char *throwRule;
        int id;
        const char *trace;
        std::string path;
    };
    // A missing file gives 101008 with "70017001". A broken file, a throwing export, a module
    // without the export and a path that leaves the folder all give 101010 with "70017004" and the
    // resolved path.
    const Case cases[] = {
        {{{"LOGINFORM", "Missing.dll", true}}, nullptr, 101008, "70017001", modPath("Missing")},
        {{{"LOGINFORM", "Broken.dll", true}}, nullptr, 101010, "70017004", modPath("Broken")},
        {{{"LOGINFORM", "ShellTestMod.dll", true}},
         "throw",
         101010,
         "70017004",
         modPath("ShellTestMod")},
        // A login module without its exports fails instead of letting the operator through.
        {{{"LOGINFORM", "ShellTestBare.dll", true}},
         nullptr,
         101010,
         "70017004",
         modPath("ShellTestBare")},
        // Module paths stay inside the application folder.
        {{{"LOGINFORM", "../../outside/Evil.dll", true}}, nullptr, 101010, "70017004", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.modules[0].dllName);
        ModuleRules local;
        if (c.throwRule)
            local.set("LoadLoginForm", c.throwRule);
        ModuleHost h = host(c.modules);
        std::string params, message;
        EXPECT_FALSE(h.LoadLoginForm(params, message));
        // The escaping case has no modPath, so the expected message names the normalised path that
        // lies outside the application folder.
        std::string path = c.path.empty()
                               ? qelv::path::normalise(app + "Modules/../../outside/libEvil.so")
                               : c.path;
        EXPECT_EQ(message, fnd::GetMsg(c.id, {c.trace, "用户登录向导", path}));
    }
}

TEST_F(ModuleCallTest, AbsentOrDisabledModulesSucceedWithoutACall)
{
    // The only LOGINFORM entry is disabled, and "loginform2" is a different TYPE, so no login
    // module is loaded or called.
    ModuleHost h = host({{"LOGINFORM", "ShellTestMod.dll", false}, {"loginform2", "x.dll", true}});
    std::string params = "pamCZY_DM=1;pamPWD=2", message;
    EXPECT_TRUE(h.LoadLoginForm(params, message));
    EXPECT_TRUE(h.InitGlobalUserInfo(params, message));
    EXPECT_TRUE(h.FilterUserAuthrz(params, message));
    // Calls that succeed without a module leave the parameter string as it was and write nothing
    // to calls.log.
    EXPECT_EQ(params, "pamCZY_DM=1;pamPWD=2");
    EXPECT_TRUE(calls().empty());
}

TEST_F(ModuleCallTest, TypeIsMatchedWithoutCaseAndFirstEnabledWins)
{
    // The disabled Broken entry is skipped, and the enabled lower-case entry matches first, so
    // Missing is never tried; success shows that neither failing file was loaded.
    ModuleHost h = host({{"LoginForm", "Broken.dll", false},
                         {"loginform", "ShellTestMod.dll", true},
                         {"LOGINFORM", "Missing.dll", true}});
    std::string params, message;
    EXPECT_TRUE(h.LoadLoginForm(params, message)) << message;
}

TEST_F(ModuleCallTest, BuffersAreBoundsChecked)
{
    ModuleHost h = host(kAll);
    std::string message;
    // An input that does not fit the 500-byte buffer is refused before the call.
    std::string params(500, 'a');
    EXPECT_FALSE(h.LoadLoginForm(params, message));
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(params.size(), 500u);
    // A module that fills its buffer without a terminating NUL is read within the buffer.
    rules.set("LoadLoginForm", "overrun");
    std::string p2 = "x=1";
    ASSERT_TRUE(h.LoadLoginForm(p2, message));
    EXPECT_EQ(p2, std::string(500, 'x'));
    // A module that releases the buffer and puts one of its own in the variable is read there.
    rules.set("LoadLoginForm", "replace:CZY_DM=9");
    std::string p3 = "pamCZY_DM=9;pamPWD=s";
    ASSERT_TRUE(h.LoadLoginForm(p3, message)) << message;
    EXPECT_EQ(p3, "CZY_DM=9");
}

TEST_F(ModuleCallTest, UpdateZeqDataUsesTheOptionSlotOnly)
{
    ModuleHost h = host(kAll);
    std::string message;
    // UpdateZeqData loads nothing itself: before InitSubModelParameter has filled the option slot,
    // it fails with 101010 and an empty path.
    EXPECT_FALSE(h.UpdateZeqData(message));
    EXPECT_EQ(message, fnd::GetMsg(101010, {"70017004", "数据库升级", ""}));
    ASSERT_TRUE(h.InitSubModelParameter(message));
    rules.set("UpdateZeqData", "false:old schema");
    EXPECT_FALSE(h.UpdateZeqData(message));
    EXPECT_EQ(message, fnd::GetMsg(101009, {"70017002", "数据库升级", "old schema"}));
    // Option calls write the shell log file.
    auto log = shelltest::readLines(shellLogPath());
    ASSERT_GE(log.size(), 2u);
    // The shell log is written in GBK, and its last line is the message indented by two spaces.
    EXPECT_EQ(qelv::text::fromGbk(log.back()), "  " + message);
}

TEST_F(ModuleCallTest, CompanyLoopGoesBackToTheLoginUntilAChoiceOrARefusal)
{
    // The company form refuses twice in a row only if the login keeps accepting; the login
    // module is told to refuse, which ends the loop with its message.
    rules.set("LoadSelectCompanyForm", "false");
    rules.set("LoadLoginForm", "false:cancelled login");
    ModuleHost h = host(kAll);
    std::string params = "CZY_DM=1", message;
    // The loop starts at the company form; when that refuses, it goes back to the login, and the
    // login's refusal ends the loop with the login's message.
    EXPECT_FALSE(h.SelectCompanyLoop(params, message));
    EXPECT_EQ(message, fnd::GetMsg(101010, {"70017002", "用户登录向导", "cancelled login"}));
    auto log = calls();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].substr(0, 21), "LoadSelectCompanyForm");
    EXPECT_EQ(log[1].substr(0, 13), "LoadLoginForm");
}

TEST_F(ModuleCallTest, BulletinCallsSwallowErrorsAndCacheOnlyAfterSuccess)
{
    ModuleHost h = host(kAll);
    std::string message;
    rules.set("ReceiveNewBulletin", "throw");
    // A throwing bulletin export gives false with an empty message and leaves the BULLETIN slot
    // empty.
    EXPECT_FALSE(h.ReceiveNewBulletin(nullptr, message));
    EXPECT_EQ(message, "");
    EXPECT_EQ(h.slot("BULLETIN"), nullptr);
    rules.set("ReceiveNewBulletin", "false:offline");
    EXPECT_FALSE(h.ReceiveNewBulletin(nullptr, message));
    EXPECT_EQ(message, fnd::GetMsg(101009, {"70017002", "公告", "offline"}));
    // A refusal still yields a message, but the slot is cached only after a call succeeds.
    EXPECT_EQ(h.slot("BULLETIN"), nullptr);
    EXPECT_TRUE(h.PopupBulletin(nullptr, true, message));
    EXPECT_NE(h.slot("BULLETIN"), nullptr);
    // The true argument reaches the module as "RecNew=1" in its buffer.
    EXPECT_EQ(calls().back(), "PopupBulletin|RecNew=1");
}

TEST_F(ModuleCallTest, FreeDllProcMessages)
{
    ModuleHost h = host(kAll);
    std::string message;
    // The bare module is loaded outside the host, so the test unloads it itself.
    auto bare = qelv::platform::loadModule(modPath("ShellTestBare"));
    ASSERT_NE(bare, nullptr);
    EXPECT_FALSE(h.CallFreeDLLProc(bare, message));
    // A module without FreeDLLProc gives 101022, with the missing export's name as the argument.
    EXPECT_EQ(message, fnd::GetMsg(101022, {"70017026", "FreeDLLProc"}));
    qelv::platform::unloadModule(bare);

    auto mod = qelv::platform::loadModule(modPath("ShellTestMod"));
    rules.set("FreeDLLProc", "throw");
    EXPECT_FALSE(h.CallFreeDLLProc(mod, message));
    EXPECT_EQ(message, fnd::GetMsg(101023, {"70017027"}));
    rules.set("FreeDLLProc", "false:busy");
    EXPECT_FALSE(h.CallFreeDLLProc(mod, message));
    // For a refusal, the module's reason is returned as it stands, without a GetMsg wrapper.
    EXPECT_EQ(message, "busy");
    h.ReleaseModuleDll(mod); // swallows the failure and unloads
}
