// The multi-month declaration's shared steps: the declaration list and its IN condition, the
// reset, the month and amount reads, packing, and applying the rows of a feedback file.

#include "ops/multimonth.h"

#include "deps.h"
#include "msgids.h"

#include "qelv/conduit/database.h"
#include "qelv/core/gbk.h"
#include "qelv/core/numfmt.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/combuisin.h"
#include "qelv/tolvar/multimonth.h"
#include "qelv/tolvar/xmldoc.h"
#include "qelv/tripwire/tripwire.h"
#include "qelv/tripwire/zipsvc.h"

#include <QDomDocument>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace qelv::tolvar {

namespace {

// These are the message ids for pack's two failures, read through dep::errText.
constexpr int kZipFailed = 6402003;
constexpr int kCipherFailed = 6402001;

// Appends the list after the fixed parameters, matching statements whose in-list placeholders come
// last.
tabula::Params listParams(tabula::Params head, const std::vector<std::string> &list)
{
    for (const auto &w : list)
        head.emplace_back(w);
    return head;
}

// Zips the listed paths into zipFile, enciphered when asked; the listed files go on every path.
bool pack(const std::vector<std::string> &files, const std::string &zipFile, bool encipher,
          std::string &msg)
{
    // The zip file is enciphered in place, written over itself.
    bool ok = tripwire::ZipFileList(files, zipFile);
    if (!ok)
        msg = dep::errText(kZipFailed);
    else if (encipher && !tripwire::CommonEncryptFile(zipFile, zipFile, tripwire::packetKey(),
                                                      tripwire::kPacketMode)) {
        msg = dep::errText(kCipherFailed);
        ok = false;
    }
    DelTempFile(files);
    return ok;
}

std::vector<std::string> sendListPaths(TComBuisin &ex)
{
    std::vector<std::string> paths;
    // tempDir and the name are joined without a separator.
    for (const auto &name : ex.sendList())
        paths.push_back(ex.tempDir() + name);
    return paths;
}

bool sixDigits(const std::string &s)
{
    // Accepts exactly six ASCII digits: 202403 passes, while 20243 and 2024-3 do not.
    return s.size() == 6 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::vector<std::string> MultiMonthsList(const std::string &wysbhText)
{
    std::vector<std::string> list;
    std::size_t at = 0;
    // The loop runs while at is at most the length, so a last line without a newline is still
    // read; find's npos is clamped to the length. Lines that are empty after trimming are dropped:
    // A, a blank line and B give two entries, and an empty text gives none.
    while (at <= wysbhText.size()) {
        const std::size_t end = std::min(wysbhText.find('\n', at), wysbhText.size());
        const std::string line = text::trim(wysbhText.substr(at, end - at));
        if (!line.empty())
            list.push_back(line);
        at = end + 1;
    }
    return list;
}

std::string GetMultiMonthsSQL(const std::vector<std::string> &list)
{
    // An empty list gives an empty string; UpdateMultiMonthsSbbz returns before it would use one.
    if (list.empty())
        return {};
    // There is one placeholder per entry: three entries give in (?, ?, ?).
    std::string s = "in (";
    for (std::size_t i = 0; i < list.size(); ++i)
        s += i ? ", ?" : "?";
    return s + ")";
}

bool UpdateMultiMonthsSbbz(const TComBuisin &ex)
{
    const auto list = MultiMonthsList(ex.wysbh());
    // With nothing listed, it returns false without opening a transaction.
    if (list.empty())
        return false;
    const std::string in = GetMultiMonthsSQL(list);
    if (!tabula::DBBeginTran())
        return false;
    // Both tables are reset for every listed declaration in one transaction; a failed statement or
    // a failed commit rolls back and returns false.
    if (dep::exec("UPDATE sbzb SET sbbz = ?, sbfk = ?, slxh = '' WHERE kjywrbm = ? AND wysbh " + in,
                  listParams({0, 0, dep::enterpriseId()}, list)) &&
        dep::exec("UPDATE sbfb SET sbzt = ? WHERE kjywrbm = ? AND wysbh " + in,
                  listParams({0, dep::enterpriseId()}, list)) &&
        tabula::DBCommit())
        return true;
    tabula::DBRollback();
    return false;
}

bool GetKjny(tabula::Query &query, const std::string &wysbh, std::string &month)
{
    if (!tabula::ExecADOQuery("select sbyf from sbzb where kjywrbm = ? and wysbh = ?", query, true,
                              {dep::enterpriseId(), wysbh}))
        return false;
    // A missing row is not a failure: month comes back empty and the result is true.
    month = query.eof() ? std::string() : query.field("sbyf").toString();
    return true;
}

bool CountMonthTaxpayers(tabula::Query &query, const std::string &month, int &count)
{
    // Counts the agent's taxpayers whose sdyf to bdyf span holds month and whose three flags
    // match.
    if (!tabula::ExecADOQuery("SELECT count(*) FROM nsrjcxxzb WHERE kjywrbm = ? AND sdyf <= ? AND "
                              "bdyf >= ? AND nsrzt = 0 AND scbz = 0 AND drbz = 1",
                              query, true, {dep::enterpriseId(), month, month}))
        return false;
    count = query.eof() ? 0 : static_cast<int>(query.field(0).toInt());
    return true;
}

// The second argument is ignored; the month is always the accountant's current month.
bool GetNsrs(tabula::Query &query, const std::string &, int &count)
{
    return CountMonthTaxpayers(query, dep::accountantYM(), count);
}

bool GetZsrYnse(tabula::Query &query, const std::string &wysbh, Currency &sre, Currency &sjynse)
{
    // Both sums start at zero, so a failed query or an empty result leaves zeros.
    sre = Currency();
    sjynse = Currency();
    // The declaration's lines, through its index.
    const std::string lines =
        "kjsdsbgb" + conduit::indexHint(dep::localDbType(), "IX_KJSDSBGB_WYSBH");
    if (!tabula::ExecADOQuery("select sum(sre) as sre, sum(sjynse) as sjynse from " + lines +
                                  " where kjywrbm = ? and wysbh = ? and ffyf = ?",
                              query, true, {dep::enterpriseId(), wysbh, dep::accountantYM()}))
        return false;
    if (!query.eof()) {
        sre = query.field("sre").toCurrency();
        sjynse = query.field("sjynse").toCurrency();
    }
    return true;
}

bool GenZipFileSJBL(TComBuisin &ex, const std::string &zipFile, std::string &msg)
{
    // This packet is always enciphered.
    return pack(sendListPaths(ex), zipFile, true, msg);
}

bool GenZipFile(TComBuisin &ex, const std::string &zipFile, std::string &msg)
{
    const std::string pki = dep::pkiType();
    // Only these four PKI types encipher the packet; any other type leaves it plain.
    const bool encipher = pki == "0001" || pki == "0002" || pki == "0003" || pki == "0004";
    return pack(sendListPaths(ex), zipFile, encipher, msg);
}

bool GenZipMultiMonthsFile(const std::string &zipFile, const std::vector<std::string> &files,
                           std::string &msg)
{
    // Multi-month packets are never enciphered, and the caller names the files.
    return pack(files, zipFile, false, msg);
}

void DelTempFile(const std::vector<std::string> &files)
{
    // Errors go to ec and are ignored, so a missing file does not stop the loop.
    std::error_code ec;
    for (const auto &f : files)
        fs::remove(f, ec);
}

namespace ops {

bool applyMultiMonthsFeedback(const std::string &gbkBytes, int wrongTypeText, int failText,
                              std::string &msg)
{
    QDomDocument doc;
    // A parse failure, a missing root and a missing BTXX all end as kAnswerFileNoHead.
    const QDomElement root = loadGbkXml(gbkBytes, doc) ? doc.documentElement() : QDomElement();
    const QDomElement head = root.isNull() ? QDomElement() : root.firstChildElement("BTXX");
    if (head.isNull()) {
        msg = dep::errText(msgid::kAnswerFileNoHead);
        return false;
    }
    if (attrText(head, "WJLX") != "02") {
        msg = dep::errText(wrongTypeText);
        return false;
    }
    const QDomElement records = root.firstChildElement("RECORDS");
    if (records.isNull()) {
        msg = dep::errText(msgid::kAnswerFileNoHead);
        return false;
    }
    // fail replaces any lines gathered so far with failText's message.
    const auto fail = [&] {
        msg = dep::errText(failText);
        return false;
    };
    long long first = 0;
    // gsFirstSBYF is parsed once, but a failed parse is acted on only inside the loop, so a file
    // with no ROW succeeds.
    const bool firstIsNumber = num::tryParseInt(dep::firstSbyf(), first);
    for (QDomElement row = records.firstChildElement("ROW"); !row.isNull();
         row = row.nextSiblingElement("ROW")) {
        const std::string sfcg = attrText(row, "SFCG");
        const std::string ffyf = attrText(row, "FFYF");
        const std::string mes = attrText(row, "MES");
        const bool failed = sfcg == "11";
        if (failed) {
            // Each refused row adds a line before any check. For example, FFYF 202403 and MES x
            // give 2024年03月处理失败，原因： x, joined to earlier text with CRLF.
            const std::string line = ffyf.substr(0, std::min<std::size_t>(4, ffyf.size())) + "年" +
                                     (ffyf.size() > 4 ? ffyf.substr(4, 2) : std::string()) +
                                     "月处理失败，原因： " + mes;
            msg = msg.empty() ? line : msg + "\r\n" + line;
        }
        // A bad month stops the whole file, after rows before it were already written.
        if (!sixDigits(ffyf) || !firstIsNumber)
            return fail();
        // Months at or after the first month are skipped, after their line was reported.
        if (std::stoll(ffyf) >= first)
            continue;
        long long sbfk = 0;
        // SFCG must be an integer that fits an int, since it is stored in sbfk.
        if (!num::tryParseInt(sfcg, sbfk) || sbfk < INT32_MIN || sbfk > INT32_MAX)
            return fail();
        // sbbz goes back to 0 for SFCG 11 and to 1 otherwise; rows with sbfk 10 are left alone.
        if (!dep::exec("UPDATE sbzb SET sbbz = ?, yhm = ?, sbfk = ?, fkfs = ? WHERE kjywrbm = ? "
                       "AND sbyf = ? AND sbfk <> 10",
                       {failed ? 0 : 1, dep::operatorId(), static_cast<int>(sbfk), 0,
                        dep::enterpriseId(), ffyf}))
            return fail();
    }
    return true;
}

} // namespace ops

} // namespace qelv::tolvar
