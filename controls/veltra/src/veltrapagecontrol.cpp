/*
 * A tab control built from a QTabBar subclass and sheet widgets. m_pages keeps the sheets in
 * order, each mirrored by a tab at the same index. Sheets join and leave through SetPageControl,
 * which calls insertPage and removePage, and report caption and visibility changes through
 * pageChanged. Clicks reach SetActivePage via onCurrentChanged, while the control's own index
 * changes run under m_changing so the signal does not loop back. In the pcsXP style the control
 * paints the tabs and the bar paints nothing. Page indexes count every sheet; tab ("Win") indexes
 * count only visible tabs and are converted by PageIndexToWin and WinIndexToPage.
 */
#include "qelv/veltra/veltrapagecontrol.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace qelv::veltra {

namespace {

bool isButtonStyle(TVeltraPageControlStyle s)
{
    return s == TVeltraPageControlStyle::pcsButtons || s == TVeltraPageControlStyle::pcsFlatButtons;
}

// Rounded rectangle [l, r) x [t, b) filled with brush, outlined with pen; corners cw x ch.
void roundRectFilled(QPainter &p, int l, int t, int r, int b, int cw, int ch, TColor pen,
                     TColor brush)
{
    if (r - l < 1 || b - t < 1)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(toQColor(pen), 0));
    p.setBrush(toQColor(brush));
    // Width and height are one short so the outline stays inside [l, r) x [t, b); Qt takes radii,
    // which are half the corner sizes.
    p.drawRoundedRect(QRectF(l, t, r - l - 1, b - t - 1), cw / 2.0, ch / 2.0);
    p.restore();
}

int rightOf(const QRect &r)
{
    return r.left() + r.width();
}
int bottomOf(const QRect &r)
{
    return r.top() + r.height();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TVeltraTabBar

TVeltraTabBar::TVeltraTabBar(TVeltraPageControl *control)
    : QTabBar(control)
    , m_control(control)
{
    setDrawBase(false);
    setExpanding(false);
    setUsesScrollButtons(false);
    setElideMode(Qt::ElideNone);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

QSize TVeltraTabBar::tabSizeHint(int index) const
{
    // 16 pixels of padding plus the caption width, plus the image width and 6 when an image list
    // is set, at least 20; the axes swap for left and right tabs.
    int w = 16;
    if (TVeltraTabSheet *sheet = m_control->Pages(index))
        w += QFontMetrics(sheet->font()).horizontalAdvance(sheet->Caption());
    if (TCustomImageList *images = m_control->ImageList())
        w += images->Width() + 6;
    const int h = m_control->TabHeight();
    const bool vertical = m_control->TabPosition() == TVeltraTabPosition::tpLeft ||
                          m_control->TabPosition() == TVeltraTabPosition::tpRight;
    return vertical ? QSize(h, std::max(w, 20)) : QSize(std::max(w, 20), h);
}

void TVeltraTabBar::paintEvent(QPaintEvent *event)
{
    // In pcsXP the control's paintTabsXP draws the tabs, so the bar paints nothing.
    if (m_control->Style() == TVeltraPageControlStyle::pcsXP)
        return; // the page control paints the tabs
    if (!m_control->OwnerDraw()) {
        QTabBar::paintEvent(event);
        return;
    }
    QPainter p(this);
    for (int i = 0; i < count(); ++i) {
        if (!isTabVisible(i))
            continue;
        guarded("TVeltraTabBar::paintEvent", [&] {
            // Only the current tab gets odSelected.
            m_control->DrawItem(p, i, tabRect(i), i == currentIndex() ? odSelected : 0u);
        });
    }
}

void TVeltraTabBar::mouseMoveEvent(QMouseEvent *event)
{
    if (m_control->Style() != TVeltraPageControlStyle::pcsXP) {
        QTabBar::mouseMoveEvent(event);
        return;
    }
    // Bar indexes equal page indexes because every page has a tab, hidden or not; the hot tab is
    // kept as a visible-tab index, with -1 off any tab.
    if (m_control->HotTrack())
        m_control->setHotTab(m_control->PageIndexToWin(tabAt(event->position().toPoint())));
}

void TVeltraTabBar::leaveEvent(QEvent *event)
{
    QTabBar::leaveEvent(event);
    m_control->setHotTab(-1);
}

void TVeltraTabBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTabBar::mouseDoubleClickEvent(event);
    if (m_control->OnTabDblClick)
        guarded("TVeltraPageControl::OnTabDblClick",
                [this] { m_control->OnTabDblClick(m_control); });
}

bool TVeltraTabBar::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // With ShowHint off the tooltip event is swallowed and nothing is shown.
        if (!m_control->ShowHint())
            return true;
        const int page = tabAt(help->pos());
        TVeltraTabSheet *sheet = m_control->Pages(page);
        if (sheet && sheet->ShowTabHint() && !sheet->TabHint().isEmpty()) {
            // Only the text before the first '|' is shown, and the tip stays while the pointer is
            // inside that tab.
            QToolTip::showText(help->globalPos(), sheet->TabHint().section('|', 0, 0), this,
                               tabRect(page));
            return true;
        }
        if (!m_control->toolTip().isEmpty()) {
            QToolTip::showText(help->globalPos(), m_control->toolTip(), this);
            return true;
        }
        // No hint at all: any open tip is closed and the event is still consumed.
        QToolTip::hideText();
        return true;
    }
    return QTabBar::event(event);
}

