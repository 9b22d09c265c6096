#pragma once

// The system's log: entries of five levels written to table XT_LOG of connection "MainAppCon"
// or to a file of 126-byte records, as section "LogConfig" of the system configuration says
// (read at every call). Never shows anything; true when the entry was written.

#include "qelv/keystone/global.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace qelv::keystone {

QELV_KEYSTONE_EXPORT bool Fatal(std::string_view LogType, std::string_view Message);
QELV_KEYSTONE_EXPORT bool Error(std::string_view LogType, std::string_view Message);
QELV_KEYSTONE_EXPORT bool Warn(std::string_view LogType, std::string_view Message);
QELV_KEYSTONE_EXPORT bool Info(std::string_view LogType, std::string_view Message);
QELV_KEYSTONE_EXPORT bool Debug(std::string_view LogType, std::string_view Message);

inline constexpr const char *kLogConnection = "MainAppCon";

// One log call: the configuration and the context at construction.
class QELV_KEYSTONE_EXPORT TLog
{
public:
    TLog();

    bool FatalIm(std::string_view LogType, std::string_view Message);
    bool ErrorIm(std::string_view LogType, std::string_view Message);
    bool WarnIm(std::string_view LogType, std::string_view Message);
    bool InfoIm(std::string_view LogType, std::string_view Message);
    bool DebugIm(std::string_view LogType, std::string_view Message);

    bool SaveToDB(std::string_view LogType, std::string_view Message, std::string_view LevelText);
    bool SaveToFile(std::string_view LogType, std::string_view Message, std::string_view LevelName);
    static int ParseLogLevel(std::string_view Text);

    std::string DBThreshold;
    std::string SaveMode;
    std::string File;
    std::string ZXTMC;
    std::string MODULENAME;
    std::string CZY;

private:
    bool level(int number, const char *text, const char *name, std::string_view LogType,
               std::string_view Message);
};

// The record file: records of 126 bytes, six length-prefixed GBK fields of 20, 6, 11, 9, 13 and
// 67 bytes.
class QELV_KEYSTONE_EXPORT TTxtFile
{
public:
    static constexpr int kRecordSize = 126;

    // MaxFileSize in megabytes as configured; a non-numeric value throws std::invalid_argument.
    explicit TTxtFile(const std::string &maxFileSize);
    ~TTxtFile();

    bool CreateTxtFile(const std::string &Name);
    bool OpenTxtFile(const std::string &Name, bool CreateIfMissing);
    void Close();
    std::int64_t RecordCount() const;
    bool InsertRecord(std::int64_t Index, const std::string &Text);
    void SetRecord(const std::string &Text);
    static std::vector<std::string> GetStringList(const std::string &Text);

    double MaxFileSizeMb() const { return m_maxMb; }
    const std::string &Buffer() const { return m_buffer; }

private:
    double m_maxMb = 50;
    std::fstream m_file;
    std::string m_buffer;
};

} // namespace qelv::keystone
