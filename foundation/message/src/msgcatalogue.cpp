/*
 * Loads coded messages from XML message files into a TErrorMsgList and turns a record into display
 * text. InitErrorMsgList walks the document's ERROR elements into records and adds each through
 * TErrorMsgList::append, so every lookup sees the partly sorted order. GetIdCode, GetIdCode_quick
 * and GetIdCodeBySystem return list indexes, and the GetLastErrMsg family formats the record at
 * such an index through FormatMsgText. A process-wide list and a last-found index live in
 * function-local statics: InitMsgList and FreeMsgList manage the list, GetMsg and GetMsgBySystem
 * set the index, and PrepareInforMsg reads that index right after its own GetMsg call to choose
 * the dialog kind and detail.
 */
#include "qelv/message/msgcatalogue.h"

#include "qelv/core/gbk.h"
#include "qelv/core/numfmt.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <cmath>
#include <limits>
#include <memory>

namespace qelv::message {

namespace {

// Line break used in load errors, in the code line, in the detail and in place of "#2".
const char *const kCrLf = "\r\n";
const char *const kUnknownMsg = "未知信息";

// A whole decimal number; blanks and line breaks around it (pretty-printed files) are allowed.
bool parseWhole(std::string_view text, long long &out)
{
    return num::tryParseInt(text::trim(text), out);
}

// Falls back to def for text that is not a whole number or lies outside int; for example CODE
// "abc" becomes -1 in InitErrorMsgList.
int toIntDef(const std::string &text, int def)
{
    long long v = 0;
    if (!parseWhole(text, v) || v < std::numeric_limits<int>::min() ||
        v > std::numeric_limits<int>::max())
        return def;
    return static_cast<int>(v);
}

// Text of the first child element with the name, including the text of its descendants; present
// tells an absent element from an empty one, which InitErrorMsgList needs for CODE, TYPE and MSG.
std::string childText(const QDomElement &parent, const char *name, bool &present)
{
    const QDomElement e = parent.firstChildElement(QString::fromLatin1(name));
    present = !e.isNull();
    return present ? e.text().toStdString() : std::string();
}

std::string childText(const QDomElement &parent, const char *name)
{
    bool present = false;
    return childText(parent, name, present);
}

// Every load error starts with the same code line, so a caller can test the prefix "错误代码：[code]".
std::string loadError(const char *code, std::string_view what)
{
    return std::string("错误代码：[") + code + "]" + kCrLf + "初始化系统错误信息列表出错！" +
           std::string(what);
}

// True when the document has at least one element before any error: a file of blanks or of a
// declaration alone has no root element.
bool hasRootElement(const QByteArray &bytes)
{
    // The reader turns atEnd on its first error as well as at the end, so the loop ends on any
    // input.
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            return true;
    }
    return false;
}

// Parameters: the separator and CR, LF or CR LF end one parameter each; a break at the very
// end adds no empty parameter.
std::vector<std::string> splitParams(std::string_view params, char sep)
{
    std::vector<std::string> out;
    std::string cur;
    bool pending = false;
    for (std::size_t i = 0; i < params.size(); ++i) {
        const char c = params[i];
        if (c == sep || c == '\n' || c == '\r') {
            out.push_back(cur);
            cur.clear();
            pending = false;
            // CR LF counts as one break: skipping the LF keeps "x\r\ny" as two parameters rather
            // than three with an empty middle.
            if (c == '\r' && i + 1 < params.size() && params[i + 1] == '\n')
                ++i;
        } else {
            cur.push_back(c);
            pending = true;
        }
    }
    // pending is false right after a break, so "x" plus a separator gives just ["x"], while a lone
    // separator still gives one empty parameter.
    if (pending)
        out.push_back(cur);
    return out;
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to)
{
    std::size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        // Moving past the inserted text keeps a replacement from being searched again.
        pos += to.size();
    }
    return s;
}

// Half-to-even rounding of (low + high) / 2.
int midpoint(int low, int high)
{
    // Summing in long long keeps int overflow out. For example low 0, high 3 gives sum 3 and down
    // 1, which is odd, so the probe is 2; low 0, high 1 probes 0.
    const long long sum = static_cast<long long>(low) + high;
    if (sum % 2 == 0)
        return static_cast<int>(sum / 2);
    const long long down = (sum - 1) / 2; // sum is odd and non-negative here
    return static_cast<int>(down % 2 == 0 ? down : down + 1);
}

