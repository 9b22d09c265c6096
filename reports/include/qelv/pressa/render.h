#pragma once

// Renderers: what a page-stream replay draws on. TRPRender is the base with its registry of
// display names; TRPRenderStream writes text to an output stream; TRvRenderCanvas draws on a
// QPainter in device units; TRvPrinter draws on a PrinterDevice (device.h).
//
// Renderers run in the calling thread; the registry is a plain global list without locking.

#include "qelv/pressa/converter.h"
#include "qelv/pressa/global.h"

#include <QFont>
#include <QImage>
#include <QPen>
#include <QPointF>
#include <QPolygon>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QFile;
class QIODevice;
class QPainter;

namespace qelv::pressa {

class PrinterDevice;

// Destinations.
constexpr unsigned kDestPrinter = 0;
constexpr unsigned kDestPreview = 1;

class QELV_PRESSA_EXPORT TRPRender
{
public:
    TRPRender();
    virtual ~TRPRender();
    TRPRender(const TRPRender &) = delete;
    TRPRender &operator=(const TRPRender &) = delete;

    bool Active = true;
    const std::string &DisplayName() const { return m_displayName; }
    void SetDisplayName(const std::string &name);
    std::string FileExtension;

    unsigned AllowedDestinations = 31; // bit 0 printer, bit 1 preview
    double PageWidth = 0.0;            // from the page headers
    double PageHeight = 0.0;
    double PenWidth = 0.0; // inches
    int FrameMode = 0;
    int TextBkMode = 0;
    bool TransparentBitmaps = false;
    QIODevice *InputStream = nullptr;
    std::string InputFileName;
    bool Rendering = false;
    TRpConverter *Converter = nullptr; // of the running pass
    int FirstPage = 1;
    int LastPage = 9999; // 9999: to the end
    std::string OutputFileName;
    std::vector<std::string> ExtraMacroTexts; // macros 16 to 35
    // Turns the bytes of an image record into a picture; empty unless set.
    std::function<bool(const QByteArray &bytes, const std::string &type, QImage &image)>
        OnDecodeImage;

    virtual void SetBKColor(std::uint32_t colour);
    virtual void AllowPreviewOnly();
    virtual void AllowPrinterOnly();
    virtual void AllowAll();
    virtual unsigned Destination() const;
    virtual void Arc(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                     double y4);
    virtual void BrushChanged(const TRpBrush &brush);
    virtual void Chord(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                       double y4);
    virtual void CenterText(const std::string &text, double x, double y);
    virtual void Ellipse(double x1, double y1, double x2, double y2);
    virtual void FontChanged(const TFontData &font);
    virtual void LeftText(const std::string &text, double x, double y);
    virtual void LineTo(double x, double y);
    virtual void MoveTo(double x, double y);
    virtual void Pie(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                     double y4);
    virtual void PolyLine(const std::vector<QPointF> &points);
    virtual void Polygon(const std::vector<QPointF> &points);
    virtual void RightText(const std::string &text, double x, double y);
    virtual void PenChanged(const TRpPen &pen);
    virtual void PrintImageRect(double x1, double y1, double x2, double y2, const QByteArray &bytes,
                                const std::string &imageType);
    virtual void PrintBitmapRect(double x1, double y1, double x2, double y2, const QImage &bitmap);
    virtual void PrintBitmap(double x, double y, double scaleX, double scaleY, const QImage &bitmap);
    virtual void StretchDraw(const QRect &rect, const QImage &graphic);
    virtual void Draw(double x, double y, const QImage &graphic);
    virtual void PrintSpaces(const std::string &text, double x, double y, double width);
    virtual void Rectangle(double x1, double y1, double x2, double y2);
    virtual void FillRect(const QRect &rect);
    virtual void TextRect(const QRect &rect, double x, double y, const std::string &text);
    virtual void RoundRect(double x1, double y1, double x2, double y2, double cornerWidth,
                           double cornerHeight);
    virtual int CountSpaces(std::string_view text) const;
    virtual void GetFirstWord(std::string &text, std::string &word) const;
    virtual void GetSpaces(std::string &text, std::string &spaces) const;
    virtual void AdjustXY(double &x, double &y, double width) const;
    virtual void PrintRightWidth(double &x, double &y, double width, const std::string &text);
    virtual void SelectBin(const std::string &name);
    virtual void SelectBin(int number);
    virtual void PrintData(const std::string &bytes);
    virtual void PrintDataStream(QIODevice &stream, qint64 size);
    virtual void FrameRect(const QRect &rect);
    virtual void FloodFill(double x, double y, std::uint32_t colour, int fillStyle);
    virtual void BrushCopy(const QRect &dest, const QImage &bitmap, const QRect &source,
                           std::uint32_t colour);
    virtual void CopyRect(const QRect &dest, const QRect &source);
    virtual void DrawFocusRect(const QRect &rect);
    virtual void DocBegin();
    virtual void DocEnd();
    virtual void PageBegin();
    virtual void PageEnd();
    virtual double GetXDPI() const;
    virtual double GetYDPI() const;
    // Replays the stream (or, without one, the input file); nothing while a pass runs.
    virtual void Render(QIODevice *stream);
    void Render(const std::string &fileName);
    virtual void RenderPage(int page);
    virtual void PrintRender(QIODevice *stream, const std::string &outputFileName);
    virtual int XI2D(double x) const;
    virtual int YI2D(double y) const;

