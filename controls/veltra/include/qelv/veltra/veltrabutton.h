#pragma once

// Painted push buttons of the family.
//
// TVeltraButton and TVeltraBitBtn paint a gradient face with an orange hot frame and a dotted
// focus rectangle; the bit button adds a glyph or an image-list image. They keep their own
// Enabled flag (the widget itself stays enabled and focusable), close a dialog with their
// ModalResult, answer Escape (Cancel) or Enter (Default) anywhere in their window, and click on
// their accelerator letter.
//
// TVeltraQQButton and TVeltraQQBitBtn are push buttons with a rounded two-layer face whose
// colours follow four states (mouse in or out, pressed or focused); they click when the left
// button or Space goes down, not on release.

#include "qelv/veltra/imagelist.h"
#include "qelv/veltra/stylehelper.h"
#include "qelv/veltra/veltracommon.h"

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

class QShortcut;

namespace qelv::veltra {

// Accelerator of a painted caption: the upper-cased character after the first "&" unless that
// "&" is last; 0 without. The caption is drawn without that first "&".
VELTRA_EXPORT QChar PaintedAccelerator(const QString &caption);
VELTRA_EXPORT QString PaintedCaption(const QString &caption);

class VELTRA_EXPORT TVeltraButton : public QWidget
{
    Q_OBJECT
public:
    explicit TVeltraButton(QWidget *parent = nullptr);
    ~TVeltraButton() override;

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    QChar Accelerator() const { return m_accel; }
    // The caption's font (bold) and colour (RGB(0, 128, 0)).
    const QFont &Font() const { return m_font; }
    void SetFont(const QFont &font);
    TColor FontColor() const { return m_fontColor; }
    void SetFontColor(TColor color);
    // The button's own enabled flag; the widget stays enabled.
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    bool Gradient() const { return m_gradient; }
    void SetGradient(bool gradient);
    bool Cancel() const { return m_cancel; }
    void SetCancel(bool cancel);
    bool Default() const { return m_default; }
    void SetDefault(bool isDefault);
    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int result) { m_modalResult = result; }
    bool Pressed() const { return m_pressed; }
    void SetPressed(bool pressed);
    bool Hot() const { return m_hot; }
    bool Focused() const { return m_focused; }

    // When enabled: OnClick, then the window's dialog result when ModalResult is not 0.
    void Click();

signals:
    void OnClick();
    void OnEnter();
    void OnExit();
    void OnKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void OnKeyUp(int key, Qt::KeyboardModifiers modifiers);

protected:
    // Paints the face into canvas (the client size): steps shared by both XP buttons.
    virtual void PaintFace(QPainter &canvas);
    // The caption (and its image) of an enabled button; x and y of the caption are returned.
    virtual QPoint PaintContent(QPainter &canvas, int d, const QFontMetrics &fm);
    // The same for a disabled button.
    virtual QPoint PaintDisabledContent(QPainter &canvas, int d, const QFontMetrics &fm);

    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    void updateShortcuts();

    QString m_caption;
    QChar m_accel;
    QFont m_font;
    TColor m_fontColor = RGB(0, 128, 0);
    bool m_enabled = true;
    bool m_gradient = true;
    bool m_cancel = false;
    bool m_default = false;
    int m_modalResult = 0;
    bool m_hot = false;
    bool m_pressed = false;
    bool m_focused = false;
    QShortcut *m_accelKey = nullptr;
    QShortcut *m_altAccelKey = nullptr;
    QShortcut *m_cancelKey = nullptr;
    QShortcut *m_defaultKey = nullptr;
    QShortcut *m_defaultKey2 = nullptr;
};

class VELTRA_EXPORT TVeltraBitBtn : public TVeltraButton
{
    Q_OBJECT
public:
    explicit TVeltraBitBtn(QWidget *parent = nullptr);

    const QImage &Glyph() const { return m_glyph; }
    // Copies the glyph, builds its grey copy and drops an image list.
    void SetGlyph(const QImage &glyph);
    TCustomImageList *ImageList() const { return m_imageList; }
    void SetImageList(TCustomImageList *list);
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int index);
    // Grey copy of the glyph (or, once painted disabled with an image list, of the list image).
    const QImage &GrayGlyph() const { return m_gray; }

