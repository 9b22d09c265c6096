/*
 * Tests the function tree menus, where TAppTreeMenu builds a model for the shell's record and,
 * when the entry is another sub-application, a second model for it, each shown in a tree view
 * found by code through a lookup. Records are built in memory with functions and menu positions
 * whose PARENT codes place them. Clicks on model nodes go through the function executor, and
 * failure reasons go to the message observer; both are replaced by test hooks and reset in
 * TearDown. The last test sends the same visibility update through the message bus to a real
 * container and frame.
 */
#include "functree.h"

#include "appfixture.h"
#include "container.h"
#include "mainframe.h"
#include "registry.h"
#include "subappview.h"

#include "qelv/framewell/virtualtree.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/framemessages.h"

#include <gtest/gtest.h>

using namespace qelv;
using namespace qelv::shell;

namespace {

// Defaults make a visible, enabled MENU function.
std::unique_ptr<TFuncConfig> func(const std::string &code, const std::string &display,
                                  bool visible = true, bool enable = true,
                                  const std::string &type = "MENU")
{
    // A position's PARENT names the node it hangs under; in the expected dumps, parent 00-00-00-00
    // gives a root.
    auto f = std::make_unique<TFuncConfig>();
    f->CODE = code;
    f->DISPLAY = display;
    f->STYPE = type;
    f->VISIBLE = visible;
    f->ENABLE = enable;
    return f;
}

std::unique_ptr<TMenuPosition> pos(const std::string &code, const std::string &name,
                                   const std::string &parent)
{
    auto p = std::make_unique<TMenuPosition>();
    p->CODE = code;
    p->DISPLAYNAME = name;
    p->PARENT = parent;
    return p;
}

// "caption(child,child)" for the roots of a model, in order; hidden nodes in brackets.
std::string dump(const TMVCNode *node)
{
    // Recurses into every node that has children, so a tree comes out as "A(B,C),D". A childless
    // folder prints as a bare caption, just like a leaf.
    std::string out;
    for (size_t i = 0; i < node->children.size(); ++i) {
        const TMVCNode *c = node->children[i].get();
        if (i)
            out += ",";
        out += c->caption;
        if (!c->children.empty())
            out += "(" + dump(c) + ")";
    }
    return out;
}

// The shell's record "01" and a sub-application "02" built in memory; trees without a bar.
class FuncTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sub-application list is global, so it is emptied before these two records go in.
        state::clearSubApps();
        auto base = std::make_unique<TSubAppInfo>();
        base->SUBAPPCODE = "01";
        base->Functions.push_back(func("01-F1", "设置"));
        base->Functions.push_back(func("01-F2", "隐藏", false));
        // 01-F3 is listed hidden first and visible second, and no node for it appears in the
        // expected dump.
        base->Functions.push_back(func("01-F3", "重复", false));
        base->Functions.push_back(func("01-F3", "重复2"));
        // 01-F4 is a BUTTON, so neither it nor its child position 01-F4-CHILD yields a node.
        base->Functions.push_back(func("01-F4", "按钮", true, true, "BUTTON"));
        // Visible but disabled: it is drawn in the tree, but clicks must not run it.
        base->Functions.push_back(func("01-F5", "禁用", true, false));
        base->Functions.push_back(func("01-F6", "帮助"));
        base->MenuPositions.push_back(pos("NONFUNCTION-SYS", "系统", "00-00-00-00"));
        base->MenuPositions.push_back(pos("01-F1", "设置", "NONFUNCTION-SYS"));
        base->MenuPositions.push_back(pos("01-F2", "隐藏", "NONFUNCTION-SYS"));
        base->MenuPositions.push_back(pos("01-F3", "重复", "NONFUNCTION-SYS"));
        base->MenuPositions.push_back(pos("01-F4", "按钮", "00-00-00-00"));
        base->MenuPositions.push_back(pos("01-F4-CHILD", "按钮下", "01-F4"));
        base->MenuPositions.push_back(pos("01-F5", "禁用", "99-99-99-99"));
        // The empty display name makes the node take the function's DISPLAY.
        base->MenuPositions.push_back(pos("01-F6", "", "00-00-00-00"));
        base->MenuPositions.push_back(pos("NONFUNCTION-EMPTY", "空目录", "00-00-00-00"));
        // Hidden 01-F2 is placed again under the empty folder, so that folder ends up with no
        // children.
        base->MenuPositions.push_back(pos("01-F2", "隐藏", "NONFUNCTION-EMPTY"));
        auto sub = std::make_unique<TSubAppInfo>();
        sub->SUBAPPCODE = "02";
        sub->Functions.push_back(func("02-S1", "申报"));
        sub->Functions.push_back(func("02-S2", "反馈"));
        sub->Functions.push_back(func("02-X", "放在容器目录下"));
        sub->MenuPositions.push_back(pos("NONFUNCTION-02", "业务", "00-00-00-00"));
        sub->MenuPositions.push_back(pos("02-S1", "申报", "NONFUNCTION-02"));
        sub->MenuPositions.push_back(pos("02-S2", "反馈", "NONFUNCTION-02"));
        // The parent is a shell folder, so this entry is drawn in the shell's tree.
        sub->MenuPositions.push_back(pos("02-X", "放在容器目录下", "NONFUNCTION-SYS"));
        // Raw pointers are kept before ownership moves into the global list.
        baseInfo = base.get();
        subInfo = sub.get();
        state::appendSubApp(std::move(base));
        state::appendSubApp(std::move(sub));
        state::setMainFrameInfo(baseInfo);
        // Codes other than 01 and 02 map to no view.
        lookup = [this](const std::string &code) -> framewell::TVirtualStringTree * {
            return code == "01" ? &baseTree : code == "02" ? &subTree : nullptr;
        };
    }
    void TearDown() override
    {
        setFunctionExecutor({});
        fnd::setMessageObserver({});
        state::setMainFrameInfo(nullptr);
        state::clearSubApps();
    }

    TSubAppInfo *baseInfo = nullptr;
    TSubAppInfo *subInfo = nullptr;
    framewell::TVirtualStringTree baseTree;
    framewell::TVirtualStringTree subTree;
    QWidget viewForm;
    TAppTreeMenu::TreeLookup lookup;
};

} // namespace

