#pragma once

// INI files with the behaviour of the Windows profile functions the configuration files rely on:
// section and key names are trimmed and compare without regard to ASCII letter case, values are
// trimmed and lose one pair of surrounding quotes, files are GBK, and lines the program does not
// touch (comments, blank lines, unknown lines) stay as they were, byte for byte. Never QSettings.
//
// Text handed in and out is UTF-8; the file holds GBK.

#include "qelv/core/datetime.h"
#include "qelv/core/global.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelv {

class QELV_CORE_EXPORT IniFile
{
public:
    IniFile() = default;

    // Reads a file. A missing file gives an empty document and true; false with the reason
    // when the file exists but cannot be read.
    bool load(const std::string &path, std::string *error = nullptr);
    // Writes the document through a temporary file in the same folder and renames it over the
    // target, keeping the file's permissions. Fails (false with the reason) when the existing
    // file is not writable. A new private file gets mode 0600.
    bool save(const std::string &path, std::string *error = nullptr, bool privateFile = false) const;

    bool sectionExists(std::string_view section) const;
    std::vector<std::string> sectionNames() const;
    // Value of the first matching key of the first matching section; nullopt when missing.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view def) const;
    // Key lines of the section as "key=value" (trimmed key, value as value() reads it).
    std::vector<std::string> sectionValues(std::string_view section) const;

    // Sets a key, adding the key after the section's last entry or the section at the end of
    // the file. False, with nothing changed, when a name or the value would break the line
    // structure (line breaks, "=" in a key, "]" in a section name, empty names).
    bool writeString(std::string_view section, std::string_view key, std::string_view value);
    // Removes the key's line; false when it was not there.
    bool deleteKey(std::string_view section, std::string_view key);
    // Removes the section header and its lines; false when it was not there.
    bool eraseSection(std::string_view section);

private:
    struct Line
    {
        std::string raw; // GBK bytes without the line end
        enum Kind { Other, Section, Key } kind = Other;
        std::string name; // section or key name, UTF-8, trimmed
    };
    static Line classify(std::string raw);
    // [begin, end) of the section's lines after its header; begin == npos when missing.
    std::pair<std::size_t, std::size_t> findSection(std::string_view section) const;
    std::size_t findKey(std::size_t begin, std::size_t end, std::string_view key) const;

    std::vector<Line> m_lines;
    std::string m_eol = "\n";
    bool m_finalEol = true;
};

// Which side writes: the shell side creates a missing file; the module side writes only into
// a file that exists.
enum class IniWriteMode { CreateFile, ExistingFileOnly };

QELV_CORE_EXPORT bool IniFileIsExist(const std::string &file);
// A missing file is reported through the notifier with file + "不存在！".
QELV_CORE_EXPORT bool IniSectionIsExist(const std::string &file, std::string_view section);
QELV_CORE_EXPORT void IniDeleteKey(const std::string &file, std::string_view section,
                                   std::string_view key);

// Readers: file present -> value read (def when the key is missing or does not convert) and
// true; file missing -> value = def and false.
QELV_CORE_EXPORT bool ReadIniValueInt(const std::string &file, std::string_view section,
                                      std::string_view key, int &value, int def);
QELV_CORE_EXPORT bool ReadIniValueStr(const std::string &file, std::string_view section,
                                      std::string_view key, std::string &value,
                                      std::string_view def);
// "0" false, any other integer true.
QELV_CORE_EXPORT bool ReadIniValueBool(const std::string &file, std::string_view section,
                                       std::string_view key, bool &value, bool def);
QELV_CORE_EXPORT bool ReadIniValueDateTime(const std::string &file, std::string_view section,
                                           std::string_view key, DateTime &value, DateTime def);
QELV_CORE_EXPORT bool ReadIniValueDate(const std::string &file, std::string_view section,
                                       std::string_view key, DateTime &value, DateTime def);
QELV_CORE_EXPORT bool ReadIniValueTime(const std::string &file, std::string_view section,
                                       std::string_view key, DateTime &value, DateTime def);
QELV_CORE_EXPORT bool ReadIniValueFloat(const std::string &file, std::string_view section,
                                        std::string_view key, double &value, double def);
// File present: list = the section's "key=value" lines, true; missing: false.
QELV_CORE_EXPORT bool ReadIniSectionValue(const std::string &file, std::string_view section,
                                          std::vector<std::string> &list);

// Writers: true when written. False when the file cannot be written, when the mode is
// ExistingFileOnly and the file is missing, or when the text would break the file's lines.
// Booleans as "1"/"0"; dates "yyyy-mm-dd", times "hh:nn:ss", date-times both.
QELV_CORE_EXPORT bool WriteIniValueString(const std::string &file, std::string_view section,
                                          std::string_view key, std::string_view value,
                                          IniWriteMode mode = IniWriteMode::CreateFile);
QELV_CORE_EXPORT bool WriteIniValueInt(const std::string &file, std::string_view section,
                                       std::string_view key, int value,
                                       IniWriteMode mode = IniWriteMode::CreateFile);
QELV_CORE_EXPORT bool WriteIniValueBool(const std::string &file, std::string_view section,
                                        std::string_view key, bool value,
                                        IniWriteMode mode = IniWriteMode::CreateFile);
QELV_CORE_EXPORT bool WriteIniValueDateTime(const std::string &file, std::string_view section,
                                            std::string_view key, DateTime value,
                                            IniWriteMode mode = IniWriteMode::CreateFile);
QELV_CORE_EXPORT bool WriteIniValueDate(const std::string &file, std::string_view section,
                                        std::string_view key, DateTime value,
                                        IniWriteMode mode = IniWriteMode::CreateFile);
QELV_CORE_EXPORT bool WriteIniValueTime(const std::string &file, std::string_view section,
                                        std::string_view key, DateTime value,
                                        IniWriteMode mode = IniWriteMode::CreateFile);
QELV_CORE_EXPORT bool WriteIniValueFloat(const std::string &file, std::string_view section,
                                         std::string_view key, double value,
                                         IniWriteMode mode = IniWriteMode::CreateFile);

// Integer text as the INI readers and the configuration loader take it: decimal, or
// hexadecimal after "$" or "0x"; surrounding blanks allowed.
QELV_CORE_EXPORT bool parseIniInt(std::string_view text, long long &out);

} // namespace qelv
