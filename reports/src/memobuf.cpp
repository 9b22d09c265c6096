/*
 * Holds memo text for printing. TMemoBuf keeps the plain characters in TextBuf and the formatting
 * codes in CodeList, each code tied to a character offset, with the list sorted by offset. SetData
 * splits incoming text into the two, and Insert, Delete and ReplaceAll edit both together.
 * GetStateAtPos replays codes up to an offset. Line breaking in GetWord and GetLine reads from
 * ReadPos and measures through the assigned TBaseReport. PrintLines and PrintHeight send lines to
 * that report until a line count or height is used up, leaving ReadPos where the next call
 * continues.
 */
#include "qelv/pressa/memobuf.h"

#include "qelv/core/gbk.h"
#include "qelv/pressa/error.h"
#include "qelv/pressa/rtf.h"

#include <QBuffer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace qelv::pressa {

ReportError::ReportError(const std::string &text)
    : std::runtime_error(text)
{}

ReportError::~ReportError() = default;

TBaseReport::~TBaseReport() = default;

namespace {

bool isBlankOrTab(char c)
{
    return c == ' ' || c == '\t';
}

// Length of the UTF-8 sequence a lead byte starts (1 for anything that is not a lead byte).
int sequenceLength(unsigned char c)
{
    // Leads from 0xF5 up, and 0xC0/0xC1, count as single bytes, so bytes that cannot start valid
    // UTF-8 never swallow the bytes after them.
    if (c >= 0xF0 && c <= 0xF4)
        return 4;
    if (c >= 0xE0)
        return c <= 0xEF ? 3 : 1;
    if (c >= 0xC2)
        return 2;
    return 1;
}

// Bytes at the end of s that start a character not complete in s.
int incompleteTail(std::string_view s)
{
    // Walks back over up to three continuation bytes to the lead byte. If a string ends in a
    // 3-byte lead plus one continuation, back is 2 and len is 3, so 2 is returned. A complete
    // final character, or a run of continuations with no lead, gives 0.
    const int n = static_cast<int>(s.size());
    for (int back = 1; back <= 3 && back <= n; ++back) {
        const unsigned char c = static_cast<unsigned char>(s[n - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        const int len = sequenceLength(c);
        return len > back ? back : 0;
    }
    return 0;
}

// Length of the character at pos (whole sequence, bounded by the text).
int charLengthAt(std::string_view s, int pos)
{
    // Counts only the continuation bytes actually present, so a truncated sequence gives its
    // shorter length and never reads past the end.
    const int len = sequenceLength(static_cast<unsigned char>(s[pos]));
    int n = 1;
    while (n < len && pos + n < static_cast<int>(s.size()) &&
           (static_cast<unsigned char>(s[pos + n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

char upper(char c)
{
    // ASCII-only upper-casing, so case-insensitive search leaves multi-byte UTF-8 characters
    // untouched.
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string readDevice(QIODevice &stream, qint64 count)
{
    QByteArray bytes;
    // A QBuffer is read from its whole data whatever its current position; other devices are read
    // from where they stand. A count of 0 or less means everything.
    if (auto *buffer = qobject_cast<QBuffer *>(&stream)) {
        const QByteArray &all = buffer->data();
        bytes = count > 0 ? all.left(count) : all;
    } else if (count > 0) {
        bytes = stream.read(count);
    } else {
        bytes = stream.readAll();
    }
    return bytes.toStdString();
}

std::string readFile(const std::string &fileName)
{
    QFile f(QString::fromStdString(fileName));
    // Failure to open raises ReportError carrying Qt's reason.
    if (!f.open(QIODevice::ReadOnly))
        throw ReportError("Cannot open file \"" + fileName + "\". " + f.errorString().toStdString());
    return f.readAll().toStdString();
}

// Rich text of a document: character formatting, paragraphs and their alignment.
std::string documentToRtf(const QTextDocument &doc)
{
    // Fonts get indexes in order of first use; the map then writes the font table sorted by family
    // name, each entry carrying its own index.
    std::map<QString, int> fonts;
    std::string body;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const Qt::Alignment a = block.blockFormat().alignment();
        body += "\\pard";
        if (a & Qt::AlignHCenter)
            body += "\\qc";
        else if (a & Qt::AlignRight)
            body += "\\qr";
        else if (a & Qt::AlignJustify)
            body += "\\qj";
        body += ' ';
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid())
                continue;
            const QTextCharFormat f = frag.charFormat();
            const QString family = f.fontFamilies().toStringList().value(0, QStringLiteral("Arial"));
            const int index = fonts.emplace(family, static_cast<int>(fonts.size())).first->second;
            // A fragment without an explicit point size counts as 10 pt; \fs takes half-points, so
            // 10 pt is written as 20.
            const double size = f.fontPointSize() > 0 ? f.fontPointSize() : 10.0;
            body += "{\\f" + std::to_string(index) + "\\fs" +
                    std::to_string(static_cast<int>(std::lround(size * 2)));
            if (f.fontWeight() >= QFont::Bold)
                body += "\\b";
            if (f.fontItalic())
                body += "\\i";
            if (f.fontUnderline())
                body += "\\ul";
            if (f.fontStrikeOut())
                body += "\\strike";
            body += ' ';
            for (QChar ch : frag.text()) {
                const char16_t u = ch.unicode();
                if (u == '\\' || u == '{' || u == '}') {
                    body += '\\';
                    body += static_cast<char>(u);
                } else if (u == '\t') {
                    body += "\\tab ";
                } else if (u == 0x2028 || u == 0x2029) {
                    body += "\\line ";
                } else if (u >= 0x20 && u < 0x80) {
                    body += static_cast<char>(u);
                } else if (u >= 0x80) {
                    body += "\\u" + std::to_string(static_cast<short>(u)) + "?";
                }
            }
            body += '}';
        }
        // Paragraph breaks go only between blocks, so the last block ends without one.
        if (block.next().isValid())
            body += "\\par\r\n";
    }
    std::string head = "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl";
    for (const auto &[family, index] : fonts) {
        head += "{\\f" + std::to_string(index) + ' ';
        for (QChar ch : family) {
            const char16_t u = ch.unicode();
            if (u >= 0x20 && u < 0x80 && u != '\\' && u != '{' && u != '}' && u != ';')
                head += static_cast<char>(u);
            else if (u >= 0x80)
                head += "\\u" + std::to_string(static_cast<short>(u)) + "?";
        }
        head += ";}";
    }
    head += "}\r\n";
    return head + body + "}";
}

} // namespace

TMemoBuf::TMemoBuf() = default;

TMemoBuf::~TMemoBuf() = default;

TBaseReport &TMemoBuf::report() const
{
    // Every measuring and printing path comes through here, so a missing report fails as
    // ReportError rather than dereferencing null.
    if (!BaseReport)
        throw ReportError("TMemoBuf.BaseReport not assigned.");
    return *BaseReport;
}

void TMemoBuf::grow(int needed)
{
    if (needed <= Capacity)
        return;
    // Rounds the capacity up to a multiple of GrowStep; with a step of 256, a need of 300 gives
    // 512.
    Capacity = GrowStep * ((needed - 1) / GrowStep + 1);
    TextBuf.resize(static_cast<std::size_t>(Capacity));
}

void TMemoBuf::FreeBuffer()
{
    // Releases storage and also drops all codes and resets the read position and line flags.
    TextBuf.clear();
    TextBuf.shrink_to_fit();
    TextLen = 0;
    Capacity = 0;
    CodeList.clear();
    Reset();
}

void TMemoBuf::SetText(std::string_view text)
{
    // Caps the length below the int range, since all offsets and lengths in the buffer are ints.
    SetData(text.data(), static_cast<int>(std::min<std::size_t>(text.size(), 0x7FFFFFF0)));
}

void TMemoBuf::SetRTFText(std::string_view text)
{
    // SetData checks this flag and routes the bytes through rtfToCodes.
    RtfPending = true;
    SetText(text);
}

void TMemoBuf::SetRTF(const char *bytes, int count)
{
    // Converts against the report's base state, so the codes are relative to the memo's own font;
    // with no report a default state is used.
    codes::FormatState base;
    if (BaseReport)
        base = BaseReport->baseState();
    const std::string converted = rtfToCodes(std::string_view(bytes, static_cast<std::size_t>(
                                                                         std::max(count, 0))),
                                             base);
    // Cleared before SetData so the converted text is not converted a second time.
    RtfPending = false;
    SetData(converted.data(), static_cast<int>(converted.size()));
}

void TMemoBuf::SetData(const char *bytes, int count)
{
    // Every loader funnels through here, so a pending RTF flag set before any load is honoured.
    if (RtfPending) {
        RtfPending = false;
        SetRTF(bytes, count);
        return;
    }
    FreeBuffer();
    if (count <= 0 || !bytes)
        return;
    const std::string_view in(bytes, static_cast<std::size_t>(count));
    // Plain input, whose plain length equals its byte count, is copied straight in without a scan.
    const int n = static_cast<int>(codes::plainLength(in));
    grow(n);
    if (n == count) {
        std::memcpy(TextBuf.data(), bytes, static_cast<std::size_t>(count));
        TextLen = count;
        return;
    }
    std::string pending;
    bool inRun = false;
    int out = 0;
    std::size_t i = 0;
    while (i < in.size()) {
        // Codes are collected into pending and attached at the offset of the next plain character,
        // so neighbouring codes merge into one item. Codes after the last character attach at
        // TextLen. For "a", a code, then "b", the buffer stores "ab" with the code at offset 1.
        if (in[i] == codes::kStart) {
            const std::size_t end = in.find(codes::kEnd, i);
            const std::size_t stop = end == std::string_view::npos ? in.size() : end + 1;
            pending.append(in.substr(i, stop - i));
            i = stop;
            inRun = false;
            continue;
        }
        if (!inRun) {
            if (!pending.empty()) {
                AddRPTFString(pending, out);
                pending.clear();
            }
            inRun = true;
        }
        TextBuf[static_cast<std::size_t>(out++)] = in[i++];
    }
    TextLen = out;
    if (!pending.empty())
        AddRPTFString(pending, out);
}

void TMemoBuf::LoadFromStream(QIODevice &stream, qint64 count)
{
    const std::string bytes = readDevice(stream, count);
    SetData(bytes.data(), static_cast<int>(bytes.size()));
}

void TMemoBuf::LoadFromFile(const std::string &fileName)
{
    const std::string bytes = readFile(fileName);
    SetData(bytes.data(), static_cast<int>(bytes.size()));
}

void TMemoBuf::RTFLoadFromStream(QIODevice &stream, qint64 count)
{
    // The flag is set before reading, so SetData converts the loaded bytes.
    RtfPending = true;
    LoadFromStream(stream, count);
}

void TMemoBuf::RTFLoadFromFile(const std::string &fileName)
{
    const std::string bytes = readFile(fileName);
    RtfPending = true;
    SetData(bytes.data(), static_cast<int>(bytes.size()));
}

void TMemoBuf::SetMemo(const QPlainTextEdit &memo)
{
    // Line ends become CR LF, which GetWord consumes as a single paragraph break.
    SetText(memo.toPlainText().replace(QChar('\n'), QStringLiteral("\r\n")).toStdString());
}

void TMemoBuf::SetRichEdit(const QTextEdit &richEdit)
{
    SetRTFText(documentToRtf(*richEdit.document()));
}

std::string TMemoBuf::GetText() const
{
    // Returns only plain text, capped at kMaxRun bytes; when the cap splits a character, that
    // character is dropped whole.
    int n = std::min(TextLen, kMaxRun);
    if (n < TextLen)
        n -= incompleteTail(std::string_view(TextBuf.data(), static_cast<std::size_t>(n)));
    return std::string(TextBuf.data(), static_cast<std::size_t>(n));
}

void TMemoBuf::SaveToStream(QIODevice &stream) const
{
    // Writes the plain characters only; codes are not saved.
    stream.write(TextBuf.data(), TextLen);
}

void TMemoBuf::Insert(int pos, std::string_view text)
{
    const int len = static_cast<int>(text.size());
    // pos is clamped to the text. Codes at or after pos move with the text, so a code at the
    // insertion point ends up after the inserted text.
    pos = std::clamp(pos, 0, TextLen);
    grow(TextLen + len);
    for (TRPTFItem &item : CodeList)
        if (item.Offset >= pos)
            item.Offset += len;
    std::memmove(TextBuf.data() + pos + len, TextBuf.data() + pos,
                 static_cast<std::size_t>(TextLen - pos));
    if (len > 0)
        std::memcpy(TextBuf.data() + pos, text.data(), static_cast<std::size_t>(len));
    TextLen += len;
}

void TMemoBuf::Append(std::string_view text)
{
    Insert(TextLen, text);
}

void TMemoBuf::InsertMemoBuf(int pos, const TMemoBuf &other)
{
    pos = std::clamp(pos, 0, TextLen);
    // Inserts the other buffer's plain text first, which shifts this buffer's later codes.
    Insert(pos, other.plain());
    if (other.HasCodes()) {
        const int after = pos + other.TextLen;
        // Adds a code for this buffer's state at the end of the inserted range, then adds the
        // other buffer's codes shifted by pos. Codes that land on an offset that already has one
        // merge with it.
        AddRPTFString(codes::fromState(GetStateAtPos(after)), after);
        for (const TRPTFItem &item : other.CodeList)
            AddRPTFString(item.Code, pos + item.Offset);
    }
}

void TMemoBuf::AppendMemoBuf(const TMemoBuf &other)
{
    InsertMemoBuf(TextLen, other);
}

void TMemoBuf::Delete(int pos, int count)
{
    if (count < 0)
        return;
    // Codes inside the deleted range are dropped, and later ones move back by count. With
    // ReplaceCode set, the state at the end of the range is first written there, overwriting any
    // code at that offset, so the text after the deletion keeps its formatting once shifted back
    // to pos.
    if (HasCodes()) {
        if (ReplaceCode)
            AddRPTFString(codes::fromState(GetStateAtPos(pos + count)), pos + count);
        std::vector<TRPTFItem> kept;
        for (TRPTFItem &item : CodeList) {
            if (item.Offset >= pos && item.Offset < pos + count)
                continue;
            if (item.Offset >= pos + count)
                item.Offset -= count;
            kept.push_back(item);
        }
        CodeList = std::move(kept);
    }
    // A range reaching past the end truncates the text at pos; a negative pos leaves the text as
    // it is, though codes were already adjusted.
    if (pos >= 0 && pos < TextLen) {
        if (count < TextLen - pos) {
            std::memmove(TextBuf.data() + pos, TextBuf.data() + pos + count,
                         static_cast<std::size_t>(TextLen - pos - count));
            TextLen -= count;
        } else {
            TextLen = pos;
        }
    }
    ReadPos = std::min(ReadPos, TextLen);
}

void TMemoBuf::SetPos(int n)
{
    ReadPos = std::clamp(n, 0, TextLen);
}

bool TMemoBuf::Empty() const
{
    // True once everything has been read, not only when the text is empty.
    return TextLen == 0 || ReadPos >= TextLen;
}

void TMemoBuf::Reset()
{
    ReadPos = 0;
    ParaStart = true;
    LineStart = true;
}

// Sets TextLen directly and leaves CodeList as it is.
void TMemoBuf::SetSize(int n)
{
    if (n < 0)
        return;
    if (n > TextLen)
        grow(n);
    TextLen = n;
    ReadPos = std::min(ReadPos, TextLen);
}

void TMemoBuf::SetMaxSize(int n)
{
    if (n < 0 || n == Capacity)
        return;
    // Capacity is rounded up to a whole number of GrowSteps; a size below TextLen truncates the
    // text.
    Capacity = n == 0 ? 0 : GrowStep * ((n - 1) / GrowStep + 1);
    TextBuf.resize(static_cast<std::size_t>(Capacity));
    if (n < TextLen) {
        TextLen = n;
        ReadPos = std::min(ReadPos, n);
    }
}

void TMemoBuf::SaveState()
{
    // Saves only the read position and line flags, which lets callers lay out lines ahead and roll
    // back.
    SavedPos = ReadPos;
    SavedParaStart = ParaStart;
    SavedLineStart = LineStart;
}

void TMemoBuf::RestoreState()
{
    ReadPos = SavedPos;
    ParaStart = SavedParaStart;
    LineStart = SavedLineStart;
}

void TMemoBuf::SaveBuffer()
{
    // Snapshot of text and codes for RestoreBuffer, which also resets the read position.
    SavedText.assign(TextBuf.data(), static_cast<std::size_t>(TextLen));
    SavedLen = TextLen;
    SavedCodes = CodeList;
    HasSavedBuffer = true;
}

void TMemoBuf::RestoreBuffer()
{
    if (!HasSavedBuffer)
        return;
    FreeBuffer();
    grow(SavedLen);
    std::memcpy(TextBuf.data(), SavedText.data(), static_cast<std::size_t>(SavedLen));
    TextLen = SavedLen;
    CodeList = SavedCodes;
    Reset();
}

void TMemoBuf::FreeSaved()
{
    SavedText.clear();
    SavedLen = 0;
    SavedCodes.clear();
    HasSavedBuffer = false;
}

bool TMemoBuf::SearchFirst(std::string_view text, bool matchCase)
{
    // Case folding is ASCII-only. ReadPos is set to -1 so that SearchNext starts at offset 0; on
    // failure the earlier position comes back.
    const int saved = ReadPos;
    SearchMatchCase = matchCase;
    SearchText = text;
    if (!matchCase)
        for (char &c : SearchText)
            c = upper(c);
    SearchLen = static_cast<int>(SearchText.size());
    ReadPos = -1;
    const bool found = SearchNext();
    if (!found)
        ReadPos = saved;
    return found;
}

bool TMemoBuf::SearchNext()
{
    // Starts one past ReadPos, so repeated calls step through matches, including overlapping ones.
    // The search sees only plain text, so a match can span a formatting code.
    for (int start = ReadPos + 1; start <= TextLen - SearchLen; ++start) {
        bool match = true;
        for (int k = 0; k < SearchLen && match; ++k) {
            const char c = TextBuf[static_cast<std::size_t>(start + k)];
            match = (SearchMatchCase ? c : upper(c)) == SearchText[static_cast<std::size_t>(k)];
        }
        if (match) {
            ReadPos = start;
            return true;
        }
    }
    return false;
}

void TMemoBuf::ReplaceAll(std::string_view search, std::string_view replace, bool matchCase)
{
    // An empty pattern matches everywhere: nothing to replace.
    if (search.empty())
        return;
    const int saved = ReadPos;
    bool found = SearchFirst(search, matchCase);
    while (found) {
        // For each match, the format state at the match is captured before the edit and written
        // back at the match with ReplaceCode set, overwriting any code that lands there. This
        // keeps the replacement in the formatting the matched text had.
        const int match = ReadPos;
        std::string state;
        if (HasCodes())
            state = codes::fromState(GetStateAtPos(match));
        Delete(match, static_cast<int>(search.size()));
        Insert(match, replace);
        if (!state.empty()) {
            ReplaceCode = true;
            AddRPTFString(state, match);
        }
        // Puts ReadPos on the last inserted character so the search resumes just after it. A match
        // at 10 replaced by four characters resumes at 14, so a replacement that contains the
        // pattern is not matched again.
        ReadPos = match + static_cast<int>(replace.size()) - 1;
        found = SearchNext();
    }
    // The caller's read position comes back, clamped to the new length.
    ReadPos = TextLen < saved ? TextLen : saved;
}

void TMemoBuf::AddRPTFString(const std::string &code, int offset)
{
    // Keeps CodeList sorted by offset, with at most one item per offset, and ignores empty codes.
    if (code.empty())
        return;
    auto it = CodeList.begin();
    for (; it != CodeList.end(); ++it) {
        if (it->Offset > offset)
            break;
        if (it->Offset == offset) {
            // At an offset that already has a code, ReplaceCode overwrites it. Otherwise the old
            // end marker is dropped and the new start becomes a separator, so both apply as one
            // code with the newer commands last. ReplaceCode applies to one call only and is
            // cleared either way.
            if (ReplaceCode) {
                it->Code = code;
            } else {
                std::string merged = it->Code;
                if (!merged.empty() && merged.back() == codes::kEnd)
                    merged.pop_back();
                std::string added = code;
                if (added[0] == codes::kStart)
                    added[0] = codes::kSeparator;
                it->Code = merged + added;
            }
            ReplaceCode = false;
            return;
        }
    }
    CodeList.insert(it, TRPTFItem{code, offset});
    ReplaceCode = false;
}

codes::FormatState TMemoBuf::GetStateAtPos(int pos) const
{
    // Starts from the report's base state and applies every code at or before pos, so a code
    // exactly at pos counts as in effect there.
    codes::FormatState state = BaseReport ? BaseReport->baseState() : codes::FormatState();
    for (const TRPTFItem &item : CodeList) {
        if (item.Offset > pos)
            break;
        codes::apply(state, item.Code);
    }
    return state;
}

std::string TMemoBuf::GetWord()
{
    // Returns one word with its leading blanks, "\r" for a break, or an empty string at the end of
    // the text.
    if (TextLen == 0 || ReadPos >= TextLen)
        return {};
    const int begin = ReadPos;
    int pos = ReadPos;
    // Leading blanks are capped at kMaxRun, and so is the word after them, so one call never
    // returns an unbounded run.
    while (pos < TextLen && isBlankOrTab(TextBuf[static_cast<std::size_t>(pos)]) && pos - begin < kMaxRun)
        ++pos;
    WordStart = pos;
    int start = begin;
    // On a wrapped line, leading blanks are skipped, so continuation lines do not start with
    // spaces; the first line of a paragraph keeps its indentation. WordStart marks where the word
    // itself begins.
    if (LineStart) {
        if (!ParaStart)
            start = WordStart;
        ParaStart = false;
        LineStart = false;
    }
    if (pos < TextLen) {
        const char c = TextBuf[static_cast<std::size_t>(pos)];
        // CR, LF or CR LF are consumed as one break and mark the next line as a paragraph start.
        if (c == '\r' || c == '\n') {
            ++pos;
            if (c == '\r' && pos < TextLen && TextBuf[static_cast<std::size_t>(pos)] == '\n')
                ++pos;
            ParaStart = true;
            ReadPos = pos;
            return "\r";
        }
    }
    while (pos < TextLen && pos - start < kMaxRun) {
        const char c = TextBuf[static_cast<std::size_t>(pos)];
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ')
            break;
        ++pos;
    }
    ReadPos = pos;
    return std::string(TextBuf.data() + start, static_cast<std::size_t>(pos - start));
}

void TMemoBuf::GetLine(double width, bool &endOfPara, std::string &line)
{
    // Builds one line no wider than width, starting at ReadPos. Words are added while the measured
    // candidate fits, and a word that overflows is put back by restoring ReadPos. With codes, each
    // candidate is rebuilt from the plain run with its codes reinserted. The candidate is prefixed
    // by the full state at the line start, so each line can be measured and printed on its own.
    TBaseReport &r = report();
    endOfPara = false;
    line.clear();
    std::string plainRun;
    std::string prefix;
    LineStart = true;
    const bool beginsPara = ParaStart;
    double avail = width;
    int first = 0;
    int plainStart = 0;
    const bool coded = HasCodes();
    const auto measure = [&](const std::string &s) {
        return codes::contains(s) ? r.codedTextWidth(s) : r.simpleTextWidth(s);
    };
    for (bool firstWord = true;; firstWord = false) {
        const int p = ReadPos;
        const std::string word = GetWord();
        if (firstWord) {
            first = WordStart;
            // plainStart is the offset in TextBuf where plainRun begins, including any leading
            // blanks that were kept.
            plainStart = word == "\r" ? first : ReadPos - static_cast<int>(word.size());
            LineIndent = LineRightIndent = 0.0;
            if (coded) {
                const codes::FormatState state = GetStateAtPos(p);
                prefix = codes::fromState(state);
                // The first indent applies only on a paragraph's first line. The width left never
                // drops below one inch of device units, so narrow columns still get a line.
                LineIndent = state.leftIndent + (beginsPara ? state.firstIndent : 0.0);
                LineRightIndent = state.rightIndent;
                avail = width - std::nearbyint((LineIndent + LineRightIndent) * r.xdpi());
                if (avail < r.xdpi())
                    avail = r.xdpi();
            }
        }
        if (word.empty() || word == "\r") {
            endOfPara = true;
            // A line holding only a break still carries the state prefix, so its measured height
            // reflects the current font.
            if (line.empty())
                line = prefix;
            break;
        }
        plainRun += word;
        std::string candidate = plainRun;
        if (coded) {
            const int endOffset = plainStart + static_cast<int>(plainRun.size());
            const TRPTFItem *nearest = nullptr;
            std::vector<const TRPTFItem *> inside;
            // The last code at or before the first word stands before the run; codes that fall
            // within the run are inserted at their own positions.
            for (const TRPTFItem &item : CodeList) {
                if (item.Offset <= first)
                    nearest = &item;
                else if (item.Offset < endOffset)
                    inside.push_back(&item);
            }
            // Inserting from the last code back keeps the earlier offsets valid within candidate.
            for (auto it = inside.rbegin(); it != inside.rend(); ++it)
                candidate.insert(static_cast<std::size_t>((*it)->Offset - plainStart), (*it)->Code);
            if (nearest)
                candidate.insert(0, nearest->Code);
            candidate.insert(0, prefix);
        }
        const double w = measure(candidate);
        if (w <= avail)
            line = candidate;
        else
            ReadPos = p;
        // A word that fills the line exactly is kept but ends it; an overflowing word ends it
        // without being kept.
        if (w < avail)
            continue;
        if (codes::plainLength(line) > 0)
            break;
        // The first word alone is too wide: fill the line by whole characters.
        std::string filled;
        // Adds whole UTF-8 characters while the width stays within avail. A single space at the
        // start of the fill is consumed but not kept.
        while (ReadPos < TextLen) {
            const int n = charLengthAt(plain(), ReadPos);
            const std::string copy = filled + std::string(TextBuf.data() + ReadPos,
                                                          static_cast<std::size_t>(n));
            const double cw = measure(prefix + copy);
            if (cw > avail)
                break;
            if (copy != " ")
                filled = copy;
            ReadPos += n;
            if (!(cw < avail))
                break;
        }
        // Not even one character fits: take one anyway so that printing always advances.
        if (filled.empty() && ReadPos == p && ReadPos < TextLen) {
            const int n = charLengthAt(plain(), ReadPos);
            filled.assign(TextBuf.data() + ReadPos, static_cast<std::size_t>(n));
            ReadPos += n;
        }
        line = filled.empty() ? std::string() : prefix + filled;
        break;
    }
    // Never end a line inside a character: its first bytes start the next line. Bytes that no
    // continuation follows (text cut inside a character) stay where they are.
    const int tail = incompleteTail(line);
    if (tail > 0 && ReadPos < TextLen &&
        (static_cast<unsigned char>(TextBuf[static_cast<std::size_t>(ReadPos)]) & 0xC0) == 0x80) {
        line.resize(line.size() - static_cast<std::size_t>(tail));
        ReadPos -= tail;
    }
}

void TMemoBuf::GetNextLine(bool &endOfPara, std::string &line)
{
    TBaseReport &r = report();
    // The converted span plus one device unit: if xu2d scales by 96, a span from 0 to 2 inches
    // gives 193.
    const double width = r.xu2d(PrintEnd) - r.xu2d(PrintStart) + 1;
    // The code font is selected only while measuring, and the canvas font comes back afterwards.
    r.selectCodeFont();
    GetLine(width, endOfPara, line);
    r.selectCanvasFont();
}

int TMemoBuf::MemoLinesLeft()
{
    // Fails on a missing report before SaveState. The remaining lines are laid out ahead and the
    // read position restored, so counting consumes nothing.
    report();
    SaveState();
    int n = 0;
    bool endOfPara = false;
    std::string line;
    while (!Empty()) {
        const int before = ReadPos;
        GetNextLine(endOfPara, line);
        ++n;
        if (ReadPos == before)
            break;
    }
    RestoreState();
    return n;
}

// A positive count prints exactly that many lines, blank ones past the end of the text. A count of
// 0 prints until the text runs out or, under a height budget, until the next line would exceed it.
double TMemoBuf::PrintLines(int lines, bool printTabs)
{
    if (lines < 0)
        return 0.0;
    TBaseReport &r = report();
    if (!(PrintEnd > PrintStart))
        throw ReportError("TMemoBuf.PrintEnd must be greater than TMemoBuf.PrintStart");
    std::string tabs;
    if (printTabs)
        tabs.assign(static_cast<std::size_t>(std::clamp(r.tabStops(), 0, 60)), '\t');
    const double width = r.xu2d(PrintEnd) - r.xu2d(PrintStart) + 1;
    const bool limited = HeightBudget > 0;
    double total = 0.0;
    int count = 0;
    bool lastEndedPara = false;
    std::string line;
    bool endOfPara = false;
    while (lines > 0 ? count < lines : !Empty()) {
        SaveState();
        const int before = ReadPos;
        r.selectCodeFont();
        GetLine(width, endOfPara, line);
        r.selectCanvasFont();
        // In variable-height mode each line is measured with its codes. The budget is charged 1.2
        // times that height, the same factor ConstrainHeightLeft uses. A line that would overdraw
        // the budget is rolled back with RestoreState before anything of it is printed.
        if (HasCodes() && r.lineHeightMethod() == 1) {
            const double h = r.codedTextHeight(line);
            if (limited) {
                HeightBudget -= 1.2 * h;
                if (HeightBudget + 0.001 < 0) {
                    RestoreState();
                    break;
                }
            }
            if (count > 0) {
                if (ParaStart)
                    r.newLine();
                else
                    r.softLine();
            }
            r.setFontHeight(h);
            r.adjustLine();
            total += h;
        } else {
            if (count > 0) {
                if (ParaStart)
                    r.newLine();
                else
                    r.softLine();
            }
            total += r.lineHeight();
        }
        if (!tabs.empty())
            r.print(tabs);
        if (HasCodes())
            Justify = codes::justifyOf(line, Justify);
        int j = Justify;
        // Block justification is not used on the last line of a paragraph or of the text, which is
        // printed left-aligned.
        if (j == codes::kBlock && (endOfPara || Empty()))
            j = codes::kLeft;
        // The line's indents narrow the printed span on both sides, matching the width GetLine
        // laid out against.
        const double x = r.xu2i(PrintStart + LineIndent) + r.lineStartPos() -
                         r.xu2i(r.leftSection());
        const double w = r.xu2i(PrintEnd - PrintStart - (LineIndent + LineRightIndent));
        r.printJustify(line, x, j, 0.0, w);
        ++count;
        lastEndedPara = ParaStart;
        if (lines == 0 && ReadPos == before && !Empty())
            break; // cannot happen with a whole character per line; never loop forever
    }
    // The output ends with a hard advance after a paragraph end or the end of text, and a soft one
    // after a wrapped line.
    if (lastEndedPara || Empty())
        r.newLine();
    else
        r.softLine();
    return total;
}

double TMemoBuf::PrintHeight(bool printTabs, double height)
{
    TBaseReport &r = report();
    r.adjustLine();
    if (HasCodes() && r.lineHeightMethod() == 1) {
        // The budget lives in HeightBudget only during this call and is reset to 0 on return or
        // exception, so later PrintLines calls are not limited.
        HeightBudget = height;
        double printed = 0.0;
        try {
            printed = PrintLines(0, printTabs);
        } catch (...) {
            HeightBudget = 0.0;
            throw;
        }
        HeightBudget = 0.0;
        return printed;
    }
    HeightBudget = 0.0;
    const double lh = r.lineHeight();
    // The tolerance absorbs rounding: a height of 1.0 with lines of 0.2 gives 5 lines even when
    // the division lands just below 5.
    const int lines = lh > 0 ? static_cast<int>(std::trunc(height / lh + 0.00001)) : 0;
    // Not one line fits: print nothing (a count of 0 would print the whole text).
    if (lines <= 0)
        return 0.0;
    return PrintLines(lines, printTabs);
}

double TMemoBuf::MemoHeightLeft()
{
    // Height of all remaining text, using a bound that no memo reaches.
    return ConstrainHeightLeft(99999999.0);
}

double TMemoBuf::ConstrainHeightLeft(double height)
{
    TBaseReport &r = report();
    if (HasCodes() && r.lineHeightMethod() == 1) {
        // Measures ahead and restores the read position, so no text is consumed. Each line counts
        // 1.2 times its coded height, and measuring stops before the first line that would exceed
        // height.
        SaveState();
        double sum = 0.0;
        bool endOfPara = false;
        std::string line;
        while (!Empty()) {
            const int before = ReadPos;
            GetNextLine(endOfPara, line);
            const double h = 1.2 * r.codedTextHeight(line);
            if (sum + h > height)
                break;
            sum += h;
            if (ReadPos == before)
                break;
        }
        RestoreState();
        return sum;
    }
    const double lh = r.lineHeight();
    const int n = MemoLinesLeft();
    double result = n * lh;
    // The fixed-height result is cut to whole lines that fit: 7 lines of 0.2 with a height of 1.0
    // gives 1.4, which becomes 1.0.
    if (result > height && lh > 0)
        result = std::trunc(height / lh) * lh;
    return result;
}

} // namespace qelv::pressa
