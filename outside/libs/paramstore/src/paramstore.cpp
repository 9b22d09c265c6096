/*
 * Holds the process-wide parameters behind thread-safe holders and the shared list of coded
 * messages. Text values sit in mutex-guarded SharedText or SharedList objects whose get() returns
 * a copy, and numeric flags are std::atomic, so any thread may read or write each value on its
 * own. The message table files fill the list through setErrorMessage while their statics are
 * initialized. Lookups only see entries while the list is marked loaded: InitErrorMsgList and
 * FreeErrMsgList switch that mark and never add or drop entries. GetLastErrMsg then fills each
 * "%s" of the found text from a separator-split parameter string.
 */
#include "qelv/paramstore/paramstore.h"

#include <qelv/core/numfmt.h>

#include <cstdint>
#include <map>

namespace qelv::paramstore {

void SharedText::set(std::string value)
{
    std::lock_guard lock(m_mutex);
    m_value = std::move(value);
}

std::string SharedText::get() const
{
    std::lock_guard lock(m_mutex);
    return m_value;
}

void SharedList::set(std::vector<std::string> items)
{
    std::lock_guard lock(m_mutex);
    m_items = std::move(items);
}

std::vector<std::string> SharedList::get() const
{
    std::lock_guard lock(m_mutex);
    return m_items;
}

// Keeps the text and its number in step: the text is parsed as an integer, and anything unparsable
// or outside the 32-bit range gives 0. For example "0012" gives 12, while "abc" and "" give 0. The
// text is stored before giPKIType, so a reader on another thread can briefly see the new text with
// the old number.
PkiTypeText &PkiTypeText::operator=(std::string value)
{
    long long number = 0;
    if (!num::tryParseInt(value, number) || number < INT32_MIN || number > INT32_MAX)
        number = 0;
    set(std::move(value));
    giPKIType = static_cast<int>(number);
    return *this;
}

SharedText gsCurrentEnterpriseId;
SharedText gsCurrentEnterpriseName;
SharedText gsCurrentEnterpriseSwdjzh;
SharedText gsQYID;
SharedText gsXZQH;
SharedText gsOperatorID;
SharedText gsOperatorName;

SharedText gsAccountantYM;
SharedText gsSDYF;
SharedText gsDQYF;
SharedText gsFirstSBYF;
SharedText gsBLQSYF;
SharedText gsBLZZYF;
std::atomic<int> gsCBBZ{0};
std::atomic<int> giSBLX{0};
SharedList glsSDYF;
std::atomic<bool> gbSFBL{false};

// Starting values only; each can be stored again at run time.
std::atomic<int> giBlock{5000};
std::atomic<int> giPageSize{500};
std::atomic<int> giMaxRec{10000};
std::atomic<std::uint8_t> gdtLocalDBType{0};
SharedText gsCurrentDBType;

SharedText gsAppPath;
SharedText gsSysConfigFile;
SharedText gsBusinModulePath;
SharedText gsCurrentClientType;
SharedText gsAppVersion;
SharedText gsAppUpdateDate;
SharedText gsLocalOSType;

PkiTypeText gsPKIType;
std::atomic<int> giPKIType{0};
std::atomic<std::uint8_t> giMDclrUseExPKI{0};
std::atomic<std::uint8_t> giNetWorkOnlyUseExPKI{0};
std::atomic<std::uint8_t> giNeedGenHZWJ{0};
std::atomic<std::uint8_t> giUseMDclrMode{0};

std::atomic<bool> gbYyyshy{false};
std::atomic<bool> gsHasSYDYCODE{false};
std::atomic<double> gdYzsFykcs{0.0};
std::atomic<double> gdYycyFyfjjcs{0.0};
std::atomic<double> gdYycyFykcbz{0.0};
SharedText gsSWDJZH_Guide;
SharedText gsZGSWJG_Guide;

std::atomic<bool> gbSysInitResult{false};
std::atomic<long> glLastErrorCode{0};
std::atomic<bool> gbNetConnected{false};

std::atomic<int> giPCurrentPos{0};
SharedText gsPCurrentMsg;

// Starts null; the atomic covers storing and loading the pointer, not the object it points to.
std::atomic<TSBBUpdate *> gpSBBUpdate{nullptr};

// Every caller locks the same function-local mutex, and it stays held for as long as the returned
// lock lives.
std::unique_lock<std::mutex> lockSBBUpdate()
{
    static std::mutex m;
    return std::unique_lock(m);
}

namespace {

// The list, made on first use: the package's message tables fill it while the library loads.
TErrorMsgList &errorList()
{
    static TErrorMsgList list;
    return list;
}

// Empty input gives no items. Otherwise n separators give n + 1 items, and empty items are kept,
// so "a,,b" gives "a", "", "b" and a trailing separator adds a last empty item. The views point
// into params, which must outlive them.
std::vector<std::string_view> splitParams(std::string_view params, char sep)
{
    std::vector<std::string_view> items;
    if (params.empty())
        return items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = params.find(sep, start);
        items.push_back(params.substr(start, end == std::string_view::npos ? params.size() - start
                                                                           : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return items;
}

// Replaces each "%s" with the next parameter in order. A "%s" beyond the last parameter becomes
// nothing, because next still advances, so "第%s行：%s不合法" with no parameters gives "第行：不合法". Extra
// parameters are ignored, and a '%' that is not followed by 's' is copied unchanged.
std::string fill(const std::string &text, std::string_view params, char sep)
{
    const std::vector<std::string_view> items = splitParams(params, sep);
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
            if (next < items.size())
                out += items[next];
            ++next;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string undefinedText(long code)
{
    return "未定义的错误信息，错误代码[" + std::to_string(code) + "]";
}

} // namespace

// Binding the reference calls errorList(), so the list exists before any code uses this name.
TErrorMsgList &glsErrorMsg = errorList();

// A code that is already present is replaced, so the last registration of a code wins.
void TErrorMsgList::set(TErrorMsg msg)
{
    std::lock_guard lock(m_mutex);
    const long code = msg.code;
    m_messages[code] = std::move(msg);
}

// An entry that exists still counts as absent while the list is not loaded. The copy is taken
// under the lock, so the caller keeps a consistent message even if the code is set again.
std::optional<TErrorMsg> TErrorMsgList::find(long code) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_messages.find(code);
    if (!m_loaded || it == m_messages.end())
        return std::nullopt;
    return it->second;
}

std::size_t TErrorMsgList::count() const
{
    std::lock_guard lock(m_mutex);
    return m_loaded ? m_messages.size() : 0;
}

bool TErrorMsgList::loaded() const
{
    std::lock_guard lock(m_mutex);
    return m_loaded;
}

void TErrorMsgList::setLoaded(bool loaded)
{
    std::lock_guard lock(m_mutex);
    m_loaded = loaded;
}

// The argument is never touched and the answer is always true; entries kept from before become
// visible again.
bool InitErrorMsgList(std::string &)
{
    errorList().setLoaded(true);
    return true;
}

// Only hides the entries: they stay in memory, and InitErrorMsgList brings them back without
// re-registering them.
void FreeErrMsgList()
{
    errorList().setLoaded(false);
}

void setErrorMessage(long code, std::string text, std::string reason, std::string solution)
{
    errorList().set(TErrorMsg{code, std::move(text), std::move(reason), std::move(solution)});
}

// An unknown or hidden code yields the undefined-message text, with the code in brackets, instead
// of an empty string.
std::string GetLastErrMsg(long code, std::string_view params, char sep)
{
    const std::optional<TErrorMsg> msg = errorList().find(code);
    return msg ? fill(msg->text, params, sep) : undefinedText(code);
}

// Returns the remedy and writes the cause and the filled text to the out-parameters. For an
// unknown code the cause is cleared, the text becomes the undefined-message text and the remedy is
// empty, so an empty result means that no entry was found.
std::string GetLastErrMsg(long code, std::string_view params, std::string &reason,
                          std::string &text, char sep)
{
    const std::optional<TErrorMsg> msg = errorList().find(code);
    if (!msg) {
        reason.clear();
        text = undefinedText(code);
        return {};
    }
    reason = msg->reason;
    text = fill(msg->text, params, sep);
    return msg->solution;
}

} // namespace qelv::paramstore
