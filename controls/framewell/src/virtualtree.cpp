/*
 * A Qt item model and tree view that build nodes lazily through callbacks on the view. The model
 * asks OnInitNode for a node's child and hidden flags the first time it creates that node, and
 * asks OnInitChildren for a child count the first time the view needs that node's rows.
 * VirtualTreeModel owns a VirtualNode tree under an invisible root and maps rows to nodes by
 * counting only non-hidden siblings, so a row is a node's position among its visible siblings, not
 * its index. TVirtualStringTree installs the model, keeps each node's expanded flag in step with
 * the view's signals, and forwards text, image and click requests to its callbacks. Hiding,
 * reinitialising and changing the root count go through the model so that views receive the
 * matching row signals.
 */
#include "qelv/framewell/virtualtree.h"

#include <QHeaderView>
#include <QStyledItemDelegate>

namespace qelv::framewell {

namespace {

// Every row is exactly the tree's default node height.
class FixedHeightDelegate : public QStyledItemDelegate
{
public:
    // Parented to the tree, so Qt deletes the delegate together with the tree.
    explicit FixedHeightDelegate(TVirtualStringTree *tree)
        : QStyledItemDelegate(tree)
        , m_tree(tree)
    {}
    // Keeps the style's width but replaces the height with DefaultNodeHeight, read on every call.
    // A changed height therefore shows at the next layout, which SetDefaultNodeHeight schedules.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(m_tree->DefaultNodeHeight());
        return size;
    }

private:
    TVirtualStringTree *m_tree;
};

} // namespace

// The root starts with both of its init flags set and no children, so initChildren never asks
// OnInitChildren about it. Top-level rows come only from SetRootNodeCount.
VirtualTreeModel::VirtualTreeModel(TVirtualStringTree *tree)
    : QAbstractItemModel(tree)
    , m_tree(tree)
    , m_root(std::make_unique<VirtualNode>())
{
    m_root->initialised = true;
    m_root->hasChildren = true;
    m_root->childrenInitialised = true;
}

VirtualTreeModel::~VirtualTreeModel() = default;

// An invalid index stands for the root. A valid one carries the node pointer that createIndex
// stored in it.
VirtualNode *VirtualTreeModel::nodeOf(const QModelIndex &index) const
{
    if (!index.isValid())
        return m_root.get();
    return static_cast<VirtualNode *>(index.internalPointer());
}

// Counts the non-hidden siblings ahead of the node. For siblings A, B (hidden) and C, C gets row
// 1. A null node, the root (which has no parent) and a hidden node give -1.
int VirtualTreeModel::visibleRow(VirtualNode *node) const
{
    if (!node || !node->parent || node->hidden)
        return -1;
    int row = 0;
    for (const auto &sibling : node->parent->children) {
        if (sibling.get() == node)
            return row;
        if (!sibling->hidden)
            ++row;
    }
    return -1;
}

// Gives a column 0 index, or an invalid index when visibleRow rejects the node.
QModelIndex VirtualTreeModel::indexOf(VirtualNode *node) const
{
    const int row = visibleRow(node);
    if (row < 0)
        return {};
    return createIndex(row, 0, node);
}

// Runs OnInitNode at most once until reinitNode clears the flag. Children of the root are reported
// with a null parent. The node's flags are replaced by whatever the callback leaves in states, so
// without a callback they take VirtualInitStates' defaults.
void VirtualTreeModel::initNode(VirtualNode *node) const
{
    if (node->initialised)
        return;
    node->initialised = true;
    VirtualInitStates states;
    if (m_tree->OnInitNode) {
        m_tree->OnInitNode(m_tree, node->parent == m_root.get() ? nullptr : node->parent, node,
                           states);
    }
    node->hasChildren = states.hasChildren;
    node->hidden = states.hidden;
}

// Discards any existing children and builds count fresh nodes, each recording its position in
// index. A negative count builds none. Every child is initialised at once, so its hidden flag is
// known before rows are counted.
void VirtualTreeModel::resetChildren(VirtualNode *node, int count) const
{
    node->children.clear();
    node->childCount = std::max(0, count);
    node->children.reserve(static_cast<size_t>(node->childCount));
    for (int i = 0; i < node->childCount; ++i) {
        auto child = std::make_unique<VirtualNode>();
        child->parent = node;
        child->index = i;
        node->children.push_back(std::move(child));
    }
    for (auto &child : node->children)
        initNode(child.get());
}

