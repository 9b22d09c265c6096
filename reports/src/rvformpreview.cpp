/*
 * Runs reports into an in-memory page stream, shows that stream in a preview window, and prints
 * it. The run helpers lay the report out into TRvReport::PageStream while a modal status window
 * shows progress, then either open TRsPreviewForm on the stream or render it to the printer
 * device. The preview form draws one page at a time through TRvRenderPreview into an image and
 * handles paging, zoom, copies and keyboard scrolling. Setup changes made from the form rebuild
 * the report into a stream the form owns. The global pointers name the status and preview windows
 * only while they exist.
 */
#include "qelv/pressa/rvformpreview.h"

#include "qelv/core/notifier.h"
#include "qelv/pressa/device.h"
#include "qelv/pressa/error.h"
#include "qelv/pressa/report.h"
#include "qelv/pressa/reportsafecall.h"
#include "qelv/pressa/rvformsetup.h"
#include "qelv/pressa/rvreport.h"
#include "qelv/pressa/rvrptglobal.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace qelv::pressa {

// Set by BusyRun to its status window for the length of a run and reset to null before that window
// is destroyed.
TRvStatusForm *RvStatusForm = nullptr;
// Points at the open preview form during GeneratePreview and is reset to null when the form is
// closed.
TRsPreviewForm *RsPreviewForm = nullptr;
// Reset to psNone when the preview closes, unless it holds psPreviewSetup.
TPrint_Status Global_Print_Status = psNone;
std::string Global_PrinterStatus;

namespace {

// Shows a problem to the user in the box printer problems are shown in.
void tell(QWidget *parent, const std::string &text)
{
    QMessageBox::information(parent, QStringLiteral("提示"), QString::fromStdString(text));
}

// A long run of the report on the window's thread, its pages laid out or printed: the wait
// cursor and the status window, in front of every window of the program and the only one that
// takes input, from its start to its end. Between two pages the status names the page and the
// windows repaint. Without a widget application, nothing shows.
class BusyRun
{
public:
    BusyRun(QWidget *parent, const QString &title)
    {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_form = std::make_unique<TRvStatusForm>(parent);
        m_form->setWindowTitle(title);
        m_form->setWindowModality(Qt::ApplicationModal);
        RvStatusForm = m_form.get();
        m_form->show();
        QCoreApplication::processEvents();
    }
    ~BusyRun()
    {
        if (!m_form)
            return;
        RvStatusForm = nullptr;
        m_form.reset();
        QApplication::restoreOverrideCursor();
    }
    BusyRun(const BusyRun &) = delete;
    BusyRun &operator=(const BusyRun &) = delete;

    void page(const QString &text)
    {
        if (!m_form)
            return;
        m_form->StatusLabel->setText(text);
        QCoreApplication::processEvents();
    }

private:
    std::unique_ptr<TRvStatusForm> m_form;
};

} // namespace

// ---- printer checks ----

std::string PrinterStatusText(unsigned status)
{
    // Each single flag value has its own text. Zero or combined values, such as 3, fall to the
    // default text with the number appended in brackets.
    switch (status) {
    case 0: return "准备就绪";
    case 1: return "暂停";
    case 2: return "打印出错";
    case 4: return "正在取消打印";
    case 8: return "打印卡纸";
    case 16: return "没有纸";
    case 32: return "手动送纸";
    case 64: return "打印纸张有问题";
    case 128: return "没有联机";
    case 256: return "激活I/O端口";
    case 512: return "不响应";
    case 1024: return "正在打印";
    case 2048: return "内存溢出";
    case 4096: return "不可用";
    case 8192: return "正在等待";
    case 16384: return "正在处理";
    case 32768: return "正在初始化";
    case 65536: return "正在启动";
    case 131072: return "打印色料太少";
    case 262144: return "没有打印色料";
    case 524288: return "打印走纸有问题";
    case 1048576: return "用户正在手动操作";
    case 2097152: return "内存溢出";
    case 4194304: return "打开舱门";
    case 8388608: return "拒绝访问,无法连接";
    default: return "拒绝访问,无法连接 [" + std::to_string(status) + "]";
    }
}

bool CheckPrinterExists()
{
    // True when the device lists at least one printer.
    return !RPDev().printers().empty();
}

bool CheckPrinterStatus(const std::string &printerName, std::string &msg)
{
    // Status 0 is the only state reported as ready. An exception returns false without setting
    // msg.
    try {
        const PrinterState s = RPDev().printerState(printerName);
        if (s.result == PrinterState::NotFound) {
            msg = "没有找到当前打印机:[" + printerName + "]!";
            return false;
        }
        if (s.result == PrinterState::QueryFailed) {
            msg = "当前打印机:[" + printerName + "]没有联机!";
            return false;
        }
        if (s.status == 0)
            return true;
        msg = "当前打印机:[" + printerName + "]当前状态信息:" + PrinterStatusText(s.status) + "!";
        return false;
    } catch (...) {
        return false;
    }
}

// ---- running and printing ----

