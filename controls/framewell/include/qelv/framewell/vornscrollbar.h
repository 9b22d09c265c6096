#pragma once

#include "qelv/framewell/global.h"
#include "qelv/framewell/vorncommon.h"

#include <QPointer>
#include <QScrollBar>
#include <QToolButton>

#include <functional>

class QTimer;

namespace qelv::framewell {

class FlatScrollBarStyle;

// Scroll codes of a scroll-bar message.
enum class ScrollCode {
    SB_LINEUP,
    SB_LINEDOWN,
    SB_PAGEUP,
    SB_PAGEDOWN,
    SB_THUMBPOSITION,
    SB_THUMBTRACK,
    SB_TOP,
    SB_BOTTOM,
    SB_ENDSCROLL
};
enum class TScrollBarStyle { ssRegular, ssFlat, ssHotTrack };

// The scroll state of one scroll bar of a window: range min..max, page, position, track
// position. The bar is shown while page < max - min.
struct ScrollInfo
{
    int min = 0;
    int max = 0;
    int page = 0;
    int pos = 0;
    int trackPos = 0;
    bool operator==(const ScrollInfo &) const = default;
};

// Persistent settings of one scroll bar of a window and the logic that drives it: range, page
// and position from the owner's client size, smooth and tracked scrolling. The scroll bar itself
// is a QScrollBar child of the owner at its right (vertical) or bottom (horizontal) edge.
class FRAMEWELL_EXPORT TVornScrollBar : public QObject
{
    Q_OBJECT
public:
    TVornScrollBar(QWidget *owner, Qt::Orientation kind);
    ~TVornScrollBar() override;

    // Called whenever the position changed and the owner must lay out its children again.
    std::function<void()> realignOwner;

    int ButtonSize() const { return m_buttonSize; }
    void SetButtonSize(int value);
    TColor Color() const { return m_color; }
    void SetColor(TColor value);
    int Increment() const { return m_increment; }
    void SetIncrement(int value) { m_increment = value; }
    int Margin() const { return m_margin; }
    void SetMargin(int value) { m_margin = value; }
    int Position() const { return m_position; }
    void SetPosition(int value);
    bool Smooth() const { return m_smooth; }
    void SetSmooth(bool value) { m_smooth = value; }
    int Size() const { return m_size; }
    void SetSize(int value);
    TScrollBarStyle Style() const { return m_style; }
    void SetStyle(TScrollBarStyle value);
    int ThumbSize() const { return m_thumbSize; }
    void SetThumbSize(int value);
    bool Tracking() const { return m_tracking; }
    void SetTracking(bool value) { m_tracking = value; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool value) { m_visible = value; }
    int pageIncrement() const { return m_pageIncrement; }

    void Assign(const TVornScrollBar &source);

    int ControlSize(bool controlSB, bool assumeSB) const;
    bool NeedsScrollBarVisible(int range) const { return ControlSize(false, false) < range; }
    // Visible and the owner shows a scroll bar of this kind (its range exceeds the page).
    bool IsScrollBarVisible() const;
    int GetScrollPos() const { return m_visible ? m_position : 0; }
    void ScrollMessage(ScrollCode code);
    void Update(bool controlSB, bool assumeSB, int range);

    // The window's scroll state and the scroll bar showing it.
    const ScrollInfo &scrollInfo() const { return m_info; }
    bool scrollBarShowing() const { return m_info.page < m_info.max - m_info.min; }
    QScrollBar *scrollBar() const { return m_bar; }
    // Arrow and thumb sizes applied at the last Update (0 = system default).
    int appliedButtonSize() const { return m_appliedButtonSize; }
    int appliedThumbSize() const { return m_appliedThumbSize; }
    int barExtent() const; // width of a vertical bar, height of a horizontal one

private:
    void syncBar();
    void onAction(int action);

    QWidget *m_owner;
    Qt::Orientation m_kind;
    QPointer<QScrollBar> m_bar;
    FlatScrollBarStyle *m_look; // owned by the bar
    ScrollInfo m_info;
    int m_buttonSize = 0;
    TColor m_color = RGB(161, 201, 224);
    int m_increment = 8;
    int m_margin = 0;
    int m_position = 0;
    bool m_smooth = false;
    int m_size = 0;
    TScrollBarStyle m_style = TScrollBarStyle::ssRegular;
    int m_thumbSize = 0;
    bool m_tracking = false;
    bool m_visible = true;
    int m_pageIncrement = 80;
    int m_smoothDelay = 10;
    int m_lineSteps = 4;
    int m_pageSteps = 12;
    bool m_updateNeeded = true;
    int m_appliedButtonSize = 0;
    int m_appliedThumbSize = 0;
    bool m_syncing = false;
};

// Speed button that repeats its click while held down (first after InitialDelay, then every
// Delay ms) and can show a scroll arrow as its glyph.
class FRAMEWELL_EXPORT TVornSpeedButton : public QToolButton
{
    Q_OBJECT
public:
    enum TVornSpeedStyle : unsigned { rfFocusRect = 1, rfAllowTimer = 2 };

    explicit TVornSpeedButton(QWidget *parent = nullptr);
    ~TVornSpeedButton() override;

    int InitialDelay() const { return m_initialDelay; }
    void SetInitialDelay(int ms) { m_initialDelay = ms; }
    int Delay() const { return m_delay; }
    void SetDelay(int ms) { m_delay = ms; }
    TVornScrollStyle ScrollStyle() const { return m_scrollStyle; }
    virtual void SetScrollStyle(TVornScrollStyle style);
    unsigned SpeedStyle() const { return m_speedStyle; }
    void SetSpeedStyle(unsigned style) { m_speedStyle = style; }
    bool Flat() const { return autoRaise(); }
    void SetFlat(bool value) { setAutoRaise(value); }

    void Assign(const TVornSpeedButton &source);

    // One click: emits clicked(), as a release over the button does.
    virtual void Click();
    // One tick of the repeat timer; an exception from Click stops the timer and propagates.
    void TimerExpired();
    QTimer *repeatTimer() const { return m_timer; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_initialDelay = 400;
    int m_delay = 100;
    TVornScrollStyle m_scrollStyle = TVornScrollStyle::scsNone;
    unsigned m_speedStyle = rfAllowTimer;
    QTimer *m_timer = nullptr;
};

} // namespace qelv::framewell
