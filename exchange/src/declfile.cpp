// The frame shared by declaration files: names, the head written onto a document's BTXX, value
// renderings and the streamed GBK writer.

#include "declfile.h"

#include "deps.h"

#include "qelv/conduit/database.h"
#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/tolvar/combuisin.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace qelv::tolvar {

namespace {

// Moments handed out for file names in this process: a name is unique even when two builders
// run within one millisecond. When the clock is not past the last moment (same millisecond, or
// local time set back at the end of summer time) the next millisecond after the last is taken
// rather than waiting for the clock to catch up.
std::string uniqueStamp()
{
    // The three statics are shared by every call in the process and the mutex serialises access to
    // them: last is the newest stamp handed out and lastMoment the moment it was formatted from.
    static std::mutex mutex;
    static std::string last;
    static DateTime lastMoment;
    // DateTime counts days as a double, so one millisecond is 1/86,400,000 of a day.
    constexpr double kMillisecond = 1.0 / 86400000.0;
    std::lock_guard lock(mutex);
    DateTime moment = DateTime::now();
    std::string stamp = moment.format("yyyymmddhhnnsszzz");
    // The stamp is fixed-width digits, so comparing the text orders it like the time. If the clock
    // still formats to "…120123" while last is "…120123", the moment becomes the later of the two
    // plus 1 ms, giving "…120124". Starting from lastMoment also steps past last when the clock
    // has gone back. If a step still formats to the same text, the loop repeats from the larger
    // moment.
    while (stamp <= last) {
        moment = DateTime(std::max(moment.days(), lastMoment.days()) + kMillisecond);
        stamp = moment.format("yyyymmddhhnnsszzz");
    }
    // Both are kept: the text for the next comparison and the moment to step from.
    last = stamp;
    lastMoment = moment;
    return stamp;
}

} // namespace

std::string TComBuisin::SBFileName(int fileType)
{
    // Types 0–9 are padded to two digits, so 3 gives "0603" and 12 gives "0612".
    const std::string code = (fileType >= 0 && fileType < 10 ? "060" : "06") +
                             std::to_string(fileType);
    // The result looks like "SB_0603_<enterprise id>_<17-digit stamp>.XML".
    return "SB_" + code + "_" + dep::enterpriseId() + "_" + uniqueStamp() + ".XML";
}

void TComBuisin::BuildSBWJHead(const std::string &wjlx, XmlElement &node, const std::string &wysbh,
                               const std::string &czytfse, const std::string &clientVersion,
                               const std::string &sblx, const std::string &sbcs)
{
    // The list is rebuilt on every call so that attributes from an earlier head never carry over.
    // Optional attributes are left out when their argument is empty, and the rest keep this fixed
    // order.
    m_headAttrs.clear();
    m_headAttrs.push_back("KJYWRBM=" + dep::enterpriseId());
    m_headAttrs.push_back("KJYWRMC=" + dep::enterpriseName());
    m_headAttrs.push_back("SWDJZH=" + dep::enterpriseSwdjzh());
    m_headAttrs.push_back("FFYF=" + dep::accountantYM());
    // A single reading of the clock feeds both SBRQ and TBRQ, so the two dates agree even across
    // midnight.
    const DateTime now = DateTime::now();
    m_headAttrs.push_back("SBRQ=" + now.format("yyyy-mm-dd"));
    if (!wysbh.empty())
        m_headAttrs.push_back("WYSBH=" + wysbh);
    if (!czytfse.empty())
        m_headAttrs.push_back("CZYTFSE=" + czytfse);
    m_headAttrs.push_back("WJLX=" + wjlx);
    m_headAttrs.push_back("FILEVERSION=1.02");
    if (!clientVersion.empty())
        m_headAttrs.push_back("CLIENTVERSION=" + clientVersion);
    if (!sblx.empty())
        m_headAttrs.push_back("SBLX=" + sblx);
    if (!sbcs.empty())
        m_headAttrs.push_back("SBCS=" + sbcs);
    m_headAttrs.push_back("TBRQ=" + now.format("yyyymmdd"));
    // The list must be complete before BuildXMLAttrNode is called on node.
    BuildXMLAttrNode(node);
}

