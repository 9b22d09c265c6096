/*
 * Reads the sub-application definitions in the AppComs/Main folder into shell state. Each *.app
 * file is deciphered in memory and parsed as XML, then turned into a TSubAppInfo holding its
 * modules, functions and menu positions, with text fields trimmed and most of them cut to a byte
 * length. The function and menu files that a definition names are found below its ROOTPATH inside
 * the application folder and read through the same decipher-and-parse steps. A definition goes
 * into state only after all its parts have loaded and its system and product codes have proved
 * new; any failure sets message, writes it to the shell log and stops the registry load.
 */
#include "registry.h"

#include "bridge.h"
#include "shellhelpers.h"
#include "shellstate.h"

#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/core/guard.h"
#include "qelv/core/paths.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>

#include <charconv>
#include <filesystem>
#include <set>
#include <stdexcept>

namespace qelv::shell {

namespace {

// Fields are length-limited: longer values are cut (in GBK bytes, never inside a character).
std::string cut(const std::string &s, std::size_t n)
{
    return text::gbkLeft(s, n);
}

// Gives the first child element with that tag, or a null element when there is none.
QDomElement child(const QDomElement &node, const char *name)
{
    return node.firstChildElement(QString::fromLatin1(name));
}

// A missing element and an empty one both read as an empty string.
std::string str(const QDomElement &node, const char *name)
{
    QDomElement e = child(node, name);
    if (e.isNull())
        return {};
    return text::trim(e.text().toStdString());
}

// A whole decimal number with an optional sign; false for anything else or out of range.
bool decimal(std::string_view v, long long &n)
{
    // from_chars accepts a leading '-' but not '+', so one '+' is dropped first: "+5" gives 5,
    // while "+", "++5" and "+-5" fail.
    if (v.size() > 1 && v[0] == '+' && v[1] != '+' && v[1] != '-')
        v.remove_prefix(1);
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // The whole view must be used up: "12x" and "" fail, and so does a value too big for long
    // long.
    return !v.empty() && ec == std::errc() && end == v.data() + v.size();
}

// The value is true for "TRUE" in any case or for a non-zero whole number: "1" and "-2" are true,
// while "0", "yes" and a missing element are false.
bool boolean(const QDomElement &node, const char *name)
{
    std::string v = text::upperAscii(str(node, name));
    if (v == "TRUE")
        return true;
    long long n = 0;
    return decimal(v, n) && n != 0;
}

// Gives 0 when the field is missing or is not a whole number.
std::int32_t integer(const QDomElement &node, const char *name)
{
    long long n = 0;
    return decimal(str(node, name), n) ? std::int32_t(n) : 0;
}

// Parses a deciphered text; logs a parse error with trace 70017016 and gives a null root then.
QDomElement parseRoot(QDomDocument &doc, const std::string &plain, const std::string &path)
{
    QString error;
    int line = 0, column = 0;
    // Qt's reason, line and column are added to the log line.
    if (!doc.setContent(QByteArray::fromStdString(plain), &error, &line, &column)) {
        WriteShellLog(fnd::GetMsg(101024, {"70017016", path}) + "\n原因：" + error.toStdString() +
                      " (" + std::to_string(line) + ":" + std::to_string(column) + ")");
        return {};
    }
    return doc.documentElement();
}

std::string mainFolder()
{
    return state::appPath() + "AppComs/Main/";
}

} // namespace

// The application folder, the root path and the name, each converted with fromConfig, are joined
// and normalised. A result outside the folder gives an empty path: with root "Sub/", the name
// "../../x" ends up outside.
std::string pathInAppFolder(const std::string &rootPath, const std::string &name)
{
    std::string app = path::withSlash(state::appPath());
    std::string full = path::normalise(app + path::fromConfig(rootPath) + path::fromConfig(name));
    if (!path::isInside(path::normalise(app), full))
        return {};
    return full;
}

// An empty path after trimming fails and leaves reason as it was; a path that is not a regular
// file, a folder for example, fails with a reason. Otherwise fnd::decipherFile decides, and an
// exception inside it leaves ok false.
bool DecryptDefinitionFile(const std::string &filePath, std::string &text, std::string &reason)
{
    std::string p = text::trim(filePath);
    if (p.empty())
        return false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec)) {
        reason = "该文件不存在！";
        return false;
    }
    // Deciphered in memory; no plain copy is written anywhere.
    bool ok = false;
    guarded(
        "DecryptDefinitionFile", [&] { ok = fnd::decipherFile(p, text, reason); },
        NoticeKind::Logged);
    return ok;
}