    bool GetOutputInvalid() const;
    static std::string StripRPTF(std::string_view text);

protected:
    // Closes an input file the renderer opened itself.
    void freeOwnedInput();

private:
    std::string m_displayName;
    bool m_registered = false;
    std::unique_ptr<QFile> m_ownedInput;
};

// The registry of renderers by display name.
QELV_PRESSA_EXPORT void RaveRegisterRender(const std::string &name, TRPRender *render);
QELV_PRESSA_EXPORT void RaveUnRegisterRender(const std::string &name, TRPRender *render);
// (display name, renderer) of every active renderer.
QELV_PRESSA_EXPORT void GetRenderList(std::vector<std::pair<std::string, TRPRender *>> &list);
// "name|extension|name|extension" of every active renderer (a file-dialog filter).
QELV_PRESSA_EXPORT std::string GetRenderFilter();

class QELV_PRESSA_EXPORT TRPRenderStream : public TRPRender
{
public:
    TRPRenderStream();
    ~TRPRenderStream() override;

    QIODevice *OutputStream = nullptr;
    void InitFileStream(const std::string &name); // throws ReportError
    virtual void FreeFileStream();
    void SetOutputStream(QIODevice *stream) { OutputStream = stream; }

    virtual void Print(std::string_view text);
    virtual void PrintF(const char *format, ...) __attribute__((format(printf, 2, 3)));
    virtual void PrintLn(std::string_view text);
    virtual void PrintLnF(const char *format, ...) __attribute__((format(printf, 2, 3)));

private:
    std::unique_ptr<QFile> m_file;
};

// Corners of a rectangle or ellipse after the frame rules, in device units: right and bottom
// exclusive, as the drawing treats them.
QELV_PRESSA_EXPORT QRect frameCorners(int x1, int y1, int x2, int y2, int penWidth, int penStyle,
                                      int frameMode);

class QELV_PRESSA_EXPORT TRvRenderCanvas : public TRPRenderStream
{
public:
    TRvRenderCanvas();
    ~TRvRenderCanvas() override;

    virtual QPainter *GetCanvas() = 0;
    // Width of a text in the current font, in inches.
    virtual double CanvasTextWidth(const std::string &text);

