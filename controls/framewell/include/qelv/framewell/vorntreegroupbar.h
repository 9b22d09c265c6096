#pragma once

#include "qelv/framewell/global.h"
#include "qelv/framewell/virtualtree.h"
#include "qelv/framewell/vornpanel.h"
#include "qelv/framewell/vornscrollbar.h"
#include "qelv/veltra/imagelist.h"

#include <QPointer>

#include <functional>
#include <stdexcept>
#include <vector>

namespace qelv::framewell {

class TVornTreeGroup;
class TVornTreeGroupBar;

enum class TVornCaptionState { csNormal, csHot, csDown };

using TVornCanOpenEvent = std::function<void(TVornTreeGroup *sender, bool &canOpen)>;
using TVornCanCloseEvent = std::function<void(TVornTreeGroup *sender, bool &canClose)>;
using TVornGroupEvent = std::function<void(TVornTreeGroup *sender)>;
using TVornInitTreeEvent = std::function<void(TVornTreeGroupBar *sender, TVirtualStringTree *tree)>;
using TVornFinalTreeEvent = TVornInitTreeEvent;

// Raised for a TreeGroupIndex outside the bar's list; the order stays as it was.
class FRAMEWELL_EXPORT EListError : public std::out_of_range
{
public:
    using std::out_of_range::out_of_range;
};

// The caption bar of a group: gradient face, optional image, text and a circle button with two
// chevrons; a left click inside it opens or closes its group.
class FRAMEWELL_EXPORT TVornTreeCaption : public TVornPanel
{
    Q_OBJECT
public:
    explicit TVornTreeCaption(QWidget *parent = nullptr);

    TVornTreeGroup *TreeGroup() const { return m_treeGroup; }
    void SetTreeGroup(TVornTreeGroup *group) { m_treeGroup = group; }
    TColor CaptionHotColor() const { return m_captionHotColor; }
    void SetCaptionHotColor(TColor value);
    TColor CaptionDeactiveColor() const { return m_captionDeactiveColor; }
    void SetCaptionDeactiveColor(TColor value) { m_captionDeactiveColor = value; }
    TColor FontColor() const { return m_fontColor; }
    void SetFontColor(TColor value);
    TColor DownColor() const { return m_downColor; }
    TVornCaptionState CaptionState() const { return m_state; }

    // Draws the 15 x 15 disc with chevrons pointing up (opened) or down at (x, y).
    virtual void DrawCircleBtn(QPainter &painter, bool opened, int x, int y, TColor backColor,
                               TColor foreColor);
    // Records the click in the bar and toggles the group.
    virtual void ToggleState();
    void ChangeStatus(bool active, bool opened);
    // A left-button press and release at client point (0, 0), as a user's click.
    void ClickAtOrigin();
    // Colour the caption text is drawn in for the current state.
    TColor TextColor() const;

protected:
    void DrawCaption(QPainter &painter, const QRect &rect) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void MouseEnter() override;
    void MouseLeave() override;
    bool event(QEvent *event) override;

private:
    bool interactive() const; // active, enabled and its group may be toggled by the mouse
    bool inside(const QPoint &p) const;
    void setState(TVornCaptionState state);
    void UpdateDownColors();
    void updateCursor();

    TVornTreeGroup *m_treeGroup = nullptr;
    TColor m_captionHotColor = clHotLight;
    TColor m_captionDeactiveColor = clGray;
    TColor m_fontColor = clHighlight;
    TColor m_downColor = clNone;
    bool m_active = true;
    bool m_opened = false;
    TVornCaptionState m_state = TVornCaptionState::csNormal;
    bool m_pressed = false;
};

// One group of the bar: a caption over its own tree. Closed, it is as high as its caption.
class FRAMEWELL_EXPORT TVornTreeGroup : public TVornPanel
{
    Q_OBJECT
public:
    explicit TVornTreeGroup(QWidget *parent = nullptr);
    ~TVornTreeGroup() override;

    TVornTreeCaption *TreeCaption() const { return m_caption; }
    TVirtualStringTree *VirtualStringTree() const { return m_tree; }
    TVornTreeGroupBar *TreeGroupBar() const { return m_bar; }
    virtual void SetTreeGroupBar(TVornTreeGroupBar *bar);

    bool Active() const { return m_active; }
    void SetActive(bool value);
    // True while open and active.
    bool Opened() const { return m_opened && m_active; }
    void SetOpened(bool value);
    bool Fixed() const { return m_fixed; }
    void SetFixed(bool value) { m_fixed = value; }
    bool CanToggled() const { return m_canToggled; }
    void SetCanToggled(bool value) { m_canToggled = value; }
    bool SmoothCorner() const { return m_smoothCorner; }
    void SetSmoothCorner(bool value);
    int GetTreeGroupIndex() const;
    int TreeGroupIndex() const { return GetTreeGroupIndex(); }
    void SetTreeGroupIndex(int index);
    // The caption bar's text.
    QString Caption() const;
    void SetCaption(const QString &text);
    veltra::TCustomImageList *CaptionImages() const { return m_captionImages; }
    void SetCaptionImages(veltra::TCustomImageList *images);
    int CaptionImageIndex() const { return m_captionImageIndex; }
    void SetCaptionImageIndex(int index);
    int OpenedHeight() const { return m_openedHeight; }
    void SetOpenedHeight(int value);
    bool AutoHeight() const { return m_autoHeight; }
    void SetAutoHeight(bool value);

