#include "qelv/bureau/server.h"

#include <qelv/core/currency.h>
#include <qelv/core/gbk.h>
#include <qelv/core/paths.h>
#include <qelv/core/xmltext.h>
#include <qelv/testsupport/files.h>
#include <qelv/tripwire/tripwire.h>
#include <qelv/tripwire/zipsvc.h>

#include <httplib.h>
#include <zip.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qelv::bureau {

namespace {

// One multipart form part as it arrived: its name, its file name and content type headers, and the
// bytes that are appended to value as the body streams in.
struct Part
{
    std::string name;
    std::string fileName;
    // Set when the part had a non-empty file name; check requires it on DATA and refuses it on
    // every other field.
    bool hasFileName = false;
    std::string contentType;
    std::string value;
};

// An archive with entries named as given, written with libzip directly (for damaged answers).
std::string craftedZip(const fs::path &file,
                       const std::vector<std::pair<std::string, std::string>> &entries)
{
    int code = 0;
    // ZIP_TRUNCATE replaces any archive already at the path; when libzip cannot open the path, the
    // result is empty.
    zip_t *z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z)
        return {};
    for (const auto &[name, data] : entries) {
        // With freep 0, libzip keeps pointers into the entries' strings and reads them at
        // zip_close, so entries must stay alive until then; ZIP_FL_OVERWRITE lets a repeated name
        // replace the earlier entry.
        zip_source_t *s = zip_source_buffer(z, data.data(), data.size(), 0);
        zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE);
    }
    zip_close(z);
    // The archive is read back as bytes and its file is removed, so only the bytes leave this
    // function.
    std::string bytes = testsupport::readFile(file);
    fs::remove(file);
    return bytes;
}

// A multi-month pack is a name that starts with SB06_ and ends in .zip, for example SB06_x.zip;
// letter case must match.
bool isPack(const std::string &name)
{
    return name.rfind("SB06_", 0) == 0 && name.size() > 4 &&
           name.compare(name.size() - 4, 4, ".zip") == 0;
}

using Files = std::vector<std::pair<std::string, std::string>>;
using Fields = std::map<std::string, std::string>;

// The answer files of one action code: the folder's own files, per numbered step folder the
// files that go with them in that step, and per sender folder (named by an agent code) the files
// that go with them for that sender.
struct AnswerSet
{
    Files files;
    // Index 0 holds step folder 1, and so on in numeric order; answerFiles picks one of these per
    // post.
    std::vector<Files> steps;
    // Keyed by folder name, which is compared with the raw SENDER field.
    std::map<std::string, Files> senders;
};

// Any {{ marks a template, even one without a matching }}; fill copies such unmatched text
// unchanged.
bool isTemplate(const std::string &text)
{
    return text.find("{{") != std::string::npos;
}

// Drives Impl::templates: once any loaded set has a template in a file name or its content, the
// XML files of every post are read.
bool hasTemplates(const AnswerSet &set)
{
    const auto any = [](const Files &files) {
        return std::any_of(files.begin(), files.end(), [](const auto &f) {
            return isTemplate(f.first) || isTemplate(f.second);
        });
    };
    return any(set.files) || std::any_of(set.steps.begin(), set.steps.end(), any) ||
           std::any_of(set.senders.begin(), set.senders.end(),
                       [&](const auto &s) { return any(s.second); });
}

// Whether a file of the set repeats its text per posted ROW element.
bool listsRows(const AnswerSet &set)
{
    // Only file contents are searched, not names; when this is true, readPosted keeps every ROW
    // element for that code.
    const auto any = [](const Files &files) {
        return std::any_of(files.begin(), files.end(), [](const auto &f) {
            return f.second.find("{{#ROWS}}") != std::string::npos;
        });
    };
    return any(set.files) || std::any_of(set.steps.begin(), set.steps.end(), any) ||
           std::any_of(set.senders.begin(), set.senders.end(),
                       [&](const auto &s) { return any(s.second); });
}

// The length limit of fewer than nine digits keeps std::stoi of a step folder name from
// overflowing; longer digit names are treated as senders.
bool isNumber(const std::string &s)
{
    return !s.empty() && s.size() < 9 && s.find_first_not_of("0123456789") == std::string::npos;
}

Files readFolderFiles(const fs::path &dir)
{
    Files files;
    std::error_code ec;
    // Given an error code, a missing or unreadable folder yields an empty list instead of
    // throwing.
    for (const auto &e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        // Hidden files are skipped, except .action_code, which answerFiles uses as the answer's
        // action code instead of sending it.
        if (e.is_regular_file() && (name.front() != '.' || name == ".action_code"))
            files.emplace_back(name, testsupport::readFile(e.path()));
    }
    // Sorted by name, so answers list their files in the same order on every file system.
    std::sort(files.begin(), files.end());
    return files;
}

