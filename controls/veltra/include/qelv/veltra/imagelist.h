#pragma once

#include "qelv/veltra/global.h"

#include <QObject>
#include <QPixmap>

#include <vector>

class QPainter;

namespace qelv::veltra {

// A list of equally sized images addressed by index. Controls that show its images listen to
// Change(); a control holding it through a QPointer sees it go when it is destroyed.
class VELTRA_EXPORT TCustomImageList : public QObject
{
    Q_OBJECT
public:
    explicit TCustomImageList(int width = 16, int height = 16, QObject *parent = nullptr);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Count() const { return static_cast<int>(m_images.size()); }
    // Adds the image scaled to the list's size; returns its index.
    int Add(const QPixmap &image);
    void Replace(int index, const QPixmap &image);
    void Clear();
    QPixmap Image(int index) const;
    // Draws image index with its top-left corner at (x, y); greyed when not enabled. An index
    // outside the list draws nothing.
    void Draw(QPainter &painter, int x, int y, int index, bool enabled = true) const;

signals:
    void Change();

private:
    int m_width;
    int m_height;
    std::vector<QPixmap> m_images;
};

} // namespace qelv::veltra