// ---------------------------------------------------------------------------------------------
// TVeltraPageControl

TVeltraPageControl::TVeltraPageControl(QWidget *parent)
    : QWidget(parent)
    , m_tabBar(new TVeltraTabBar(this))
{
    connect(m_tabBar, &QTabBar::currentChanged, this, &TVeltraPageControl::onCurrentChanged);
    resize(200, 150);
    // First layout for the default 200 x 150 size.
    relayout();
}

TVeltraPageControl::~TVeltraPageControl()
{
    // The sheets are children and go with the control; they must not call back into it.
    for (TVeltraTabSheet *sheet : m_pages)
        sheet->m_pageControl = nullptr;
    m_pages.clear();
    m_active = nullptr;
}

TVeltraTabSheet *TVeltraPageControl::Pages(int index) const
{
    if (index < 0 || index >= PageCount())
        return nullptr;
    return m_pages[static_cast<size_t>(index)];
}

int TVeltraPageControl::ActivePageIndex() const
{
    const auto it = std::find(m_pages.begin(), m_pages.end(), m_active);
    // -1 when no page is active.
    return it == m_pages.end() ? -1 : static_cast<int>(it - m_pages.begin());
}

void TVeltraPageControl::SetActivePageIndex(int index)
{
    SetActivePage(Pages(index));
}

void TVeltraPageControl::SetActivePage(TVeltraTabSheet *sheet)
{
    // A sheet not on this control is ignored. Null is allowed: it hides every page and emits
    // Change, leaving the bar's index unchanged.
    if (sheet && std::find(m_pages.begin(), m_pages.end(), sheet) == m_pages.end())
        return;
    if (sheet == m_active)
        return;
    m_active = sheet;
    for (TVeltraTabSheet *page : m_pages)
        page->setVisible(page == sheet);
    // m_changing keeps onCurrentChanged from re-entering while the bar follows.
    m_changing = true;
    if (sheet)
        m_tabBar->setCurrentIndex(ActivePageIndex());
    m_changing = false;
    update();
    // Change is emitted only when the active page really changed.
    emit Change();
}

void TVeltraPageControl::onCurrentChanged(int index)
{
    if (m_changing)
        return;
    SetActivePage(Pages(index));
}

int TVeltraPageControl::PageIndexToWin(int pageIndex) const
{
    // A page with a hidden tab has no tab index. Example: A visible, B hidden, C visible gives C
    // the tab index 1.
    if (m_pages.empty() || pageIndex < 0 || pageIndex >= PageCount() ||
        !m_pages[static_cast<size_t>(pageIndex)]->TabVisible())
        return -1;
    int visible = 0;
    for (int i = 0; i <= pageIndex; ++i)
        visible += m_pages[static_cast<size_t>(i)]->TabVisible() ? 1 : 0;
    return visible - 1;
}

int TVeltraPageControl::WinIndexToPage(int tabIndex) const
{
    // tabIndex is checked against the page count, not the visible count; a too-large index runs
    // off the loop and gives -1.
    if (m_pages.empty() || tabIndex < 0 || tabIndex >= PageCount())
        return -1;
    int visible = -1;
    for (int i = 0; i < PageCount(); ++i) {
        if (m_pages[static_cast<size_t>(i)]->TabVisible() && ++visible == tabIndex)
            return i;
    }
    return -1;
}