namespace decl {

void appendEscaped(std::string &out, std::string_view value)
{
    for (const char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // CR, LF and tab are written as character references because an XML parser normalises them
        // to spaces inside attribute values. The apostrophe is not escaped, since values go inside
        // double quotes.
        case '\r': out += "&#13;"; break;
        case '\n': out += "&#10;"; break;
        case '\t': out += "&#9;"; break;
        default: out += c;
        }
    }
}

std::string escaped(std::string_view value)
{
    std::string out;
    // Escaping only adds characters, so the input size is a lower bound for the output.
    out.reserve(value.size());
    appendEscaped(out, value);
    return out;
}

std::string colText(const Variant &v)
{
    if (v.isNullOrEmpty())
        return {};
    // Floating-point columns go through Currency and get its decimal rendering rather than the
    // double's.
    if (v.type() == Variant::Type::Double || v.type() == Variant::Type::Currency)
        return v.toCurrency().toString();
    return v.toString();
}

namespace {

// Numeric and Bool variants convert directly, and text only when Currency::tryParse accepts it.
// Every other type returns false.
bool currencyOf(const Variant &v, Currency &out)
{
    switch (v.type()) {
    case Variant::Type::Int:
    case Variant::Type::Double:
    case Variant::Type::Currency:
    case Variant::Type::Bool: out = v.toCurrency(); return true;
    case Variant::Type::Text: return Currency::tryParse(*v.get<std::string>(), out);
    default: return false;
    }
}

} // namespace

std::string amountText(const Variant &v)
{
    Currency c;
    if (currencyOf(v, c))
        return c.toString();
    // Text that is not a number is returned unchanged, and a null or empty value gives "".
    return v.isNullOrEmpty() ? std::string() : v.toString();
}

std::string amount2(const Variant &v)
{
    Currency c;
    if (!currencyOf(v, c))
        c = Currency();
    return c.toString(2);
}

std::string rateText(const Variant &v)
{
    Currency c;
    if (!currencyOf(v, c))
        c = Currency();
    // The percent figure is divided by 100, so 20 gives 0.2.
    return (c / Currency::fromInt(100)).toString();
}

bool dateText(const Variant &v, std::string &out)
{
    DateTime d;
    // Only DateTime values and trimmed text that DateTime::tryParse reads count as dates. On
    // false, out is left untouched.
    if (const auto *dt = v.get<DateTime>())
        d = *dt;
    else if (const auto *s = v.get<std::string>()) {
        if (!DateTime::tryParse(text::trim(*s), d))
            return false;
    } else
        return false;
    out = d.format("yyyymmdd");
    return true;
}

std::string dateOrEmpty(const Variant &v)
{
    std::string out;
    return dateText(v, out) ? out : std::string();
}

std::string byBytes(const std::string &column)
{
    // On the MySQL dialect "WYSBH" becomes "BINARY WYSBH"; other dialects use the bare column.
    return dep::localDbType() == conduit::kDialectMySql ? "BINARY " + column : column;
}

std::string paymentOrder()
{
    std::string out;
    // On MySQL this yields "BINARY WYSBH, BINARY SBBH, …", with separators only between items.
    for (const char *c : {"WYSBH", "SBBH", "ZSXM_DM", "ZSPM_DM", "SKSSQ_S", "SKSSQ_Z"})
        out += (out.empty() ? "" : ", ") + byBytes(c);
    return out;
}