namespace {

// The root element of a function or menu file, or a null element with message set.
QDomElement openListFile(QDomDocument &doc, const std::string &filePath,
                         const std::string &configuredName, const std::string &emptyNameText,
                         std::string &message)
{
    if (configuredName.empty()) {
        message = emptyNameText;
        WriteShellLog(message);
        return {};
    }
    std::string plain, reason;
    // filePath is empty when pathInAppFolder refused the name. Both cases report with the same
    // message, and reason stays empty in the first case because nothing was deciphered.
    if (filePath.empty() || !DecryptDefinitionFile(filePath, plain, reason)) {
        message = fnd::GetMsg(101040, {"70017021", filePath, reason});
        WriteShellLog(message);
        return {};
    }
    QDomElement root = parseRoot(doc, plain, filePath);
    // parseRoot has already logged Qt's reason, so a parse failure writes a second log line with
    // the caller's message; the null root is still returned.
    if (root.isNull()) {
        message = fnd::GetMsg(101024, {"70017017", filePath});
        WriteShellLog(message);
    }
    return root;
}

} // namespace

// Adds one TFuncConfig per FUNCTION element to list. CODE must be unique within the file, an empty
// CODE included; the first repeat stops the load, and list keeps the entries read before it.
bool LoadFunctionConfig(const std::string &filePath, const std::string &configuredName,
                        std::string &message, std::vector<std::unique_ptr<TFuncConfig>> &list,
                        const std::string &subAppName)
{
    try {
        QDomDocument doc;
        QDomElement root = openListFile(doc, filePath, configuredName,
                                        "子系统[" + subAppName + "]没有配置业务功能设置文件路径！",
                                        message);
        if (root.isNull())
            return false;
        // Holds only the codes of this file; codes in other sub-applications are not compared.
        std::set<std::string> codes;
        for (QDomElement e = root.firstChildElement(QStringLiteral("FUNCTION")); !e.isNull();
             e = e.nextSiblingElement(QStringLiteral("FUNCTION"))) {
            auto f = std::make_unique<TFuncConfig>();
            f->CODE = str(e, "CODE");
            f->COMMENT = str(e, "COMMENT");
            f->FUNC_NAME = str(e, "FUNC_NAME");
            f->DISPLAY = str(e, "DISPLAY");
            f->STYPE = str(e, "STYPE");
            f->ENABLE = boolean(e, "ENABLE");
            f->VISIBLE = boolean(e, "VISIBLE");
            f->HOTKEY = str(e, "HOTKEY");
            f->SHORTCUT = str(e, "SHORTCUT");
            f->ISFORM = boolean(e, "ISFORM");
            f->PTYPE = str(e, "PTYPE");
            f->OPENEDZONE = str(e, "OPENEDZONE");
            f->CLOSEDZONE = str(e, "CLOSEDZONE");
            f->fitFields();
            if (!codes.insert(f->CODE).second) {
                message = fnd::GetMsg(101025, {"70017015", filePath, f->CODE});
                WriteShellLog(message);
                return false;
            }
            list.push_back(std::move(f));
        }
        return true;
    } catch (const std::exception &e) {
        message = fnd::GetMsg(101026, {"70017016", filePath});
        WriteShellLog(message + "\n原因：" + e.what());
        return false;
    }
}

