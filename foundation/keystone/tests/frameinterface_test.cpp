/*
 * Tests the shell's shared-state queries, its permission setters and the messages it sends to the
 * main window. SharedState fills shellState() with the shell's own entry "01" and two
 * sub-applications with their functions, and resets shellState() and globalParam() before and
 * after every test. FrameMessages builds on it by registering a receiver on the message bus under
 * kMainFrameClass that records every message it gets in `got`. The tests then check the number,
 * order, codes, text and target of what the frame functions send. Both fixtures reach the entries
 * only through the shared state, so each test starts from the same registry.
 */
#include "qelv/keystone/frameinterface.h"

#include "qelv/core/gbk.h"
#include "qelv/keystone/framemessages.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/keystone/sysconfig.h"

#include <gtest/gtest.h>

#include <functional>

#include <cstdlib>

using namespace qelv;
using namespace qelv::keystone;

namespace {

// Builds a function that is enabled and visible, with the given PTYPE list and zone lists.
// fitFields() runs after the fields are set.
std::unique_ptr<TFuncConfig> func(const std::string &code, const std::string &ptype = "",
                                  const std::string &opened = "", const std::string &closed = "")
{
    auto f = std::make_unique<TFuncConfig>();
    f->CODE = code;
    f->PTYPE = ptype;
    f->OPENEDZONE = opened;
    f->CLOSEDZONE = closed;
    f->ENABLE = true;
    f->VISIBLE = true;
    f->fitFields();
    return f;
}

// A small registry: the shell's own entry "01" and two sub-applications, "0A" usable and
// "03" with ENABLE cleared.
class SharedState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reset();
        auto &s = shellState();
        s.gsAppPath = "/opt/app/";
        add("01", "DESK", "Main/", true, true, false);
        add("0A", "WIS", "Wis/", true, true, true);
        add("03", "CODE", "Dict/", false, true, true);
        s.gsMainFrameInfo = s.gsSubAppInfoList[0].get();
        auto &wis = *s.gsSubAppInfoList[1];
        // 0A-01 through 0A-05 give the permission tests different PTYPE lists. 0A-04 and 0A-05
        // also carry opened and closed zone lists, one of which is blank.
        wis.Functions.push_back(func("0A-01", "A,B"));
        wis.Functions.push_back(func("0A-02", ""));
        wis.Functions.push_back(func("0A-03", "c"));
        wis.Functions.push_back(func("0A-04", "A", "4400, 3100", "1100"));
        wis.Functions.push_back(func("0A-05", "A", " ", "4400"));
        // Only "0A" gets DB and COM config objects, and none gets a bulletin object, which the
        // lookup test relies on.
        wis.DBConfigVO = std::make_unique<TDataVO>();
        wis.ComConfigVO = std::make_unique<TDataVO>();
        s.gsSubAppInfoList[0]->Functions.push_back(func("01-01", "A"));
        s.gsSubAppInfoList[0]->Functions.push_back(func("01-02", "B"));
    }

    void TearDown() override { reset(); }

    static void reset()
    {
        shellState() = ShellState();
        globalParam() = GlobalParam();
    }

    // The code and the entry are pushed in the same order, so index i of gsSubInfoIndexs and of
    // gsSubAppInfoList refer to the same entry.
    static TSubAppInfo &add(const std::string &code, const std::string &product,
                            const std::string &root, bool enable, bool visible, bool regpath)
    {
        auto info = std::make_unique<TSubAppInfo>();
        info->SUBAPPCODE = code;
        info->PRODUCTCODE = product;
        info->ROOTPATH = root;
        info->ENABLE = enable;
        info->VISIBLE = visible;
        info->REGPATH = regpath;
        auto &s = shellState();
        s.gsSubInfoIndexs.push_back(code);
        s.gsSubAppInfoList.push_back(std::move(info));
        return *s.gsSubAppInfoList.back();
    }

    // `sub` must name an existing entry, and at() throws if i is past the last function.
    static TFuncConfig &function(const std::string &sub, std::size_t i)
    {
        return *GetpSubAppInfo(sub)->Functions.at(i);
    }

    // Gives one "VE"-style pair per function, in order. For example "VE -- " means the first
    // function is visible and enabled, and the second is neither.
    static std::string flags(const std::string &sub)
    {
        std::string out;
        for (const auto &f : GetpSubAppInfo(sub)->Functions)
            out += (f->VISIBLE ? "V" : "-") + std::string(f->ENABLE ? "E" : "-") + " ";
        return out;
    }
};

} // namespace

