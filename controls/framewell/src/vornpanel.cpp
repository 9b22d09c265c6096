/*
 * Implements a framed panel widget that can show a gradient, a grid and a caption and can host
 * docked child widgets. It also holds a dock manager that tiles those children and draws their
 * grabber strips, and a plain box widget with optional one-pixel side lines. Setters that change
 * border widths or styles call changed(true), which recomputes the contents margins through
 * FixClientRect, so layout and painting use the same inset; the other appearance setters only
 * repaint. Docking runs DockClient, then dock, then either TVornPanelDockManager::InsertControl or
 * a direct reparent when no manager exists. The manager keeps guarded client pointers, splits the
 * panel's contents rectangle into equal zones on every resize, and paints its strips last in
 * paintEvent.
 */
#include "qelv/framewell/vornpanel.h"

#include "qelv/framewell/vornframecontroller.h"
#include "qelv/framewell/vornsupport.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

namespace qelv::framewell {

namespace gdi = veltra::gdi;

TVornCustomPanel::TVornCustomPanel(QWidget *parent)
    : QWidget(parent)
{
    // Qt may skip erasing behind the panel because paintEvent fills every pixel; SetTransparent
    // turns this off when the background fill is skipped.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    // Resizes repaint what resizeEvent asks for: everything, or the changing edges.
    setAttribute(Qt::WA_StaticContents, true);
    // The margins come from the initial border fields, so contentsRect is already right before any
    // setter runs.
    updateMargins();
}

TVornCustomPanel::~TVornCustomPanel()
{
    // Deleting the manager here also removes it from the panel's QObject children, so the base
    // destructor does not delete it a second time.
    delete m_dockManager;
    // The panel was registered with this controller through SetFrameController and is removed from
    // it before it goes away.
    if (m_frameController)
        m_frameController->RemoveControl(this);
}

// realign is true only for changes that move the frame inset; colour and paint-option changes pass
// false and just repaint.
void TVornCustomPanel::changed(bool realign)
{
    if (realign)
        updateMargins();
    RepaintBorder();
}

// The margins are measured by passing a fixed 1000 x 1000 rectangle through FixClientRect and
// seeing how far each edge moved. Example: with border width 2 and frame styles adding 1 pixel on
// every side, inner is (3,3) with size 994 x 994, so all four margins are 3.
void TVornCustomPanel::updateMargins()
{
    const QRect outer(0, 0, 1000, 1000);
    const QRect inner = FixClientRect(outer, true);
    setContentsMargins(inner.left(), inner.top(), 1000 - (inner.left() + inner.width()),
                       1000 - (inner.top() + inner.height()));
}

void TVornCustomPanel::RepaintBorder()
{
    // A panel with no parent that is not a window is not repainted.
    if (parentWidget() || isWindow())
        update();
}

void TVornCustomPanel::SetAlignment(TAlignment value)
{
    if (m_alignment == value)
        return;
    m_alignment = value;
    update();
}

void TVornCustomPanel::SetAlignmentVertical(TAlignmentVertical value)
{
    if (m_alignmentVertical == value)
        return;
    m_alignmentVertical = value;
    update();
}

void TVornCustomPanel::SetBorderOuter(TFrameStyleEx value)
{
    if (m_borderOuter == value)
        return;
    m_borderOuter = value;
    changed(true);
}

void TVornCustomPanel::SetBorderInner(TFrameStyleEx value)
{
    if (m_borderInner == value)
        return;
    m_borderInner = value;
    changed(true);
}

void TVornCustomPanel::SetBorderSides(TSides value)
{
    if (m_borderSides == value)
        return;
    m_borderSides = value;
    changed(true);
}

void TVornCustomPanel::SetBorderWidth(int value)
{
    // Negative widths are ignored and the old value is kept.
    if (m_borderWidth == value || value < 0)
        return;
    m_borderWidth = value;
    changed(true);
}

void TVornCustomPanel::SetBevelWidth(int value)
{
    // As with the border width, a negative bevel width leaves the current value in place.
    if (m_bevelWidth == value || value < 0)
        return;
    m_bevelWidth = value;
    changed(true);
}

// Each setter built by this macro changes only colours or paint options, so it repaints without
// recomputing the margins.
#define QELV_PANEL_SETTER(Name, field, Type) \
    void TVornCustomPanel::Name(Type value) \
    { \
        if (field == value) \
            return; \
        field = value; \
        changed(false); \
    }

QELV_PANEL_SETTER(SetBorderColor, m_borderColor, TColor)
QELV_PANEL_SETTER(SetBorderHighlight, m_borderHighlight, TColor)
QELV_PANEL_SETTER(SetBorderShadow, m_borderShadow, TColor)
QELV_PANEL_SETTER(SetFlatColor, m_flatColor, TColor)
QELV_PANEL_SETTER(SetFlatColorAdjustment, m_flatColorAdjustment, int)
QELV_PANEL_SETTER(SetUseGradients, m_useGradients, bool)
QELV_PANEL_SETTER(SetGradientColorStart, m_gradientColorStart, TColor)
QELV_PANEL_SETTER(SetGradientColorStop, m_gradientColorStop, TColor)
QELV_PANEL_SETTER(SetGradientDirection, m_gradientDirection, TGradientDirection)
QELV_PANEL_SETTER(SetShowGrid, m_showGrid, bool)
QELV_PANEL_SETTER(SetGridStyle, m_gridStyle, TVornGridStyle)
QELV_PANEL_SETTER(SetGridColor, m_gridColor, TColor)
QELV_PANEL_SETTER(SetGridXSize, m_gridXSize, int)
QELV_PANEL_SETTER(SetGridYSize, m_gridYSize, int)

#undef QELV_PANEL_SETTER

void TVornCustomPanel::SetGridSize(int x, int y)
{
    // Each axis repaints through its own setter; Qt merges the two pending updates into one paint.
    SetGridXSize(x);
    SetGridYSize(y);
}

void TVornCustomPanel::SetThemeAware(bool value)
{
    if (m_themeAware == value)
        return;
    m_themeAware = value;
    update();
}

void TVornCustomPanel::SetColor(TColor value)
{
    // An explicit colour always ends parent-colour inheritance, even when the colour itself is
    // unchanged; in that case the early return also skips the repaint.
    m_parentColor = false;
    if (m_color == value)
        return;
    m_color = value;
    changed(false);
}

void TVornCustomPanel::SetParentColor(bool value)
{
    if (m_parentColor == value)
        return;
    m_parentColor = value;
    changed(false);
}

TColor TVornCustomPanel::effectiveColor() const
{
    // When inheriting, the parent's colour is looked up on every call, so painting follows later
    // changes to the parent.
    return m_parentColor ? veltra::parentColor(this) : m_color;
}

void TVornCustomPanel::SetTransparent(bool value)
{
    if (m_transparent == value)
        return;
    m_transparent = value;
    // paintEvent does not fill the background of a transparent panel, so Qt must no longer treat
    // the widget as opaque.
    setAttribute(Qt::WA_OpaquePaintEvent, !value);
    update();
    // Direct children are repainted as well, because what shows behind them changes.
    for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        child->update();
}

void TVornCustomPanel::SetCaption(const QString &text)
{
    if (m_caption == text)
        return;
    m_caption = text;
    update();
}

void TVornCustomPanel::SetFrameController(TVornFrameController *controller)
{
    if (m_frameController == controller)
        return;
    // The panel leaves its old controller before joining the new one, so through this setter it is
    // registered with at most one controller.
    if (m_frameController)
        m_frameController->RemoveControl(this);
    m_frameController = controller;
    if (controller)
        controller->AddControl(this);
}

void TVornCustomPanel::CustomFramingChanged()
{
    TVornFrameController *fc = m_frameController;
    // Without a controller, or while the controller's frame is hidden, the panel keeps its own
    // styling.
    if (!fc || !fc->FrameVisible())
        return;
    SetBorderOuter(fc->FrameStyle());
    SetBorderSides(fc->FrameSides());
    SetFlatColor(fc->FrameColor());
    SetFlatColorAdjustment(0);
    // SetColor clears parent-colour inheritance, so SetParentColor has to come after it for the
    // controller's choice to take effect.
    SetColor(fc->Color());
    SetParentColor(fc->ParentColor());
    // The highlight and shadow are derived from the controller's colour, using amounts 100 and 50.
    SetBorderHighlight(LighterColor(fc->Color(), 100));
    SetBorderShadow(DarkerColor(fc->Color(), 50));
    // The setters above repaint only when their value changed; this call repaints even when none
    // did.
    update();
}

// The rectangle first loses the plain border width on all four sides (when asked). It then loses
// the combined outer and inner frame width, but only on the sides listed in m_borderSides.
// setRight and setBottom move the last pixel column or row inward.
QRect TVornCustomPanel::FixClientRect(QRect rect, bool shrinkByBorderWidth) const
{
    if (shrinkByBorderWidth)
        rect.adjust(m_borderWidth, m_borderWidth, -m_borderWidth, -m_borderWidth);
    const int w = FrameStyleWidth(m_borderOuter, m_bevelWidth) +
                  FrameStyleWidth(m_borderInner, m_bevelWidth);
    if (m_borderSides & sdLeft)
        rect.setLeft(rect.left() + w);
    if (m_borderSides & sdTop)
        rect.setTop(rect.top() + w);
    if (m_borderSides & sdRight)
        rect.setRight(rect.right() - w);
    if (m_borderSides & sdBottom)
        rect.setBottom(rect.bottom() - w);
    return rect;
}

void TVornCustomPanel::SetBounds(int left, int top, int width, int height)
{
    // With autosize on, CanAutoSize proposes a size from the children. The aligned side keeps its
    // requested extent: a left or right aligned panel keeps the given height, and a top or bottom
    // aligned panel keeps the given width.
    if (m_autoSize) {
        int w = width, h = height;
        if (CanAutoSize(w, h)) {
            if (m_align != TAlign::alLeft && m_align != TAlign::alRight)
                height = h;
            if (m_align != TAlign::alTop && m_align != TAlign::alBottom)
                width = w;
        }
    }
    // A bottom-aligned panel keeps its bottom edge fixed and grows upwards. Example: y 100 and
    // height 50 resized to height 80 gives top 70, and the bottom stays at 150. The right-aligned
    // case below does the same with the right edge.
    if (m_align == TAlign::alBottom && height != this->height())
        top = y() + this->height() - height;
    if (m_align == TAlign::alRight && width != this->width())
        left = x() + this->width() - width;
    setGeometry(left, top, width, height);
}

void TVornCustomPanel::SetAutoSize(bool value)
{
    if (m_autoSize == value)
        return;
    m_autoSize = value;
    AdjustSize();
}

bool TVornCustomPanel::CanAutoSize(int &newWidth, int &newHeight)
{
    // While DockClient is opening the panel for a new client, autosize is suspended, so the
    // requested size is not replaced by the box around the children.
    if (m_dockingClient)
        return false;
    QRect box;
    // The box is the union of the geometries of the visible, non-window direct children, in panel
    // coordinates.
    for (const QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (!child->isWindow() && child->isVisibleTo(this))
            box |= child->geometry();
    const QMargins m = contentsMargins();
    // The size reaches the far edge of the box plus the right or bottom margin; with no visible
    // children it collapses to 0 x 0. Example: a child at left 5 with width 100 and a right margin
    // of 3 gives a width of 108.
    newWidth = box.isEmpty() ? 0 : box.left() + box.width() + m.right();
    newHeight = box.isEmpty() ? 0 : box.top() + box.height() + m.bottom();
    return true;
}

void TVornCustomPanel::AdjustSize()
{
    // The current geometry is passed back through SetBounds so the autosize rules are applied.
    if (m_autoSize)
        SetBounds(x(), y(), width(), height());
}

void TVornCustomPanel::SetDockSite(bool value)
{
    m_dockSite = value;
    // The manager is created once both flags are true, whatever order they are set in; clearing a
    // flag later does not delete it.
    CreateDockManager();
}

void TVornCustomPanel::SetUseDockManager(bool value)
{
    m_useDockManager = value;
    CreateDockManager();
}

void TVornCustomPanel::SetShowDockClientCaptions(bool value)
{
    if (m_showDockClientCaptions == value)
        return;
    m_showDockClientCaptions = value;
    update();
}

void TVornCustomPanel::CreateDockManager()
{
    // Repeated calls are harmless because an existing manager is kept.
    if (!m_dockManager && m_dockSite && m_useDockManager)
        m_dockManager = new TVornPanelDockManager(this);
}

void TVornCustomPanel::DockClient(QWidget *client, const QRect &dockRect)
{
    if (!client || client == this)
        return;
    // Without autosize the client is docked at once and the panel's size is left alone.
    if (!m_autoSize) {
        dock(client, dockRect);
        return;
    }
    // The guard's destructor clears the flag on every exit from this method, including an
    // exception thrown from SetBounds or dock.
    m_dockingClient = true;
    struct Clear
    {
        bool &flag;
        ~Clear() { flag = false; }
    } clear{m_dockingClient};
    // A panel that has collapsed to zero along its aligned axis is first opened to the dock
    // rectangle's height or width. SetBounds keeps the bottom or right edge fixed for bottom and
    // right alignment.
    if (m_align == TAlign::alTop && height() == 0)
        SetBounds(x(), y(), width(), dockRect.height());
    else if (m_align == TAlign::alBottom && height() == 0)
        SetBounds(x(), y(), width(), dockRect.height()); // grows upwards
    else if (m_align == TAlign::alLeft && width() == 0)
        SetBounds(x(), y(), dockRect.width(), height());
    else if (m_align == TAlign::alRight && width() == 0)
        SetBounds(x(), y(), dockRect.width(), height()); // grows leftwards
    dock(client, dockRect);
}

void TVornCustomPanel::dock(QWidget *client, const QRect &dockRect)
{
    CreateDockManager();
    // With a manager, the manager reparents, shows and tiles the client, and dockRect is not used.
    if (m_dockManager) {
        m_dockManager->InsertControl(client);
        return;
    }
    client->setParent(this);
    // Without a manager the client is placed at the top-left of the contents area, with the dock
    // rectangle's size.
    client->setGeometry(QRect(contentsRect().topLeft(), dockRect.size()));
    client->show();
}

void TVornCustomPanel::UndockClient(QWidget *client)
{
    // Only clients currently parented to this panel can be undocked.
    if (!client || client->parentWidget() != this)
        return;
    // The manager entry is removed before the client is detached, so the re-tiling no longer gives
    // it a zone.
    if (m_dockManager)
        m_dockManager->RemoveControl(client);
    client->hide();
    client->setParent(nullptr);
    AdjustSize();
    update();
}

int TVornCustomPanel::DockClientCount() const
{
    // Only clients known to the manager are counted; clients docked without a manager are not.
    return m_dockManager ? m_dockManager->ClientCount() : 0;
}

QWidget *TVornCustomPanel::DockClients(int index) const
{
    return m_dockManager ? m_dockManager->Client(index) : nullptr;
}

bool TVornCustomPanel::ReadObsoleteProperty(const QString &name, TVornValueReader &reader)
{
    // Only a property named FrameSides, in any case, is consumed. It is read with
    // TVornOldPropReader and nothing from it is stored on the panel. Other names return false.
    if (name.compare(QLatin1String("FrameSides"), Qt::CaseInsensitive) != 0)
        return false;
    TVornOldPropReader().ReadOldSetProp(reader);
    return true;
}

void TVornCustomPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize old = event->oldSize();
    // A caption may rewrap or realign, so it needs a full repaint. An invalid old size has no
    // earlier frame to compare against.
    if (m_fullRepaint || !m_caption.isEmpty() || !old.isValid()) {
        update();
    } else {
        // The frame is drawn inside the widget: the strips between the inner edge (before or
        // after, whichever lies further in) and the outer edge change.
        const QRect now = FixClientRect(QRect(0, 0, width(), height()), true);
        const QRect before = FixClientRect(QRect(QPoint(0, 0), old), true);
        if (old.width() != width()) {
            // from is one pixel before the nearer of the old and new inner right edges, so the
            // frame strip is repainted at both sizes. Example: width 100 growing to 120 with a
            // 3-pixel inset gives inner edges 97 and 117, so from is 96 and x 96..119 is
            // repainted.
            const int from = std::min(now.left() + now.width(), before.left() + before.width()) - 1;
            update(QRect(from, 0, width() - from, height()));
        }
        if (old.height() != height()) {
            const int from = std::min(now.top() + now.height(), before.top() + before.height()) - 1;
            update(QRect(0, from, width(), height() - from));
        }
    }
    // The manager re-tiles its clients into the new contents rectangle.
    if (m_dockManager)
        m_dockManager->ResetBounds();
}

QPoint TVornCustomPanel::CursorPosition() const
{
    // The global cursor position is read for the panel's screen and mapped into panel coordinates.
    return mapFromGlobal(QCursor::pos(screen()));
}

// Paint order is background, border, gradient inside the contents area, grid, caption, OnPaint
// callback, and finally the dock strips, so the strips sit above everything else. A transparent
// panel skips the background and the gradient.
void TVornCustomPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const TColor colour = effectiveColor();
    if (!m_transparent)
        gdi::fillRect(p, 0, 0, width(), height(), colour);
    DrawInnerOuterBorders(p, GetControlRect(), m_borderOuter, m_borderInner, m_borderWidth,
                          m_borderSides, m_bevelWidth, m_borderColor, m_borderHighlight,
                          m_borderShadow, m_flatColor, m_flatColorAdjustment, colour,
                          veltra::parentColor(this), m_transparent, false);
    const QRect client = contentsRect();
    if (!m_transparent && m_useGradients) {
        // With themes active and theme awareness on, the gradient uses the system inactive-caption
        // colours instead of the configured start and stop colours.
        const bool themes = m_themeAware && ThemesActive();
        PaintGradient(p, client, m_gradientDirection,
                      themes ? clInactiveCaptionText : m_gradientColorStart,
                      themes ? clInactiveCaption : m_gradientColorStop);
    }
    if (m_showGrid)
        DrawGrid(p, client);
    DrawCaption(p, client);
    if (OnPaint)
        OnPaint(this, p);
    if (m_dockManager)
        m_dockManager->PaintSite(p);
}