TEST_F(FuncTreeTest, FullBuildOfTheBaseAndTheSubApplicationTrees)
{
    TAppTreeMenu menu(subInfo, &viewForm, lookup);
    menu.fullBuild();
    // Folders always; a leaf only for a visible MENU function (the first entry of a code decides);
    // a sub-application's position below a shell folder joins the shell's tree; nothing below a
    // position that made no node; an empty folder stays a folder.
    EXPECT_EQ(dump(menu.baseModel()->root()), "系统(设置,放在容器目录下),禁用,帮助,空目录");
    EXPECT_EQ(dump(menu.subModel()->root()), "业务(申报,反馈)");
    const TMVCNode *empty = menu.baseModel()->root()->children[3].get();
    EXPECT_TRUE(empty->folder);
    EXPECT_EQ(empty->imageIndex, 0);
    // The function's DISPLAY stands in for an empty display name.
    EXPECT_EQ(menu.baseModel()->root()->children[2]->code, "01-F6");
    // The views show the roots.
    EXPECT_EQ(baseTree.RootNodeCount(), 4);
    // Four roots in the shell's view and one in the sub-application's, matching the dumps above.
    EXPECT_EQ(subTree.RootNodeCount(), 1);

    // With the shell's own record as the entry, no second model is built.
    TAppTreeMenu baseOnly(baseInfo, &viewForm, lookup);
    baseOnly.fullBuild();
    EXPECT_EQ(dump(baseOnly.baseModel()->root()), "系统(设置),禁用,帮助,空目录");
    EXPECT_EQ(baseOnly.subModel(), nullptr);
}

