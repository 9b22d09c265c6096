/*
 * Checks TVirtualStringTree, a tree that gets its nodes from its owner through callbacks and shows
 * them through a Qt item model and view. Model answers those callbacks from a map of child counts
 * keyed by dotted index paths and marks listed paths hidden. It also logs init, expanded and
 * collapsed events, so tests can see when nodes are initialised. The tests cover lazy
 * initialisation, visible counts under hiding, expanding and reinitialising, selection colours
 * with and without focus, and row geometry with click selection.
 */
#include "qelv/framewell/virtualtree.h"

#include "qtenv.h"

#include <QTest>

#include <map>
#include <string>
#include <vector>

using namespace qelv::framewell;

namespace {

// The owner's model: a node per path, e.g. "" for the root, "1" and "1.0" below it.
struct Model
{
    // The root ("") has three children, node "1" has two and "1.0" has one; every other path has
    // none.
    std::map<std::string, int> children = {{"", 3}, {"1", 2}, {"1.0", 1}};
    // Root 2 starts hidden.
    std::vector<std::string> hidden = {"2"};
    std::vector<std::string> log;

    // Walks up to the root, which has no parent and so adds nothing; node 0 under root 1 gives
    // "1.0".
    static std::string path(VirtualNode *node)
    {
        std::string p;
        for (; node && node->parent; node = node->parent)
            p = std::to_string(node->index) + (p.empty() ? "" : "." + p);
        return p;
    }

    void bind(TVirtualStringTree &tree)
    {
        tree.OnInitNode = [this](TVirtualStringTree *, VirtualNode *, VirtualNode *node,
                                 VirtualInitStates &states) {
            const std::string p = path(node);
            log.push_back("init " + p);
            // hasChildren comes from the map and hidden from the list; data points back at the
            // model so a test can check it was stored.
            states.hasChildren = children.count(p) > 0;
            states.hidden = std::find(hidden.begin(), hidden.end(), p) != hidden.end();
            node->data = this;
        };
        tree.OnInitChildren = [this](TVirtualStringTree *, VirtualNode *node, int &count) {
            // operator[] gives 0 for a path not in the map, adding the path as it does so.
            count = children[path(node)];
        };
        tree.OnGetText = [](TVirtualStringTree *, VirtualNode *node, int, QString &text) {
            text = QString::fromStdString("node " + path(node));
        };
        tree.OnExpanded = [this](TVirtualStringTree *, VirtualNode *n) {
            log.push_back("expanded " + path(n));
        };
        tree.OnCollapsed = [this](TVirtualStringTree *, VirtualNode *n) {
            log.push_back("collapsed " + path(n));
        };
    }
};

} // namespace

TEST(VirtualTree, LazyNodesVisibleCountAndExpansion)
{
    TVirtualStringTree tree;
    Model model;
    model.bind(tree);
    tree.SetRootNodeCount(3);
    EXPECT_EQ(tree.RootNodeCount(), 3);
    // Roots are initialised on first need, their children only when expanded.
    EXPECT_EQ(tree.VisibleCount(), 2); // root 2 is hidden
    EXPECT_EQ(model.log, (std::vector<std::string>{"init 0", "init 1", "init 2"}));
    EXPECT_EQ(tree.virtualModel()->rowCount(), 2);

    // children[1] is root 1, the one with children; its own children are not yet initialised.
    VirtualNode *folder = tree.rootNode()->children[1].get();
    EXPECT_TRUE(folder->hasChildren);
    EXPECT_EQ(folder->data, &model);
    EXPECT_FALSE(folder->childrenInitialised);
    tree.setNodeExpanded(folder, true);
    EXPECT_TRUE(folder->expanded);
    // Visible rows are 0, 1, 1.0 and 1.1, so 4, and row 2 is 1.0.
    EXPECT_EQ(tree.VisibleCount(), 4);
    EXPECT_NE(std::find(model.log.begin(), model.log.end(), "expanded 1"), model.log.end());
    EXPECT_EQ(tree.nodeAtRow(2)->index, 0);
    EXPECT_EQ(tree.nodeAtRow(2)->parent, folder);

    // Hiding 1.0 leaves 3 visible.
    tree.setNodeHidden(folder->children[0].get(), true);
    EXPECT_EQ(tree.VisibleCount(), 3);
    tree.setNodeExpanded(folder, false);
    EXPECT_EQ(model.log.back(), "collapsed 1");
    // Collapsing hides both children of 1: 2 left.
    EXPECT_EQ(tree.VisibleCount(), 2);

    // A node whose children changed is initialised again; the view follows.
    model.children["1"] = 3;
    tree.setNodeExpanded(folder, true);
    tree.ReinitNode(folder);
    EXPECT_EQ(folder->childCount, 3);
    // 2 roots + 3 children = 5, so the child hidden earlier with setNodeHidden is visible again
    // after ReinitNode.
    EXPECT_EQ(tree.VisibleCount(), 5);

    tree.Clear();
    EXPECT_EQ(tree.VisibleCount(), 0);
    EXPECT_EQ(tree.RootNodeCount(), 0);
}