void TVornCustomPanel::DrawCaption(QPainter &painter, const QRect &rect)
{
    if (m_caption.isEmpty())
        return;
    QRect text = rect.adjusted(1, 0, 0, 0);
    const int flags = DrawTextAlignments(m_alignment) | Qt::TextWordWrap | Qt::TextExpandTabs;
    painter.setFont(font());
    // The height is measured as top-aligned wrapped text, and the rectangle is then moved
    // vertically by hand.
    const QRect needed = painter.boundingRect(text, flags | Qt::AlignTop, m_caption);
    const int h = needed.height();
    // Example: rect top 0, height 100, text 20 high gives a centred top of (0+0+100-20)/2 = 40.
    if (m_alignmentVertical == TAlignmentVertical::avCenter)
        text.setTop((rect.top() + rect.top() + rect.height() - h) / 2);
    else if (m_alignmentVertical == TAlignmentVertical::avBottom)
        text.setTop(rect.top() + rect.height() - h - 1);
    text.setHeight(h);
    // A disabled caption is drawn embossed: first in highlight, offset one pixel down and right,
    // then in shadow at its own place.
    if (!isEnabled()) {
        painter.setPen(veltra::toQColor(clBtnHighlight));
        painter.drawText(text.translated(1, 1), flags, m_caption);
        painter.setPen(veltra::toQColor(clBtnShadow));
    } else {
        painter.setPen(palette().color(QPalette::WindowText));
    }
    painter.drawText(text, flags, m_caption);
}

