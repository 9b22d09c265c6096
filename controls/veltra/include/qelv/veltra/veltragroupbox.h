#pragma once

// Group box of the family: a flat two-tone frame (light above and to the left, dark below and
// to the right) whose top edge leaves a gap for the caption.

#include "qelv/veltra/stylehelper.h"
#include "qelv/veltra/veltracommon.h"

#include <QGroupBox>

namespace qelv::veltra {

class VELTRA_EXPORT TVeltraGroupBox : public QGroupBox
{
    Q_OBJECT
    Q_PROPERTY(uint Color READ EffectiveColor)
public:
    explicit TVeltraGroupBox(QWidget *parent = nullptr);

    TColor Color() const { return m_color; }
    void SetColor(TColor value);
    bool ParentColor() const { return m_parentColor; }
    void SetParentColor(bool value);
    TColor EffectiveColor() const;
    // Without 3D mode the light edges are drawn dark too.
    bool Ctl3D() const { return m_ctl3D; }
    void SetCtl3D(bool value);

    // Frame colours of a colour: dark lowers red and blue by 60 and green by 58; light raises
    // each channel c by Round((255 - c) * 60 / 100).
    static TColor DarkColor(TColor color);
    static TColor LightColor(TColor color);
    // The caption's rectangle.
    QRect CaptionRect() const;

signals:
    void OnMouseMoveIn(QObject *sender);
    void OnMouseMoveOut(QObject *sender);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    TColor m_color = clBtnFace;
    bool m_parentColor = true;
    bool m_ctl3D = true;
};

} // namespace qelv::veltra
