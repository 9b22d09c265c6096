#pragma once

// Gradient menu painter for the menus of one owner widget: a 24-pixel image and check column,
// gradient highlight bars in a one-pixel frame, bold default items, grey disabled items,
// right-aligned shortcut texts and thin separators.
//
// The controller draws the menu bars and menus found among its owner's objects when it is
// created (their submenus included) and the items of those menus, except items that draw
// themselves (widget actions). Items added to those menus later are drawn too; removed or
// destroyed items are let go. Destroying the controller gives the menus their own look back.

#include "qelv/framewell/global.h"
#include "qelv/framewell/vorncommon.h"
#include "qelv/veltra/imagelist.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QPainter;
class QWidget;

namespace qelv::framewell {

// State of one painted menu item.
enum TMenuOwnerDrawState : unsigned {
    odSelected = 1,
    odGrayed = 2,
    odDisabled = 4,
    odChecked = 8,
    odFocus = 16,
    odDefault = 32,
    odHotLight = 64,
    odInactive = 128,
    odNoAccel = 256,
};

constexpr TColor clMenuBar = 0xFF00001E;

class TVornMenuStyle;

class FRAMEWELL_EXPORT TVornMenuController : public QObject
{
    Q_OBJECT
public:
    // Sets up the owner's menus and their items at once.
    explicit TVornMenuController(QWidget *owner);
    ~TVornMenuController() override;

    QWidget *Owner() const { return m_owner; }

    bool GradientColorDefault() const { return m_gradientColorDefault; }
    void SetGradientColorDefault(bool value);
    TColor GradientColorStart() const { return m_gradientColorStart; }
    void SetGradientColorStart(TColor value);
    TColor GradientColorStop() const { return m_gradientColorStop; }
    void SetGradientColorStop(TColor value);
    TColor FrameColor() const { return m_frameColor; }
    void SetFrameColor(TColor value);
    bool ThemeAware() const { return m_themeAware; }
    void SetThemeAware(bool value);

    // Every menu bar and menu among the owner's objects (and their submenus) is drawn by the
    // controller.
    void SetupMenus();
    // SetupMenuItem for every item of those menus.
    void SetupMenuItems();
    // Hooks one item; an item that draws itself, or one already hooked, is left alone.
    void SetupMenuItem(QAction *item);
    void CleanupMenuItem(QAction *item);
    // Every hooked item, from the last.
    void CleanupMenuItems();
    // SetupMenus, then SetupMenuItems (the constructor's set-up).
    void Loaded();

    bool IsHooked(const QAction *item) const;
    int HookedCount() const { return static_cast<int>(m_items.size()); }
    bool IsSetUp(const QWidget *menu) const;

    // Height 22 (3 for a separator); an item outside a menu bar whose menu has no image list
    // is 31 pixels wider.
    void MeasureMenuItem(const QAction *item, const QWidget *menu, int &width, int &height) const;
    // Paints one item into rect; menu is the menu bar or menu showing it.
    void PaintMenuItem(const QAction *item, QPainter &canvas, const QRect &rect, unsigned state,
                       const QWidget *menu) const;

    struct Colors
    {
        TColor frame, start, stop;
    };
    // Frame, start and stop colours of the highlight.
    Colors MenuColors() const;

    // Whether the desktop's visual themes are active: never on this platform; replaceable for
    // tests.
    static std::function<bool()> ThemesActive;

    // The image list of a menu bar or menu, and an item's index into it (-1: none).
    static void SetMenuImages(QWidget *menu, veltra::TCustomImageList *images);
    static veltra::TCustomImageList *MenuImages(const QWidget *menu);
    static void SetImageIndex(QAction *item, int index);
    static int ImageIndex(const QAction *item);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupMenu(QWidget *menu);
    void changed();

    QPointer<QWidget> m_owner;
    bool m_gradientColorDefault = true;
    TColor m_gradientColorStart = clBtnFace;
    TColor m_gradientColorStop = clBtnShadow;
    TColor m_frameColor = cl3DDkShadow;
    bool m_themeAware = true;
    std::unique_ptr<TVornMenuStyle> m_style;
    std::vector<QPointer<QWidget>> m_menus;
    std::vector<QAction *> m_items;
};

} // namespace qelv::framewell
