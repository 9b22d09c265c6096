#pragma once

// Printer devices: where TRvPrinter draws. PdfDevice writes a PDF file, ImageDevice paints each
// page into an image (PNG pages, tests), QtPrinterDevice prints on a real printer (CUPS through
// Qt PrintSupport).

#include "qelv/pressa/global.h"

#include <QImage>
#include <QPointF>

#include <memory>
#include <string>
#include <vector>

class QPainter;
class QPdfWriter;
class QPrinter;

namespace qelv::pressa {

struct PaperBin
{
    std::string name;
    int number = 0;
};

class QELV_PRESSA_EXPORT PrinterDevice
{
public:
    virtual ~PrinterDevice();

    virtual std::string deviceName() const = 0;
    virtual std::string driverName() const { return deviceName(); }
    virtual std::string port() const { return {}; }

    virtual void setTitle(const std::string &title) = 0;
    // Starts a document whose first page has this size (inches); false when the device cannot.
    virtual bool beginDoc(double pageWidth, double pageHeight) = 0;
    // Starts a page of this size; the first call after beginDoc starts the first page.
    virtual void beginPage(double pageWidth, double pageHeight) = 0;
    virtual void endDoc() = 0;
    virtual QPainter *canvas() = 0;
    virtual int xdpi() const = 0;
    virtual int ydpi() const = 0;
    // Unprintable offset of the drawing origin from the paper's corner, inches.
    virtual QPointF physicalOffset() const { return {}; }

    virtual std::vector<PaperBin> bins() const { return {}; }
    virtual bool selectBin(const std::string &name);
    virtual int maxCopies() const { return 1; }
    virtual void setCopies(int copies) { m_copies = copies; }
    int copies() const { return m_copies; }

private:
    int m_copies = 1;
};

class QELV_PRESSA_EXPORT PdfDevice : public PrinterDevice
{
public:
    explicit PdfDevice(std::string fileName, int resolution = 600);
    ~PdfDevice() override;

    std::string deviceName() const override { return "PDF"; }
    void setTitle(const std::string &title) override { m_title = title; }
    bool beginDoc(double pageWidth, double pageHeight) override;
    void beginPage(double pageWidth, double pageHeight) override;
    void endDoc() override;
    QPainter *canvas() override;
    int xdpi() const override { return m_resolution; }
    int ydpi() const override { return m_resolution; }
    int pagesStarted() const { return m_pages; }

private:
    std::string m_fileName;
    int m_resolution;
    std::string m_title;
    std::unique_ptr<QPdfWriter> m_writer;
    std::unique_ptr<QPainter> m_painter;
    int m_pages = 0;
};

class QELV_PRESSA_EXPORT ImageDevice : public PrinterDevice
{
public:
    explicit ImageDevice(int resolution = 150);
    ~ImageDevice() override;

    std::string deviceName() const override { return "Image"; }
    void setTitle(const std::string &title) override { m_title = title; }
    bool beginDoc(double pageWidth, double pageHeight) override;
    void beginPage(double pageWidth, double pageHeight) override;
    void endDoc() override;
    QPainter *canvas() override;
    int xdpi() const override { return m_resolution; }
    int ydpi() const override { return m_resolution; }

    const std::vector<QImage> &pages() const { return m_images; }
    int documents() const { return m_documents; }

private:
    void finishPage();

    int m_resolution;
    std::string m_title;
    std::vector<QImage> m_images;
    std::unique_ptr<QPainter> m_painter;
    bool m_inDoc = false;
    bool m_pageOpen = false;
    int m_documents = 0;
};

class QELV_PRESSA_EXPORT QtPrinterDevice : public PrinterDevice
{
public:
    // The named printer, or the system's default printer for an empty name.
    explicit QtPrinterDevice(const std::string &printerName = {});
    ~QtPrinterDevice() override;

    std::string deviceName() const override;
    void setTitle(const std::string &title) override;
    bool beginDoc(double pageWidth, double pageHeight) override;
    void beginPage(double pageWidth, double pageHeight) override;
    void endDoc() override;
    QPainter *canvas() override;
    int xdpi() const override;
    int ydpi() const override;
    QPointF physicalOffset() const override;
    std::vector<PaperBin> bins() const override;
    bool selectBin(const std::string &name) override;
    int maxCopies() const override { return 999; }
    void setCopies(int copies) override;

    QPrinter &printer() { return *m_printer; }

private:
    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<QPainter> m_painter;
    int m_pages = 0;
};

} // namespace qelv::pressa