// Asks for a count only when the node reports children. Otherwise, or when there is no callback,
// the node ends with zero children. The flag is set first, so the callback runs once per node
// until reinitNode clears it.
void VirtualTreeModel::initChildren(VirtualNode *node) const
{
    if (node->childrenInitialised)
        return;
    node->childrenInitialised = true;
    int count = 0;
    if (node->hasChildren && m_tree->OnInitChildren)
        m_tree->OnInitChildren(m_tree, node, count);
    resetChildren(node, count);
}

// Walks the children, skipping hidden ones, until it reaches the row-th visible child. With
// children A (hidden), B and C, row 1 gives C, and a row past the end gives an invalid index. The
// first request for any row builds all children of that parent.
QModelIndex VirtualTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= columnCount(parent))
        return {};
    VirtualNode *node = nodeOf(parent);
    initChildren(node);
    int visible = 0;
    for (const auto &child : node->children) {
        if (child->hidden)
            continue;
        if (visible == row)
            return createIndex(row, column, child.get());
        ++visible;
    }
    return {};
}

// Top-level nodes belong to the invisible root, which Qt represents as an invalid parent index.
QModelIndex VirtualTreeModel::parent(const QModelIndex &child) const
{
    VirtualNode *node = nodeOf(child);
    if (!node || node == m_root.get() || node->parent == m_root.get())
        return {};
    return indexOf(node->parent);
}

// Only column 0 has children. A non-root node whose hasChildren is false answers zero without
// building children, so OnInitChildren is not called for it.
int VirtualTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    VirtualNode *node = nodeOf(parent);
    if (node != m_root.get() && !node->hasChildren)
        return 0;
    initChildren(node);
    int visible = 0;
    for (const auto &child : node->children)
        visible += child->hidden ? 0 : 1;
    return visible;
}

int VirtualTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

// For the root this uses childCount, which includes hidden children. For other nodes it uses the
// flag from OnInitNode, so the view can show an expander before OnInitChildren has been asked.
bool VirtualTreeModel::hasChildren(const QModelIndex &parent) const
{
    VirtualNode *node = nodeOf(parent);
    if (node == m_root.get())
        return node->childCount > 0;
    return node->hasChildren;
}

// Text and the column 0 icon come from the callbacks on every request, and nothing is cached. An
// image index of -1, or one outside the list's range, gives no icon.
QVariant VirtualTreeModel::data(const QModelIndex &index, int role) const
{
    VirtualNode *node = nodeOf(index);
    if (!index.isValid() || !node)
        return {};
    if (role == Qt::DisplayRole) {
        QString text;
        if (m_tree->OnGetText)
            m_tree->OnGetText(m_tree, node, index.column(), text);
        return text;
    }
    if (role == Qt::DecorationRole && index.column() == 0) {
        int image = -1;
        if (m_tree->OnGetImageIndex)
            m_tree->OnGetImageIndex(m_tree, node, image);
        if (veltra::TCustomImageList *images = m_tree->Images();
            images && image >= 0 && image < images->Count())
            return images->Image(image);
    }
    return {};
}

// Performs a full model reset. Every existing node, including its expanded state, is dropped, and
// count new top-level nodes are initialised straight away.
void VirtualTreeModel::SetRootNodeCount(int count)
{
    beginResetModel();
    m_root->childrenInitialised = true;
    resetChildren(m_root.get(), count);
    endResetModel();
}

void VirtualTreeModel::clear()
{
    SetRootNodeCount(0);
}

// A null node or the root rebuilds the whole tree with the same root count. Otherwise the node's
// rows are removed, its flags are cleared and OnInitNode runs again. If the node is then visible,
// expanded and has children, its children are rebuilt and announced as inserted rows.
void VirtualTreeModel::reinitNode(VirtualNode *node)
{
    if (!node || node == m_root.get()) {
        SetRootNodeCount(m_root->childCount);
        return;
    }
    const QModelIndex index = indexOf(node);
    // Rows are counted only when children were already built, so removal never triggers
    // OnInitChildren just to learn how many rows there are.
    const int oldRows = node->childrenInitialised ? rowCount(index) : 0;
    if (index.isValid() && oldRows > 0)
        beginRemoveRows(index, 0, oldRows - 1);
    node->children.clear();
    node->childCount = 0;
    node->childrenInitialised = false;
    node->initialised = false;
    initNode(node);
    if (index.isValid() && oldRows > 0)
        endRemoveRows();
    if (!node->hidden && node->expanded && node->hasChildren) {
        initChildren(node);
        const int rows = rowCount(index);
        if (index.isValid() && rows > 0) {
            beginInsertRows(index, 0, rows - 1);
            endInsertRows();
        }
    }
    // Repaints the node's own row, since its text or icon may have changed after the new init.
    nodeChanged(node);
}

