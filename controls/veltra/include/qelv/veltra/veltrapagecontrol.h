#pragma once

// Page control with owner-painted tabs (rounded outer corners, shading on unselected tabs, two
// hot-track lines on the selected and the hovered tab) and its tab sheets, each with its own
// colour and background (plain, gradient, tiled or stretched image).

#include "qelv/veltra/global.h"
#include "qelv/veltra/imagelist.h"
#include "qelv/veltra/stylehelper.h"
#include "qelv/veltra/veltracommon.h"
#include "qelv/veltra/veltragraph.h"

#include <QImage>
#include <QPointer>
#include <QTabBar>
#include <QWidget>

#include <functional>
#include <stdexcept>
#include <vector>

namespace qelv::veltra {

class TVeltraPageControl;
class TVeltraTabSheet;

enum class TVeltraPageControlStyle { pcsTabs, pcsButtons, pcsFlatButtons, pcsXP };
enum class TVeltraTabPosition { tpTop, tpBottom, tpLeft, tpRight };
enum class TVeltraTabBGStyle { bgsNone, bgsGradient, bgsTileImage, bgsStrechImage };

// Owner-draw state of one tab.
enum TOwnerDrawState : unsigned { odSelected = 1, odFocus = 2, odHotLight = 4 };

// A tab position that the current style does not allow.
class VELTRA_EXPORT EPageControlError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

// The tab strip of a page control. It lays the tabs out and hit-tests them; the page control
// paints them.
class VELTRA_EXPORT TVeltraTabBar : public QTabBar
{
    Q_OBJECT
public:
    explicit TVeltraTabBar(TVeltraPageControl *control);

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    TVeltraPageControl *m_control;
};

class VELTRA_EXPORT TVeltraPageControl : public QWidget
{
    Q_OBJECT
public:
    explicit TVeltraPageControl(QWidget *parent = nullptr);
    ~TVeltraPageControl() override;

    TVeltraPageControlStyle Style() const { return m_style; }
    void SetStyle(TVeltraPageControlStyle style);
    TVeltraTabPosition TabPosition() const { return m_tabPosition; }
    // Throws EPageControlError "Tab position 属性不适合当前类型" for a position other than top
    // in a button style; the position stays.
    void SetTabPosition(TVeltraTabPosition position);
    TAlignment TabTextAlignment() const { return m_tabTextAlignment; }
    void SetTabTextAlignment(TAlignment alignment);
    bool OwnerDraw() const { return m_ownerDraw; }
    void SetOwnerDraw(bool value);
    TColor BorderColor() const { return m_borderColor; }
    void SetBorderColor(TColor c);
    TColor HotTrackStartColor() const { return m_hotTrackStartColor; }
    void SetHotTrackStartColor(TColor c);
    TColor HotTrackEndColor() const { return m_hotTrackEndColor; }
    void SetHotTrackEndColor(TColor c);
    TColor PageBackGroudColor() const { return m_pageBackGroudColor; }
    void SetPageBackGroudColor(TColor c);
    bool HotTrack() const { return m_hotTrack; }
    void SetHotTrack(bool value);
    bool ShowHint() const { return m_showHint; }
    void SetShowHint(bool value) { m_showHint = value; }
    TCustomImageList *ImageList() const { return m_imageList; }
    void SetImageList(TCustomImageList *list);
    int TabHeight() const { return m_tabHeight; }

    // Handlers: the glyph of tab index may be changed; owner drawing of one tab.
    std::function<void(QObject *sender, int tabIndex, int &imageIndex)> OnGlyphMap;
    std::function<void(TVeltraPageControl *control, int index, const QRect &rect, unsigned state,
                       QPainter &canvas)>
        OnDrawItem;
    // Double click on a tab.
    std::function<void(QObject *sender)> OnTabDblClick;