TRvStatusForm::TRvStatusForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    // The dialog is fixed in size. The cancel button is created but kept hidden.
    setWindowTitle(QStringLiteral("正在生成报表"));
    setFixedSize(278, 66);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(13);
    setFont(f);
    auto *l = new QVBoxLayout(this);
    StatusLabel = new QLabel;
    StatusLabel->setAlignment(Qt::AlignCenter);
    StatusLabel->setFixedSize(241, 29);
    l->addWidget(StatusLabel, 0, Qt::AlignCenter);
    CancelButton = new QPushButton(QStringLiteral("取消"), this);
    CancelButton->hide();
}

void TRvStatusForm::reject()
{
    // The run it shows cannot be stopped: Escape leaves it open.
}

// Opens the project if needed and sets the page range to 1..9999. It records the device's
// unprintable margins in the writer's header and lays the report out into a cleared PageStream.
// The project is left open for the caller to close.
void RunReportToStream(TRvReport &job)
{
    if (!job.Project->IsOpen())
        job.Project->Open();
    job.Writer->firstPage = 1;
    job.Writer->lastPage = 9999;
    // The layout placed everything on the paper; a printer draws from its printable corner,
    // measured on the page it will be given (the report's own size and orientation).
    const Page *page = job.Project->SelectedReport() ? job.Project->SelectedReport()->FirstPage()
                                                     : nullptr;
    const QMarginsF waste = page ? RPDev().pageMargins(page->PageWidth, page->PageHeight)
                                 : RPDev().unprintableMargins();
    job.Writer->header.wasteLeft = waste.left();
    job.Writer->header.wasteTop = waste.top();
    job.Writer->header.wasteRight = waste.right();
    job.Writer->header.wasteBottom = waste.bottom();
    job.PageStream.clear();
    QBuffer out(&job.PageStream);
    out.open(QIODevice::ReadWrite);
    // The Finally object is declared after busy, so it is destroyed first and clears the status
    // callback before the window that callback uses goes away.
    BusyRun busy(job.AppHandle, QStringLiteral("正在生成报表"));
    struct Finally
    {
        TRvReport &job;
        ~Finally() { job.Writer->onStatus = nullptr; }
    } finally{job};
    job.Writer->onStatus = [&busy](const std::string &text) {
        busy.page(QString::fromStdString(text));
    };
    job.Project->Execute(*job.Writer, out);
}

// Rewinds the stream before each render because a render reads the stream to its end.
void PrintStream(TRvPrinter &printer, QIODevice &stream, int firstPage, int lastPage, int pageCount,
                 int copies)
{
    BusyRun busy(QApplication::activeWindow(), QStringLiteral("正在打印报表"));
    struct Finally
    {
        TRvPrinter &printer;
        ~Finally() { printer.OnPagePrinted = nullptr; }
    } finally{printer};
    printer.OnPagePrinted = [&busy](int page, int pages) {
        busy.page(QStringLiteral("正在打印第 %1/%2 页").arg(page).arg(pages));
    };
    printer.FirstPage = firstPage;
    printer.LastPage = lastPage;
    printer.Pages = pageCount;
    // Several copies: the stream is rendered that many times with the device printing one
    // copy each time.
    const int times = copies >= 2 ? copies : 1;
    // For example, 3 copies renders the stream three times with Copies = 1, and 1 copy renders
    // once with Copies = 1. A value of 0 or below renders once with that value passed to the
    // printer unchanged.
    printer.Copies = copies >= 2 ? 1 : copies;
    for (int i = 0; i < times; ++i) {
        stream.seek(0);
        printer.Render(&stream);
    }
}

// Runs the report, then shows the preview modally until the user closes it. Whether the form
// closes normally or by an exception, the Finally object clears the global pointer, empties the
// page stream and closes the project. The function returns true once the preview has closed.
bool GeneratePreview(TRvReport &job)
{
    job.Previewed = true;
    RunReportToStream(job);
    struct Finally
    {
        TRvReport &job;
        ~Finally()
        {
            RsPreviewForm = nullptr;
            job.PageStream.clear();
            job.Project->Close();
        }
    } finally{job};
    TRsPreviewForm form(job.AppHandle);
    RsPreviewForm = &form;
    form.setWindowTitle(
        job.Title.empty()
            ? QStringLiteral("报表预览")
            : QStringLiteral("报表预览  -- [ %1 ]").arg(QString::fromStdString(job.Title)));
    // Maximised, also where no window manager does it: the screen's whole free area.
    if (const QScreen *screen = form.screen())
        form.setGeometry(screen->availableGeometry());
    form.setWindowState(form.windowState() | Qt::WindowMaximized);
    form.Job = &job;
    form.Writer = job.Writer.get();
    form.Project = job.Project.get();
    std::string err;
    // err is only a scratch value here. A position-type configuration disables the copies field.
    form.HasCustomCols = GetFlagHasCustomCols(job.ConfigFile, err);
    const bool position = GetIsPositionType(job.ConfigFile, err);
    form.panelCopies->setEnabled(!position);
    form.edt_copies->setEnabled(!position);
    // An empty output file name makes InitFromRPSystem show the stream read through given.
    form.OutputFileName.clear();
    QBuffer given(&job.PageStream);
    given.open(QIODevice::ReadOnly);
    form.PageStream = &given;
    form.InitFromRPSystem();
    form.exec();
    return true;
}