void VirtualTreeModel::setHidden(VirtualNode *node, bool hidden)
{
    // Nodes under a parent whose children are unbuilt, or whose parent has no index, have no rows
    // in any view. For them, only the flag changes.
    if (!node || node == m_root.get() || node->hidden == hidden)
        return;
    VirtualNode *parentNode = node->parent;
    const bool shown = parentNode->childrenInitialised;
    const QModelIndex parentIndex = parentNode == m_root.get() ? QModelIndex()
                                                               : indexOf(parentNode);
    const bool parentInModel = parentNode == m_root.get() || parentIndex.isValid();
    if (!shown || !parentInModel) {
        node->hidden = hidden;
        return;
    }
    if (hidden) {
        // The row must be taken while the node is still visible, because visibleRow returns -1 for
        // a hidden node.
        const int row = visibleRow(node);
        beginRemoveRows(parentIndex, row, row);
        node->hidden = true;
        endRemoveRows();
    } else {
        // Clears the flag briefly to find the row the node will occupy, then restores it so the
        // model still lacks that row when beginInsertRows runs. The flag is cleared for good
        // between begin and end.
        node->hidden = false;
        const int row = visibleRow(node);
        node->hidden = true;
        beginInsertRows(parentIndex, row, row);
        node->hidden = false;
        endInsertRows();
    }
}

void VirtualTreeModel::nodeChanged(VirtualNode *node)
{
    const QModelIndex index = indexOf(node);
    if (index.isValid())
        emit dataChanged(index, index);
}

// Builds a single-column view with one selected row at a time and no editing or header. The three
// signal connections keep node->expanded in step with the view and route clicks to OnClick.
TVirtualStringTree::TVirtualStringTree(QWidget *parent)
    : QTreeView(parent)
    , m_model(new VirtualTreeModel(this))
{
    setModel(m_model);
    setItemDelegate(new FixedHeightDelegate(this));
    setUniformRowHeights(true);
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    header()->setStretchLastSection(false);
    // Applies the default colour to the palette once, at construction.
    SetColor(m_color);
    connect(this, &QTreeView::expanded, this, &TVirtualStringTree::onExpanded);
    connect(this, &QTreeView::collapsed, this, &TVirtualStringTree::onCollapsed);
    connect(this, &QTreeView::clicked, this, &TVirtualStringTree::onClicked);
}

TVirtualStringTree::~TVirtualStringTree() = default;

int TVirtualStringTree::RootNodeCount() const
{
    return m_model->root()->childCount;
}

void TVirtualStringTree::SetRootNodeCount(int count)
{
    m_model->SetRootNodeCount(count);
}

void TVirtualStringTree::Clear()
{
    m_model->clear();
}

// Counts visible nodes depth first and descends only into expanded nodes that have children. Since
// children are built along the way, counting can call OnInitChildren.
static int countVisible(const VirtualTreeModel *model, VirtualNode *node)
{
    model->initChildren(node);
    int count = 0;
    for (const auto &child : node->children) {
        if (child->hidden)
            continue;
        ++count;
        if (child->expanded && child->hasChildren)
            count += countVisible(model, child.get());
    }
    return count;
}

int TVirtualStringTree::VisibleCount() const
{
    return countVisible(m_model, m_model->root());
}

// Non-positive or unchanged heights are ignored. A real change schedules a relayout so the
// delegate's size hints are read again.
void TVirtualStringTree::SetDefaultNodeHeight(int height)
{
    if (height == m_defaultNodeHeight || height <= 0)
        return;
    m_defaultNodeHeight = height;
    scheduleDelayedItemsLayout();
}

void TVirtualStringTree::setBorderVisible(bool visible)
{
    setFrameShape(visible ? QFrame::StyledPanel : QFrame::NoFrame);
}

void TVirtualStringTree::SetColor(const QColor &color)
{
    // Sets both Base and Window, so the item area and the surrounding background take the same
    // colour.
    m_color = color;
    QPalette pal = palette();
    pal.setColor(QPalette::Base, color);
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
    viewport()->update();
}

