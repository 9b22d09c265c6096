/*
 * Declares a painted check box and radio button that share, through one macro, the same colour
 * accessors, alignment, event overrides and a TCheckMarkState holding both the colours and the
 * mouse, press and Space-key flags the handlers update. Each colour setter stores the value and
 * calls update(), so the next paint uses it; SetDisabledColor alone skips an unchanged value.
 * hitButton is overridden so a click anywhere in the client rectangle counts, not only on the box
 * or caption. The macro is undefined after both classes, so includers cannot expand it.
 */
#pragma once

// Check box and radio button of the family: the caption as usual, and a flat square box or round
// ring whose frame and fill follow the mouse and press state, with a hook or square mark, or a
// filled dot.

#include "qelv/veltra/stylehelper.h"
#include "qelv/veltra/veltracommon.h"

#include <QCheckBox>
#include <QRadioButton>

namespace qelv::veltra {

// Mark drawn in a checked box, the hook or the square; a new check box starts with HS_Hook.
enum class THookStyle { HS_Hook, HS_Rectangle };

// Colours and state both members share.
struct VELTRA_EXPORT TCheckMarkState
{
    // Colours a new member starts with; the setters in the macro replace them one at a time, each
    // followed by a repaint.
    TColor MouseInBorderColor = 0x00008000;
    TColor MouseInInnerColor = clActiveBorder;
    TColor MouseOutBorderColor = 0x00800000;
    TColor MouseOutInnerColor = 0x00FFFFFF;
    TColor CheckedAreaSelectBorderColor = clActiveBorder;
    TColor CheckedAreaSelectColor = 0x00C0C0C0;
    TColor FocusBorderColor = clActiveBorder;
    TColor FocusInnerColor = 0x00800000;
    TColor UnFocusBorderColor = 0x00008000;
    TColor UnFocusInnerColor = clActiveBorder;
    TColor DisabledColor = 0x00808080;

