#pragma once

// Printer devices: where TRvPrinter draws. PdfDevice writes a PDF file, ImageDevice paints each
// page into an image (PNG pages, tests), QtPrinterDevice prints on a real printer (CUPS through
// Qt PrintSupport, printer states and trays through libcups).
//
// A device also answers page setup: the printers it knows, selecting one by name, its papers and
// bins, orientation, a custom paper size and the printer's state. RPDev() is the process-wide
// device that page setup, the report layout and printing use.

#include "qelv/pressa/global.h"

#include <QImage>
#include <QMarginsF>
#include <QPointF>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPageSize;
class QPainter;
class QPdfWriter;
class QPrinter;
class QWidget;

namespace qelv::pressa {

struct PaperBin
{
    std::string name;
    int number = 0;
};

// A paper the printer offers; number is the paper's Windows identifier (256: user size).
struct PaperInfo
{
    std::string name;
    int number = 0;
    double widthMm = 0.0;
    double heightMm = 0.0;
};

constexpr int kPaperUser = 256;
constexpr int kOrientPortrait = 1;
constexpr int kOrientLandscape = 2;

// What a printer's state query found. status holds the Windows printer status bits.
struct PrinterState
{
    enum Result { Ready, NotFound, QueryFailed } result = Ready;
    unsigned status = 0;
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
    // The paper's unprintable edges, inches; drawing starts at the corner they leave.
    virtual QMarginsF unprintableMargins() const { return {}; }
    // The same for a page of this size (inches) as beginDoc sets the device up for it: turned
    // to landscape when it is wider than tall. The device is left as it was.
    virtual QMarginsF pageMargins(double pageWidth, double pageHeight);
    // Offset of the drawing origin from the paper's corner, inches.
    QPointF physicalOffset() const;

    virtual std::vector<PaperBin> bins() const { return {}; }
    virtual bool selectBin(const std::string &name);
    virtual int maxCopies() const { return 1; }
    virtual void setCopies(int copies) { m_copies = copies; }
    int copies() const { return m_copies; }

    // Page setup. The defaults describe a device that is its own single printer with one
    // fixed paper.
    virtual std::vector<std::string> printers() const { return {deviceName()}; }
    // Selects a printer by name; "name on port" (as setup files keep it) selects name.
    virtual bool selectPrinter(const std::string &name);
    virtual std::vector<PaperInfo> papers() const { return {}; }
    virtual bool selectPaper(const std::string &name);
    virtual int paperNumber() const { return m_paper; }
    // Paper of a user size (millimetres); the paper number becomes kPaperUser.
    virtual void setCustomPaper(double widthMm, double heightMm);
    // Size of the selected paper in inches, portrait; false when the device has none.
    virtual bool paperSize(double &widthInches, double &heightInches) const;
    virtual int binNumber() const { return m_bin; }
    virtual void setBinNumber(int number) { m_bin = number; }
    virtual int orientation() const { return m_orientation; }
    virtual void setOrientation(int orientation) { m_orientation = orientation; }
    // Back to the printer's own paper, paper source and portrait orientation: where every job's
    // page setup starts.
    virtual void restorePaperDefaults();
    // The printer's own setup dialog; false when cancelled or when there is none.
    virtual bool printerSetupDialog(QWidget *parent);
    // Before a print: where the printer needs one, the operator names its output (a file);
    // false when that was cancelled and nothing is to be printed. The default needs nothing.
    virtual bool prepareOutput(QWidget *parent);
    // State of a printer by name.
    virtual PrinterState printerState(const std::string &name) const;

protected:
    int m_paper = 0;
    int m_defaultPaper = 0; // the paper restorePaperDefaults returns to
    double m_customWidthMm = 0.0;
    double m_customHeightMm = 0.0;

private:
    int m_copies = 1;
    int m_bin = 0;
    int m_orientation = kOrientPortrait;
};

// The printer of a "name on port" text: name (the text itself when it has no " on ").
QELV_PRESSA_EXPORT std::string printerNameOf(const std::string &nameOnPort,
                                             const std::vector<std::string> &known);

// The process-wide printer device (created by the factory on first use).
QELV_PRESSA_EXPORT PrinterDevice &RPDev();
// Replaces the device by a fresh one from the factory (the printer list becomes current).
QELV_PRESSA_EXPORT PrinterDevice &ResetRPDev();
// The factory of the process-wide device; the default makes a QtPrinterDevice. An empty
// function restores the default.
QELV_PRESSA_EXPORT void SetRPDevFactory(std::function<std::unique_ptr<PrinterDevice>()> factory);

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

// The Windows printer status bits for a CUPS destination's "printer-state",
// "printer-state-reasons" and "printer-is-accepting-jobs" (each may be null).
QELV_PRESSA_EXPORT unsigned cupsStatusBits(const char *state, const char *reasons,
                                           const char *accepting);

// Qt's printer. Besides every queue the system lists it always offers kPdfPrinter, which writes
// a PDF file: ready, with the common papers, the file as its port. Chosen as the printer (or the
// printer of a system without a queue), it asks for the file's name before each print; set to a
// file by its print dialog's "print to file" (or by its caller), it writes that file.
class QELV_PRESSA_EXPORT QtPrinterDevice : public PrinterDevice
{
public:
    // A name no queue can have (a print queue's name holds no space).
    static constexpr const char *kPdfPrinter = "PDF 文件";
    // What page setups saved before named kPdfPrinter. Where no queue has that name it still
    // chooses the PDF file; where one has, the queue.
    static constexpr const char *kFormerPdfPrinter = "PDF";

    // The named printer (kPdfPrinter for the PDF file), or the system's default printer for an
    // empty name, kPdfPrinter when the system has no queue.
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
    QMarginsF unprintableMargins() const override;
    QMarginsF pageMargins(double pageWidth, double pageHeight) override;
    std::vector<PaperBin> bins() const override;
    bool selectBin(const std::string &name) override;
    int maxCopies() const override { return 999; }
    void setCopies(int copies) override;

    std::vector<std::string> printers() const override;
    bool selectPrinter(const std::string &name) override;
    std::string port() const override;
    std::vector<PaperInfo> papers() const override;
    bool selectPaper(const std::string &name) override;
    int paperNumber() const override;
    void setCustomPaper(double widthMm, double heightMm) override;
    bool paperSize(double &widthInches, double &heightInches) const override;
    int binNumber() const override;
    void setBinNumber(int number) override;
    int orientation() const override;
    void setOrientation(int orientation) override;
    void restorePaperDefaults() override;
    bool printerSetupDialog(QWidget *parent) override;
    // The PDF printer asks for the file (a save dialog titled "打印到PDF文件"); a file its caller
    // or the print dialog set is taken as it is.
    bool prepareOutput(QWidget *parent) override;
    // From CUPS: the destination's state, state reasons and whether it accepts jobs.
    PrinterState printerState(const std::string &name) const override;

    QPrinter &printer() { return *m_printer; }

private:
    // Printing into a PDF file rather than on a queue.
    bool toFile() const;
    void usePdf(bool pdf);
    // The papers to choose from: the queue's, or for a file the common ones.
    std::vector<QPageSize> pageSizes() const;
    // The paper a job starts on: the queue's default, or for a file the one Qt started with.
    QPageSize defaultPageSize() const;

    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<QPainter> m_painter;
    int m_pages = 0;
    int m_initialPageSize = 0; // QPageSize::PageSizeId
    bool m_pdf = false;        // the PDF printer is the chosen printer
    QString m_askedFile;       // the file the operator named last
};

} // namespace qelv::pressa