// Leaves the laid-out pages in PageStream and the project open for the caller.
bool GeneratePreviewNoForm(TRvReport &job)
{
    job.Previewed = true;
    RunReportToStream(job);
    return true;
}

bool GeneratePrint(TRvReport &job, std::string &err)
{
    err.clear();
    // The operator names a PDF file first; not naming one prints nothing, as a cancelled setup.
    RPDev().setTitle(job.Title);
    if (!RPDev().prepareOutput(QApplication::activeWindow())) {
        // A fixed marker instead of a message tells the caller that output was cancelled.
        err = "@cancel@";
        return false;
    }
    RunReportToStream(job);
    TRvPrinter printer(&RPDev());
    int first = 1, last = 9999, count = 0;
    // A nonzero range type prints RangeBegin..RangeEnd with a page count of End-Begin+1. For
    // example, pages 3 to 7 give a count of 5. Otherwise pages 1..9999 are printed with a count of
    // 0.
    if (job.Config.Valid && job.Config.RangeType != 0) {
        first = job.Config.RangeBegin;
        last = job.Config.RangeEnd;
        count = job.Config.RangeEnd - job.Config.RangeBegin + 1;
    }
    QBuffer in(&job.PageStream);
    in.open(QIODevice::ReadOnly);
    PrintStream(printer, in, first, last, count, job.Config.Copies);
    job.PageStream.clear();
    job.Project->Close();
    return true;
}

// ---- preview renderer ----

TRvRenderPreview::TRvRenderPreview()
{
    Active = false;
}

TRvRenderPreview::~TRvRenderPreview() = default;

QPainter *TRvRenderPreview::GetCanvas()
{
    return m_painter.get();
}

double TRvRenderPreview::GetXDPI() const
{
    // The DPI scales with zoom. For example, a screen DPI of 96 at zoom 150 gives 144.
    return ScreenDpi * ZoomFactor / 100.0;
}

double TRvRenderPreview::GetYDPI() const
{
    return GetXDPI();
}

// The preview shows the whole paper, unprintable edges included.
int TRvRenderPreview::XI2D(double x) const
{
    // Page coordinates are shifted by the unprintable left and top margins, because the image
    // covers the whole sheet.
    return TRvRenderCanvas::XI2D(x + (Converter ? Converter->Header.wasteLeft : 0.0));
}

int TRvRenderPreview::YI2D(double y) const
{
    return TRvRenderCanvas::YI2D(y + (Converter ? Converter->Header.wasteTop : 0.0));
}

// Takes the page count from the converter and allocates a white image of PageWidth and PageHeight
// times the current DPI, rounded and at least 1 pixel each. For example, 8.5 at 144 DPI gives 1224
// pixels. The painter exists only between PageBegin and PageEnd.
void TRvRenderPreview::PageBegin()
{
    if (Converter)
        Pages = Converter->PageCount;
    const double dpi = GetXDPI();
    const int w = std::max(1, static_cast<int>(std::lround(PageWidth * dpi)));
    const int h = std::max(1, static_cast<int>(std::lround(PageHeight * dpi)));
    m_image = QImage(w, h, QImage::Format_RGB32);
    m_image.fill(Qt::white);
    m_painter = std::make_unique<QPainter>(&m_image);
    m_painter->setRenderHint(QPainter::Antialiasing, true);
    m_painter->setRenderHint(QPainter::TextAntialiasing, true);
    TRvRenderCanvas::PageBegin();
}

void TRvRenderPreview::PageEnd()
{
    TRvRenderCanvas::PageEnd();
    // The painter is ended before the image is shown, so all drawing is finished in it.
    if (m_painter) {
        m_painter->end();
        m_painter.reset();
    }
}

// Clamps the request to page 1 and, once the count is known, to the last page. It rewinds the
// shared stream so each page is found by reading from the start, then notifies the form.
void TRvRenderPreview::RenderPage(int page)
{
    if (!Stream)
        return;
    if (page < 1)
        page = 1;
    if (Pages > 0 && page > Pages)
        page = Pages;
    Stream->seek(0);
    InputStream = Stream;
    CurrentPage = page;
    TRPRender::RenderPage(page);
    if (OnPageChange)
        OnPageChange();
}

void TRvRenderPreview::NextPage()
{
    if (CurrentPage < Pages)
        RenderPage(CurrentPage + 1);
}

void TRvRenderPreview::PrevPage()
{
    if (CurrentPage > 1)
        RenderPage(CurrentPage - 1);
}

void TRvRenderPreview::SetZoom(double zoom)
{
    // Zoom is kept between 10 and 200 percent, and every change notifies the form, which
    // re-renders the current page.
    ZoomFactor = std::clamp(zoom, 10.0, 200.0);
    if (OnZoomChange)
        OnZoomChange();
}

void TRvRenderPreview::ZoomIn()
{
    SetZoom(ZoomFactor + ZoomInc);
}

void TRvRenderPreview::ZoomOut()
{
    SetZoom(ZoomFactor - ZoomInc);
}

