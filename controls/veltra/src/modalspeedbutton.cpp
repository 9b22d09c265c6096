/*
 * Paints and drives a self-drawn speed button. LbPaintButton is the stateless painter: it fills
 * the face (plain, or two gradient bands in the modern style), draws a bevel or a rounded frame,
 * places the caption and one image of a glyph strip through ModalFaceCaption and ModalFaceLayout,
 * and adds a drop-down arrow when a popup exists. TModalSpeedButton keeps the state; most of its
 * setters store a value and call repaintByRule. Mouse, keyboard and accelerator input all end in
 * Click, which opens any popup and emits OnClick. Buttons under one parent that share a nonzero
 * group index latch down as a group.
 */
#include "qelv/veltra/modalspeedbutton.h"

#include "qelv/veltra/veltragraph.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QShortcut>

#include <algorithm>

namespace qelv::veltra {

namespace {

// Steps each channel in 31 equal floating-point steps, truncated.
TColor step(TColor from, TColor to, int i)
{
    // Each channel becomes a + (b - a) * i / 31, truncated: step 0 gives from, step 31 gives to,
    // and step 16 from 0 to 255 gives 131.
    auto ch = [i](int a, int b) { return int(a + (b - a) * (i / 31.0)); };
    return RGB(ch(GetRValue(from), GetRValue(to)), ch(GetGValue(from), GetGValue(to)),
               ch(GetBValue(from), GetBValue(to)));
}

// 32 bands from c1 at y0 to c2 at y1 across [x0, x1).
void bands(QPainter &p, int x0, int x1, int y0, int y1, TColor c1, TColor c2)
{
    // Band i starts at y0 + i * (y1 - y0) / 31, is (y1 - y0) / 31 + 1 rows tall and is clipped at
    // y1, so the bands leave no gaps. With y0 2 and y1 10 each band is one row, and bands 0 to 3
    // all fall on row 2, where the last one drawn wins.
    const int height = (y1 - y0) / 31 + 1;
    const TColor a = ColorToRGB(c1), b = ColorToRGB(c2);
    for (int i = 0; i < 32; ++i) {
        const int top = y0 + i * (y1 - y0) / 31;
        const int bottom = std::min(top + height, y1);
        gdi::fillRect(p, x0, top, x1, bottom, step(a, b, i));
    }
}

// The small drop-down arrow shown on a button with a popup menu (white is the key colour).
const QImage &arrowImage()
{
    static const QImage img = [] {
        QImage a(7, 4, QImage::Format_RGB32);
        // Rows of 7, 5, 3 and 1 black pixels form a downward triangle. Pixel (0, 3) stays white,
        // and the caller reads it as the transparent colour.
        a.fill(Qt::white);
        for (int row = 0; row < 4; ++row)
            for (int x = row; x < 7 - row; ++x)
                a.setPixelColor(x, row, Qt::black);
        return a;
    }();
    return img;
}

} // namespace

void GetPreDefinedColors(TModalColorStyle scheme, TModalSchemeColors &out)
{
    // lcsCustom leaves out untouched; every other scheme overwrites the whole struct.
    switch (scheme) {
    case TModalColorStyle::lcsCustom: return;
    case TModalColorStyle::lcsGold:
        out = {0x0000C0C0, 0x0000FFFF, 0x00008080, clNone, 0x0000DFDF, false, true};
        return;
    case TModalColorStyle::lcsChrome:
        out = {0x00C0C0C0, 0x00FFFFFF, 0x00808080, clNone, clNone, false, true};
        return;
    case TModalColorStyle::lcsBlue:
        out = {0x00FF8000, 0x00FFFF00, 0x00FF0000, clNone, clNone, false, true};
        return;
    case TModalColorStyle::lcsRed:
        out = {0x000000FF, 0x00C0C0FF, 0x000000C0, clNone, clNone, false, true};
        return;
    case TModalColorStyle::lcsUltraFlat1:
        out = {clBtnFace, 0x00B59284, 0x00B59284, 0x00B59284, 0x00DED3D6, true, false};
        return;
    case TModalColorStyle::lcsUltraFlat2:
        out = {clBtnFace, 0x00000000, 0x00000000, 0x0024DABC, 0x008CF6E4, true, false};
        return;
    case TModalColorStyle::lcsAqua:
        out = {0x00ECCE94, 0x00FCE6D4, 0x00000000, clNone, clNone, false, true};
        return;
    }
}

TModalFaceLayout ModalFaceLayout(TModalButtonLayout layout, TAlignment alignment, int w, int h,
                                 int tw, int th, int gw, int gh)
{
    // Left and right layouts centre the glyph and the text vertically, each on its own, and place
    // them side by side with a 4-pixel margin. For example, centred glyph-left with w 67, tw 30
    // and gw 16 gives a = 10, the glyph at 10 and the text at 26.
    TModalFaceLayout r;
    switch (layout) {
    case TModalButtonLayout::blGlyphLeft:
    case TModalButtonLayout::blGlyphRight: {
        r.glyphY = (h - gh) / 2;
        r.textY = (h - th) / 2;
        const bool left = layout == TModalButtonLayout::blGlyphLeft;
        switch (alignment) {
        case TAlignment::taLeftJustify:
            if (left) {
                r.glyphX = 4;
                r.textX = gw + 4;
            } else {
                r.textX = 4;
                r.glyphX = tw + 4;
            }
            break;
        case TAlignment::taRightJustify:
            if (left) {
                r.textX = w - tw - 4;
                r.glyphX = r.textX - gw;
            } else {
                r.textX = w - tw - gw - 4;
                r.glyphX = w - gw - 4;
            }
            break;
        case TAlignment::taCenter: {
            const int a = (w - tw - gw) / 2;
            if (left) {
                r.glyphX = a;
                r.textX = a + gw;
            } else {
                r.textX = a;
                r.glyphX = a + tw;
            }
            break;
        }
        }
        break;
    }
    case TModalButtonLayout::blGlyphTop:
    case TModalButtonLayout::blGlyphBottom: {
        // Top and bottom layouts centre the stacked pair vertically and align the glyph and the
        // text horizontally, each on its own.
        const int a = (h - th - gh) / 2;
        if (layout == TModalButtonLayout::blGlyphTop) {
            r.glyphY = a;
            r.textY = a + gh;
        } else {
            r.textY = a;
            r.glyphY = a + th;
        }
        switch (alignment) {
        case TAlignment::taLeftJustify: r.textX = r.glyphX = 4; break;
        case TAlignment::taRightJustify:
            r.textX = w - tw - 4;
            r.glyphX = w - gw - 4;
            break;
        case TAlignment::taCenter:
            r.textX = (w - tw) / 2;
            r.glyphX = (w - gw) / 2;
            break;
        }
        break;
    }
    }
    return r;
}

QString ModalFaceCaption(const QString &caption, bool hasGlyph, TModalButtonLayout layout)
{
    QString text = caption;
    // The space goes before the caption only when the glyph is on the left; every other layout
    // appends it. An empty caption with a glyph, or a caption of a single space, ends up empty.
    if (hasGlyph)
        text = layout == TModalButtonLayout::blGlyphLeft ? QStringLiteral(" ") + caption
                                                         : caption + QStringLiteral(" ");
    if (text == QStringLiteral(" "))
        text.clear();
    return text;
}

void LbPaintButton(QPainter &canvas, int w, int h, int numGlyphs, const QImage &glyph, bool down,
                   bool mouseIn, bool transparent, bool enabled, bool flat, bool showArrow,
                   TModalButtonStyle style, TColor face, TColor downColor, TColor hotColor,
                   TColor lightColor, TColor shadowColor, const QFont &font,
                   TModalButtonLayout layout, const QString &caption, TAlignment alignment,
                   TColor fontColor)
{
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, false);
    // A pressed normal or modern face shifts the text and the glyph one pixel right and down.
    const bool pressed = down && enabled;
    const int s = (pressed &&
                   (style == TModalButtonStyle::bsNormal || style == TModalButtonStyle::bsModern))
                      ? 1
                      : 0;

