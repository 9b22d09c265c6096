#pragma once

// The push button of every dialog: focusable, owner-drawn, keeps a down state, can belong to a
// group of mutually exclusive buttons, shows a caption with an optional glyph strip, follows the
// mouse with a hot colour and reacts to Enter, Space and its accelerator letter.

#include "qelv/veltra/stylehelper.h"
#include "qelv/veltra/veltracommon.h"

#include <QFont>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QShortcut;

namespace qelv::veltra {

enum class TModalColorStyle {
    lcsCustom,
    lcsGold,
    lcsChrome,
    lcsBlue,
    lcsRed,
    lcsUltraFlat1,
    lcsUltraFlat2,
    lcsAqua,
};
enum class TModalButtonStyle { bsNormal, bsEncarta, bsModern };
enum class TModalButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
using TModalSpeedButtonStyle = TModalButtonStyle;
using TModalSpeedButtonLayout = TModalButtonLayout;

struct TModalSchemeColors
{
    TColor face = 0, light = 0, shadow = 0, down = 0, hot = 0;
    bool flat = false;
    bool modern = false;
};

// Fills the colours of a named scheme; lcsCustom leaves them untouched.
VELTRA_EXPORT void GetPreDefinedColors(TModalColorStyle scheme, TModalSchemeColors &out);

// Text and glyph positions of a face (the press offset not included).
struct TModalFaceLayout
{
    int textX = 0, textY = 0, glyphX = 0, glyphY = 0;
};
VELTRA_EXPORT TModalFaceLayout ModalFaceLayout(TModalButtonLayout layout, TAlignment alignment,
                                               int w, int h, int textW, int textH, int glyphW,
                                               int glyphH);

// Caption as a face draws it: beside a glyph one space apart (before the caption for
// blGlyphLeft, after it otherwise); a lone space becomes empty.
VELTRA_EXPORT QString ModalFaceCaption(const QString &caption, bool hasGlyph,
                                       TModalButtonLayout layout);

// Paints one button face.
VELTRA_EXPORT void LbPaintButton(QPainter &canvas, int w, int h, int numGlyphs, const QImage &glyph,
                                 bool down, bool mouseIn, bool transparent, bool enabled, bool flat,
                                 bool showArrow, TModalButtonStyle style, TColor face,
                                 TColor downColor, TColor hotColor, TColor lightColor,
                                 TColor shadowColor, const QFont &font, TModalButtonLayout layout,
                                 const QString &caption, TAlignment alignment,
                                 TColor fontColor = clBlack);

class VELTRA_EXPORT TModalSpeedButton : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(uint Color READ ColorValue)

public:
    explicit TModalSpeedButton(QWidget *parent = nullptr);
    ~TModalSpeedButton() override;

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment a);
    TColor Color() const { return m_color; }
    void SetColor(TColor c);
    TColor ColorWhenDown() const { return m_colorWhenDown; }
    void SetColorWhenDown(TColor c);
    TColor HotTrackColor() const { return m_hotTrackColor; }
    void SetHotTrackColor(TColor c) { m_hotTrackColor = c; } // a plain field: no repaint
    TColor LightColor() const { return m_lightColor; }
    void SetLightColor(TColor c);
    TColor ShadowColor() const { return m_shadowColor; }
    void SetShadowColor(TColor c);
    TModalColorStyle ColorStyle() const { return m_colorStyle; }
    void SetColorStyle(TModalColorStyle s);
    TModalSpeedButtonStyle Style() const { return m_style; }
    void SetStyle(TModalSpeedButtonStyle s);
    TModalSpeedButtonLayout Layout() const { return m_layout; }
    void SetLayout(TModalSpeedButtonLayout l);
    const QImage &Glyph() const { return m_glyph; }
    void SetGlyph(const QImage &glyph);
    int NumGlyphs() const { return m_numGlyphs; }
    void SetNumGlyphs(int n);
    bool Down() const { return m_down; }
    void SetDown(bool down);
    int GroupIndex() const { return m_groupIndex; }
    void SetGroupIndex(int g);
    bool Flat() const { return m_flat; }
    void SetFlat(bool f);
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool t);
    bool TabStop() const;
    void SetTabStop(bool t);
    QMenu *PopupMenu() const { return m_popup; }
    void SetPopupMenu(QMenu *menu) { m_popup = menu; }
    bool MouseIn() const { return m_mouseIn; }

    // Screen colour depth used by SetStyle; replaceable for tests.
    static std::function<int()> ScreenColorDepth;

    // Clicks as the left button does: takes the focus, pops up the menu, raises OnClick.
    void Click();

signals:
    void OnClick();
    void OnMouseEnter(QObject *sender);
    void OnMouseExit(QObject *sender);

protected:
    void paintEvent(QPaintEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    uint ColorValue() const { return m_color; }
    void repaintByRule();
    void mouseEnterHandling();
    void mouseLeaveHandling();
    void dialogChar();
    void updateShortcuts();

    QString m_caption;
    TAlignment m_alignment = TAlignment::taCenter;
    TColor m_color = 0x00AFDEB6;
    TColor m_colorWhenDown = 0x0079CA84;
    TColor m_hotTrackColor = 0x007FCC88;
    TColor m_lightColor = 0x00FFFFFF;
    TColor m_shadowColor = 0x00C9E9CD;
    TModalColorStyle m_colorStyle = TModalColorStyle::lcsCustom;
    TModalSpeedButtonStyle m_style = TModalSpeedButtonStyle::bsModern;
    TModalSpeedButtonLayout m_layout = TModalSpeedButtonLayout::blGlyphLeft;
    QImage m_glyph;
    int m_numGlyphs = 0;
    bool m_down = false;
    int m_groupIndex = 0;
    bool m_flat = false;
    bool m_transparent = false;
    bool m_mouseIn = false;
    bool m_leftPressed = false;
    QPointer<QMenu> m_popup;
    QShortcut *m_accel = nullptr;
    QShortcut *m_altAccel = nullptr;
};

} // namespace qelv::veltra