// Adds one TMenuPosition per POSTTION element and does not check for repeated codes; text fields
// are cut to 100 bytes, and LEVEL reads 0 when missing.
bool LoadMenuConfig(const std::string &filePath, const std::string &configuredName,
                    std::string &message, std::vector<std::unique_ptr<TMenuPosition>> &list,
                    const std::string &subAppName)
{
    try {
        QDomDocument doc;
        QDomElement root = openListFile(doc, filePath, configuredName,
                                        "子系统[" + subAppName + "]没有配置功能菜单设置文件路径！",
                                        message);
        if (root.isNull())
            return false;
        for (QDomElement e = root.firstChildElement(QStringLiteral("POSTTION")); !e.isNull();
             e = e.nextSiblingElement(QStringLiteral("POSTTION"))) {
            auto m = std::make_unique<TMenuPosition>();
            m->CODE = cut(str(e, "CODE"), 100);
            m->DISPLAYNAME = cut(str(e, "DISPLAYNAME"), 100);
            m->LEVEL = integer(e, "LEVEL");
            m->PARENT = cut(str(e, "PARENT"), 100);
            m->EVENT = boolean(e, "EVENT");
            m->ICON = cut(str(e, "ICON"), 100);
            list.push_back(std::move(m));
        }
        return true;
    } catch (const std::exception &e) {
        message = fnd::GetMsg(101026, {"70017016", filePath});
        WriteShellLog(message + "\n原因：" + e.what());
        return false;
    }
}

