#include "qelv/pressa/device.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>

#include <cmath>

namespace qelv::pressa {

namespace {

QPageSize pageSizeOf(double width, double height)
{
    if (!(width > 0.01) || !(height > 0.01) || width > 200.0 || height > 200.0) {
        width = 8.5;
        height = 11.0;
    }
    return QPageSize(QSizeF(width, height), QPageSize::Inch, QString(), QPageSize::ExactMatch);
}

} // namespace

PrinterDevice::~PrinterDevice() = default;

bool PrinterDevice::selectBin(const std::string &name)
{
    for (const PaperBin &b : bins())
        if (b.name == name)
            return true;
    return false;
}

PdfDevice::PdfDevice(std::string fileName, int resolution)
    : m_fileName(std::move(fileName))
    , m_resolution(resolution)
{}

PdfDevice::~PdfDevice()
{
    endDoc();
}

bool PdfDevice::beginDoc(double pageWidth, double pageHeight)
{
    endDoc();
    m_writer = std::make_unique<QPdfWriter>(QString::fromStdString(m_fileName));
    m_writer->setResolution(m_resolution);
    m_writer->setTitle(QString::fromStdString(m_title));
    m_writer->setCreator(QStringLiteral("Pressa"));
    m_writer->setPageLayout(QPageLayout(pageSizeOf(pageWidth, pageHeight), QPageLayout::Portrait,
                                        QMarginsF(0, 0, 0, 0)));
    m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(m_writer.get())) {
        m_painter.reset();
        m_writer.reset();
        return false;
    }
    m_pages = 0;
    return true;
}

void PdfDevice::beginPage(double pageWidth, double pageHeight)
{
    if (!m_writer)
        return;
    if (m_pages > 0) {
        m_writer->setPageSize(pageSizeOf(pageWidth, pageHeight));
        m_writer->newPage();
    }
    ++m_pages;
}

void PdfDevice::endDoc()
{
    if (m_painter) {
        m_painter->end();
        m_painter.reset();
    }
    m_writer.reset();
}

QPainter *PdfDevice::canvas()
{
    return m_painter.get();
}

ImageDevice::ImageDevice(int resolution)
    : m_resolution(resolution)
{}

ImageDevice::~ImageDevice()
{
    endDoc();
}

bool ImageDevice::beginDoc(double, double)
{
    m_inDoc = true;
    ++m_documents;
    return true;
}

void ImageDevice::beginPage(double pageWidth, double pageHeight)
{
    if (!m_inDoc)
        return;
    finishPage();
    const QPageSize size = pageSizeOf(pageWidth, pageHeight);
    const QSizeF inches = size.size(QPageSize::Inch);
    const int w = static_cast<int>(std::lround(inches.width() * m_resolution));
    const int h = static_cast<int>(std::lround(inches.height() * m_resolution));
    QImage image(w, h, QImage::Format_RGB32);
    const int dotsPerMeter = static_cast<int>(std::lround(m_resolution / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::white);
    m_images.push_back(std::move(image));
    m_painter = std::make_unique<QPainter>(&m_images.back());
    m_painter->setRenderHint(QPainter::Antialiasing, true);
    m_painter->setRenderHint(QPainter::TextAntialiasing, true);
    m_pageOpen = true;
}

void ImageDevice::finishPage()
{
    if (m_painter) {
        m_painter->end();
        m_painter.reset();
    }
    m_pageOpen = false;
}

void ImageDevice::endDoc()
{
    finishPage();
    m_inDoc = false;
}

QPainter *ImageDevice::canvas()
{
    return m_painter.get();
}

QtPrinterDevice::QtPrinterDevice(const std::string &printerName)
    : m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    if (!printerName.empty())
        m_printer->setPrinterName(QString::fromStdString(printerName));
    else if (!QPrinterInfo::defaultPrinterName().isEmpty())
        m_printer->setPrinterName(QPrinterInfo::defaultPrinterName());
    // The page stream's unprintable margins are those of the device: draw in the printable area.
    m_printer->setFullPage(false);
}

QtPrinterDevice::~QtPrinterDevice()
{
    endDoc();
}

std::string QtPrinterDevice::deviceName() const
{
    return m_printer->printerName().toStdString();
}

void QtPrinterDevice::setTitle(const std::string &title)
{
    m_printer->setDocName(QString::fromStdString(title));
}

bool QtPrinterDevice::beginDoc(double pageWidth, double pageHeight)
{
    endDoc();
    m_printer->setPageSize(pageSizeOf(pageWidth, pageHeight));
    m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(m_printer.get())) {
        m_painter.reset();
        return false;
    }
    m_pages = 0;
    return true;
}

void QtPrinterDevice::beginPage(double pageWidth, double pageHeight)
{
    if (!m_painter)
        return;
    if (m_pages > 0) {
        m_printer->setPageSize(pageSizeOf(pageWidth, pageHeight));
        m_printer->newPage();
    }
    ++m_pages;
}

void QtPrinterDevice::endDoc()
{
    if (m_painter) {
        m_painter->end();
        m_painter.reset();
    }
}

QPainter *QtPrinterDevice::canvas()
{
    return m_painter.get();
}

int QtPrinterDevice::xdpi() const
{
    return m_printer->resolution();
}

int QtPrinterDevice::ydpi() const
{
    return m_printer->resolution();
}

QPointF QtPrinterDevice::physicalOffset() const
{
    const QRectF paper = m_printer->paperRect(QPrinter::Inch);
    const QRectF page = m_printer->pageRect(QPrinter::Inch);
    return page.topLeft() - paper.topLeft();
}

std::vector<PaperBin> QtPrinterDevice::bins() const
{
    // The paper sources Qt can ask for, numbered as the DMBIN values (source kind + 1).
    static const char *const names[] = {"Upper",        "Lower",         "Middle",
                                        "Manual",       "Envelope",      "Envelope manual",
                                        "Auto",         "Tractor",       "Small format",
                                        "Large format", "Large capacity"};
    std::vector<PaperBin> out;
    for (int i = 0; i < static_cast<int>(std::size(names)); ++i)
        out.push_back(PaperBin{names[i], i + 1});
    return out;
}

bool QtPrinterDevice::selectBin(const std::string &name)
{
    for (const PaperBin &b : bins())
        if (b.name == name) {
            m_printer->setPaperSource(static_cast<QPrinter::PaperSource>(b.number - 1));
            return true;
        }
    return false;
}

void QtPrinterDevice::setCopies(int copies)
{
    PrinterDevice::setCopies(copies);
    m_printer->setCopyCount(copies < 1 ? 1 : copies);
}

} // namespace qelv::pressa
