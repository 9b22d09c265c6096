// Qt's PDF printer counts as an installed printer: on a system without any queue it is the
// printer, the preview opens, and printing writes the PDF file the operator names.

#include "configured_fixture.h"

#include "qelv/pressa/device.h"
#include "qelv/pressa/rvformpreview.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>

namespace qelv::pressa {
namespace {

using namespace test;

// Qt's printer on a system whose print service knows no queue.
class NoQueueScope
{
public:
    NoQueueScope()
    {
        qputenv("CUPS_SERVER", "/nonexistent/cups.sock");
        SetRPDevFactory([] { return std::make_unique<QtPrinterDevice>(); });
        ResetRPDev();
    }
    ~NoQueueScope()
    {
        SetRPDevFactory(nullptr);
        qunsetenv("CUPS_SERVER");
    }
};

// Names file in the next PDF file question (an empty name cancels it); what it asked is kept.
std::shared_ptr<QString> nameThePdf(const QString &file)
{
    auto title = std::make_shared<QString>();
    onModalOf<QFileDialog>([file, title](QFileDialog &d) {
        *title = d.objectName() + "|" + d.windowTitle();
        if (file.isEmpty()) {
            d.reject();
            return;
        }
        d.selectFile(file);
        static_cast<QDialog &>(d).accept(); // the dialog's own accept: name and suffix checked
    });
    return title;
}

TEST(PdfPrinter, WithoutAQueueThePdfFileIsThePrinterAndTheOperatorNamesIt)
{
    NoQueueScope noQueue;
    DemoReport demo;
    ASSERT_TRUE(demo.copied);
    EXPECT_TRUE(CheckPrinterExists());
    EXPECT_EQ(RPDev().printers(), std::vector<std::string>{"PDF"});
    EXPECT_EQ(RPDev().deviceName(), "PDF");
    std::string msg;
    EXPECT_TRUE(CheckPrinterStatus("PDF", msg)) << msg;

    // Not naming a file prints nothing and says nothing, as a cancelled setup does.
    std::string err;
    auto asked = nameThePdf({});
    EXPECT_FALSE(demo.print(err));
    EXPECT_EQ(err, "@cancel@");
    EXPECT_EQ(*asked, "dlgPdfFile|打印到PDF文件");

    const QString pdf = demo.dir.path() + "/月报.pdf";
    nameThePdf(pdf);
    ASSERT_TRUE(demo.print(err)) << err;
    EXPECT_NE(pdfText(pdf).find("张伟"), std::string::npos);

    // The preview opens; its print button asks for the file again.
    const QString fromPreview = demo.dir.path() + "/预览.pdf";
    bool previewed = false;
    onModalOf<TRsPreviewForm>([&](TRsPreviewForm &form) {
        previewed = true;
        nameThePdf(fromPreview);
        form.actnFile_Print->trigger();
        form.actnFile_Exit->trigger();
    });
    ASSERT_TRUE(demo.print(err, true)) << err;
    EXPECT_TRUE(previewed);
    EXPECT_NE(pdfText(fromPreview).find("王芳"), std::string::npos);
}

} // namespace
} // namespace qelv::pressa