void TVornCustomPanel::DrawGrid(QPainter &painter, const QRect &rect)
{
    const int l = rect.left(), t = rect.top();
    const int r = l + rect.width(), b = t + rect.height();
    // A grid size of 0 or less gives no cells. The integer division drops a partial cell at the
    // far edge. Example: width 50 and size 8 give 6 columns, at l+7, l+15, ... l+47.
    const int cols = m_gridXSize > 0 ? rect.width() / m_gridXSize : 0;
    const int rows = m_gridYSize > 0 ? rect.height() / m_gridYSize : 0;
    if (m_gridStyle == TVornGridStyle::gsDots) {
        for (int i = 1; i <= cols; ++i)
            for (int j = 1; j <= rows; ++j) {
                // Each dot sits on the last pixel of its cell.
                const int x = l + i * m_gridXSize - 1, y = t + j * m_gridYSize - 1;
                gdi::fillRect(painter, x, y, x + 1, y + 1, m_gridColor);
            }
        return;
    }
    const bool dotted = m_gridStyle == TVornGridStyle::gsDottedLines;
    for (int i = 1; i <= cols; ++i) {
        const int x = l + i * m_gridXSize - 1;
        // Dotted lines set every second pixel, starting one pixel in from the top or left edge.
        if (!dotted)
            gdi::line(painter, x, t, x, b, m_gridColor);
        else
            for (int y = t + 1; y < b; y += 2)
                gdi::fillRect(painter, x, y, x + 1, y + 1, m_gridColor);
    }
    for (int j = 1; j <= rows; ++j) {
        const int y = t + j * m_gridYSize - 1;
        if (!dotted)
            gdi::line(painter, l, y, r, y, m_gridColor);
        else
            for (int x = l + 1; x < r; x += 2)
                gdi::fillRect(painter, x, y, x + 1, y + 1, m_gridColor);
    }
}

