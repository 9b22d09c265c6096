#pragma once

// TVornAnimator: plays the frames of an image list one after the other on a timer. The main
// window uses one beside the banner link "通知公告" while new bulletins wait.

#include "shellglobal.h"

#include "qelv/veltra/imagelist.h"

#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

namespace qelv::shell {

using veltra::TCustomImageList;

class DESKSHELL_EXPORT TVornAnimator : public QWidget
{
    Q_OBJECT
public:
    explicit TVornAnimator(QWidget *parent = nullptr);

    bool Animate() const { return m_timer.isActive(); }
    void setAnimate(bool value);
    int Delay() const { return m_delay; }
    void setDelay(int ms);
    int DelayUntilRepeat() const { return m_delayUntilRepeat; }
    void setDelayUntilRepeat(int ms) { m_delayUntilRepeat = ms; }
    int ImageIndex() const { return m_imageIndex; }
    void setImageIndex(int index);
    TCustomImageList *ImageList() const { return m_list; }
    void setImageList(TCustomImageList *list);
    bool Transparent() const { return m_transparent; }
    void setTransparent(bool value);
    QColor color() const { return m_color; }
    void setColor(const QColor &c)
    {
        m_color = c;
        update();
    }

    // The timer's interval now (Delay, or DelayUntilRepeat after the last frame).
    int interval() const { return m_timer.interval(); }
    // One timer step: draws the current frame and advances.
    void tick();
    // The frame drawn last (-1 before the first).
    int lastDrawn() const { return m_lastDrawn; }

    std::function<void(TVornAnimator *, int frame)> OnFrameChange;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void drawCurrentFrame();

    QTimer m_timer;
    int m_delay = 100;
    int m_delayUntilRepeat = 100;
    int m_imageIndex = 0;
    int m_lastDrawn = -1;
    bool m_transparent = false;
    QColor m_color = Qt::white;
    QPointer<TCustomImageList> m_list;
    QPixmap m_frame;
    bool m_sizing = false;
};

} // namespace qelv::shell