    void SetBKColor(std::uint32_t colour) override;
    void Arc(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
             double y4) override;
    void BrushChanged(const TRpBrush &brush) override;
    void Chord(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
               double y4) override;
    void CenterText(const std::string &text, double x, double y) override;
    void Ellipse(double x1, double y1, double x2, double y2) override;
    void FontChanged(const TFontData &font) override;
    void LeftText(const std::string &text, double x, double y) override;
    void LineTo(double x, double y) override;
    void MoveTo(double x, double y) override;
    void Pie(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
             double y4) override;
    void PolyLine(const std::vector<QPointF> &points) override;
    void Polygon(const std::vector<QPointF> &points) override;
    void RightText(const std::string &text, double x, double y) override;
    void PenChanged(const TRpPen &pen) override;
    void PrintBitmapRect(double x1, double y1, double x2, double y2, const QImage &bitmap) override;
    void PrintBitmap(double x, double y, double scaleX, double scaleY,
                     const QImage &bitmap) override;
    void StretchDraw(const QRect &rect, const QImage &graphic) override;
    void Draw(double x, double y, const QImage &graphic) override;
    void PrintSpaces(const std::string &text, double x, double y, double width) override;
    void Rectangle(double x1, double y1, double x2, double y2) override;
    void FillRect(const QRect &rect) override;
    void TextRect(const QRect &rect, double x, double y, const std::string &text) override;
    void RoundRect(double x1, double y1, double x2, double y2, double cornerWidth,
                   double cornerHeight) override;
    void PrintRightWidth(double &x, double &y, double width, const std::string &text) override;
    void FrameRect(const QRect &rect) override;
    void FloodFill(double x, double y, std::uint32_t colour, int fillStyle) override;
    void BrushCopy(const QRect &dest, const QImage &bitmap, const QRect &source,
                   std::uint32_t colour) override;
    void CopyRect(const QRect &dest, const QRect &source) override;
    void DrawFocusRect(const QRect &rect) override;
    void DocBegin() override;
    void DocEnd() override;
    void PageBegin() override;
    void PageEnd() override;
    // A canvas renderer draws only through its device.
    void PrintRender(QIODevice *stream, const std::string &outputFileName) override;

    // The painter settings of the last FontChanged and PenChanged, for tests.
    const QFont &currentFont() const { return m_font; }
    const QPen &currentPen() const { return m_pen; }

private:
    void text(const std::string &text, double x, double y, int align);
    void usePen();
    void useTextPen();
    // The canvas's painter when it has yet to take pen state `state` (which it is then marked
    // with); null without a canvas or when the painter has that state already.
    QPainter *painterFor(int state);
    // The box a frame between the two corners is drawn in, by the pen width and frame mode.
    QRectF frameBox(double x1, double y1, double x2, double y2);
    // The points in device pixels.
    QPolygon devicePolygon(const std::vector<QPointF> &points);
    void drawArc(int kind, double x1, double y1, double x2, double y2, double x3, double y3,
                 double x4, double y4);
    bool raster();

    QFont m_font;
    bool m_fontValid = false;
    int m_rotation = 0;
    std::uint32_t m_textColour = kBlack;
    QPen m_pen;
    int m_penStyle = kPenSolid;
    int m_penWidth = 1;
    QBrush m_brush;
    int m_brushStyle = kBrushSolid;
    std::uint32_t m_bkColour = kWhite;
    QPoint m_pos;
    int m_painterPen = 0; // 0 unknown, 1 line pen, 2 text pen
    QPainter *m_painter = nullptr;
    std::unique_ptr<struct WidthCache> m_widths;
};

class QELV_PRESSA_EXPORT TRvPrinter : public TRvRenderCanvas
{
public:
    explicit TRvPrinter(PrinterDevice *device = nullptr);
    ~TRvPrinter() override;

    PrinterDevice *Device = nullptr; // not owned
    int Copies = 1;
    int Pages = 0; // page count of the selection
    // After each page printed: its number in the stream and the stream's page count.
    std::function<void(int page, int pages)> OnPagePrinted;

    QPainter *GetCanvas() override;
    void DocBegin() override;
    void DocEnd() override;
    void PageBegin() override;
    void PageEnd() override;
    void SelectBin(const std::string &name) override;
    void SelectBin(int number) override;
    // Raw printer data cannot reach a device here: it is dropped.
    void PrintData(const std::string &bytes) override;
    void PrintDataStream(QIODevice &stream, qint64 size) override;
    double GetXDPI() const override;
    double GetYDPI() const override;
    int GetMaxCopies() const;
    int GetPages() const;

private:
    PrinterDevice &device() const;
    bool m_pageOpen = false;
};

} // namespace qelv::pressa
