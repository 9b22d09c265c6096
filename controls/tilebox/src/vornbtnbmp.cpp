/*
 * Implements the picture button. Each setter stores its value and repaints at once. Painting
 * builds an off-screen image: the background for the style and state, then the see-through icon,
 * the clipped caption and the border lines. That image is copied onto the widget in one draw.
 * Enter and leave events track the hot state. A left-button release runs Click, which calls the
 * before, click and after handlers in turn. It checks between them whether a handler has destroyed
 * the button.
 */
#include "qelv/tilebox/vornbtnbmp.h"

#include "qelv/veltra/veltragraph.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace qelv::tilebox {

using veltra::toQColor;
namespace gdi = veltra::gdi;

namespace {

// Pen colour for the caption of a disabled button.
constexpr TColor clInactiveBorder = 0xFF00000B;

// The icon drawn see-through: pixels of its bottom-left colour are left out.
QImage keyed(const QImage &icon)
{
    QImage img = icon.convertToFormat(QImage::Format_ARGB32);
    // The key takes the bottom-left pixel with alpha forced opaque, so pixels match by colour
    // alone; matching pixels become fully transparent.
    const QRgb key = img.pixel(0, img.height() - 1) | 0xFF000000u;
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] | 0xFF000000u) == key)
                line[x] = 0;
    }
    return img;
}

} // namespace

QImage LoadPicture(const QString &fileName)
{
    // An empty name or a missing file gives a null picture without opening a reader.
    if (fileName.isEmpty() || !QFileInfo::exists(fileName))
        return QImage();
    QImageReader reader(fileName);
    return reader.read(); // a null picture when it cannot be read
}

TVornBtnBmp::TVornBtnBmp(QWidget *parent)
    : QWidget(parent)
{
    resize(100, 30);
    setCursor(Qt::PointingHandCursor);
}

// Both helpers repaint at once rather than scheduling an update.
void TVornBtnBmp::set(bool &field, bool value)
{
    field = value;
    repaint();
}

void TVornBtnBmp::set(TColor &field, TColor value)
{
    field = value;
    repaint();
}

void TVornBtnBmp::SetListIndex(int value)
{
    m_listIndex = value;
    repaint();
}

void TVornBtnBmp::SetCode(const QString &value)
{
    m_code = value;
    repaint();
}

void TVornBtnBmp::SetCaption(const QString &value)
{
    m_caption = value;
    repaint();
}

void TVornBtnBmp::SetIcon(const QImage &value)
{
    m_icon = value;
    repaint();
}

void TVornBtnBmp::SetBackBMP(const QImage &value)
{
    m_backBMP = value;
    repaint();
}

void TVornBtnBmp::SetSelectBMP(const QImage &value)
{
    m_selectBMP = value;
    repaint();
}

void TVornBtnBmp::SetHotBMP(const QImage &value)
{
    m_hotBMP = value;
    repaint();
}

void TVornBtnBmp::SetSelected(bool value)
{
    // Repaints only when the selection really changes.
    if (value != m_selected)
        set(m_selected, value);
}

void TVornBtnBmp::SetBtnEnabled(bool value)
{
    if (value == m_btnEnabled)
        return;
    m_btnEnabled = value;
    // Disabling the widget itself also stops it from getting mouse events.
    setEnabled(value);
    repaint();
}

void TVornBtnBmp::SetBtnStyle(TBtnStyle value)
{
    m_btnStyle = value;
    repaint();
}

void TVornBtnBmp::SetButtonAlignment(TAlignment value)
{
    m_buttonAlignment = value;
    repaint();
}

void TVornBtnBmp::SetButtonHasBorder(bool value)
{
    set(m_buttonHasBorder, value);
}
void TVornBtnBmp::SetButtonHotSelect(bool value)
{
    set(m_buttonHotSelect, value);
}
void TVornBtnBmp::SetButtonSelectHasLBorder(bool value)
{
    set(m_buttonSelectHasLBorder, value);
}
void TVornBtnBmp::SetButtonSelectHasRBorder(bool value)
{
    set(m_buttonSelectHasRBorder, value);
}
void TVornBtnBmp::SetButtonHasTopLine(bool value)
{
    set(m_buttonHasTopLine, value);
}
void TVornBtnBmp::SetButtonColor(TColor value)
{
    set(m_buttonColor, value);
}
void TVornBtnBmp::SetButtonColorBorder(TColor value)
{
    set(m_buttonColorBorder, value);
}
void TVornBtnBmp::SetButtonColorHot(TColor value)
{
    set(m_buttonColorHot, value);
}
void TVornBtnBmp::SetButtonColorSelect(TColor value)
{
    set(m_buttonColorSelect, value);
}
void TVornBtnBmp::SetButtonColorLight(TColor value)
{
    set(m_buttonColorLight, value);
}

// The icon is drawn as a square whose side is its height, capped by the button height. An icon 48
// high on a 30-high button gives 30; an empty icon gives 0, and no icon is drawn.
int TVornBtnBmp::iconSide() const
{
    if (m_icon.width() <= 0 || m_icon.height() <= 0)
        return 0;
    return std::min(m_icon.height(), height());
}