protected:
    QPoint PaintContent(QPainter &canvas, int d, const QFontMetrics &fm) override;
    QPoint PaintDisabledContent(QPainter &canvas, int d, const QFontMetrics &fm) override;

private:
    int imageWidth() const;
    QImage m_glyph;
    QImage m_gray;
    QPointer<TCustomImageList> m_imageList;
    int m_imageIndex = -1;
};

enum class TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

// Glyph and caption positions of a QQ bit button face (before the press offset).
struct TQQFaceLayout
{
    int glyphX = 0, glyphY = 0, textX = 0, textY = 0;
};
// iw, ih: inner rectangle size; h: client height; gw, gh: glyph image; tw, th: caption;
// spacing: glyph to caption (0 for a blank caption).
VELTRA_EXPORT TQQFaceLayout QQFaceLayout(TButtonLayout layout, int iw, int ih, int h, int gw,
                                         int gh, int tw, int th, int spacing);
// Disabled glyph: every pixel becomes the grey level min(240, (r + g + b) div 3 + 40).
VELTRA_EXPORT QImage QQGrayGlyph(const QImage &glyph);

// The colours and state both QQ buttons share.
class VELTRA_EXPORT TVeltraQQFace
{
public:
    TColor EnterNotPressOuterColor = 0, EnterNotPressInterColor = 0, EnterPressOUTColor = 0,
           EnterPressInterColor = 0, NotEnterPressOUTColor = 0, NotEnterPressInterColor = 0,
           NotEnterNotPressOUTColor = 0, NotEnterNotPressInterColor = 0, MouseNotPressOutColor = 0,
           MousePressOutColor = 0;
};

#define QELV_VELTRA_QQ_COLOR(Name) \
    TColor Name() const \
    { \
        return m_face.Name; \
    } \
    void Set##Name(TColor c) \
    { \
        if (m_face.Name != c) { \
            m_face.Name = c; \
            update(); \
        } \
    }

#define QELV_VELTRA_QQ_COLORS \
    QELV_VELTRA_QQ_COLOR(EnterNotPressOuterColor) \
    QELV_VELTRA_QQ_COLOR(EnterNotPressInterColor) \
    QELV_VELTRA_QQ_COLOR(EnterPressOUTColor) \
    QELV_VELTRA_QQ_COLOR(EnterPressInterColor) \
    QELV_VELTRA_QQ_COLOR(NotEnterPressOUTColor) \
    QELV_VELTRA_QQ_COLOR(NotEnterPressInterColor) \
    QELV_VELTRA_QQ_COLOR(NotEnterNotPressOUTColor) \
    QELV_VELTRA_QQ_COLOR(NotEnterNotPressInterColor) \
    QELV_VELTRA_QQ_COLOR(MouseNotPressOutColor) \
    QELV_VELTRA_QQ_COLOR(MousePressOutColor)

class VELTRA_EXPORT TVeltraQQButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TVeltraQQButton(QWidget *parent = nullptr);

    QELV_VELTRA_QQ_COLORS

    bool MouseIn() const { return m_mouseIn; }
    bool Pressed() const { return m_pressed; }

protected:
    // The face's colour pair and inner rectangle; returns the text rectangle.
    QRect PaintQQFace(QPainter &canvas);
    // The left button went down: the QQ button presses, then clicks.
    virtual void LeftButtonDown();
    void LeftButtonUp();

    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

    TVeltraQQFace m_face;
    bool m_mouseIn = false;
    bool m_pressed = false;
};

class VELTRA_EXPORT TVeltraQQBitBtn : public TVeltraQQButton
{
    Q_OBJECT
public:
    explicit TVeltraQQBitBtn(QWidget *parent = nullptr);

    const QImage &Glyph() const { return m_glyph; }
    void SetGlyph(const QImage &glyph);
    // Images side by side in the glyph (1 to 4); the first is shown.
    int NumGlyphs() const { return m_numGlyphs; }
    void SetNumGlyphs(int n);
    TButtonLayout Layout() const { return m_layout; }
    void SetLayout(TButtonLayout layout);
    int Spacing() const { return m_spacing; }
    void SetSpacing(int spacing);

protected:
    void LeftButtonDown() override;
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_glyph;
    int m_numGlyphs = 1;
    TButtonLayout m_layout = TButtonLayout::blGlyphLeft;
    int m_spacing = 4;
};

} // namespace qelv::veltra
