/*
 * Tests for TVornPanel, its dock manager and TVornPanelBox. Each test drives the widgets through
 * their setters and checks the result in one of three ways: by grabbing the widget into an image
 * and reading single pixels, by reading geometry and margins, or by collecting the regions handed
 * to paint events. Most tests change one property at a time and read the effect back at once, so
 * the expectations rely on each setter taking effect before the next grab. The docking test needs
 * a shown, active window because caption colours follow keyboard focus.
 */
#include "qelv/framewell/vornpanel.h"

#include "qtenv.h"

#include <QCursor>
#include <QPaintEvent>
#include <QPushButton>
#include <QTest>

using namespace qelv::framewell;
using test::pixelOf;

namespace {

// Renders the whole widget offscreen and rebuilds the pixel as a TColor from its red, green and
// blue parts, dropping alpha, so it compares directly with RGB() values and colour constants.
TColor pixelAt(QWidget &w, int x, int y)
{
    const QImage img = w.grab().toImage();
    const QRgb p = img.pixel(x, y);
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

// Returns false if the window does not become active within QTest's wait; callers assert on it
// before relying on focus.
bool showActiveWindow(QWidget &window)
{
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

} // namespace

TEST(VornPanel, FrameWidthsBecomeTheClientArea)
{
    // Each row turns into the panel's contents margins. The sides field limits which edges take
    // the bevel band: with sdBottom only the bottom grows, from 1 to 2. A status outer bevel of
    // width 3 with no border gives 3 all round, and with no bevels just the 1-pixel border is
    // left.
    const struct
    {
        TFrameStyleEx outer, inner;
        int borderWidth, bevelWidth;
        TSides sides;
        QMargins expected;
    } cases[] = {
        {TFrameStyleEx::fsFlat, TFrameStyleEx::fsRaised, 1, 1, sdAll, {4, 4, 4, 4}},
        {TFrameStyleEx::fsFlat, TFrameStyleEx::fsNone, 1, 1, sdBottom, {1, 1, 1, 2}},
        {TFrameStyleEx::fsStatus, TFrameStyleEx::fsNone, 0, 3, sdAll, {3, 3, 3, 3}},
        {TFrameStyleEx::fsNone, TFrameStyleEx::fsNone, 1, 1, sdAll, {1, 1, 1, 1}},
    };
    for (const auto &c : cases) {
        TVornPanel panel;
        panel.SetBorderOuter(c.outer);
        panel.SetBorderInner(c.inner);
        panel.SetBorderWidth(c.borderWidth);
        panel.SetBevelWidth(c.bevelWidth);
        panel.SetBorderSides(c.sides);
        EXPECT_EQ(panel.contentsMargins(), c.expected);
    }
}

TEST(VornPanel, PaintsBandFrameAndFill)
{
    // The shell's outer edge: border width 1 in a dark grey around a white inside.
    TVornPanel panel;
    panel.resize(40, 30);
    panel.SetBorderColor(RGB(88, 88, 88));
    panel.SetColor(clWhite);
    EXPECT_EQ(pixelAt(panel, 0, 0), RGB(88, 88, 88));
    EXPECT_EQ(pixelAt(panel, 39, 29), RGB(88, 88, 88));
    EXPECT_EQ(pixelAt(panel, 1, 1), clWhite);

    // A flat outer bevel draws column 0 in the flat colour, which adjustment 0 leaves unaltered,
    // and moves the border colour inward to column 1.
    panel.SetBorderOuter(TFrameStyleEx::fsFlat);
    panel.SetFlatColor(RGB(200, 0, 0));
    panel.SetFlatColorAdjustment(0);
    panel.SetUseGradients(true);
    panel.SetGradientColorStart(RGB(0, 0, 255));
    panel.SetGradientColorStop(RGB(0, 255, 0));
    EXPECT_EQ(pixelAt(panel, 0, 10), RGB(200, 0, 0));
    EXPECT_EQ(pixelAt(panel, 1, 10), RGB(88, 88, 88));
    EXPECT_EQ(pixelAt(panel, 10, 2), RGB(0, 0, 255)); // first client row
    const TColor last = pixelAt(panel, 10, 27);       // last client row: one band short of the stop
    // Border 1 plus the flat bevel 1 leaves client rows 2 to 27, 26 bands in all, so the last row
    // is short of the stop by one step of 255 / 26 = 9 in blue.
    EXPECT_EQ(qelv::veltra::GetBValue(last), 255 / 26);
    EXPECT_GE(qelv::veltra::GetGValue(last), 245);
}

TEST(VornPanel, GridWithoutColumnsDrawsNoDots)
{
    TVornPanel panel;
    panel.resize(40, 40);
    panel.SetBorderWidth(0);
    panel.SetColor(clWhite);
    panel.SetGridColor(RGB(255, 0, 0));
    panel.SetShowGrid(true);
    // At the grid's starting spacing a dot falls on (7, 7) but not on (8, 8); after
    // SetGridXSize(0) every one of the 1600 pixels must be white.
    EXPECT_EQ(pixelAt(panel, 7, 7), RGB(255, 0, 0));
    EXPECT_EQ(pixelAt(panel, 8, 8), clWhite);
    panel.SetGridXSize(0);
    const QImage img = panel.grab().toImage();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(img.pixel(x, y), qRgb(255, 255, 255));
}

TEST(VornPanel, ChildDisabledBeforeStaysDisabled)
{
    TVornPanel panel;
    auto *a = new QPushButton(&panel);
    auto *c = new QPushButton(&panel);
    // Disabled on its own before the panel is, so re-enabling the panel must not enable it, while
    // the button that was enabled follows the panel.
    c->setEnabled(false);
    panel.setEnabled(false);
    EXPECT_FALSE(a->isEnabled());
    panel.setEnabled(true);
    EXPECT_TRUE(a->isEnabled());
    EXPECT_FALSE(c->isEnabled());
}

TEST(VornPanel, TransparentPanelShowsItsParent)
{
    QWidget parent;
    parent.resize(60, 60);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, Qt::red);
    parent.setPalette(pal);
    parent.setAutoFillBackground(true);
    auto *panel = new TVornPanel(&parent);
    panel->setGeometry(10, 10, 40, 40);
    panel->SetBorderWidth(0);
    panel->SetColor(clWhite);
    // Point (30, 30) of the parent is (20, 20) inside the panel; once the panel is transparent the
    // parent's red window fill shows there.
    EXPECT_EQ(parent.grab().toImage().pixel(30, 30), qRgb(255, 255, 255));
    panel->SetTransparent(true);
    EXPECT_EQ(parent.grab().toImage().pixel(30, 30), qRgb(255, 0, 0));
}

TEST(VornPanel, AlignedPanelsKeepTheirFarEdge)
{
    // Each row sets a geometry, then an alignment, then new bounds. A bottom panel at y 100
    // growing from height 50 to 80 keeps its bottom at 150 and moves up to y 70. Where the height
    // stays the same, as in the second row, the bounds are taken as given. Right alignment does
    // the same along x, and top or no alignment takes the bounds unchanged.
    const struct
    {
        TAlign align;
        QRect before;
        QRect bounds;
        QRect after;
    } cases[] = {
        {TAlign::alBottom, {0, 100, 200, 50}, {0, 100, 200, 80}, {0, 70, 200, 80}},
        {TAlign::alBottom, {0, 100, 200, 50}, {0, 90, 200, 50}, {0, 90, 200, 50}},
        {TAlign::alRight, {100, 0, 50, 40}, {100, 0, 80, 40}, {70, 0, 80, 40}},
        {TAlign::alTop, {0, 100, 200, 50}, {0, 100, 200, 80}, {0, 100, 200, 80}},
        {TAlign::alNone, {5, 5, 50, 50}, {5, 5, 20, 30}, {5, 5, 20, 30}},
    };
    for (const auto &c : cases) {
        QWidget parent;
        auto *panel = new TVornPanel(&parent);
        panel->setGeometry(c.before);
        panel->SetAlign(c.align);
        panel->SetBounds(c.bounds.x(), c.bounds.y(), c.bounds.width(), c.bounds.height());
        EXPECT_EQ(panel->geometry(), c.after) << int(c.align);
    }
}

namespace {

// Collects the regions the panel is asked to repaint.
class RepaintedRegion : public QObject
{
public:
    // Union of all paint regions since the test last cleared it; cleared before each resize so
    // only that resize is measured.
    QRegion region;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            region += static_cast<QPaintEvent *>(e)->region();
        // Returning false lets every paint event still reach the panel, so the filter only
        // observes.
        return false;
    }
};

} // namespace

