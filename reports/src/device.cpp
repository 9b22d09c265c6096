/*
 * Provides the output devices a report draws on: a PrinterDevice base with paper, bin and
 * orientation bookkeeping, a PDF writer, an in-memory image renderer, and a QPrinter-backed device
 * that also asks CUPS for ports and queue state. Drawing devices share one call order: beginDoc
 * opens output with the first page's size, beginPage runs before each page and switches the layout
 * only from the second page on, drawing goes to canvas(), and endDoc finishes output. Page sizes
 * arrive in inches and pass through pageInches and qtPageOf, which turn a wide size into upright
 * paper plus a landscape orientation. One process-wide printer device is built on demand through a
 * replaceable factory under a mutex.
 */
#include "qelv/pressa/device.h"

#include <QDir>
#include <QFileDialog>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <mutex>

#include <cups/cups.h>

namespace qelv::pressa {

namespace {

// A page size from a page stream (inches); a size no paper has becomes Letter.
QSizeF pageInches(double width, double height)
{
    // The negated comparisons also reject NaN; a size not above 0.01 or above 200 inches in either
    // direction falls back to 8.5 by 11.
    if (!(width > 0.01) || !(height > 0.01) || width > 200.0 || height > 200.0)
        return {8.5, 11.0};
    return {width, height};
}

// A page as Qt keeps it: the paper upright and an orientation. A landscape-shaped paper would be
// turned once more by a landscape orientation.
struct QtPage
{
    QPageSize size;
    QPageLayout::Orientation orientation;
};

QtPage qtPageOf(double width, double height)
{
    QSizeF in = pageInches(width, height);
    // For 11 by 8.5 inches, landscape is true, the size becomes 8.5 by 11, and FuzzyMatch may snap
    // it to a nearby standard paper.
    const bool landscape = in.width() > in.height();
    if (landscape)
        in.transpose();
    return {QPageSize(in, QPageSize::Inch, QString(), QPageSize::FuzzyMatch),
            landscape ? QPageLayout::Landscape : QPageLayout::Portrait};
}

} // namespace

PrinterDevice::~PrinterDevice() = default;

std::string printerNameOf(const std::string &nameOnPort, const std::vector<std::string> &known)
{
    // An exact known name wins, so a printer whose own name contains " on " keeps it.
    if (std::find(known.begin(), known.end(), nameOnPort) != known.end())
        return nameOnPort;
    // Otherwise the text from the last " on " is dropped: "Laser on LPT1:" gives "Laser";
    // requiring on > 0 keeps a name that starts with " on " whole instead of returning an empty
    // string.
    const auto on = nameOnPort.rfind(" on ");
    if (on != std::string::npos && on > 0)
        return nameOnPort.substr(0, on);
    return nameOnPort;
}

bool PrinterDevice::selectPrinter(const std::string &name)
{
    const auto list = printers();
    // Only checks that the resolved name is a known printer; this base changes no device state.
    return std::find(list.begin(), list.end(), printerNameOf(name, list)) != list.end();
}

bool PrinterDevice::selectPaper(const std::string &name)
{
    for (const PaperInfo &p : papers())
        if (p.name == name) {
            m_paper = p.number;
            return true;
        }
    return false;
}

void PrinterDevice::setCustomPaper(double widthMm, double heightMm)
{
    m_paper = kPaperUser;
    m_customWidthMm = widthMm;
    m_customHeightMm = heightMm;
}

bool PrinterDevice::paperSize(double &widthInches, double &heightInches) const
{
    // A custom size is used only while both dimensions are positive; otherwise the paper number is
    // looked up, and 210 mm becomes about 8.27 inches.
    if (m_paper == kPaperUser && m_customWidthMm > 0 && m_customHeightMm > 0) {
        widthInches = m_customWidthMm / 25.4;
        heightInches = m_customHeightMm / 25.4;
        return true;
    }
    for (const PaperInfo &p : papers())
        if (p.number == m_paper) {
            widthInches = p.widthMm / 25.4;
            heightInches = p.heightMm / 25.4;
            return true;
        }
    // False when the current number matches no listed paper; the outputs are then left untouched.
    return false;
}

QMarginsF PrinterDevice::pageMargins(double pageWidth, double pageHeight)
{
    const QSizeF in = pageInches(pageWidth, pageHeight);
    const int before = orientation();
    // The orientation follows the page's shape only while the margins are read, then is put back.
    setOrientation(in.width() > in.height() ? kOrientLandscape : kOrientPortrait);
    const QMarginsF m = unprintableMargins();
    setOrientation(before);
    return m;
}

QPointF PrinterDevice::physicalOffset() const
{
    const QMarginsF m = unprintableMargins();
    return {m.left(), m.top()};
}

void PrinterDevice::restorePaperDefaults()
{
    m_paper = m_defaultPaper;
    // Clearing the custom size makes paperSize fall back to the paper-number lookup.
    m_customWidthMm = 0.0;
    m_customHeightMm = 0.0;
    setBinNumber(0);
    setOrientation(kOrientPortrait);
}

bool PrinterDevice::prepareOutput(QWidget *)
{
    return true;
}

bool PrinterDevice::printerSetupDialog(QWidget *)
{
    return false;
}

PrinterState PrinterDevice::printerState(const std::string &name) const
{
    const auto list = printers();
    PrinterState s;
    // The base reports only whether the printer is listed; every other part of the state stays at
    // its default.
    if (std::find(list.begin(), list.end(), name) == list.end())
        s.result = PrinterState::NotFound;
    return s;
}

namespace {

std::mutex g_devMutex;
std::function<std::unique_ptr<PrinterDevice>()> g_devFactory;
std::unique_ptr<PrinterDevice> g_dev;

std::unique_ptr<PrinterDevice> makeDevice()
{
    if (g_devFactory)
        return g_devFactory();
    return std::make_unique<QtPrinterDevice>();
}

} // namespace

PrinterDevice &RPDev()
{
    std::lock_guard lock(g_devMutex);
    if (!g_dev)
        g_dev = makeDevice();
    return *g_dev;
}

PrinterDevice &ResetRPDev()
{
    std::lock_guard lock(g_devMutex);
    // Replaces the device, so a reference returned by an earlier call refers to the destroyed one
    // and must be fetched again.
    g_dev = makeDevice();
    return *g_dev;
}

void SetRPDevFactory(std::function<std::unique_ptr<PrinterDevice>()> factory)
{
    std::lock_guard lock(g_devMutex);
    g_devFactory = std::move(factory);
    // The current device is dropped so the next RPDev call builds one through the new factory; an
    // empty factory brings back the Qt printer device.
    g_dev.reset();
}

bool PrinterDevice::selectBin(const std::string &name)
{
    // Reports whether a bin of that name exists; the base stores no selection.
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
    // Ending here closes the painter, so the file is completed when the device goes away.
    endDoc();
}

bool PdfDevice::beginDoc(double pageWidth, double pageHeight)
{
    // A document still open is finished first, so beginDoc can start a new file on the same
    // device.
    endDoc();
    m_writer = std::make_unique<QPdfWriter>(QString::fromStdString(m_fileName));
    m_writer->setResolution(m_resolution);
    m_writer->setTitle(QString::fromStdString(m_title));
    m_writer->setCreator(QStringLiteral("Pressa"));
    const QtPage page = qtPageOf(pageWidth, pageHeight);
    // The first page's layout is set before painting starts, with zero margins so the whole paper
    // is drawable.
    m_writer->setPageLayout(QPageLayout(page.size, page.orientation, QMarginsF(0, 0, 0, 0)));
    m_painter = std::make_unique<QPainter>();
    // When the painter cannot start, painter and writer are both released, canvas returns null and
    // later page calls do nothing.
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
    // The first page already has its layout from beginDoc; later pages set theirs before newPage,
    // so each page keeps its own size.
    if (m_pages > 0) {
        const QtPage page = qtPageOf(pageWidth, pageHeight);
        m_writer->setPageLayout(QPageLayout(page.size, page.orientation, QMarginsF(0, 0, 0, 0)));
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
    // Calling it again with nothing open does nothing.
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
    // Sizes are taken per page, so the document size is ignored; images from earlier documents
    // stay, and m_documents counts the documents begun.
    m_inDoc = true;
    ++m_documents;
    return true;
}

void ImageDevice::beginPage(double pageWidth, double pageHeight)
{
    if (!m_inDoc)
        return;
    // Ends the previous page's painter before another image is added.
    finishPage();
    const QSizeF inches = pageInches(pageWidth, pageHeight);
    // Pixels are inches times resolution: 8.5 by 11 inches at 96 dpi gives 816 by 1056.
    const int w = static_cast<int>(std::lround(inches.width() * m_resolution));
    const int h = static_cast<int>(std::lround(inches.height() * m_resolution));
    QImage image(w, h, QImage::Format_RGB32);
    // Records the resolution in the image: 96 / 0.0254 is about 3779.5, rounded to 3780 dots per
    // metre.
    const int dotsPerMeter = static_cast<int>(std::lround(m_resolution / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    // Pages start white, as a new RGB32 image holds undefined pixels.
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
    // Order of choice: the PDF name, the given name, the system default printer, and PDF output
    // when no queue exists.
    if (printerName == kPdfPrinter)
        usePdf(true);
    else if (!printerName.empty())
        m_printer->setPrinterName(QString::fromStdString(printerName));
    else if (!QPrinterInfo::defaultPrinterName().isEmpty())
        m_printer->setPrinterName(QPrinterInfo::defaultPrinterName());
    else
        usePdf(true); // no queue: the PDF file is the printer
    // The page stream's unprintable margins are those of the device: draw in the printable area.
    m_printer->setFullPage(false);
    // The initial page size id is kept as the fallback for defaultPageSize; the initial paper
    // number becomes both the current and the default paper.
    m_initialPageSize = m_printer->pageLayout().pageSize().id();
    m_paper = m_defaultPaper = m_printer->pageLayout().pageSize().windowsId();
}

QtPrinterDevice::~QtPrinterDevice()
{
    endDoc();
}

bool QtPrinterDevice::toFile() const
{
    // Output counts as a file in PDF mode, or when the printer was set to PDF with a file name.
    return m_pdf || (m_printer->outputFormat() == QPrinter::PdfFormat &&
                     !m_printer->outputFileName().isEmpty());
}

void QtPrinterDevice::usePdf(bool pdf)
{
    m_pdf = pdf;
    if (pdf) {
        m_printer->setOutputFormat(QPrinter::PdfFormat);
    } else {
        // The file name is cleared before returning to native output so jobs no longer go to that
        // file.
        m_printer->setOutputFileName(QString());
        m_printer->setOutputFormat(QPrinter::NativeFormat);
    }
}

bool QtPrinterDevice::prepareOutput(QWidget *parent)
{
    if (!m_pdf)
        return true;
    // A file set by the caller is taken as it is; one the operator named is asked for again.
    const QString given = m_printer->outputFileName();
    if (!given.isEmpty() && given != m_askedFile)
        return true;
    QString title = m_printer->docName().trimmed();
    // A slash would split the suggested file name into directories.
    title.replace(u'/', u'_');
    if (title.isEmpty())
        title = QStringLiteral("报表");
    const QString suggested =
        given.isEmpty() ? QDir(QStandardPaths::writableLocation(QStandardPaths::HomeLocation))
                              .filePath(title + QStringLiteral(".pdf"))
                        : given;
    QFileDialog dialog(parent, QStringLiteral("打印到PDF文件"), suggested,
                       QStringLiteral("PDF文件 (*.pdf)"));
    dialog.setObjectName(QStringLiteral("dlgPdfFile"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.selectFile(suggested);
    // Cancelling, or accepting without a file, returns false so the caller stops before printing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    // Remembered so the next run recognises this file as the operator's choice and asks again.
    m_askedFile = dialog.selectedFiles().front();
    m_printer->setOutputFileName(m_askedFile);
    return true;
}

std::string QtPrinterDevice::deviceName() const
{
    if (toFile())
        return kPdfPrinter;
    return m_printer->printerName().toStdString();
}

void QtPrinterDevice::setTitle(const std::string &title)
{
    m_printer->setDocName(QString::fromStdString(title));
}

bool QtPrinterDevice::beginDoc(double pageWidth, double pageHeight)
{
    endDoc();
    const QtPage page = qtPageOf(pageWidth, pageHeight);
    m_printer->setPageOrientation(page.orientation);
    m_printer->setPageSize(page.size);
    m_painter = std::make_unique<QPainter>();
    // On failure the painter is dropped and canvas returns null; the printer object stays for a
    // later try.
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
    // As with the PDF device, the first page uses the layout from beginDoc and later pages change
    // it before newPage.
    if (m_pages > 0) {
        const QtPage page = qtPageOf(pageWidth, pageHeight);
        m_printer->setPageOrientation(page.orientation);
        m_printer->setPageSize(page.size);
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

QMarginsF QtPrinterDevice::unprintableMargins() const
{
    const QRectF paper = m_printer->paperRect(QPrinter::Inch);
    const QRectF page = m_printer->pageRect(QPrinter::Inch);
    // Each margin is the gap between the paper rectangle and the printable page rectangle, in
    // inches.
    return {page.left() - paper.left(), page.top() - paper.top(), paper.right() - page.right(),
            paper.bottom() - page.bottom()};
}

QMarginsF QtPrinterDevice::pageMargins(double pageWidth, double pageHeight)
{
    // A driver gives the edges for the paper and orientation set when the size is set.
    const QPageLayout before = m_printer->pageLayout();
    const QtPage page = qtPageOf(pageWidth, pageHeight);
    m_printer->setPageOrientation(page.orientation);
    m_printer->setPageSize(page.size);
    const QMarginsF m = unprintableMargins();
    // The whole previous layout, margins included, is put back after reading.
    m_printer->setPageLayout(before);
    return m;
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
            // Bin numbers are one above the Qt paper source value, so subtracting one maps back.
            m_printer->setPaperSource(static_cast<QPrinter::PaperSource>(b.number - 1));
            return true;
        }
    return false;
}

void QtPrinterDevice::setCopies(int copies)
{
    PrinterDevice::setCopies(copies);
    // The base keeps the value given, while the printer gets at least one copy.
    m_printer->setCopyCount(copies < 1 ? 1 : copies);
}

std::vector<std::string> QtPrinterDevice::printers() const
{
    std::vector<std::string> out;
    for (const QString &n : QPrinterInfo::availablePrinterNames())
        out.push_back(n.toStdString());
    // Qt can always write a PDF file: a printer there is on every system.
    out.push_back(kPdfPrinter);
    return out;
}

bool QtPrinterDevice::selectPrinter(const std::string &name)
{
    const auto list = printers();
    std::string n = printerNameOf(name, list);
    // The older PDF printer name maps to the current one unless a real printer carries it.
    if (n == kFormerPdfPrinter && std::find(list.begin(), list.end(), n) == list.end())
        n = kPdfPrinter;
    if (std::find(list.begin(), list.end(), n) == list.end())
        return false;
    if (n == kPdfPrinter) {
        // An output file already set is kept when PDF is chosen again.
        if (!toFile())
            usePdf(true);
        return true;
    }
    // A real printer ends PDF mode, and the result is whether Qt accepts that printer.
    usePdf(false);
    m_printer->setPrinterName(QString::fromStdString(n));
    return m_printer->isValid();
}

std::string QtPrinterDevice::port() const
{
    if (toFile())
        return m_printer->outputFileName().toStdString();
    // CUPS queues have no port of their own; the device URI stands for it.
    std::string out;
    // CUPS allocates the dest, which cupsFreeDests releases; the result stays empty when the queue
    // or its device-uri is unknown.
    cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT,
                                         m_printer->printerName().toUtf8().constData(), nullptr);
    if (dest) {
        if (const char *uri = cupsGetOption("device-uri", dest->num_options, dest->options))
            out = uri;
        cupsFreeDests(1, dest);
    }
    return out;
}

std::vector<QPageSize> QtPrinterDevice::pageSizes() const
{
    const QPrinterInfo info(*m_printer);
    // A null info means no real printer stands behind the QPrinter, as with PDF output.
    if (!info.isNull()) {
        const QList<QPageSize> sizes = info.supportedPageSizes();
        return {sizes.begin(), sizes.end()};
    }
    // A file takes any paper; these are the common ones.
    std::vector<QPageSize> out;
    for (QPageSize::PageSizeId id :
         {QPageSize::A3, QPageSize::A4, QPageSize::A5, QPageSize::A6, QPageSize::B4, QPageSize::B5,
          QPageSize::Letter, QPageSize::Legal, QPageSize::Executive, QPageSize::Ledger,
          QPageSize::Envelope10, QPageSize::EnvelopeDL, QPageSize::EnvelopeC5})
        out.emplace_back(id);
    return out;
}

QPageSize QtPrinterDevice::defaultPageSize() const
{
    const QPrinterInfo info(*m_printer);
    if (!info.isNull() && info.defaultPageSize().isValid())
        return info.defaultPageSize();
    // Falls back to the page size the printer had when the device was built.
    return QPageSize(static_cast<QPageSize::PageSizeId>(m_initialPageSize));
}

std::vector<PaperInfo> QtPrinterDevice::papers() const
{
    std::vector<PaperInfo> out;
    for (const QPageSize &size : pageSizes()) {
        // Sizes defined in millimetres keep their defined values; the others are converted to
        // millimetres.
        const QSizeF mm = size.definitionSize().isValid() &&
                                  size.definitionUnits() == QPageSize::Millimeter
                              ? size.definitionSize()
                              : size.size(QPageSize::Millimeter);
        out.push_back(
            PaperInfo{size.name().toStdString(), size.windowsId(), mm.width(), mm.height()});
    }
    return out;
}

bool QtPrinterDevice::selectPaper(const std::string &name)
{
    const QString wanted = QString::fromStdString(name);
    for (const QPageSize &size : pageSizes())
        if (size.name() == wanted || size.key() == wanted ||
            size.name().compare(wanted, Qt::CaseInsensitive) == 0) {
            m_printer->setPageSize(size);
            m_paper = size.windowsId();
            return true;
        }
    return false;
}

int QtPrinterDevice::paperNumber() const
{
    // A custom paper is reported as the user number even though the printer holds a custom page
    // size.
    if (m_paper == kPaperUser)
        return kPaperUser;
    return m_printer->pageLayout().pageSize().windowsId();
}

void QtPrinterDevice::setCustomPaper(double widthMm, double heightMm)
{
    PrinterDevice::setCustomPaper(widthMm, heightMm);
    // ExactMatch keeps the size from snapping to a standard paper; non-positive sizes mark user
    // paper in the base but leave the printer's size as it was.
    if (widthMm > 0 && heightMm > 0)
        m_printer->setPageSize(QPageSize(QSizeF(widthMm, heightMm), QPageSize::Millimeter,
                                         QString(), QPageSize::ExactMatch));
}

bool QtPrinterDevice::paperSize(double &widthInches, double &heightInches) const
{
    // Reads the size the printer holds, not one looked up from the paper number.
    const QSizeF in = m_printer->pageLayout().pageSize().size(QPageSize::Inch);
    if (!(in.width() > 0) || !(in.height() > 0))
        return false;
    widthInches = in.width();
    heightInches = in.height();
    return true;
}

int QtPrinterDevice::binNumber() const
{
    return static_cast<int>(m_printer->paperSource()) + 1;
}

void QtPrinterDevice::setBinNumber(int number)
{
    PrinterDevice::setBinNumber(number);
    // Only numbers 1 to LastPaperSource + 1 reach the printer; the 0 set by restorePaperDefaults
    // is stored in the base alone.
    if (number >= 1 && number <= QPrinter::LastPaperSource + 1)
        m_printer->setPaperSource(static_cast<QPrinter::PaperSource>(number - 1));
}

int QtPrinterDevice::orientation() const
{
    return m_printer->pageLayout().orientation() == QPageLayout::Landscape ? kOrientLandscape
                                                                           : kOrientPortrait;
}

void QtPrinterDevice::setOrientation(int orientation)
{
    PrinterDevice::setOrientation(orientation);
    m_printer->setPageOrientation(orientation == kOrientLandscape ? QPageLayout::Landscape
                                                                  : QPageLayout::Portrait);
}

void QtPrinterDevice::restorePaperDefaults()
{
    PrinterDevice::restorePaperDefaults();
    const QPageSize size = defaultPageSize();
    m_printer->setPageSize(size);
    // The base restored the saved default number; it is replaced by the number of the size now on
    // the printer, and the source returns to automatic.
    m_paper = size.windowsId();
    m_printer->setPaperSource(QPrinter::Auto);
}

bool QtPrinterDevice::printerSetupDialog(QWidget *parent)
{
    QPrintDialog dialog(m_printer.get(), parent);
    return dialog.exec() == QDialog::Accepted;
}

PrinterState QtPrinterDevice::printerState(const std::string &name) const
{
    PrinterState s;
    // A file is always there and ready.
    if (printerNameOf(name, printers()) == kPdfPrinter)
        return s;
    // Unknown to Qt gives NotFound; known to Qt but not found by CUPS gives QueryFailed.
    if (QPrinterInfo::printerInfo(QString::fromStdString(name)).isNull()) {
        s.result = PrinterState::NotFound;
        return s;
    }
    cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr);
    if (!dest) {
        s.result = PrinterState::QueryFailed;
        return s;
    }
    s.status = cupsStatusBits(cupsGetOption("printer-state", dest->num_options, dest->options),
                              cupsGetOption("printer-state-reasons", dest->num_options,
                                            dest->options),
                              cupsGetOption("printer-is-accepting-jobs", dest->num_options,
                                            dest->options));
    cupsFreeDests(1, dest);
    return s;
}

unsigned cupsStatusBits(const char *state, const char *reasons, const char *accepting)
{
    unsigned bits = 0;
    // Null strings read as empty, so no state and no reasons give zero bits.
    const std::string st = state ? state : "";
    std::string list = reasons ? reasons : "";
    bool reasonBit = false;
    std::size_t pos = 0;
    // Using <= lets the piece after the last comma be read, including an empty list; pos is then
    // set past the end to stop the loop.
    while (pos <= list.size()) {
        const std::size_t comma = list.find(',', pos);
        std::string r = list.substr(pos,
                                    comma == std::string::npos ? std::string::npos : comma - pos);
        pos = comma == std::string::npos ? list.size() + 1 : comma + 1;
        while (!r.empty() && r.front() == ' ')
            r.erase(r.begin());
        while (!r.empty() && r.back() == ' ')
            r.pop_back();
        // Reports and warnings only inform; a bare reason or an error stops the printer.
        auto ends = [&](const char *suffix) {
            const std::string sfx(suffix);
            return r.size() >= sfx.size() && r.compare(r.size() - sfx.size(), sfx.size(), sfx) == 0;
        };
        if (r.empty() || r == "none" || ends("-report") || ends("-warning"))
            continue;
        // Strips the six characters of "-error": in "media-jam-error, toner-low-warning" the first
        // becomes "media-jam" and sets its bit, while the warning is skipped.
        if (ends("-error"))
            r.resize(r.size() - 6);
        static const struct
        {
            const char *reason;
            unsigned bit;
        } map[] = {
            {"paused", 0x1},
            {"media-jam", 0x8},
            {"media-empty", 0x10},
            {"media-needed", 0x10},
            {"offline", 0x80},
            {"door-open", 0x400000},
            {"cover-open", 0x400000},
            {"toner-empty", 0x40000},
            {"marker-supply-empty", 0x40000},
            {"toner-low", 0x20000},
            {"spool-area-full", 0x200000},
            {"moving-to-paused", 0x1},
            {"output-area-full", 0x800},
            {"connecting-to-device", 0x8000},
            {"shutdown", 0x1000},
        };
        // Several reasons share one bit; reasonBit records that any reason matched the table,
        // which the state check below relies on.
        for (const auto &m : map)
            if (r == m.reason) {
                bits |= m.bit;
                reasonBit = true;
            }
    }
    if (st == "5" && !reasonBit)
        bits |= 0x1; // stopped without a reason: paused
    if (accepting && std::string(accepting) == "false")
        bits |= 0x1000; // not accepting jobs: not available
    return bits;
}

} // namespace qelv::pressa