// A code's folder: its files, its step folders 1, 2, ... in number order, and its sender folders
// (other names of letters and digits; files whose names start with "." other than
// ".action_code" are left out).
AnswerSet readAnswerFolder(const fs::path &dir)
{
    AnswerSet set{readFolderFiles(dir), {}, {}};
    std::vector<int> steps;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (!e.is_directory())
            continue;
        // Digit names shorter than nine characters are steps; other alphanumeric names, including
        // longer runs of digits, are senders; names with any other character are ignored.
        if (isNumber(name))
            steps.push_back(std::stoi(name));
        else if (std::all_of(name.begin(), name.end(),
                             [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
            set.senders[name] = readFolderFiles(e.path());
    }
    // A numeric sort puts 10 after 9, which a sort by name would not.
    std::sort(steps.begin(), steps.end());
    for (const int step : steps)
        set.steps.push_back(readFolderFiles(dir / std::to_string(step)));
    return set;
}

// The files of a step: the folder's own, a step file replacing one of the same name.
Files withStep(Files files, const Files &step)
{
    // Matching is by name: a step or sender file replaces the folder file of the same name, and a
    // new name is added at the end. files is taken by value, so the stored set stays unchanged.
    for (const auto &f : step) {
        const auto same = std::find_if(files.begin(), files.end(),
                                       [&](const auto &g) { return g.first == f.first; });
        if (same != files.end())
            same->second = f.second;
        else
            files.push_back(f);
    }
    return files;
}

// What the posted request files say, for templates: the first BTXX head's FFYF, the SBLX and
// SBCS elements, the ROW elements (when asked for), and of a withholding report its RECORD
// months and tax.
struct Posted
{
    std::string ffyf, sblx, sbcs;
    Fields head; // the first BTXX head's attributes
    std::vector<Fields> rows;
    std::vector<Fields> records; // the RECORD elements' attributes
    Currency reportTax;          // SJYNSE of the ROW elements inside RECORD elements
    // The same by the RECORD's month (FFYF), in the report's order.
    std::vector<std::pair<std::string, Currency>> monthTax;
};

// The text of a GBK attribute value or character data as UTF-8: the predefined entities and
// character references replaced; in an attribute value a tab or line break reads as a blank.
std::string xmlText(std::string_view gbk, bool attribute)
{
    // The text is decoded first, so the entity scan and the blank handling work on UTF-8; an
    // unknown or unterminated entity keeps its & and scanning resumes at the next character.
    const std::string s = text::fromGbk(gbk);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (attribute && (c == '\t' || c == '\n' || c == '\r')) {
            out += ' ';
            continue;
        }
        // Only an & that has a ; somewhere after it is an entity candidate, and its name runs to
        // the nearest ;.
        const std::size_t semi = c == '&' ? s.find(';', i) : std::string::npos;
        if (semi == std::string::npos) {
            out += c;
            continue;
        }
        const std::string_view name(s.data() + i + 1, semi - i - 1);
        static const std::pair<std::string_view, char> kNamed[] = {{"lt", '<'},
                                                                   {"gt", '>'},
                                                                   {"amp", '&'},
                                                                   {"quot", '"'},
                                                                   {"apos", '\''}};
        const auto named = std::find_if(std::begin(kNamed), std::end(kNamed),
                                        [&](const auto &e) { return e.first == name; });
        if (named != std::end(kNamed)) {
            out += named->second;
        } else if (name.size() > 1 && name[0] == '#') {
            // &#x41; and &#65; both give A; empty digits, trailing non-digits or a value above
            // U+10FFFF leave the & and the text after it as they are.
            const bool hex = name[1] == 'x';
            const std::string digits(name.substr(hex ? 2 : 1));
            char *stop = nullptr;
            const unsigned long cp = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
            if (digits.empty() || *stop || cp > 0x10FFFF) {
                out += c;
                continue;
            }
            const char32_t point = static_cast<char32_t>(cp);
            // QString turns the single code point into its UTF-8 bytes.
            out += QString::fromUcs4(&point, 1).toStdString();
        } else {
            out += c;
            continue;
        }
        // Continues after the ; of the replaced entity.
        i = semi;
    }
    return out;
}

// A start tag's attributes, the raw GBK values by name, as they stand in the tag.
using RawAttributes = std::vector<std::pair<std::string_view, std::string_view>>;

// rows: every ROW element's attributes are kept in p.rows, which only a template's {{#ROWS}} and
// a multi-month upload's months need. Without them, a file that holds neither a RECORD nor an
// SBLX or SBCS element (a taxpayer file) has nothing to give but a head: it is read up to its
// head when none was found before, and not at all after.
//
// Read on the GBK bytes as they came, the tags found by their ASCII marks ('<', '>', quotes and
// '=' are never part of a two-byte GBK character); values are decoded only where they are kept.
// A declaration's report runs to tens of megabytes. Reading stops where the text stops being
// well-formed XML as far as these elements go.
void readPosted(const std::string &gbk, Posted &p, bool rows)
{
    // whole means the file must be read to its end, because rows were asked for or it holds a
    // RECORD, SBLX or SBCS tag; these are plain byte searches, so a match inside a comment also
    // counts.
    const bool whole = rows || gbk.find("<RECORD") != std::string::npos ||
                       gbk.find("<SBLX") != std::string::npos ||
                       gbk.find("<SBCS") != std::string::npos;
    // A head-only file that arrives after the head is known adds nothing.
    if (!whole && !p.head.empty())
        return;
    const std::string_view x(gbk);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const auto fields = [](const RawAttributes &raw) {
        Fields attrs;
        for (const auto &[name, value] : raw)
            attrs[std::string(name)] = xmlText(value, true);
        return attrs;
    };
    // The depth of open RECORD elements; a ROW's tax counts only while the depth is positive.
    int inRecord = 0;
    // The SBLX or SBCS element whose text is being read, and the text.
    std::string *element = nullptr;
    std::string elementText;
    RawAttributes raw;
    std::size_t at = 0;
    while (at < x.size()) {
        const std::size_t lt = x.find('<', at);
        // The text before the next tag belongs to the open SBLX or SBCS element; at the end of the
        // input lt is npos, and the rest of the text is taken.
        if (element)
            elementText += xmlText(x.substr(at, std::min(lt, x.size()) - at), false);
        if (lt == std::string_view::npos)
            break;
        const std::string_view rest = x.substr(lt);
        // Character data, comments, processing instructions and declarations.
        if (rest.rfind("<![CDATA[", 0) == 0) {
            // An unterminated CDATA section ends reading; CDATA text is taken raw, without entity
            // decoding.
            const std::size_t e = x.find("]]>", lt + 9);
            if (e == std::string_view::npos)
                return;
            if (element)
                elementText += text::fromGbk(x.substr(lt + 9, e - lt - 9));
            at = e + 3;
            continue;
        }
        if (rest.size() > 1 && (rest[1] == '!' || rest[1] == '?')) {
            // A comment ends at -->, a processing instruction at ?>, and any other declaration,
            // such as a doctype, at the first >.
            const std::string_view end = rest.rfind("<!--", 0) == 0 ? "-->"
                                         : rest[1] == '?'           ? "?>"
                                                                    : ">";
            const std::size_t e = x.find(end, lt + 2);
            if (e == std::string_view::npos)
                return;
            at = e + end.size();
            continue;
        }
        const bool closing = rest.size() > 1 && rest[1] == '/';
        std::size_t i = lt + (closing ? 2 : 1);
        const std::size_t nameStart = i;
        while (i < x.size() && !blank(x[i]) && x[i] != '/' && x[i] != '>')
            ++i;
        const std::string_view name = x.substr(nameStart, i - nameStart);
        // A < followed by a blank, / or > is not a tag, and reading stops there.
        if (name.empty())
            return;
        if (closing) {
            const std::size_t gt = x.find('>', i);
            if (gt == std::string_view::npos)
                return;
            at = gt + 1;
            // The first closing tag after SBLX or SBCS ends its text, whatever that tag's name is;
            // a value set by an earlier element is kept, so the first element wins.
            if (element) {
                if (element->empty())
                    *element = text::trim(elementText);
                element = nullptr;
            } else if (name == "RECORD") {
                --inRecord;
            }
            continue;
        }
        // The attributes up to the tag's end.
        raw.clear();
        bool empty = false;
        for (;;) {
            while (i < x.size() && blank(x[i]))
                ++i;
            if (i >= x.size())
                return;
            if (x[i] == '>')
                break;
            // A self-closing tag sets empty and leaves i on its >.
            if (x[i] == '/') {
                if (i + 1 >= x.size() || x[i + 1] != '>')
                    return;
                empty = true;
                ++i;
                break;
            }
            const std::size_t a = i;
            while (i < x.size() && !blank(x[i]) && x[i] != '=' && x[i] != '>' && x[i] != '/')
                ++i;
            const std::string_view attr = x.substr(a, i - a);
            while (i < x.size() && blank(x[i]))
                ++i;
            if (attr.empty() || i >= x.size() || x[i] != '=')
                return;
            ++i;
            while (i < x.size() && blank(x[i]))
                ++i;
            if (i >= x.size() || (x[i] != '"' && x[i] != '\''))
                return;
            // Either quote may delimit a value, which runs to the next quote of the same kind;
            // values keep their raw GBK bytes until fields decodes them.
            const std::size_t close = x.find(x[i], i + 1);
            if (close == std::string_view::npos)
                return;
            raw.emplace_back(attr, x.substr(i + 1, close - i - 1));
            i = close + 1;
        }
        at = i + 1;
        if (element)
            return; // an element inside SBLX or SBCS: not the text they hold
        // Only the first BTXX element that has attributes becomes the head; reading a head-only
        // file stops right after it.
        if (name == "BTXX" && p.head.empty()) {
            p.head = fields(raw);
            p.ffyf = p.head["FFYF"];
            if (!whole && !p.head.empty())
                return;
        } else if (name == "RECORD") {
            // A self-closing RECORD holds no ROW, so it is recorded without raising the depth.
            if (!empty)
                ++inRecord;
            Fields attrs = fields(raw);
            const std::string month = attrs["FFYF"];
            // Each month is listed once, in the order its first RECORD appears, and starts at the
            // default Currency.
            if (std::none_of(p.monthTax.begin(), p.monthTax.end(),
                             [&](const auto &m) { return m.first == month; }))
                p.monthTax.emplace_back(month, Currency());
            p.records.push_back(std::move(attrs));
        } else if (name == "ROW") {
            const auto tax = std::find_if(raw.begin(), raw.end(),
                                          [](const auto &a) { return a.first == "SJYNSE"; });
            // A SJYNSE value that does not parse adds the default Currency. The amount also goes
            // to the month of the latest RECORD, which exists because inRecord turns positive only
            // after a RECORD was pushed.
            if (inRecord > 0 && tax != raw.end()) {
                const Currency amount = Currency::parseOr(xmlText(tax->second, true), Currency());
                p.reportTax += amount;
                const std::string month = p.records.back()["FFYF"];
                for (auto &[m, sum] : p.monthTax)
                    if (m == month)
                        sum += amount;
            }
            if (rows)
                p.rows.push_back(fields(raw));
        } else if ((name == "SBLX" || name == "SBCS") && !empty) {
            element = name == "SBLX" ? &p.sblx : &p.sbcs;
            elementText.clear();
        }
    }
}

// Only A to Z are changed; GBK bytes of two-byte characters are above 0x7F and stay as they are.
std::string lowerAscii(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Every .xml file, in any letter case, feeds one Posted in r.files order, so the head comes from
// the first file that has one and the tax totals add up across files.
Posted readPosted(const Received &r, bool rows)
{
    Posted p;
    for (const auto &[name, bytes] : r.files) {
        const std::string lower = lowerAscii(name);
        if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".xml") == 0)
            readPosted(bytes, p, rows);
    }
    return p;
}