void TVornCustomPanel::MouseEnter()
{
    // The signals carry the panel itself, so one slot can serve several panels.
    emit mouseEntered(this);
}

void TVornCustomPanel::MouseLeave()
{
    emit mouseLeft(this);
}

void TVornCustomPanel::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    MouseEnter();
}

void TVornCustomPanel::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    MouseLeave();
}

void TVornCustomPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Caption colours depend on the enabled state, so a change there needs a repaint.
    if (event->type() == QEvent::EnabledChange)
        update();
}

// ---------------------------------------------------------------------------------------------
// TVornPanelDockManager

namespace {

// The close glyph: a cross of two-pixel strokes in a 7 x 7 square centred in rect.
void closeGlyph(QPainter &canvas, const QRect &rect, TColor colour)
{
    // The top-left corner of the square is found by integer division, so an odd leftover pixel
    // falls to the right and bottom.
    const int x = rect.left() + (rect.width() - 7) / 2, y = rect.top() + (rect.height() - 7) / 2;
    for (int d = 0; d < 2; ++d) {
        gdi::line(canvas, x + d, y, x + 7, y + 7 - d, colour);
        gdi::line(canvas, x + 6 - d, y, x - 1, y + 7 - d, colour);
    }
}

bool holdsFocus(const QWidget *client)
{
    const QWidget *focus = QApplication::focusWidget();
    // Focus counts when it is on the client itself or on any of its descendants.
    return focus && (focus == client || client->isAncestorOf(focus));
}

} // namespace