TEST_F(SharedState, CountsAndListingsLeaveOutTheShellsOwnEntry)
{
    // Only "0A" and "03" are counted, and passing true counts only the enabled one.
    EXPECT_EQ(GetSubAppCount(false), 2);
    EXPECT_EQ(GetSubAppCount(true), 1);
    std::vector<std::string> list = {"stale"};
    // The output list is replaced, not appended to, so "stale" is gone.
    GetALLSubAppCodeList(list);
    EXPECT_EQ(list, (std::vector<std::string>{"0A", "03"}));
    GetALLProductCodeList(list);
    EXPECT_EQ(list, (std::vector<std::string>{"WIS", "CODE"}));
    GetEnabledSubAppCodeList(list);
    EXPECT_EQ(list, (std::vector<std::string>{"0A"}));
    GetEnabledProductCodeList(list);
    EXPECT_EQ(list, (std::vector<std::string>{"WIS"}));

    // The base entry is the one of Const_BaseAppCode.
    globalParam().Const_BaseAppCode = "0A";
    // With Const_BaseAppCode set to "0A", "0A" is the entry left out and "01" is listed instead.
    EXPECT_EQ(GetSubAppCount(false), 2);
    GetALLSubAppCodeList(list);
    EXPECT_EQ(list, (std::vector<std::string>{"01", "03"}));

    // The tab list is appended to, blank codes left out.
    auto &tabs = shellState().gsFormTabsList;
    for (const char *code : {"", "0A-01", "  ", "0A-02", "0A-01"}) {
        tabs.push_back(std::make_unique<TFuncTabInfo>());
        tabs.back()->FuncCode = code;
    }
    list = {"x"};
    GetCurTabList(list);
    // Unlike the other listings this one keeps "x". Empty and whitespace codes are skipped and
    // duplicates are kept.
    EXPECT_EQ(list, (std::vector<std::string>{"x", "0A-01", "0A-02", "0A-01"}));
    EXPECT_EQ(GetFuncTabInfo("0A-01"), tabs[1].get());
    // Tab lookup is exact-case and returns the first match, tabs[1].
    EXPECT_EQ(GetFuncTabInfo("0a-01"), nullptr);
}

TEST_F(SharedState, LookupsFollowTheirCaseRulesAndReturnNothingForUnknownCodes)
{
    // Sub-application codes are matched without regard to case, while product codes are matched
    // exactly.
    EXPECT_EQ(GetpSubAppInfo("0a"), GetpSubAppInfo("0A"));
    ASSERT_NE(GetpSubAppInfo("0a"), nullptr);
    EXPECT_EQ(GetpSubAppInfo("09"), nullptr);
    EXPECT_EQ(GetpSubAppInfoByPdt("WIS")->SUBAPPCODE, "0A");
    EXPECT_EQ(GetpSubAppInfoByPdt("wis"), nullptr);
    EXPECT_EQ(GetSubAppCode("WIS"), "0A");
    EXPECT_EQ(GetSubAppCode("wis"), "");
    EXPECT_EQ(GetSubAppProductCode("0a"), "WIS");
    // The path is gsAppPath followed by the entry's ROOTPATH.
    EXPECT_EQ(GetSubAppPath("0A"), "/opt/app/Wis/");
    EXPECT_EQ(GetSubAppPath("09"), "");
    EXPECT_NE(GetDBConfigVO("0A"), nullptr);
    EXPECT_NE(GetComConfigVO("0A"), nullptr);
    EXPECT_EQ(GetBulletinVO("0A"), nullptr); // not created
    EXPECT_EQ(GetDBConfigVO(""), nullptr);
    EXPECT_EQ(GetDBConfigVO("09"), nullptr);
    EXPECT_TRUE(CheckSubAppCanUse("0a"));
    // "03" has ENABLE cleared, so it cannot be used.
    EXPECT_FALSE(CheckSubAppCanUse("03"));
    EXPECT_FALSE(CheckSubAppCanUse(""));
    EXPECT_FALSE(CheckSubAppCanUse("09"));
    EXPECT_FALSE(CheckAgencyExist());
    GetpSubAppInfo("01")->VERTYPE = "100"; // the shell's own entry counts here
    EXPECT_TRUE(CheckAgencyExist());
}