TEST(VornPanel, ResizeRepaintsOnlyTheChangingEdges)
{
    QWidget window;
    window.resize(300, 200);
    auto *panel = new TVornPanel(&window);
    panel->setGeometry(10, 10, 100, 60);
    // With full repaint off, a resize is expected to invalidate only the strips next to the moving
    // edges, not the whole panel.
    panel->SetFullRepaint(false);
    auto *marker = new QWidget(&window); // clear of the panel at every size below
    marker->setGeometry(280, 180, 10, 10);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The paints from the first show are flushed before the filter is installed, so they never
    // enter the collected region.
    ASSERT_TRUE(test::repaintsDone(marker));
    RepaintedRegion painted;
    panel->installEventFilter(&painted);

    // Border width 1: the inner rectangle's right edge is width - 1.
    const struct
    {
        QSize size;
        QRect expected;
    } cases[] = {
        {{120, 60}, {98, 0, 22, 60}}, // from the old inner edge: the old frame column goes too
        {{90, 60}, {88, 0, 2, 60}},   // from the new inner edge
        {{90, 80}, {0, 58, 90, 22}},
    };
    // Only the bounding rect is compared. In the third row the height grows from 60 to 80 and the
    // repaint runs from row 58 to row 79 across the full width of 90.
    for (const auto &c : cases) {
        painted.region = QRegion();
        panel->resize(c.size);
        ASSERT_TRUE(test::repaintsDone(marker));
        EXPECT_EQ(painted.region.boundingRect(), c.expected) << c.size.width();
    }
    // The frame is whole afterwards.
    const QImage img = panel->grab().toImage();
    // Grey 142 on the right column 89 and the bottom row 79 of the 90 x 80 panel shows the border
    // was redrawn on both moved edges.
    EXPECT_EQ(img.pixel(89, 40), qRgb(142, 142, 142));
    EXPECT_EQ(img.pixel(40, 79), qRgb(142, 142, 142));

    // A caption or FullRepaint repaints everything.
    panel->SetCaption(QStringLiteral("标题"));
    ASSERT_TRUE(test::repaintsDone(marker));
    painted.region = QRegion();
    panel->resize(100, 80);
    ASSERT_TRUE(test::repaintsDone(marker));
    EXPECT_EQ(painted.region.boundingRect(), QRect(0, 0, 100, 80));
    panel->SetCaption(QString());
    panel->SetFullRepaint(true);
    ASSERT_TRUE(test::repaintsDone(marker));
    painted.region = QRegion();
    panel->resize(110, 80);
    ASSERT_TRUE(test::repaintsDone(marker));
    EXPECT_EQ(painted.region.boundingRect(), QRect(0, 0, 110, 80));
}

