// Business helpers: start-up values, configuration readers, agent checks, pinyin initials,
// check digits and file-name checks, declaration numbers of the taxpayer tables, notices.

#include "qelv/tolvar/businhelpers.h"

#include "deps.h"
#include "msgids.h"
#include "spellcodes.h"

#include "qelv/conduit/registry.h"
#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/core/globalunit.h"
#include "qelv/core/guard.h"
#include "qelv/core/numfmt.h"
#include "qelv/core/paths.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/platform/messagebus.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/combuisin.h"
#include "qelv/tolvar/communiconfig.h"
#include "qelv/tolvar/host.h"
#include "qelv/tolvar/xmldoc.h"

#include <QSysInfo>

#include <algorithm>
#include <array>
#include <filesystem>

namespace fs = std::filesystem;
namespace ps = qelv::paramstore;

namespace qelv::tolvar {

// Fills the paramstore globals step by step. gbSysInitResult is cleared first and set true only on
// the last line, so either early return (no INI file, no modules folder) leaves it false with
// glLastErrorCode set. Every filesystem call uses the error_code overload, so no step here throws
// for a filesystem failure.
void InitGlobalVar()
{
    ps::gbSysInitResult = false;
    const std::string app = path::withSlash(curSubAppPath());
    ps::gsAppPath = app;
    const std::string ini = app + "ZazErozorav.Ini";
    ps::gsSysConfigFile = ini;
    std::error_code ec;
    if (!fs::exists(ini, ec)) {
        ps::glLastErrorCode = msgid::kNoSysConfigFile;
        return;
    }
    // Adds owner read and write to whatever permissions the INI file already has; a failure is
    // written to ec and then ignored.
    fs::permissions(ini, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
    const std::string modules = app + "Modules/";
    ps::gsBusinModulePath = modules;
    fs::create_directories(modules, ec);
    // create_directories reports failure only through ec; this test decides instead, so a folder
    // that already exists passes.
    if (!fs::is_directory(modules, ec)) {
        ps::glLastErrorCode = msgid::kModuleFolderFailed;
        return;
    }
    ps::gsCurrentClientType = dep::iniValue(ini, "SysConfig", "ClientType", "0");
    std::string err;
    const std::string dbType = conduit::GetDBType("ZEDOVMainCon", err);
    ps::gsCurrentDBType = dbType;
    const std::string upper = text::upperAscii(dbType);
    // Each name except MSDE is compared upper-cased; MSDE is compared as read. A type that matches
    // no branch leaves gdtLocalDBType unchanged.
    if (upper == "MSACCESS")
        ps::gdtLocalDBType = 0;
    else if (dbType == "MSDE")
        ps::gdtLocalDBType = 1;
    else if (upper == "MSSQLSERVER")
        ps::gdtLocalDBType = 2;
    else if (upper == "ORACLE")
        ps::gdtLocalDBType = 3;
    else if (upper == "MYSQL")
        ps::gdtLocalDBType = 4;
    else if (upper == "SQLITE" || upper == "ACCESS")
        ps::gdtLocalDBType = 0; // the embedded database takes the file-database branch
    // Parses the INI value as an integer and narrows it to int; a value that does not parse falls
    // back to atoi of the default, e.g. PageSize "abc" gives 500.
    const auto number = [&](const char *key, const char *def) {
        long long v = 0;
        return num::tryParseInt(dep::iniValue(ini, "SysConfig", key, def), v) ? static_cast<int>(v)
                                                                              : std::atoi(def);
    };
    ps::giPageSize = number("PageSize", "500");
    ps::giMaxRec = number("MaxRec", "10000");
    ps::giBlock = number("Block", "5000");
    const std::string auth = app + "netauth.ini";
    const std::string version = dep::iniValue(auth, "info", "version", "");
    // A blank version or update time in netauth.ini is replaced by the fixed literal.
    ps::gsAppVersion = version.empty() ? "v1.2.000" : version;
    const std::string updated = dep::iniValue(auth, "info", "updatetime", "");
    ps::gsAppUpdateDate = updated.empty() ? "2007-12-01" : updated;
    const std::string os = text::trim(toStd(QSysInfo::prettyProductName()));
    // prettyProductName is trimmed; an empty result is replaced by the fixed placeholder text.
    ps::gsLocalOSType = os.empty() ? std::string("未知版本") : os;
    ps::gbSysInitResult = true;
}

// Uses the first child element with that tag. Only a missing child yields def; a child that is
// present but has empty text yields an empty string.
void GetStringNode(const QDomElement &node, const std::string &name, const std::string &def,
                   std::string &value)
{
    const QDomElement child = node.firstChildElement(toQ(name));
    value = child.isNull() ? def : toStd(child.text());
}

// gsHasSYDYCODE is reset before anything else, so both failure returns leave it false with msg
// set. Once the XML parses, the result is true whether or not a matching row was found. The flag
// is raised by the first Row whose Djzclxdm is one of the four codes, and the scan stops there.
bool GetXML_JJLX(std::string &msg)
{
    ps::gsHasSYDYCODE = false;
    const std::string xml = tabula::GetConfigXML("1011", dep::enterpriseId());
    if (text::trim(xml).empty()) {
        msg = "登记注册类型配置文件信息为空！";
        return false;
    }
    QDomDocument doc;
    if (!loadGbkXml(xml, doc)) {
        msg = "登记注册类型配置文件格式有误！";
        return false;
    }
    // If the document has no Record child, record is a null element, the loop sees no rows, and
    // the function returns true with the flag false.
    const QDomElement record = doc.documentElement().firstChildElement("Record");
    for (QDomElement row = record.firstChildElement(); !row.isNull();
         row = row.nextSiblingElement()) {
        if (row.tagName() != "Row")
            continue;
        const std::string code = attrText(row, "Djzclxdm");
        if (code == "510" || code == "530" || code == "540" || code == "550") {
            ps::gsHasSYDYCODE = true;
            break;
        }
    }
    return true;
}

// Tests the same four codes as GetXML_JJLX, but against the djzclx of the current enterprise's row
// in kjywrxxb. A failed query or a missing row gives false; only the first row is read.
bool IsSYDY()
{
    tabula::Query q;
    if (!tabula::ExecADOQuery("SELECT djzclx FROM kjywrxxb WHERE kjywrbm = ? ", q, true,
                              {dep::enterpriseId()}) ||
        q.eof())
        return false;
    const std::string code = q.field("djzclx").toString();
    return code == "510" || code == "530" || code == "540" || code == "550";
}

namespace {

// Walks the bytes of text's GBK form as the initials are made: gb2312 is called with each
// two-byte GB2312 Chinese character (as UTF-8), other receives the bytes kept in its place.
template<typename Chinese, typename Other>
void walkSpellBytes(const std::string &textIn, Chinese &&gb2312, Other &&other)
{
    // byteAt gives 0 past the end, so a lone final byte is paired with 0. For a trailing "A" (65,
    // 0) only the third test matches: it appends 'A' and a NUL and moves p past the end.
    const std::string gbk = text::toGbk(textIn);
    const auto byteAt = [&](std::size_t i) -> unsigned {
        return i < gbk.size() ? static_cast<unsigned char>(gbk[i]) : 0u;
    };
    std::size_t p = 0;
    while (p < gbk.size()) {
        const unsigned b1 = byteAt(p);
        const unsigned b2 = byteAt(p + 1);
        // Both bytes are in the upper range here, so the pair is one Chinese character. It is
        // handed over as UTF-8 and both bytes are consumed.
        if (b1 >= 176 && b2 >= 161) {
            gb2312(text::fromGbk(gbk.substr(p, 2)));
            p += 2;
            continue;
        }
        // Three tests on the same pair; each that matches appends and moves on, so on the
        // edges (b1 175, b2 160) two or three of them add up.
        if (b1 <= 175 && b2 >= 160) {
            other(static_cast<char>(b1));
            p += 1;
        }
        // With b1 175 and b2 160 all three tests run: the bytes come out as 175, 160, 175, 160 and
        // p moves on four.
        if (b1 >= 175 && b2 <= 160) {
            other(static_cast<char>(b2));
            p += 1;
        }
        if (b1 <= 175 && b2 <= 160) {
            other(static_cast<char>(b1));
            other(static_cast<char>(b2));
            p += 2;
        }
    }
}

// The initials of text, each Chinese character's letter from letterOf (empty for none).
template<typename LetterOf>
std::string spellCode(const std::string &textIn, LetterOf &&letterOf)
{
    // A blank or whitespace-only text returns an empty string without any lookup.
    if (text::trim(textIn).empty())
        return {};
    std::string collected;
    walkSpellBytes(
        textIn, [&](const std::string &c) { collected += letterOf(c); },
        [&](char b) { collected += b; });
    // Only ASCII letters survive. Digits, punctuation, the bytes kept by walkSpellBytes and the
    // NULs it adds all drop out, so "A1" followed by one Chinese character gives "A" plus that
    // character's letter.
    std::string out;
    for (const char c : collected)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            out += c;
    return out;
}

// A character's letter: the first of its code in the spellcode table.
std::string initialOf(const std::string &code)
{
    // An empty spell code gives an empty letter, so that character contributes nothing.
    return code.substr(0, 1);
}

// The letter of one character, read on its own: "z" when the table has no row for it, nothing
// when the statement fails.
std::string readSpellLetter(const std::string &c)
{
    // One statement per character, run every time. The first row's code supplies the letter.
    tabula::Query q;
    if (!tabula::ExecADOQuery("SELECT vc_spell_code FROM spellcode WHERE vc_chinese = ?", q, true,
                              {c}))
        return {};
    return q.eof() ? std::string("z") : initialOf(q.field(0).toString());
}

} // namespace

// Each Chinese character in the text costs one query. SpellCodes gives the same letters with the
// lookups batched beforehand.
std::string SpellCodeOfWords(const std::string &textIn)
{
    return spellCode(textIn, readSpellLetter);
}

// Collects each distinct Chinese character of all texts once. The empty placeholder that emplace
// stores marks a character as seen, so a repeat, even in another text, is not queued again. The
// queued characters are then looked up in batches, and each placeholder is replaced by a letter or
// erased.
void SpellCodes::read(const std::vector<std::string> &texts)
{
    std::vector<std::string> chars;
    for (const std::string &t : texts)
        if (!text::trim(t).empty())
            walkSpellBytes(
                t,
                [&](const std::string &c) {
                    if (m_letters.emplace(c, std::string()).second)
                        chars.push_back(c);
                },
                [](char) {});
    // One lookup of each character in a statement of many, each tagged with its position: the
    // table's own comparison decides, as it does for one.
    constexpr std::size_t kPerStatement = 200;
    // Batches of 200 characters: 450 characters run as three statements, covering 0–199, 200–399
    // and 400–449.
    for (std::size_t from = 0; from < chars.size(); from += kPerStatement) {
        const std::size_t to = std::min(chars.size(), from + kPerStatement);
        std::string sql;
        tabula::Params params;
        for (std::size_t i = from; i < to; ++i) {
            // k is the position within the batch, not within chars. That lets rows be matched back
            // to their characters whatever order the union returns them in.
            sql += (i == from ? "" : " UNION ALL ") + std::string("SELECT ") +
                   std::to_string(i - from) +
                   " AS k, vc_spell_code FROM spellcode WHERE vc_chinese = ?";
            params.emplace_back(chars[i]);
        }
        tabula::Query q;
        if (!tabula::ExecADOQuery(sql, q, true, params)) {
            for (std::size_t i = from; i < to; ++i)
                m_letters.erase(chars[i]); // looked up on its own when asked for
            continue;
        }
        std::vector<bool> found(to - from, false);
        for (; !q.eof(); q.next()) {
            const auto k = static_cast<std::size_t>(q.field(0).toInt());
            // Only the first row for each k is kept, as readSpellLetter keeps only its first row;
            // a k outside the batch is ignored.
            if (k >= found.size() || found[k])
                continue;
            found[k] = true;
            m_letters[chars[from + k]] = initialOf(q.field(1).toString());
        }
        // A character the table has no row for gets "z", the same answer readSpellLetter gives.
        for (std::size_t k = 0; k < found.size(); ++k)
            if (!found[k])
                m_letters[chars[from + k]] = "z";
    }
}

std::string SpellCodes::of(const std::string &textIn) const
{
    // Uses the letter stored by read(). A character that read() never saw, or whose batch failed,
    // is looked up live each time, and the result is not stored because of() is const.
    return spellCode(textIn, [&](const std::string &c) {
        const auto it = m_letters.find(c);
        return it != m_letters.end() ? it->second : readSpellLetter(c);
    });
}

namespace {

// The check-digit table: a permutation of the ten digits, the same wherever a digit is made or
// compared.
constexpr std::array<int, 10> kCheckDigits = {7, 3, 9, 0, 5, 1, 8, 2, 6, 4};

std::string stem(const std::string &fileName)
{
    // Drops the folder and cuts at the first dot, so "a_b_c.x.y" gives "a_b_c".
    const std::string name = path::fileName(fileName);
    return name.substr(0, name.find('.'));
}

} // namespace

// Takes field 1 of the '_'-split stem when fieldChoice is 1 and field 0 otherwise, plus field 2.
// Paired bytes are multiplied, the longer field's remaining bytes are added, and sum % 10 indexes
// kCheckDigits. Example: "AB" with "C" gives 65*67 + 66 = 4421; 4421 % 10 is 1, which maps to 3.
int getVerfifyCode(const std::string &fileName, int fieldChoice, bool cut)
{
    try {
        const std::string s = stem(fileName);
        const std::string first = GetCol(s, fieldChoice == 1 ? 1 : 0, '_');
        std::string second = GetCol(s, 2, '_');
        // With cut set, the last two characters of field 2 are dropped; a field shorter than two
        // becomes empty, and the sum is then just the byte sum of the first field.
        if (cut)
            second = second.size() >= 2 ? second.substr(0, second.size() - 2) : std::string();
        const std::size_t n = std::min(first.size(), second.size());
        long long sum = 0;
        for (std::size_t i = 0; i < n; ++i)
            sum += static_cast<long long>(static_cast<unsigned char>(first[i])) *
                   static_cast<unsigned char>(second[i]);
        const std::string &longer = first.size() > second.size() ? first : second;
        for (std::size_t i = n; i < longer.size(); ++i)
            sum += static_cast<unsigned char>(longer[i]);
        // All bytes are read unsigned, so sum is never negative and sum % 10 always indexes within
        // the table.
        return kCheckDigits[static_cast<std::size_t>(sum % 10)];
    } catch (...) {
        // Any exception thrown while computing yields check digit 1.
        return 1;
    }
}

// Field 2 of the bare file name, cut at its first dot, must be exactly 19 characters long. Its
// second-to-last character must be a digit, which is returned in digit, e.g. a value ending "…73"
// gives 7.
bool IsCrypt(const std::string &fileName, int &digit, int)
{
    const std::string third = GetCol(path::fileName(fileName), 2, '_');
    const std::string value = third.substr(0, third.find('.'));
    if (value.size() != 19)
        return false;
    const char c = value[value.size() - 2];
    if (c < '0' || c > '9')
        return false;
    digit = c - '0';
    return true;
}

bool IsCrypt4(const std::string &fileName, std::string &code, int)
{
    const std::string fourth = GetCol(path::fileName(fileName), 3, '_');
    const std::string value = fourth.substr(0, fourth.find('.'));
    if (value.size() != 8)
        return false;
    // For an 8-character field 3, code is characters 3 to 6, e.g. "ABCDEFGH" gives "DEFG".
    code = value.substr(3, 4);
    return true;
}

bool hasModifiedVerifyCode(const std::string &, int)
{
    return false;
}

namespace {

// The name needs a dot and a stem with exactly `underscores` underscores. The field chosen by
// fieldChoice must be non-empty, and field lastField must be exactly lastSize characters long.
bool verifyName(const std::string &fileName, int fieldChoice, int underscores, int lastField,
                std::size_t lastSize)
{
    const std::string name = path::fileName(fileName);
    if (name.find('.') == std::string::npos)
        return false;
    const std::string s = stem(name);
    if (std::count(s.begin(), s.end(), '_') != underscores)
        return false;
    if (GetCol(s, fieldChoice == 1 ? 1 : 0, '_').empty())
        return false;
    return GetCol(s, lastField, '_').size() == lastSize && !hasModifiedVerifyCode(fileName);
}

} // namespace

bool VerifyEncryptedFileName(const std::string &fileName, int fieldChoice)
{
    int digit = 0;
    // IsCrypt adds the digit test that verifyName lacks; verifyName adds the underscore count and
    // the non-empty first field, e.g. "x_y_" followed by 19 characters and an extension.
    return IsCrypt(fileName, digit) && verifyName(fileName, fieldChoice, 2, 2, 19);
}

bool VerifyEncryptedFileName4(const std::string &fileName, int fieldChoice)
{
    std::string code;
    // The four-field form: three underscores and an 8-character last field.
    return IsCrypt4(fileName, code) && verifyName(fileName, fieldChoice, 3, 3, 8);
}

// Copies the wysbh of the enterprise's sbzb row for that month onto the matching rows of both
// tables; if no row exists, an empty wysbh is written. Only rows whose sdyf/bdyf span covers the
// month and that have scbz 0 and drbz 1 change. It returns false at the first statement that
// fails, without running the rest.
bool RefreshWYSBH(const std::string &kjywrbm, const std::string &month)
{
    tabula::Query q;
    if (!tabula::ExecADOQuery("SELECT wysbh FROM sbzb WHERE kjywrbm = ? AND sbyf = ? ", q, true,
                              {kjywrbm, month}))
        return false;
    const std::string wysbh = q.eof() ? std::string() : q.field("wysbh").toString();
    for (const char *table : {"nsrjcxxzb", "wjryjcxxb"}) {
        tabula::Query u;
        if (!tabula::ExecADOQuery(std::string("UPDATE ") + table +
                                      " SET wysbh = ? WHERE kjywrbm = ? AND sdyf <= ? AND bdyf >= ? "
                                      "AND scbz = 0 AND drbz = 1",
                                  u, false, {wysbh, kjywrbm, month, month}))
            return false;
    }
    return true;
}

void SetNetStatus()
{
    guarded(
        "SetNetStatus",
        [] {
            TCommuniConfig *cfg = comConfigOf(curSubAppCode(), "GRSDSFSJSCOMMUNICATION");
            if (cfg && cfg->GetServerCount() > 0) {
                const TCommuniServer *server = cfg->GetServers(0);
                // This is the free TestConnected of combuisin.cpp, which builds a full TComBuisin
                // (configuration XML and transport) for each test.
                ps::gbNetConnected = TestConnected(
                    server->address + ":" + std::to_string(server->port) + "/" + server->path);
            } else {
                ps::gbNetConnected = false;
            }
            auto &bus = platform::MessageBus::instance();
            // The window is told whatever the result was, but only when it can be found.
            if (const auto handle = bus.findWindow("Tfrm_Wisterly"))
                bus.sendMessage(handle, 0x508, 0, 0);
        },
        NoticeKind::Logged);
}

std::int64_t DLLSendMsg_BLGJ(std::uint32_t message)
{
    auto &bus = platform::MessageBus::instance();
    const auto handle = bus.findWindow("Tfrm_Blgj");
    // A missing window and a reply of 0 both return 0, so the caller cannot tell them apart.
    return handle ? bus.sendMessage(handle, message, 0, 0) : 0;
}

} // namespace qelv::tolvar

namespace qelv::tolvar {

// With no curTabList callback, or when it fails, the answer is true. Otherwise the answer is true
// only if some code's part before its first '-' is one of the five listed, e.g. "03021-x"; an
// empty list gives false.
bool DataFormEdit()
{
    const auto &list = hostServices().curTabList;
    std::vector<std::string> codes;
    if (!list || !list(codes))
        return true;
    for (const auto &code : codes) {
        const std::string head = code.substr(0, code.find('-'));
        if (head == "03012" || head == "03021" || head == "03022" || head == "03023" ||
            head == "03051")
            return true;
    }
    return false;
}

void WriteDebugLog(const std::string &module, const std::string &code, const std::string &data,
                   const std::string &log)
{
    const std::string separator =
        "--------------------------------NewDebug--------------------------------";
    const std::string crlf = "\r\n";
    const std::string block = crlf + separator + crlf +
                              "[Request Time]:" + DateTime::now().format("yyyy-mm-dd hh:nn:ss") +
                              crlf + "[Request Module]:" + module + crlf +
                              "[Request Code]:" + code + crlf + "[Request Data]:" + data + crlf +
                              "{" + crlf + "<Respones Log>" + crlf + log + crlf + "}" + crlf +
                              separator;
    // The file goes in the folder InitGlobalVar stored in gsAppPath. Its permissions are then
    // replaced with owner read and write only.
    const std::string file = path::withSlash(ps::gsAppPath.get()) + "Debug.txt";
    WriteTextFile(block, file);
    std::error_code ec;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                    ec);
}

} // namespace qelv::tolvar