void TRvRenderPreview::ZoomPageWidth()
{
    // Fits the page width into the view less the shadow on both sides and a 24-pixel allowance.
    // For example, a view of 1000, shadow 2, width 8.5 and DPI 96 give 972/816*100, about 119
    // percent.
    if (PageWidth > 0)
        SetZoom((ViewWidth - 2 * ShadowDepth - 24) / (PageWidth * ScreenDpi) * 100.0);
}

void TRvRenderPreview::ZoomPage()
{
    // Uses the smaller of the width and height fits so the whole page is visible.
    if (PageWidth > 0 && PageHeight > 0)
        SetZoom(std::min((ViewWidth - 2 * ShadowDepth - 24) / (PageWidth * ScreenDpi),
                         (ViewHeight - 2 * ShadowDepth - 24) / (PageHeight * ScreenDpi)) *
                100.0);
}

// ---- preview window ----

TRsPreviewForm::TRsPreviewForm(QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("打印预览"));
    resize(815, 521);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ToolBar = new QToolBar(this);
    layout->addWidget(ToolBar);

    // Creates an action with a caption, a hint and shortcuts that work anywhere in this window.
    // Adding it to the form itself keeps the shortcuts working whether or not the toolbar has
    // focus.
    auto action = [this](const char *caption, const char *hint, QList<QKeySequence> keys) {
        auto *a = new QAction(QString::fromUtf8(caption), this);
        a->setToolTip(QString::fromUtf8(hint));
        a->setStatusTip(QString::fromUtf8(hint));
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        return a;
    };
    actnFile_Print = action("打印(&P)...", "打印报表", {QKeySequence(Qt::ALT | Qt::Key_P)});
    actnFile_Options = action("页面设置", "页面设置", {QKeySequence(Qt::ALT | Qt::Key_O)});
    actnFile_Custom = action("显示列", "用户自定义显示列", {QKeySequence(Qt::ALT | Qt::Key_T)});
    actnPage_First = action("第一页", "第一页", {QKeySequence(Qt::ALT | Qt::Key_Home)});
    actnPage_Previous = action("上一页", "上一页", {QKeySequence(Qt::ALT | Qt::Key_PageUp)});
    actnPage_Next = action("下一页", "下一页", {QKeySequence(Qt::ALT | Qt::Key_PageDown)});
    actnPage_Last = action("最后一页", "最后一页", {QKeySequence(Qt::ALT | Qt::Key_End)});
    actnZoom_out = action("缩小", "查看缩小(-)",
                          {QKeySequence(), QKeySequence(Qt::ALT | Qt::Key_Plus)});
    actnZoom_In = action("放大", "查看放大(+)", {});
    actnZoom_PageWidth = action("页宽", "调整至页宽", {QKeySequence(Qt::ALT | Qt::Key_W)});
    actnZoom_Page = action("整页", "调整至整页", {QKeySequence(Qt::ALT | Qt::Key_F)});
    actnFile_Exit = action("关闭(&C)", "关闭打印预览", {QKeySequence(Qt::ALT | Qt::Key_C)});
    actnHelp_About = action("关于", "关于", {});

    ToolBar->addAction(actnFile_Print);
    ToolBar->addSeparator();
    ToolBar->addAction(actnFile_Options);
    ToolBar->addAction(actnFile_Custom);
    ToolBar->addSeparator();
    ToolBar->addAction(actnPage_First);
    ToolBar->addAction(actnPage_Previous);
    auto *pageLabel = new QLabel(QStringLiteral(" 页面(&A) "));
    edt_page = new QLineEdit(QStringLiteral("1"));
    edt_page->setMaxLength(4);
    edt_page->setFixedWidth(44);
    pageLabel->setBuddy(edt_page);
    ToolBar->addWidget(pageLabel);
    ToolBar->addWidget(edt_page);
    // The page label's text and width are replaced on the first page change.
    lbl_Page = new QLabel(QStringLiteral("共 300页"));
    ToolBar->addWidget(lbl_Page);
    ToolBar->addAction(actnPage_Next);
    ToolBar->addAction(actnPage_Last);
    ToolBar->addSeparator();
    ToolBar->addAction(actnZoom_out);
    ToolBar->addAction(actnZoom_In);
    cmb_zoom = new QLineEdit;
    // The zoom field only displays the percentage and accepts no input.
    cmb_zoom->setEnabled(false);
    cmb_zoom->setFixedWidth(44);
    cmb_zoom->setMaxLength(10);
    ToolBar->addWidget(cmb_zoom);
    ToolBar->addWidget(new QLabel(QStringLiteral("%")));
    ToolBar->addAction(actnZoom_PageWidth);
    ToolBar->addAction(actnZoom_Page);
    ToolBar->addSeparator();
    panelCopies = new QWidget;
    auto *pc = new QHBoxLayout(panelCopies);
    pc->setContentsMargins(4, 0, 4, 0);
    auto *copiesLabel = new QLabel(QStringLiteral("打印份数(&S)"));
    edt_copies = new QLineEdit(QStringLiteral("1"));
    edt_copies->setMaxLength(3);
    edt_copies->setFixedWidth(36);
    copiesLabel->setBuddy(edt_copies);
    pc->addWidget(copiesLabel);
    pc->addWidget(edt_copies);
    panelCopies->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    ToolBar->addWidget(panelCopies);
    ToolBar->addAction(actnFile_Exit);

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setBackgroundRole(QPalette::Dark);
    ScrollBox1->setStyleSheet(QStringLiteral("QScrollArea { background: grey; }"));
    ScrollBox1->setAlignment(Qt::AlignCenter);
    PageView = new QLabel;
    PageView->setAlignment(Qt::AlignCenter);
    ScrollBox1->setWidget(PageView);
    ScrollBox1->setWidgetResizable(false);
    layout->addWidget(ScrollBox1, 1);
    sbarMain = new QStatusBar(this);
    sbarMain->setSizeGripEnabled(false);
    layout->addWidget(sbarMain);

    // The renderers.
    NDRPreview = new TRvRenderPreview;
    NDRPreview->OnPageChange = [this] { NDRPreviewPageChange(); };
    NDRPreview->OnZoomChange = [this] { NDRPreviewZoomChange(); };
    NDRPreview->ShadowDepth = 2;
    NDRPreview->ZoomFactor = 100;
    NDRPrinter = new TRvPrinter(&RPDev());

    // Wraps a renderer navigation or zoom call so that the page is shown again and the buttons
    // updated. An exception is logged instead of leaving the slot.
    auto pageAction = [this](QAction *a, void (TRvRenderPreview::*f)()) {
        connect(a, &QAction::triggered, this, [this, f] {
            try {
                (NDRPreview->*f)();
                showPage();
            } catch (const std::exception &e) {
                notify(NoticeKind::Logged, std::string("preview: ") + e.what());
            }
            SetButtonState();
        });
    };
    pageAction(actnPage_First, &TRvRenderPreview::FirstPageShow);
    pageAction(actnPage_Previous, &TRvRenderPreview::PrevPage);
    pageAction(actnPage_Next, &TRvRenderPreview::NextPage);
    pageAction(actnPage_Last, &TRvRenderPreview::LastPageShow);
    pageAction(actnZoom_In, &TRvRenderPreview::ZoomIn);
    pageAction(actnZoom_out, &TRvRenderPreview::ZoomOut);
    pageAction(actnZoom_PageWidth, &TRvRenderPreview::ZoomPageWidth);
    pageAction(actnZoom_Page, &TRvRenderPreview::ZoomPage);
    connect(actnFile_Exit, &QAction::triggered, this, &QDialog::close);
    connect(actnFile_Print, &QAction::triggered, this, [this] { actnFile_PrintExecute(); });
    connect(actnFile_Options, &QAction::triggered, this, [this] { actnFile_OptionsExecute(); });
    connect(actnFile_Custom, &QAction::triggered, this, [this] { actnFile_CustomExecute(); });

    // Key, focus and wheel events from the edit fields, scroll area and page view pass through
    // eventFilter, so the preview keys work whichever child has focus.
    for (QObject *o :
         {static_cast<QObject *>(edt_page), static_cast<QObject *>(edt_copies),
          static_cast<QObject *>(ScrollBox1), static_cast<QObject *>(ScrollBox1->viewport()),
          static_cast<QObject *>(PageView)})
        o->installEventFilter(this);
    ScrollBox1->setFocusPolicy(Qt::StrongFocus);
}

