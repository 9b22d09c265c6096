#pragma once

// Output of a configured report: running it into a page stream (with the status window
// "正在生成报表"), the preview window "打印预览", printing, and the printer checks with their
// status texts.

#include "qelv/pressa/global.h"
#include "qelv/pressa/render.h"

#include <QDialog>
#include <QImage>
#include <QWidget>

#include <functional>
#include <string>

class QAction;
class QBuffer;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStatusBar;
class QToolBar;
class QWidget;

namespace qelv::pressa {

class TRvReport;
class TRvNDRWriter;
class TRvProject;

enum TPrint_Status { psNone, psSetup, psPreview, psPreviewSetup, psPrint };

class TRvStatusForm;
class TRsPreviewForm;

QELV_PRESSA_EXPORT extern TRvStatusForm *RvStatusForm;
QELV_PRESSA_EXPORT extern TRsPreviewForm *RsPreviewForm;
QELV_PRESSA_EXPORT extern TPrint_Status Global_Print_Status;
QELV_PRESSA_EXPORT extern std::string Global_PrinterStatus;

QELV_PRESSA_EXPORT bool GeneratePreview(TRvReport &job);
// Runs the report into a new page stream (the job's PageStream) without a window.
QELV_PRESSA_EXPORT bool GeneratePreviewNoForm(TRvReport &job);
QELV_PRESSA_EXPORT bool GeneratePrint(TRvReport &job, std::string &err);
// Runs the job's report into its PageStream with the wait cursor and the status window, modal,
// naming each page as it is laid out; the windows repaint between two pages.
QELV_PRESSA_EXPORT void RunReportToStream(TRvReport &job);

QELV_PRESSA_EXPORT bool CheckPrinterExists();
QELV_PRESSA_EXPORT bool CheckPrinterStatus(const std::string &printerName, std::string &msg);
QELV_PRESSA_EXPORT std::string PrinterStatusText(unsigned status);

// Prints a page stream on a printer renderer: the given range, copies times with the device
// making one copy each time when copies is 2 or more. The wait cursor and the status window,
// modal, show meanwhile, naming each page printed; the windows repaint between two pages.
QELV_PRESSA_EXPORT void PrintStream(TRvPrinter &printer, QIODevice &stream, int firstPage,
                                    int lastPage, int pageCount, int copies);

class QELV_PRESSA_EXPORT TRvStatusForm : public QDialog
{
public:
    explicit TRvStatusForm(QWidget *parent = nullptr);
    QLabel *StatusLabel;
    QPushButton *CancelButton;

protected:
    void reject() override;
};

// Draws one page of a page stream into an image at the zoom, for the preview window.
class QELV_PRESSA_EXPORT TRvRenderPreview : public TRvRenderCanvas
{
public:
    TRvRenderPreview();
    ~TRvRenderPreview() override;

    QIODevice *Stream = nullptr;
    int CurrentPage = 0;
    int Pages = 0;
    double ZoomFactor = 100.0; // percent
    int ShadowDepth = 2;
    double ZoomInc = 10.0;
    double MarginPercent = 1.0;
    double ScreenDpi = 96.0;
    // The width and height of the view the page is fitted to, pixels.
    int ViewWidth = 800;
    int ViewHeight = 600;
    std::function<void()> OnPageChange;
    std::function<void()> OnZoomChange;

    const QImage &PageImage() const { return m_image; }

    void RenderPage(int page) override;
    void NextPage();
    void PrevPage();
    void FirstPageShow() { RenderPage(1); }
    void LastPageShow() { RenderPage(Pages); }
    void ZoomIn();
    void ZoomOut();
    void ZoomPageWidth();
    void ZoomPage();
    void SetZoom(double zoom);

    QPainter *GetCanvas() override;
    double GetXDPI() const override;
    double GetYDPI() const override;
    int XI2D(double x) const override;
    int YI2D(double y) const override;
    void PageBegin() override;
    void PageEnd() override;

private:
    QImage m_image;
    std::unique_ptr<QPainter> m_painter;
};

class QELV_PRESSA_EXPORT TRsPreviewForm : public QDialog
{
public:
    explicit TRsPreviewForm(QWidget *parent = nullptr);
    ~TRsPreviewForm() override;

    TRvReport *Job = nullptr;
    TRvNDRWriter *Writer = nullptr;
    TRvProject *Project = nullptr;
    std::string OutputFileName;
    QIODevice *PageStream = nullptr; // the stream given at creation
    std::function<void(TRvPrinter &)> AfterPrint;
    bool HasCustomCols = false;
    TRvRenderPreview *NDRPreview = nullptr;
    TRvPrinter *NDRPrinter = nullptr;

    void InitFromRPSystem();
    void SetButtonState();
    virtual void AfterPreviewPrintEvent(TRvPrinter &printer);
    void NDRPreviewPageChange();
    void NDRPreviewZoomChange();

    void actnFile_PrintExecute();
    void actnFile_OptionsExecute();
    void actnFile_CustomExecute();
    void edt_pageExit();
    void edt_copiesExit();

    QToolBar *ToolBar;
    QAction *actnFile_Print;
    QAction *actnFile_Options;
    QAction *actnFile_Custom;
    QAction *actnPage_First;
    QAction *actnPage_Previous;
    QAction *actnPage_Next;
    QAction *actnPage_Last;
    QAction *actnZoom_out;
    QAction *actnZoom_In;
    QAction *actnZoom_PageWidth;
    QAction *actnZoom_Page;
    QAction *actnFile_Exit;
    QAction *actnHelp_About;
    QLineEdit *edt_page;
    QLabel *lbl_Page;
    QLineEdit *cmb_zoom;
    QWidget *panelCopies;
    QLineEdit *edt_copies;
    QScrollArea *ScrollBox1;
    QLabel *PageView;
    QStatusBar *sbarMain;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool formKeyPress(QKeyEvent *event);
    bool formKeyDown(QKeyEvent *event);
    void setupAgain(int page);
    void showPage();
    void selectTexts();
    QIODevice *m_shown = nullptr; // what the preview renderer shows
    bool m_opened = false;        // the first showing has fitted the page
    std::unique_ptr<QBuffer> m_ownedStream;
    QByteArray m_ownedBytes;
};

} // namespace qelv::pressa
