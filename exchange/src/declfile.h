#pragma once

// Shared pieces of the declaration files: value renderings, attribute escaping and the GBK text
// stream of the streamed files.

#include "qelv/core/currency.h"
#include "qelv/core/variant.h"
#include "qelv/tolvar/xmldoc.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

namespace qelv::tolvar::decl {

// An attribute value with the five characters XML gives a meaning to written as references.
void appendEscaped(std::string &out, std::string_view value);
std::string escaped(std::string_view value);

// The column's text ("" for null). Amount and rate columns render in the shortest decimal form
// whatever type the database hands back; other columns as stored.
std::string colText(const Variant &v);
std::string amountText(const Variant &v);
// An amount with exactly two decimals ("0.00" for an empty column).
std::string amount2(const Variant &v);
// A rate held in percent written as a fraction: 20 gives 0.2, 2.5 gives 0.025.
std::string rateText(const Variant &v);
// The column read as a date, as "yyyymmdd"; false when it holds no date.
bool dateText(const Variant &v, std::string &out);
// Like dateText, but an empty or unreadable value gives "".
std::string dateOrEmpty(const Variant &v);

// A text column as a file's rows are ordered by it: by its bytes, as SQLite orders texts, also
// on MariaDB (whose text collation takes letter case and trailing blanks as equal), so that the
// same books list their rows in one order on either.
std::string byBytes(const std::string &column);
// The order of the payment details in the files that list them: by declaration, levy item and
// tax period, the columns of their key.
std::string paymentOrder();

// Replaces a file by bytes; false when they could not all be written.
bool writeBytes(const std::string &file, std::string_view bytes);

// Saves a document as the document object writes a declaration file: the declaration naming the
// encoding, a line break, then the elements without further breaks, in GBK. A file of that name
// is replaced; false when it could not be written.
bool saveDocument(const std::string &file, const XmlElement &root, const char *encoding);

// The withholding report's head values: the tax paid through the unified payment in the
// declaration's month, and the declaration's type and count (0 and 1, written into sbzb when
// both are empty). False with the reason in msg.
bool reportHeadValues(const std::string &wysbh, Currency &paid, long long &sblx, long long &sbcs,
                      std::string &msg);

// A file written as GBK text in fragments; removed again unless finished.
class StreamFile
{
public:
    explicit StreamFile(std::string file);
    ~StreamFile();
    StreamFile(const StreamFile &) = delete;
    StreamFile &operator=(const StreamFile &) = delete;

    bool ok() const { return m_ok; }
    // Appends UTF-8 text; it reaches the file as GBK.
    void write(std::string_view utf8);
    // Appends bytes that are GBK already.
    void writeGbk(std::string_view gbk);
    // Writes what is buffered and closes; false when any write failed.
    bool finish();

private:
    void flush();
    std::string m_file;
    std::ofstream m_out;
    std::string m_buffer;
    bool m_ok = false;
    bool m_finished = false;
};

// Text set aside to be written after what follows it: GBK bytes in memory up to a limit, beyond
// it in an unnamed temporary file, so that its size does not decide the memory a build takes.
class Spool
{
public:
    Spool() = default;
    ~Spool();
    Spool(const Spool &) = delete;
    Spool &operator=(const Spool &) = delete;

    bool empty() const { return m_size == 0; }
    // Appends UTF-8 text (kept as GBK).
    void write(std::string_view utf8);
    // Appends everything set aside to out; false when the temporary file failed.
    bool copyTo(StreamFile &out);

private:
    static constexpr std::size_t kInMemory = 1u << 18;
    std::string m_buffer;
    std::FILE *m_file = nullptr;
    std::size_t m_size = 0;
    bool m_ok = true;
};

// "<NAME" then ` KEY="value"` per pair, for the streamed files' BTXX and RECORD.
std::string streamedAttrs(std::initializer_list<std::pair<const char *, std::string>> attrs);

} // namespace qelv::tolvar::decl