    // The down colour takes precedence over the hot colour; clNone leaves the face colour in
    // place.
    TColor f = face;
    if (mouseIn && hotColor != clNone)
        f = hotColor;
    if (pressed && downColor != clNone)
        f = downColor;

    if (!transparent) {
        if (style == TModalButtonStyle::bsModern) {
            // Goes from light to face down to a quarter of the height, then from face back to
            // light, inside a 2-pixel inset.
            const int mid = h / 4 + s;
            bands(canvas, 2, w - 2, 2, mid, lightColor, f);
            bands(canvas, 2, w - 2, mid, h - 1, f, lightColor);
        } else {
            gdi::fillRect(canvas, -1, -1, w + 1, h + 1, f);
        }
    }

    if (style == TModalButtonStyle::bsModern) {
        gdi::frameRect(canvas, 1, 1, w - 1, h - 1, pressed ? shadowColor : f);
        gdi::roundRect(canvas, 0, 0, w, h, 6, 6, shadowColor);
    } else if (!flat || mouseIn || pressed) {
        const TColor first = pressed ? shadowColor : lightColor;
        const TColor second = pressed ? lightColor : shadowColor;
        gdi::polyline(canvas, {{0, h - 1}, {0, 0}, {w - 1, 0}}, first);
        gdi::polyline(canvas, {{w - 1, 0}, {w - 1, h - 1}, {0, h - 1}}, second);
    }

