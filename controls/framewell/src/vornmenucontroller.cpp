/*
 * Makes a widget's menu bars and menus, with their submenus, draw and size their items through a
 * proxy style that hands hooked actions to MeasureMenuItem and PaintMenuItem. m_menus holds each
 * menu once it carries the style and the event filter, and m_items holds the hooked actions. The
 * filter hooks and unhooks actions as menus gain and lose them, and each change makes the menus
 * showing the action measure again. Image lists hang on a named child object of a menu and are
 * looked up through parent menus, while an item's image index is a dynamic property of the action.
 * Colours come from MenuColors, and each colour setter repaints every live menu.
 */
#include "qelv/framewell/vornmenucontroller.h"

#include <QAction>
#include <QActionEvent>
#include <QActionGroup>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QWidgetAction>

#include <algorithm>
#include <utility>
#include <vector>

namespace qelv::framewell {

using veltra::gdi::fillRect;
using veltra::gdi::frameRect;

namespace {

// Width of the check or image column at the left of popup items; popup text starts after it.
constexpr int kColumnWidth = 24;
// Dynamic property on a QAction that holds its image index.
constexpr char kImageIndex[] = "ImageIndex";

// Object name by which imagesHolder finds the holder among a menu's children.
constexpr char kImagesHolder[] = "qelvMenuImages";

// Keeps a menu's image list; a child of the menu.
class MenuImagesHolder : public QObject
{
public:
    // Parented to the menu, so the holder is deleted with it.
    explicit MenuImagesHolder(QObject *menu)
        : QObject(menu)
    {
        setObjectName(QLatin1String(kImagesHolder));
    }
    // A QPointer, so it reads null once the list is destroyed and MenuImages then looks further
    // up.
    QPointer<veltra::TCustomImageList> images;
};

MenuImagesHolder *imagesHolder(const QWidget *menu)
{
    // Only direct children are searched, so a submenu's holder is never taken for its parent's;
    // another object with the same name yields null through dynamic_cast.
    return dynamic_cast<MenuImagesHolder *>(
        menu->findChild<QObject *>(QLatin1String(kImagesHolder), Qt::FindDirectChildrenOnly));
}

// Makes the menus showing an item measure their items again. A menu bar that measures itself
// refills its extension menu, whose items come back here: that round is left out (the outer one
// measures them anyway), or the two would call each other without end.
void remeasure(const QAction *item)
{
    static thread_local bool measuring = false;
    // Set while events are sent, so a call reached from inside the loop returns at once.
    if (measuring)
        return;
    measuring = true;
    for (QObject *shown : item->associatedObjects()) {
        if (qobject_cast<QMenu *>(shown) || qobject_cast<QMenuBar *>(shown)) {
            // A StyleChange event is what makes each menu or menu bar showing the item redo its
            // layout.
            QEvent styleChange(QEvent::StyleChange);
            QCoreApplication::sendEvent(shown, &styleChange);
        }
    }
    measuring = false;
}

bool isSeparatorItem(const QAction *item)
{
    // An item whose text is "-" is measured and painted as a separator too.
    return item->isSeparator() || item->text() == QStringLiteral("-");
}

// The check or radio glyph: a 16 x 16 picture, transparent but for the mark in color.
QImage menuGlyph(bool radio, TColor color)
{
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    if (radio) {
        veltra::gdi::ellipse(p, 5, 5, 11, 11, color, color);
    } else {
        // Three polylines one pixel apart give a tick three pixels thick; the radio mark is a
        // filled circle from 5 to 11.
        for (int i = 0; i < 3; ++i)
            veltra::gdi::polyline(p, {{4, 7 + i}, {6, 9 + i}, {12, 3 + i}}, color);
    }
    return img;
}

} // namespace

// Routes the drawing and measuring of hooked items to the controller.
class TVornMenuStyle : public QProxyStyle
{
public:
    explicit TVornMenuStyle(TVornMenuController *controller)
        : m_controller(controller)
    {}

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        // Only items whose action is hooked go to the controller, wrapped in veltra::guarded; the
        // base drawing is skipped for them.
        if ((element == CE_MenuItem || element == CE_MenuBarItem) && widget) {
            const auto *mi = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
            // The option carries no action, so it is found at the centre of the item's rectangle.
            const QAction *item = mi ? actionAt(widget, option->rect) : nullptr;
            if (item && m_controller->IsHooked(item)) {
                veltra::guarded("menu item paint", [&] {
                    m_controller->PaintMenuItem(item, *painter, option->rect, stateOf(mi, widget),
                                                widget);
                });
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        // The base size comes first, and MeasureMenuItem changes its width and height in place.
        QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
        if ((type == CT_MenuItem || type == CT_MenuBarItem) && widget) {
            const auto *mi = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
            const QAction *item = mi ? actionFor(widget, mi) : nullptr;
            if (item && m_controller->IsHooked(item)) {
                int w = s.width(), h = s.height();
                m_controller->MeasureMenuItem(item, widget, w, h);
                s = QSize(w, h);
            }
        }
        return s;
    }

private:
    static const QAction *actionAt(const QWidget *widget, const QRect &rect)
    {
        if (const auto *menu = qobject_cast<const QMenu *>(widget))
            return menu->actionAt(rect.center());
        if (const auto *bar = qobject_cast<const QMenuBar *>(widget))
            return bar->actionAt(rect.center());
        return nullptr;
    }

    // The item an option was measured for. The option names no item, but menus and menu bars
    // measure their shown items in order: of the shown items that fit the option (the same text
    // before a shortcut's tab, or both separators) it is the first after the one this widget
    // measured last, or the first of all when a new round begins.
    const QAction *actionFor(const QWidget *widget, const QStyleOptionMenuItem *mi) const
    {
        const bool separator = mi->menuItemType == QStyleOptionMenuItem::Separator;
        const QString text = mi->text.section(QLatin1Char('\t'), 0, 0);
        // Example: actions Open, separator, Open, with last at -1. The first Open option returns
        // index 0 and sets last to 0; the next skips 0, returns 2 and sets last to 2; a third
        // finds nothing after 2, so last and the result fall back to 0.
        qsizetype &last = lastMeasured(widget);
        const QList<QAction *> actions = widget->actions();
        qsizetype first = -1;
        for (qsizetype i = 0; i < actions.size(); ++i) {
            const QAction *a = actions[i];
            if (!a->isVisible() ||
                !(separator ? a->isSeparator() : (!a->isSeparator() && a->text() == text)))
                continue;
            if (i > last) {
                last = i;
                return a;
            }
            if (first < 0)
                first = i;
        }
        last = first;
        return first < 0 ? nullptr : actions[first];
    }

    // Index of the item a widget measured last (-1: none yet).
    qsizetype &lastMeasured(const QWidget *widget) const
    {
        // Entries of destroyed widgets are dropped first, so a new widget at a reused address
        // starts again at -1.
        std::erase_if(m_lastMeasured, [](const auto &entry) { return entry.first.isNull(); });
        for (auto &[measured, index] : m_lastMeasured)
            if (measured == widget)
                return index;
        // The reference is valid only until the next call, which may erase or add entries.
        return m_lastMeasured.emplace_back(widget, -1).second;
    }

    unsigned stateOf(const QStyleOptionMenuItem *mi, const QWidget *widget) const
    {
        const bool bar = qobject_cast<const QMenuBar *>(widget) != nullptr;
        unsigned s = 0;
        if (mi->state & State_Selected)
            s |= (bar && !(mi->state & State_Sunken)) ? odHotLight : odSelected;
        if (!(mi->state & State_Enabled))
            s |= odDisabled | odGrayed;
        if (mi->checked)
            s |= odChecked;
        if (mi->menuItemType == QStyleOptionMenuItem::DefaultItem)
            s |= odDefault;
        if (bar && !widget->isActiveWindow())
            s |= odInactive;
        // Follows the style's hint for underlining shortcuts; PaintMenuItem hides mnemonics when
        // this is set.
        if (!proxy()->styleHint(SH_UnderlineShortcut, mi, widget))
            s |= odNoAccel;
        return s;
    }

    TVornMenuController *m_controller;
    // Mutable because the const style methods still have to record each widget's measuring order.
    mutable std::vector<std::pair<QPointer<const QWidget>, qsizetype>> m_lastMeasured;
};

// By default no themes count as active; callers also test that the function is set.
std::function<bool()> TVornMenuController::ThemesActive = [] { return false; };

TVornMenuController::TVornMenuController(QWidget *owner)
    : QObject(owner)
    , m_owner(owner)
    , m_style(std::make_unique<TVornMenuStyle>(this))
{
    // Menus and items already under the owner are hooked at construction.
    Loaded();
}

TVornMenuController::~TVornMenuController()
{
    // Items are unhooked while the menus still carry this style, so the remeasure each one
    // triggers yields base sizes.
    CleanupMenuItems();
    for (const QPointer<QWidget> &menu : m_menus) {
        if (!menu)
            continue;
        menu->removeEventFilter(this);
        // Under a style sheet the menu's style is the sheet's wrapper around ours: it goes too,
        // or the wrapper would draw through the style this controller frees.
        if (menu->style() == m_style.get() || menu->style()->inherits("QStyleSheetStyle"))
            menu->setStyle(nullptr);
    }
}

void TVornMenuController::changed()
{
    // Only repaints: colours do not change any item's size.
    for (const QPointer<QWidget> &menu : m_menus)
        if (menu)
            menu->update();
}

void TVornMenuController::SetGradientColorDefault(bool value)
{
    m_gradientColorDefault = value;
    changed();
}

void TVornMenuController::SetGradientColorStart(TColor value)
{
    m_gradientColorStart = value;
    changed();
}

void TVornMenuController::SetGradientColorStop(TColor value)
{
    m_gradientColorStop = value;
    changed();
}

void TVornMenuController::SetFrameColor(TColor value)
{
    m_frameColor = value;
    changed();
}

void TVornMenuController::SetThemeAware(bool value)
{
    m_themeAware = value;
    changed();
}

void TVornMenuController::Loaded()
{
    SetupMenus();
    SetupMenuItems();
}

void TVornMenuController::setupMenu(QWidget *menu)
{
    // The IsSetUp check adds each menu once and ends the submenu recursion if menus refer back to
    // each other.
    if (!menu || IsSetUp(menu))
        return;
    m_menus.emplace_back(menu);
    menu->setStyle(m_style.get());
    menu->installEventFilter(this);
    // Submenus belong to the menu that shows them.
    for (QAction *a : menu->actions())
        if (a->menu())
            setupMenu(a->menu());
}

void TVornMenuController::SetupMenus()
{
    if (!m_owner)
        return;
    // findChildren searches all descendants; a menu reached both here and as a submenu is set up
    // once.
    for (QMenuBar *bar : m_owner->findChildren<QMenuBar *>())
        setupMenu(bar);
    for (QMenu *menu : m_owner->findChildren<QMenu *>())
        setupMenu(menu);
}

void TVornMenuController::SetupMenuItems()
{
    // setupMenu may add submenus while the walk goes on.
    for (std::size_t i = 0; i < m_menus.size(); ++i)
        if (QWidget *menu = m_menus[i])
            for (QAction *a : menu->actions())
                SetupMenuItem(a);
}

bool TVornMenuController::IsHooked(const QAction *item) const
{
    return std::find(m_items.begin(), m_items.end(), item) != m_items.end();
}

bool TVornMenuController::IsSetUp(const QWidget *menu) const
{
    return std::any_of(m_menus.begin(), m_menus.end(),
                       [menu](const QPointer<QWidget> &m) { return m == menu; });
}

void TVornMenuController::SetupMenuItem(QAction *item)
{
    // Widget actions draw themselves.
    if (!item || IsHooked(item) || qobject_cast<QWidgetAction *>(item))
        return;
    m_items.push_back(item);
    // Dropping the item when it is destroyed keeps m_items free of dead actions.
    connect(item, &QObject::destroyed, this, [this](QObject *gone) {
        m_items.erase(std::remove(m_items.begin(), m_items.end(), gone), m_items.end());
    });
    // Remeasure so the menus showing the item take the hooked sizes.
    remeasure(item);
}

void TVornMenuController::CleanupMenuItem(QAction *item)
{
    const auto it = std::find(m_items.begin(), m_items.end(), item);
    if (it == m_items.end())
        return;
    // Removes this controller's destroyed-handler for the item before unhooking; the remeasure
    // then brings back the base style's sizes.
    disconnect(item, &QObject::destroyed, this, nullptr);
    m_items.erase(it);
    remeasure(item);
}

void TVornMenuController::CleanupMenuItems()
{
    // Each call removes the last entry, so the loop ends once the list is empty.
    while (!m_items.empty())
        CleanupMenuItem(m_items.back());
}

bool TVornMenuController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionRemoved) {
        QAction *item = static_cast<QActionEvent *>(event)->action();
        veltra::guarded("menu item notification", [&] {
            if (event->type() == QEvent::ActionRemoved) {
                CleanupMenuItem(item);
                return;
            }
            SetupMenuItem(item);
            // An added action that opens a menu not yet set up brings that menu and its submenus
            // in; setupMenu appends them after first, and their items are hooked here.
            if (item && item->menu() && !IsSetUp(item->menu())) {
                const std::size_t first = m_menus.size();
                setupMenu(item->menu());
                for (std::size_t i = first; i < m_menus.size(); ++i)
                    if (QWidget *menu = m_menus[i])
                        for (QAction *a : menu->actions())
                            SetupMenuItem(a);
            }
        });
    }
    // The event is never consumed; the menu still handles it as usual.
    return QObject::eventFilter(watched, event);
}

