/*
 * Draws two families of owner-painted push buttons. TVeltraButton is a bare QWidget with its own
 * hot, pressed, focused and enabled flags. It paints a gradient or flat face into an offscreen
 * image, inverts a dotted focus rectangle into it, and answers its accelerator, Escape or Enter
 * through window shortcuts. Click emits OnClick and may then close the enclosing dialog with the
 * modal result. TVeltraBitBtn puts a glyph or image-list picture left of the caption.
 * TVeltraQQButton, a QPushButton, paints a two-layer rounded face whose colours follow hover,
 * press and focus, and clicks on the press. TVeltraQQBitBtn adds a glyph strip placed by
 * QQFaceLayout.
 */
#include "qelv/veltra/veltrabutton.h"

#include "qelv/veltra/veltragraph.h"

#include <QDialog>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QShortcut>

#include <algorithm>

namespace qelv::veltra {

namespace {

constexpr TColor cl3DDkShadow = 0xFF000015;

// Filled rounded rectangle inside [l, r) x [t, b) with corner ellipses c x c.
void filledRoundRect(QPainter &p, int l, int t, int r, int b, int c, TColor pen, TColor brush)
{
    if (r - l < 1 || b - t < 1)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(pen == clNone ? QPen(Qt::NoPen) : QPen(toQColor(pen), 0));
    p.setBrush(brush == clNone ? QBrush(Qt::NoBrush) : QBrush(toQColor(brush)));
    // The QRect is one pixel smaller each way because the cosmetic pen outline reaches one pixel
    // past it; c is the corner ellipse size, halved into a radius.
    p.drawRoundedRect(QRect(l, t, r - l - 1, b - t - 1), c / 2.0, c / 2.0, Qt::AbsoluteSize);
    p.restore();
}

void setPixel(QPainter &p, int x, int y, TColor c)
{
    p.fillRect(QRect(x, y, 1, 1), toQColor(c));
}

// Dotted focus rectangle: every other pixel of the outline of [l, r) x [t, b) inverted.
void drawFocusRect(QImage &img, int l, int t, int r, int b)
{
    auto invert = [&](int x, int y) {
        // Only pixels with an even x + y are touched, which gives the dotted pattern; XOR with
        // 0xFFFFFF inverts the colour channels, so inverting a pixel twice would undo it.
        if (x < 0 || y < 0 || x >= img.width() || y >= img.height() || (x + y) % 2 != 0)
            return;
        img.setPixel(x, y, img.pixel(x, y) ^ 0x00FFFFFFu);
    };
    for (int x = l; x < r; ++x) {
        invert(x, t);
        // The bottom row is skipped when it is the top row, and the right column when it is the
        // left, so no pixel is inverted twice; the side loops also start and stop one pixel in
        // from the corners.
        if (b - 1 != t)
            invert(x, b - 1);
    }
    for (int y = t + 1; y < b - 1; ++y) {
        invert(l, y);
        if (r - 1 != l)
            invert(r - 1, y);
    }
}

void drawText(QPainter &p, int x, int y, const QString &text, TColor color)
{
    p.setPen(toQColor(color));
    const QFontMetrics fm(p.font());
    // y is the top of the text, while QPainter places the point on the baseline, so the ascent is
    // added.
    p.drawText(QPoint(x, y + fm.ascent()), text);
}

// Transparent image keyed on its top-left pixel.
void drawKeyed(QPainter &p, int x, int y, const QImage &img)
{
    if (img.isNull())
        return;
    // The key colour is read from the converted copy, the same image that is drawn.
    const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
    DrawBitmapTransparent(p, x, y, rgb, fromQColor(rgb.pixelColor(0, 0)));
}

bool isActivateKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

} // namespace

QChar PaintedAccelerator(const QString &caption)
{
    const qsizetype amp = caption.indexOf(u'&');
    // No '&', or one at the very end, means no accelerator; otherwise the result is the next
    // character upper-cased, e.g. 'O' for &OK.
    if (amp < 0 || amp == caption.size() - 1)
        return QChar();
    return caption[amp + 1].toUpper();
}

QString PaintedCaption(const QString &caption)
{
    QString text = caption;
    const qsizetype amp = text.indexOf(u'&');
    // Only the first '&' is removed: &OK is drawn as OK.
    if (amp >= 0)
        text.remove(amp, 1);
    return text;
}

// ---- TVeltraButton ----

TVeltraButton::TVeltraButton(QWidget *parent)
    : QWidget(parent)
{
    // The button keeps its own bold copy of the widget font; SetFont replaces it, and painting
    // uses it instead of QWidget::font().
    m_font = QWidget::font();
    m_font.setBold(true);
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::PreventContextMenu);
    resize(100, 30);
}