int TVeltraPageControl::IndexOfTabAt(int x, int y) const
{
    // x and y are in the control's coordinates; points outside the bar give -1.
    const QPoint p = m_tabBar->mapFrom(this, QPoint(x, y));
    if (!m_tabBar->rect().contains(p))
        return -1;
    return PageIndexToWin(m_tabBar->tabAt(p));
}

QRect TVeltraPageControl::TabRect(int tabIndex) const
{
    const int page = WinIndexToPage(tabIndex);
    if (page < 0)
        return {};
    // The bar index equals the page index; the rectangle is moved into control coordinates.
    return m_tabBar->tabRect(page).translated(m_tabBar->pos());
}

void TVeltraPageControl::SetStyle(TVeltraPageControlStyle style)
{
    if (m_style == style)
        return;
    // Button styles force tabs to the top.
    if (isButtonStyle(style))
        m_tabPosition = TVeltraTabPosition::tpTop;
    m_style = style;
    relayout();
}

void TVeltraPageControl::SetTabPosition(TVeltraTabPosition position)
{
    if (m_tabPosition == position)
        return;
    // Any other position in a button style throws and leaves the position unchanged.
    if (isButtonStyle(m_style) && position != TVeltraTabPosition::tpTop)
        throw EPageControlError("Tab position 属性不适合当前类型");
    m_tabPosition = position;
    relayout();
}

void TVeltraPageControl::SetOwnerDraw(bool value)
{
    if (m_ownerDraw == value)
        return;
    m_ownerDraw = value;
    relayout();
}

void TVeltraPageControl::SetTabTextAlignment(TAlignment alignment)
{
    if (m_tabTextAlignment == alignment)
        return;
    m_tabTextAlignment = alignment;
    update();
}

void TVeltraPageControl::SetBorderColor(TColor c)
{
    if (m_borderColor == c)
        return;
    m_borderColor = c;
    update();
}

void TVeltraPageControl::SetHotTrackStartColor(TColor c)
{
    m_hotTrackStartColor = c;
    update();
}

void TVeltraPageControl::SetHotTrackEndColor(TColor c)
{
    m_hotTrackEndColor = c;
    update();
}

void TVeltraPageControl::SetPageBackGroudColor(TColor c)
{
    m_pageBackGroudColor = c;
    update();
}

void TVeltraPageControl::SetHotTrack(bool value)
{
    // Turning hot tracking off also clears the hot tab so no hot lines remain.
    m_hotTrack = value;
    if (!value)
        m_hotTab = -1;
    update();
}

void TVeltraPageControl::SetImageList(TCustomImageList *list)
{
    // Drops every connection from the old list to this control.
    if (m_imageList)
        disconnect(m_imageList, nullptr, this, nullptr);
    m_imageList = list;
    if (list) {
        // Setting a list resets each page's image index to its position; clearing it sets -1. Both
        // overwrite indexes set earlier through SetImageIndex.
        for (size_t i = 0; i < m_pages.size(); ++i)
            m_pages[i]->m_imageIndex = static_cast<int>(i);
        connect(list, &TCustomImageList::Change, this, [this] { UpdateGlyphs(); });
    } else {
        for (TVeltraTabSheet *page : m_pages)
            page->m_imageIndex = -1;
    }
    UpdateGlyphs();
    relayout();
}

TVeltraTabSheet *TVeltraPageControl::FindNextPage(TVeltraTabSheet *current, bool goForward,
                                                  bool checkTabVisible) const
{
    const int count = PageCount();
    if (count == 0)
        return nullptr;
    const auto it = std::find(m_pages.begin(), m_pages.end(), current);
    // An unknown current page starts forward search at the first page and backward search at the
    // last.
    const int start = it == m_pages.end() ? (goForward ? count - 1 : 0) : int(it - m_pages.begin());
    int i = start;
    do {
        // Backward wraps from 0 to count-1. Each page is visited at most once, current last, so
        // current itself is returned when it is the only match.
        i = goForward ? (i + 1) % count : (i == 0 ? count : i) - 1;
        TVeltraTabSheet *page = m_pages[static_cast<size_t>(i)];
        if (!checkTabVisible || page->TabVisible())
            return page;
    } while (i != start);
    return nullptr;
}