TRsPreviewForm::~TRsPreviewForm()
{
    delete NDRPreview;
    delete NDRPrinter;
}

// Shows the file named by OutputFileName when it opens, read fully into a buffer the form owns,
// and otherwise the caller's PageStream. If that file cannot be opened, the previously shown
// stream stays. The page count is zeroed so RenderPage does not clamp before the first page sets
// it. The copies field then takes the copy count from the setup configuration when that is valid.
void TRsPreviewForm::InitFromRPSystem()
{
    if (!OutputFileName.empty()) {
        auto file = std::make_unique<QFile>(QString::fromStdString(OutputFileName));
        if (file->open(QIODevice::ReadOnly)) {
            m_ownedBytes = file->readAll();
            m_ownedStream = std::make_unique<QBuffer>(&m_ownedBytes);
            m_ownedStream->open(QIODevice::ReadOnly);
            m_shown = m_ownedStream.get();
        }
    } else {
        m_shown = PageStream;
    }
    NDRPreview->Stream = m_shown;
    NDRPreview->Pages = 0;
    NDRPreview->RenderPage(1);
    NDRPreviewZoomChange();
    if (Job) {
        TPrintConfig c;
        std::string err;
        if (GetSetupConfig(Job->SetupFile, Job->ConfigFile, c, err) && c.Valid)
            edt_copies->setText(QString::number(c.Copies));
    }
}

void TRsPreviewForm::showPage()
{
    PageView->setPixmap(QPixmap::fromImage(NDRPreview->PageImage()));
    // The label is made larger than the image by the shadow depth on each axis.
    PageView->resize(NDRPreview->PageImage().size() +
                     QSize(NDRPreview->ShadowDepth, NDRPreview->ShadowDepth));
}