TVeltraButton::~TVeltraButton() = default;

void TVeltraButton::SetCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    m_accel = PaintedAccelerator(caption);
    updateShortcuts();
    // repaint, unlike update, paints before returning.
    repaint();
}

void TVeltraButton::SetFont(const QFont &font)
{
    m_font = font;
    update();
}

void TVeltraButton::SetFontColor(TColor color)
{
    m_fontColor = color;
    update();
}

void TVeltraButton::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    update();
}

void TVeltraButton::SetGradient(bool gradient)
{
    if (gradient == m_gradient)
        return;
    m_gradient = gradient;
    repaint();
}

void TVeltraButton::SetPressed(bool pressed)
{
    if (pressed == m_pressed)
        return;
    m_pressed = pressed;
    repaint();
}

void TVeltraButton::SetCancel(bool cancel)
{
    m_cancel = cancel;
    updateShortcuts();
}

void TVeltraButton::SetDefault(bool isDefault)
{
    m_default = isDefault;
    updateShortcuts();
}

void TVeltraButton::updateShortcuts()
{
    auto make = [this](QShortcut *&sc, bool wanted, const QKeySequence &key) {
        // Each call deletes and rebuilds the shortcut, so a changed accelerator or flag never
        // leaves an old key active.
        delete sc;
        sc = nullptr;
        if (!wanted)
            return;
        sc = new QShortcut(key, this);
        // WindowShortcut makes the key work anywhere in the button's window; a hidden button
        // ignores it.
        sc->setContext(Qt::WindowShortcut);
        sc->setAutoRepeat(false);
        connect(sc, &QShortcut::activated, this, [this] {
            guarded("TVeltraButton key", [&] {
                if (isVisible())
                    Click();
            });
        });
    };
    // The bare letter answers too unless the focused control takes characters (it then
    // accepts the shortcut override and the letter is typed).
    make(m_accelKey, !m_accel.isNull(), QKeySequence(QString(m_accel)));
    make(m_altAccelKey, !m_accel.isNull(), QKeySequence(QStringLiteral("Alt+") + m_accel));
    // Escape serves a cancel button; Return and the keypad's Enter both serve a default button.
    make(m_cancelKey, m_cancel, QKeySequence(Qt::Key_Escape));
    make(m_defaultKey, m_default, QKeySequence(Qt::Key_Return));
    make(m_defaultKey2, m_default, QKeySequence(Qt::Key_Enter));
}

void TVeltraButton::Click()
{
    if (!m_enabled)
        return;
    // An OnClick handler may delete the button, so the QPointer is checked before any member is
    // read again. A handler may also disable it, and with m_modalResult at 0 no dialog is closed.
    QPointer<TVeltraButton> self(this);
    emit OnClick();
    if (!self || !m_enabled || m_modalResult == 0)
        return;
    // Only a window that is a QDialog is closed, through done with the modal result as its code.
    if (auto *dialog = qobject_cast<QDialog *>(window()))
        dialog->done(m_modalResult);
}