void TVornMenuController::SetMenuImages(QWidget *menu, veltra::TCustomImageList *images)
{
    if (!menu)
        return;
    // Each menu keeps one holder, reused on later calls; a null list makes lookup fall through to
    // the parent menu.
    MenuImagesHolder *holder = imagesHolder(menu);
    if (!holder)
        holder = new MenuImagesHolder(menu);
    holder->images = images;
    menu->update();
}

veltra::TCustomImageList *TVornMenuController::MenuImages(const QWidget *menu)
{
    // A submenu without its own list uses the list of the menu it opens from.
    for (const QWidget *w = menu;
         w && (qobject_cast<const QMenu *>(w) || qobject_cast<const QMenuBar *>(w));
         w = w->parentWidget()) {
        const MenuImagesHolder *holder = imagesHolder(w);
        if (holder && holder->images)
            return holder->images;
    }
    return nullptr;
}

void TVornMenuController::SetImageIndex(QAction *item, int index)
{
    if (item)
        item->setProperty(kImageIndex, index);
}

int TVornMenuController::ImageIndex(const QAction *item)
{
    const QVariant v = item ? item->property(kImageIndex) : QVariant();
    // -1 when the item is null or no index was set.
    return v.isValid() ? v.toInt() : -1;
}

TVornMenuController::Colors TVornMenuController::MenuColors() const
{
    // Theme colours win when theme-aware and themes are active, then the default gradient, then
    // the colours set through the setters, in the order frame, start, stop.
    if (m_themeAware && ThemesActive && ThemesActive()) {
        const TColor stop = ComplementaryColor(clHighlight, 180);
        return {DarkerColor(clHighlight, 30), LighterColor(stop, 40), stop};
    }
    if (m_gradientColorDefault) {
        const TColor base = DarkerColor(clBtnFace, 20);
        return {DarkerColor(clHighlight, 30), LighterColor(base, 20), DarkerColor(base, 20)};
    }
    return {m_frameColor, m_gradientColorStart, m_gradientColorStop};
}