TEST(VornPanel, ThemeAwareGradientAndLocking)
{
    TVornPanel panel;
    panel.resize(40, 30);
    panel.SetBorderWidth(0);
    panel.SetUseGradients(true);
    panel.SetGradientColorStart(RGB(0, 0, 255));
    panel.SetGradientColorStop(RGB(0, 255, 0));
    EXPECT_EQ(pixelAt(panel, 10, 0), RGB(0, 0, 255));
    // SetThemesActive is global state, so it is switched off again before the test ends. While it
    // is on, a theme-aware panel paints its first gradient row in clInactiveCaptionText instead of
    // the start colour.
    SetThemesActive(true);
    EXPECT_EQ(pixelAt(panel, 10, 0), qelv::veltra::ColorToRGB(clInactiveCaptionText));
    panel.SetThemeAware(false);
    EXPECT_EQ(pixelAt(panel, 10, 0), RGB(0, 0, 255));
    SetThemesActive(false);

    // A panel reports itself as a tool control until it is locked.
    EXPECT_TRUE(panel.IsToolControl());
    panel.SetLocked(true);
    EXPECT_FALSE(panel.IsToolControl());

    panel.move(30, 40);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // Moves the real cursor onto panel point (7, 9); CursorPosition answers in the panel's own
    // coordinates.
    QCursor::setPos(panel.screen(), panel.mapToGlobal(QPoint(7, 9)));
    EXPECT_EQ(panel.CursorPosition(), QPoint(7, 9));
}

