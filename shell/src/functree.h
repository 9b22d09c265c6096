#pragma once

// The function trees of a sub-application: the shell's base tree and the sub-application's own
// tree, built from the registry's menu positions and functions into node models that fill the
// tree views of the sub-application bar's groups. A click on a leaf runs its function.

#include "shellglobal.h"
#include "subappinfo.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace qelv::framewell {
class TVirtualStringTree;
struct VirtualNode;
} // namespace qelv::framewell

namespace qelv::shell {

inline constexpr char kBaseMenuCode[] = "00-00-00-00";
inline constexpr char kBaseBackCode[] = "99-99-99-99";
inline constexpr char kNonFunctionMenuCode[] = "NONFUNCTION";

// TMVCNode.
struct DESKSHELL_EXPORT TMVCNode
{
    TMVCNode *parent = nullptr;
    std::vector<std::unique_ptr<TMVCNode>> children;
    std::string caption;
    std::string code;
    std::string recordCode; // SUBAPPCODE of the record whose function the leaf runs
    bool folder = false;    // a NONFUNCTION position: opens and closes, never runs
    bool visible = true;
    int imageIndex = 0; // 0 closed folder, 1 open folder, 2 leaf
    bool expanded = false;
    int level = 0;

    TMVCNode *addChild();
};

// TMVCTree: a node model bound to one tree view.
class DESKSHELL_EXPORT TMVCTree
{
public:
    explicit TMVCTree(QWidget *viewForm);
    ~TMVCTree();
    TMVCTree(const TMVCTree &) = delete;
    TMVCTree &operator=(const TMVCTree &) = delete;

    TMVCNode *root() { return &m_root; }
    QWidget *viewForm() const { return m_viewForm; }
    framewell::TVirtualStringTree *tree() const;
    void bind(framewell::TVirtualStringTree *tree);
    void unbind();
    // Clears the view and gives it the model's roots again.
    void refresh();
    // The click on a node of the bound view (also used by tests).
    void click(TMVCNode *node);

private:
    TMVCNode m_root;
    QPointer<QWidget> m_viewForm;
    QPointer<framewell::TVirtualStringTree> m_tree;
    int m_binding = 0;
};

// Runs a function for the operator: only a function entry of type "MENU" that is both visible
// and enabled in its record runs. False with the text to show otherwise.
using FunctionExecutor =
    std::function<bool(QWidget *parent, const std::string &code, std::string &executeMsg)>;
DESKSHELL_EXPORT void setFunctionExecutor(FunctionExecutor executor);
// Runs a function through the installed executor, by default Runbook's ExecuteFunc with a
// cross-module buffer of bufferSize bytes. A function whose page is open is not run again: its
// tab comes forward.
DESKSHELL_EXPORT bool executeFunction(QWidget *parent, const std::string &code,
                                      std::string &executeMsg, int bufferSize = 500);
DESKSHELL_EXPORT bool runTreeFunction(QWidget *parent, const std::string &recordCode,
                                      const std::string &code, std::string &message);

// TAppTreeMenu.
class DESKSHELL_EXPORT TAppTreeMenu
{
public:
    // The group tree of a sub-application code (null when the bar has no such group).
    using TreeLookup = std::function<framewell::TVirtualStringTree *(const std::string &code)>;

    TAppTreeMenu(TSubAppInfo *info, QWidget *viewForm, TreeLookup lookup = {});
    ~TAppTreeMenu();

    void fullBuild();
    void visibilityUpdate(const std::string &text);

    TMVCTree *baseModel() const { return m_baseModel.get(); }
    TMVCTree *subModel() const { return m_subModel.get(); }
    bool isBase() const { return m_isBase; }
    // Called after a node opens or closes (the bar re-adjusts its groups).
    std::function<void()> onReadjust;

private:
    enum class Which { Base, Sub };
    TSubAppInfo *baseRecord() const;
    framewell::TVirtualStringTree *treeOf(const std::string &code) const;
    void recreateModels();
    void applyVisibility(const std::string &text);
    void readjustBar();
    TMVCNode *makeNode(TMenuPosition *pos, TSubAppInfo *record, TMVCNode *parent, bool secondLookup);
    void addChildren(TMVCNode *node, Which which);
    void addShownChildren(TMVCNode *node, Which which);
    std::vector<TMenuPosition *> candidates(Which which, bool rebuild) const;

    TSubAppInfo *m_info;
    QPointer<QWidget> m_viewForm;
    TreeLookup m_lookup;
    bool m_isBase;
    std::unique_ptr<TMVCTree> m_baseModel;
    std::unique_ptr<TMVCTree> m_subModel;
    std::vector<TMenuPosition *> m_placedBase;
    std::vector<TMenuPosition *> m_placedSub;
};

} // namespace qelv::shell
