#pragma once

// Shared set-up of the widget tests: one QApplication on the offscreen platform, Fusion style and
// a pinned CJK font, so grabbed pictures do not depend on the machine.

#include "qelv/veltra/stylehelper.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QStyleFactory>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <utility>
#include <vector>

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

// A picture sheet for a person to look at: labelled pictures in a row per call of newRow(),
// saved into the build folder's "pictures" folder.
class PictureSheet
{
public:
    void add(const QString &label, const QImage &image) { m_rows.back().push_back({label, image}); }
    void newRow() { m_rows.emplace_back(); }

    bool save(const QString &fileName) const
    {
        constexpr int kGap = 8, kLabel = 16;
        int w = 0, h = kGap;
        for (const auto &row : m_rows) {
            int rowW = kGap, rowH = 0;
            for (const auto &[label, img] : row) {
                rowW += std::max(img.width(), 90) + kGap;
                rowH = std::max(rowH, img.height() + kLabel);
            }
            w = std::max(w, rowW);
            h += rowH + kGap;
        }
        QImage sheet(std::max(w, 1), h, QImage::Format_RGB32);
        sheet.fill(Qt::white);
        QPainter p(&sheet);
        int y = kGap;
        for (const auto &row : m_rows) {
            int x = kGap, rowH = 0;
            for (const auto &[label, img] : row) {
                p.setPen(Qt::black);
                p.drawText(QRect(x, y, std::max(img.width(), 90), kLabel), Qt::AlignLeft, label);
                p.drawImage(x, y + kLabel, img);
                x += std::max(img.width(), 90) + kGap;
                rowH = std::max(rowH, img.height() + kLabel);
            }
            y += rowH + kGap;
        }
        p.end();
        QString dir = qEnvironmentVariable("QELV_BINARY_DIR");
        if (dir.isEmpty())
            dir = QDir::tempPath();
        dir += QStringLiteral("/pictures");
        QDir().mkpath(dir);
        return sheet.save(dir + QLatin1Char('/') + fileName);
    }

private:
    std::vector<std::vector<std::pair<QString, QImage>>> m_rows{1};
};

} // namespace qelv::veltra::test