void TRsPreviewForm::SetButtonState()
{
    const int page = NDRPreview->CurrentPage;
    const int pages = NDRPreview->Pages;
    actnFile_Print->setEnabled(true);
    actnFile_Options->setEnabled(true);
    actnZoom_PageWidth->setEnabled(true);
    actnZoom_Page->setEnabled(true);
    actnFile_Custom->setEnabled(HasCustomCols);
    actnPage_First->setEnabled(page > 1);
    actnPage_Previous->setEnabled(page > 1);
    actnPage_Next->setEnabled(page < pages);
    actnPage_Last->setEnabled(page < pages);
    actnZoom_out->setEnabled(NDRPreview->ZoomFactor > 10);
    actnZoom_In->setEnabled(NDRPreview->ZoomFactor < 200);
}

void TRsPreviewForm::AfterPreviewPrintEvent(TRvPrinter &printer)
{
    if (AfterPrint)
        AfterPrint(printer);
}

void TRsPreviewForm::NDRPreviewPageChange()
{
    edt_page->setText(QString::number(NDRPreview->CurrentPage));
    lbl_Page->setText(QStringLiteral("共 %1页").arg(NDRPreview->Pages));
    // The label is resized to fit its new text plus 8 pixels.
    lbl_Page->setFixedWidth(lbl_Page->fontMetrics().horizontalAdvance(lbl_Page->text()) + 8);
    sbarMain->showMessage(QStringLiteral(" 第 %1 页/总共 %2 页        当前缩放: %3%")
                              .arg(NDRPreview->CurrentPage)
                              .arg(NDRPreview->Pages)
                              .arg(std::lround(NDRPreview->ZoomFactor)));
}

void TRsPreviewForm::NDRPreviewZoomChange()
{
    cmb_zoom->setText(QString::number(std::lround(NDRPreview->ZoomFactor)).left(10));
    // A zoom change re-renders only after a page has been shown.
    if (NDRPreview->CurrentPage > 0) {
        NDRPreview->RenderPage(NDRPreview->CurrentPage);
        showPage();
    }
}

// Commits the page field. An empty field goes to page 1, text that is not a number is ignored, and
// an out-of-range number is clamped by RenderPage, whose page-change callback writes the clamped
// number back.
void TRsPreviewForm::edt_pageExit()
{
    const QString t = edt_page->text().trimmed();
    if (t.isEmpty()) {
        edt_page->setText(QStringLiteral("1"));
        if (NDRPreview->CurrentPage != 1) {
            NDRPreview->RenderPage(1);
            showPage();
        }
        SetButtonState();
        return;
    }
    bool ok = false;
    const int n = t.toInt(&ok);
    if (ok && n != NDRPreview->CurrentPage) {
        NDRPreview->RenderPage(n);
        showPage();
        SetButtonState();
    }
}

void TRsPreviewForm::edt_copiesExit()
{
    const QString t = edt_copies->text().trimmed();
    // Non-numeric text reads as 0, so it is replaced by 1 as well.
    if (t.isEmpty() || t.toInt() == 0)
        edt_copies->setText(QStringLiteral("1"));
}

void TRsPreviewForm::selectTexts()
{
    edt_page->selectAll();
    cmb_zoom->selectAll();
    edt_copies->selectAll();
}

// Handles character keys. It returns true when the key is used or refused and false when the
// focused control should receive it. Escape or a lowercase 'x' closes the form, digits, '.', Enter
// and backspace go to the control, and letters outside the listed commands are swallowed. For
// example, 'n' shows the next page and then selects every field's text.
bool TRsPreviewForm::formKeyPress(QKeyEvent *e)
{
    const QString t = e->text();
    if (e->key() == Qt::Key_Escape || t == QLatin1String("x")) {
        actnFile_Exit->trigger();
        return true;
    }
    if (t.isEmpty() || e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab)
        return false;
    const QChar c = t.at(0);
    static const QString allowed = QStringLiteral("eEbBwWfFnNpP+-=01234567890.");
    const bool cr = c == QLatin1Char('\r') || c == QLatin1Char('\n');
    const bool bs = c == QChar(8);
    if (!allowed.contains(c) && !cr && !bs)
        return true; // refused
    if (c.isDigit() || c == QLatin1Char('.') || cr || bs)
        return false; // for the focused control
    switch (c.toLatin1()) {
    case '+':
    case '=': NDRPreview->ZoomIn(); break;
    case '-': NDRPreview->ZoomOut(); break;
    case 'B':
    case 'b': NDRPreview->FirstPageShow(); break;
    case 'E':
    case 'e': NDRPreview->LastPageShow(); break;
    case 'F':
    case 'f': NDRPreview->ZoomPage(); break;
    case 'W':
    case 'w': NDRPreview->ZoomPageWidth(); break;
    case 'N':
    case 'n': NDRPreview->NextPage(); break;
    case 'P':
    case 'p': NDRPreview->PrevPage(); break;
    default: break;
    }
    showPage();
    SetButtonState();
    selectTexts();
    return true;
}

