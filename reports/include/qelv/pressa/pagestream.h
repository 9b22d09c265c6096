#pragma once

// The page stream: every page of a report run recorded as drawing records, replayed later by
// TRpConverter onto a renderer. Little-endian; "single" is a 4-byte IEEE float, "smallint" a
// signed 16-bit and "longint" a signed 32-bit integer; positions and sizes in inches.
//
// TRvNDRWriter writes header version "Z" with the newest field set, links every page to its
// neighbours and writes the page count at the end, so the device it writes to must be seekable.

#include "qelv/pressa/fonts.h"
#include "qelv/pressa/global.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class QIODevice;

namespace qelv::pressa {

namespace rec {
enum Code : std::uint8_t {
    Arc = 1,
    BrushCopy = 2,
    Chord = 3,
    CopyRect = 4,
    Draw = 5,
    FocusRect = 6,
    Ellipse = 7,
    FillRect = 8,
    FloodFill = 9,
    FrameRect = 10,
    LineTo = 11,
    MoveTo = 12,
    Pie = 13,
    Polygon = 14,
    PolyLine = 15,
    Bitmap = 16,
    BitmapRect = 17,
    Rectangle = 18,
    Rectangle2 = 19,
    RoundRect = 20,
    StretchDraw = 21,
    TextRect = 22,
    CenterText = 23,
    LeftText = 24,
    RightText = 25,
    TextBkMode = 26,
    BkColor = 27,
    ScaleX = 28,
    ScaleY = 29,
    RawData = 30,
    RawDataBlock = 31,
    Justified = 32,
    Justified2 = 33,
    TransparentBitmaps = 34,
    FrameMode = 35,
    Image = 36,
    Variable = 37,
    Brush = 40,
    BrushColor = 41,
    BrushStyle = 42,
    BrushBitmap = 43,
    Font = 50,
    FontName = 51,
    FontColor = 52,
    FontPitch = 53,
    FontHeight = 54,
    FontBold = 55,
    FontUnderline = 56,
    FontItalic = 57,
    FontStrikeOut = 58,
    FontSuperscript = 59,
    FontSubscript = 60,
    FontRotation = 61,
    FontAlign = 62,
    FontCharset = 63,
    Pen = 70,
    PenColor = 71,
    PenMode = 72,
    PenStyle = 73,
    PenWidth = 74,
    PageHeader = 80, // "P"
    EndPage = 82,
    LineMetrics = 83,
    AllowPreviewOnly = 84,
    AllowPrinterOnly = 85,
    AllowAll = 86,
    Orientation = 87,
    Bin = 88,
};
} // namespace rec

// Macro numbers inside texts: byte 253, "$RPCM" and two digits.
enum Macro : int {
    kMacroFirstPage = 8,
    kMacroLastPage = 9,
    kMacroPageCount = 10,
    kMacroCurrentPage = 11,
};

constexpr char kMarker = '\xFD';        // 253
constexpr char kVariableOpen = '\xFC';  // 252
constexpr char kVariableClose = '\xFB'; // 251

// The marker of a macro ("\xFD$RPCM10").
QELV_PRESSA_EXPORT std::string macroText(int number);
// The marker of a report variable.
QELV_PRESSA_EXPORT std::string variableText(std::string_view name);

// Stream versions: "Q" 1101, "Y" 2009, "Z" followed by the number.
constexpr int kVersionQ = 1101;
constexpr int kVersionY = 2009;
constexpr int kStreamVersion = 2018;

// Pen styles, brush styles and frame modes as the stream carries them.
enum PenStyle : int {
    kPenSolid = 0,
    kPenDash,
    kPenDot,
    kPenDashDot,
    kPenDashDotDot,
    kPenClear,
    kPenInsideFrame
};
enum BrushStyle : int {
    kBrushSolid = 0,
    kBrushClear,
    kBrushHorizontal,
    kBrushVertical,
    kBrushFDiagonal,
    kBrushBDiagonal,
    kBrushCross,
    kBrushDiagCross
};

struct StreamHeader
{
    std::string title;
    double pageWidth = 8.5; // inches
    double pageHeight = 11.0;
    double wasteLeft = 0.0; // unprintable margins
    double wasteRight = 0.0;
    double wasteTop = 0.0;
    double wasteBottom = 0.0;
    int orientation = 0; // 0 portrait, 1 landscape
    int bin = 0;
    int collate = 0;
    int duplex = 0;
    int copies = 1;
    int paperSize = 0;
    int paperWidth = 0; // tenths of a millimetre
    int paperLength = 0;
    std::string outputName;
};

class QELV_PRESSA_EXPORT TRvNDRWriter
{
public:
    TRvNDRWriter();
    ~TRvNDRWriter();
    TRvNDRWriter(const TRvNDRWriter &) = delete;
    TRvNDRWriter &operator=(const TRvNDRWriter &) = delete;

    // Settings of a run.
    StreamHeader header;
    double scale = 100.0; // percent, applied to every position, size and font height
    int firstPage = 1;    // pages of the report that are written
    int lastPage = 9999;
    std::string statusFormat; // "%p" is the page number
    std::function<void(const std::string &)> onStatus;

    // Starts writing to a seekable device, from its current position.
    void begin(QIODevice &device);
    // Writes the page count and the links; the device stays open.
    void end();
    bool active() const { return m_device != nullptr; }

    // A report page. Pages outside the range are laid out but not written.
    void beginPage(int reportPage, double width, double height);
    void endPage();
    bool writing() const { return m_writing; }
    int pagesWritten() const { return m_pages; }

    // Drawing, in report inches before scaling.
    void setFont(const FontSpec &font);
    void setPen(std::uint32_t colour, double widthInches, int style = kPenSolid);
    void setBrush(std::uint32_t colour, int style);
    void leftText(double x, double baseline, std::string_view text);
    void centerText(double x, double baseline, std::string_view text);
    void rightText(double x, double baseline, std::string_view text);
    void justifiedText(double x, double baseline, double width, std::string_view text);
    void line(double x1, double y1, double x2, double y2);
    void rectangle(double x1, double y1, double x2, double y2);
    void fillRect(double x1, double y1, double x2, double y2);

    // Low-level record writing, for stream builders.
    void code(std::uint8_t c);
    void byte(std::uint8_t b);
    void smallint(int v);
    void longint(std::int32_t v);
    void single(double v);
    void string(std::string_view s);

private:
    double sx(double v) const { return v * scale / 100.0; }
    void flush();
    void codedText(std::string_view text);

    QIODevice *m_device = nullptr;
    QByteArray m_buffer;
    qint64 m_base = 0;
    qint64 m_countPos = 0;
    qint64 m_lastPagePos = -1;
    int m_pages = 0;
    bool m_writing = false;
    bool m_inPage = false;
    // What the stream has in force, so unchanged settings are not written again.
    bool m_fontValid = false;
    FontSpec m_font;
    bool m_penValid = false;
    std::uint32_t m_penColour = 0;
    double m_penWidth = 0;
    int m_penStyle = 0;
    bool m_brushValid = false;
    std::uint32_t m_brushColour = 0;
    int m_brushStyle = 0;
};

} // namespace qelv::pressa
