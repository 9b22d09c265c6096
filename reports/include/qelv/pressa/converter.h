#pragma once

// Replay of a page stream (pagestream.h) onto a renderer: reads the stream record by record,
// keeps the drawing state, expands macros and report variables in texts, prints formatted text
// piece by piece and walks page ranges. Every length, position and size in the stream is checked
// against the stream, so a damaged or hostile stream ends with an error, never with a hang or a
// read outside it.

#include "qelv/pressa/fonts.h"
#include "qelv/pressa/global.h"
#include "qelv/pressa/pagestream.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;

namespace qelv::pressa {

class TRPRender;

// Texts of the replay's errors.
QELV_PRESSA_EXPORT extern const char *const kErrStreamRead;   // the stream ends early
QELV_PRESSA_EXPORT extern const char *const kErrHeaderCode;   // "... [%d] ..."
QELV_PRESSA_EXPORT extern const char *const kErrPageCode;     // page header without its code
QELV_PRESSA_EXPORT extern const char *const kErrRecordCode;   // "... [%d] ..."
QELV_PRESSA_EXPORT extern const char *const kErrPageCycle;    // page links loop
QELV_PRESSA_EXPORT extern const char *const kErrVariableLoop; // "... [%s] ..."
QELV_PRESSA_EXPORT extern const char *const kErrGraphicKind;  // "... [%d] ..."

// Font data the renderer draws with.
struct TFontData
{
    std::string Name = "Arial"; // at most 60 characters
    std::uint32_t Colour = kBlack;
    int Pitch = 0;
    double Height = 10.0 / 72.0; // inches, em height
    int Size = 10;               // points
    bool Bold = false;
    bool Underline = false;
    bool Italic = false;
    bool StrikeOut = false;
    bool Subscript = false;
    bool Superscript = false;
    int Rotation = 0; // degrees
    int Align = 0;
    int Charset = 1;
    double Ascent = 0.0;
    double Descent = 0.0;
    double LineHeight = 0.0;

    // The font for measuring.
    FontSpec fontSpec() const;
};

struct TRpPen
{
    std::uint32_t Colour = kBlack;
    int Mode = 0;
    int Style = kPenSolid;
    int Width = 1; // pixels
};

struct TRpBrush
{
    std::uint32_t Colour = kWhite;
    int Style = kBrushSolid;
    QImage Bitmap; // null when the brush has none
};

// A graphic read from the stream: bitmap (1), metafile (2) or icon (3).
struct TRpGraphic
{
    int Kind = 0;
    QImage Image; // null when it cannot be shown here (metafiles, undecodable data)
};

class QELV_PRESSA_EXPORT TRpConverter
{
public:
    TRpConverter(QIODevice &stream, TRPRender &renderer);
    virtual ~TRpConverter();
    TRpConverter(const TRpConverter &) = delete;
    TRpConverter &operator=(const TRpConverter &) = delete;

    virtual TRpGraphic CreateGraphic(int kind);
    virtual void LoadGraphic(TRpGraphic &graphic, const QByteArray &body);
    virtual std::string GetDeviceName() const;
    virtual std::string GetDriverName() const;
    virtual std::string GetPort() const;

    // Replays the stream: page 0 the renderer's page range, page n > 0 that page alone. The
    // second argument has no effect. Throws ReportError; DocEnd is called in every case.
    virtual void Generate(int page, bool flag = false);

    // Width of a text with formatting codes, in inches, measured piece by piece.
    double RPTFTextWidth(std::string_view text);

    // State of the pass, read by renderers and tests.
    int FileVersion = 0;
    std::string Title;
    StreamHeader Header;
    int PageNumber = 0;
    int PageCount = 0;
    int FirstPage = 0;
    int LastPage = 0;
    qint64 CurrentPagePos = 0;
    qint64 PrevPagePos = 0;
    qint64 NextPagePos = 0;
    TFontData FontData;
    TRpPen Pen;
    TRpBrush Brush;
    double CurrentX = 0.0;
    double CurrentY = 0.0;
    qint64 RenderStart = 0; // milliseconds since the epoch

    // Variables of the pass (names compared without regard to letter case).
    std::string variable(std::string_view name) const;

private:
    class Reader;
    void readHeader();
    void gotoPage(int page);
    void processPage();
    void processRecord(std::uint8_t code);
    std::string readString();
    std::string processString(std::string s);
    std::string convertMacro(int number) const;
    std::string readVariableValue();
    TRpGraphic readGraphic(int recordCode, bool brushBitmap);
    QByteArray readGraphicBody();
    QRect readRect();
    void readPoints(std::vector<QPointF> &points);
    void fontChanged();
    void printCoded(std::string_view text, double x, double y, char align);
    void printCodedBlock(std::string_view text, double x, double y, double width);
    void applyCodes(std::string_view codes);
    bool outputValid() const;

    QIODevice &m_stream;
    TRPRender &m_render;
    Reader *m_in;
    qint64 m_firstPagePos = 0;
    std::map<std::string, std::string> m_variables; // keys upper-cased
};

} // namespace qelv::pressa