// Handles navigation keys with no modifier or with Ctrl only, ignoring the keypad flag. Paging
// past the top or bottom of the view moves to the neighbouring page: PageUp at the top shows the
// previous page scrolled to its bottom, and PageDown at the bottom shows the next page from its
// top. Up and Down cross pages only with Ctrl.
bool TRsPreviewForm::formKeyDown(QKeyEvent *e)
{
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = mods == Qt::ControlModifier;
    const bool vertical = mods == Qt::NoModifier || ctrl;
    QScrollBar *v = ScrollBox1->verticalScrollBar();
    QScrollBar *h = ScrollBox1->horizontalScrollBar();
    const int boxH = ScrollBox1->viewport()->height();
    const int boxW = ScrollBox1->viewport()->width();
    auto go = [this](int page, bool bottom) {
        NDRPreview->RenderPage(page);
        showPage();
        ScrollBox1->verticalScrollBar()->setValue(
            bottom ? ScrollBox1->verticalScrollBar()->maximum() : 0);
        SetButtonState();
    };
    switch (e->key()) {
    case Qt::Key_PageUp:
        if (!vertical)
            return false;
        if (v->value() == 0 && NDRPreview->CurrentPage > 1)
            go(NDRPreview->CurrentPage - 1, true);
        else
            v->setValue(std::max(0, v->value() - boxH));
        return true;
    case Qt::Key_PageDown:
        if (!vertical)
            return false;
        if (v->value() >= v->maximum()) {
            if (NDRPreview->CurrentPage < NDRPreview->Pages)
                go(NDRPreview->CurrentPage + 1, false);
            else
                v->setValue(v->maximum());
        } else {
            v->setValue(v->value() + boxH);
        }
        return true;
    case Qt::Key_Home:
        if (!vertical)
            return false;
        v->setValue(0);
        return true;
    case Qt::Key_End:
        if (!vertical)
            return false;
        v->setValue(v->maximum());
        return true;
    case Qt::Key_Up:
        if (!vertical)
            return false;
        if (v->value() == 0 && ctrl && NDRPreview->CurrentPage > 1)
            go(NDRPreview->CurrentPage - 1, true);
        else
            v->setValue(std::max(0, v->value() - v->singleStep()));
        return true;
    case Qt::Key_Down: {
        if (!vertical)
            return false;
        const int before = v->value();
        v->setValue(std::min(v->maximum(), before + v->singleStep()));
        // Moving less than one step means the view was already at its bottom.
        if (ctrl && v->value() - before < v->singleStep() &&
            NDRPreview->CurrentPage < NDRPreview->Pages)
            go(NDRPreview->CurrentPage + 1, false);
        return true;
    }
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const int sign = e->key() == Qt::Key_Left ? -1 : 1;
        // Ctrl moves one step sideways and Ctrl+Shift moves one viewport width. Plain Left and
        // Right are consumed without scrolling.
        if (ctrl)
            h->setValue(std::clamp(h->value() + sign * h->singleStep(), 0, h->maximum()));
        else if (mods == (Qt::ShiftModifier | Qt::ControlModifier))
            h->setValue(std::clamp(h->value() + sign * boxW, 0, h->maximum()));
        return true;
    }
    default: return false;
    }
}

bool TRsPreviewForm::eventFilter(QObject *watched, QEvent *event)
{
    try {
        if (event->type() == QEvent::KeyPress) {
            auto *e = static_cast<QKeyEvent *>(event);
            // Alt combinations go to the default handling so the actions' Alt shortcuts still
            // fire.
            if (e->modifiers() & Qt::AltModifier)
                return QDialog::eventFilter(watched, event);
            if (formKeyDown(e) || formKeyPress(e))
                return true;
            const QString t = e->text();
            const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
            if (watched == edt_page) {
                // A page number has no decimal point, and Enter commits the number and selects it
                // for the next entry.
                if (t == QLatin1String("."))
                    return true;
                if (enter) {
                    edt_pageExit();
                    edt_page->selectAll();
                    return true;
                }
            } else if (watched == edt_copies) {
                if (enter) {
                    edt_copiesExit();
                    return true;
                }
                if (e->key() == Qt::Key_Backspace)
                    return false;
                // A digit is accepted unless it is a '0' that would replace the whole text, so the
                // copy count cannot become 0 by typing. Keys other than digits, backspace, Enter
                // and Tab are swallowed.
                if (t.size() == 1 && t.at(0).isDigit()) {
                    const bool whole = edt_copies->hasSelectedText() &&
                                       edt_copies->selectedText() == edt_copies->text();
                    return t == QLatin1String("0") && whole;
                }
                if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab)
                    return false;
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            if (watched == edt_page)
                edt_pageExit();
            else if (watched == edt_copies)
                edt_copiesExit();
        } else if (event->type() == QEvent::Wheel && watched == ScrollBox1->viewport()) {
            auto *w = static_cast<QWheelEvent *>(event);
            QScrollBar *v = ScrollBox1->verticalScrollBar();
            // Each wheel event scrolls one step in its direction, whatever its size.
            v->triggerAction(w->angleDelta().y() < 0 ? QAbstractSlider::SliderSingleStepAdd
                                                     : QAbstractSlider::SliderSingleStepSub);
            return true;
        }
    } catch (const std::exception &e) {
        notify(NoticeKind::Logged, std::string("preview: ") + e.what());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TRsPreviewForm::keyPressEvent(QKeyEvent *event)
{
    try {
        if (formKeyDown(event) || formKeyPress(event))
            return;
    } catch (const std::exception &e) {
        notify(NoticeKind::Logged, std::string("preview: ") + e.what());
        return;
    }
    QDialog::keyPressEvent(event);
}

void TRsPreviewForm::closeEvent(QCloseEvent *event)
{
    // A psPreviewSetup status survives the close; any other status is reset.
    if (Global_Print_Status != psPreviewSetup)
        Global_Print_Status = psNone;
    QDialog::closeEvent(event);
}

void TRsPreviewForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The view size is stored before the first fit, which needs it.
    NDRPreview->ViewWidth = ScrollBox1->viewport()->width();
    NDRPreview->ViewHeight = ScrollBox1->viewport()->height();
    // The page opens with its whole width in view.
    if (!m_opened && NDRPreview->CurrentPage > 0) {
        m_opened = true;
        if (PageView->width() > NDRPreview->ViewWidth)
            NDRPreview->ZoomPageWidth();
    }
    SetButtonState();
}

void TRsPreviewForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Only the stored view size changes here; the current zoom is kept until the next fit.
    NDRPreview->ViewWidth = ScrollBox1->viewport()->width();
    NDRPreview->ViewHeight = ScrollBox1->viewport()->height();
}