    QFont fnt = font;
    if (pressed && style == TModalButtonStyle::bsEncarta)
        fnt.setBold(true);
    canvas.setFont(fnt);

    const QString text = ModalFaceCaption(caption, !glyph.isNull() && glyph.height() > 0, layout);

    const QFontMetrics fm(fnt);
    const QString shown = stripAccelerator(text);
    const int tw = fm.horizontalAdvance(shown);
    const int th = text.isEmpty() ? 0 : fm.height();
    const int gh = glyph.isNull() ? 0 : glyph.height();
    // The strip holds numGlyphs images side by side. The first is used when up, the second when
    // disabled, the third when pressed and the fourth when hot, with pressed taking precedence
    // over hot; each of the last two is used only when the strip contains it.
    const int gw = numGlyphs > 0 ? glyph.width() / numGlyphs : 0;
    int offset = 0;
    if (enabled) {
        if (mouseIn && numGlyphs > 3)
            offset = 3 * gw;
        if (pressed && numGlyphs > 2)
            offset = 2 * gw;
    } else {
        offset = gw;
    }

    TModalFaceLayout pos = ModalFaceLayout(layout, alignment, w, h, tw, th, gw, gh);
    pos.textX += s;
    pos.textY += s;
    pos.glyphX += s;
    pos.glyphY += s;

    if (!text.isEmpty()) {
        canvas.setPen(toQColor(enabled ? fontColor : RGB(128, 128, 128)));
        canvas.drawText(QRect(pos.textX, pos.textY, tw, th),
                        Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine, text);
    }

    if (gw > 0 && gh > 0) {
        // Example: a single 16-pixel image while disabled gives offset 16, so the strip lands
        // wholly left of the copy, and the block below refills all 16 columns from the first
        // image.
        QImage img = glyph.copy(0, 0, gw, gh).convertToFormat(QImage::Format_RGB32);
        {
            QPainter gp(&img);
            gp.setCompositionMode(QPainter::CompositionMode_Source);
            gp.drawImage(QPoint(-offset, 0), glyph);
        }
        // Pixels past the strip's end keep the first image.
        if (offset + gw > glyph.width()) {
            const QImage first = glyph.copy(0, 0, gw, gh).convertToFormat(QImage::Format_RGB32);
            for (int y = 0; y < gh; ++y)
                for (int x = std::max(0, glyph.width() - offset); x < gw; ++x)
                    img.setPixel(x, y, first.pixel(x, y));
        }
        // The bottom-left pixel of the chosen image gives the colour left transparent.
        DrawBitmapTransparent(canvas, pos.glyphX, pos.glyphY, img,
                              fromQColor(img.pixelColor(0, gh - 1)));
    }

