#pragma once

// The memo text buffer: plain UTF-8 text with its formatting codes kept apart, broken into lines
// of a given width and printed through a TBaseReport. A line never ends inside a character.

#include "qelv/pressa/formatcodes.h"
#include "qelv/pressa/global.h"

#include <string>
#include <string_view>
#include <vector>

class QIODevice;
class QPlainTextEdit;
class QTextEdit;

namespace qelv::pressa {

// What the buffer measures and prints with: the report's cursor on a page, or a measuring fake.
// Widths of text are in device units, heights and positions in report units (inches).
class QELV_PRESSA_EXPORT TBaseReport
{
public:
    virtual ~TBaseReport();
    virtual double xu2d(double x) = 0;          // report units to device units, rounded
    virtual double xu2i(double x) = 0;          // report units to inches
    virtual double xdpi() = 0;                  // device units per inch, horizontally
    virtual void selectCodeFont() = 0;          // the font for measuring coded text
    virtual void selectCanvasFont() = 0;        // back to the plain font
    virtual codes::FormatState baseState() = 0; // formatting before any code
    virtual double simpleTextWidth(std::string_view text) = 0;
    virtual double codedTextWidth(std::string_view text) = 0;
    virtual double codedTextHeight(std::string_view line) = 0;
    virtual double lineHeight() = 0;
    virtual int lineHeightMethod() = 0; // 1: each line as high as its fonts
    virtual void newLine() = 0;
    virtual void softLine() = 0;
    virtual void setFontHeight(double height) = 0;
    virtual void adjustLine() = 0;
    virtual void printJustify(std::string_view text, double x, int justify, double margin,
                              double width) = 0;
    virtual void print(std::string_view text) = 0;
    virtual int tabStops() = 0; // stops linked from the first one
    virtual double lineStartPos() = 0;
    virtual double leftSection() = 0;
};

// One code item: its codes take effect before byte Offset of the plain text.
struct TRPTFItem
{
    std::string Code;
    int Offset = 0;
    friend bool operator==(const TRPTFItem &, const TRPTFItem &) = default;
};

class QELV_PRESSA_EXPORT TMemoBuf
{
public:
    static constexpr int GrowStep = 256;
    static constexpr int kMaxRun = 65520; // longest word, blank run and GetText result

    TMemoBuf();
    virtual ~TMemoBuf();
    TMemoBuf(const TMemoBuf &) = delete;
    TMemoBuf &operator=(const TMemoBuf &) = delete;

    TBaseReport *BaseReport = nullptr; // not owned
    double PrintStart = 0.0;
    double PrintEnd = 0.0;
    int Justify = codes::kLeft;

    // Storing text.
    void SetText(std::string_view text);
    void SetRTFText(std::string_view text);
    void SetData(const char *bytes, int count);
    void SetRTF(const char *bytes, int count);
    // A buffer (QBuffer) is read from its first byte for count bytes; any other device gives
    // count bytes from its position (count 0: to its end).
    void LoadFromStream(QIODevice &stream, qint64 count);
    void LoadFromFile(const std::string &fileName); // throws ReportError when it cannot be read
    void RTFLoadFromStream(QIODevice &stream, qint64 count);
    void RTFLoadFromFile(const std::string &fileName);
    void SetMemo(const QPlainTextEdit &memo);
    void SetRichEdit(const QTextEdit &richEdit);

    std::string GetText() const; // at most kMaxRun bytes
    void SaveToStream(QIODevice &stream) const;

    // Editing, codes shifted with the text.
    void Insert(int pos, std::string_view text);
    void Append(std::string_view text);
    void InsertMemoBuf(int pos, const TMemoBuf &other);
    void AppendMemoBuf(const TMemoBuf &other);
    void Delete(int pos, int count);

    void SetPos(int n);
    bool Empty() const;
    void Reset();
    void SetSize(int n);
    void SetMaxSize(int n);
    void SaveState();
    void RestoreState();
    void SaveBuffer();
    void RestoreBuffer();
    void FreeSaved();

    bool SearchFirst(std::string_view text, bool matchCase);
    bool SearchNext();
    void ReplaceAll(std::string_view search, std::string_view replace, bool matchCase);

    // Line breaking; width in device units.
    void GetLine(double width, bool &endOfPara, std::string &line);
    virtual void GetNextLine(bool &endOfPara, std::string &line);
    virtual int MemoLinesLeft();
    virtual double PrintLines(int lines, bool printTabs);
    double PrintHeight(bool printTabs, double height);
    double MemoHeightLeft();
    double ConstrainHeightLeft(double height);

    // Codes.
    void AddRPTFString(const std::string &code, int offset);
    codes::FormatState GetStateAtPos(int pos) const;
    bool HasCodes() const { return !CodeList.empty(); }
    void FreeBuffer();

    // State, public as the report components and tests read it.
    std::string TextBuf; // Capacity bytes, the first TextLen used
    int TextLen = 0;
    int Capacity = 0;
    int ReadPos = 0;
    bool ParaStart = true;
    bool LineStart = true;
    int WordStart = 0;
    std::vector<TRPTFItem> CodeList;
    double LineIndent = 0.0;
    double LineRightIndent = 0.0;
    double HeightBudget = 0.0;
    std::string SavedText;
    int SavedLen = 0;
    std::vector<TRPTFItem> SavedCodes;
    bool HasSavedBuffer = false;
    int SavedPos = 0;
    bool SavedParaStart = true;
    bool SavedLineStart = true;
    std::string SearchText;
    int SearchLen = 0;
    bool SearchMatchCase = false;
    bool RtfPending = false;
    bool ReplaceCode = false;

    std::string_view plain() const { return std::string_view(TextBuf.data(), TextLen); }

private:
    void grow(int needed);
    std::string GetWord();
    TBaseReport &report() const;
};

} // namespace qelv::pressa