namespace {

// Records what CanAutoSize answers.
class SizingPanel : public TVornPanel
{
public:
    using TVornPanel::TVornPanel;
    // Every answer in call order, so the test can inspect the first one given during docking and
    // the last one given after later bounds.
    std::vector<bool> answers;
    bool CanAutoSize(int &w, int &h) override
    {
        const bool answer = TVornPanel::CanAutoSize(w, h);
        answers.push_back(answer);
        return answer;
    }
};

// Parentless heap widget: docking reparents it into the site, and the test deletes any client it
// takes back. StrongFocus lets setFocus move the caption highlight.
QWidget *titled(const char *title)
{
    auto *w = new QWidget;
    w->setWindowTitle(QString::fromUtf8(title));
    w->setFocusPolicy(Qt::StrongFocus);
    return w;
}

} // namespace

TEST(VornPanelDocking, ClientsGetCaptionsThatFollowTheFocus)
{
    QWidget window;
    window.resize(240, 160);
    auto *site = new TVornPanel(&window);
    site->setGeometry(0, 0, 200, 120);
    // No dock manager exists until the panel becomes a dock site.
    EXPECT_EQ(site->DockManager(), nullptr);
    site->SetDockSite(true);
    TVornPanelDockManager *manager = site->DockManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GrabberSize(), 14);
    EXPECT_EQ(manager->CaptionFont().family(), QStringLiteral("Verdana"));
    EXPECT_EQ(manager->ButtonFont().family(), QStringLiteral("Marlett"));

    QWidget *alpha = titled("Alpha"), *beta = titled("Beta");
    site->DockClient(alpha, QRect(0, 0, 100, 50));
    site->DockClient(beta, QRect(0, 0, 100, 50));
    EXPECT_EQ(site->DockClientCount(), 2);
    EXPECT_EQ(site->DockClients(1), beta);
    EXPECT_EQ(alpha->parentWidget(), site);
    // Client area (1, 1, 198, 118) shared in two zones, each losing 14 at the top.
    EXPECT_EQ(alpha->geometry(), QRect(1, 15, 198, 45));
    // The second zone starts at 1 + 59 = 60, so its client sits at 60 + 14 = 74 with 59 - 14 = 45
    // rows.
    EXPECT_EQ(beta->geometry(), QRect(1, 74, 198, 45));

    ASSERT_TRUE(showActiveWindow(window));
    alpha->setFocus();
    const auto rgb = [](TColor c) { return qelv::veltra::ColorToRGB(c); };
    QImage img = site->grab().toImage();
    // Rows 2 and 61 fall in the caption strips of the first and second zones; column 190 is on
    // each close glyph.
    EXPECT_EQ(pixelOf(img, 150, 2), rgb(clActiveCaption));
    EXPECT_EQ(pixelOf(img, 150, 61), rgb(clInactiveCaption));
    EXPECT_EQ(pixelOf(img, 190, 7), rgb(clCaptionText)); // the close cross of the active one
    EXPECT_EQ(pixelOf(img, 190, 66), rgb(clInactiveCaptionText));

    beta->setFocus();
    // Focus changes go through the event loop, so the test waits for them before grabbing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return beta->hasFocus(); }, 20000));
    img = site->grab().toImage();
    EXPECT_EQ(pixelOf(img, 150, 2), rgb(clInactiveCaption));
    EXPECT_EQ(pixelOf(img, 150, 61), rgb(clActiveCaption));

    // The close glyph hides its client; the other takes the whole area.
    QTest::mouseClick(site, Qt::LeftButton, {}, QPoint(190, 7));
    EXPECT_TRUE(alpha->isHidden());
    // With alpha hidden, beta's zone takes all 118 rows: 118 - 14 = 104 starting from y 15.
    EXPECT_EQ(beta->geometry(), QRect(1, 15, 198, 104));

    // Without captions the plain grabber is drawn.
    site->SetShowDockClientCaptions(false);
    img = site->grab().toImage();
    // The plain grabber is a highlight line over a shadow line at rows 5 and 6, with button face
    // behind where the caption used to be.
    EXPECT_EQ(pixelOf(img, 10, 5), rgb(clBtnHighlight));
    EXPECT_EQ(pixelOf(img, 10, 6), rgb(clBtnShadow));
    EXPECT_EQ(pixelOf(img, 150, 2), rgb(clBtnFace));

    site->UndockClient(beta);
    EXPECT_EQ(site->DockClientCount(), 1); // alpha, hidden
    // Undocking gives the client back parentless, so the test owns and deletes it.
    EXPECT_EQ(beta->parentWidget(), nullptr);
    delete beta;
}