    if (showArrow) {
        const QImage &a = arrowImage();
        DrawBitmapTransparent(canvas, w - 11, h / 2 - 1, a, fromQColor(a.pixelColor(0, 3)));
    }
    canvas.restore();
}

// A replaceable source of the screen depth, read by SetStyle; without a primary screen it assumes
// 32.
std::function<int()> TModalSpeedButton::ScreenColorDepth = [] {
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->depth() : 32;
};

TModalSpeedButton::TModalSpeedButton(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setFocusPolicy(Qt::StrongFocus);
    resize(67, 22);
}

TModalSpeedButton::~TModalSpeedButton() = default;

// A transparent or hidden button gets a queued update; a visible opaque one is repainted at once.
void TModalSpeedButton::repaintByRule()
{
    if (m_transparent || !isVisible())
        update();
    else
        repaint();
}

void TModalSpeedButton::SetCaption(const QString &caption)
{
    m_caption = caption;
    // The accelerator letter may have changed, so the shortcuts are rebuilt.
    updateShortcuts();
    repaintByRule();
}

void TModalSpeedButton::SetAlignment(TAlignment a)
{
    m_alignment = a;
    repaintByRule();
}

void TModalSpeedButton::SetColor(TColor c)
{
    m_color = c;
    repaintByRule();
}

void TModalSpeedButton::SetColorWhenDown(TColor c)
{
    m_colorWhenDown = c;
    repaintByRule();
}

void TModalSpeedButton::SetLightColor(TColor c)
{
    m_lightColor = c;
    repaintByRule();
}

void TModalSpeedButton::SetShadowColor(TColor c)
{
    m_shadowColor = c;
    repaintByRule();
}

void TModalSpeedButton::SetColorStyle(TModalColorStyle s)
{
    // lcsCustom changes nothing. Any other scheme copies its colours and flat flag, then goes
    // through SetStyle, which repaints and may change the style and the alignment.
    if (s == TModalColorStyle::lcsCustom)
        return;
    TModalSchemeColors c;
    GetPreDefinedColors(s, c);
    m_color = c.face;
    m_lightColor = c.light;
    m_shadowColor = c.shadow;
    m_colorWhenDown = c.down;
    m_hotTrackColor = c.hot;
    m_flat = c.flat;
    SetStyle(c.modern ? TModalButtonStyle::bsModern : TModalButtonStyle::bsNormal);
}

void TModalSpeedButton::SetStyle(TModalSpeedButtonStyle s)
{
    // At a depth of 8 bits or less only bsNormal is used; the modern style always centres its
    // caption.
    m_style = ScreenColorDepth() > 8 ? s : TModalButtonStyle::bsNormal;
    if (m_style == TModalButtonStyle::bsModern)
        m_alignment = TAlignment::taCenter;
    repaintByRule();
}

void TModalSpeedButton::SetLayout(TModalSpeedButtonLayout l)
{
    m_layout = l;
    repaintByRule();
}

void TModalSpeedButton::SetGlyph(const QImage &glyph)
{
    m_glyph = glyph;
    // Assumes square images side by side: a 64 by 16 strip gives 4, and a zero-height image gives
    // 0, so no glyph is drawn.
    m_numGlyphs = glyph.height() > 0 ? glyph.width() / glyph.height() : 0;
    repaintByRule();
}

void TModalSpeedButton::SetNumGlyphs(int n)
{
    m_numGlyphs = n;
    repaintByRule();
}

void TModalSpeedButton::SetDown(bool down)
{
    // Returning when nothing changes also ends the recursion among group members.
    if (down == m_down)
        return;
    // With a nonzero group index, every direct sibling button in the same group is first set up,
    // whichever way this button changes.
    if (m_groupIndex != 0 && parentWidget()) {
        const auto fellows =
            parentWidget()->findChildren<TModalSpeedButton *>(QString(), Qt::FindDirectChildrenOnly);
        for (TModalSpeedButton *b : fellows)
            if (b != this && b->m_groupIndex == m_groupIndex)
                b->SetDown(false);
    }
    m_down = down;
    repaintByRule();
}

