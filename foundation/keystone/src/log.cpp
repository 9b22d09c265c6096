/*
 * Writes log entries either as rows of XT_LOG through the log connection or as fixed-size records
 * in a binary file. Each exported call builds a fresh TLog, which reads the save mode, the
 * database threshold and the file name from configuration, and takes the current sub-application
 * name, function code and operator code; level then routes the entry to SaveToDB or SaveToFile.
 * TTxtFile treats the file as an array of kRecordSize-byte records, each holding six
 * length-prefixed GBK fields. File writers in the process share one mutex, and an oversized file
 * is renamed aside to a numbered .bak before the next write.
 */
#include "qelv/keystone/log.h"

#include "qelv/core/datavo.h"
#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/core/numfmt.h"
#include "qelv/keystone/dbinterface.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/logexports.h"
#include "qelv/keystone/subappinfo.h"
#include "qelv/keystone/sysconfig.h"

#include <filesystem>
#include <mutex>
#include <stdexcept>

namespace qelv::keystone {
namespace {

// Byte width of each record field in entry order: time, level name, operator, log type,
// sub-application name, message. Each field is one length byte plus up to width−1 text bytes. The
// 19-character timestamp fills the first field exactly, and the message gets at most 66 bytes.
constexpr int kFieldSizes[6] = {20, 6, 11, 9, 13, 67};
// Written as its own record before every entry; like an entry it is split on commas and each piece
// is cut to its field's width.
const char *const kSeparator =
    "-------------------,-----,----------,--------,--------------------,----------"
    "----------------------------";

// One file writer at a time within the process.
std::mutex &fileMutex()
{
    // One mutex for every TLog in the process; it does not coordinate with other processes writing
    // the same file.
    static std::mutex m;
    return m;
}

std::string logTypeName(std::string_view type)
{
    // Only the file form shows names; codes other than "0" and "1" give an empty field. The
    // database form stores the code itself.
    if (type == "0")
        return "系统日志";
    if (type == "1")
        return "操作日志";
    return {};
}

// Any exception, including the invalid_argument TTxtFile throws for a non-numeric MaxFileSize,
// becomes false, so a logging call never throws into its caller.
template<typename F>
bool guarded(F f)
{
    try {
        return f();
    } catch (...) {
        return false;
    }
}

} // namespace

// ---- TLog ---------------------------------------------------------------------------------

TLog::TLog()
{
    // Read anew for every TLog; since each exported call builds one, a configuration change
    // applies from the next call.
    DBThreshold = ConfigText(config::LogConfig::DBThreshold);
    SaveMode = ConfigText(config::LogConfig::SaveMode);
    File = ConfigText(config::LogConfig::File);
    const TSubAppInfo *info = GetCurSubAppInfo();
    // Falls back to the main frame's info when no sub-application is current; if both are null the
    // name stays empty.
    if (!info)
        info = GetMainFrameInfo();
    ZXTMC = info ? info->SUBAPPNAME : std::string();
    MODULENAME = GetCurFuncCode();
    const TDataVO *user = GetUserInfoVO();
    CZY = user ? user->getStringParameter("CZY_DM", "") : std::string();
}

// Lower numbers are more severe. For example, threshold "WARN" gives 4, so Fatal (0), Error (3)
// and Warn (4) reach the database while Info (6) and Debug (7) do not. Unknown or empty text gives
// 1, which lets only Fatal through.
int TLog::ParseLogLevel(std::string_view Text)
{
    if (Text == "FATAL")
        return 0;
    if (Text == "ERROR")
        return 3;
    if (Text == "WARN")
        return 4;
    if (Text == "INFO")
        return 6;
    if (Text == "DEBUG")
        return 7;
    return 1;
}

// Both modes are compared exactly, so "DB" or any other text writes nothing and returns false. The
// threshold filters only the db mode; file mode writes every level.
bool TLog::level(int number, const char *levelText, const char *levelName, std::string_view LogType,
                 std::string_view Message)
{
    bool result = false;
    if (SaveMode == "db" && ParseLogLevel(DBThreshold) >= number)
        result = SaveToDB(LogType, Message, levelText);
    if (SaveMode == "file")
        result = SaveToFile(LogType, Message, levelName);
    return result;
}

bool TLog::FatalIm(std::string_view t, std::string_view m)
{
    return level(0, "0", "Fatal", t, m);
}
bool TLog::ErrorIm(std::string_view t, std::string_view m)
{
    return level(3, "3", "Error", t, m);
}
bool TLog::WarnIm(std::string_view t, std::string_view m)
{
    return level(4, "4", "Warn", t, m);
}
bool TLog::InfoIm(std::string_view t, std::string_view m)
{
    return level(6, "6", "Info", t, m);
}
bool TLog::DebugIm(std::string_view t, std::string_view m)
{
    return level(7, "7", "Debug", t, m);
}

bool TLog::SaveToDB(std::string_view LogType, std::string_view Message, std::string_view LevelText)
{
    const std::string now = DateTime::now().format("yyyy-mm-dd hh:nn:ss");
    std::string message(Message);
    // The stored message therefore differs from the given one wherever it held a single quote.
    for (char &c : message)
        if (c == '\'')
            c = '"';
    // Every value is bound; only the date literal is text, in the connection's dialect.
    const std::string sql =
        "Insert into XT_LOG(LOGTIME,LOGTYPE, LOGLEVEL, ZXTMC, MODULENAME, CZY, MESSAGE) values(" +
        GetSQLDataTime(kLogConnection, now) + ", ?, ?, ?, ?, ?, ?)";
    conduit::Query q;
    std::string err;
    // Only the success flag is returned; the error text collected in err is dropped.
    return ExecADOQueryMsg(kLogConnection, sql,
                           {std::string(LogType), std::string(LevelText), ZXTMC, MODULENAME, CZY,
                            message},
                           q, err, false, false);
}

bool TLog::SaveToFile(std::string_view LogType, std::string_view Message, std::string_view LevelName)
{
    const std::string entry = DateTime::now().format("yyyy-mm-dd hh:nn:ss") + "," +
                              std::string(LevelName) + "," + CZY + "," + logTypeName(LogType) +
                              "," + ZXTMC + "," + std::string(Message) + "\r\n";
    // Held from the open through both inserts, so another writer in this process cannot slip a
    // record between the separator and its entry.
    std::lock_guard lock(fileMutex());
    // Throws on a non-numeric MaxFileSize, which guarded turns into false.
    TTxtFile file(ConfigText(config::LogConfig::MaxFileSize));
    if (!file.OpenTxtFile(File, true))
        return false;
    // For example, MaxFileSize "2" gives 2 × 1048576 = 2097152 bytes. Only whole records are
    // counted against it.
    const double limit = file.MaxFileSizeMb() * 1048576.0;
    // The check runs before writing, so the file may end up to two records past the limit before
    // the next call moves it aside.
    if (static_cast<double>(file.RecordCount() * TTxtFile::kRecordSize) > limit) {
        file.Close();
        std::error_code ec;
        std::string aside;
        // Takes the first free number, appended after the whole file name. With File "app.log" and
        // app.log1.bak present, the file becomes app.log2.bak.
        for (int n = 1;; ++n) {
            aside = File + std::to_string(n) + ".bak";
            if (!std::filesystem::exists(aside, ec))
                break;
        }
        // A failed rename returns false without writing anything. Otherwise OpenTxtFile creates a
        // new empty file under the original name.
        std::filesystem::rename(File, aside, ec);
        if (ec || !file.OpenTxtFile(File, true))
            return false;
    }
    // Appending at RecordCount() makes InsertRecord's shifting loop move nothing.
    if (!file.InsertRecord(file.RecordCount(), kSeparator))
        return false;
    return file.InsertRecord(file.RecordCount(), entry);
}

// ---- TTxtFile -----------------------------------------------------------------------------

TTxtFile::TTxtFile(const std::string &maxFileSize)
{
    // The text is trimmed before parsing and is read as megabytes.
    if (!num::tryParseDouble(text::trim(maxFileSize), m_maxMb))
        throw std::invalid_argument("MaxFileSize is not a number");
}

TTxtFile::~TTxtFile()
{
    Close();
}

void TTxtFile::Close()
{
    if (m_file.is_open())
        m_file.close();
}

bool TTxtFile::CreateTxtFile(const std::string &Name)
{
    std::error_code ec;
    if (std::filesystem::exists(Name, ec))
        return false; // left alone, silently: a logger shows nothing
    std::ofstream f(Name, std::ios::binary);
    return static_cast<bool>(f);
}

bool TTxtFile::OpenTxtFile(const std::string &Name, bool CreateIfMissing)
{
    // Closes any previous file first, so one object can reopen, as SaveToFile does after renaming.
    Close();
    std::error_code ec;
    if (!std::filesystem::exists(Name, ec)) {
        if (!CreateIfMissing || !CreateTxtFile(Name))
            return false;
    }
    // Opened for read and write in binary mode without truncation, so existing records stay and
    // every write goes to an explicit offset.
    m_file.open(Name, std::ios::in | std::ios::out | std::ios::binary);
    return m_file.is_open();
}

std::int64_t TTxtFile::RecordCount() const
{
    // Counting moves the get position to the end, so every reader must seek first, as InsertRecord
    // does.
    auto &f = const_cast<std::fstream &>(m_file);
    if (!f.is_open())
        return 0;
    f.seekg(0, std::ios::end);
    // Integer division ignores a trailing partial record.
    return static_cast<std::int64_t>(f.tellg()) / kRecordSize;
}

// Splits at every comma and keeps empty pieces: "a,,b" gives three items, and empty text gives one
// empty item.
std::vector<std::string> TTxtFile::GetStringList(const std::string &Text)
{
    std::vector<std::string> items;
    const std::string t = text::trim(Text);
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = t.find(',', start);
        items.push_back(
            t.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return items;
}

void TTxtFile::SetRecord(const std::string &Text)
{
    std::vector<std::string> items = GetStringList(Text);
    // Missing fields become empty strings, so each of the six slots still gets a length byte (0).
    while (items.size() < 6)
        items.emplace_back();
    // Zero-fills the buffer, so the unused bytes of every field are 0.
    m_buffer.assign(kRecordSize, '\0');
    std::size_t at = 0;
    for (int i = 0; i < 6; ++i) {
        // Cut on a character boundary of the GBK form.
        const std::string field = text::toGbk(
            text::gbkLeft(items[static_cast<std::size_t>(i)], kFieldSizes[i] - 1));
        // A single length byte is enough, since no field holds more than 66 bytes.
        m_buffer[at] = static_cast<char>(field.size());
        m_buffer.replace(at + 1, field.size(), field);
        at += static_cast<std::size_t>(kFieldSizes[i]);
    }
}

bool TTxtFile::InsertRecord(std::int64_t Index, const std::string &Text)
{
    // The record is built before the checks, so m_buffer changes even when the insert is refused.
    SetRecord(Text);
    const std::int64_t count = RecordCount();
    if (Index < 0 || Index > count || !m_file.is_open())
        return false;
    std::string rec(kRecordSize, '\0');
    // Moves records Index..count−1 one slot toward the end, starting from the last, so no record
    // is overwritten before it is copied.
    for (std::int64_t i = count - 1; i >= Index; --i) {
        m_file.seekg(i * kRecordSize);
        m_file.read(rec.data(), kRecordSize);
        m_file.seekp((i + 1) * kRecordSize);
        m_file.write(rec.data(), kRecordSize);
    }
    m_file.seekp(Index * kRecordSize);
    m_file.write(m_buffer.data(), kRecordSize);
    m_file.flush();
    // The stream state after the flush also reflects any failed read or write in the loop above.
    return static_cast<bool>(m_file);
}

// ---- exported functions -------------------------------------------------------------------

bool Fatal(std::string_view t, std::string_view m)
{
    // The TLog is constructed inside guarded, so exceptions thrown by its constructor are caught
    // as well.
    return guarded([&] { return TLog().FatalIm(t, m); });
}
bool Error(std::string_view t, std::string_view m)
{
    return guarded([&] { return TLog().ErrorIm(t, m); });
}
bool Warn(std::string_view t, std::string_view m)
{
    return guarded([&] { return TLog().WarnIm(t, m); });
}
bool Info(std::string_view t, std::string_view m)
{
    return guarded([&] { return TLog().InfoIm(t, m); });
}
bool Debug(std::string_view t, std::string_view m)
{
    return guarded([&] { return TLog().DebugIm(t, m); });
}

} // namespace qelv::keystone

// ---- the exports for modules --------------------------------------------------------------

namespace {

// A null pointer becomes empty text, so a null LogType or Message is logged as an empty field.
std::string_view textOf(const char *s)
{
    return s ? std::string_view(s) : std::string_view();
}

} // namespace

extern "C" {

// C entry points for modules; each returns what the matching namespace function returns, which
// already catches every exception.
QELV_KEYSTONE_EXPORT bool Fatal(const char *LogType, const char *Message) noexcept
{
    return qelv::keystone::Fatal(textOf(LogType), textOf(Message));
}
QELV_KEYSTONE_EXPORT bool Error(const char *LogType, const char *Message) noexcept
{
    return qelv::keystone::Error(textOf(LogType), textOf(Message));
}
QELV_KEYSTONE_EXPORT bool Warn(const char *LogType, const char *Message) noexcept
{
    return qelv::keystone::Warn(textOf(LogType), textOf(Message));
}
QELV_KEYSTONE_EXPORT bool Info(const char *LogType, const char *Message) noexcept
{
    return qelv::keystone::Info(textOf(LogType), textOf(Message));
}
QELV_KEYSTONE_EXPORT bool Debug(const char *LogType, const char *Message) noexcept
{
    return qelv::keystone::Debug(textOf(LogType), textOf(Message));
}

} // extern "C"