// Being a QObject child of the site, the manager is deleted with the panel unless the panel
// deletes it first.
TVornPanelDockManager::TVornPanelDockManager(TVornCustomPanel *dockSite)
    : QObject(dockSite)
    , m_site(dockSite)
    , m_captionFont(QStringLiteral("Verdana"), 8)
    , m_buttonFont(QStringLiteral("Marlett"), 8)
{
    // The filter sees mouse presses on the site, which is how close-button clicks are handled.
    m_site->installEventFilter(this);
    // The captions show which client holds the focus.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        connect(app, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
            // A repaint happens only when focus enters or leaves something inside the site.
            if ((old && m_site->isAncestorOf(old)) || (now && m_site->isAncestorOf(now)))
                m_site->update();
        });
}

TVornPanelDockManager::~TVornPanelDockManager() = default;

bool TVornPanelDockManager::verticalCaptions() const
{
    // Top or bottom aligned sites lay zones side by side, each with its grabber strip down its
    // left edge; other sites stack zones with the strip across the top.
    return m_site->Align() == TAlign::alTop || m_site->Align() == TAlign::alBottom;
}

std::vector<QWidget *> TVornPanelDockManager::visibleClients() const
{
    std::vector<QWidget *> out;
    // QPointer entries become null when a client is destroyed. Clients that are hidden or
    // reparented elsewhere are skipped here but stay in the list.
    for (const QPointer<QWidget> &c : m_clients)
        if (c && c->parentWidget() == m_site && !c->isHidden())
            out.push_back(c);
    return out;
}

