/*
 * Builds the node models behind the sub-application bar's function trees and runs the function
 * behind a clicked leaf. TAppTreeMenu walks the menu positions of the base record and of the
 * sub-application record, makes a root of each position whose PARENT is a top-level code, and then
 * adds children by matching PARENT to a node's code. TMVCTree owns the resulting TMVCNode tree and
 * feeds it to a TVirtualStringTree through the callbacks that bind installs. A leaf click goes
 * through runTreeFunction, which checks the operator's rights, and then executeFunction. The
 * Placed and Shown flags on menu positions carry state between fullBuild and visibilityUpdate.
 */
#include "functree.h"

#include "bridge.h"
#include "shellhelpers.h"
#include "shellstate.h"

#include "qelv/core/funcparams.h"
#include "qelv/core/gbk.h"
#include "qelv/core/guard.h"
#include "qelv/framewell/virtualtree.h"
#include "qelv/framewell/vorntreegroupbar.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/runbook/runbook.h"
#include "qelv/veltra/imagelist.h"

#include <QApplication>
#include <QPainter>
#include <QPolygon>

namespace qelv::shell {

using framewell::TVirtualStringTree;
using framewell::VirtualInitStates;
using framewell::VirtualNode;

namespace {

// A function-local static, so it is created on first use; it stays empty until setFunctionExecutor
// installs one, and while it is empty executeFunction takes the Runbook path.
FunctionExecutor &executor()
{
    static FunctionExecutor e;
    return e;
}

// A linear scan that returns the first function entry of type "MENU" with the given code. A null
// record or no match gives null, and callers treat that as "cannot run" or "no node".
TFuncConfig *findMenuFunction(TSubAppInfo *record, const std::string &code)
{
    if (!record)
        return nullptr;
    for (auto &f : record->Functions) {
        if (f->STYPE == "MENU" && f->CODE == code)
            return f.get();
    }
    return nullptr;
}

// OnInitNode stores each view node's model node in data, so a null or uninitialised view node
// gives null here and every callback that uses it does nothing.
TMVCNode *modelNodeOf(VirtualNode *node)
{
    return node ? static_cast<TMVCNode *>(node->data) : nullptr;
}

// Images of the function trees: closed folder, open folder, leaf.
veltra::TCustomImageList *treeImages()
{
    // The list is built once, parented to qApp, and shared by every tree. Because it is held in a
    // QPointer, a list that has been destroyed is built again on the next call.
    static QPointer<veltra::TCustomImageList> list;
    if (!list) {
        list = new veltra::TCustomImageList(16, 16, qApp);
        // The images are added in order, so their indexes are 0 closed folder, 1 open folder and 2
        // leaf, which are the values TMVCNode::imageIndex takes.
        for (int kind = 0; kind < 3; ++kind) {
            QPixmap pm(16, 16);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            p.setPen(QColor(120, 100, 40));
            if (kind < 2) {
                // A folder, its flap raised when open.
                p.setBrush(QColor(240, 200, 90));
                p.drawRect(1, 4, 13, 10);
                p.drawRect(1, 2, 5, 2);
                if (kind == 1) {
                    p.setBrush(QColor(255, 225, 130));
                    p.drawPolygon(
                        QPolygon({QPoint(3, 7), QPoint(15, 7), QPoint(13, 14), QPoint(1, 14)}));
                }
            } else {
                // A page.
                p.setPen(QColor(90, 110, 140));
                p.setBrush(Qt::white);
                p.drawRect(3, 1, 10, 14);
                // With y running 4, 7 and 10, the page gets three text lines.
                for (int y = 4; y <= 12; y += 3)
                    p.drawLine(5, y, 11, y);
            }
            list->Add(pm);
        }
    }
    return list;
}

// A position whose PARENT is either root code becomes a root of a model. Every other position has
// to hang under a node whose code equals its PARENT.
bool isTopLevelParent(const std::string &parent)
{
    return parent == kBaseMenuCode || parent == kBaseBackCode;
}

} // namespace

// The parent's vector owns the child. Level counts down from the parent, so the children of the
// model root (level -1) are at level 0.
TMVCNode *TMVCNode::addChild()
{
    children.push_back(std::make_unique<TMVCNode>());
    TMVCNode *child = children.back().get();
    child->parent = this;
    child->level = level + 1;
    return child;
}

TMVCTree::TMVCTree(QWidget *viewForm)
    : m_viewForm(viewForm)
{
    // The root is never shown as a node; its children are the view's root nodes.
    m_root.level = -1;
}

TMVCTree::~TMVCTree()
{
    // Unbinding removes the callbacks that capture this before the model is destroyed, so the view
    // cannot call into a deleted model.
    unbind();
}

// m_tree is dropped before Clear, so anything that Clear triggers finds the model already unbound.
// Each of the seven callbacks that bind installs is then removed.
void TMVCTree::unbind()
{
    if (!m_tree)
        return;
    TVirtualStringTree *t = m_tree;
    m_tree = nullptr;
    t->Clear();
    t->OnInitNode = nullptr;
    t->OnInitChildren = nullptr;
    t->OnGetText = nullptr;
    t->OnGetImageIndex = nullptr;
    t->OnClick = nullptr;
    t->OnExpanded = nullptr;
    t->OnCollapsed = nullptr;
}

// A null tree leaves the model unbound. m_binding stops a nested bind while one is running.
// Binding does not fill the view; refresh does that.
void TMVCTree::bind(TVirtualStringTree *tree)
{
    if (m_binding > 0 || !tree)
        return;
    ++m_binding;
    m_tree = tree;
    tree->OnInitNode = [this](TVirtualStringTree *, VirtualNode *parent, VirtualNode *node,
                              VirtualInitStates &st) {
        // A root-level view node's parent has no data, so the model root supplies it. node->index
        // picks the child by position. An index outside the children leaves data null.
        TMVCNode *p = (parent && parent->data) ? modelNodeOf(parent) : &m_root;
        if (!p || node->index < 0 || node->index >= int(p->children.size()))
            return;
        TMVCNode *m = p->children[size_t(node->index)].get();
        node->data = m;
        // A freshly initialised view node starts collapsed, so the model's flag is reset to match.
        m->expanded = false;
        st.hidden = !m->visible;
        st.hasChildren = !m->children.empty();
        // A non-folder node that has children looks like a closed folder (0) and a childless one
        // looks like a leaf (2). A folder always starts at 0, even when it is empty.
        if (!m->folder)
            m->imageIndex = m->children.empty() ? 2 : 0;
        else
            m->imageIndex = 0;
    };
    // The view asks this when a node opens, so children are created lazily, one level at a time.
    tree->OnInitChildren = [](TVirtualStringTree *, VirtualNode *node, int &count) {
        TMVCNode *m = modelNodeOf(node);
        count = m ? int(m->children.size()) : 0;
    };
    tree->OnGetText = [](TVirtualStringTree *, VirtualNode *node, int, QString &text) {
        if (TMVCNode *m = modelNodeOf(node))
            text = QString::fromStdString(m->caption);
    };
    tree->OnGetImageIndex = [](TVirtualStringTree *, VirtualNode *node, int &image) {
        if (TMVCNode *m = modelNodeOf(node))
            image = m->imageIndex;
    };
    // Only folders and nodes with children switch between the open image (1) and the closed image
    // (0); leaves keep image 2.
    tree->OnExpanded = [](TVirtualStringTree *, VirtualNode *node) {
        if (TMVCNode *m = modelNodeOf(node); m && (m->folder || !m->children.empty())) {
            m->imageIndex = 1;
            m->expanded = true;
        }
    };
    tree->OnCollapsed = [](TVirtualStringTree *, VirtualNode *node) {
        if (TMVCNode *m = modelNodeOf(node); m && (m->folder || !m->children.empty())) {
            m->imageIndex = 0;
            m->expanded = false;
        }
    };
    // A folder or parent node toggles its expansion, and a leaf runs its function. guarded logs
    // any error instead of letting it escape into the view's event handling.
    tree->OnClick = [this](TVirtualStringTree *t) {
        guarded(
            "TMVCTree click",
            [&] {
                VirtualNode *vn = t->GetFirstSelected();
                TMVCNode *m = modelNodeOf(vn);
                if (!m)
                    return;
                if (m->folder || !m->children.empty())
                    t->setNodeExpanded(vn, !vn->expanded);
                else
                    click(m);
            },
            NoticeKind::Logged);
    };
    tree->setBorderVisible(false);
    tree->SetDefaultNodeHeight(22);
    tree->setSelectionColors(QColor(49, 106, 197), QColor(236, 233, 216));
    tree->SetImages(treeImages());
    --m_binding;
}

// This has to run after the model has been built or changed. Without it the view keeps showing the
// old nodes. The view then rebuilds itself lazily from the root count through OnInitNode and
// OnInitChildren.
void TMVCTree::refresh()
{
    if (!m_tree)
        return;
    m_tree->Clear();
    m_tree->SetRootNodeCount(int(m_root.children.size()));
}

// Folders and parent nodes never run a function. On failure a box is shown only when there is
// text; on success nothing is shown.
void TMVCTree::click(TMVCNode *node)
{
    if (!node || node->folder || !node->children.empty())
        return;
    std::string message;
    if (!runTreeFunction(m_viewForm, node->recordCode, node->code, message) && !message.empty())
        fnd::InfoMsgBox(message);
}

// Installing an empty function restores the Runbook path.
void setFunctionExecutor(FunctionExecutor e)
{
    executor() = std::move(e);
}

// The steps come in this order: clear the message, bring an open page forward, mark the opening
// function, then run. The OpeningFunction object lives until the function returns, so it covers
// both the executor path and the Runbook path.
bool executeFunction(QWidget *parent, const std::string &code, std::string &executeMsg,
                     int bufferSize)
{
    executeMsg.clear();
    // One page per function: an open one comes forward instead of a second.
    if (keystone::BringBusinessFormForward(code))
        return true;
    // A page the function opens carries its code.
    const keystone::OpeningFunction opening(code);
    // An installed executor decides the result alone, and no buffer is allocated.
    if (executor())
        return executor()(parent, code, executeMsg);
    // Runbook's ExecuteFunc with a cross-module buffer; on false its parameter string holds
    // ExecuteMsg. The buffer is freed in every case.
    char *buffer = fnd::getMem(bufferSize);
    bool ok = false;
    // ran is false when guarded caught an error. The result is true only when the call both ran
    // and reported success; an error gives false with executeMsg possibly empty.
    const bool ran = guarded(
        "executeFunction",
        [&] {
            ok = runbook::ExecuteFunc(parent, code, &buffer);
            if (!ok && buffer)
                executeMsg = fnd::getParam(ReadParamBuffer(buffer), "ExecuteMsg");
        },
        NoticeKind::Logged);
    fnd::freeMem(buffer);
    return ran && ok;
}

// The record is looked up by recordCode. A missing record, a missing function, or a function that
// is hidden or disabled all give the same message without running anything. Otherwise the default
// buffer size is used.
bool runTreeFunction(QWidget *parent, const std::string &recordCode, const std::string &code,
                     std::string &message)
{
    message.clear();
    TFuncConfig *f = findMenuFunction(state::findSubApp(recordCode), code);
    // The operator's rights: a hidden or disabled function never runs.
    if (!f || !f->VISIBLE || !f->ENABLE) {
        message = "功能[" + code + "]不可用，操作员没有使用这项功能的权限！";
        return false;
    }
    return executeFunction(parent, code, message);
}

// m_isBase holds only when info is the base application itself; a null info gives false.
TAppTreeMenu::TAppTreeMenu(TSubAppInfo *info, QWidget *viewForm, TreeLookup lookup)
    : m_info(info)
    , m_viewForm(viewForm)
    , m_lookup(std::move(lookup))
    , m_isBase(info && info->SUBAPPCODE == baseAppCode())
{}

TAppTreeMenu::~TAppTreeMenu() = default;

// The base tree's positions come from this record when it is the base application, and otherwise
// from the main frame's record.
TSubAppInfo *TAppTreeMenu::baseRecord() const
{
    return m_isBase ? m_info : state::mainFrameInfo();
}

// Without a lookup every tree is null, so the models stay unbound and refresh does nothing.
TVirtualStringTree *TAppTreeMenu::treeOf(const std::string &code) const
{
    return m_lookup ? m_lookup(code) : nullptr;
}

void TAppTreeMenu::readjustBar()
{
    if (onReadjust)
        onReadjust();
}

// The views are cleared first, so they stop showing nodes of the models about to be destroyed.
void TAppTreeMenu::recreateModels()
{
    if (TVirtualStringTree *t = treeOf(baseAppCode()))
        t->Clear();
    if (!m_isBase && m_info) {
        if (TVirtualStringTree *t = treeOf(m_info->SUBAPPCODE))
            t->Clear();
    }
    // The old models go before the new ones are made. Each destructor's unbind clears every
    // callback on its tree, so an old model destroyed after the new bind would strip the new
    // model's callbacks.
    m_baseModel.reset();
    m_subModel.reset();
    m_baseModel = std::make_unique<TMVCTree>(m_viewForm);
    m_baseModel->bind(treeOf(baseAppCode()));
    if (!m_isBase && m_info) {
        m_subModel = std::make_unique<TMVCTree>(m_viewForm);
        m_subModel->bind(treeOf(m_info->SUBAPPCODE));
    }
    // Each bound tree's expand and collapse callbacks are wrapped so that the model updates its
    // image first and the bar then readjusts its groups. New models always bind fresh callbacks,
    // so the wrappers never stack.
    auto readjust = [this](TVirtualStringTree *, VirtualNode *) { readjustBar(); };
    for (TMVCTree *m : {m_baseModel.get(), m_subModel.get()}) {
        if (m && m->tree()) {
            auto expanded = m->tree()->OnExpanded;
            auto collapsed = m->tree()->OnCollapsed;
            m->tree()->OnExpanded = [expanded, readjust](TVirtualStringTree *t, VirtualNode *n) {
                expanded(t, n);
                readjust(t, n);
            };
            m->tree()->OnCollapsed = [collapsed, readjust](TVirtualStringTree *t, VirtualNode *n) {
                collapsed(t, n);
                readjust(t, n);
            };
        }
    }
}

// A position whose CODE contains the non-function marker always becomes a folder, whatever
// function entries exist. Any other position becomes a leaf only when a visible MENU function with
// its code exists. A position that yields no node returns null and gets no children.
TMVCNode *TAppTreeMenu::makeNode(TMenuPosition *pos, TSubAppInfo *record, TMVCNode *parent,
                                 bool secondLookup)
{
    auto place = [&](bool folder, const std::string &caption, const std::string &recordCode) {
        TMVCNode *n = parent->addChild();
        n->caption = caption;
        n->code = pos->CODE;
        n->folder = folder;
        n->recordCode = recordCode;
        n->imageIndex = folder ? 0 : 2;
        return n;
    };
    if (pos->CODE.find(kNonFunctionMenuCode) != std::string::npos)
        return place(true, pos->DISPLAYNAME, record ? record->SUBAPPCODE : std::string());
    // The caption is the position's DISPLAYNAME, or the function's DISPLAY when that is empty. rec
    // is only dereferenced when a function was found, so a null rec safely gives null.
    auto leafFrom = [&](TSubAppInfo *rec) -> TMVCNode * {
        TFuncConfig *f = findMenuFunction(rec, pos->CODE);
        if (f && f->VISIBLE)
            return place(false, pos->DISPLAYNAME.empty() ? f->DISPLAY : pos->DISPLAYNAME,
                         rec->SUBAPPCODE);
        return nullptr;
    };
    if (TMVCNode *n = leafFrom(record))
        return n;
    // Base-tree positions in a non-base menu may name the sub-application's functions, so that
    // record is tried second.
    if (secondLookup && !m_isBase)
        return leafFrom(m_info);
    return nullptr;
}

// For Sub the candidates are the sub-application's positions. For Base in the base menu they are
// its own positions. For Base in a non-base menu they are the base record's positions followed by
// the sub-application's, whatever rebuild says. With rebuild, the first two cases return the lists
// placed by the last full build.
std::vector<TMenuPosition *> TAppTreeMenu::candidates(Which which, bool rebuild) const
{
    std::vector<TMenuPosition *> list;
    auto append = [&list](TSubAppInfo *rec) {
        if (rec)
            for (auto &p : rec->MenuPositions)
                list.push_back(p.get());
    };
    if (which == Which::Sub) {
        if (rebuild)
            return m_placedSub;
        append(m_info);
    } else if (m_isBase) {
        if (rebuild)
            return m_placedBase;
        append(m_info);
    } else {
        append(baseRecord());
        append(m_info);
    }
    return list;
}

// Depth-first. Placed is set even when makeNode gives null, so a position is tried at most once
// per build. Only positions that made a node are recorded and searched for children. For example,
// a position whose PARENT equals A's code lands under A.
void TAppTreeMenu::addChildren(TMVCNode *node, Which which)
{
    for (TMenuPosition *pos : candidates(which, false)) {
        if (pos->Placed || pos->PARENT != node->code)
            continue;
        TSubAppInfo *record = which == Which::Sub ? m_info : baseRecord();
        TMVCNode *child = makeNode(pos, record, node, which == Which::Base);
        pos->Placed = true;
        if (child) {
            (which == Which::Sub ? m_placedSub : m_placedBase).push_back(pos);
            addChildren(child, which);
        }
    }
}

// This uses Shown instead of Placed and records nothing, so the placed lists stay those of the
// last full build.
void TAppTreeMenu::addShownChildren(TMVCNode *node, Which which)
{
    for (TMenuPosition *pos : candidates(which, true)) {
        if (!pos->Shown || pos->PARENT != node->code)
            continue;
        TSubAppInfo *record = which == Which::Sub ? m_info : baseRecord();
        if (TMVCNode *child = makeNode(pos, record, node, which == Which::Base))
            addShownChildren(child, which);
    }
}

// The Placed flags persist from earlier builds, so they are reset on both records before anything
// is placed.
void TAppTreeMenu::fullBuild()
{
    TSubAppInfo *base = baseRecord();
    for (TSubAppInfo *rec : {base, m_info}) {
        if (rec)
            for (auto &p : rec->MenuPositions)
                p->Placed = false;
    }
    recreateModels();
    m_placedBase.clear();
    m_placedSub.clear();
    // Base roots come only from the base record. Their children may come from either record, and
    // those are marked Placed.
    if (base) {
        for (auto &p : base->MenuPositions) {
            TMenuPosition *pos = p.get();
            if (pos->Placed || !isTopLevelParent(pos->PARENT))
                continue;
            if (TMVCNode *n = makeNode(pos, base, m_baseModel->root(), false)) {
                m_placedBase.push_back(pos);
                pos->Placed = true;
                addChildren(n, Which::Base);
            }
        }
    }
    m_baseModel->refresh();
    // The base menu, or a menu without a record, has no sub tree.
    if (m_isBase || !m_info) {
        readjustBar();
        return;
    }
    // Only the base menu code makes a sub root. Positions that the base tree already placed are
    // skipped.
    for (auto &p : m_info->MenuPositions) {
        TMenuPosition *pos = p.get();
        if (pos->Placed || pos->PARENT != kBaseMenuCode)
            continue;
        if (TMVCNode *n = makeNode(pos, m_info, m_subModel->root(), false)) {
            m_placedSub.push_back(pos);
            pos->Placed = true;
            addChildren(n, Which::Sub);
        }
    }
    m_subModel->refresh();
    readjustBar();
}

// An error in any item abandons the remaining items and the rebuild.
void TAppTreeMenu::visibilityUpdate(const std::string &text)
{
    // Any error ends the update.
    guarded(
        "TAppTreeMenu::visibilityUpdate", [&] { applyVisibility(text); }, NoticeKind::Logged);
}

// The text is of the form "code=value;code=value". For example, "B01=0;X=true" hides the placed
// position B01 and shows X. An item without '=' or with an empty code is skipped. A code that
// begins with the base application's code goes to the base tree.
void TAppTreeMenu::applyVisibility(const std::string &text)
{
    std::vector<std::string> items;
    SplitText(text, items, ';');
    bool touched = false;
    const std::string &baseCode = baseAppCode();
    for (const std::string &item : items) {
        auto eq = item.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        std::string code = item.substr(0, eq);
        std::string value = item.substr(eq + 1);
        // Only "1" or "true" in any letter case shows a position; any other value hides it.
        bool shown = value == "1" || text::lowerAscii(value) == "true";
        bool toBase = code.compare(0, baseCode.size(), baseCode) == 0;
        TMVCTree *model = toBase ? m_baseModel.get() : m_subModel.get();
        if (!model)
            continue;
        // An item counts as touching the model even when no placed position matches it, so it
        // still causes a rebuild.
        touched = true;
        for (TMenuPosition *pos : toBase ? m_placedBase : m_placedSub) {
            if (pos->CODE == code) {
                pos->Shown = shown;
                break;
            }
        }
    }
    // Nothing is rebuilt when no item reached an existing model.
    if (!touched)
        return;
    // The rebuild starts only from positions placed by the last full build that are still shown. A
    // hidden position hides its whole branch.
    recreateModels();
    TSubAppInfo *base = baseRecord();
    for (TMenuPosition *pos : m_placedBase) {
        if (!pos->Shown || !isTopLevelParent(pos->PARENT))
            continue;
        if (TMVCNode *n = makeNode(pos, base, m_baseModel->root(), false))
            addShownChildren(n, Which::Base);
    }
    m_baseModel->refresh();
    if (m_subModel) {
        for (TMenuPosition *pos : m_placedSub) {
            if (!pos->Shown || !isTopLevelParent(pos->PARENT))
                continue;
            if (TMVCNode *n = makeNode(pos, m_info, m_subModel->root(), false))
                addShownChildren(n, Which::Sub);
        }
        m_subModel->refresh();
    }
    readjustBar();
}

} // namespace qelv::shell

namespace qelv::shell {

// Null when the model is unbound, or when the bound view has been destroyed (QPointer).
framewell::TVirtualStringTree *TMVCTree::tree() const
{
    return m_tree;
}

} // namespace qelv::shell
