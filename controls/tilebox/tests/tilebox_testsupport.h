/*
 * Header-only helpers shared by the tile box tests. Because the environment is registered through
 * an inline variable, every test program that includes the header registers it once.
 */
#pragma once

// One QApplication for the program (offscreen, Fusion, pinned font), pixels as colours, and a
// place for pictures in the build folder.

#include "qelv/veltra/stylehelper.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QWidget>

namespace qelv::tilebox::test {

class QtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // An existing application is reused as it is, without the style and font below.
        if (QApplication::instance())
            return;
        // The platform must be chosen before QApplication is constructed.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // These are static because QApplication keeps referring to argc and argv for as long as it
        // lives.
        static int argc = 1;
        static char name[] = "tilebox_tests";
        static char *argv[] = {name, nullptr};
        // The application is never deleted and lives until the process exits.
        new QApplication(argc, argv);
        QApplication::setStyle("Fusion");
        QFont f("WenQuanYi Micro Hei");
        f.setPixelSize(12);
        f.setStyleStrategy(QFont::NoAntialias);
        QApplication::setFont(f);
    }
};
inline ::testing::Environment *const kQtEnvironment = ::testing::AddGlobalTestEnvironment(
    new QtEnvironment);

inline veltra::TColor pixel(const QImage &img, int x, int y)
{
    return veltra::fromQColor(img.pixelColor(x, y));
}

inline QImage grabbed(QWidget &w)
{
    // Converting to RGB32 drops alpha, so pixels compare equal to opaque colours.
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline QString picturePath(const QString &fileName)
{
    // Without the variable, the system temp folder is used. The folder is created on every call.
    QString dir = qEnvironmentVariable("QELV_BINARY_DIR");
    if (dir.isEmpty())
        dir = QDir::tempPath();
    dir += QStringLiteral("/pictures");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + fileName;
}

} // namespace qelv::tilebox::test
