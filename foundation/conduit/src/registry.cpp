/*
 * Loads an encrypted XML database configuration, turns each enabled DATABASE entry into connection
 * parameters for its type, opens the connection and keeps it in one process-wide registry guarded
 * by a single mutex. InitADOCon decrypts the file with FileDecrypt, parses it, and hands each
 * entry to AnalyzeADODETAILS, which passes it through BuildConnectParams and a type-specific
 * Build_ADO_* function to AssignADOCon. GetADOCon, GetDBType and GetADORegistry look entries up by
 * name, and FreeADOCon and FreeADOConSubApp close and drop them. Lookups fail with Err until
 * InitADOCon has run and again after FreeADOCon.
 */
#include "qelv/conduit/registry.h"

#include "qelv/core/gbk.h"
#include "qelv/core/numfmt.h"
#include "qelv/core/paths.h"
#include "qelv/lockbox/lockbox.h"

#include <QDomDocument>

#include <filesystem>
#include <fstream>
#include <mutex>

#include <sys/stat.h>

namespace qelv::conduit {
namespace {

// The three vectors are parallel: index i in cons, names and displays describes the same entry, so
// every insert and erase must touch all three at the same index.
struct Registry
{
    std::mutex mutex;
    // Set by InitADOCon and cleared by FreeADOCon; lookups and frees refuse to work while it is
    // false, even if the vectors are empty.
    bool present = false;
    std::vector<TCon> cons;
    std::vector<std::string> names;
    std::vector<std::string> displays;