int TVornBtnBmp::CaptionX() const
{
    const int a = iconSide();
    const int cw = QFontMetrics(font()).horizontalAdvance(m_caption);
    switch (m_buttonAlignment) {
    // With a 24-wide icon, left alignment puts the caption at 40. Right alignment leaves 8 pixels
    // after it. Centring on a 100-wide button with no icon and a 40-wide caption gives (100 - 0 -
    // 40 - 8) / 2 = 26.
    case TAlignment::taLeftJustify: return a + 16;
    case TAlignment::taRightJustify: return width() - cw - 8;
    case TAlignment::taCenter: return (width() - a - cw - 8) / 2;
    }
    return a + 16;
}

void TVornBtnBmp::paintEvent(QPaintEvent *)
{
    veltra::guarded("TVornBtnBmp paint", [&] {
        const int W = width(), H = height();
        // Selection only shows while enabled. The hot look needs the mouse inside, hot select on
        // and no selection.
        const bool selected = m_selected && m_btnEnabled;
        const bool hot = !selected && m_mouseInside && m_btnEnabled && m_buttonHotSelect;
        const TColor face = selected ? m_buttonColorSelect : hot ? m_buttonColorHot : m_buttonColor;

        QImage buffer(size(), QImage::Format_RGB32);
        // The plain button colour is the base. In picture style it stays only when the picture for
        // the current state is null.
        buffer.fill(toQColor(m_buttonColor));
        if (m_btnStyle == TBtnStyle::bsImage) {
            // The buffer takes the picture (and its size).
            const QImage &picture = selected ? m_selectBMP : hot ? m_hotBMP : m_backBMP;
            if (!picture.isNull())
                buffer = picture.convertToFormat(QImage::Format_RGB32);
        }
        {
            QPainter p(&buffer);
            if (m_btnStyle == TBtnStyle::bsFlat)
                gdi::fillRect(p, 0, 0, W, H, face);
            else if (m_btnStyle == TBtnStyle::bsGradient)
                veltra::GradientFillRect(p, rect(), face, m_buttonColorLight,
                                         veltra::TFillDirection::fdBottomToTop,
                                         static_cast<unsigned char>(std::clamp(H / 2, 0, 255)));

            const int a = iconSide();
            if (a > 0) {
                // Centres the icon square vertically: on a 30-high button a 24 icon starts at (30
                // - 24) / 2 = 3.
                const int b = (H - a) / 2;
                const QRect square(8, b, a, a);
                veltra::TileImage(p, square, keyed(m_icon));
                // A disabled button draws a grey copy over the colour icon in the same square.
                if (!isEnabled()) {
                    QImage grey = m_icon;
                    veltra::ConvertBitmapToGrayscale(grey);
                    veltra::TileImage(p, square, keyed(grey));
                }
            }

            p.setFont(font());
            const QFontMetrics fm(font());
            p.setPen(isEnabled() ? palette().color(QPalette::Active, QPalette::WindowText)
                                 : toQColor(clInactiveBorder));
            // The caption is clipped to an 8-pixel inset on every side.
            p.setClipRect(QRect(8, 8, W - 16, H - 16));
            // Centres the text line vertically and places the baseline by the font ascent.
            p.drawText(QPoint(CaptionX(), (H - fm.height()) / 2 + fm.ascent()), m_caption);
            p.setClipping(false);

            if (m_buttonHasBorder) {
                // While selected, the left and right lines are drawn only when their select flags
                // ask for them. The bottom line always comes with the border; the top line needs
                // its own flag.
                if (!(selected && !m_buttonSelectHasLBorder))
                    gdi::line(p, 0, 0, 0, H, m_buttonColorBorder);
                if (!(selected && !m_buttonSelectHasRBorder))
                    gdi::line(p, W - 1, 0, W - 1, H, m_buttonColorBorder);
                if (m_buttonHasTopLine)
                    gdi::line(p, 0, 0, W, 0, m_buttonColorBorder);
                gdi::line(p, 0, H - 1, W, H - 1, m_buttonColorBorder);
            }
        }
        QPainter(this).drawImage(0, 0, buffer);
    });
}

void TVornBtnBmp::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // A disabled button never turns hot, but leaving always clears the hot flag.
    if (m_btnEnabled && !m_mouseInside) {
        m_mouseInside = true;
        repaint();
    }
}

void TVornBtnBmp::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (m_mouseInside) {
        m_mouseInside = false;
        repaint();
    }
}

void TVornBtnBmp::Click()
{
    // A selected button ignores clicks until it is deselected, and so does a disabled one.
    if (m_selected || !m_btnEnabled)
        return;
    veltra::guarded("TVornBtnBmp click", [&] {
        // Tracks whether a handler deletes the button, so nothing touches it afterwards.
        QPointer<TVornBtnBmp> self(this);
        bool allow = true;
        if (OnBeforeClick)
            OnBeforeClick(this, allow);
        // The before handler can veto the click, or destroy the button, and either stops it.
        if (!self || !allow)
            return;
        SetSelected(true);
        repaint();
        if (OnClick) {
            // Calls a copy, so the handler stays valid even if the handler replaces OnClick or
            // deletes the button.
            const TNotifyEvent handler = OnClick;
            veltra::guarded("TVornBtnBmp OnClick", [&] { handler(this); });
        }
        // The after handler runs only if the button still exists.
        if (self && OnAfterClick)
            OnAfterClick(this);
    });
}

void TVornBtnBmp::mouseReleaseEvent(QMouseEvent *event)
{
    // Other mouse buttons are passed to the base class and do not click.
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    Click();
    event->accept(); // handled here: it does not go on to the parents
}

} // namespace qelv::tilebox