bool TVeltraButton::event(QEvent *event)
{
    // While the button has the focus, Enter and Space are its own keys, not the window's.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Only bare Enter, Return or Space are claimed; with a modifier the window shortcut still
        // applies.
        if (isActivateKey(key->key()) && key->modifiers() == Qt::NoModifier) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void TVeltraButton::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // A disabled button does not track hover.
    if (m_enabled && !m_hot) {
        m_hot = true;
        repaint();
    }
}

void TVeltraButton::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (m_enabled && m_hot) {
        m_hot = false;
        repaint();
    }
}

void TVeltraButton::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return; // right-button messages are swallowed
    guarded("TVeltraButton mouse", [&] {
        // A press only marks the button pressed and takes focus; the click waits for the release,
        // and a second press while already pressed is ignored.
        if (!m_enabled || m_pressed)
            return;
        m_pressed = true;
        if (!hasFocus())
            setFocus(Qt::MouseFocusReason);
        repaint();
    });
}

void TVeltraButton::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    guarded("TVeltraButton mouse", [&] {
        // Only a release after this button's own press clicks; the pointer's position at release
        // is not checked.
        if (!m_pressed || !m_enabled)
            return;
        m_pressed = false;
        repaint();
        Click();
    });
}

void TVeltraButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // Qt sends press, release, double click, release: the first pair has already clicked once, so
    // a double click gives two clicks.
    guarded("TVeltraButton mouse", [&] {
        // A double click clicks; its release does not click again.
        m_pressed = false;
        Click();
    });
}

void TVeltraButton::focusInEvent(QFocusEvent *)
{
    // m_focused decides whether paintEvent inverts the focus rectangle.
    m_focused = true;
    update();
    emit OnEnter();
}

void TVeltraButton::focusOutEvent(QFocusEvent *)
{
    m_focused = false;
    update();
    emit OnExit();
}

void TVeltraButton::keyPressEvent(QKeyEvent *event)
{
    // Only the physical press counts: a held key does not press again.
    if (event->isAutoRepeat()) {
        event->accept();
        return;
    }
    // Enter, Return or Space marks the button pressed; the release then clicks it.
    if (isActivateKey(event->key()) && !m_pressed) {
        m_pressed = true;
        update();
    }
    // Every key is reported through OnKeyDown and accepted, so none travels on to the parent.
    emit OnKeyDown(event->key(), event->modifiers());
    event->accept();
}

void TVeltraButton::keyReleaseEvent(QKeyEvent *event)
{
    event->accept();
    if (event->isAutoRepeat())
        return;
    guarded("TVeltraButton key", [&] {
        // Click may delete the button, so OnKeyUp is emitted only if it still exists. Any key
        // released while the button is pressed clicks it.
        QPointer<TVeltraButton> self(this);
        if (m_pressed) {
            m_pressed = false;
            update();
            Click();
        }
        if (self)
            emit OnKeyUp(event->key(), event->modifiers());
    });
}

void TVeltraButton::paintEvent(QPaintEvent *)
{
    guarded("TVeltraButton paint", [&] {
        QImage buffer(size(), QImage::Format_RGB32);
        // The image starts in the parent's colour, so the rounded corners left unpainted show the
        // parent through.
        buffer.fill(toQColor(parentColor(this)));
        {
            // This painter ends with the block, before drawFocusRect writes the image's pixels
            // directly.
            QPainter canvas(&buffer);
            PaintFace(canvas);
        }
        if (m_enabled && m_focused)
            drawFocusRect(buffer, 4, 4, width() - 4, height() - 4);
        QPainter p(this);
        p.drawImage(0, 0, buffer);
    });
}

