#pragma once

// Shared set-up of the widget tests: one QApplication on the offscreen platform, Fusion style and
// a pinned CJK font, so grabbed pictures do not depend on the machine.

#include "qelv/veltra/stylehelper.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QStyleFactory>
#include <QTest>
#include <QWidget>

namespace qelv::veltra::test {

inline QApplication &app()
{
    static int argc = 1;
    static char name[] = "veltra_tests";
    static char *argv[] = {name, nullptr};
    static QApplication *instance = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto *a = new QApplication(argc, argv);
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QFont f("WenQuanYi Micro Hei");
        f.setPixelSize(12);
        QApplication::setFont(f);
        return a;
    }();
    return *instance;
}

class WidgetTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { app(); }
};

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

// Shows the window and makes it the active one; with noFocus, no control keeps the focus.
inline bool showActive(QWidget &window, bool noFocus = false)
{
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        return false;
    if (noFocus)
        if (QWidget *f = QApplication::focusWidget())
            f->clearFocus();
    return true;
}

inline TColor pixel(const QImage &img, int x, int y)
{
    return fromQColor(img.pixelColor(x, y));
}

inline QImage grabbed(QWidget &w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace qelv::veltra::test
