/*
 * Holds pixmaps kept at one fixed size and draws them by index. Every change emits Change; an
 * index outside the list is ignored, or gives a null pixmap.
 */
#include "qelv/veltra/imagelist.h"

#include <QIcon>
#include <QPainter>

namespace qelv::veltra {

TCustomImageList::TCustomImageList(int width, int height, QObject *parent)
    : QObject(parent)
    , m_width(width)
    , m_height(height)
{}

int TCustomImageList::Add(const QPixmap &image)
{
    // An image of another size is stretched to the list size, ignoring aspect ratio; the returned
    // index is that of the new last image.
    m_images.push_back(
        image.size() == QSize(m_width, m_height)
            ? image
            : image.scaled(m_width, m_height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    emit Change();
    return Count() - 1;
}

void TCustomImageList::Replace(int index, const QPixmap &image)
{
    if (index < 0 || index >= Count())
        return;
    m_images[static_cast<size_t>(index)] = image.scaled(m_width, m_height, Qt::IgnoreAspectRatio,
                                                        Qt::SmoothTransformation);
    emit Change();
}

void TCustomImageList::Clear()
{
    m_images.clear();
    emit Change();
}

QPixmap TCustomImageList::Image(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    return m_images[static_cast<size_t>(index)];
}

void TCustomImageList::Draw(QPainter &painter, int x, int y, int index, bool enabled) const
{
    if (index < 0 || index >= Count())
        return;
    const QPixmap &image = m_images[static_cast<size_t>(index)];
    if (enabled) {
        painter.drawPixmap(x, y, image);
        return;
    }
    // A disabled image is the greyed pixmap that QIcon produces for its Disabled mode.
    painter.drawPixmap(x, y, QIcon(image).pixmap(image.size(), QIcon::Disabled));
}

} // namespace qelv::veltra
