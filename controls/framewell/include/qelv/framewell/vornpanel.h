#pragma once

#include "qelv/framewell/global.h"
#include "qelv/framewell/vorncommon.h"
#include "qelv/framewell/vornframecontroller.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace qelv::framewell {

enum class TVornGridStyle { gsDots, gsDottedLines, gsSolidLines };

// Container that frames itself (outer and inner frame styles around a border band, per side),
// fills its inside with a colour or a gradient, can show a grid and draws a caption. The frame
// widths become the widget's contents margins, so child layouts and `contentsRect()` see the
// client area.
class FRAMEWELL_EXPORT TVornCustomPanel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(uint Color READ ColorValue WRITE setColorProperty)
    Q_PROPERTY(bool ParentColor READ ParentColor WRITE SetParentColor)
public:
    explicit TVornCustomPanel(QWidget *parent = nullptr);
    ~TVornCustomPanel() override;

    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment value);
    TAlignmentVertical AlignmentVertical() const { return m_alignmentVertical; }
    virtual void SetAlignmentVertical(TAlignmentVertical value);
    TFrameStyleEx BorderOuter() const { return m_borderOuter; }
    virtual void SetBorderOuter(TFrameStyleEx value);
    TFrameStyleEx BorderInner() const { return m_borderInner; }
    virtual void SetBorderInner(TFrameStyleEx value);
    TSides BorderSides() const { return m_borderSides; }
    virtual void SetBorderSides(TSides value);
    int BorderWidth() const { return m_borderWidth; }
    void SetBorderWidth(int value);
    int BevelWidth() const { return m_bevelWidth; }
    virtual void SetBevelWidth(int value);
    TColor BorderColor() const { return m_borderColor; }
    virtual void SetBorderColor(TColor value);
    TColor BorderHighlight() const { return m_borderHighlight; }
    virtual void SetBorderHighlight(TColor value);
    TColor BorderShadow() const { return m_borderShadow; }
    virtual void SetBorderShadow(TColor value);
    TColor FlatColor() const { return m_flatColor; }
    virtual void SetFlatColor(TColor value);
    int FlatColorAdjustment() const { return m_flatColorAdjustment; }
    virtual void SetFlatColorAdjustment(int value);

    // The panel's own colour; with ParentColor the parent's colour is used instead.
    TColor Color() const { return m_color; }
    void SetColor(TColor value);
    bool ParentColor() const { return m_parentColor; }
    void SetParentColor(bool value);
    TColor effectiveColor() const;

    bool UseGradients() const { return m_useGradients; }
    virtual void SetUseGradients(bool value);
    TColor GradientColorStart() const { return m_gradientColorStart; }
    virtual void SetGradientColorStart(TColor value);
    TColor GradientColorStop() const { return m_gradientColorStop; }
    virtual void SetGradientColorStop(TColor value);
    TGradientDirection GradientDirection() const { return m_gradientDirection; }
    virtual void SetGradientDirection(TGradientDirection value);
    bool ThemeAware() const { return m_themeAware; }
    virtual void SetThemeAware(bool value);

    bool ShowGrid() const { return m_showGrid; }
    virtual void SetShowGrid(bool value);
    TVornGridStyle GridStyle() const { return m_gridStyle; }
    virtual void SetGridStyle(TVornGridStyle value);
    TColor GridColor() const { return m_gridColor; }
    virtual void SetGridColor(TColor value);
    int GridXSize() const { return m_gridXSize; }
    virtual void SetGridXSize(int value);
    int GridYSize() const { return m_gridYSize; }
    virtual void SetGridYSize(int value);
    void SetGridSize(int x, int y);

    bool Transparent() const { return m_transparent; }
    virtual void SetTransparent(bool value);
    bool FullRepaint() const { return m_fullRepaint; }
    void SetFullRepaint(bool value) { m_fullRepaint = value; }
    bool Locked() const { return m_locked; }
    void SetLocked(bool value) { m_locked = value; }

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &text);

    TVornFrameController *FrameController() const { return m_frameController; }
    virtual void SetFrameController(TVornFrameController *controller);
    // Takes the controller's framing when its frame is visible.
    virtual void CustomFramingChanged();

    // The rectangle left inside the frame (and the border band when shrinkByBorderWidth).
    virtual QRect FixClientRect(QRect rect, bool shrinkByBorderWidth) const;
    QRect GetControlRect() const { return QRect(0, 0, width(), height()); }
    void RepaintBorder();

    // Called after the panel's own painting.
    std::function<void(TVornCustomPanel *, QPainter &)> OnPaint;