void TVeltraPageControl::UpdateGlyphs()
{
    if (!m_imageList)
        return;
    for (int i = 0; i < PageCount(); ++i) {
        int image = i;
        // OnGlyphMap may replace each page's image index; by default it is the page's position.
        if (OnGlyphMap)
            OnGlyphMap(this, i, image);
        m_pages[static_cast<size_t>(i)]->m_tabImage = image;
    }
    update();
}

void TVeltraPageControl::insertPage(TVeltraTabSheet *sheet)
{
    // Appended, so its tab index from addTab matches its position in m_pages.
    m_pages.push_back(sheet);
    if (sheet->parentWidget() != this)
        sheet->setParent(this);
    // Adding the first tab can make the bar emit currentChanged; m_changing keeps that out of
    // onCurrentChanged.
    m_changing = true;
    const int index = m_tabBar->addTab(sheet->Caption());
    m_tabBar->setTabVisible(index, sheet->TabVisible());
    m_changing = false;
    relayout();
    // The first page becomes active; later ones start hidden.
    if (!m_active)
        SetActivePage(sheet);
    else
        sheet->hide();
}

void TVeltraPageControl::removePage(TVeltraTabSheet *sheet)
{
    const auto it = std::find(m_pages.begin(), m_pages.end(), sheet);
    if (it == m_pages.end())
        return;
    const int index = static_cast<int>(it - m_pages.begin());
    m_pages.erase(it);
    m_changing = true;
    // Removing a tab can move the bar's current index; m_changing keeps that from reselecting a
    // page.
    m_tabBar->removeTab(index);
    m_changing = false;
    // Tab indexes shift after a removal, so the hot tab is dropped.
    if (m_hotTab >= 0)
        m_hotTab = -1;
    if (m_active == sheet) {
        m_active = nullptr;
        // The page now at the removed index becomes active, or the last one: removing index 2 of 3
        // activates index 1. With no pages left, Change is emitted with nothing active.
        TVeltraTabSheet *next = Pages(std::min(index, PageCount() - 1));
        if (next)
            SetActivePage(next);
        else
            emit Change();
    } else {
        m_changing = true;
        // The active page's position may have shifted, so the bar's index is set to match it.
        m_tabBar->setCurrentIndex(ActivePageIndex());
        m_changing = false;
    }
    relayout();
}

void TVeltraPageControl::pageChanged(TVeltraTabSheet *sheet)
{
    // A sheet that is not found gives PageCount and returns below.
    const int index = static_cast<int>(std::find(m_pages.begin(), m_pages.end(), sheet) -
                                       m_pages.begin());
    if (index >= PageCount())
        return;
    m_changing = true;
    m_tabBar->setTabText(index, sheet->Caption());
    m_tabBar->setTabVisible(index, sheet->TabVisible());
    m_changing = false;
    relayout();
}

void TVeltraPageControl::relayout()
{
    // The bar is inset 2 pixels, the frame starts one pixel past the bar's thickness and the
    // sheets sit one pixel inside the frame. Example: tpTop, 200 x 150, tab height 20 gives bar
    // (2, 2, 196, 20), frame (0, 21, 200, 129) and sheets (1, 22, 198, 127).
    const int w = width(), h = height(), t = m_tabHeight;
    switch (m_tabPosition) {
    case TVeltraTabPosition::tpTop:
        m_tabBar->setShape(QTabBar::RoundedNorth);
        m_tabBar->setGeometry(2, 2, std::max(0, w - 4), t);
        m_frameRect = QRect(0, t + 1, w, std::max(0, h - t - 1));
        break;
    case TVeltraTabPosition::tpBottom:
        m_tabBar->setShape(QTabBar::RoundedSouth);
        m_tabBar->setGeometry(2, h - t - 2, std::max(0, w - 4), t);
        m_frameRect = QRect(0, 0, w, std::max(0, h - t - 1));
        break;
    case TVeltraTabPosition::tpLeft:
        m_tabBar->setShape(QTabBar::RoundedWest);
        m_tabBar->setGeometry(2, 2, t, std::max(0, h - 4));
        m_frameRect = QRect(t + 1, 0, std::max(0, w - t - 1), h);
        break;
    case TVeltraTabPosition::tpRight:
        m_tabBar->setShape(QTabBar::RoundedEast);
        m_tabBar->setGeometry(w - t - 2, 2, t, std::max(0, h - 4));
        m_frameRect = QRect(0, 0, std::max(0, w - t - 1), h);
        break;
    }
    const QRect sheetRect = m_frameRect.adjusted(1, 1, -1, -1);
    for (TVeltraTabSheet *page : m_pages)
        page->setGeometry(sheetRect);
    m_tabBar->update();
    update();
}

void TVeltraPageControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void TVeltraPageControl::setHotTab(int tab)
{
    if (tab == m_hotTab)
        return;
    m_hotTab = tab;
    update();
}

void TVeltraPageControl::DrawBorder(QPainter &canvas)
{
    gdi::frameRect(canvas, m_frameRect, m_borderColor);
}

void TVeltraPageControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    guarded("TVeltraPageControl::paintEvent", [&] {
        // Other styles get only a window-colour fill and a shadow frame; the bar draws the tabs.
        if (m_style != TVeltraPageControlStyle::pcsXP) {
            gdi::fillRect(p, rect(), fromQColor(palette().color(QPalette::Window)));
            gdi::frameRect(p, m_frameRect, clBtnShadow);
            return;
        }
        gdi::fillRect(p, rect(), m_pageBackGroudColor);
        DrawBorder(p);
        paintTabsXP(p);
    });
}

void TVeltraPageControl::paintTabsXP(QPainter &canvas)
{
    // The current index is a page index, since bar and page indexes match.
    const int current = m_tabBar->currentIndex();
    int v = 0;
    for (int page = 0; page < PageCount(); ++page) {
        if (!m_pages[static_cast<size_t>(page)]->TabVisible())
            continue;
        // TabRect takes a tab index, so v counts visible tabs while page counts every sheet.
        const QRect r = TabRect(v);
        // OnDrawItem is called with state 0 even for the selected tab.
        if (m_ownerDraw && OnDrawItem)
            OnDrawItem(this, page, r, 0, canvas);
        else
            drawTab(canvas, r, page, page == current);
        ++v;
    }
    const int selectedTab = PageIndexToWin(current);
    // Hot lines go only on a hot tab that is not selected; the selected tab gets its lines in
    // drawTab.
    if (m_hotTrack && m_hotTab >= 0 && m_hotTab != selectedTab)
        drawHotLines(canvas, m_hotTab, true);
}