TEST_F(FuncTreeTest, VisibilityUpdate)
{
    TAppTreeMenu menu(subInfo, &viewForm, lookup);
    menu.fullBuild();
    const std::string full = dump(menu.baseModel()->root());
    // Each text is a list of code=value pairs separated by semicolons. 0, false and no hide an
    // entry, while 1 and true in any letter case show it. Text without '=', unknown codes and an
    // empty code change nothing. Updates add up from case to case, so case three must show again
    // what cases one and two hid.
    struct Case
    {
        std::string text;
        std::string base;
        std::string sub;
    } cases[] = {
        {"02-S1=0", full, "业务(反馈)"},
        {"01-F1=false;02-S2=no", "系统(放在容器目录下),禁用,帮助,空目录", "业务"},
        {"01-F1=TrUe;02-S1=1;02-S2=true", full, "业务(申报,反馈)"},
        {"no equals sign", full, "业务(申报,反馈)"},
        {"02-NEVER=0;=1", full, "业务(申报,反馈)"},
    };
    for (const auto &c : cases) {
        menu.visibilityUpdate(c.text);
        EXPECT_EQ(dump(menu.baseModel()->root()), c.base) << c.text;
        EXPECT_EQ(dump(menu.subModel()->root()), c.sub) << c.text;
    }
    // A full build shows hidden entries again.
    menu.visibilityUpdate("02-S1=0");
    menu.fullBuild();
    EXPECT_EQ(dump(menu.subModel()->root()), "业务(申报,反馈)");
}

TEST_F(FuncTreeTest, ALeafRunsOnlyWhenVisibleAndEnabled)
{
    std::vector<std::pair<QWidget *, std::string>> ran;
    // Every run fails with a reason, so each run also produces exactly one shown message.
    setFunctionExecutor([&](QWidget *parent, const std::string &code, std::string &msg) {
        ran.emplace_back(parent, code);
        msg = "执行失败";
        return false;
    });
    std::vector<std::string> shown;
    fnd::setMessageObserver([&](const std::string &t) {
        shown.push_back(t);
        return 1;
    });
    TAppTreeMenu menu(subInfo, &viewForm, lookup);
    menu.fullBuild();
    TMVCNode *roots = menu.baseModel()->root();
    // A folder never runs.
    menu.baseModel()->click(roots->children[0].get());
    EXPECT_TRUE(ran.empty());
    menu.baseModel()->click(roots->children[0]->children[0].get());
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].first, &viewForm);
    EXPECT_EQ(ran[0].second, "01-F1");
    // The function runs with the view form as its parent.
    EXPECT_EQ(shown, (std::vector<std::string>{"执行失败"}));
    // Shown in the tree but not enabled for the operator: not run.
    ASSERT_EQ(roots->children[1]->code, "01-F5");
    menu.baseModel()->click(roots->children[1].get());
    EXPECT_EQ(ran.size(), 1u);
    // The disabled function does not run, yet a second message still appears.
    EXPECT_EQ(shown.size(), 2u);
    // Rights taken away after the build are checked at the click.
    baseInfo->Functions[0]->ENABLE = false;
    menu.baseModel()->click(roots->children[0]->children[0].get());
    EXPECT_EQ(ran.size(), 1u);
    // The sub-application's entry in the shell's tree runs from the sub-application's record.
    menu.baseModel()->click(roots->children[0]->children[1].get());
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[1].second, "02-X");
}

TEST_F(FuncTreeTest, WithoutAnExecutorTheFunctionRunnerAnswers)
{
    // The function runner without a controller refuses with its reason.
    fnd::runbookFree();
    std::string message;
    EXPECT_FALSE(executeFunction(&viewForm, "01-F1", message));
    // The runner's reason names the code in square brackets.
    EXPECT_EQ(message, "功能[01-F1]不可用。");
}

