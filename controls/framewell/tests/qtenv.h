#pragma once

#include "qelv/veltra/stylehelper.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFont>
#include <QImage>
#include <QString>
#include <QTest>
#include <QWidget>

// Test helpers: one QApplication for the program (offscreen, Fusion, pinned font) and a place
// to write pictures for a person to look at.
namespace qelv::framewell::test {

inline void ensureApp()
{
    if (QApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "framewell_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
    QApplication::setStyle("Fusion");
    QApplication::setFont(QFont("WenQuanYi Micro Hei", 9));
}

// A file name inside the build folder's "pictures" folder.
inline QString outputPath(const QString &fileName)
{
    QString dir = qEnvironmentVariable("QELV_BINARY_DIR");
    if (dir.isEmpty())
        dir = QDir::tempPath(); // never the source checkout
    dir += "/pictures";
    QDir().mkpath(dir);
    return dir + "/" + fileName;
}

// Counts the paint events of the widgets it is installed on.
class PaintCounter : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Waits until every repaint asked for so far in the window of marker has been painted: marker, a
// widget of that window, is asked to repaint as well, and the window paints all that is due at
// once. False when marker is not painted within a generous time.
inline bool repaintsDone(QWidget *marker)
{
    PaintCounter counter;
    marker->installEventFilter(&counter);
    marker->update();
    const bool painted = QTest::qWaitFor([&] { return counter.count > 0; }, 20000);
    marker->removeEventFilter(&counter);
    return painted;
}

class QtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { ensureApp(); }
};
inline ::testing::Environment *const kQtEnvironment = ::testing::AddGlobalTestEnvironment(
    new QtEnvironment);

// A canvas of w x h pixels filled with fill.
inline QImage canvasImage(int w, int h, QColor fill = Qt::white)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    return img;
}

// The colour of a pixel.
inline veltra::TColor pixelOf(const QImage &img, int x, int y)
{
    const QRgb p = img.pixel(x, y);
    return veltra::RGB(qRed(p), qGreen(p), qBlue(p));
}

// A pixel's colour, under the short name the drawing tests read best with.
constexpr auto at = pixelOf;

} // namespace qelv::framewell::test
