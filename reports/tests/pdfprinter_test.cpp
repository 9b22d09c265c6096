// Qt's PDF printer counts as an installed printer: on a system without any queue it is the
// printer, the preview opens, and printing writes the PDF file the operator names. Beside it
// every queue of the system is offered, one named "PDF" included.

#include "configured_fixture.h"

#include "qelv/core/inifile.h"
#include "qelv/pressa/device.h"
#include "qelv/pressa/rvformpreview.h"
#include "qelv/testsupport/printserver.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>

#include <algorithm>

namespace qelv::pressa {
namespace {

using namespace test;
using testsupport::PrivatePrintServer;

constexpr const char *kPdfPrinter = QtPrinterDevice::kPdfPrinter;

// Qt's printer as the process's printer while it lives.
class QtPrinterScope
{
public:
    QtPrinterScope()
    {
        test::app();
        SetRPDevFactory([] { return std::make_unique<QtPrinterDevice>(); });
        ResetRPDev();
    }
    ~QtPrinterScope() { SetRPDevFactory(nullptr); }
};

// Qt's printer on a system whose print service knows no queue.
class NoQueueScope
{
public:
    testsupport::CupsServerScope noServer{"/nonexistent/cups.sock"};
    QtPrinterScope printer;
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
    EXPECT_EQ(RPDev().printers(), std::vector<std::string>{kPdfPrinter});
    EXPECT_EQ(RPDev().deviceName(), kPdfPrinter);
    std::string msg;
    EXPECT_TRUE(CheckPrinterStatus(kPdfPrinter, msg)) << msg;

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

// Every queue of the print service is offered, a queue named "PDF" (the name cups-pdf gives its
// queue) among them, and the PDF file beside them under a name no queue can have. A page setup
// naming "PDF" chooses that queue where there is one; where there is none it still chooses the
// PDF file, as it did when the file printer had that name.
TEST(PdfPrinter, EveryQueueIsOfferedBesideThePdfFileAQueueNamedPdfIncluded)
{
    struct Case
    {
        std::vector<std::string> queues; // the first is the service's default
        const char *setup;               // the printer the page setup names
        const char *printsOn;
    } const cases[] = {
        {{"Office", "PDF"}, "PDF", "PDF"},
        {{"Office", "PDF"}, kPdfPrinter, kPdfPrinter},
        {{"Office"}, "PDF", kPdfPrinter},
        {{"Office"}, "Office", "Office"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.setup) + " with " + std::to_string(c.queues.size()) +
                     " queues");
        PrivatePrintServer server(c.queues);
        ASSERT_TRUE(server.running()) << server.error();
        QtPrinterScope printer;
        std::vector<std::string> offered = RPDev().printers();
        ASSERT_FALSE(offered.empty());
        EXPECT_EQ(offered.back(), kPdfPrinter);
        offered.pop_back();
        std::sort(offered.begin(), offered.end());
        std::vector<std::string> queues = c.queues;
        std::sort(queues.begin(), queues.end());
        EXPECT_EQ(offered, queues);
        EXPECT_EQ(RPDev().deviceName(), c.queues.front());

        DemoReport demo;
        ASSERT_TRUE(demo.copied);
        IniFile setup;
        setup.writeString("Printer", "DriverName", c.setup);
        ASSERT_TRUE(setup.save(demo.setup));
        std::string err;
        ASSERT_TRUE(CheckPrinter(demo.setup, err)) << err;
        EXPECT_EQ(RPDev().deviceName(), c.printsOn);

        // The PDF file is asked for only when it is the printer.
        const QString pdf = demo.dir.path() + "/月报.pdf";
        std::string asked;
        auto stop = onModalOf<QFileDialog>([&](QFileDialog &d) {
            asked = d.objectName().toStdString();
            d.selectFile(pdf);
            static_cast<QDialog &>(d).accept();
        });
        const bool printed = demo.print(err);
        *stop = true;
        ASSERT_TRUE(printed) << err;
        const bool toFile = std::string(c.printsOn) == kPdfPrinter;
        EXPECT_EQ(asked, toFile ? "dlgPdfFile" : "");
        EXPECT_EQ(QFile::exists(pdf), toFile);
        // A job is with its queue once the print has returned.
        for (const std::string &q : c.queues)
            EXPECT_EQ(server.jobs(q).size(), q == c.printsOn ? 1u : 0u) << q;
    }
}

} // namespace
} // namespace qelv::pressa