void TModalSpeedButton::SetGroupIndex(int g)
{
    m_groupIndex = g;
    repaintByRule();
}

void TModalSpeedButton::SetFlat(bool f)
{
    m_flat = f;
    repaintByRule();
}

void TModalSpeedButton::SetTransparent(bool t)
{
    m_transparent = t;
    repaintByRule();
}

bool TModalSpeedButton::TabStop() const
{
    // True for StrongFocus, which SetTabStop uses; ClickFocus lacks the tab bit.
    return focusPolicy() & Qt::TabFocus;
}

void TModalSpeedButton::SetTabStop(bool t)
{
    setFocusPolicy(t ? Qt::StrongFocus : Qt::ClickFocus);
}

void TModalSpeedButton::Click()
{
    // setFocus can run other widgets' focus handlers; the guard skips OnClick if the button was
    // destroyed meanwhile.
    QPointer<TModalSpeedButton> self(this);
    setFocus(Qt::OtherFocusReason);
    if (m_popup)
        m_popup->popup(mapToGlobal(QPoint(0, height())));
    if (self)
        emit OnClick();
}

void TModalSpeedButton::updateShortcuts()
{
    // The old shortcuts are removed first; deleting null pointers does nothing, so the first call
    // needs no check.
    delete m_accel;
    delete m_altAccel;
    m_accel = m_altAccel = nullptr;
    const QChar letter = acceleratorOf(m_caption);
    if (letter.isNull())
        return;
    // The bare letter answers too, unless the focused control takes characters (it then
    // accepts the shortcut override and the letter is typed).
    m_accel = new QShortcut(QKeySequence(QString(letter)), this);
    m_altAccel = new QShortcut(QKeySequence(QStringLiteral("Alt+") + letter), this);
    for (QShortcut *sc : {m_accel, m_altAccel}) {
        // Window context makes either key sequence work anywhere in the button's window; with
        // auto-repeat off, a held key clicks once.
        sc->setContext(Qt::WindowShortcut);
        sc->setAutoRepeat(false);
        connect(sc, &QShortcut::activated, this, [this] { dialogChar(); });
    }
}

void TModalSpeedButton::dialogChar()
{
    guarded("TModalSpeedButton accelerator", [&] {
        // Ignored while the button is disabled or hidden, or while its parent is hidden.
        if (!isEnabled() || !isVisible() || (parentWidget() && !parentWidget()->isVisible()))
            return;
        QPointer<TModalSpeedButton> self(this);
        const bool old = m_down;
        // Shows the pressed face synchronously during the click, then restores the previous down
        // state unless the click destroyed the button.
        m_down = true;
        repaint();
        Click();
        if (!self)
            return;
        m_down = old;
        repaint();
    });
}

void TModalSpeedButton::paintEvent(QPaintEvent *)
{
    guarded("TModalSpeedButton paint", [&] {
        if (!isVisible())
            return;
        QPainter p(this);
        // The parent's colour goes down first, so it shows at the corners outside a modern rounded
        // frame and through a transparent face.
        gdi::fillRect(p, rect(), parentColor(this));
        auto paintFace = [&](QPainter &canvas, bool transparent) {
            LbPaintButton(canvas, width(), height(), m_numGlyphs, m_glyph, m_down, m_mouseIn,
                          transparent, isEnabled(), m_flat, m_popup != nullptr, m_style, m_color,
                          m_colorWhenDown, m_hotTrackColor, m_lightColor, m_shadowColor, font(),
                          m_layout, m_caption, m_alignment);
        };
        if (m_transparent || m_style == TModalButtonStyle::bsModern) {
            paintFace(p, m_transparent);
        } else {
            // Other styles paint into an image prefilled with the parent's colour and copy it to
            // the widget in one step.
            QImage buffer(size(), QImage::Format_RGB32);
            buffer.fill(toQColor(parentColor(this)));
            {
                QPainter bp(&buffer);
                paintFace(bp, false);
            }
            p.drawImage(0, 0, buffer);
        }
    });
}