bool writeBytes(const std::string &file, std::string_view bytes)
{
    std::error_code ec;
    // The error code is discarded, so a file that does not exist yet is not treated as a failure.
    fs::remove(file, ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checking fail() after close covers a failed open, a failed write and a failed close alike.
    return !out.fail();
}

bool saveDocument(const std::string &file, const XmlElement &root, const char *encoding)
{
    std::string body = renderXml(root);
    // The renderer's own declaration, up to and including "?>", is removed so that only the one
    // built below remains.
    body.erase(0, body.find("?>") + 2);
    // The whole text, declaration included, is converted to GBK. The encoding argument only names
    // the encoding in the declaration.
    return writeBytes(file, text::toGbk(std::string("<?xml version=\"1.0\" encoding=\"") +
                                        encoding + "\"?>\r\n" + body));
}

std::string streamedAttrs(std::initializer_list<std::pair<const char *, std::string>> attrs)
{
    std::string out;
    // Names are copied as given and values are escaped: {"A", "x&y"} gives ` A="x&amp;y"`.
    for (const auto &[name, value] : attrs) {
        out += ' ';
        out += name;
        out += "=\"";
        appendEscaped(out, value);
        out += '"';
    }
    return out;
}

StreamFile::StreamFile(std::string file)
    : m_file(std::move(file))
{
    std::error_code ec;
    // Any existing file is removed first, and m_ok reports only whether the open succeeded.
    fs::remove(m_file, ec);
    m_out.open(m_file, std::ios::binary | std::ios::trunc);
    m_ok = static_cast<bool>(m_out);
}

StreamFile::~StreamFile()
{
    // m_finished is set only by a successful finish, so partial or failed output never stays on
    // disk.
    if (!m_finished) {
        m_out.close();
        std::error_code ec;
        fs::remove(m_file, ec);
    }
}

void StreamFile::write(std::string_view utf8)
{
    m_buffer.append(utf8);
    // UTF-8 text is buffered and converted in blocks of at least 65,536 bytes. The buffer only
    // breaks at the end of a write call.
    if (m_buffer.size() >= (1u << 16))
        flush();
}

void StreamFile::writeGbk(std::string_view gbk)
{
    // The buffer is flushed first so that earlier UTF-8 text stays ahead of these bytes in the
    // file.
    flush();
    m_out.write(gbk.data(), static_cast<std::streamsize>(gbk.size()));
    // m_ok is sticky: once a write fails, it stays false.
    m_ok = m_ok && static_cast<bool>(m_out);
}

void StreamFile::flush()
{
    if (m_buffer.empty())
        return;
    const std::string gbk = text::toGbk(m_buffer);
    m_out.write(gbk.data(), static_cast<std::streamsize>(gbk.size()));
    m_ok = m_ok && static_cast<bool>(m_out);
    m_buffer.clear();
}

bool StreamFile::finish()
{
    flush();
    m_out.close();
    // A failed close also counts as a failure, and the destructor then removes the file.
    m_ok = m_ok && !m_out.fail();
    m_finished = m_ok;
    return m_ok;
}

Spool::~Spool()
{
    // std::tmpfile files are deleted by the system when closed.
    if (m_file)
        std::fclose(m_file);
}

void Spool::write(std::string_view utf8)
{
    m_buffer += text::toGbk(utf8);
    // m_size counts UTF-8 input bytes, so empty() reflects what was written, not the GBK size.
    m_size += utf8.size();
    // GBK bytes stay in memory until 262,144 bytes have built up. The whole buffer then goes to
    // the temporary file, which is created on the first overflow.
    if (m_buffer.size() < kInMemory)
        return;
    if (!m_file)
        m_file = std::tmpfile();
    m_ok = m_ok && m_file &&
           std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file) == m_buffer.size();
    // The buffer is cleared even when the file could not be made or written; m_ok records the
    // loss.
    m_buffer.clear();
}

bool Spool::copyTo(StreamFile &out)
{
    // The file holds the oldest text, so it is copied first in 64 KiB chunks and the in-memory
    // remainder is added last. After an earlier failure only the remainder is copied.
    if (m_file && m_ok) {
        std::rewind(m_file);
        std::string chunk(1u << 16, '\0');
        for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), m_file)) > 0;)
            out.writeGbk(std::string_view(chunk.data(), n));
        // ferror separates a read error from the normal end of the file.
        m_ok = !std::ferror(m_file);
    }
    out.writeGbk(m_buffer);
    return m_ok;
}

} // namespace decl

} // namespace qelv::tolvar