// A declaration as its last upload had it.
struct Declaration
{
    std::string month, type, count;
    Currency tax;
    std::vector<std::pair<std::string, Currency>> monthTax; // by income month
};

// The declaration of an upload: the month, type and count of its withholding report's current
// RECORD (the one whose type is not that of an earlier month, 2), else the month of a file head.
Declaration uploaded(const Posted &p)
{
    // Starts from the file head's month and the report totals; the loop then takes month, type and
    // count from the first RECORD whose SBLX is present and not 2. Example: with records of SBLX 2
    // and then 1, the second is taken; if its FFYF is empty, the head's month stays.
    Declaration d{p.ffyf, {}, {}, p.reportTax, p.monthTax};
    for (const Fields &record : p.records) {
        const auto type = record.find("SBLX");
        if (type == record.end() || type->second == "2")
            continue;
        const auto month = record.find("FFYF");
        const auto count = record.find("SBCS");
        if (month != record.end() && !month->second.empty())
            d.month = month->second;
        d.type = type->second;
        d.count = count == record.end() ? std::string() : count->second;
        break;
    }
    return d;
}

// Names in an answer keep letters, digits, ".", "_" and "-".
std::string safeName(const std::string &s)
{
    // Every other byte becomes _, one byte at a time, so a two-byte GBK or multi-byte UTF-8
    // character becomes several underscores; for example a/b becomes a_b.
    std::string out = s;
    for (char &c : out)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
              c == '.' || c == '_' || c == '-'))
            c = '_';
    return out;
}

struct TemplateValues
{
    // Values for {{NAME}}; lists holds the items that {{#NAME}}...{{/NAME}} repeats over.
    Fields vars;
    std::map<std::string, std::vector<Fields>> lists;
};

// Fills {{NAME}} and repeats {{#LIST}}...{{/LIST}} once per item, whose fields come first.
std::string fill(const std::string &t, const TemplateValues &v, bool xml,
                 const Fields *item = nullptr)
{
    std::string out;
    std::size_t at = 0;
    while (at < t.size()) {
        const std::size_t open = t.find("{{", at);
        // With no {{, or a {{ without a }}, the rest of the text is copied unchanged.
        const std::size_t close = open == std::string::npos ? open : t.find("}}", open + 2);
        if (close == std::string::npos) {
            out += t.substr(at);
            break;
        }
        out += t.substr(at, open - at);
        const std::string name = t.substr(open + 2, close - open - 2);
        at = close + 2;
        // Lists expand only at the top level: inside an item, {{#NAME}} is looked up as a plain
        // value, so lists do not nest. A list with no end tag is copied verbatim from its {{
        // onwards.
        if (!item && name.size() > 1 && name[0] == '#') {
            const std::string end = "{{/" + name.substr(1) + "}}";
            const std::size_t stop = t.find(end, at);
            if (stop == std::string::npos) {
                out += t.substr(open);
                break;
            }
            const std::string inner = t.substr(at, stop - at);
            const auto list = v.lists.find(name.substr(1));
            // A list name that is not known expands to nothing.
            if (list != v.lists.end())
                for (const Fields &each : list->second)
                    out += fill(inner, v, xml, &each);
            at = stop + end.size();
            continue;
        }
        std::string value;
        // An item's field hides a variable of the same name; a name found in neither becomes
        // empty.
        if (item && item->count(name))
            value = item->at(name);
        else if (const auto it = v.vars.find(name); it != v.vars.end())
            value = it->second;
        // Values are XML-escaped in file contents and reduced to letters, digits, ".", "_" and "-"
        // in file names.
        out += xml ? EncodeXMLText(value) : safeName(value);
    }
    return out;
}

// 17 digits: the time to the second and a counter, so no two answers of a run share one.
std::string newId(std::atomic<int> &counter)
{
    // The counter wraps at 1000 and is printed as three digits, so 1234 gives 234; the 14 time
    // digits plus these three make 17.
    char n[8];
    std::snprintf(n, sizeof n, "%03d", counter++ % 1000);
    return QDateTime::currentDateTime().toString("yyyyMMddHHmmss").toStdString() + n;
}