bool matchesSystemCode(const std::string &entry, std::string_view wanted)
{
    // An exact, case-sensitive match comes first, so a plain entry such as "E01" matches only
    // "E01".
    if (entry == wanted)
        return true;
    const auto dots = entry.find("..");
    if (dots == std::string::npos)
        return false;
    long long from = 0;
    long long to = 0;
    long long value = 0;
    // Both ends and the wanted code must be whole numbers, so "x..3000" or a wanted "abc" never
    // matches; the bounds are inclusive, so 1000..1999 holds both 1000 and 1999.
    if (!parseWhole(std::string_view(entry).substr(0, dots), from) ||
        !parseWhole(std::string_view(entry).substr(dots + 2), to) || !parseWhole(wanted, value))
        return false;
    return value >= from && value <= to;
}

// Function-local statics give the process one list and one last-found index; the list stays null
// until InitMsgList.
std::unique_ptr<TErrorMsgList> &globalList()
{
    static std::unique_ptr<TErrorMsgList> list;
    return list;
}

int &globalLocation()
{
    static int location = -1;
    return location;
}

} // namespace

void TErrorMsgList::append(TErrorMsg record)
{
    records.push_back(std::move(record));
    // Only the new last record is compared, and only once. Appending 5, 3, 1 gives [5,3], swapped
    // to [3,5], then [3,5,1], swapped to [3,1,5], which is why a binary search can miss.
    const std::size_t n = records.size();
    if (n >= 2 && records[n - 1].Code < records[n - 2].Code)
        std::swap(records[n - 1], records[n - 2]);
}

// No separator goes before the first value or after the last: {"a","b"} gives "a", code 1, "b",
// and an empty list gives "".
std::string MsgParams(std::initializer_list<std::string_view> params)
{
    std::string out;
    bool first = true;
    for (const auto p : params) {
        if (!first)
            out.push_back(kParamSeparator);
        out.append(p);
        first = false;
    }
    return out;
}

