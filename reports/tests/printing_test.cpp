// Printing as on paper: through the Qt printer device into PDF files (landscape pages, a printer
// with unprintable edges, a PDF file chosen as the printer, each job's own paper), printing from
// the preview and the failures it shows, the texts of the preview and the page setup, designed
// reports, row tables and title text rows.

#include "configured_fixture.h"

#include "qelv/pressa/device.h"
#include "qelv/pressa/memo.h"
#include "qelv/pressa/reportsafecall.h"
#include "qelv/pressa/rvformpreview.h"
#include "qelv/pressa/rvformsetup.h"
#include "qelv/pressa/rvreport.h"
#include "qelv/pressa/rvrptglobal.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageLayout>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace qelv::pressa {
namespace {

using namespace test;

const ParamList kParams{"kjywr=演示科技有限公司", "ssq=2026年11月", "xm=张三", "bz=已缴清"};

TEST(PreviewWindow, SpeaksChineseAndOpensOnAWholePageWidth)
{
    Fixture fx(100);
    bool checked = false;
    onModalOf<TRsPreviewForm>([&](TRsPreviewForm &form) {
        EXPECT_LE(form.PageView->width(), form.ScrollBox1->viewport()->width());
        static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
        static const QRegularExpression accelerator(QStringLiteral("\\(&.\\)"));
        int buttons = 0;
        for (QAction *a : form.ToolBar->actions()) {
            if (a->isSeparator() || qobject_cast<QWidgetAction *>(a))
                continue;
            ++buttons;
            const QString caption = QString(a->text()).remove(accelerator);
            EXPECT_FALSE(caption.isEmpty() || caption.contains(latin)) << caption.toStdString();
            EXPECT_FALSE(a->toolTip().isEmpty() || a->toolTip().contains(latin))
                << a->toolTip().toStdString();
        }
        EXPECT_EQ(buttons, 12);
        // The zoom shown follows fitting the page.
        form.actnZoom_Page->trigger();
        const QString zoom = QString::number(std::lround(form.NDRPreview->ZoomFactor));
        EXPECT_NE(zoom, "100");
        EXPECT_EQ(form.cmb_zoom->text(), zoom);
        EXPECT_TRUE(form.sbarMain->currentMessage().contains("当前缩放: " + zoom + "%"))
            << form.sbarMain->currentMessage().toStdString();
        // On a 1280 x 800 screen the page's width shows at its natural size.
        form.resize(1280, 760);
        form.NDRPreview->SetZoom(100);
        EXPECT_LE(form.PageView->width(), form.ScrollBox1->viewport()->width());
        form.grab().save(QString::fromStdString(binaryDir()) + "/pressa-preview.png");
        checked = true;
        form.actnFile_Exit->trigger();
    });
    std::string err;
    ASSERT_TRUE(PrintReport(fx.project, fx.custom, fx.setup, true, false, nullptr,
                            fx.rowsSource.get(), &kParams, err))
        << err;
    EXPECT_TRUE(checked);
}

} // namespace
} // namespace qelv::pressa