void TVornPanelDockManager::InsertControl(QWidget *client)
{
    if (!client)
        return;
    // A client already in the list is not added again, so docking it twice does not give it two
    // zones.
    if (std::find(m_clients.begin(), m_clients.end(), client) == m_clients.end())
        m_clients.emplace_back(client);
    client->setParent(m_site);
    client->show();
    ResetBounds();
    m_site->update();
}

void TVornPanelDockManager::RemoveControl(QWidget *client)
{
    const auto at = std::find(m_clients.begin(), m_clients.end(), client);
    if (at == m_clients.end())
        return;
    m_clients.erase(at);
    ResetBounds();
    m_site->update();
}

int TVornPanelDockManager::ClientCount() const
{
    // Every live client is counted, hidden ones included, so this can exceed the number of zones.
    return static_cast<int>(std::count_if(m_clients.begin(), m_clients.end(),
                                          [](const QPointer<QWidget> &c) { return !c.isNull(); }));
}

QWidget *TVornPanelDockManager::Client(int index) const
{
    int i = 0;
    // The index runs over live clients only, skipping destroyed ones; an index out of range gives
    // null.
    for (const QPointer<QWidget> &c : m_clients)
        if (c && i++ == index)
            return c;
    return nullptr;
}

QRect TVornPanelDockManager::ZoneRect(QWidget *client) const
{
    const std::vector<QWidget *> shown = visibleClients();
    const auto at = std::find(shown.begin(), shown.end(), client);
    if (at == shown.end())
        return {};
    // Each boundary is computed from the running product, so zones cover the area without gaps and
    // differ by at most one pixel. Example: width 100 and three clients give boundaries 0, 33, 66,
    // 100.
    const int n = static_cast<int>(shown.size()), i = static_cast<int>(at - shown.begin());
    const QRect area = m_site->contentsRect();
    if (verticalCaptions()) {
        const int from = area.left() + area.width() * i / n;
        const int to = area.left() + area.width() * (i + 1) / n;
        return QRect(from, area.top(), to - from, area.height());
    }
    const int from = area.top() + area.height() * i / n;
    const int to = area.top() + area.height() * (i + 1) / n;
    return QRect(area.left(), from, area.width(), to - from);
}

