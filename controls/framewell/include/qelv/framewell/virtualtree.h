#pragma once

#include "qelv/framewell/global.h"
#include "qelv/veltra/imagelist.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <QTreeView>

#include <functional>
#include <memory>
#include <vector>

namespace qelv::framewell {

class TVirtualStringTree;

// One node of a TVirtualStringTree. Nodes are created when their parent's child count becomes
// known and initialised (OnInitNode) before the view first needs them; the owner keeps its own
// record in `data`. Node pointers stay valid until the tree is cleared or the parent's children
// are re-initialised.
struct FRAMEWELL_EXPORT VirtualNode
{
    VirtualNode *parent = nullptr; // nullptr for the invisible root
    int index = 0;                 // position among all siblings, hidden ones included
    void *data = nullptr;
    bool hidden = false;
    bool hasChildren = false;
    bool expanded = false;
    bool initialised = false;
    bool childrenInitialised = false;
    int childCount = 0; // known child count (set on child initialisation or by setChildCount)
    std::vector<std::unique_ptr<VirtualNode>> children;
};

// Flags a node-initialisation handler may set on a fresh node.
struct VirtualInitStates
{
    bool hasChildren = false;
    bool hidden = false;
};

// Item model over the lazily filled nodes of one TVirtualStringTree. Hidden nodes are not rows.
class FRAMEWELL_EXPORT VirtualTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit VirtualTreeModel(TVirtualStringTree *tree);
    ~VirtualTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    VirtualNode *root() const { return m_root.get(); }
    VirtualNode *nodeOf(const QModelIndex &index) const;
    QModelIndex indexOf(VirtualNode *node) const; // invalid for the root and hidden nodes

    void SetRootNodeCount(int count);
    void clear();
    void initChildren(VirtualNode *node) const; // makes and initialises the children once
    void reinitNode(VirtualNode *node);         // forgets children and initialises them again
    void setHidden(VirtualNode *node, bool hidden);
    void nodeChanged(VirtualNode *node);
    int visibleRow(VirtualNode *node) const; // row among non-hidden siblings, -1 when hidden

private:
    void initNode(VirtualNode *node) const;
    void resetChildren(VirtualNode *node, int count) const;

    TVirtualStringTree *m_tree;
    std::unique_ptr<VirtualNode> m_root;
};

// Tree view over lazily filled nodes: the owner sets a root count and answers the handlers
// (node and child initialisation, text, image index); the view asks for what it shows. The tree
// inside each group of the tree-group bar and the shell's function trees are of this class.
class FRAMEWELL_EXPORT TVirtualStringTree : public QTreeView
{
    Q_OBJECT
public:
    enum class TScrollBarMode { sbmRegular, sbmFlat };

    explicit TVirtualStringTree(QWidget *parent = nullptr);
    ~TVirtualStringTree() override;

    // Handlers; each gets the tree first.
    std::function<void(TVirtualStringTree *, VirtualNode *parent, VirtualNode *node,
                       VirtualInitStates &states)>
        OnInitNode;
    std::function<void(TVirtualStringTree *, VirtualNode *node, int &childCount)> OnInitChildren;
    std::function<void(TVirtualStringTree *, VirtualNode *node, int column, QString &text)> OnGetText;
    std::function<void(TVirtualStringTree *, VirtualNode *node, int &imageIndex)> OnGetImageIndex;
    std::function<void(TVirtualStringTree *)> OnClick;
    std::function<void(TVirtualStringTree *, VirtualNode *node)> OnExpanded;
    std::function<void(TVirtualStringTree *, VirtualNode *node)> OnCollapsed;

    VirtualTreeModel *virtualModel() const { return m_model; }
    VirtualNode *rootNode() const { return m_model->root(); }

    int RootNodeCount() const;
    void SetRootNodeCount(int count);
    void Clear(); // root count 0, every node freed

    // Number of nodes a user can see when scrolling: not hidden, every ancestor expanded.
    int VisibleCount() const;
    int DefaultNodeHeight() const { return m_defaultNodeHeight; }
    void SetDefaultNodeHeight(int height);

    TScrollBarMode ScrollBarMode() const { return m_scrollBarMode; }
    void SetScrollBarMode(TScrollBarMode mode) { m_scrollBarMode = mode; }
    void setBorderVisible(bool visible);
    void SetColor(const QColor &color);
    QColor Color() const { return m_color; }
    // Selection colours when the tree has the focus and when it has not.
    void setSelectionColors(const QColor &focused, const QColor &unfocused);

    // Images by index; an index outside the list shows no image.
    void SetImages(veltra::TCustomImageList *images);
    veltra::TCustomImageList *Images() const { return m_images; }

    // Node operations.
    void setNodeHidden(VirtualNode *node, bool hidden);
    void setNodeExpanded(VirtualNode *node, bool expanded);
    void ReinitNode(VirtualNode *node); // re-initialise the node's children
    void InvalidateNode(VirtualNode *node);
    VirtualNode *GetFirstSelected() const;
    void selectNode(VirtualNode *node);
    VirtualNode *nodeAtRow(int visibleIndex) const; // nth node a user sees, from the top

private:
    void onExpanded(const QModelIndex &index);
    void onCollapsed(const QModelIndex &index);
    void onClicked(const QModelIndex &index);

    VirtualTreeModel *m_model;
    int m_defaultNodeHeight = 18;
    TScrollBarMode m_scrollBarMode = TScrollBarMode::sbmRegular;
    QColor m_color = Qt::white;
    QPointer<veltra::TCustomImageList> m_images;
};

} // namespace qelv::framewell