TEST_F(SharedState, FunctionUseNeedsAKnownSubApplicationAndBothFlags)
{
    function("0A", 1).ENABLE = false;
    function("0A", 2).VISIBLE = false;
    // Both the sub-application and the function must be known. Functions of the shell's own entry
    // count too.
    const std::vector<std::pair<std::string, bool>> cases =
        {{"0A-01", true},  {"0a-01", false}, // the function code compares exactly
         {"0A-02", false}, {"0A-03", false}, // one flag cleared
         {"0A-99", false}, {"09-01", false}, // no such function / sub-application
         {"0", false},     {"", false},      {"01-01", true}};
    for (const auto &[code, expected] : cases)
        EXPECT_EQ(CheckFunctionCanUse(code), expected) << code;
}

TEST_F(SharedState, PermissionRulesOnlyClearFlagsAndRefuseUnknownProducts)
{
    // "a" matches PTYPE entries without regard to case. "A,B" and "A" keep their flags, while the
    // empty list and "c" have both flags cleared.
    EXPECT_TRUE(SetPTYPEPerms("WIS", "a"));
    EXPECT_EQ(flags("0A"), "VE -- -- VE VE "); // "A,B" and "A" kept; empty and "C" cleared
    EXPECT_TRUE(SetPTYPEPerms("WIS", "B"));
    EXPECT_EQ(flags("0A"), "VE -- -- -- -- "); // never re-enabled
    // SetUserFuncsPerms sets one function's flags directly and can re-enable one cleared earlier.
    // An unknown function code answers false.
    EXPECT_TRUE(SetUserFuncsPerms("WIS", "0A-04", true, true));
    EXPECT_FALSE(SetUserFuncsPerms("WIS", "0A-98", true, true));
    EXPECT_EQ(flags("0A"), "VE -- -- VE -- ");
    EXPECT_TRUE(SetUserFuncsPerms("WIS", "0A-05", true, true));

    // 0A-04 lists 3100 among its opened zones, so it is kept. Empty or blank opened lists are
    // skipped, so those functions keep their flags.
    EXPECT_TRUE(SetPRODUCTOPENEDZONE("WIS", "3100"));
    EXPECT_EQ(flags("0A"), "VE -- -- VE VE "); // listed zone kept, blank list skipped
    EXPECT_TRUE(SetPRODUCTOPENEDZONE("WIS", "5000"));
    EXPECT_EQ(flags("0A"), "VE -- -- -- VE ");
    // 0A-05 lists 4400 as a closed zone and is cleared. Functions with no closed zones are not
    // touched.
    EXPECT_TRUE(SetPRODUCTCLOSEDZONE("WIS", "4400"));
    EXPECT_EQ(flags("0A"), "VE -- -- -- -- ");

    // The first flag decides whether the sub-application can be used.
    EXPECT_TRUE(SetSubAppPerms("CODE", true, true));
    EXPECT_TRUE(CheckSubAppCanUse("03"));
    EXPECT_TRUE(SetSubAppPerms("CODE", false, true));
    EXPECT_FALSE(CheckSubAppCanUse("03"));

    // Unknown products change nothing.
    const std::string before = flags("0A");
    // "wis" does not match product "WIS", so it is unknown.
    EXPECT_FALSE(SetSubAppPerms("wis", false, false));
    EXPECT_FALSE(SetUserFuncsPerms("NONE", "0A-01", false, false));
    EXPECT_FALSE(SetPTYPEPerms("NONE", "Z"));
    EXPECT_FALSE(SetPRODUCTOPENEDZONE("NONE", "1"));
    EXPECT_FALSE(SetPRODUCTCLOSEDZONE("NONE", "4400"));
    EXPECT_EQ(flags("0A"), before);
    EXPECT_TRUE(CheckSubAppCanUse("0A"));

    // Acts on gsMainFrameInfo's functions: 01-01 (PTYPE "A") is cleared and 01-02 (PTYPE "B") is
    // kept. With no main-frame entry the call answers false.
    EXPECT_TRUE(SetPTYPEPerms_MainFrame("b"));
    EXPECT_EQ(flags("01"), "-- VE ");
    shellState().gsMainFrameInfo = nullptr;
    EXPECT_FALSE(SetPTYPEPerms_MainFrame("b"));
}