    // The group's images, or the bar's when the group has none.
    veltra::TCustomImageList *CaptionImageList() const;
    int TreeCaptionHeight() const;
    QRect TreeCaptionRect() const;
    // Fits the height to the state and content, shows or hides the tree, lays out the bar.
    void AdjustTreeGroupHeight();
    bool storedOpened() const { return m_opened; }

    // Free for the owner; the control never reads it.
    void *Data = nullptr;

    TVornCanOpenEvent OnCanOpen;
    TVornCanCloseEvent OnCanClose;
    TVornGroupEvent OnOpen;
    TVornGroupEvent OnClose;
    TVornGroupEvent OnResize;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class TVornTreeGroupBar;
    bool CanChange();           // the veto check
    void ChangeTo(bool opened); // one group's change, without vetoes
    void layoutChildren();

    TVornTreeCaption *m_caption;
    TVirtualStringTree *m_tree;
    TVornTreeGroupBar *m_bar = nullptr;
    bool m_active = true;
    bool m_opened = false;
    bool m_fixed = false;
    bool m_canToggled = true;
    bool m_smoothCorner = true;
    QPointer<veltra::TCustomImageList> m_captionImages;
    int m_captionImageIndex = 0;
    int m_openedHeight = 50;
    bool m_autoHeight = true;
};

// Vertical navigation bar of collapsible tree groups. When the groups are taller than the bar
// it scrolls with its vertical scroll bar or, when that is not Visible, with a strip of two
// repeating arrow buttons along its bottom edge.
class FRAMEWELL_EXPORT TVornTreeGroupBar : public TVornPanel
{
    Q_OBJECT
public:
    explicit TVornTreeGroupBar(QWidget *parent = nullptr);
    ~TVornTreeGroupBar() override;

    bool AllowOpenMulti() const { return m_allowOpenMulti; }
    void SetAllowOpenMulti(bool value) { m_allowOpenMulti = value; }
    TVornScrollBar *VertScrollBar() const { return m_vertScrollBar; }
    void SetVertScrollBar(const TVornScrollBar &value) { m_vertScrollBar->Assign(value); }
    veltra::TCustomImageList *CaptionImages() const { return m_captionImages; }
    void SetCaptionImages(veltra::TCustomImageList *images);
    int GroupBorderSize() const { return m_groupBorderSize; }
    void SetGroupBorderSize(int value);
    TVornSpeedButton *ScrollUpBtn() const { return m_upBtn; }
    void SetScrollUpBtn(const TVornSpeedButton &value) { m_upBtn->Assign(value); }
    TVornSpeedButton *ScrollDownBtn() const { return m_downBtn; }
    void SetScrollDownBtn(const TVornSpeedButton &value) { m_downBtn->Assign(value); }
    TVornPanel *ScrollButtonStrip() const { return m_strip; }

    // List index of the group whose caption was clicked last; -1 when none or when that group
    // was removed. It follows that group when groups move, are inserted or removed.
    int ClickedGroupIndex() const;
    void SetClickedGroupIndex(int index);

    TVornInitTreeEvent OnInitTree;
    TVornFinalTreeEvent OnFinalTree;

    virtual TVornTreeGroup *GetTreeGroup(int index) const;
    virtual int GetTreeGroupCount() const;

    void AddTreeGroup(TVornTreeGroup *group);
    TVornTreeGroup *AddTreeGroup();
    void InsertTreeGroup(int index, TVornTreeGroup *group);
    TVornTreeGroup *InsertTreeGroup(int index);
    void RemoveTreeGroup(TVornTreeGroup *group);
    void DeleteTreeGroup(TVornTreeGroup *group);
    void DeleteTreeGroup(int index);
    void DeleteAll();
    int IndexOf(const TVornTreeGroup *group) const;
    void MoveTreeGroup(TVornTreeGroup *group, int index);

    void ReAdjustGroups();
    void PositionGroups();
    int GetTotalHeight() const;
    void ShowEntireGroup(TVornTreeGroup *group);
    void ScrollControls(int delta);
    void ScrollInView(QWidget *control);
    void RepaintGroups();
    virtual void UpdateScrollBar();
    void UpdateScrollBtn();
    void UpdateScrollBtnPositions();
    void UpdateScrollBtnVisibility();
    void ScrollUpHandler();
    void ScrollDownHandler();
    bool IsScrollBarVisible() const;
    // Lays out the groups again; `control` is the group that caused it, if any.
    void AlignControls(QWidget *control = nullptr);

    // The client area the groups are laid out in (without the frame and a showing scroll bar).
    QRect ClientRect() const;
    int ClientWidth() const { return ClientRect().width(); }
    int ClientHeight() const { return ClientRect().height(); }
    // A group's top and bottom in client coordinates.
    int GroupTop(const TVornTreeGroup *group) const;
    int GroupBottom(const TVornTreeGroup *group) const;

protected:
    // The class of new groups.
    virtual TVornTreeGroup *TreeGroupClass();
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void attach(TVornTreeGroup *group, int index);
    void CreateScrollButtons();
    void placeScrollBar();
    void onFocusChanged(QWidget *old, QWidget *now);

    std::vector<TVornTreeGroup *> m_groups;
    TVornTreeGroup *m_clickedGroup = nullptr;
    bool m_allowOpenMulti = false;
    TVornScrollBar *m_vertScrollBar;
    QPointer<veltra::TCustomImageList> m_captionImages;
    int m_groupBorderSize = 0;
    bool m_updating = false;
    bool m_destroying = false;
    TVornPanel *m_strip = nullptr;
    TVornSpeedButton *m_upBtn = nullptr;
    TVornSpeedButton *m_downBtn = nullptr;
    static constexpr int kStripHeight = 20;
};

} // namespace qelv::framewell