void TVeltraPageControl::drawTab(QPainter &canvas, QRect rect, int pageIndex, bool selected)
{
    TVeltraTabSheet *sheet = m_pages[static_cast<size_t>(pageIndex)];
    TColor c = ColorToRGB(sheet->Color());
    const TColor border = m_borderColor;
    int l = rect.left(), t = rect.top(), r = rightOf(rect), b = bottomOf(rect);
    auto shade = [&](std::initializer_list<std::pair<QPoint, QPoint>> lines20,
                     std::initializer_list<std::pair<QPoint, QPoint>> lines10, TColor base) {
        for (const auto &[from, to] : lines20)
            gdi::line(canvas, from.x(), from.y(), to.x(), to.y(), MakeDarkColor(base, 20));
        for (const auto &[from, to] : lines10)
            gdi::line(canvas, from.x(), from.y(), to.x(), to.y(), MakeDarkColor(base, 10));
    };
    // The bottom edge is pulled up by 2 for every position before the cases adjust it.
    b -= 2;
    switch (m_tabPosition) {
    case TVeltraTabPosition::tpTop:
        if (selected) {
            // The selected tab grows 2 pixels up and left and 1 right, overlapping its neighbours
            // and the frame; unselected tabs shrink by one and are darkened by 5.
            t -= 2, l -= 2, r += 1;
        } else {
            r -= 1, b -= 1, c = MakeDarkColor(c, 5);
        }
        b += 1;
        // The rectangle forms the lower part, the rounded rectangle the top corners, and the fill
        // erases the seam between them.
        gdi::rectangle(canvas, l, t + 6, r, b, border, c);
        roundRectFilled(canvas, l, t, r, b - 7, 6, 6, border, c);
        gdi::fillRect(canvas, l + 1, t + 5, r - 1, b, c);
        if (selected) {
            // The selected tab's fill runs past its bottom over the frame line, joining the tab to
            // the page.
            gdi::fillRect(canvas, l + 1, b - 1, r - 1, b + 2, c);
            if (m_hotTrack) {
                gdi::line(canvas, l + 2, t, r - 2, t, m_hotTrackStartColor);
                gdi::line(canvas, l + 2, t + 1, r - 2, t + 1, m_hotTrackEndColor);
            }
        } else {
            // Unselected tabs get a two-step shade on their right and bottom inner edges: darker
            // by 20 outside, by 10 inside.
            shade({{{r - 2, t + 2}, {r - 2, b - 1}}, {{l + 2, b - 1}, {r - 2, b - 1}}},
                  {{{r - 3, t + 4}, {r - 3, b - 2}}, {{l + 3, b - 2}, {r - 3, b - 2}}}, c);
        }
        break;
    case TVeltraTabPosition::tpBottom:
        if (selected) {
            b += 1, l -= 2, r += 1;
        } else {
            r -= 1, t += 1, c = MakeDarkColor(c, 5);
        }
        b += 1;
        gdi::rectangle(canvas, l, t, r, b - 6, border, c);
        roundRectFilled(canvas, l, t + 6, r, b, 6, 6, border, c);
        gdi::fillRect(canvas, l + 1, t + 6, r - 1, b - 3, c);
        if (selected) {
            gdi::fillRect(canvas, l + 1, t - 1, r - 1, t + 2, c);
            if (m_hotTrack) {
                gdi::line(canvas, l + 2, b - 1, r - 2, b - 1, m_hotTrackStartColor);
                gdi::line(canvas, l + 2, b, r - 2, b, m_hotTrackEndColor);
            }
        } else {
            shade({{{r - 2, t + 2}, {r - 2, b - 2}}, {{l + 2, b - 2}, {r - 2, b - 2}}},
                  {{{r - 3, t + 4}, {r - 3, b - 3}}, {{l + 3, b - 3}, {r - 3, b - 3}}}, c);
        }
        break;
    case TVeltraTabPosition::tpLeft:
    case TVeltraTabPosition::tpRight: {
        const bool left = m_tabPosition == TVeltraTabPosition::tpLeft;
        if (selected) {
            (left ? l -= 2 : r += 2);
            t -= 1, b += 1;
        } else {
            (left ? r -= 1 : l += 1);
            c = MakeDarkColor(c, 5);
        }
        b += 1;
        if (left) {
            gdi::rectangle(canvas, l + 6, t, r, b, border, c);
            roundRectFilled(canvas, l, t, l + 8, b, 6, 6, border, c);
            gdi::fillRect(canvas, l + 5, t + 1, r - 1, b - 1, c);
        } else {
            gdi::rectangle(canvas, l, t, r - 6, b, border, c);
            roundRectFilled(canvas, r - 8, t, r, b, 6, 6, border, c);
            gdi::fillRect(canvas, r - 8, t + 1, r - 3, b - 1, c);
        }
        if (selected) {
            if (m_hotTrack) {
                const int x1 = left ? l : r - 2, x2 = left ? l + 1 : r - 1;
                gdi::line(canvas, x1, t + 2, x1, b - 2, m_hotTrackStartColor);
                gdi::line(canvas, x2, t + 1, x2, b - 1, m_hotTrackEndColor);
            }
        } else {
            shade({{{r - 2, t + 2}, {r - 2, b - 1}}, {{l + 2, b - 2}, {r - 2, b - 2}}},
                  {{{r - 3, t + 4}, {r - 3, b - 2}}, {{l + 3, b - 3}, {r - 3, b - 4}}}, c);
        }
        break;
    }
    }
    // Text and image go inside the adjusted shape, so they move with the enlarged selected tab.
    DrawItemInside(pageIndex, canvas, QRect(l, t, r - l, b - t));
}