bool InitErrorMsgList(TErrorMsgList &list, const std::string &fileName, std::string &err)
{
    const QString path = QString::fromStdString(fileName);
    // The checks run in this order: a missing file gives 0000001, an unreadable one 0000003, one
    // with no element 0000002, and badly formed XML 0000003 with line and column.
    if (!QFileInfo(path).isFile()) {
        err = loadError("0000001", "错误信息文件不存在！");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        err = loadError("0000003", "错误信息文件不能读取：" + file.errorString().toStdString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (!hasRootElement(bytes)) {
        err = loadError("0000002", "错误文件内容为空！");
        return false;
    }
    QDomDocument doc;
    QString parseError;
    int line = 0;
    int column = 0;
    if (!doc.setContent(bytes, &parseError, &line, &column)) {
        err = loadError("0000003", "错误信息文件格式不正确（第" + std::to_string(line) + "行第" +
                                       std::to_string(column) + "列）：" + parseError.toStdString());
        return false;
    }
    const QDomElement root = doc.documentElement();
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        // Elements other than ERROR, and ERROR elements without child elements, are skipped
        // without an error.
        if (e.tagName() != QLatin1String("ERROR") || e.firstChildElement().isNull())
            continue;
        bool hasCode = false;
        bool hasType = false;
        const std::string codeText = childText(e, "CODE", hasCode);
        const std::string typeText = childText(e, "TYPE", hasType);
        // An ERROR lacking CODE or TYPE is skipped, but a TYPE that is present and not a whole
        // number stops the whole load below.
        if (!hasCode || !hasType)
            continue;
        TErrorMsg rec;
        // A CODE that is not a whole number or lies outside int is kept as -1 rather than
        // rejected.
        rec.Code = toIntDef(codeText, -1);
        long long type = 0;
        if (!parseWhole(typeText, type) || type < std::numeric_limits<int>::min() ||
            type > std::numeric_limits<int>::max()) {
            err = loadError("0000003", "错误信息文件格式不正确：信息[" + codeText + "]的类型[" +
                                           typeText + "]不是整数！");
            // Nothing is undone: records added from earlier ERROR elements stay in the list.
            return false;
        }
        rec.MsgType = static_cast<int>(type);
        bool hasMsg = false;
        rec.Msg = childText(e, "MSG", hasMsg);
        if (!hasMsg)
            rec.Msg = "未知信息！";
        rec.Reason = childText(e, "REASON");
        rec.Solution = childText(e, "SOLUTION");
        // Only the low 8 bits are kept, so SHOWCODE 256 becomes 0 and shows no code line; a
        // missing or non-numeric SHOWCODE gives 0.
        rec.ShowCode = static_cast<std::uint8_t>(toIntDef(childText(e, "SHOWCODE"), 0) & 0xFF);
        const QDomElement systems = e.firstChildElement(QStringLiteral("SYSTEMS"));
        // Every child element of SYSTEMS adds an entry, and a child other than SYSTEM adds one
        // with empty name and code; an ERROR without SYSTEMS gets none.
        for (QDomElement s = systems.firstChildElement(); !s.isNull(); s = s.nextSiblingElement()) {
            TSystemsMsg sys;
            if (s.tagName() == QLatin1String("SYSTEM")) {
                sys.SystemName = text::gbkLeft(childText(s, "SYSTEMNAME"), 100);
                sys.SystemCode = text::gbkLeft(childText(s, "SYSTEMCODE"), 100);
            }
            rec.Systems.push_back(std::move(sys));
        }
        list.append(std::move(rec));
    }
    return true;
}

int GetIdCode(const TErrorMsgList &list, int code)
{
    // The first match wins, so after a file is loaded twice the earlier copy is found.
    for (int i = 0; i < list.count(); ++i)
        if (list.records[i].Code == code)
            return i;
    return -1;
}

int GetIdCode_quick(const TErrorMsgList &list, int code)
{
    int low = 0;
    int high = list.count() - 1;
    // An empty list gives high -1 and no probe. Each step assumes ascending codes, so over the
    // partly sorted list a probe can step away from a present code.
    while (low <= high) {
        const int mid = midpoint(low, high);
        const int here = list.records[mid].Code;
        if (here == code)
            return mid;
        if (code > here)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return -1;
}

int GetIdCodeBySystem(const TErrorMsgList &list, std::string_view systemName,
                      std::string_view systemCode)
{
    // Records are tried in list order and each record's systems in file order; the first pair with
    // the exact name and a matching code wins.
    for (int i = 0; i < list.count(); ++i)
        for (const auto &sys : list.records[i].Systems)
            if (sys.SystemName == systemName && matchesSystemCode(sys.SystemCode, systemCode))
                return i;
    return -1;
}

std::string FormatMsgText(const TErrorMsg &record, std::string_view params, char sep)
{
    const std::vector<std::string> values = splitParams(params, sep);
    // The text is trimmed before filling, so leading and trailing blanks of MSG never appear.
    std::string msg = text::trim(record.Msg);
    // Without parameters the placeholders stay as written; for example "保留%s" comes back
    // unchanged.
    if (!values.empty()) {
        std::string out;
        std::size_t used = 0;
        std::size_t start = 0;
        // Each pass copies up to the next "%s" or "%S" and then the next parameter. The last pass
        // finds none, copies the rest and adds one surplus parameter if any is left. "从%s到%s" with
        // 甲, 乙, 丙, 丁 gives 从甲, then 到乙, then an empty rest plus 丙; 丁 is dropped.
        for (;;) {
            std::size_t pos = start;
            while (pos + 1 < msg.size() &&
                   !(msg[pos] == '%' && (msg[pos + 1] == 's' || msg[pos + 1] == 'S')))
                ++pos;
            // found is also false when a lone '%' is the last character, so a placeholder needs
            // both of its characters.
            const bool found = pos + 1 < msg.size();
            out.append(msg, start, found ? pos - start : std::string::npos);
            if (used < values.size())
                out += values[used];
            ++used;
            if (!found)
                break;
            start = pos + 2;
        }
        msg = std::move(out);
    }
    msg = replaceAll(std::move(msg), "#2", kCrLf);
    // The code line is added after the parameters are filled and "#2" is replaced, so it is never
    // scanned for either.
    if (record.ShowCode != 0)
        msg = "错误代码：[" + std::to_string(record.Code) + "]" + kCrLf + msg;
    return msg;
}

std::string GetLastErrMsg(const TErrorMsgList &list, int code, std::string_view params, char sep)
{
    // Code 0 returns "" before any lookup, even when a record with code 0 exists.
    if (code == 0)
        return std::string();
    const int i = GetIdCode(list, code);
    return i < 0 ? std::string(kUnknownMsg) : FormatMsgText(list.records[i], params, sep);
}

std::string GetLastErrMsg(const TErrorMsgList &list, int code, std::string_view params,
                          std::string &reason, std::string &solution, char sep)
{
    if (code == 0)
        return std::string();
    // Clearing comes after the code-0 check, so code 0 leaves the caller's reason and solution as
    // they were.
    reason.clear();
    solution.clear();
    const int i = GetIdCode(list, code);
    if (i < 0)
        return kUnknownMsg;
    reason = list.records[i].Reason;
    solution = list.records[i].Solution;
    return FormatMsgText(list.records[i], params, sep);
}

std::string GetLastErrMsg_quick(const TErrorMsgList &list, int code, std::string_view params,
                                char sep)
{
    // There is no linear fallback and no code-0 check here; a miss gives "" rather than the
    // unknown-message text.
    const int i = GetIdCode_quick(list, code);
    return i < 0 ? std::string() : FormatMsgText(list.records[i], params, sep);
}

std::string GetLastErrMsgBySystem(const TErrorMsgList &list, int index, std::string_view params,
                                  char sep)
{
    // Keeps a -1 or out-of-range index from being read.
    if (index < 0 || index >= list.count())
        return std::string();
    return FormatMsgText(list.records[index], params, sep);
}

bool InitMsgList(const std::string &fileName, std::string &err)
{
    auto &list = globalList();
    // The list is created before loading, so it exists, empty or partly filled, even when loading
    // fails.
    if (!list)
        list = std::make_unique<TErrorMsgList>();
    return InitErrorMsgList(*list, fileName, err);
}

void FreeMsgList()
{
    // InforLocation keeps its value; the next GetMsg or GetMsgBySystem resets it.
    globalList().reset();
}

const TErrorMsgList *glsErrorMsg()
{
    return globalList().get();
}

int InforLocation()
{
    return globalLocation();
}

std::string GetMsg(int code, std::string_view params)
{
    int &location = globalLocation();
    // Resetting first makes a missing list report -1 through InforLocation.
    location = -1;
    const TErrorMsgList *list = glsErrorMsg();
    if (!list)
        return std::string();
    location = GetIdCode_quick(*list, code);
    if (location >= 0)
        return GetLastErrMsg_quick(*list, code, params, kParamSeparator);
    // On a miss the linear search sets location, and GetLastErrMsg formats the first record with
    // the code, except that code 0 gives "" there.
    location = GetIdCode(*list, code);
    if (location >= 0)
        return GetLastErrMsg(*list, code, params, kParamSeparator);
    return std::string();
}

std::string GetMsgBySystem(std::string_view systemName, std::string_view systemCode,
                           std::string_view params)
{
    int &location = globalLocation();
    location = -1;
    const TErrorMsgList *list = glsErrorMsg();
    if (!list)
        return std::string();
    location = GetIdCodeBySystem(*list, systemName, systemCode);
    if (location >= 0)
        return GetLastErrMsgBySystem(*list, location, params, kParamSeparator);
    return std::string();
}

namespace {

MsgDialogRequest requestFor(const std::string &text, const std::string &shownCode)
{
    MsgDialogRequest req;
    // Relies on the GetMsg or GetMsgBySystem call its caller has just made: -1 means not found or
    // no list, and any other value indexes glsErrorMsg().
    if (InforLocation() < 0) {
        req.kind = mtWarning;
        req.text = "[" + shownCode + "]没有定义在错误信息文件！";
        return req;
    }
    const TErrorMsg &rec = glsErrorMsg()->records[InforLocation()];
    // TYPE 3 and 4 both map to mtError; any other value gives a warning naming the code and no
    // detail.
    switch (rec.MsgType) {
    case 1: req.kind = mtInfo; break;
    case 2: req.kind = mtWarning; break;
    case 3:
    case 4: req.kind = mtError; break;
    case 5: req.kind = mtConfirmA; break;
    case 6: req.kind = mtConfirmB; break;
    case 7: req.kind = mtConfirmC; break;
    default:
        req.kind = mtWarning;
        req.text = "[" + shownCode + "]对应的错误信息文件的类型！";
        return req;
    }
    req.text = text;
    // The "详细信息：" heading appears only with a reason; a solution alone gives CR LF plus the
    // solution, for example "\r\n只有办法".
    if (!rec.Reason.empty())
        req.detail = std::string("详细信息：") + kCrLf + rec.Reason;
    if (!rec.Solution.empty())
        req.detail += kCrLf + rec.Solution;
    return req;
}

} // namespace

MsgDialogRequest PrepareInforMsg(int code, std::string_view params)
{
    const std::string text = GetMsg(code, params);
    // The text is computed first because GetMsg sets the InforLocation that requestFor reads; an
    // unknown code is named by its number.
    return requestFor(text, std::to_string(code));
}

MsgDialogRequest PrepareInforMsgBySystem(std::string_view systemName, std::string_view systemCode,
                                         std::string_view params)
{
    const std::string text = GetMsgBySystem(systemName, systemCode, params);
    // The outside code text, not a catalogue code, names an unknown message.
    return requestFor(text, std::string(systemCode));
}

} // namespace qelv::message
