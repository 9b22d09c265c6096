/*
 * A widget that shows one picture drawn at its own size from the top-left corner, with an optional
 * one-colour frame. Each setter stores its value and repaints. The height is either set directly
 * through SetHighth or, once auto height is switched on, taken from the picture.
 */
#include "qelv/tilebox/vornimage.h"

#include "qelv/tilebox/vornbtnbmp.h"

#include <QPainter>

namespace qelv::tilebox {

TVornImage::TVornImage(QWidget *parent)
    : QWidget(parent)
{
    // The default size applies until a caller resizes it.
    resize(105, 105);
}

void TVornImage::SetPicture(const QImage &picture)
{
    m_picture = picture;
    update();
}

void TVornImage::LoadFromFile(const QString &fileName)
{
    const QImage picture = LoadPicture(fileName);
    // A file that cannot be loaded leaves the current picture in place.
    if (!picture.isNull())
        SetPicture(picture);
}

void TVornImage::SetHasBoder(bool value)
{
    m_hasBoder = value;
    repaint();
}

void TVornImage::SetColorBorder(veltra::TColor value)
{
    m_colorBorder = value;
    update();
}

void TVornImage::SetAutoHighth(bool value)
{
    // Switching on twice resizes only once.
    if (value == m_autoHighth)
        return;
    m_autoHighth = value;
    // Switched on, the height follows the picture once; the width stays.
    if (value && !m_picture.isNull())
        resize(width(), m_picture.height());
}

void TVornImage::SetHighth(int value)
{
    // While auto height is on, the value is neither stored nor applied.
    if (m_autoHighth)
        return;
    m_highth = value;
    resize(width(), value);
}

void TVornImage::paintEvent(QPaintEvent *)
{
    veltra::guarded("TVornImage paint", [&] {
        if (m_picture.isNull())
            return;
        QPainter p(this);
        p.drawImage(0, 0, m_picture);
        // The frame is drawn into the picture: only where the picture lies.
        if (m_hasBoder) {
            p.setClipRect(QRect(QPoint(0, 0), m_picture.size()));
            // The frame spans the whole widget. In a 60 x 25 widget holding an 80 x 40 picture,
            // all four edges lie inside the picture and stay visible.
            veltra::gdi::frameRect(p, 0, 0, width(), height(), m_colorBorder);
        }
    });
}

} // namespace qelv::tilebox