void TVeltraPageControl::drawHotLines(QPainter &canvas, int tabIndex, bool hot)
{
    const int page = WinIndexToPage(tabIndex);
    if (page < 0)
        return;
    const QRect rect = TabRect(tabIndex);
    const int l = rect.left(), t = rect.top(), r = rightOf(rect), b = bottomOf(rect);
    const TColor sheet = ColorToRGB(m_pages[static_cast<size_t>(page)]->Color());
    const TColor start = m_hotTrackStartColor, end = m_hotTrackEndColor;
    TColor c1, c2;
    QPoint a1, b1, a2, b2;
    switch (m_tabPosition) {
    case TVeltraTabPosition::tpTop:
        a1 = {l + 2, t}, b1 = {r - 3, t}, a2 = {l + 2, t + 1}, b2 = {r - 3, t + 1};
        // With hot false the lines are drawn in the border and darkened sheet colours instead of
        // the hot colours.
        c1 = hot ? start : m_borderColor;
        c2 = hot ? end : MakeDarkColor(sheet, 5);
        break;
    case TVeltraTabPosition::tpBottom:
        a1 = {l + 2, b - 3}, b1 = {r - 3, b - 3}, a2 = {l + 2, b - 2}, b2 = {r - 3, b - 2};
        c1 = hot ? end : MakeDarkColor(sheet, 20);
        c2 = hot ? start : m_borderColor;
        break;
    case TVeltraTabPosition::tpLeft:
        a1 = {l, t + 2}, b1 = {l, b - 3}, a2 = {l + 1, t + 2}, b2 = {l + 1, b - 3};
        c1 = hot ? end : m_borderColor;
        c2 = hot ? start : MakeDarkColor(sheet, 20);
        break;
    case TVeltraTabPosition::tpRight:
    default:
        a1 = {r - 1, t + 2}, b1 = {r - 1, b - 3}, a2 = {r, t + 2}, b2 = {r, b - 3};
        c1 = hot ? end : m_borderColor;
        c2 = hot ? start : MakeDarkColor(sheet, 20);
        break;
    }
    gdi::line(canvas, a1.x(), a1.y(), b1.x(), b1.y(), c1);
    gdi::line(canvas, a2.x(), a2.y(), b2.x(), b2.y(), c2);
}

void TVeltraPageControl::DrawItemInside(int pageIndex, QPainter &canvas, const QRect &rect)
{
    TVeltraTabSheet *sheet = Pages(pageIndex);
    if (!sheet)
        return;
    canvas.save();
    canvas.setBrush(Qt::NoBrush);
    canvas.setFont(sheet->font());
    // A 2-pixel inset, with room for the image on the left when a list is set.
    QRect text = rect.adjusted(2, 2, -2, -2);
    if (m_imageList)
        text.setLeft(text.left() + m_imageList->Width() + 6);
    int align = Qt::AlignVCenter | Qt::TextSingleLine;
    switch (m_tabTextAlignment) {
    case TAlignment::taLeftJustify: align |= Qt::AlignLeft; break;
    case TAlignment::taRightJustify: align |= Qt::AlignRight; break;
    case TAlignment::taCenter: align |= Qt::AlignHCenter; break;
    }
    // The caption is cut with an ellipsis to fit the text width.
    const QString caption = QFontMetrics(sheet->font())
                                .elidedText(sheet->Caption(), Qt::ElideRight, text.width());
    canvas.setPen(toQColor(MakeDarkColor(ColorToRGB(sheet->Color()), 30)));
    // A shadow copy goes one pixel down and right, in the sheet colour darkened by 30, then the
    // caption is drawn over it.
    canvas.drawText(text.translated(1, 1), align, caption);
    canvas.setPen(sheet->palette().color(QPalette::WindowText));
    canvas.drawText(text, align, caption);
    // The image goes 3 pixels in from the left, centred vertically, using the sheet's ImageIndex.
    if (m_imageList)
        m_imageList->Draw(canvas, rect.left() + 3,
                          (rect.top() + bottomOf(rect) - m_imageList->Height()) / 2,
                          sheet->ImageIndex());
    canvas.restore();
}

void TVeltraPageControl::DrawItem(QPainter &canvas, int index, const QRect &rect, unsigned state)
{
    if (OnDrawItem) {
        OnDrawItem(this, index, rect, state, canvas);
        return;
    }
    // The default look is white to light grey from the centre, with half the tab height as the
    // band count, clamped to 255.
    GradientFillRect(canvas, rect, clWhite, RGB(220, 220, 220),
                     TFillDirection::fdVerticalFromCenter,
                     static_cast<unsigned char>(std::clamp(rect.height() / 2, 0, 255)));
    TVeltraTabSheet *sheet = Pages(index);
    if (!sheet)
        return;
    canvas.setFont(sheet->font());
    canvas.setPen(sheet->palette().color(QPalette::WindowText));
    const QFontMetrics fm(sheet->font());
    // The selected caption starts 16 pixels in, others 12.
    const int x = rect.left() + ((state & odSelected) ? 16 : 12);
    const int y = rect.top() + (rect.height() - fm.height()) / 2;
    canvas.drawText(QPoint(x, y + fm.ascent()), sheet->Caption());
}

// ---------------------------------------------------------------------------------------------
// TVeltraTabSheet