// First and last day of a month yyyymm, and the 15th of the next month; empty for another text.
void monthDays(const std::string &ym, Fields &vars)
{
    // Only a six-character text that makes a valid yyyyMMdd with day 01 sets the variables; any
    // other FFYF leaves them unset.
    const QDate first = ym.size() == 6
                            ? QDate::fromString(QString::fromStdString(ym + "01"), "yyyyMMdd")
                            : QDate();
    if (!first.isValid())
        return;
    vars["PERIOD_START"] = first.toString("yyyyMMdd").toStdString();
    // The last day is the first day plus the month's length minus one.
    vars["PERIOD_END"] = first.addDays(first.daysInMonth() - 1).toString("yyyyMMdd").toStdString();
    // The first day of the next month plus 14 days is that month's 15th.
    vars["DEADLINE"] = first.addMonths(1).addDays(14).toString("yyyyMMdd").toStdString();
}

} // namespace

std::string Received::field(const std::string &name) const
{
    // Returns the first field with that name; a missing field and an empty one both give an empty
    // string, and only hasField tells them apart.
    for (const auto &[n, v] : fields)
        if (n == name)
            return v;
    return {};
}

bool Received::hasField(const std::string &name) const
{
    return std::any_of(fields.begin(), fields.end(), [&](const auto &f) { return f.first == name; });
}

// Holds the httplib server, its listening thread, and every setting and piece of remembered state
// of one Server.
struct Server::Impl
{
    Options options;
    std::unique_ptr<httplib::Server> http;
    std::thread thread;
    // The bound port, or -1 after a failed bind to a given port.
    int port = 0;
    // Set by stop, so that running delays and stalls end early.
    std::atomic<bool> stopping{false};
    // Counts every post, including refused and malformed ones.
    std::atomic<int> posts{0};
    // Numbers the in and out work folders, so concurrent posts never share one.
    std::atomic<int> serial{0};
    std::atomic<int> ids{0};
    std::string workDir;
    bool ownWorkDir = false;

    // Guards every field below, which test threads change while server threads read them.
    mutable std::mutex mutex;
    Mode mode = Mode::Normal;
    int stallSeconds = 30;
    int delayMs = 0;
    std::function<void()> gate;
    bool keepFiles = false;
    std::string prepared;  // the answer to every post when not empty
    std::string answerZip; // sent in place of the zip made from the answer files
    std::map<std::string, AnswerSet> answers;
    bool templates = false; // some answer set is a template: posts are read for it
    // The kind of a refusal, with the code and text its answer carries.
    struct Refused
    {
        Refusal kind;
        std::string code, text;
    };
    // Keyed by action code.
    std::map<std::string, Refused> refusals;
    // Per declaration (sender, WYSBH): its last upload, and the posts of each code with steps.
    std::map<std::pair<std::string, std::string>, Declaration> declarations;
    // Keyed by action code, raw SENDER and raw WYSBH: the number of answers of that code that have
    // moved on to the next step.
    std::map<std::tuple<std::string, std::string, std::string>, int> stepsTaken;
    // Per sender: the months its multi-month uploads listed.
    std::map<std::string, std::set<std::string>> backEntryMonths;
    // The last recorded post, returned by lastReceived.
    Received last;

