#include "qelv/framewell/vornpanel.h"

#include "qelv/framewell/vornframecontroller.h"

#include <QEnterEvent>
#include <QPainter>

namespace qelv::framewell {

namespace gdi = veltra::gdi;

TVornCustomPanel::TVornCustomPanel(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    updateMargins();
}

TVornCustomPanel::~TVornCustomPanel()
{
    if (m_frameController)
        m_frameController->RemoveControl(this);
}

void TVornCustomPanel::changed(bool realign)
{
    if (realign)
        updateMargins();
    RepaintBorder();
}

void TVornCustomPanel::updateMargins()
{
    const QRect outer(0, 0, 1000, 1000);
    const QRect inner = FixClientRect(outer, true);
    setContentsMargins(inner.left(), inner.top(), 1000 - (inner.left() + inner.width()),
                       1000 - (inner.top() + inner.height()));
}

void TVornCustomPanel::RepaintBorder()
{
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
    if (m_borderWidth == value || value < 0)
        return;
    m_borderWidth = value;
    changed(true);
}

void TVornCustomPanel::SetBevelWidth(int value)
{
    if (m_bevelWidth == value || value < 0)
        return;
    m_bevelWidth = value;
    changed(true);
}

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
    return m_parentColor ? veltra::parentColor(this) : m_color;
}

void TVornCustomPanel::SetTransparent(bool value)
{
    if (m_transparent == value)
        return;
    m_transparent = value;
    setAttribute(Qt::WA_OpaquePaintEvent, !value);
    update();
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
    if (m_frameController)
        m_frameController->RemoveControl(this);
    m_frameController = controller;
    if (controller)
        controller->AddControl(this);
}

void TVornCustomPanel::CustomFramingChanged()
{
    TVornFrameController *fc = m_frameController;
    if (!fc || !fc->FrameVisible())
        return;
    SetBorderOuter(fc->FrameStyle());
    SetBorderSides(fc->FrameSides());
    SetFlatColor(fc->FrameColor());
    SetFlatColorAdjustment(0);
    SetColor(fc->Color());
    SetParentColor(fc->ParentColor());
    SetBorderHighlight(LighterColor(fc->Color(), 100));
    SetBorderShadow(DarkerColor(fc->Color(), 50));
    update();
}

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
    if (!m_transparent && m_useGradients)
        PaintGradient(p, client, m_gradientDirection, m_gradientColorStart, m_gradientColorStop);
    if (m_showGrid)
        DrawGrid(p, client);
    DrawCaption(p, client);
    if (OnPaint)
        OnPaint(this, p);
}

void TVornCustomPanel::DrawCaption(QPainter &painter, const QRect &rect)
{
    if (m_caption.isEmpty())
        return;
    QRect text = rect.adjusted(1, 0, 0, 0);
    const int flags = DrawTextAlignments(m_alignment) | Qt::TextWordWrap | Qt::TextExpandTabs;
    painter.setFont(font());
    const QRect needed = painter.boundingRect(text, flags | Qt::AlignTop, m_caption);
    const int h = needed.height();
    if (m_alignmentVertical == TAlignmentVertical::avCenter)
        text.setTop((rect.top() + rect.top() + rect.height() - h) / 2);
    else if (m_alignmentVertical == TAlignmentVertical::avBottom)
        text.setTop(rect.top() + rect.height() - h - 1);
    text.setHeight(h);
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
    const int cols = m_gridXSize > 0 ? rect.width() / m_gridXSize : 0;
    const int rows = m_gridYSize > 0 ? rect.height() / m_gridYSize : 0;
    if (m_gridStyle == TVornGridStyle::gsDots) {
        for (int i = 1; i <= cols; ++i)
            for (int j = 1; j <= rows; ++j) {
                const int x = l + i * m_gridXSize - 1, y = t + j * m_gridYSize - 1;
                gdi::fillRect(painter, x, y, x + 1, y + 1, m_gridColor);
            }
        return;
    }
    const bool dotted = m_gridStyle == TVornGridStyle::gsDottedLines;
    for (int i = 1; i <= cols; ++i) {
        const int x = l + i * m_gridXSize - 1;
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
    if (event->type() == QEvent::EnabledChange)
        update();
}

TVornPanelBox::TVornPanelBox(QWidget *parent)
    : QWidget(parent)
{
    setContentsMargins(1, 1, 1, 1);
}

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
    if (!m_hasBorder)
        return;
    if (m_top)
        gdi::line(p, 0, 0, w, 0, m_borderColor);
    if (m_left)
        gdi::line(p, 0, 0, 0, h, m_borderColor);
    if (m_right)
        gdi::line(p, w - 1, 0, w - 1, h, m_borderColor);
    if (m_bottom)
        gdi::line(p, 0, h - 1, w, h - 1, m_borderColor);
}

} // namespace qelv::framewell