    // Names are compared ignoring ASCII case, so "Main" and "MAIN" find the same entry; -1 means
    // no match.
    int indexOf(const std::string &name) const
    {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (text::sameTextAscii(names[i], name))
                return static_cast<int>(i);
        return -1;
    }
};

Registry &registry()
{
    // A function-local static is built on the first call and shared by every caller for the rest
    // of the process.
    static Registry r;
    return r;
}

std::string str(const QString &s)
{
    return s.toStdString();
}

std::string missing(const std::string &file, const char *node)
{
    return FormatMsg(msg::kMissingNode, {file, node});
}

// The child element named exactly `name`, or a null element.
QDomElement child(const QDomElement &parent, const char *name)
{
    // firstChildElement only looks at direct children and compares tag names case-sensitively.
    return parent.firstChildElement(QString::fromLatin1(name));
}

// Reads the required children in order; the first missing one sets Err.
bool readChildren(const std::string &file, const QDomElement &parent,
                  std::initializer_list<const char *> names, std::vector<std::string> &values,
                  std::string &Err)
{
    // Values are stored untrimmed and in the order of `names`, so callers index them by position;
    // on failure `values` holds only the children found before the missing one.
    values.clear();
    for (const char *n : names) {
        const QDomElement e = child(parent, n);
        if (e.isNull()) {
            Err = missing(file, n);
            return false;
        }
        values.push_back(str(e.text()));
    }
    return true;
}

void closeQuietly(TCon &c, std::string &Err)
{
    // Entries whose ConType is not ADO are registered with no connection, so there is nothing to
    // close.
    if (!c.Connection)
        return;
    try {
        c.Connection->close();
    } catch (...) {
        // A failed close only records the message and does not stop the caller; the pointer is
        // still reset below.
        Err = msg::kFreeConnection;
    }
    c.Connection.reset();
}

} // namespace

// Each "%s" takes the next argument in order. For example, "%s in %s" with {"a.xml", "X"} gives
// "a.xml in X". A "%s" left over after the arguments run out stays literal, and surplus arguments
// are ignored.
std::string FormatMsg(std::string_view pattern, std::initializer_list<std::string_view> args)
{
    std::string out;
    auto it = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' &&
            it != args.end()) {
            out += *it++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

bool ConfigTruth(const std::string &value)
{
    // An integer is true when it is non-zero, so " 2 " is true and "0" is false. Any other text is
    // true only if it equals "True" ignoring ASCII case.
    const std::string t = text::trim(value);
    long long n = 0;
    if (num::tryParseInt(t, n))
        return n != 0;
    return text::sameTextAscii(t, "True");
}

std::string GetEncryptDecryptRetMsg(int Code)
{
    // Codes 1–5 and -1 carry decryption messages and 11–15 and -11 carry encryption messages; any
    // other code yields an empty string, which cipherText replaces.
    switch (Code) {
    case 1: return "没有传入解密源文件数据。";
    case 2: return "解密源文件时校验码检查不一致。";
    case 3: return "解密源文件时失败。";
    case 4: return "解密源文件时失败，解密输出数据为空。";
    case 5: return "解密源文件时出现错误。";
    case -1: return "解密源文件失败。";
    case 11: return "没有传入加密源文件数据。";
    case 12: return "加密源文件时失败。";
    case 13: return "加密源文件时失败，加密输出数据为空。";
    case 14: return "加密源文件时失败，加密输出数据读取错误。";
    case 15: return "加密源文件时出现错误。";
    case -11: return "加密源文件过程中出现错误。";
    default: return {};
    }
}

namespace {
std::string cipherText(int code)
{
    std::string t = GetEncryptDecryptRetMsg(code);
    // For example, code 7 has no fixed text, so the result is kCipherFailed with "7" in place of
    // its "%s".
    return t.empty() ? FormatMsg(msg::kCipherFailed, {std::to_string(code)}) : t;
}
} // namespace

bool FileDecrypt(const std::string &FileName, std::string &Text, std::string &Err)
{
    // Opening the file first lets an unreadable or absent file report kLoadFile instead of a
    // lockbox return code.
    std::ifstream probe(FileName, std::ios::binary);
    if (!probe) {
        Err = FormatMsg(msg::kLoadFile, {FileName});
        return false;
    }
    probe.close();
    std::string plain;
    const int rc = lockbox::decryptFile(FileName, lockbox::kSystemKeyName, plain);
    if (rc != 0) {
        Err = cipherText(rc);
        return false;
    }
    // Text is only replaced on success; on failure it keeps whatever the caller passed in.
    Text = std::move(plain);
    return true;
}

bool FileEncrypt(const std::string &FileName, const std::string &Text, std::string &Err)
{
    const int rc = lockbox::encryptToFile(Text, FileName, lockbox::kSystemKeyName);
    if (rc != 0) {
        Err = cipherText(rc);
        return false;
    }
    return true;
}

std::shared_ptr<Connection> AssignADOCon(const ConnectParams &params, std::string &Err)
{
    try {
        // Any std::exception from opening becomes a null result, with kCreateConnection followed
        // by the exception text in Err.
        return Connection::open(params);
    } catch (const std::exception &e) {
        Err = std::string(msg::kCreateConnection) + e.what();
        return nullptr;
    }
}

bool Build_ADO_MSACCESS(const std::string &ConfigFile, const QDomElement &details,
                        const std::string &SubAppFolder, ConnectParams &params, std::string &Err)
{
    std::vector<std::string> v;
    if (!readChildren(ConfigFile, details,
                      {"PROVIDER", "DATASOURCE", "PERSIST_SECURITY_INFO", "USERID",
                       "JET_OLEDB_PASSWORD", "MODE", "PASSWORD"},
                      v, Err))
        return false;
    const std::string d = path::fromConfig(text::trim(v[1]));
    std::error_code ec;
    std::string file;
    // An absolute DATASOURCE is used as written only if it names an existing regular file.
    // Otherwise it is placed under SubAppFolder, so a missing "/data/a.mdb" with folder "app"
    // becomes "app/" + "/data/a.mdb".
    if (!d.empty() && d.front() == '/' && std::filesystem::is_regular_file(d, ec))
        file = d;
    else
        file = SubAppFolder.empty() ? d : path::withSlash(path::fromConfig(SubAppFolder)) + d;
    params = ConnectParams{};
    params.dbType = "MSACCESS";
    params.path = file;
    // v[5] is the MODE child; only "Read" (any ASCII case) opens read-only. Of the seven children
    // read above, only DATASOURCE and MODE are used.
    params.readOnly = text::sameTextAscii(text::trim(v[5]), "Read");
    params.mustExist = true;
    struct stat st
    {};
    if (::stat(file.c_str(), &st) == 0)
        ::chmod(file.c_str(), st.st_mode | S_IWUSR); // clears "read-only"; failure ignored
    return true;
}

bool Build_ADO_MYSQL(const std::string &ConfigFile, const QDomElement &details,
                     ConnectParams &params, std::string &Err)
{
    std::vector<std::string> v;
    if (!readChildren(ConfigFile, details, {"PROVIDER", "DATASOURCE", "PERSIST_SECURITY_INFO"}, v,
                      Err))
        return false;
    params = ConnectParams{};
    params.dbType = "MYSQL";
    // A data source with DSN or DRIVER is an ODBC connection text: its items but the user and
    // the password are handed to ODBC as written.
    std::string odbc;
    bool viaOdbc = false;
    std::size_t start = 0;
    const std::string &ds = v[1];
    // Items are split on ";" with no brace handling. Empty items and items without "=" are
    // skipped, so a trailing ";" is harmless.
    while (start <= ds.size()) {
        std::size_t end = ds.find(';', start);
        if (end == std::string::npos)
            end = ds.size();
        const std::string item = ds.substr(start, end - start);
        start = end + 1;
        const auto eq = item.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = text::upperAscii(text::trim(item.substr(0, eq)));
        const std::string value = item.substr(eq + 1);
        // The user and password never reach the odbc text; the password keeps its surrounding
        // spaces while the user is trimmed.
        if (key == "UID" || key == "USER") {
            params.user = text::trim(value);
            continue;
        }
        if (key == "PWD" || key == "PASSWORD") {
            params.password = value;
            continue;
        }
        odbc += item + ";";
        if (key == "READ_TIMEOUT" || key == "WRITE_TIMEOUT") {
            long long sec = 0;
            // A timeout is taken only when it parses as 1 to 86400 seconds; otherwise the default
            // in ConnectParams stays, though the item is still kept in the odbc text.
            if (num::tryParseInt(value, sec) && sec > 0 && sec <= 24 * 3600)
                (key == "READ_TIMEOUT" ? params.readTimeoutSec
                                       : params.writeTimeoutSec) = static_cast<int>(sec);
        } else if (key == "DSN" || key == "DRIVER")
            viaOdbc = true;
        else if (key == "SERVER" || key == "HOST")
            params.host = text::trim(value);
        else if (key == "PORT")
            params.port = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
        else if (key == "DATABASE" || key == "DB")
            params.database = text::trim(value);
    }
    // Without DSN or DRIVER the collected text is dropped and the connection relies on host, port
    // and database. For example, "Server=h;Port=3307;UID=u;PWD=p;Database=d" sets host h, port
    // 3307, user u, password p and database d.
    if (viaOdbc)
        params.odbc = odbc;
    return true;
}

bool Build_ADO_MSSQLSERVER(const std::string &ConfigFile, const QDomElement &details,
                           ConnectParams &params, std::string &Err)
{
    std::vector<std::string> v;
    if (!readChildren(ConfigFile, details,
                      {"PROVIDER", "DATASOURCE", "PERSIST_SECURITY_INFO", "INITIAL_CATALOG",
                       "USERID", "PASSWORD"},
                      v, Err))
        return false;
    params = ConnectParams{};
    params.dbType = "MSSQLSERVER";
    // A DATASOURCE containing "=" is passed on as a full ODBC text. Otherwise DATASOURCE "db1"
    // with INITIAL_CATALOG "sales" gives
    // "DRIVER={FreeTDS};SERVER=db1;DATABASE=sales;ClientCharset=UTF-8", with values braced by
    // odbcValue when they contain special characters.
    params.odbc = v[1].find('=') != std::string::npos
                      ? v[1]
                      : "DRIVER={FreeTDS};SERVER=" + odbcValue(text::trim(v[1])) +
                            ";DATABASE=" + odbcValue(text::trim(v[3])) + ";ClientCharset=UTF-8";
    // USERID and PASSWORD are taken untrimmed.
    params.user = v[4];
    params.password = v[5];
    return true;
}

bool Build_ADO_ORACLE(const std::string &ConfigFile, const QDomElement &details,
                      ConnectParams &params, std::string &Err)
{
    std::vector<std::string> v;
    if (!readChildren(ConfigFile, details,
                      {"PROVIDER", "DATASOURCE", "PERSIST_SECURITY_INFO", "USERID", "PASSWORD"}, v,
                      Err))
        return false;
    params = ConnectParams{};
    params.dbType = "ORACLE";
    // A bare name such as "orcl" becomes "DSN=orcl"; a text containing "=" is used unchanged.
    params.odbc = v[1].find('=') != std::string::npos ? v[1] : "DSN=" + odbcValue(text::trim(v[1]));
    params.user = v[3];
    params.password = v[4];
    return true;
}

bool BuildConnectParams(const std::string &ConfigFile, const std::string &DBType,
                        const QDomElement &details, const std::string &SubAppFolder,
                        ConnectParams &params, std::string &Err)
{
    const std::string t = text::upperAscii(text::trim(DBType));
    params = ConnectParams{};
    // ACCESS and SQLITE share the MSACCESS builder, which records dbType "MSACCESS" whichever of
    // the three names was configured.
    if (t == "MSACCESS" || t == "ACCESS" || t == "SQLITE")
        return Build_ADO_MSACCESS(ConfigFile, details, SubAppFolder, params, Err);
    if (t == "MYSQL")
        return Build_ADO_MYSQL(ConfigFile, details, params, Err);
    if (t == "MSSQLSERVER")
        return Build_ADO_MSSQLSERVER(ConfigFile, details, params, Err);
    if (t == "ORACLE")
        return Build_ADO_ORACLE(ConfigFile, details, params, Err);
    params.dbType = DBType; // opening fails: unknown type
    return true;
}

bool AnalyzeADODETAILS(const std::string &ConfigFile, const QDomElement &database, TCon &con,
                       const std::string &SubAppFolder, std::string &Err)
{
    try {
        const QDomElement details = child(database, "DETAILS");
        if (details.isNull()) {
            Err = missing(ConfigFile, "DETAILS");
            return false;
        }
        // Non-ADO entries succeed here without a connection and are still registered by
        // InitADOCon.
        if (text::upperAscii(con.ConType) != "ADO")
            return true;
        ConnectParams params;
        if (!BuildConnectParams(ConfigFile, con.DBType, details, SubAppFolder, params, Err))
            return false;
        con.Connection = AssignADOCon(params, Err);
        return con.Connection != nullptr;
    } catch (...) {
        // Any exception becomes false without touching Err.
        return false;
    }
}

bool InitADOCon(const std::string &ConfigFile, const std::string &SubAppCode,
                const std::string &SubAppFolder, std::string &Err)
{
    std::string xml;
    if (!FileDecrypt(ConfigFile, xml, Err))
        return false;
    QDomDocument doc;
    if (!doc.setContent(QByteArray::fromStdString(xml))) {
        Err = FormatMsg(msg::kParseFile, {ConfigFile});
        return false;
    }
    Registry &reg = registry();
    // The lock is taken only after decryption and parsing, so file work does not block lookups.
    std::lock_guard lock(reg.mutex);
    // Set before the structure checks, so a file with a wrong root still marks the registry
    // present. Entries registered before a later failure stay registered.
    reg.present = true;
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("DBCONFIG")) {
        Err = missing(ConfigFile, "DBCONFIG");
        return false;
    }
    const QDomElement databases = child(root, "DATABASES");
    if (databases.isNull()) {
        Err = missing(ConfigFile, "DATABASES");
        return false;
    }
    for (QDomElement db = databases.firstChildElement(); !db.isNull();
         db = db.nextSiblingElement()) {
        if (db.tagName() != QLatin1String("DATABASE"))
            continue;
        const QDomElement enable = child(db, "ENABLE");
        if (enable.isNull()) {
            Err = missing(ConfigFile, "ENABLE");
            return false;
        }
        // A disabled entry is skipped before its DISPLAY and NAME are read, so it may omit them.
        if (!ConfigTruth(str(enable.text())))
            continue;
        std::vector<std::string> v;
        if (!readChildren(ConfigFile, db, {"DISPLAY", "NAME"}, v, Err))
            return false;
        const std::string display = text::trim(v[0]);
        const std::string name = text::trim(v[1]);
        // A repeated name is skipped before its DBTYPE and CONTYPE are checked, so a later
        // duplicate never fails the load.
        if (reg.indexOf(name) >= 0)
            continue; // first registration of a name wins
        if (!readChildren(ConfigFile, db, {"DBTYPE", "CONTYPE"}, v, Err))
            return false;
        TCon con{SubAppCode, name, text::trim(v[0]), text::trim(v[1]), nullptr};
        if (!AnalyzeADODETAILS(ConfigFile, db, con, SubAppFolder, Err))
            return false;
        reg.cons.push_back(std::move(con));
        reg.names.push_back(name);
        reg.displays.push_back(display);
    }
    return true;
}

bool FreeADOCon(std::string &Err)
{
    Registry &reg = registry();
    std::lock_guard lock(reg.mutex);
    if (!reg.present)
        return false;
    // Connections are closed newest first. A failed close leaves its message in Err, yet the
    // function still clears everything and returns true.
    for (auto it = reg.cons.rbegin(); it != reg.cons.rend(); ++it)
        closeQuietly(*it, Err);
    reg.cons.clear();
    reg.names.clear();
    reg.displays.clear();
    reg.present = false;
    return true;
}

bool FreeADOConSubApp(const std::string &SubAppCode, std::string &Err)
{
    Registry &reg = registry();
    std::lock_guard lock(reg.mutex);
    if (!reg.present) {
        Err = msg::kFreeConnection;
        return false;
    }
    bool removed = false;
    // Walking backwards keeps the indices not yet visited valid after each erase.
    for (std::size_t i = reg.cons.size(); i-- > 0;) {
        if (reg.cons[i].SubAppCode != SubAppCode)
            continue;
        closeQuietly(reg.cons[i], Err);
        reg.cons.erase(reg.cons.begin() + static_cast<std::ptrdiff_t>(i));
        reg.names.erase(reg.names.begin() + static_cast<std::ptrdiff_t>(i));
        reg.displays.erase(reg.displays.begin() + static_cast<std::ptrdiff_t>(i));
        removed = true;
    }
    if (!removed)
        Err = FormatMsg(msg::kNoSubApp, {SubAppCode});
    return removed;
}

std::shared_ptr<Connection> GetADOCon(const std::string &Name, std::string &Err)
{
    Registry &reg = registry();
    std::lock_guard lock(reg.mutex);
    if (!reg.present) {
        Err = msg::kGetConnection;
        return nullptr;
    }
    const int i = reg.indexOf(Name);
    if (i < 0) {
        Err = FormatMsg(msg::kNotRegistered, {Name});
        return nullptr;
    }
    // The caller shares ownership of the connection; the result is null without Err for entries
    // that are not ADO.
    return reg.cons[static_cast<std::size_t>(i)].Connection;
}

std::string GetDBType(const std::string &Name, std::string &Err)
{
    Registry &reg = registry();
    std::lock_guard lock(reg.mutex);
    if (!reg.present) {
        Err = msg::kGetDbType;
        return {};
    }
    const int i = reg.indexOf(Name);
    if (i < 0) {
        Err = FormatMsg(msg::kNotRegistered, {Name});
        return {};
    }
    return reg.cons[static_cast<std::size_t>(i)].DBType;
}

bool GetADORegistry(std::vector<std::string> *names, std::vector<std::string> *displays,
                    std::vector<TCon> *entries)
{
    Registry &reg = registry();
    std::lock_guard lock(reg.mutex);
    // Null pointers skip their copy. The copies are taken under the lock, so the three lists match
    // one another.
    if (names)
        *names = reg.names;
    if (displays)
        *displays = reg.displays;
    if (entries)
        *entries = reg.cons;
    return reg.present;
}

} // namespace qelv::conduit