// While a function runs, a form it makes reads the function's own code, whatever tab is active;
// afterwards the active tab's code comes back unless a tab of the function now holds it or the
// tabs changed meanwhile.
TEST_F(SharedState, TheFunctionBeingOpenedIsTheCurrentFunctionWhileItRuns)
{
    struct Case
    {
        const char *name;
        std::function<void()> during;
        const char *after;
    };
    const Case cases[] = {
        {"an operation, no page", [] {}, "0A-01"},
        {"its page registered and active",
         [] {
             auto tab = std::make_unique<TFuncTabInfo>();
             tab->FuncCode = "0A-02";
             shellState().gsFormTabsList.push_back(std::move(tab));
         },
         "0A-02"},
        {"the tabs changed meanwhile", [] { shellState().gsCurFuncCode = ""; }, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts with no tabs and the active tab's code set.
        shellState().gsFormTabsList.clear();
        shellState().gsCurFuncCode = "0A-01"; // the active tab's
        {
            // The inner block ends `opening` before the check after it, so that check sees the
            // code that comes back afterwards.
            const OpeningFunction opening("0A-02");
            EXPECT_EQ(GetCurFuncCode(), "0A-02");
            c.during();
        }
        EXPECT_EQ(GetCurFuncCode(), c.after);
    }
}

TEST_F(SharedState, PathPrefixListsModuleFoldersNotYetOnThePath)
{
    // PATH is saved here and restored at the end of the test.
    const char *old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    // With "03" enabled, its Dict folder also qualifies.
    GetpSubAppInfo("03")->ENABLE = true;
    struct Case
    {
        std::string path;
        std::string expected;
    };
    // The prefix is gsAppPath + "Modules" followed by each qualifying ROOTPATH, each ending in
    // ':'. Only whole PATH entries count as present, so "/x/opt/app/Modules" does not. When
    // everything is present the result is empty.
    const std::vector<Case> cases = {
        {"/usr/bin", "/opt/app/Modules:/opt/app/Wis/:/opt/app/Dict/:"},
        {"/usr/bin:/opt/app/Modules:/opt/app/Wis/", "/opt/app/Dict/:"},
        {"/opt/app/Dict:/usr/bin", "/opt/app/Modules:/opt/app/Wis/:"}, // trailing '/' ignored
        {"/x/opt/app/Modules:/y/opt/app/Wis/", "/opt/app/Modules:/opt/app/Wis/:/opt/app/Dict/:"},
        {"/opt/app/Modules:/opt/app/Wis/:/opt/app/Dict/:", ""},
    };
    for (const auto &c : cases) {
        setenv("PATH", c.path.c_str(), 1);
        EXPECT_EQ(GetPathEnvironment(), c.expected) << c.path;
    }
    // REGPATH, ENABLE and VISIBLE must all be set; the shell's own entry never counts.
    GetpSubAppInfo("03")->VISIBLE = false;
    GetpSubAppInfo("01")->REGPATH = true;
    setenv("PATH", "/usr/bin", 1);
    // Dict drops out once "03" is hidden, and "01" gets no entry even with REGPATH set.
    EXPECT_EQ(GetPathEnvironment(), "/opt/app/Modules:/opt/app/Wis/:");
    setenv("PATH", saved.c_str(), 1);
}

namespace {

struct Captured
{
    // `code`, `text` and `size` stay zero unless the message carries copy data.
    std::uint32_t id = 0;
    std::uint64_t code = 0;
    std::string text;
    std::size_t size = 0;
    WindowHandle to = 0;
};

class FrameMessages : public SharedState
{
protected:
    void SetUp() override
    {
        SharedState::SetUp();
        // Every message sent to the main-frame class lands in `got`, tagged with the handle it was
        // sent to.
        mainFrame = bus().registerReceiver(kMainFrameClass,
                                           [this](WindowHandle self,
                                                  const platform::WindowMessage &m) {
                                               record(self, m);
                                               return std::int64_t(0);
                                           });
    }
    void TearDown() override
    {
        bus().unregisterReceiver(mainFrame);
        SharedState::TearDown();
    }
    static platform::MessageBus &bus() { return platform::MessageBus::instance(); }
    void record(WindowHandle self, const platform::WindowMessage &m)
    {
        Captured c;
        c.id = m.id;
        c.to = self;
        if (m.copyData) {
            c.code = m.copyData->code;
            c.text = m.copyData->text();
            c.size = m.copyData->size();
        }
        got.push_back(c);
    }
    WindowHandle mainFrame = 0;
    std::vector<Captured> got;
};

} // namespace

TEST_F(FrameMessages, TextMessagesReachTheMainWindowAsCopyData)
{
    // Without gsMainFrameHandle the window is found by its class.
    SetFrameStatusBar(2, "就绪");
    // From here on messages go straight to this handle. Both routes must reach the same receiver,
    // which the `to` checks confirm.
    shellState().gsMainFrameHandle = mainFrame;
    EXPECT_TRUE(SetFrameMenuState("0A-01", true, true));
    EXPECT_TRUE(SetFrameMenuState("0A-02", true, false));
    EXPECT_TRUE(CloseBusinessForm("0A-01"));
    EXPECT_TRUE(CloseALLOtherForm(""));
    ASSERT_EQ(got.size(), 5u);
    // The expected texts are "index|text" for the status bar, "code=1" or "code=0" from the second
    // flag of SetFrameMenuState, the bare function code for a single close, and empty text for
    // close-all.
    const std::vector<std::pair<std::uint64_t, std::string>> expected = {{0x518, "2|就绪"},
                                                                         {0x522, "0A-01=1"},
                                                                         {0x522, "0A-02=0"},
                                                                         {0x523, "0A-01"},
                                                                         {0x524, ""}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(got[i].id, platform::kWmCopyData);
        EXPECT_EQ(got[i].code, expected[i].first);
        EXPECT_EQ(got[i].text, expected[i].second);
        // size is the GBK byte count plus the terminating NUL.
        EXPECT_EQ(got[i].size, text::gbkLength(expected[i].second) + 1);
        EXPECT_EQ(got[i].to, mainFrame);
    }
    EXPECT_EQ(got[0].size, 7u); // "2|" and two GBK characters, plus the NUL
}

TEST_F(FrameMessages, MessagesWithoutAReceiverAreDropped)
{
    bus().unregisterReceiver(mainFrame);
    SetFrameStatusBar(1, "x");
    // Sending with no receiver does not make the call fail; it still answers true.
    EXPECT_TRUE(CloseBusinessForm("0A-01"));
    // This handle was unregistered above, so messages sent to it are dropped as well.
    shellState().gsMainFrameHandle = mainFrame; // gone meanwhile
    SetFrameStatusBar(1, "x");
    SendFramesSkinChange(0);
    EXPECT_TRUE(got.empty());
}

TEST_F(FrameMessages, SkinChangeReloadsTheSkinAndTellsTheWindows)
{
    TDataVO sys;
    auto *scheme = new TStringList({"FrameBackColor=$00112233"});
    sys.setObjectParameter("SkinScheme_Tradition", scheme);
    shellState().gsSysConfigVO = &sys;
    shellState().gsMainFrameHandle = mainFrame;

    // Reads FrameBackColor from the skin scheme list, so "$00112233" becomes 0x00112233. With
    // handle 0 only the main frame is told.
    SendFramesSkinChange(0);
    EXPECT_EQ(globalParam().gclFrameBackColor, 0x00112233u);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, FM_SKINCHANGE);
    EXPECT_EQ(got[0].to, mainFrame);

    // A second receiver records into the same `got`. It is unregistered right after the call, so
    // it sees only that one message.
    const WindowHandle form = bus().registerReceiver("Tfrm_Custom",
                                                     [this](WindowHandle self,
                                                            const platform::WindowMessage &m) {
                                                         record(self, m);
                                                         return std::int64_t(0);
                                                     });
    got.clear();
    SendFramesSkinChange(form);
    bus().unregisterReceiver(form);
    // The given form is told first, and then the main frame receives message id 0x517.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].to, form);
    EXPECT_EQ(got[1].to, mainFrame);
    EXPECT_EQ(got[1].id, 0x517u);
}