TVeltraTabSheet::TVeltraTabSheet(QWidget *owner)
    : QWidget(owner)
{
    // paintEvent fills the whole sheet, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

TVeltraTabSheet::~TVeltraTabSheet()
{
    // A sheet destroyed while on a control takes its tab with it.
    if (m_pageControl)
        m_pageControl->removePage(this);
}

void TVeltraTabSheet::SetPageControl(TVeltraPageControl *control)
{
    if (m_pageControl == control)
        return;
    if (m_pageControl) {
        m_pageControl->removePage(this);
        m_pageControl = nullptr;
        // Leaving with no new control hides and unparents the sheet; moving to another control
        // reparents it through insertPage.
        if (!control) {
            hide();
            setParent(nullptr);
        }
    }
    m_pageControl = control;
    if (control)
        control->insertPage(this);
}

int TVeltraTabSheet::PageIndex() const
{
    if (!m_pageControl)
        return -1;
    for (int i = 0; i < m_pageControl->PageCount(); ++i)
        if (m_pageControl->Pages(i) == this)
            return i;
    return -1;
}

void TVeltraTabSheet::SetCaption(const QString &caption)
{
    if (m_caption == caption)
        return;
    m_caption = caption;
    if (m_pageControl)
        m_pageControl->pageChanged(this);
}

void TVeltraTabSheet::SetTabVisible(bool visible)
{
    if (m_tabVisible == visible)
        return;
    m_tabVisible = visible;
    if (m_pageControl)
        m_pageControl->pageChanged(this);
}

void TVeltraTabSheet::SetColor(TColor c)
{
    if (m_color == c)
        return;
    m_color = c;
    update();
    if (m_pageControl)
        m_pageControl->update();
}

void TVeltraTabSheet::SetImageIndex(int index)
{
    index = std::max(index, -1);
    // Ignored while the sheet is not on a control; values below -1 become -1.
    if (index == m_imageIndex || !m_pageControl)
        return;
    m_imageIndex = index;
    m_tabImage = index;
    m_pageControl->update();
}

void TVeltraTabSheet::SetBGStyle(TVeltraTabBGStyle style)
{
    if (m_bgStyle == style)
        return;
    m_bgStyle = style;
    update();
}

void TVeltraTabSheet::SetBGImage(const QImage &image)
{
    m_bgImage = image;
    update();
    // A null image with an image style falls back to bgsNone; the repaint scheduled above runs
    // later and sees the new style.
    if (m_bgImage.isNull() && (m_bgStyle == TVeltraTabBGStyle::bgsTileImage ||
                               m_bgStyle == TVeltraTabBGStyle::bgsStrechImage))
        m_bgStyle = TVeltraTabBGStyle::bgsNone;
}

void TVeltraTabSheet::SetGradientStartColor(TColor c)
{
    if (m_gradientStartColor == c)
        return;
    m_gradientStartColor = c;
    update();
}

void TVeltraTabSheet::SetGradientEndColor(TColor c)
{
    if (m_gradientEndColor == c)
        return;
    m_gradientEndColor = c;
    update();
}

void TVeltraTabSheet::SetGradientFillDir(TFillDirection dir)
{
    if (m_gradientFillDir == dir)
        return;
    m_gradientFillDir = dir;
    update();
}

void TVeltraTabSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = rect();
    guarded("TVeltraTabSheet::paintEvent", [&] {
        switch (m_bgStyle) {
        case TVeltraTabBGStyle::bgsNone: gdi::fillRect(p, r, m_color); break;
        case TVeltraTabBGStyle::bgsGradient:
            // The gradient always uses 60 bands, fewer on small sheets since fillBands caps them
            // at one per pixel.
            GradientFillRect(p, r, m_gradientStartColor, m_gradientEndColor, m_gradientFillDir, 60);
            break;
        case TVeltraTabBGStyle::bgsTileImage:
            if (m_bgImage.isNull())
                gdi::fillRect(p, r, m_color);
            else
                TileImage(p, r, m_bgImage);
            break;
        // The image is stretched to the whole sheet without keeping its aspect ratio.
        case TVeltraTabBGStyle::bgsStrechImage:
            if (m_bgImage.isNull())
                gdi::fillRect(p, r, m_color);
            else
                p.drawImage(r, m_bgImage);
            break;
        }
    });
}

} // namespace qelv::veltra