void TVeltraButton::PaintFace(QPainter &canvas)
{
    const int W = width(), H = height();
    // A pressed button draws its content one pixel right and down.
    const int d = m_pressed ? 1 : 0;
    canvas.setRenderHint(QPainter::Antialiasing, false);
    canvas.setFont(m_font);
    const QFontMetrics fm(m_font);
    QPoint at;
    TColor textColor = m_fontColor;
    if (m_enabled) {
        if (m_gradient) {
            filledRoundRect(canvas, 0, 0, W, H, 3, RGB(214, 211, 211), RGB(214, 211, 211));
            filledRoundRect(canvas, 1, 1, W - 1, H - 1, 5, RGB(0, 60, 116), clNone);
            // Held down with the pointer over it, the gradient runs bottom to top with H / 2,
            // otherwise top to bottom with H / 3; for H = 30 that is 15 or 10, clamped to 0..255
            // for the byte parameter.
            const bool up = m_pressed && m_hot;
            GradientFillRect(canvas, QRect(4, 4, W - 8, H - 8), RGB(253, 253, 253),
                             RGB(205, 204, 223),
                             up ? TFillDirection::fdBottomToTop : TFillDirection::fdTopToBottom,
                             static_cast<unsigned char>(std::clamp(up ? H / 2 : H / 3, 0, 255)));
            gdi::line(canvas, 3, 2, W - 3, 2, RGB(206, 231, 255));
            gdi::line(canvas, 3, H - 3, W - 3, H - 3, RGB(105, 130, 238));
            gdi::frameRect(canvas, 2, 3, W - 2, H - 3, RGB(188, 212, 246));
            gdi::line(canvas, 3, 4, 3, H - 4, clWhite);
            gdi::line(canvas, W - 4, 4, W - 4, H - 4, clWhite);
            gdi::line(canvas, 3, H - 1, W - 3, H - 1, clWhite);
            gdi::line(canvas, W - 1, H - 4, W - 1, 2, clWhite);
        } else {
            gdi::fillRect(canvas, 0, 0, W, H, clBtnFace);
            // Pressing swaps the light and dark bevel edges, so the flat face looks sunken.
            const TColor dark = m_pressed ? clWhite : cl3DDkShadow;
            const TColor light = m_pressed ? cl3DDkShadow : clWhite;
            gdi::polyline(canvas, {{1, H - 1}, {W - 1, H - 1}, {W - 1, 1}}, dark);
            gdi::polyline(canvas, {{1, H - 1}, {1, 1}, {W - 1, 1}}, light);
        }
        // Hover adds an outline inside the face, with no fill.
        if (m_hot)
            filledRoundRect(canvas, 3, 3, W - 3, H - 3, 2,
                            m_gradient ? RGB(248, 179, 48) : RGB(192, 192, 192), clNone);
        at = PaintContent(canvas, d, fm);
    } else {
        filledRoundRect(canvas, 0, 0, W, H, 3, RGB(214, 211, 211), RGB(241, 241, 237));
        // The four corner pixels are reset to the button face colour after the rounded fill.
        for (const QPoint &corner :
             {QPoint(0, 0), QPoint(W - 1, 0), QPoint(0, H - 1), QPoint(W - 1, H - 1)})
            setPixel(canvas, corner.x(), corner.y(), clBtnFace);
        filledRoundRect(canvas, 1, 1, W - 1, H - 1, 5, RGB(196, 195, 191), clNone);
        textColor = RGB(161, 161, 146);
        at = PaintDisabledContent(canvas, d, fm);
    }

    // The accelerator's underline, under the marked character of the caption as drawn.
    const qsizetype amp = m_caption.indexOf(u'&');
    if (!m_accel.isNull() && amp >= 0) {
        const QString shown = PaintedCaption(m_caption);
        // Removing '&' moves the marked character to index amp, so its span runs from the advance
        // of amp characters to that of amp + 1. For &OK that is from at.x() to at.x() plus the
        // width of O, one font height below the text's top.
        const int x1 = at.x() + fm.horizontalAdvance(shown.left(amp));
        const int x2 = at.x() + fm.horizontalAdvance(shown.left(amp + 1));
        const int y = at.y() + fm.height();
        gdi::line(canvas, x1, y, x2, y, textColor);
    }
}