QRect TVornPanelDockManager::CloseGlyphRect(QWidget *client) const
{
    const QRect zone = ZoneRect(client);
    if (zone.isEmpty())
        return {};
    // Side-by-side zones put an 11 x 11 button at the top of the strip; stacked zones put a 13 x
    // 11 button at the right end, 2 pixels in.
    if (verticalCaptions())
        return QRect(zone.left() + 1, zone.top() + 1, 11, 11);
    const int right = zone.left() + zone.width();
    return QRect(right - 15, zone.top() + 1, 13, 11);
}

void TVornPanelDockManager::ResetBounds()
{
    for (QWidget *client : visibleClients()) {
        QRect rect = ZoneRect(client);
        AdjustDockRect(client, rect);
        client->setGeometry(rect);
    }
}

// The client is moved past the grabber strip, which is kGrabberSize pixels deep.
void TVornPanelDockManager::AdjustDockRect(QWidget *, QRect &rect) const
{
    if (verticalCaptions())
        rect.setLeft(rect.left() + kGrabberSize);
    else
        rect.setTop(rect.top() + kGrabberSize);
}

void TVornPanelDockManager::PaintDockFrame(QPainter &canvas, QWidget *client, const QRect &rect)
{
    const int l = rect.left(), t = rect.top(), r = rect.left() + rect.width(),
              b = rect.top() + rect.height();
    const bool vertical = verticalCaptions();
    const QRect glyph = CloseGlyphRect(client);
    // Without captions, each zone gets a plain grabber and a bordered close button.
    if (!m_site->ShowDockClientCaptions()) {
        // Plain grabber: two raised bars along the strip and a close button.
        for (int at : {4, 8}) {
            if (vertical) {
                gdi::line(canvas, l + at, t + 15, l + at, b - 2, clBtnHighlight);
                gdi::line(canvas, l + at + 1, t + 15, l + at + 1, b - 2, clBtnShadow);
            } else {
                gdi::line(canvas, l + 2, t + at, r - 17, t + at, clBtnHighlight);
                gdi::line(canvas, l + 2, t + at + 1, r - 17, t + at + 1, clBtnShadow);
            }
        }
        gdi::fillRect(canvas, glyph, clBtnFace);
        DrawButtonBorder(canvas, glyph, false);
        closeGlyph(canvas, glyph, clBtnText);
        return;
    }
    // The caption colours follow whether this client, or something inside it, holds the focus.
    const bool active = holdsFocus(client);
    const TColor brush = active ? clActiveCaption : clInactiveCaption;
    const TColor text = active ? clCaptionText : clInactiveCaptionText;
    // save and restore undo the clip and pen, so later strips and other painting are not clipped
    // to this one.
    canvas.save();
    if (vertical) {
        const QRect strip(l, t, kGrabberSize, b - t);
        gdi::fillRect(canvas, strip, brush);
        canvas.setClipRect(strip);
        canvas.setPen(veltra::toQColor(clCaptionText));
        // The title is rotated 90 degrees counter-clockwise and starts near the bottom-right of
        // the strip, so it reads upwards.
        RotateFont(m_captionFont, 90)
            .draw(canvas,
                  QPoint(strip.left() + strip.width() - 2, strip.top() + strip.height() - 3),
                  client->windowTitle());
        closeGlyph(canvas, glyph, clCaptionText);
    } else {
        const QRect strip(l, t, r - l, kGrabberSize);
        gdi::fillRect(canvas, strip, brush);
        canvas.setClipRect(strip);
        canvas.setFont(m_captionFont);
        canvas.setPen(veltra::toQColor(text));
        // The text stops at the close button; its width is clamped to zero when the zone is too
        // narrow.
        canvas.drawText(QRect(l + 2, t, std::max(0, glyph.left() - l - 2), kGrabberSize),
                        Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, client->windowTitle());
        closeGlyph(canvas, glyph, text);
    }
    canvas.restore();
}