TEST_F(FuncTreeTest, TheTreeViewFollowsTheModel)
{
    TAppTreeMenu menu(subInfo, &viewForm, lookup);
    menu.fullBuild();
    baseTree.expandAll();
    // Six rows once expanded: the four roots plus the two children of the first folder.
    EXPECT_EQ(baseTree.VisibleCount(), 6);
    framewell::VirtualNode *first = baseTree.rootNode()->children[0].get();
    // A folder node's imageIndex is 1 while expanded and 0 while collapsed, and collapsing in the
    // view updates the model node.
    EXPECT_EQ(static_cast<TMVCNode *>(first->data)->imageIndex, 1);
    baseTree.setNodeExpanded(first, false);
    EXPECT_EQ(static_cast<TMVCNode *>(first->data)->imageIndex, 0);
}

// FM_MENUVISIBLE through the bus reaches the entered sub-application's trees in the bar.
TEST(FuncTreeBus, MenuVisibleMessageUpdatesTheCurrentTrees)
{
    shelltest::AppFolder app;
    shelltest::ModuleRules rules;
    // Two on-disk entries each carry two root functions, <code>-F1 and <code>-F2, so both trees
    // start with two roots.
    for (auto [code, name, folder] : {std::tuple{"01", "容器", ""}, {"02", "甲系统", "A/"}}) {
        shelltest::SubAppSpec s{code, std::string("P") + code, name, folder,
                                shelltest::moduleXml("VIEW", std::string("View") + code + ".dll")};
        s.functionsXml = shelltest::functionXml(std::string(code) + "-F1", "功能一") +
                         shelltest::functionXml(std::string(code) + "-F2", "功能二");
        s.menusXml =
            std::string("<POSTTION><CODE>") + code +
            "-F1</CODE><DISPLAYNAME>功能一</DISPLAYNAME>"
            "<PARENT>00-00-00-00</PARENT></POSTTION><POSTTION><CODE>" +
            code +
            "-F2</CODE><DISPLAYNAME>功能二</DISPLAYNAME><PARENT>00-00-00-00</PARENT></POSTTION>";
        app.addSubApp(s);
        std::filesystem::create_directories(app.path() + folder);
        std::filesystem::copy_file(shelltest::binDir() + "/libShellTestView.so",
                                   app.path() + folder + "libView" + code + ".so");
    }
    auto c = std::make_unique<TAppContainer>();
    std::string message;
    ASSERT_TRUE(LoadSubAppRegistry(message)) << message;
    state::setMainFrameInfo(state::findSubApp("01"));
    auto *frame = new Tfrm_MainFrame;
    ASSERT_TRUE(c->BuildSubAppGroupBar(frame, false, message)) << message;
    ASSERT_TRUE(c->EnterSubApp("02", false, message)) << message;
    framewell::TVirtualStringTree *subTree = frame->groupTree("02");
    framewell::TVirtualStringTree *baseTree = frame->groupTree("01");
    ASSERT_NE(subTree, nullptr);
    EXPECT_EQ(subTree->RootNodeCount(), 2);
    EXPECT_EQ(baseTree->RootNodeCount(), 2);
    auto &bus = platform::MessageBus::instance();
    bus.sendCopyData(frame->handle(),
                     platform::CopyData::fromText(keystone::FM_MENUVISIBLE, " 02-F1=0 "));
    EXPECT_EQ(subTree->RootNodeCount(), 1);
    EXPECT_EQ(baseTree->RootNodeCount(), 2);
    // SetFrameMenuState reaches the same trees and shows the entry again.
    keystone::SetFrameMenuState("02-F1", true, true);
    EXPECT_EQ(subTree->RootNodeCount(), 2);
    // The container is reset before the frame is deleted, the same order as the other fixture.
    c.reset();
    delete frame;
}
