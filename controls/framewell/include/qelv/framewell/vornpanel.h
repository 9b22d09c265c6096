#pragma once

#include "qelv/framewell/global.h"
#include "qelv/framewell/vorncommon.h"
#include "qelv/framewell/vornframecontroller.h"

#include <QFont>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace qelv::framewell {

class TVornPanelDockManager;
class TVornValueReader;

enum class TVornGridStyle { gsDots, gsDottedLines, gsSolidLines };
// Where a control sits in its parent.
enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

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
    // Without FullRepaint (and without a caption) a resize repaints only the edge strips that
    // change.
    bool FullRepaint() const { return m_fullRepaint; }
    void SetFullRepaint(bool value) { m_fullRepaint = value; }
    // A locked panel is not a tool control: a server's tool bar may not take its place.
    bool Locked() const { return m_locked; }
    void SetLocked(bool value) { m_locked = value; }
    bool IsToolControl() const { return !m_locked; }

    TAlign Align() const { return m_align; }
    void SetAlign(TAlign value) { m_align = value; }
    // Places the panel. A bottom-aligned panel whose height changes keeps its bottom edge, a
    // right-aligned one whose width changes its right edge. An auto-sized panel takes the size
    // CanAutoSize gives.
    virtual void SetBounds(int left, int top, int width, int height);
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool value);
    // Size that fits the visible children (0 without any), in the aligned direction only for a
    // panel aligned to an edge; false while a client is docked into the panel.
    virtual bool CanAutoSize(int &newWidth, int &newHeight);
    // Refits an auto-sized panel to its children.
    void AdjustSize();

    // Docking: a dock site with UseDockManager gets a TVornPanelDockManager that lays its
    // clients out and captions them.
    bool DockSite() const { return m_dockSite; }
    void SetDockSite(bool value);
    bool UseDockManager() const { return m_useDockManager; }
    void SetUseDockManager(bool value);
    bool ShowDockClientCaptions() const { return m_showDockClientCaptions; }
    void SetShowDockClientCaptions(bool value);
    TVornPanelDockManager *DockManager() const { return m_dockManager; }
    virtual void CreateDockManager();
    // Docks client; dockRect gives the size it brings. An auto-sized panel aligned to an edge
    // with no extent there first takes that size (growing up or left for bottom and right).
    void DockClient(QWidget *client, const QRect &dockRect);
    void UndockClient(QWidget *client);
    int DockClientCount() const;
    QWidget *DockClients(int index) const;

    // Takes a property that older forms still carry: "FrameSides" is read and dropped. False
    // for any other name.
    bool ReadObsoleteProperty(const QString &name, TVornValueReader &reader);

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &text);

    TVornFrameController *FrameController() const { return m_frameController; }
    virtual void SetFrameController(TVornFrameController *controller);
    // Takes the controller's framing when its frame is visible.
    virtual void CustomFramingChanged();

    // The rectangle left inside the frame (and the border band when shrinkByBorderWidth).
    virtual QRect FixClientRect(QRect rect, bool shrinkByBorderWidth) const;
    QRect GetControlRect() const { return QRect(0, 0, width(), height()); }
    // The mouse position in the panel's coordinates.
    virtual QPoint CursorPosition() const;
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
    void resizeEvent(QResizeEvent *event) override;
    void updateMargins();

private:
    void changed(bool realign);
    void dock(QWidget *client, const QRect &dockRect);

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
    TAlign m_align = TAlign::alNone;
    bool m_autoSize = false;
    bool m_dockSite = false;
    bool m_useDockManager = true;
    bool m_showDockClientCaptions = true;
    bool m_dockingClient = false; // a client is being docked into the auto-sized panel
    TVornPanelDockManager *m_dockManager = nullptr;

    uint ColorValue() const { return m_color; }
    void setColorProperty(uint value) { SetColor(static_cast<TColor>(value)); }
};

// Lays out the clients docked into a panel and draws their captions: a 14-pixel title strip at
// the top of each client's zone, or at its left for a panel aligned to the top or bottom
// (rotated text), with a close glyph that hides the client. The captions show whether the
// client holds the focus.
class FRAMEWELL_EXPORT TVornPanelDockManager : public QObject
{
    Q_OBJECT
public:
    static constexpr int kGrabberSize = 14;

    explicit TVornPanelDockManager(TVornCustomPanel *dockSite);
    ~TVornPanelDockManager() override;

    TVornCustomPanel *DockSite() const { return m_site; }
    int GrabberSize() const { return kGrabberSize; }
    const QFont &CaptionFont() const { return m_captionFont; }
    const QFont &ButtonFont() const { return m_buttonFont; }

    void InsertControl(QWidget *client);
    void RemoveControl(QWidget *client);
    int ClientCount() const;
    QWidget *Client(int index) const;
    // Shares the site's client area among the visible clients (side by side for a site aligned
    // to the top or bottom, else one above the other) and places each inside its caption.
    void ResetBounds();
    // The zone of a client: its rectangle with the caption strip; empty when it is not docked
    // or hidden.
    QRect ZoneRect(QWidget *client) const;
    QRect CloseGlyphRect(QWidget *client) const;

    // Takes the caption strip off a client's zone.
    virtual void AdjustDockRect(QWidget *client, QRect &rect) const;
    // Caption of one client over its zone rect.
    virtual void PaintDockFrame(QPainter &canvas, QWidget *client, const QRect &rect);
    void PaintSite(QPainter &canvas);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool verticalCaptions() const;
    std::vector<QWidget *> visibleClients() const;

    TVornCustomPanel *m_site;
    QFont m_captionFont;
    QFont m_buttonFont;
    std::vector<QPointer<QWidget>> m_clients;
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