void TVirtualStringTree::setSelectionColors(const QColor &focused, const QColor &unfocused)
{
    // The selected text stays readable on either colour: black on a light one, white on a dark.
    const auto textOn = [](const QColor &c) {
        // For example, a colour with lightness 200 gets black text and one with lightness 100 gets
        // white.
        return c.lightness() > 150 ? QColor(Qt::black) : QColor(Qt::white);
    };
    QPalette pal = palette();
    pal.setColor(QPalette::Active, QPalette::Highlight, focused);
    pal.setColor(QPalette::Active, QPalette::HighlightedText, textOn(focused));
    pal.setColor(QPalette::Inactive, QPalette::Highlight, unfocused);
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, textOn(unfocused));
    setPalette(pal);
}

void TVirtualStringTree::SetImages(veltra::TCustomImageList *images)
{
    // Cuts every connection from the old list to this tree, so the old list's changes no longer
    // repaint it. A null list leaves the icon size as it was.
    if (m_images)
        disconnect(m_images, nullptr, this, nullptr);
    m_images = images;
    if (images) {
        // Repaints whenever the list's images change. The icon size follows the list's image size.
        connect(images, &veltra::TCustomImageList::Change, this, [this] { viewport()->update(); });
        setIconSize(QSize(images->Width(), images->Height()));
    }
    viewport()->update();
}

void TVirtualStringTree::setNodeHidden(VirtualNode *node, bool hidden)
{
    m_model->setHidden(node, hidden);
}

void TVirtualStringTree::setNodeExpanded(VirtualNode *node, bool expanded)
{
    // When the node has a row whose view state differs, the view is told to expand or collapse it,
    // and onExpanded or onCollapsed then update the node and fire the callback. Otherwise only the
    // node's own flag changes and the callback fires here, which covers nodes with no index.
    if (!node || node == m_model->root())
        return;
    const QModelIndex index = m_model->indexOf(node);
    if (index.isValid() && isExpanded(index) != expanded) {
        setExpanded(index, expanded); // the view's signal updates the node
        return;
    }
    if (node->expanded == expanded)
        return;
    node->expanded = expanded;
    if (expanded && OnExpanded)
        OnExpanded(this, node);
    else if (!expanded && OnCollapsed)
        OnCollapsed(this, node);
}

void TVirtualStringTree::ReinitNode(VirtualNode *node)
{
    m_model->reinitNode(node);
}

void TVirtualStringTree::InvalidateNode(VirtualNode *node)
{
    m_model->nodeChanged(node);
}

VirtualNode *TVirtualStringTree::GetFirstSelected() const
{
    // Returns the node of the first selected row, or null when nothing is selected or there is no
    // selection model.
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows()
                                                  : QModelIndexList();
    if (rows.isEmpty())
        return nullptr;
    return m_model->nodeOf(rows.first());
}

void TVirtualStringTree::selectNode(VirtualNode *node)
{
    const QModelIndex index = m_model->indexOf(node);
    if (index.isValid())
        setCurrentIndex(index);
}

// n is shared by reference across the recursion and drops by one for each visible node in display
// order, so the node met when n is zero sits at that display row. With A expanded to A1 and A2,
// followed by B, n = 3 steps through A, A1 and A2 and returns B.
static VirtualNode *nthVisible(const VirtualTreeModel *model, VirtualNode *node, int &n)
{
    model->initChildren(node);
    for (const auto &child : node->children) {
        if (child->hidden)
            continue;
        if (n == 0)
            return child.get();
        --n;
        if (child->expanded && child->hasChildren) {
            if (VirtualNode *found = nthVisible(model, child.get(), n))
                return found;
        }
    }
    return nullptr;
}

// A negative row gives null. A row past the end gives null after the whole visible tree has been
// walked.
VirtualNode *TVirtualStringTree::nodeAtRow(int visibleIndex) const
{
    if (visibleIndex < 0)
        return nullptr;
    return nthVisible(m_model, m_model->root(), visibleIndex);
}

void TVirtualStringTree::onExpanded(const QModelIndex &index)
{
    VirtualNode *node = m_model->nodeOf(index);
    // Fires OnExpanded only when the node's flag actually changes.
    if (!node || node->expanded)
        return;
    node->expanded = true;
    if (OnExpanded)
        OnExpanded(this, node);
}

void TVirtualStringTree::onCollapsed(const QModelIndex &index)
{
    VirtualNode *node = m_model->nodeOf(index);
    // Fires OnCollapsed only when the node's flag actually changes.
    if (!node || !node->expanded)
        return;
    node->expanded = false;
    if (OnCollapsed)
        OnCollapsed(this, node);
}

void TVirtualStringTree::onClicked(const QModelIndex &)
{
    if (OnClick)
        OnClick(this);
}

} // namespace qelv::framewell
