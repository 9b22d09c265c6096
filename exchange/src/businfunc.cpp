/*
 * Business helpers of the exchange. One empties a working folder, but only one strictly inside the
 * application folder. One reads month-dated numeric parameters of configuration document 1016 into
 * dep's state. One sets dep's flag for the current agent's industry code.
 */
#include "qelv/tolvar/businfunc.h"

#include "deps.h"

#include "qelv/core/numfmt.h"
#include "qelv/core/paths.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/xmldoc.h"

#include <QDomDocument>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace qelv::tolvar {

namespace {

// Deletes the folder's contents depth-first. Symlinks are removed as links and never descended
// into. Errors on single entries are ignored, and any iterator error ends the loop.
void emptyFolder(const fs::path &dir)
{
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        std::error_code ec2;
        if (it->is_symlink(ec2) || !it->is_directory(ec2)) {
            fs::remove(p, ec2);
        } else {
            emptyFolder(p);
            fs::remove(p, ec2);
        }
    }
}

bool parseNumber(const std::string &s, double &out)
{
    return num::tryParseDouble(s, out);
}

} // namespace

bool EmptyDir(const std::string &folder)
{
    const std::string dir = path::normalise(path::withoutSlash(path::fromConfig(folder)));
    const std::string app = path::withoutSlash(dep::appPath());
    // Still answers true, but changes nothing, for an empty path, the root, the application folder
    // itself or any path outside it.
    if (dir.empty() || dir == "/" || app.empty() || app == "/" || dir == path::normalise(app) ||
        !path::isInside(app, dir))
        return true;
    std::error_code ec;
    // symlink_status keeps a link named dir from being taken for its target folder, so a link is
    // not emptied.
    if (fs::is_directory(fs::symlink_status(dir, ec))) {
        emptyFolder(dir);
        fs::remove(dir, ec);
    }
    // The folder is recreated empty with owner-only permissions; failures here are ignored, and
    // the result is true on every path.
    fs::create_directories(dir, ec);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    return true;
}

// The list element named name is tried first. A numeric DEFAULT attribute replaces def. The first
// ROW whose QSRQ to ZZRQ months (first six characters, compared as text) enclose dep::sdyf() gives
// the value: month 201803 matches QSRQ 20180101 and ZZRQ 20181231.
double GetFloatNode_New(const QDomElement &node, const std::string &name, double def, bool &ok)
{
    ok = true;
    const QDomElement list = node.firstChildElement(toQ(name));
    if (!list.isNull()) {
        double d = 0;
        if (parseNumber(attrText(list, "DEFAULT"), d))
            def = d;
        const std::string month = dep::sdyf();
        for (QDomElement row = list.firstChildElement("ROW"); !row.isNull();
             row = row.nextSiblingElement()) {
            const std::string from = attrText(row, "QSRQ").substr(0, 6);
            const std::string to = attrText(row, "ZZRQ").substr(0, 6);
            if (from <= month && to >= month) {
                double v = 0;
                // A matching row whose VALUE is not a number sets ok false and answers the
                // default.
                if (!parseNumber(attrText(row, "VALUE"), v)) {
                    ok = false;
                    return def;
                }
                return v;
            }
        }
        // When no row covers the month, ok stays true and the default is answered.
        return def;
    }
    // Without the list element, the plain element's name is name minus its last five characters:
    // YZSFYKCS_LIST gives YZSFYKCS.
    const std::string plain = name.size() > 5 ? name.substr(0, name.size() - 5) : std::string();
    const QDomElement e = node.firstChildElement(toQ(plain));
    double v = 0;
    // A missing plain element or non-numeric text sets ok false and answers def.
    if (e.isNull() || !parseNumber(toStd(e.text()), v)) {
        ok = false;
        return def;
    }
    return v;
}

bool GetXML_ZHCS(std::string &msg)
{
    const std::string xml = tabula::GetConfigXML("1016", dep::enterpriseId());
    if (xml.empty()) {
        msg = "综合参数配置文件信息为空！";
        return false;
    }
    QDomDocument doc;
    if (!loadGbkXml(xml, doc)) {
        msg = "综合参数配置文件格式有误！";
        return false;
    }
    const QDomElement root = doc.documentElement();
    // Each parameter must exist in list or plain form before it is read; a missing parameter and
    // an invalid value give different messages.
    if (root.firstChildElement("YZSFYKCS_LIST").isNull() &&
        root.firstChildElement("YZSFYKCS").isNull()) {
        msg = "综合参数配置文件有住所费用扣除数配置项不存在！";
        return false;
    }
    bool ok = false;
    // The 1600 and 3200 defaults apply only in list form, when there is no numeric DEFAULT and no
    // row covers the month.
    const double yzs = GetFloatNode_New(root, "YZSFYKCS_LIST", 1600, ok);
    if (!ok) {
        msg = "有住所费用扣除数配置项不合法！";
        return false;
    }
    if (root.firstChildElement("YYCYFYFJJCS_LIST").isNull() &&
        root.firstChildElement("YYCYFYFJJCS").isNull()) {
        msg = "综合参数配置文件远洋船员费用附加减除数配置项不存在！";
        return false;
    }
    const double yycy = GetFloatNode_New(root, "YYCYFYFJJCS_LIST", 3200, ok);
    if (!ok) {
        msg = "远洋船员费用附加减除数配置项不合法！";
        return false;
    }
    // setZhcs is reached only after both values were read, so any failure leaves it uncalled.
    dep::setZhcs(yzs, yycy);
    return true;
}

bool IsYyyshy(const std::string &code)
{
    return code == "065421";
}

bool InitYyyshy()
{
    // The flag is cleared before the query, so a failing query leaves it false.
    dep::setYyyshy(false);
    tabula::Query q;
    if (!tabula::ExecADOQuery("SELECT HY FROM KJYWRXXB WHERE KJYWRBM = ? ", q, true,
                              {dep::enterpriseId()}))
        return false;
    // When the agent has no row, its industry counts as an empty code, which does not match
    // 065421.
    dep::setYyyshy(IsYyyshy(q.eof() ? std::string() : q.field("HY").toString()));
    return true;
}

} // namespace qelv::tolvar