TEST(VornPanelDocking, AutoSizedEdgePanelsGrowForTheirFirstClient)
{
    QWidget parent;
    parent.resize(300, 200);
    auto *bottom = new SizingPanel(&parent);
    bottom->setGeometry(0, 150, 300, 0);
    bottom->SetAlign(TAlign::alBottom);
    bottom->SetDockSite(true);
    bottom->SetAutoSize(true);
    // Drops answers given while the properties were being set, so front() below is the first
    // answer given during docking.
    bottom->answers.clear();

    QWidget *client = titled("Output");
    bottom->DockClient(client, QRect(500, 500, 120, 40));
    // The client rect's height of 40 becomes the panel's height, and the bottom edge stays at 150,
    // giving y 110; the rect's position (500, 500) plays no part.
    EXPECT_EQ(bottom->geometry(), QRect(0, 110, 300, 40)); // grew upwards
    ASSERT_FALSE(bottom->answers.empty());
    EXPECT_FALSE(bottom->answers.front()); // no refit while the client docks
    // The caption strip is on the left for a bottom-aligned panel.
    EXPECT_EQ(client->geometry(), QRect(15, 1, 284, 38));
    // The caption strip takes columns 1 to 14 inside the border, leaving the client 300 - 15 - 1 =
    // 284 wide and 40 - 2 = 38 tall.
    const QImage img = bottom->grab().toImage();
    EXPECT_EQ(pixelOf(img, 3, 30), qelv::veltra::ColorToRGB(clInactiveCaption));
    EXPECT_EQ(pixelOf(img, 6, 6), qelv::veltra::ColorToRGB(clCaptionText)); // close cross

    // Later bounds fit the docked client; undocking the last client collapses the panel.
    bottom->SetBounds(0, 110, 300, 90);
    // Bounds asking for height 90 are cut back to the client's 40, with CanAutoSize now answering
    // true.
    EXPECT_EQ(bottom->geometry(), QRect(0, 110, 300, 40));
    EXPECT_TRUE(bottom->answers.back());
    bottom->UndockClient(client);
    // With no client left the panel returns to height 0 with its bottom still at 150.
    EXPECT_EQ(bottom->geometry(), QRect(0, 150, 300, 0));
    delete client;

    auto *top = new TVornPanel(&parent);
    top->setGeometry(0, 0, 300, 0);
    top->SetAlign(TAlign::alTop);
    top->SetAutoSize(true);
    // AutoSize is set before DockSite here, the reverse of the bottom panel; a top panel grows
    // downward from y 0 to the client's 30.
    top->SetDockSite(true);
    top->DockClient(titled("Tools"), QRect(0, 0, 100, 30));
    EXPECT_EQ(top->geometry(), QRect(0, 0, 300, 30));

    // A panel that is not a dock site takes the client as it comes.
    TVornPanel plain;
    plain.resize(100, 100);
    QWidget *loose = titled("Loose");
    plain.DockClient(loose, QRect(0, 0, 30, 20));
    EXPECT_EQ(plain.DockManager(), nullptr);
    EXPECT_EQ(loose->parentWidget(), &plain);
    // A panel that is not a dock site only reparents the client and places it at the rect's size,
    // offset by the 1-pixel border.
    EXPECT_EQ(loose->geometry(), QRect(1, 1, 30, 20));
}

TEST(VornPanelBox, DrawsOnlySwitchedOnSides)
{
    TVornPanelBox box;
    box.resize(20, 10);
    box.SetColor(clWhite);
    // The margins stay 1 on every side, so switching a side off changes only what is drawn.
    box.SetHasLeftBorder(false);
    box.SetHasBottomBorder(false);
    EXPECT_EQ(box.contentsMargins(), QMargins(1, 1, 1, 1));
    const QImage img = box.grab().toImage();
    EXPECT_EQ(img.pixel(10, 0), qRgb(142, 142, 142));
    EXPECT_EQ(img.pixel(19, 5), qRgb(142, 142, 142));
    EXPECT_EQ(img.pixel(0, 5), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(10, 9), qRgb(255, 255, 255));
}