// Checks the printer named by the device, or by the setup file's DriverName when the device names
// none, before asking for output. A cancelled output request returns silently. The copies field is
// used when it holds a number, otherwise the printer's own copy count. The setup file's page range
// applies as in GeneratePrint, except that without a range the count is the number of previewed
// pages.
void TRsPreviewForm::actnFile_PrintExecute()
{
    try {
        TPrintConfig c;
        std::string err;
        if (Job)
            GetSetupConfig(Job->SetupFile, Job->ConfigFile, c, err);
        std::string name = RPDev().deviceName();
        if (name.empty())
            name = c.DriverName;
        std::string msg;
        if (!CheckPrinterStatus(name, msg)) {
            tell(this, msg);
            return;
        }
        if (Job)
            RPDev().setTitle(Job->Title);
        if (!RPDev().prepareOutput(this))
            return;
        NDRPrinter->Device = &RPDev();
        int first = 1, last = 9999, count = NDRPreview->Pages;
        if (c.Valid && c.RangeType != 0) {
            first = c.RangeBegin;
            last = c.RangeEnd;
            count = c.RangeEnd - c.RangeBegin + 1;
        }
        bool ok = false;
        const int copies = edt_copies->text().trimmed().toInt(&ok);
        QIODevice *stream = m_shown ? m_shown : PageStream;
        if (stream)
            PrintStream(*NDRPrinter, *stream, first, last, count, ok ? copies : NDRPrinter->Copies);
        AfterPreviewPrintEvent(*NDRPrinter);
        NDRPrinter->InputStream = nullptr;
    } catch (const std::exception &e) {
        notify(NoticeKind::Logged, std::string("preview print: ") + e.what());
        tell(this, std::string("报表打印时出错!\n") + e.what());
    }
    SetButtonState();
}

// Opens the setup dialog on the given page with the current page count, copies and scale. Only an
// answer of "0" leads to a rebuild; a failure is shown to the user and any other answer leaves the
// preview unchanged. The rebuild copies the job's new page stream into the form's own buffer and
// shows page 1 at 100 percent.
void TRsPreviewForm::setupAgain(int page)
{
    if (!Job || Job->ConfigFile.empty())
        return;
    try {
        TPrintConfig c;
        std::string answer;
        const int scale = Writer ? static_cast<int>(std::lround(Writer->scale)) : 100;
        const bool ok = GenerateSetup(Job->SetupFile, Job->ConfigFile, NDRPreview->Pages,
                                      edt_copies->text().toInt(), scale, true, c, answer, page,
                                      this);
        if (!ok) {
            tell(this, answer.empty() ? "页面设置失败!" : answer);
            return;
        }
        if (answer != "0")
            return;
        if (c.Valid)
            edt_copies->setText(QString::number(c.Copies));
        std::string err;
        // The caller's parameters are kept in the job and applied again by the rebuild.
        if (!Job->InitReport(err) || !Job->ExecuteReport(err)) {
            notify(NoticeKind::Logged, "preview setup: " + err);
            tell(this, err.empty() ? "报表预览时出错!" : err);
            return;
        }
        m_ownedBytes = Job->PageStream;
        m_ownedStream = std::make_unique<QBuffer>(&m_ownedBytes);
        m_ownedStream->open(QIODevice::ReadOnly);
        m_shown = m_ownedStream.get();
        NDRPreview->Stream = m_shown;
        NDRPreview->Pages = 0;
        NDRPreview->ZoomFactor = 100;
        NDRPreview->RenderPage(1);
        NDRPreviewZoomChange();
        showPage();
    } catch (const std::exception &e) {
        notify(NoticeKind::Logged, std::string("preview setup: ") + e.what());
        tell(this, e.what());
    }
    SetButtonState();
}

void TRsPreviewForm::actnFile_OptionsExecute()
{
    // Opens the setup dialog on its first page, index 0.
    setupAgain(0);
}

void TRsPreviewForm::actnFile_CustomExecute()
{
    // Opens the setup dialog on the page with index 1.
    setupAgain(1);
}

} // namespace qelv::pressa