    void handlePost(const httplib::Request &req, httplib::Response &res,
                    const httplib::ContentReader &reader);
    // Waits until the answer gate opens.
    void passGate()
    {
        // The gate is copied under the lock and called outside it, so a gate that blocks does not
        // hold the mutex against other posts or setters.
        std::function<void()> g;
        {
            std::lock_guard lock(mutex);
            g = gate;
        }
        if (g)
            g();
    }
    // Waits the answer delay (or until the server stops).
    void delay()
    {
        int ms;
        {
            std::lock_guard lock(mutex);
            ms = delayMs;
        }
        // Sleeps in 10 ms slices so that stop can interrupt it; the delay rounds down to a
        // multiple of 10, so 25 ms waits 20.
        for (int i = 0; i < ms / 10 && !stopping; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool check(const httplib::Request &req, std::vector<Part> &parts, bool multipart, Received &r,
               std::string &packet);
    // Deciphers and unpacks one multi-month pack into r.packs.
    bool openPack(const std::string &name, const std::string &bytes, const fs::path &dir, bool keep,
                  Received &r);
    struct Answer
    {
        std::string actionCode;
        Files files;
    };
    // The answer set of a code: the one set, else the fixture folder's.
    AnswerSet answerSet(const std::string &code);
    // The answer to a post: its refusal, or its code's files (of its declaration's next step,
    // which a stalled answer does not move on), templates filled from the post.
    Answer answerFiles(const Received &r, const Posted *posted, bool nextStep);
    TemplateValues templateValues(const Received &r, const Posted *posted);
    // What later answers take from a post: an upload's declaration, a multi-month upload's
    // months; an upload starts its declaration's steps again.
    void remember(const Received &r, const Posted *posted);
    std::string answerDocument(const Received &r, const Answer &answer, Mode m);
    void setAnswerSet(const std::string &code, AnswerSet set)
    {
        std::lock_guard lock(mutex);
        // templates can only turn on; replacing a set never clears it.
        templates = templates || hasTemplates(set);
        answers[code] = std::move(set);
    }
    void record(Received r)
    {
        std::lock_guard lock(mutex);
        last = std::move(r);
    }
};

bool Server::Impl::check(const httplib::Request &req, std::vector<Part> &parts, bool multipart,
                         Received &r, std::string &packet)
{
    // TaxId must be exactly 06, and a Version header must be absent.
    r.taxId = req.get_header_value("TaxId");
    r.versionHeader = req.has_header("Version");
    if (r.taxId != "06") {
        r.problem = "TaxId header is \"" + r.taxId + "\"";
        return false;
    }
    if (r.versionHeader) {
        r.problem = "a Version header was sent";
        return false;
    }
    if (!multipart) {
        r.problem = "content type is \"" + req.get_header_value("Content-Type") + "\"";
        return false;
    }
    std::vector<std::string> expected = {"SENDER", "ACTION_CODE",  "HAS_BODY", "IS_CRYPT",
                                         "SJJMFS", "IS_COMPRESS",  "RESERVE",  "CREATE_DATE",
                                         "RESUME", "RESUME_BEGIN", "WYSBH",    "DATA"};
    // at walks the expected list once: the optional SJJMFS and DATA may be skipped, and every
    // other field must come next. For example, IS_CRYPT followed by IS_COMPRESS skips SJJMFS,
    // while a repeated SENDER or any field after DATA is out of order.
    std::size_t at = 0;
    for (Part &p : parts) {
        while (at < expected.size() && expected[at] != p.name &&
               (expected[at] == "SJJMFS" || expected[at] == "DATA"))
            ++at; // the optional fields
        if (at == expected.size() || expected[at] != p.name) {
            r.problem = "field " + p.name + " out of order";
            return false;
        }
        ++at;
        // DATA must be a file part of type application/octet-stream; its bytes become the packet,
        // and its file name is recorded.
        if (p.name == "DATA") {
            if (!p.hasFileName || p.contentType != "application/octet-stream") {
                r.problem = "DATA part without file name or octet-stream type";
                return false;
            }
            r.dataFileName = p.fileName;
            packet = std::move(p.value);
        } else if (p.hasFileName || !p.contentType.empty()) {
            r.problem = "field " + p.name + " carries file headers";
            return false;
        } else {
            r.fields.emplace_back(p.name, p.value);
        }
    }
    // Every field except SJJMFS and DATA must be present; this is checked after the order loop
    // because the parts may end early.
    for (const std::string &name : expected) {
        if (name != "SJJMFS" && name != "DATA" && !r.hasField(name)) {
            r.problem = "field " + name + " missing";
            return false;
        }
    }
    const std::string date = r.field("CREATE_DATE");
    // Eight ASCII digits, not checked as a calendar date.
    if (date.size() != 8 || date.find_first_not_of("0123456789") != std::string::npos) {
        r.problem = "CREATE_DATE is \"" + date + "\"";
        return false;
    }
    const bool hasBody = r.field("HAS_BODY") == "1";
    if (hasBody && packet.empty()) {
        r.problem = "HAS_BODY 1 without a packet";
        return false;
    }
    r.packetSize = packet.size();
    // A post with no packet, and with HAS_BODY not 1, is accepted at this point.
    if (packet.empty())
        return true;
    if (r.field("IS_CRYPT") == "1") {
        const std::string sjjmfs = r.field("SJJMFS");
        // The string comparisons together with the length of one accept exactly 1, 2, 3 or 4: 10
        // fails on its length, and 0 and 5 fail the comparisons.
        if (sjjmfs < "1" || sjjmfs > "4" || sjjmfs.size() != 1) {
            r.problem = "enciphered packet with SJJMFS \"" + sjjmfs + "\"";
            return false;
        }
        std::string plain;
        // On failure, decryptBytes leaves its message in r.problem.
        if (!tripwire::decryptBytes(packet, options.packetKey, plain, &r.problem))
            return false;
        packet = std::move(plain);
    }
    if (r.field("IS_COMPRESS") == "1") {
        // Each post unzips into its own folder under the work folder, and the folder is removed
        // again after the file loop, whether unzipping worked or not.
        const fs::path dir = fs::path(workDir) / ("in" + std::to_string(++serial));
        fs::create_directories(dir);
        const fs::path zipFile = dir.string() + ".zip";
        testsupport::writeFile(zipFile, packet);
        packet.clear();
        std::vector<std::string> files;
        bool ok = tripwire::UnZipFileList(zipFile.string(), dir.string(), files, &r.problem);
        bool keep, read;
        {
            std::lock_guard lock(mutex);
            keep = keepFiles;
            read = keepFiles || templates; // templates are filled from the posted files
        }
        for (const std::string &f : files) {
            const std::string name = path::baseName(f);
            // Packs are opened only while everything has gone well; after a failure, later packs
            // are not opened, but every file name is still listed.
            if (ok && isPack(name))
                ok = openPack(name, testsupport::readFile(f),
                              dir / ("pack" + std::to_string(r.packs.size())), keep, r);
            // Contents are read only when they are to be kept or templates need them; otherwise
            // the name is listed with empty bytes.
            r.files.emplace_back(name, read ? testsupport::readFile(f) : std::string());
        }
        std::error_code ec;
        fs::remove(zipFile, ec);
        fs::remove_all(dir, ec);
        if (!ok)
            return false;
    }
    return true;
}

bool Server::Impl::openPack(const std::string &name, const std::string &bytes, const fs::path &dir,
                            bool keep, Received &r)
{
    // A pack is deciphered with the same packet key as the post. It is listed in r.packs even when
    // its zip fails to unpack, with whatever files came out, and file contents are kept only when
    // keep is set.
    std::string plain;
    std::string why;
    if (!tripwire::decryptBytes(bytes, options.packetKey, plain, &why)) {
        r.problem = "pack " + name + " does not decipher: " + why;
        return false;
    }
    fs::create_directories(dir);
    const fs::path zipFile = dir.string() + ".zip";
    testsupport::writeFile(zipFile, plain);
    std::vector<std::string> inner;
    const bool ok = tripwire::UnZipFileList(zipFile.string(), dir.string(), inner, &why);
    Received::Pack pack{name, {}};
    for (const std::string &f : inner)
        pack.files.emplace_back(path::baseName(f), keep ? testsupport::readFile(f) : std::string());
    std::sort(pack.files.begin(), pack.files.end());
    r.packs.push_back(std::move(pack));
    std::error_code ec;
    fs::remove(zipFile, ec);
    fs::remove_all(dir, ec);
    if (!ok)
        r.problem = "pack " + name + " does not unzip: " + why;
    return ok;
}

AnswerSet Server::Impl::answerSet(const std::string &code)
{
    {
        std::lock_guard lock(mutex);
        const auto it = answers.find(code);
        if (it != answers.end())
            return it->second;
    }
    // A code that is empty or fails path::isSafeBaseName gets an empty set, which answers with no
    // files; otherwise the fixture folder is read again on every call, so changes to it take
    // effect between posts.
    if (code.empty() || !path::isSafeBaseName(code))
        return {};
    return readAnswerFolder(fs::path(options.fixtureDir) / code);
}

TemplateValues Server::Impl::templateValues(const Received &r, const Posted *posted)
{
    TemplateValues v;
    // Template values are UTF-8, while the declaration keys below use the raw GBK fields.
    const std::string sender = text::fromGbk(r.field("SENDER"));
    const std::string wysbh = text::fromGbk(r.field("WYSBH"));
    v.vars = {{"SENDER", sender},
              {"WYSBH", wysbh},
              {"ACTION_CODE", r.field("ACTION_CODE")},
              {"TODAY", QDate::currentDate().toString("yyyyMMdd").toStdString()},
              {"ID", newId(ids)},
              {"SJYNSE", Currency().toString(2)}};
    if (posted) {
        v.vars["FFYF"] = posted->ffyf;
        v.vars["SBLX"] = posted->sblx;
        v.vars["SBCS"] = posted->sbcs;
        v.lists["ROWS"] = posted->rows;
        // emplace never overrides, so a head attribute named like SENDER or ID leaves the value
        // set above in place.
        for (const auto &[name, value] : posted->head)
            v.vars.emplace(name, value); // KJYWRBM, KJYWRMC, SWDJZH, ...
    }
    std::lock_guard lock(mutex);
    // A known declaration overrides the post's month, type and count only with non-empty values,
    // while its tax always replaces SJYNSE.
    if (const auto d = declarations.find({r.field("SENDER"), r.field("WYSBH")});
        d != declarations.end()) {
        const auto prefer = [&](const char *name, const std::string &value) {
            if (!value.empty())
                v.vars[name] = value;
        };
        prefer("FFYF", d->second.month);
        prefer("SBLX", d->second.type);
        prefer("SBCS", d->second.count);
        v.vars["SJYNSE"] = d->second.tax.toString(2);
        for (const auto &[month, tax] : d->second.monthTax)
            v.lists["TAX_MONTHS"].push_back({{"TAX_FFYF", month}, {"TAX", tax.toString(2)}});
    }
    // A declaration the server does not know: its month with the tax it knows (none).
    if (v.lists["TAX_MONTHS"].empty())
        v.lists["TAX_MONTHS"].push_back({{"TAX_FFYF", v.vars["FFYF"]}, {"TAX", v.vars["SJYNSE"]}});
    // Months come from the set in ascending text order; operator[] also adds an empty entry for a
    // sender that has none, while the lock is held.
    for (const std::string &month : backEntryMonths[r.field("SENDER")])
        v.lists["MONTHS"].push_back({{"FFYF", month}});
    // Runs on the final FFYF, so a declaration's month sets the period and the deadline.
    monthDays(v.vars["FFYF"], v.vars);
    return v;
}

void Server::Impl::remember(const Received &r, const Posted *posted)
{
    const std::string code = r.field("ACTION_CODE");
    const std::string sender = r.field("SENDER");
    const std::string wysbh = r.field("WYSBH");
    std::lock_guard lock(mutex);
    // 6012 starts a declaration again: the step counts of every code for this sender and WYSBH are
    // cleared, and when the post was read, its declaration replaces the one stored before.
    if (code == "6012") {
        for (auto it = stepsTaken.begin(); it != stepsTaken.end();) {
            if (std::get<1>(it->first) == sender && std::get<2>(it->first) == wysbh)
                it = stepsTaken.erase(it);
            else
                ++it;
        }
        if (posted)
            declarations[{sender, wysbh}] = uploaded(*posted);
    } else if (code == "6013" && posted) {
        for (const Fields &row : posted->rows)
            if (const auto month = row.find("FFYF"); month != row.end() && !month->second.empty())
                backEntryMonths[sender].insert(month->second);
    }
}

Server::Impl::Answer Server::Impl::answerFiles(const Received &r, const Posted *posted,
                                               bool nextStep)
{
    const std::string code = r.field("ACTION_CODE");
    Answer a{code, {}};
    {
        std::lock_guard lock(mutex);
        // A refusal replaces the whole answer with one SB_HEAD.xml that has a fresh RF request id
        // and sets the action code to the refusal's code; the Result kind also adds a GGCW element
        // carrying that code and the text.
        const auto refused = refusals.find(code);
        if (refused != refusals.end()) {
            const Refused &f = refused->second;
            const std::string result = f.kind == Refusal::Result
                                           ? "<GGCW><GGCWDM>" + EncodeXMLText(f.code) +
                                                 "</GGCWDM><GGCWXX>" + EncodeXMLText(f.text) +
                                                 "</GGCWXX></GGCW>"
                                           : std::string();
            a.actionCode = f.code;
            a.files = {{"SB_HEAD.xml",
                        text::toGbk("<?xml version=\"1.0\" encoding=\"GBK\"?><SB_HEAD><QQID>RF" +
                                    newId(ids) + "</QQID>" + result + "</SB_HEAD>")}};
            return a;
        }
    }
    const AnswerSet set = answerSet(code);
    Files files = set.files;
    if (!set.steps.empty()) {
        std::lock_guard lock(mutex);
        // operator[] starts a declaration's count at zero. The index is min(taken, steps - 1):
        // with two step folders, the first post gets folder 1 and the second and every later post
        // get folder 2.
        int &taken = stepsTaken[{code, r.field("SENDER"), r.field("WYSBH")}];
        files = withStep(std::move(files),
                         set.steps[std::min<std::size_t>(taken, set.steps.size() - 1)]);
        // A stalled answer leaves the count as it is, so the next post gets the same step.
        if (nextStep)
            ++taken;
    }
    // Sender files are applied after the step files, and win over them.
    if (const auto own = set.senders.find(r.field("SENDER")); own != set.senders.end())
        files = withStep(std::move(files), own->second);
    std::optional<TemplateValues> values;
    // Built at most once per answer, and only when some file needs it. MD5:NAME holds the hex MD5
    // of each file's bytes before filling, .action_code included, so one file can name another's
    // checksum.
    const auto templateValuesOf = [&] {
        TemplateValues v = templateValues(r, posted);
        for (const auto &[name, bytes] : files)
            v.vars["MD5:" + name] =
                QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5)
                    .toHex()
                    .toStdString();
        return v;
    };
    for (auto &[name, bytes] : files) {
        if (name == ".action_code") {
            // The trimmed content overrides the action code, and the file itself is not sent.
            a.actionCode = text::trim(bytes);
            continue;
        }
        if (isTemplate(name) || isTemplate(bytes)) {
            if (!values)
                values = templateValuesOf();
            // Names are filled with values reduced to name characters; contents are decoded from
            // GBK, filled with XML-escaped values, and encoded back to GBK.
            a.files.emplace_back(fill(name, *values, false),
                                 isTemplate(bytes)
                                     ? text::toGbk(fill(text::fromGbk(bytes), *values, true))
                                     : bytes);
        } else {
            a.files.emplace_back(name, bytes);
        }
    }
    return a;
}

// Builds the GBK XML envelope: the sender, the action code, the has_body, is_crypt and is_compress
// flags, and the packet as Base64 in data; the mode can damage the packet or replace the sender.
std::string Server::Impl::answerDocument(const Received &r, const Answer &answer, Mode m)
{
    const std::string &actionCode = answer.actionCode;
    const Files &files = answer.files;
    std::string sender = r.field("SENDER");
    // This mode puts a fixed text full of path and markup characters in the sender element, where
    // it is escaped like any other sender.
    if (m == Mode::HostileSender)
        sender = "../../evil<&>";
    std::string givenZip;
    {
        std::lock_guard lock(mutex);
        givenZip = answerZip;
    }
    // An answer with no files and no given zip has no body: data is empty and both flags are 0.
    bool hasBody = !files.empty() || !givenZip.empty();
    bool crypt = hasBody;
    bool compress = hasBody;
    std::string packet;
    // The folder name is taken even when the folder is not used, so serial advances for every
    // answer.
    const fs::path dir = fs::path(workDir) / ("out" + std::to_string(++serial));
    // A given zip is enciphered and sent as it stands; the file-based modes below do not change
    // it.
    if (!givenZip.empty()) {
        packet = tripwire::encryptBytes(givenZip, options.packetKey);
    } else if (hasBody) {
        fs::create_directories(dir);
        std::vector<std::pair<std::string, std::string>> entries;
        std::vector<std::string> paths;
        for (const auto &[name, data] : files) {
            testsupport::writeFile(dir / name, data);
            paths.push_back((dir / name).string());
            // The prefix applies only to the crafted archives of UnsafeEntry and NestedEntry; the
            // files written to the folder keep their plain names.
            const std::string prefix = m == Mode::UnsafeEntry   ? "../"
                                       : m == Mode::NestedEntry ? "dir/sub/"
                                                                : "";
            entries.emplace_back(prefix + name, data);
        }
        const fs::path zipFile = dir / "answer.zip";
        if (m == Mode::UnsafeEntry || m == Mode::NestedEntry)
            packet = craftedZip(zipFile, entries);
        else if (tripwire::ZipFileList(paths, zipFile.string()))
            packet = testsupport::readFile(zipFile);
        // BrokenZip replaces the archive with plain text, which is then enciphered like a real
        // archive.
        if (m == Mode::BrokenZip)
            packet = "this is not a zip archive";
        // PlainZip sends the archive unenciphered, with is_compress still 1.
        if (m == Mode::PlainZip)
            crypt = false;
        // EmptyData keeps has_body at 1 but sends empty data with both flags 0.
        if (m == Mode::EmptyData) {
            crypt = compress = false;
            packet.clear();
        }
        if (crypt)
            packet = tripwire::encryptBytes(packet, m == Mode::WrongCipher ? options.packetKey + "x"
                                                                           : options.packetKey);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    const std::string data = QByteArray::fromRawData(packet.data(),
                                                     static_cast<qsizetype>(packet.size()))
                                 .toBase64()
                                 .toStdString();
    std::string doc = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<bureau>";
    doc += "<sender>" + EncodeXMLText(sender) + "</sender>";
    doc += "<action_code>" + EncodeXMLText(actionCode) + "</action_code>";
    doc += std::string("<has_body>") + (hasBody ? "1" : "0") + "</has_body>";
    doc += std::string("<is_crypt>") + (crypt ? "1" : "0") + "</is_crypt>";
    // sjjmfs 4 is written only together with is_crypt 1.
    if (crypt)
        doc += "<sjjmfs>4</sjjmfs>";
    doc += std::string("<is_compress>") + (compress ? "1" : "0") + "</is_compress>";
    doc += "<reserve></reserve>";
    doc += "<create_date>" + QDate::currentDate().toString("yyyyMMdd").toStdString() +
           "</create_date>";
    doc += "<data>" + data + "</data></bureau>\r\n";
    return doc;
}

void Server::Impl::handlePost(const httplib::Request &req, httplib::Response &res,
                              const httplib::ContentReader &reader)
{
    // Only a multipart/form-data type with a boundary has its parts split; any other body is read
    // and dropped, and check then refuses the post.
    const bool multipart = req.get_header_value("Content-Type")
                               .rfind("multipart/form-data; boundary=", 0) == 0;
    std::string prepared;
    {
        std::lock_guard lock(mutex);
        prepared = this->prepared;
    }
    // A prepared answer skips checking, remembered state and modes: the post is counted, waits on
    // the gate and the delay, and gets the same document every time.
    if (!prepared.empty()) {
        // The body is read (a form is split into its parts on the way) and dropped.
        const auto drop = [](const char *, size_t) { return true; };
        if (multipart)
            reader([](const httplib::MultipartFormData &) { return true; }, drop);
        else
            reader(drop);
        ++posts;
        passGate();
        delay();
        res.set_content(prepared, "text/xml; charset=GBK");
        return;
    }
    // The form parts in the order they came.
    std::vector<Part> parts;
    bool complete = true;
    if (multipart) {
        complete = reader(
            [&](const httplib::MultipartFormData &f) {
                // A new part starts with an empty value; the data callback appends to the part
                // announced last.
                parts.push_back({f.name, f.filename, !f.filename.empty(), f.content_type, {}});
                return true;
            },
            [&](const char *data, size_t size) {
                parts.back().value.append(data, size);
                return true;
            });
    } else {
        reader([](const char *, size_t) { return true; });
    }
    // Counted before checking, so malformed posts count too.
    ++posts;
    Mode m;
    int stall;
    {
        std::lock_guard lock(mutex);
        m = mode;
        stall = stallSeconds;
    }
    Received r;
    std::string packet;
    // A body that httplib could not split is refused without checking.
    const bool sound = complete ? check(req, parts, multipart, r, packet)
                                : (r.problem = "malformed multipart body", false);
    // The parts and the packet are freed before the answer is built, since posted packets can be
    // large.
    parts.clear();
    packet.clear();
    // A refused post gets 400 with the problem text and is recorded, so lastReceived shows why it
    // was refused.
    if (!sound) {
        res.status = 400;
        res.set_content("bad request: " + r.problem, "text/plain");
        record(std::move(r));
        return;
    }
    std::optional<Posted> posted;
    bool keep, templated;
    {
        std::lock_guard lock(mutex);
        keep = keepFiles;
        templated = templates;
    }
    // The rows of a declaration's files run to the hundred thousands: kept only for an answer
    // that lists them and for a multi-month upload's summary, whose months are remembered.
    if (templated) {
        const std::string code = r.field("ACTION_CODE");
        posted = readPosted(r, code == "6013" || listsRows(answerSet(code)));
    }
    // State is updated before the answer, so an upload's own answer already sees its declaration
    // and its steps start again.
    remember(r, posted ? &*posted : nullptr);
    // File contents are dropped after reading unless setKeepFiles asked to keep them.
    if (!keep)
        for (auto &file : r.files)
            file.second = std::string();
    // Recorded before the answer is made: a stalled answer must not overwrite a later post.
    record(r);
    passGate();
    delay();
    switch (m) {
    case Mode::Stall:
        // stall × 10 slices of 100 ms make stall seconds, cut short by stop; the answer is then
        // made as usual, without moving its step on.
        for (int i = 0; i < stall * 10 && !stopping; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        break;
    case Mode::Close:
        // A length of 100000 is announced, but the provider returns false at once, so the
        // connection ends without the announced body.
        res.set_content_provider(100000, "text/xml",
                                 [](size_t, size_t, httplib::DataSink &) { return false; });
        return;
    case Mode::Status500:
        res.status = 500;
        res.set_content("<html><body>Internal Server Error</body></html>", "text/html");
        return;
    // An HTML page is sent in place of the XML envelope.
    case Mode::NotXml: res.set_content("<html><body>系统维护中<br></body>", "text/html"); return;
    default: break;
    }
    res.set_content(answerDocument(r, answerFiles(r, posted ? &*posted : nullptr, m != Mode::Stall),
                                   m),
                    "text/xml; charset=GBK");
}

Server::Server(Options options)
    : d(std::make_unique<Impl>())
{
    d->options = std::move(options);
    // Without settings, the server uses the built-in fixture folder and tripwire's packet key.
    if (d->options.fixtureDir.empty())
        d->options.fixtureDir = QELV_BUREAU_FIXTURES;
    if (d->options.packetKey.empty())
        d->options.packetKey = tripwire::packetKey();
    d->workDir = d->options.workDir;
    // A temporary work folder is made with mkdtemp and later removed by the destructor; if mkdtemp
    // fails, workDir stays empty and the destructor removes nothing.
    if (d->workDir.empty()) {
        std::string temp = (fs::temp_directory_path() / "qelv_bureau_XXXXXX").string();
        if (::mkdtemp(temp.data()))
            d->workDir = temp;
        d->ownWorkDir = true;
    }
}

Server::~Server()
{
    // stop joins the listening thread before the work folder is removed.
    stop();
    if (d->ownWorkDir && !d->workDir.empty()) {
        std::error_code ec;
        fs::remove_all(d->workDir, ec);
    }
}

namespace {

// Whether another socket holds the loopback port (as the server binds it: address reuse on).
bool portTaken(int port)
{
    // Tries to bind the loopback port with the same SO_REUSEADDR that the server sets; only
    // EADDRINUSE counts as taken, and any other failure, including a failed socket, reports false.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 &&
                       errno == EADDRINUSE;
    ::close(fd);
    return taken;
}

} // namespace

bool Server::start(std::string *error, int port)
{
    if (d->options.https)
        d->http = std::make_unique<httplib::SSLServer>(d->options.certFile.c_str(),
                                                       d->options.keyFile.c_str());
    else
        d->http = std::make_unique<httplib::Server>();
    // Reports a certificate or key that the SSL server could not use.
    if (!d->http->is_valid()) {
        if (error)
            *error = "cannot set up the server (certificate or key unusable)";
        return false;
    }
    // Reads from clients time out after 30 seconds.
    d->http->set_read_timeout(30, 0);
    // Address reuse only: with port reuse a second server would share a taken port unnoticed.
    d->http->set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Posts are accepted on every path, and the path is not looked at.
    d->http->Post(R"(/.*)", [this](const httplib::Request &req, httplib::Response &res,
                                   const httplib::ContentReader &reader) {
        d->handlePost(req, res, reader);
    });
    d->http->Get(R"(/.*)", [this](const httplib::Request &req, httplib::Response &res) {
        // The shell's network test asks for the root and is answered at once.
        if (req.path == "/") {
            res.set_content("bureau is up", "text/plain");
            return;
        }
        // The delay applies to every path except the root.
        d->delay();
        // The receive address answers a plain GET too: the exchange tests it before declaring.
        if (req.path == "/ok" || req.path == "/bureau")
            res.set_content("bureau is up", "text/plain");
        else if (req.path == "/empty")
            res.set_content("", "text/plain");
        else if (req.path == "/big")
            res.set_content(std::string(300000, 'b'), "application/octet-stream");
        else
            res.status = 404;
    });
    if (port == 0) {
        // Port 0 lets the system pick a free port, which bind_to_any_port returns; a failure gives
        // a value of 0 or less, which the check below catches.
        d->port = d->http->bind_to_any_port("127.0.0.1");
    } else {
        d->port = d->http->bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (d->port <= 0) {
        if (error)
            *error = port != 0 && portTaken(port)
                         ? "port " + std::to_string(port) +
                               " on 127.0.0.1 is already in use (another bureau test server "
                               "or program listens there); stop it or choose another port with "
                               "--port N"
                         : "cannot listen on 127.0.0.1";
        return false;
    }
    // Reset so that a server started again after stop waits out its delays again.
    d->stopping = false;
    d->thread = std::thread([this] { d->http->listen_after_bind(); });
    // Waits up to 200 × 5 ms, one second, for the listener to run, and returns true even if it is
    // not running yet.
    for (int i = 0; i < 200 && !d->http->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
}

void Server::stop()
{
    // Set first, so delays and stalls in handler threads end and httplib's stop can finish.
    d->stopping = true;
    if (d->http)
        d->http->stop();
    if (d->thread.joinable())
        d->thread.join();
}

int Server::port() const
{
    return d->port;
}

std::string Server::url(const std::string &path, const std::string &host) const
{
    return std::string(d->options.https ? "https://" : "http://") + host + ":" +
           std::to_string(d->port) + path;
}

void Server::setMode(Mode mode)
{
    std::lock_guard lock(d->mutex);
    d->mode = mode;
}

void Server::setStallSeconds(int seconds)
{
    std::lock_guard lock(d->mutex);
    d->stallSeconds = seconds;
}

void Server::setAnswerDelay(int milliseconds)
{
    std::lock_guard lock(d->mutex);
    d->delayMs = milliseconds;
}

void Server::setAnswerGate(std::function<void()> gate)
{
    std::lock_guard lock(d->mutex);
    d->gate = std::move(gate);
}

void Server::setAnswerFiles(const std::string &actionCode,
                            std::vector<std::pair<std::string, std::string>> files)
{
    // A plain set with no steps or sender files, replacing any set already held for that code.
    d->setAnswerSet(actionCode, AnswerSet{std::move(files), {}, {}});
}

bool Server::loadAnswers(const std::string &dir, std::string *error)
{
    std::error_code ec;
    fs::directory_iterator folders(dir, ec);
    if (ec) {
        if (error)
            *error = "cannot read the answer folder " + dir + ": " + ec.message();
        return false;
    }
    // Each subfolder becomes the set of the code it is named after; plain files at the top are
    // ignored, and a later load replaces the sets of the same codes.
    for (const auto &folder : folders)
        if (folder.is_directory())
            d->setAnswerSet(folder.path().filename().string(), readAnswerFolder(folder.path()));
    return true;
}

void Server::setRefusal(const std::string &actionCode, Refusal refusal, const std::string &code,
                        const std::string &text)
{
    std::lock_guard lock(d->mutex);
    // None removes the refusal; without a text, a default is used, one for code 7000 and another
    // for every other code.
    if (refusal == Refusal::None)
        d->refusals.erase(actionCode);
    else
        d->refusals[actionCode] = {refusal, code,
                                   !text.empty() ? text
                                   : code == "7000" ? "局端已接收该请求，处理结果请稍后获取。"
                                                    : "局端拒绝受理该请求。"};
}

void Server::setAnswerZip(std::string zip)
{
    // An empty zip goes back to answers made from files.
    std::lock_guard lock(d->mutex);
    d->answerZip = std::move(zip);
}

void Server::setKeepFiles(bool keep)
{
    std::lock_guard lock(d->mutex);
    d->keepFiles = keep;
}

void Server::setPreparedAnswer(const std::string &actionCode, const std::string &sender)
{
    // Built once with Mode::Normal and without a post, so templates see only the sender and action
    // code and no step ever moves on; an empty action code clears the prepared answer.
    std::string doc;
    if (!actionCode.empty()) {
        Received r;
        r.fields = {{"SENDER", sender}, {"ACTION_CODE", actionCode}};
        doc = d->answerDocument(r, d->answerFiles(r, nullptr, false), Mode::Normal);
    }
    std::lock_guard lock(d->mutex);
    d->prepared = std::move(doc);
}

Received Server::lastReceived() const
{
    // The last post is returned as a copy taken under the lock.
    std::lock_guard lock(d->mutex);
    return d->last;
}

int Server::postCount() const
{
    return d->posts;
}

} // namespace qelv::bureau