QPoint TVeltraButton::PaintContent(QPainter &canvas, int d, const QFontMetrics &fm)
{
    const QString text = PaintedCaption(m_caption);
    // The caption is centred and drawn first in grey one pixel right and down as a shadow; the
    // returned top-left positions the accelerator underline.
    const int x = (width() - fm.horizontalAdvance(text)) / 2 + d;
    const int y = (height() - fm.height()) / 2 + d;
    drawText(canvas, x + 1, y + 1, text, RGB(192, 192, 192));
    drawText(canvas, x, y, text, m_fontColor);
    return {x, y};
}

QPoint TVeltraButton::PaintDisabledContent(QPainter &canvas, int, const QFontMetrics &fm)
{
    const QString text = PaintedCaption(m_caption);
    // The disabled caption ignores the press offset and has no shadow.
    const int x = (width() - fm.horizontalAdvance(text)) / 2;
    const int y = (height() - fm.height()) / 2;
    drawText(canvas, x, y, text, RGB(161, 161, 146));
    return {x, y};
}

// ---- TVeltraBitBtn ----

TVeltraBitBtn::TVeltraBitBtn(QWidget *parent)
    : TVeltraButton(parent)
{}

void TVeltraBitBtn::SetGlyph(const QImage &glyph)
{
    m_glyph = glyph.convertToFormat(QImage::Format_RGB32);
    // A grey copy is kept for the disabled look; setting a glyph drops any image list and index.
    m_gray = m_glyph;
    if (!m_gray.isNull())
        ConvertBitmapToGrayscale(m_gray);
    m_imageList = nullptr;
    m_imageIndex = -1;
    update();
}

void TVeltraBitBtn::SetImageList(TCustomImageList *list)
{
    if (list == m_imageList)
        return;
    // The old list's connections to this button are cut before the new list's Change is tied to
    // update.
    if (m_imageList)
        disconnect(m_imageList, nullptr, this, nullptr);
    m_imageList = list;
    if (list)
        connect(list, &TCustomImageList::Change, this, qOverload<>(&QWidget::update));
    update();
}

void TVeltraBitBtn::SetImageIndex(int index)
{
    if (index == m_imageIndex)
        return;
    m_imageIndex = index;
    update();
}

int TVeltraBitBtn::imageWidth() const
{
    // An image list, when set, decides the glyph width instead of m_glyph.
    return m_imageList ? m_imageList->Width() : m_glyph.width();
}

QPoint TVeltraBitBtn::PaintContent(QPainter &canvas, int d, const QFontMetrics &fm)
{
    const QString text = PaintedCaption(Caption());
    const int W = width(), H = height();
    const int tw = fm.horizontalAdvance(text), th = fm.height();
    const int g = imageWidth();
    if (m_imageList) {
        m_imageList->Draw(canvas, (W - (tw + g + 6)) / 2 + d, (H - m_imageList->Height()) / 2 + d,
                          m_imageIndex);
    } else {
        drawKeyed(canvas, (W - (tw + g + 6)) / 2 + d, (H - m_glyph.height()) / 2 + d, m_glyph);
    }
    // Picture and caption are centred as a group with a 6-pixel gap: for W = 100, tw = 40 and g =
    // 16 the picture starts at 19 and ends at 35, and the text starts at 41.
    const int x = g + (W - (tw + g)) / 2 + d + 3;
    const int y = (H - th) / 2 + d;
    drawText(canvas, x + 1, y + 1, text, RGB(192, 192, 192));
    drawText(canvas, x, y, text, FontColor());
    return {x, y};
}