// The selected row's text stays readable in both selection colours: a window that is not the
// active one draws its selection in the light colour, where white text would vanish.
TEST(VirtualTree, SelectedTextIsReadableWithAndWithoutTheFocus)
{
    TVirtualStringTree tree;
    Model model;
    model.bind(tree);
    tree.SetDefaultNodeHeight(22);
    tree.resize(200, 100);
    tree.SetRootNodeCount(2);
    // Active and inactive selection colours, in that order.
    tree.setSelectionColors(QColor(49, 106, 197), QColor(236, 233, 216));
    const QModelIndex first = tree.virtualModel()->indexOf(tree.nodeAtRow(0));
    tree.selectionModel()->select(first, QItemSelectionModel::ClearAndSelect);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor back = tree.palette().color(group, QPalette::Highlight);
        const QColor text = tree.palette().color(group, QPalette::HighlightedText);
        // In each colour group, the highlight and the highlighted text differ in lightness by more
        // than 100.
        EXPECT_GT(std::abs(back.lightness() - text.lightness()), 100) << int(group);
    }
    // Not the active window: the row is drawn in the light colour, its text in the dark one.
    const QImage shot = tree.grab().toImage();
    const QRect row = tree.visualRect(first).adjusted(2, 2, -2, -2);
    int dark = 0, light = 0;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x <= row.right(); ++x) {
            const int l = shot.pixelColor(x, y).lightness();
            // dark counts text pixels and light counts pixels of exactly the inactive colour; both
            // must appear in the row, inset 2 pixels from its edges.
            dark += l < 100;
            light += shot.pixelColor(x, y) == QColor(236, 233, 216);
        }
    EXPECT_GT(light, 0);
    EXPECT_GT(dark, 10);
}

TEST(VirtualTree, RowsAreTheDefaultNodeHeightAndClicksSelect)
{
    TVirtualStringTree tree;
    Model model;
    model.bind(tree);
    tree.SetDefaultNodeHeight(22);
    tree.resize(200, 200);
    tree.SetRootNodeCount(3);
    tree.show();
    VirtualNode *clicked = nullptr;
    // OnClick reads the selection, so the clicked row must already be selected when it runs.
    tree.OnClick = [&](TVirtualStringTree *t) { clicked = t->GetFirstSelected(); };
    const QModelIndex second = tree.virtualModel()->indexOf(tree.nodeAtRow(1));
    const QRect r = tree.visualRect(second);
    // With a default node height of 22, row 1 starts at 22 and is 22 high.
    EXPECT_EQ(r.height(), 22);
    EXPECT_EQ(r.top(), 22);
    EXPECT_EQ(tree.virtualModel()->data(second).toString(), "node 1");
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, r.center());
    ASSERT_NE(clicked, nullptr);
    EXPECT_EQ(clicked, tree.nodeAtRow(1));
}
