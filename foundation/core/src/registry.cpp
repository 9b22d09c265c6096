/*
 * Keeps registry-style typed values in an INI file named registry.ini. The file lives in
 * QELV_CONFIG_HOME, or else in the user config folder plus "/qelv", and each section is named key1
 * followed by key2. Every value is stored with a type tag, and the int and string reads fall back
 * to the caller's default when the file is missing, not private, unreadable, or holds another
 * type. Loads and saves happen under one process-wide mutex. Each write creates the folder if
 * needed, reloads the file, sets one entry and saves it.
 */
#include "qelv/core/registry.h"

#include "fileio.h"

#include "qelv/core/hex.h"
#include "qelv/core/inifile.h"
#include "qelv/core/userfolders.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace qelv {

namespace {

// Values are stored quoted as "<type>:<data>" so surrounding blanks survive the profile rules.
constexpr std::string_view kDword = "dword:";
constexpr std::string_view kString = "sz:";
// Binary data follows this tag as hex text, which ReadRegValueBin decodes.
constexpr std::string_view kBinary = "hex:";

std::mutex &storeLock()
{
    // A function-local static exists before first use, whatever order static initialisation runs
    // in.
    static std::mutex m;
    return m;
}

std::string configFolder()
{
    if (const char *own = std::getenv("QELV_CONFIG_HOME"); own && *own)
        return own;
    const std::string config = user::configFolder();
    return config.empty() ? std::string() : config + "/qelv";
}

// The registry file when it can be used: named (the user has a home folder) and not one that
// another user owns or may write to.
std::optional<std::string> usableFile()
{
    std::string file = RegistryFile();
    if (file.empty() || !user::fileIsPrivate(file))
        return std::nullopt;
    return file;
}

std::optional<std::string> readValue(std::string_view key1, std::string_view key2,
                                     std::string_view name, std::string_view type)
{
    std::lock_guard g(storeLock());
    const std::optional<std::string> file = usableFile();
    IniFile ini;
    if (!file || !ini.load(*file))
        return std::nullopt;
    std::optional<std::string> v = ini.value(std::string(key1) + std::string(key2), name);
    // The type tag must match: a value stored with "sz:" and read as an int gives nullopt, and so
    // the caller's default.
    if (!v || v->compare(0, type.size(), type) != 0)
        return std::nullopt;
    return v->substr(type.size());
}

bool writeValue(std::string_view key1, std::string_view key2, std::string_view name,
                std::string_view type, std::string_view data)
{
    std::lock_guard g(storeLock());
    if (RegistryFile().empty())
        return false;
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(RegistryFile()).parent_path();
    // Permissions are narrowed to the owner only when the folder was just created. An existing
    // folder keeps its mode, and usableFile then refuses it if other users may write to it.
    if (std::filesystem::create_directories(folder, ec))
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    const std::optional<std::string> file = usableFile();
    IniFile ini;
    if (!file || !ini.load(*file))
        return false;
    const std::string stored = "\"" + std::string(type) + std::string(data) + "\"";
    if (!ini.writeString(std::string(key1) + std::string(key2), name, stored))
        return false;
    return ini.save(*file, nullptr, true);
}

} // namespace

std::string RegistryFile()
{
    const std::string folder = configFolder();
    return folder.empty() ? std::string() : folder + "/registry.ini";
}

std::int32_t ReadRegValueInt(std::string_view key1, std::string_view key2, std::string_view name,
                             std::int32_t def)
{
    const std::optional<std::string> v = readValue(key1, key2, name, kDword);
    long long n = 0;
    // Text that parseIniInt rejects, or a number outside the int32 range, gives def rather than a
    // truncated value.
    if (!v || !parseIniInt(*v, n) || n < INT32_MIN || n > INT32_MAX)
        return def;
    return static_cast<std::int32_t>(n);
}

std::string ReadRegValueStr(std::string_view key1, std::string_view key2, std::string_view name,
                            std::string_view def)
{
    const std::optional<std::string> v = readValue(key1, key2, name, kString);
    return v ? *v : std::string(def);
}

bool ReadRegValueBool(std::string_view key1, std::string_view key2, std::string_view name, bool def)
{
    // Stored as a dword; any non-zero number reads as true.
    return ReadRegValueInt(key1, key2, name, def ? 1 : 0) != 0;
}

int ReadRegValueBin(std::string_view key1, std::string_view key2, std::string_view name,
                    void *buffer, int size)
{
    // Only the file read runs under the lock; decoding and copying into buffer happen after it is
    // released.
    std::optional<std::string> any;
    {
        std::lock_guard g(storeLock());
        const std::optional<std::string> file = usableFile();
        IniFile ini;
        if (!file || !ini.load(*file))
            return 0;
        any = ini.value(std::string(key1) + std::string(key2), name);
    }
    if (!any)
        return 0;
    // Unlike the other readers, a present value of the wrong type or with bad hex throws instead
    // of falling back. Only a missing value or an unusable file gives 0.
    if (any->compare(0, kBinary.size(), kBinary) != 0)
        throw std::runtime_error("registry value " + std::string(name) + " is not binary");
    std::string bytes;
    if (!hex::decode(std::string_view(*any).substr(kBinary.size()), bytes))
        throw std::runtime_error("registry value " + std::string(name) + " is damaged");
    const std::size_t n = bytes.size();
    // A negative size always throws. Otherwise the value must fit: 4 stored bytes need size >= 4.
    // Nothing is copied before this check, and the return value is the number of bytes copied.
    if (size < 0 || n > static_cast<std::size_t>(size))
        throw std::runtime_error("registry value " + std::string(name) +
                                 " is larger than the buffer");
    if (n > 0)
        std::memcpy(buffer, bytes.data(), n);
    return static_cast<int>(n);
}

bool WriteRegValueInt(std::string_view key1, std::string_view key2, std::string_view name,
                      std::int32_t value)
{
    return writeValue(key1, key2, name, kDword, std::to_string(value));
}

bool WriteRegValueString(std::string_view key1, std::string_view key2, std::string_view name,
                         std::string_view value)
{
    return writeValue(key1, key2, name, kString, value);
}

bool WriteRegValueBool(std::string_view key1, std::string_view key2, std::string_view name,
                       bool value)
{
    return writeValue(key1, key2, name, kDword, value ? "1" : "0");
}

bool WriteRegValueBin(std::string_view key1, std::string_view key2, std::string_view name,
                      const void *buffer, int size)
{
    // A size of zero or less stores an empty "hex:" value.
    return writeValue(key1, key2, name, kBinary,
                      hex::encode(buffer, size > 0 ? static_cast<std::size_t>(size) : 0));
}

} // namespace qelv