QPoint TVeltraBitBtn::PaintDisabledContent(QPainter &canvas, int d, const QFontMetrics &fm)
{
    const QString text = PaintedCaption(Caption());
    const int W = width(), H = height();
    const int tw = fm.horizontalAdvance(text), th = fm.height();
    const int g = imageWidth();
    if (m_imageList) {
        // With an image list, the grey picture is rebuilt from the current index on each disabled
        // paint.
        const QPixmap image = m_imageList->Image(m_imageIndex);
        if (!image.isNull()) {
            m_gray = image.toImage().convertToFormat(QImage::Format_RGB32);
            ConvertBitmapToGrayscale(m_gray);
        }
    }
    drawKeyed(canvas, (W - (tw + g + 6)) / 2 + d, (H - m_gray.height()) / 2 + d, m_gray);
    const int x = g + (W - (tw + g)) / 2 + d + 3;
    const int y = (H - th) / 2 + d;
    drawText(canvas, x, y, text, RGB(161, 161, 146));
    return {x, y};
}

// ---- QQ buttons ----

TQQFaceLayout QQFaceLayout(TButtonLayout layout, int iw, int ih, int h, int gw, int gh, int tw,
                           int th, int spacing)
{
    TQQFaceLayout r;
    switch (layout) {
    case TButtonLayout::blGlyphLeft:
        // Side by side: glyph, spacing and text are centred as one run across iw, and each is
        // centred vertically in h; e.g. iw = 94, gw = 16, spacing = 4 and tw = 50 give glyphX 12
        // and textX 32.
        r.glyphX = (iw - (gw + spacing + tw)) / 2;
        r.glyphY = (h - gh) / 2;
        r.textX = r.glyphX + gw + spacing;
        r.textY = (h - th) / 2;
        break;
    case TButtonLayout::blGlyphRight:
        r.textX = (iw - (gw + spacing + tw)) / 2;
        r.textY = (h - th) / 2;
        r.glyphX = r.textX + tw + spacing;
        r.glyphY = (h - gh) / 2;
        break;
    case TButtonLayout::blGlyphTop:
        // Stacked: the run of glyph, spacing and text is centred in ih, and each item horizontally
        // in iw.
        r.glyphX = (iw - gw) / 2;
        r.glyphY = (ih - (gh + spacing + th)) / 2;
        r.textX = (iw - tw) / 2;
        r.textY = r.glyphY + gh + spacing;
        break;
    case TButtonLayout::blGlyphBottom:
        r.textX = (iw - tw) / 2;
        r.textY = (ih - (gh + spacing + th)) / 2;
        r.glyphX = (iw - gw) / 2;
        r.glyphY = r.textY + th + spacing;
        break;
    }
    return r;
}

QImage QQGrayGlyph(const QImage &glyph)
{
    QImage img = glyph.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            // The channel average plus 40, capped at 240: black becomes 40 and white 240, a
            // lighter, flatter grey.
            const int g = std::min(240, (qRed(line[x]) + qGreen(line[x]) + qBlue(line[x])) / 3 + 40);
            line[x] = qRgb(g, g, g);
        }
    }
    return img;
}

TVeltraQQButton::TVeltraQQButton(QWidget *parent)
    : QPushButton(parent)
{
    m_face = {clHighlightText, clHighlightText, 0x00FCCDCE, 0x00FDD0D1,  0x00FCBCBE,
              0x00FDD0D1,      0x00FCBCBE,      0x00FDD0D1, clBtnShadow, clBtnShadow};
    // A click does not take the focus (the press goes around the base handling); Tab does.
    setFocusPolicy(Qt::TabFocus);
    // Without autoDefault the button does not become a dialog's default when it takes the focus.
    setAutoDefault(false);
    resize(105, 25);
}