signals:
    void mouseEntered(QObject *sender);
    void mouseLeft(QObject *sender);

protected:
    virtual void DrawCaption(QPainter &painter, const QRect &rect);
    virtual void DrawGrid(QPainter &painter, const QRect &rect);
    virtual void MouseEnter();
    virtual void MouseLeave();
    // Paints the frame and the inside; derived panels paint on top.
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void updateMargins();

private:
    void changed(bool realign);

    TAlignment m_alignment = TAlignment::taCenter;
    TAlignmentVertical m_alignmentVertical = TAlignmentVertical::avCenter;
    TFrameStyleEx m_borderOuter = TFrameStyleEx::fsNone;
    TFrameStyleEx m_borderInner = TFrameStyleEx::fsNone;
    TSides m_borderSides = sdAll;
    int m_borderWidth = 1;
    int m_bevelWidth = 1;
    TColor m_borderColor = RGB(142, 142, 142);
    TColor m_borderHighlight = clBtnHighlight;
    TColor m_borderShadow = clBtnShadow;
    TColor m_flatColor = clBtnShadow;
    int m_flatColorAdjustment = 30;
    TColor m_color = clBtnFace;
    bool m_parentColor = false;
    bool m_useGradients = false;
    TColor m_gradientColorStart = clWhite;
    TColor m_gradientColorStop = clBtnFace;
    TGradientDirection m_gradientDirection = TGradientDirection::gdHorizontalEnd;
    bool m_themeAware = true;
    bool m_showGrid = false;
    TVornGridStyle m_gridStyle = TVornGridStyle::gsDots;
    TColor m_gridColor = clBtnShadow;
    int m_gridXSize = 8;
    int m_gridYSize = 8;
    bool m_transparent = false;
    bool m_fullRepaint = true;
    bool m_locked = false;
    QString m_caption;
    QPointer<TVornFrameController> m_frameController;

    uint ColorValue() const { return m_color; }
    void setColorProperty(uint value) { SetColor(static_cast<TColor>(value)); }
};

class FRAMEWELL_EXPORT TVornPanel : public TVornCustomPanel
{
    Q_OBJECT
public:
    using TVornCustomPanel::TVornCustomPanel;
};

// Plain panel that draws a one-pixel line in BorderColor on each switched-on side; its client
// area is one pixel smaller on every side.
class FRAMEWELL_EXPORT TVornPanelBox : public QWidget
{
    Q_OBJECT
public:
    explicit TVornPanelBox(QWidget *parent = nullptr);

    bool HasBorder() const { return m_hasBorder; }
    void SetHasBorder(bool value);
    TColor BorderColor() const { return m_borderColor; }
    void SetBorderColor(TColor value);
    bool HasTopBorder() const { return m_top; }
    void SetHasTopBorder(bool value);
    bool HasBottomBorder() const { return m_bottom; }
    void SetHasBottomBorder(bool value);
    bool HasLeftBorder() const { return m_left; }
    void SetHasLeftBorder(bool value);
    bool HasRightBorder() const { return m_right; }
    void SetHasRightBorder(bool value);
    TColor Color() const { return m_color; }
    void SetColor(TColor value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void set(bool &field, bool value);

    bool m_hasBorder = true;
    TColor m_borderColor = 9342606; // grey 142
    bool m_top = true, m_bottom = true, m_left = true, m_right = true;
    TColor m_color = clBtnFace;
};

} // namespace qelv::framewell