    // Pages in page order.
    int PageCount() const { return static_cast<int>(m_pages.size()); }
    TVeltraTabSheet *Pages(int index) const;
    TVeltraTabSheet *ActivePage() const { return m_active; }
    void SetActivePage(TVeltraTabSheet *sheet);
    int ActivePageIndex() const;
    void SetActivePageIndex(int index);
    // Tab (visible tab) index at a point of the control, -1 when there is none.
    int IndexOfTabAt(int x, int y) const;
    int PageIndexToWin(int pageIndex) const;
    int WinIndexToPage(int tabIndex) const;
    // Rectangle of visible tab v in the control's coordinates.
    QRect TabRect(int tabIndex) const;
    int HotTab() const { return m_hotTab; }
    QRect PageFrameRect() const { return m_frameRect; }
    TVeltraTabBar *TabBar() const { return m_tabBar; }
    // The page after (or before) current in page order, going round; with checkTabVisible the
    // pages whose tab is hidden are passed over. Without current the search starts at the
    // last page going forward, at the first going back. Null without a page.
    TVeltraTabSheet *FindNextPage(TVeltraTabSheet *current, bool goForward,
                                  bool checkTabVisible) const;
    // Takes each tab's image from the image list again.
    virtual void UpdateGlyphs();

signals:
    // The active page changed.
    void Change();

protected:
    virtual void DrawItem(QPainter &canvas, int index, const QRect &rect, unsigned state);
    virtual void DrawItemInside(int pageIndex, QPainter &canvas, const QRect &rect);
    virtual void DrawBorder(QPainter &canvas);

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class TVeltraTabBar;
    friend class TVeltraTabSheet;
    void insertPage(TVeltraTabSheet *sheet);
    void removePage(TVeltraTabSheet *sheet);
    void pageChanged(TVeltraTabSheet *sheet); // caption, visibility or image of its tab
    void relayout();
    void onCurrentChanged(int index);
    void setHotTab(int tab);
    void drawTab(QPainter &canvas, QRect r, int pageIndex, bool selected);
    void drawHotLines(QPainter &canvas, int tabIndex, bool hot);
    void paintTabsXP(QPainter &canvas);

    TVeltraPageControlStyle m_style = TVeltraPageControlStyle::pcsXP;
    TVeltraTabPosition m_tabPosition = TVeltraTabPosition::tpTop;
    TAlignment m_tabTextAlignment = TAlignment::taCenter;
    bool m_ownerDraw = false;
    TColor m_borderColor = 0x00800000;
    TColor m_hotTrackStartColor = 0x002C8BE6;
    TColor m_hotTrackEndColor = 0x003CC7FF;
    TColor m_pageBackGroudColor = 0x00FFA6A6;
    bool m_hotTrack = true;
    bool m_showHint = true;
    QPointer<TCustomImageList> m_imageList;
    std::vector<TVeltraTabSheet *> m_pages;
    TVeltraTabSheet *m_active = nullptr;
    int m_hotTab = -1;
    int m_tabHeight = 25;
    QRect m_frameRect;
    TVeltraTabBar *m_tabBar;
    bool m_changing = false;
};

class VELTRA_EXPORT TVeltraTabSheet : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(uint Color READ ColorValue)
public:
    explicit TVeltraTabSheet(QWidget *owner = nullptr);
    ~TVeltraTabSheet() override;

    TVeltraPageControl *PageControl() const { return m_pageControl; }
    void SetPageControl(TVeltraPageControl *control);
    int PageIndex() const;
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    // A plain text the owner keeps with the sheet (not shown).
    QString Hint() const { return m_hint; }
    void SetHint(const QString &hint) { m_hint = hint; }
    bool TabVisible() const { return m_tabVisible; }
    void SetTabVisible(bool visible);

    TColor Color() const { return m_color; }
    void SetColor(TColor c);
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int index);
    bool ShowTabHint() const { return m_showTabHint; }
    void SetShowTabHint(bool value) { m_showTabHint = value; }
    QString TabHint() const { return m_tabHint; }
    void SetTabHint(const QString &hint) { m_tabHint = hint; }
    TVeltraTabBGStyle BGStyle() const { return m_bgStyle; }
    void SetBGStyle(TVeltraTabBGStyle style);
    const QImage &BGImage() const { return m_bgImage; }
    void SetBGImage(const QImage &image);
    TColor GradientStartColor() const { return m_gradientStartColor; }
    void SetGradientStartColor(TColor c);
    TColor GradientEndColor() const { return m_gradientEndColor; }
    void SetGradientEndColor(TColor c);
    TFillDirection GradientFillDir() const { return m_gradientFillDir; }
    void SetGradientFillDir(TFillDirection dir);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend class TVeltraPageControl;
    uint ColorValue() const { return m_color; }

    QPointer<TVeltraPageControl> m_pageControl;
    QString m_caption;
    QString m_hint;
    bool m_tabVisible = true;
    TColor m_color = 0x00FFA6A6;
    int m_imageIndex = -1;
    int m_tabImage = -1; // image of its tab as the image list's glyph mapping set it
    bool m_showTabHint = false;
    QString m_tabHint;
    TVeltraTabBGStyle m_bgStyle = TVeltraTabBGStyle::bgsNone;
    QImage m_bgImage;
    TColor m_gradientStartColor = 0x00FFFFFF;
    TColor m_gradientEndColor = 0x00C0C0C0;
    TFillDirection m_gradientFillDir = TFillDirection::fdTopToBottom;
};

} // namespace qelv::veltra