// state is changed only by the final append, so a failure at any step adds nothing; message is
// cleared first, so success leaves it empty.
bool LoadSubAppDefinition(const std::string &filePath, std::string &message)
{
    message.clear();
    try {
        std::string plain, reason;
        if (!DecryptDefinitionFile(filePath, plain, reason)) {
            message = fnd::GetMsg(101040, {"70017021", filePath, reason});
            WriteShellLog(message);
            return false;
        }
        QDomDocument doc;
        QDomElement root = parseRoot(doc, plain, filePath);
        if (root.isNull()) {
            message = fnd::GetMsg(101024, {"70017017", filePath});
            WriteShellLog(message);
            return false;
        }
        auto info = std::make_unique<TSubAppInfo>();
        info->FILENAME = cut(filePath, 255);
        info->VERSION = cut(str(root, "VERSION"), 50);
        // UPDATETIME is the date of this load, not a value read from the file.
        info->UPDATETIME = DateTime::now().format("yyyymmdd");
        info->FRAMELOWVERSION = cut(str(root, "FRAMELOWVERSION"), 50);
        info->SUBAPPNAME = cut(str(root, "SUBAPPNAME"), 100);
        info->SUBAPPCODE = cut(str(root, "SUBAPPCODE"), 2);
        info->PRODUCTCODE = cut(str(root, "PRODUCTCODE"), 50);
        // A non-empty ROOTPATH gets a trailing separator, so pathInAppFolder can add a file name
        // to it directly.
        info->ROOTPATH = cut(path::fromConfig(str(root, "ROOTPATH")), 100);
        if (!info->ROOTPATH.empty())
            info->ROOTPATH = path::withSlash(info->ROOTPATH);
        info->VIEW = cut(str(root, "VIEW"), 20);
        info->ENABLE = boolean(root, "ENABLE");
        info->VISIBLE = boolean(root, "VISIBLE");
        info->VERTYPE = cut(str(root, "VERTYPE"), 5);
        info->YFDZT = boolean(root, "YFDZT");
        info->REGPATH = boolean(root, "REGPATH");
        info->HELP = cut(str(root, "HELP"), 100);
        info->ICON = cut(str(root, "ICON"), 100);
        info->TUTORIAL = cut(str(root, "TUTORIAL"), 100);
        info->MESSAGECONFIG = cut(str(root, "MESSAGECONFIG"), 100);
        info->ABOUTCONFIG = cut(str(root, "ABOUTCONFIG"), 100);
        info->FUNCONFIG = cut(str(root, "FUNCONFIG"), 100);
        info->MENUCONFIG = cut(str(root, "MENUCONFIG"), 100);
        info->DBCONFIG = cut(str(root, "DBCONFIG"), 100);
        info->COMCONFIG = cut(str(root, "COMCONFIG"), 100);
        info->AFFICHECONFIG = cut(str(root, "AFFICHECONFIG"), 100);
        info->DESC = cut(str(root, "DESC"), 255);

        // Compared with the sub-applications already in state, earlier files of the same registry
        // load included: the first one loaded stays and this one is refused.
        if (TSubAppInfo *old = state::findSubApp(info->SUBAPPCODE)) {
            message = fnd::GetMsg(101027, {"70017018", "系统编码", old->SUBAPPNAME, old->SUBAPPCODE,
                                           info->SUBAPPNAME, info->SUBAPPCODE});
            WriteShellLog(message);
            return false;
        }
        // The product code is checked only after the system code has proved new.
        if (TSubAppInfo *old = state::findSubAppByProduct(info->PRODUCTCODE)) {
            message = fnd::GetMsg(101027, {"70017018", "子系统产品编码", old->SUBAPPNAME,
                                           old->PRODUCTCODE, info->SUBAPPNAME, info->PRODUCTCODE});
            WriteShellLog(message);
            return false;
        }
        // An empty MODULES element is accepted; only a missing one is refused.
        QDomElement modules = child(root, "MODULES");
        if (modules.isNull()) {
            // Without a module list the definition is refused with a message of its own.
            message = fnd::GetMsg(101024, {"70017017", filePath});
            WriteShellLog(message + "\n原因：MODULES");
            return false;
        }
        for (QDomElement e = modules.firstChildElement(QStringLiteral("MODULE")); !e.isNull();
             e = e.nextSiblingElement(QStringLiteral("MODULE"))) {
            auto m = std::make_unique<TModuleConfig>();
            m->MODULECODE = cut(str(e, "MODULECODE"), 100);
            m->MODULENAME = cut(str(e, "MODULENAME"), 100);
            m->DLL_NAME = cut(str(e, "DLL_NAME"), 100);
            // TYPE is cut and then upper-cased, so it is stored in upper case whatever case the
            // file uses.
            m->TYPE = text::upperAscii(cut(str(e, "TYPE"), 50));
            m->VISIBLE = boolean(e, "VISIBLE");
            m->ENABLE = boolean(e, "ENABLE");
            m->DESC = cut(str(e, "DESC"), 150);
            info->Modules.push_back(std::move(m));
        }
        // Functions load before menus, and a failure in either leaves message as that loader set
        // it.
        if (!LoadFunctionConfig(pathInAppFolder(info->ROOTPATH, info->FUNCONFIG), info->FUNCONFIG,
                                message, info->Functions, info->SUBAPPNAME))
            return false;
        if (!LoadMenuConfig(pathInAppFolder(info->ROOTPATH, info->MENUCONFIG), info->MENUCONFIG,
                            message, info->MenuPositions, info->SUBAPPNAME))
            return false;
        info->DBConfigVO = std::make_unique<TDataVO>();
        info->ComConfigVO = std::make_unique<TDataVO>();
        info->BulletinVO = std::make_unique<TDataVO>();
        info->ExtraVO = std::make_unique<TDataVO>();
        state::appendSubApp(std::move(info));
        return true;
    } catch (const std::exception &e) {
        message = fnd::GetMsg(101026, {"70017016", filePath});
        WriteShellLog(message + "\n原因：" + e.what());
        return false;
    }
}

// Loads each *.app file in the order ListFiles returns them. The first failure stops the loop,
// with message describing that file, and definitions loaded before it stay in state.
bool LoadSubAppRegistry(std::string &message)
{
    std::string folder = mainFolder();
    for (const auto &name : ListFiles(folder, "*.app")) {
        if (!LoadSubAppDefinition(folder + name, message))
            return false;
    }
    return true;
}

} // namespace qelv::shell
