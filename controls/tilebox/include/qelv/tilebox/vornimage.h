#pragma once

// A picture shown at its natural size from the top-left corner, with an optional one-pixel
// frame, and a height that is either set or taken from the picture.

#include "qelv/tilebox/global.h"
#include "qelv/veltra/stylehelper.h"

#include <QImage>
#include <QWidget>

namespace qelv::tilebox {

class TILEBOX_EXPORT TVornImage : public QWidget
{
    Q_OBJECT
public:
    explicit TVornImage(QWidget *parent = nullptr);

    const QImage &Picture() const { return m_picture; }
    void SetPicture(const QImage &picture);
    // Loads the picture from a file when it exists; errors leave the picture as it was.
    void LoadFromFile(const QString &fileName);

    bool HasBoder() const { return m_hasBoder; }
    void SetHasBoder(bool value);
    veltra::TColor ColorBorder() const { return m_colorBorder; }
    void SetColorBorder(veltra::TColor value);
    // While set, the height follows the picture once when it is switched on; Highth is
    // ignored.
    bool AutoHighth() const { return m_autoHighth; }
    void SetAutoHighth(bool value);
    int Highth() const { return m_highth; }
    void SetHighth(int value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_picture;
    bool m_hasBoder = false;
    veltra::TColor m_colorBorder = 0;
    bool m_autoHighth = false;
    int m_highth = 0;
};

} // namespace qelv::tilebox
