/*
 * Applies regional difference settings from the SysDifference.xml files under the
 * sub-application's AppComs/difference folder. ApplyRegionalDifferences reads the root file first.
 * It then reads the file of each subfolder whose name, up to its first "-", is a prefix of the
 * region code, shortest prefix first, so more specific folders are applied after broader ones.
 * Each file's parameters are stored in a data object by their declared type. The listed files are
 * copied into the sub-application folder only when the region or version differs from the pair
 * recorded in cookie.ini. That record is rewritten only after a run with no failure and no skipped
 * file.
 */
#include "qelv/wisterly/difference.h"

#include "qelv/core/datavo.h"
#include "qelv/core/gbk.h"
#include "qelv/core/numfmt.h"
#include "qelv/core/paths.h"
#include "qelv/switchyard/switchyard.h"
#include "qelv/wisterly/folders.h"
#include "qelv/wisterly/startupservices.h"

#include <QByteArray>
#include <QDomDocument>
#include <QFile>

#include <algorithm>
#include <filesystem>

namespace qelv::wisterly {

namespace fs = std::filesystem;
namespace sy = qelv::switchyard;

namespace {

constexpr const char *kDifferenceFile = "SysDifference.xml";
constexpr const char *kCookie = "cookie.ini";
constexpr const char *kEntryError = "解析系统差异化配置文件发生错误：目标位置%s!";

void log(const std::string &text)
{
    startUpServices().log(text);
}

std::string format(const char *pattern, const std::string &value)
{
    // Only the first %s is replaced; a pattern without one comes back unchanged.
    std::string s = pattern;
    if (const auto at = s.find("%s"); at != std::string::npos)
        s.replace(at, 2, value);
    return s;
}

std::string subAppFolder()
{
    std::string path;
    sy::GetCurSubAppPath(path);
    return path::withSlash(path);
}

// The text before the first "-", or the whole name.
std::string prefixOf(const std::string &name)
{
    // E.g. 3201-a gives 3201, a name with no "-" is its own prefix, and a name starting with "-"
    // gives an empty prefix.
    return name.substr(0, name.find('-'));
}

// "\" to "/", nothing else (a drive letter stays and is refused below).
std::string slashes(std::string p)
{
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

// A path inside a folder: relative, no "..", not empty once separators are left aside.
bool staysInside(const std::string &relative)
{
    // E.g. a/b passes, while /a, C:/a, a/../b and ./ are refused; ./ fails because it has no named
    // part.
    if (relative.empty() || relative.front() == '/' || relative.find(':') != std::string::npos)
        return false;
    bool named = false;
    for (const auto &part : fs::path(relative)) {
        const std::string p = part.string();
        if (p == "..")
            return false;
        if (!p.empty() && p != "." && p != "/")
            named = true;
    }
    return named;
}

bool canonicallyInside(const std::string &root, const std::string &p)
{
    std::error_code ec1, ec2;
    // weakly_canonical resolves the existing part of each path, symlinks included, so a link is
    // judged by where it points. An error on either path refuses.
    const fs::path r = fs::weakly_canonical(root, ec1);
    const fs::path q = fs::weakly_canonical(p, ec2);
    return !ec1 && !ec2 && path::isInside(r.string(), q.string());
}

// A child element's text; false when the element is missing.
bool childText(const QDomElement &parent, const char *name, std::string &text)
{
    const QDomElement e = parent.firstChildElement(QString::fromLatin1(name));
    if (e.isNull())
        return false;
    text = XmlUnescape(e.text().toStdString());
    return true;
}

bool readEntry(const QDomElement &e, const char *third, TDiffEntry &entry)
{
    // All three children must exist and the name must be non-empty after trimming. Only a
    // TARGETDIR value is trimmed; a VALUE keeps its spaces.
    if (!childText(e, "NAME", entry.name) || !childText(e, "TYPE", entry.type) ||
        !childText(e, third, entry.value))
        return false;
    entry.name = text::trim(entry.name);
    entry.type = text::trim(entry.type);
    if (std::string_view(third) == "TARGETDIR")
        entry.value = text::trim(entry.value);
    return !entry.name.empty();
}

} // namespace

std::string DifferenceFolder()
{
    return subAppFolder() + "AppComs/difference/";
}

int ApplyRegionalDifferences(const std::string &regionCode, bool wholeCode, TDataVO *target)
{
    const std::string cookie = subAppFolder() + kCookie;
    std::string lastVersion, lastRegion;
    sy::ReadIniValueStr(cookie, "Difference", "lastVersion", "", lastVersion);
    sy::ReadIniValueStr(cookie, "Difference", "lastRevenueCode", "", lastRegion);
    const keystone::TSubAppInfo *info = sy::GetCurSubAppInfo();
    const std::string version = info ? info->VERSION : std::string();
    // Files are copied again when the region code or the sub-application version has changed since
    // the last recorded run.
    const bool copyFiles = regionCode != lastRegion || version != lastVersion;
    if (!target)
        target = sy::GetCurSubAppVo();

    int result = 0;
    bool filesCopied = true;
    // The root file is applied first, with no region check.
    if (!ParseDifferenceFile(target, copyFiles, "", &filesCopied))
        result = 1;
    // Without wholeCode the first character is dropped, e.g. 9320100 is matched as 320100.
    const std::string code = wholeCode || regionCode.empty() ? regionCode : regionCode.substr(1);
    std::vector<std::string> folders;
    // E.g. for code 320100, folders 32-a, 3201-b and 33-c give 32=32-a and 3201=3201-b, and
    // sorting puts 32 first.
    CollectRegionFolders(code, folders);
    SortByPrefixLength(folders);
    for (const std::string &entry : folders) {
        // The folder name is the text after the first '='.
        if (!ParseDifferenceFile(target, copyFiles, entry.substr(entry.find('=') + 1),
                                 &filesCopied))
            result = 1;
    }
    // A file a folder copy skipped is left for the next start, which copies again while the
    // record stays as it was.
    if (result == 0 && filesCopied) {
        sy::WriteIniValueString(cookie, "Difference", "lastVersion", version);
        sy::WriteIniValueString(cookie, "Difference", "lastRevenueCode", regionCode);
    }
    return result;
}

bool ParseDifferenceFile(TDataVO *target, bool copyFiles, const std::string &folderName,
                         bool *filesCopied)
{
    try {
        const std::string prefix = prefixOf(folderName);
        const std::string file = DifferenceFolder() +
                                 (prefix.empty() ? std::string() : folderName + "/") +
                                 kDifferenceFile;
        std::error_code ec;
        // A folder without the file has nothing to apply and counts as success.
        if (!fs::exists(file, ec))
            return true;
        QFile in(QString::fromStdString(file));
        QDomDocument doc;
        if (!in.open(QIODevice::ReadOnly) || !doc.setContent(in.readAll()) ||
            doc.documentElement().isNull()) {
            log("差异化配置文件有错误!");
            return false;
        }
        const QDomElement root = doc.documentElement();
        const std::string zcode = text::trim(root.attribute("ZCODE").toStdString());
        // A folder's file applies only when its ZCODE matches the folder prefix, ignoring ASCII
        // case. A mismatch is skipped as success.
        if (!prefix.empty() && !text::sameTextAscii(prefix, zcode))
            return true;

        bool result = true;
        const QDomElement parameters = root.firstChildElement("DIFF-PARAMETERS");
        for (QDomElement e = parameters.firstChildElement("DIFF-PARAMETER"); !e.isNull();
             e = e.nextSiblingElement("DIFF-PARAMETER")) {
            TDiffEntry entry;
            // A bad entry is logged and marks the file failed, but the entries after it are still
            // applied.
            if (!readEntry(e, "VALUE", entry)) {
                log(format(kEntryError, "DIFF-PARAMETER"));
                result = false;
                continue;
            }
            StoreDifferenceParameter(entry, target);
        }
        if (copyFiles) {
            const QDomElement files = root.firstChildElement("DIFF-FILES");
            for (QDomElement e = files.firstChildElement("DIFF-FILE"); !e.isNull();
                 e = e.nextSiblingElement("DIFF-FILE")) {
                TDiffEntry entry;
                if (!readEntry(e, "TARGETDIR", entry)) {
                    log(format(kEntryError, "DIFF-FILE"));
                    result = false;
                    continue;
                }
                if (!CopyDifferenceFile(folderName, entry, filesCopied))
                    result = false;
            }
        }
        return result;
    } catch (...) {
        log("解析差异化配置文件发生未知错误!");
        return false;
    }
}

void StoreDifferenceParameter(const TDiffEntry &entry, TDataVO *target)
{
    if (!target)
        return;
    if (text::sameTextAscii(entry.type, "integer")) {
        long long n = 0;
        // Unparseable text, or a value outside the 32-bit range, gives 0; e.g. 3000000000 stores
        // 0.
        if (!num::tryParseInt(entry.value, n) || n < INT32_MIN || n > INT32_MAX)
            n = 0;
        target->setIntParameter(entry.name, static_cast<std::int32_t>(n));
    } else if (text::sameTextAscii(entry.type, "boolean")) {
        const std::string v = text::trim(entry.value);
        double d = 0;
        bool b = false;
        // true and false are matched ignoring case. Other text counts as true only when it parses
        // to a nonzero number: 2 is true, while 0.0 and yes are false.
        if (text::sameTextAscii(v, "true"))
            b = true;
        else if (!text::sameTextAscii(v, "false") && num::tryParseDouble(v, d))
            b = d != 0;
        target->setBoolParameter(entry.name, b);
    } else if (text::sameTextAscii(entry.type, "float")) {
        double d = 0;
        if (!num::tryParseDouble(entry.value, d))
            d = 0;
        target->setDoubleParameter(entry.name, d);
    } else {
        // Any other type, empty included, is stored as unchanged text.
        target->setStringParameter(entry.name, entry.value);
    }
}

bool CopyDifferenceFile(const std::string &folderName, const TDiffEntry &entry, bool *filesCopied)
{
    const std::string subApp = subAppFolder();
    const std::string differences = DifferenceFolder();
    const std::string name = slashes(entry.name);
    const std::string targetDir = slashes(entry.value);
    const std::string sourceFolder = differences +
                                     (folderName.empty() ? std::string() : folderName + "/");
    const std::string source = sourceFolder + name;
    // An empty TARGETDIR copies into the sub-application folder itself.
    const std::string targetFolder = targetDir.empty() ? subApp
                                                       : AddTrailingBackslash(subApp + targetDir);

    // Only from inside its difference folder, only into the sub-application folder.
    if (!staysInside(name) || (!targetDir.empty() && !staysInside(targetDir)) ||
        !canonicallyInside(sourceFolder, source) || !canonicallyInside(subApp, targetFolder)) {
        log("差异化文件" + entry.name + "的路径或目标目录" + entry.value +
            "不在允许的目录内，拒绝拷贝!");
        return false;
    }

    std::error_code ec;
    if (entry.type == "0") {
        // symlink_status does not follow a link, so a link in place of the file is refused as not
        // found.
        const fs::file_status status = fs::symlink_status(source, ec);
        if (!fs::is_regular_file(status)) {
            log(format("找不到差异化文件%s", source));
            return false;
        }
        // An existing target file is overwritten.
        fs::copy_file(source, targetFolder + name, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            log(format("拷贝差异化文件%s失败", source));
            return false;
        }
        return true;
    }
    std::vector<std::string> skipped;
    // Any type other than "0" copies a whole folder. Files it skips are logged and clear
    // *filesCopied so the next start copies again, yet the call still succeeds.
    if (!CopyFolder(source, targetFolder, false, &skipped)) {
        log(format("拷贝差异化目录%s失败", source));
        return false;
    }
    for (const std::string &file : skipped)
        log(format("拷贝差异化文件%s失败", file));
    if (!skipped.empty() && filesCopied)
        *filesCopied = false;
    return true;
}

void CollectRegionFolders(const std::string &regionCode, std::vector<std::string> &list)
{
    list.clear();
    std::error_code ec;
    std::vector<std::string> names;
    // A listing error ends the scan with the names read so far, and those names are sorted before
    // matching.
    for (fs::directory_iterator it(DifferenceFolder(), ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        const std::string prefix = prefixOf(name);
        // A name matches when the region code starts with its prefix; matches are kept as
        // prefix=name.
        if (!prefix.empty() && regionCode.compare(0, prefix.size(), prefix) == 0)
            list.push_back(prefix + "=" + name);
    }
}

void SortByPrefixLength(std::vector<std::string> &list)
{
    // An entry's prefix length is the position of its '='. An entry without '=' gives npos and so
    // ranks after every entry that has one.
    const auto length = [](const std::string &entry) { return entry.find('='); };
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::size_t shortest = i;
        for (std::size_t j = i + 1; j < list.size(); ++j) {
            if (length(list[j]) < length(list[shortest]))
                shortest = j;
        }
        std::swap(list[i], list[shortest]);
    }
}

} // namespace qelv::wisterly