QRect TVeltraQQButton::PaintQQFace(QPainter &p)
{
    const int W = width(), H = height();
    TColor outer, inner;
    // Face colours follow state in this order: hovered and up, hovered and down, focused, then
    // idle.
    if (m_mouseIn && !m_pressed) {
        outer = m_face.EnterNotPressOuterColor;
        inner = m_face.EnterNotPressInterColor;
    } else if (m_mouseIn) {
        outer = m_face.EnterPressOUTColor;
        inner = m_face.EnterPressInterColor;
    } else if (hasFocus()) {
        outer = m_face.NotEnterPressOUTColor;
        inner = m_face.NotEnterPressInterColor;
    } else {
        outer = m_face.NotEnterNotPressOUTColor;
        inner = m_face.NotEnterNotPressInterColor;
    }
    const int th = QFontMetrics(font()).height();
    gdi::fillRect(p, 0, 0, W, H, parentColor(this));
    // Up, the face leaves a 2-pixel strip at right and bottom; down, it shifts one pixel right and
    // down, so the face appears to move.
    if (!m_pressed) {
        filledRoundRect(p, 0, 0, W - 2, H - 2, 10, m_face.MouseNotPressOutColor, outer);
        filledRoundRect(p, 2, 2, W - 4, H - 4, 10, inner, inner);
        // The returned text box starts at the height that centres one line of the font; QRect's
        // corner form is inclusive, hence the - 1.
        return QRect(QPoint(2, (H - th) / 2), QPoint(W - 4 - 1, H - 4 - 1));
    }
    filledRoundRect(p, 1, 1, W, H, 10, m_face.MousePressOutColor, outer);
    filledRoundRect(p, 4, 4, W - 2, H - 3, 10, inner, inner);
    return QRect(QPoint(4, (H - th) / 2 + 2), QPoint(W - 2 - 1, H - 3 - 1));
}

void TVeltraQQButton::paintEvent(QPaintEvent *)
{
    guarded("TVeltraQQButton paint", [&] {
        QImage buffer(size(), QImage::Format_RGB32);
        {
            QPainter p(&buffer);
            p.setRenderHint(QPainter::Antialiasing, false);
            const QRect text = PaintQQFace(p);
            p.setFont(font());
            p.setPen(palette().color(QPalette::Active, QPalette::ButtonText));
            // TextShowMnemonic underlines the character after '&' and hides the '&'.
            p.drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextShowMnemonic, this->text());
        }
        QPainter(this).drawImage(0, 0, buffer);
    });
}

void TVeltraQQButton::enterEvent(QEnterEvent *event)
{
    QPushButton::enterEvent(event);
    // Crossing the edge cancels a press shown by the face.
    m_pressed = false;
    m_mouseIn = true;
    update();
}

void TVeltraQQButton::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    m_pressed = false;
    m_mouseIn = false;
    update();
}

void TVeltraQQButton::LeftButtonDown()
{
    m_pressed = true;
    update();
    // click emits clicked at once, on the press; LeftButtonUp only restores the face.
    click();
}

void TVeltraQQButton::LeftButtonUp()
{
    m_pressed = false;
    update();
}

void TVeltraQQButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QPushButton::mousePressEvent(event);
        return;
    }
    // The button's own press handling does not run: the click comes on the way down.
    event->accept();
    guarded("TVeltraQQButton mouse", [&] { LeftButtonDown(); });
}

void TVeltraQQButton::mouseReleaseEvent(QMouseEvent *event)
{
    QPushButton::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        LeftButtonUp();
}

void TVeltraQQButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QPushButton::mouseDoubleClickEvent(event);
        return;
    }
    // The second press of a double click is the button's own: it clicks on release.
    QPushButton::mousePressEvent(event);
    m_pressed = true;
    update();
}

void TVeltraQQButton::keyPressEvent(QKeyEvent *event)
{
    // Keys other than bare Space keep QPushButton's handling.
    if (event->key() != Qt::Key_Space || event->modifiers() != Qt::NoModifier) {
        QPushButton::keyPressEvent(event);
        return;
    }
    event->accept();
    // A held Space clicks once.
    if (event->isAutoRepeat() || !hasFocus())
        return;
    guarded("TVeltraQQButton key", [&] { LeftButtonDown(); });
}

void TVeltraQQButton::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Space || event->modifiers() != Qt::NoModifier) {
        QPushButton::keyReleaseEvent(event);
        return;
    }
    event->accept();
    if (!event->isAutoRepeat())
        LeftButtonUp();
}