void TModalSpeedButton::mouseEnterHandling()
{
    if (!isEnabled())
        return;
    m_mouseIn = true;
    repaintByRule();
    emit OnMouseEnter(this);
}

void TModalSpeedButton::mouseLeaveHandling()
{
    if (!isEnabled())
        return;
    // A focused button keeps its hot look after the mouse leaves.
    m_mouseIn = hasFocus();
    repaintByRule();
    emit OnMouseExit(this);
}

void TModalSpeedButton::enterEvent(QEnterEvent *e)
{
    guarded("TModalSpeedButton enter", [&] { mouseEnterHandling(); });
    QWidget::enterEvent(e);
}

void TModalSpeedButton::leaveEvent(QEvent *e)
{
    guarded("TModalSpeedButton leave", [&] { mouseLeaveHandling(); });
    QWidget::leaveEvent(e);
}

void TModalSpeedButton::focusInEvent(QFocusEvent *e)
{
    // Gaining focus counts as the mouse entering, so a focused button looks hot and OnMouseEnter
    // is emitted.
    guarded("TModalSpeedButton focus", [&] { mouseEnterHandling(); });
    QWidget::focusInEvent(e);
}

void TModalSpeedButton::focusOutEvent(QFocusEvent *e)
{
    QWidget::focusOutEvent(e);
    guarded("TModalSpeedButton focus", [&] { mouseLeaveHandling(); });
}

void TModalSpeedButton::mousePressEvent(QMouseEvent *e)
{
    QWidget::mousePressEvent(e);
    guarded("TModalSpeedButton mouse", [&] {
        if (e->button() != Qt::LeftButton)
            return;
        m_leftPressed = true;
        // An ungrouped button always goes down. A grouped one goes down only when it is up, so
        // pressing a group member that is already down leaves it down.
        if (m_groupIndex == 0 || !m_down)
            SetDown(true);
    });
}

void TModalSpeedButton::mouseReleaseEvent(QMouseEvent *e)
{
    QWidget::mouseReleaseEvent(e);
    guarded("TModalSpeedButton mouse", [&] {
        // Only a release that follows a left press on this button counts.
        if (e->button() != Qt::LeftButton || !m_leftPressed)
            return;
        m_leftPressed = false;
        QPointer<TModalSpeedButton> self(this);
        // Click fires only when the mouse is released inside the button. An ungrouped button then
        // pops up, while a grouped one stays down.
        if (rect().contains(e->position().toPoint()))
            Click();
        if (self && m_groupIndex == 0)
            SetDown(false);
    });
}

void TModalSpeedButton::keyPressEvent(QKeyEvent *e)
{
    const bool ours = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter ||
                      e->key() == Qt::Key_Space;
    if (!ours) {
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
    // A held key clicks once: the auto-repeated presses are ignored.
    if (e->isAutoRepeat())
        return;
    guarded("TModalSpeedButton key", [&] {
        QPointer<TModalSpeedButton> self(this);
        // Sets the down state directly before Click, without SetDown's group handling or repaint.
        m_down = true;
        Click();
        if (self)
            update();
    });
}

void TModalSpeedButton::keyReleaseEvent(QKeyEvent *e)
{
    const bool ours = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter ||
                      e->key() == Qt::Key_Space;
    if (!ours) {
        QWidget::keyReleaseEvent(e);
        return;
    }
    e->accept();
    if (e->isAutoRepeat())
        return;
    // Clears the down state directly, so a grouped button also comes back up.
    m_down = false;
    update();
}

void TModalSpeedButton::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // The disabled face differs (grey caption, second glyph image), so an enabled change repaints
    // it.
    if (e->type() == QEvent::EnabledChange)
        update();
}

} // namespace qelv::veltra