void TVornPanelDockManager::PaintSite(QPainter &canvas)
{
    for (QWidget *client : visibleClients())
        PaintDockFrame(canvas, client, ZoneRect(client));
}

bool TVornPanelDockManager::eventFilter(QObject *watched, QEvent *event)
{
    // Only presses on the site itself are handled. An event is consumed only when it hits a close
    // button.
    if (watched != m_site || event->type() != QEvent::MouseButtonPress)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    // Every press repaints, so caption colours catch up with any focus change the click causes.
    m_site->update(); // the captions follow the activation
    if (mouse->button() != Qt::LeftButton)
        return false;
    for (QWidget *client : visibleClients()) {
        if (CloseGlyphRect(client).contains(mouse->position().toPoint())) {
            // The closed client is only hidden: it stays in the manager's list and in ClientCount,
            // but gets no zone until it is shown again.
            client->hide();
            ResetBounds();
            m_site->AdjustSize();
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// TVornPanelBox

TVornPanelBox::TVornPanelBox(QWidget *parent)
    : QWidget(parent)
{
    // One-pixel margins keep child widgets off the border lines.
    setContentsMargins(1, 1, 1, 1);
}

// This helper is shared by the five border flags and repaints only on a real change.
void TVornPanelBox::set(bool &field, bool value)
{
    if (field == value)
        return;
    field = value;
    update();
}

void TVornPanelBox::SetHasBorder(bool value)
{
    set(m_hasBorder, value);
}
void TVornPanelBox::SetHasTopBorder(bool value)
{
    set(m_top, value);
}
void TVornPanelBox::SetHasBottomBorder(bool value)
{
    set(m_bottom, value);
}
void TVornPanelBox::SetHasLeftBorder(bool value)
{
    set(m_left, value);
}
void TVornPanelBox::SetHasRightBorder(bool value)
{
    set(m_right, value);
}

void TVornPanelBox::SetBorderColor(TColor value)
{
    if (m_borderColor == value)
        return;
    m_borderColor = value;
    update();
}

void TVornPanelBox::SetColor(TColor value)
{
    if (m_color == value)
        return;
    m_color = value;
    update();
}

void TVornPanelBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int w = width(), h = height();
    gdi::fillRect(p, 0, 0, w, h, m_color);
    // m_hasBorder overrides the side flags: when it is false, no line is drawn.
    if (!m_hasBorder)
        return;
    if (m_top)
        gdi::line(p, 0, 0, w, 0, m_borderColor);
    if (m_left)
        gdi::line(p, 0, 0, 0, h, m_borderColor);
    // The right and bottom lines lie on the last pixel column and row.
    if (m_right)
        gdi::line(p, w - 1, 0, w - 1, h, m_borderColor);
    if (m_bottom)
        gdi::line(p, 0, h - 1, w, h - 1, m_borderColor);
}

} // namespace qelv::framewell