    // Runtime state kept by the event handlers; only mouseIn has a public reader (MouseIn), and
    // since m_state is private the other three are reached only by the classes' own members.
    bool mouseIn = false;
    bool mousePressed = false;
    bool spacePressed = false;
    bool spaceHeld = false;
};

// Box rectangle of a member: the client rectangle less 3 pixels at top and bottom, s pixels high
// and centred (one pixel less for the ring), at the right for a left-justified caption in
// left-to-right reading (or right-justified in right-to-left reading), else at the left.
VELTRA_EXPORT QRect CheckBoxRect(const QRect &client, bool rightToLeft, TAlignment alignment,
                                 bool ring);

// The block opens with public: and ends with private:, which is why each class writes public:
// again right after expanding it. Its default alignment taRightJustify puts the box at the left in
// left-to-right reading, by the rule of CheckBoxRect.
#define QELV_VELTRA_CHECK_COLOURS \
public: \
    TColor MouseInBorderColor() const \
    { \
        return m_state.MouseInBorderColor; \
    } \
    void SetMouseInBorderColor(TColor c) \
    { \
        m_state.MouseInBorderColor = c; \
        update(); \
    } \
    TColor MouseInInnerColor() const \
    { \
        return m_state.MouseInInnerColor; \
    } \
    void SetMouseInInnerColor(TColor c) \
    { \
        m_state.MouseInInnerColor = c; \
        update(); \
    } \
    TColor MouseOutBorderColor() const \
    { \
        return m_state.MouseOutBorderColor; \
    } \
    void SetMouseOutBorderColor(TColor c) \
    { \
        m_state.MouseOutBorderColor = c; \
        update(); \
    } \
    TColor MouseOutInnerColor() const \
    { \
        return m_state.MouseOutInnerColor; \
    } \
    void SetMouseOutInnerColor(TColor c) \
    { \
        m_state.MouseOutInnerColor = c; \
        update(); \
    } \
    TColor CheckedAreaSelectBorderColor() const \
    { \
        return m_state.CheckedAreaSelectBorderColor; \
    } \
    void SetCheckedAreaSelectBorderColor(TColor c) \
    { \
        m_state.CheckedAreaSelectBorderColor = c; \
        update(); \
    } \
    TColor CheckedAreaSelectColor() const \
    { \
        return m_state.CheckedAreaSelectColor; \
    } \
    void SetCheckedAreaSelectColor(TColor c) \
    { \
        m_state.CheckedAreaSelectColor = c; \
        update(); \
    } \
    TColor FocusBorderColor() const \
    { \
        return m_state.FocusBorderColor; \
    } \
    void SetFocusBorderColor(TColor c) \
    { \
        m_state.FocusBorderColor = c; \
        update(); \
    } \
    TColor FocusInnerColor() const \
    { \
        return m_state.FocusInnerColor; \
    } \
    void SetFocusInnerColor(TColor c) \
    { \
        m_state.FocusInnerColor = c; \
        update(); \
    } \
    TColor UnFocusBorderColor() const \
    { \
        return m_state.UnFocusBorderColor; \
    } \
    void SetUnFocusBorderColor(TColor c) \
    { \
        m_state.UnFocusBorderColor = c; \
        update(); \
    } \
    TColor UnFocusInnerColor() const \
    { \
        return m_state.UnFocusInnerColor; \
    } \
    void SetUnFocusInnerColor(TColor c) \
    { \
        m_state.UnFocusInnerColor = c; \
        update(); \
    } \
    TColor DisabledColor() const \
    { \
        return m_state.DisabledColor; \
    } \
    void SetDisabledColor(TColor c) \
    { \
        if (c == m_state.DisabledColor) \
            return; \
        m_state.DisabledColor = c; \
        update(); \
    } \
    TAlignment Alignment() const \
    { \
        return m_alignment; \
    } \
    void SetAlignment(TAlignment a) \
    { \
        m_alignment = a; \
        update(); \
    } \
    bool MouseIn() const \
    { \
        return m_state.mouseIn; \
    } \
\
protected: \
    bool hitButton(const QPoint &pos) const override \
    { \
        return rect().contains(pos); \
    } \
    void paintEvent(QPaintEvent *e) override; \
    void enterEvent(QEnterEvent *e) override; \
    void leaveEvent(QEvent *e) override; \
    void focusInEvent(QFocusEvent *e) override; \
    void focusOutEvent(QFocusEvent *e) override; \
    void mousePressEvent(QMouseEvent *e) override; \
    void mouseReleaseEvent(QMouseEvent *e) override; \
    void mouseDoubleClickEvent(QMouseEvent *e) override; \
    void keyPressEvent(QKeyEvent *e) override; \
    void keyReleaseEvent(QKeyEvent *e) override; \
    void changeEvent(QEvent *e) override; \
\
private: \
    TCheckMarkState m_state; \
    TAlignment m_alignment = TAlignment::taRightJustify;

// Adds the mark's colour and style and a Transparent flag to the shared block; unlike the radio
// button it has no Enter-to-Tab flag.
class VELTRA_EXPORT TVeltraCheckBox : public QCheckBox
{
    Q_OBJECT
    QELV_VELTRA_CHECK_COLOURS

public:
    explicit TVeltraCheckBox(QWidget *parent = nullptr);

    TColor HookColor() const { return m_hookColor; }
    void SetFHookColor(TColor c);
    // Forwards to SetFHookColor, so both names set the same field through one path.
    void SetHookColor(TColor c) { SetFHookColor(c); }
    THookStyle HookStyle() const { return m_hookStyle; }
    void SetHookStyle(THookStyle s);
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool t);

private:
    // Same default value as the radio button's dot colour (m_checkPointColor).
    TColor m_hookColor = 0x00800000;
    THookStyle m_hookStyle = THookStyle::HS_Hook;
    bool m_transparent = false;
};

// Radio button with the shared block; its box is the ring, one pixel shorter than the check box's
// square, and it adds the dot colour and an Enter-to-Tab flag.
class VELTRA_EXPORT TVeltraRadioButton : public QRadioButton
{
    Q_OBJECT
    QELV_VELTRA_CHECK_COLOURS

public:
    explicit TVeltraRadioButton(QWidget *parent = nullptr);

    TColor CheckPointColor() const { return m_checkPointColor; }
    void SetCheckPointColor(TColor c);
    bool TabOnEnter() const { return m_tabOnEnter; }
    // Stored without a repaint, unlike the colour setters.
    void SetTabOnEnter(bool t) { m_tabOnEnter = t; }

private:
    TColor m_checkPointColor = 0x00800000;
    // Starts true, the same default as the TabOnEnter flags of the family's combo box and
    // date-time picker.
    bool m_tabOnEnter = true;
};

#undef QELV_VELTRA_CHECK_COLOURS

} // namespace qelv::veltra