void TVornMenuController::MeasureMenuItem(const QAction *item, const QWidget *menu, int &width,
                                          int &height) const
{
    // Heights are fixed at 3 for separators and 22 for other items, whatever the font.
    height = isSeparatorItem(item) ? 3 : 22;
    // Popups without an image list are widened by 31; menu bar items keep the base width.
    if (!qobject_cast<const QMenuBar *>(menu) && !MenuImages(menu))
        width += 31;
}

void TVornMenuController::PaintMenuItem(const QAction *item, QPainter &canvas, const QRect &rect,
                                        unsigned state, const QWidget *menu) const
{
    canvas.save();
    // Antialiasing off keeps frames and lines on whole pixels.
    canvas.setRenderHint(QPainter::Antialiasing, false);
    const bool topLevel = qobject_cast<const QMenuBar *>(menu) != nullptr;
    const Colors colors = MenuColors();
    const bool enabled = item->isEnabled();
    const bool checked = item->isCheckable() && item->isChecked();
    veltra::TCustomImageList *images = MenuImages(menu);
    const int imageIndex = ImageIndex(item);
    const QRect column(rect.left(), rect.top(), kColumnWidth, rect.height());
    QRect text = rect;
    if (!topLevel)
        text.setLeft(rect.left() + kColumnWidth);
    TColor fontColor = clMenuText;

    auto highlight = [&](const QRect &r) {
        frameRect(canvas, r, colors.frame);
        PaintGradient(canvas, r.adjusted(1, 1, -1, -1), TGradientDirection::gdHorizontalEnd,
                      colors.start, colors.stop);
    };
    auto checkMark = [&](bool selectedForm) {
        // The box is the column less one pixel on the top, left and bottom and three on the right.
        const QRect box = column.adjusted(1, 1, -3, -1);
        frameRect(canvas, box, colors.frame);
        const QRect inside = box.adjusted(1, 1, -1, -1);
        const TColor dark = DarkerColor(colors.stop, 40);
        if (selectedForm)
            fillRect(canvas, inside, dark);
        else
            PaintGradient(canvas, inside, TGradientDirection::gdHorizontalEnd, colors.start, dark);
        // With an image list and a set index the framed box alone marks the check and the image is
        // drawn over it later; otherwise a glyph goes in.
        if (images && imageIndex != -1)
            return;
        // An exclusive action group gives the radio dot, anything else a tick.
        const bool radio = item->actionGroup() && item->actionGroup()->isExclusive();
        // Centred in the column: with a 24 x 22 column the 16 x 16 glyph goes 4 right and 3 down.
        canvas.drawImage(column.left() + (column.width() - 16) / 2,
                         column.top() + (column.height() - 16) / 2, menuGlyph(radio, clBtnText));
    };

    if (topLevel) {
        if (state & (odSelected | odHotLight))
            highlight(rect.adjusted(1, 1, -1, -1));
        else
            fillRect(canvas, text, ThemesActive && ThemesActive() ? clMenuBar : clBtnFace);
        if (state & odInactive)
            fontColor = clGrayText;
    } else {
        // A disabled item never gets the highlight, even when selected.
        if ((state & odSelected) && enabled) {
            highlight(rect);
            if (checked)
                checkMark(true);
        } else {
            PaintGradient(canvas, column, TGradientDirection::gdVerticalEnd, clWhite, clBtnFace);
            if (checked)
                checkMark(false);
            fillRect(canvas, text, clWhite);
        }
        // Six pixels of padding between column and text.
        text.setLeft(text.left() + 6);
        // The image is drawn only for an index inside the list, greyed or not as the item is
        // enabled.
        if (images && imageIndex >= 0 && imageIndex < images->Count())
            images->Draw(canvas, column.left() + 3, column.top() + 3, imageIndex, enabled);
    }

    if (isSeparatorItem(item)) {
        // The separator is one line a pixel below the top of the text area, leaving the column's
        // gradient whole.
        veltra::gdi::line(canvas, text.left(), text.top() + 1, text.left() + text.width(),
                          text.top() + 1, clBtnShadow);
    } else {
        QFont font = menu ? menu->font() : canvas.font();
        const auto *popup = qobject_cast<const QMenu *>(menu);
        if (popup && popup->defaultAction() == item)
            font.setBold(true);
        canvas.setFont(font);
        canvas.setPen(veltra::toQColor(enabled ? fontColor : clGrayText));
        // Shows or hides the & mnemonic underline according to odNoAccel.
        const int mnemonic = (state & odNoAccel) ? Qt::TextHideMnemonic : Qt::TextShowMnemonic;
        const int flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs | mnemonic |
                          (topLevel ? Qt::AlignHCenter : Qt::AlignLeft);
        canvas.drawText(text, flags, item->text());
        const QString shortcut = item->shortcut().toString(QKeySequence::NativeText);
        // Shortcuts appear only in popups, right-aligned 10 pixels in from the edge.
        if (!topLevel && !shortcut.isEmpty())
            canvas.drawText(text.adjusted(0, 0, -10, 0),
                            Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine, shortcut);
    }
    canvas.restore();
}

} // namespace qelv::framewell