void TVeltraQQButton::focusInEvent(QFocusEvent *event)
{
    QPushButton::focusInEvent(event);
    update();
}

void TVeltraQQButton::focusOutEvent(QFocusEvent *event)
{
    QPushButton::focusOutEvent(event);
    update();
}

TVeltraQQBitBtn::TVeltraQQBitBtn(QWidget *parent)
    : TVeltraQQButton(parent)
{
    m_face = {0x00E9F5F7, clHighlightText, 0x00E9F5F7, 0x00E9F5F7, 0x00FCBCBE,
              0x00E9F5F7, 0x00E9F5F7,      0x00E9F5F7, 0x00FDD0D1, 0x00FA8D91};
}

void TVeltraQQBitBtn::SetGlyph(const QImage &glyph)
{
    m_glyph = glyph.convertToFormat(QImage::Format_RGB32);
    update();
}

void TVeltraQQBitBtn::SetNumGlyphs(int n)
{
    // Clamping to 1..4 keeps the glyph-width division in paintEvent off zero.
    m_numGlyphs = std::clamp(n, 1, 4);
    update();
}

void TVeltraQQBitBtn::SetLayout(TButtonLayout layout)
{
    m_layout = layout;
    update();
}

void TVeltraQQBitBtn::SetSpacing(int spacing)
{
    m_spacing = spacing;
    update();
}

void TVeltraQQBitBtn::LeftButtonDown()
{
    // click runs handlers that may delete the button, so the pressed face is set only if it still
    // exists.
    QPointer<TVeltraQQBitBtn> self(this);
    click();
    if (!self)
        return;
    m_pressed = true;
    update();
}

void TVeltraQQBitBtn::paintEvent(QPaintEvent *)
{
    guarded("TVeltraQQBitBtn paint", [&] {
        const int W = width(), H = height();
        QImage buffer(size(), QImage::Format_RGB32);
        {
            QPainter p(&buffer);
            p.setRenderHint(QPainter::Antialiasing, false);
            PaintQQFace(p);
            p.setFont(font());
            const QFontMetrics fm(font());
            const QString caption = text();
            const int tw = fm.horizontalAdvance(stripAccelerator(caption));
            const int th = fm.height();
            // The glyph is a strip of m_numGlyphs frames side by side; only the first frame is
            // drawn.
            const int gw = m_glyph.isNull() ? 0 : m_glyph.width() / m_numGlyphs;
            const int gh = m_glyph.isNull() ? 0 : m_glyph.height();
            const int iw = W - 6;
            // A pressed face loses one more row of inner height, and a blank caption drops the
            // spacing so a lone glyph is centred.
            const int ih = m_pressed ? H - 7 : H - 6;
            const int spacing = caption.trimmed().isEmpty() ? 0 : m_spacing;
            const TQQFaceLayout at = QQFaceLayout(m_layout, iw, ih, H, gw, gh, tw, th, spacing);
            // Content moves 2 pixels down-right when pressed and 1 pixel up-left when not.
            const int shift = m_pressed ? 2 : -1;
            if (gw > 0 && gh > 0) {
                QImage image = m_glyph.copy(0, 0, gw, gh);
                // The glyph's bottom-left pixel gives its transparent colour, and a disabled
                // button draws the glyph grey.
                if (!isEnabled())
                    image = QQGrayGlyph(image);
                DrawBitmapTransparent(p, at.glyphX + shift, at.glyphY + shift, image,
                                      fromQColor(image.pixelColor(0, gh - 1)));
            }
            p.setPen(palette().color(QPalette::Active, QPalette::ButtonText));
            p.drawText(QRect(at.textX + shift, at.textY + shift, tw, th),
                       Qt::AlignCenter | Qt::TextShowMnemonic, caption);
        }
        QPainter(this).drawImage(0, 0, buffer);
    });
}

} // namespace qelv::veltra
