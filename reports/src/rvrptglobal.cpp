/*
 * Shared helpers for the report code: value selectors, part splitting and strict number parsing,
 * QDom lookups and edits, inch conversions for fonts and millimetres, and loading and saving
 * configuration files. The number parsers feed the node readers, which fall back to 0 or a
 * caller's default when a value is missing or does not parse. Saving writes the XML declaration
 * itself, takes the encoding it names through declaredEncoding, encodes the whole text with it and
 * replaces the file through QSaveFile. MakeFileWritable can give an owned read-only file its write
 * bit.
 */
#include "qelv/pressa/rvrptglobal.h"

#include "qelv/core/gbk.h"
#include "qelv/core/notifier.h"
#include "qelv/core/numfmt.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTextStream>

#include <cmath>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace qelv::pressa {

std::string SelectValue(bool condition, const std::string &a, const std::string &b)
{
    return condition ? a : b;
}

int SelectValue(bool condition, int a, int b)
{
    return condition ? a : b;
}

double SelectValue(bool condition, double a, double b)
{
    return condition ? a : b;
}

bool CompareStrs(std::string_view a, std::string_view b)
{
    return text::sameTextAscii(a, b);
}

// Part n counts from 0; a negative n or one past the last part gives an empty string. For n above
// 0 the count rises after each separator, and inside part n a separator that comes next raises it
// early, so that separator is not copied. In "a;;b" part 1 is the second ';' itself, because it
// stands where the part starts, and part 2 is "b".
std::string sgetpart(std::string_view s, char sep, int n)
{
    std::string out;
    int count = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (n == 0 && c == sep)
            ++count;
        if (count == n) {
            out += c;
            const char next = i + 1 < s.size() ? s[i + 1] : '\0';
            if (n > 0 && next == sep)
                ++count;
        }
        if (n > 0 && c == sep)
            ++count;
    }
    return out;
}

// Text with '.', 'e' or 'E' is refused before parsing, as is empty text or a value outside int;
// out is written only on success.
bool StrToIntDef(std::string_view t, int &out)
{
    long long v = 0;
    const std::string s = text::trim(t);
    if (s.empty() || s.find_first_of(".eE") != std::string::npos || !num::tryParseInt(s, v) ||
        v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    out = static_cast<int>(v);
    return true;
}

bool StrToFloatDef(std::string_view t, double &out)
{
    const std::string s = text::trim(t);
    return !s.empty() && num::tryParseDouble(s, out);
}

// Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2.
long long RoundHalfEven(double value)
{
    return static_cast<long long>(std::nearbyint(value)); // the default rounding mode: to even
}

double GetNodeAttrFloat(const QDomNode &node, const QString &name)
{
    double v = 0;
    return StrToFloatDef(GetNodeAttr(node, name), v) ? v : 0.0;
}

int GetNodeAttrInt(const QDomNode &node, const QString &name)
{
    int v = 0;
    return StrToIntDef(GetNodeAttr(node, name), v) ? v : 0;
}

std::string GetNodeAttr(const QDomNode &node, const QString &name)
{
    const QDomElement e = node.toElement();
    return e.isNull() ? std::string() : e.attribute(name).toStdString();
}

bool HasNodeAttr(const QDomNode &node, const QString &name)
{
    const QDomElement e = node.toElement();
    return !e.isNull() && e.hasAttribute(name);
}

// When the node is null or lacks the child, value takes def and the result is false, so callers
// can tell a found child from a default.
bool FindStringNode(const QDomNode &node, const QString &name, std::string &value,
                    const std::string &def)
{
    const QDomElement e = node.isNull() ? QDomElement() : node.firstChildElement(name);
    if (e.isNull()) {
        value = def;
        return false;
    }
    value = text::trim(e.text().toStdString());
    return true;
}

// A child whose text is not an int also gives def and false; StrToIntDef trims, so padded numbers
// are accepted.
bool FindIntNode(const QDomNode &node, const QString &name, int &value, int def)
{
    const QDomElement e = node.isNull() ? QDomElement() : node.firstChildElement(name);
    if (e.isNull() || !StrToIntDef(e.text().toStdString(), value)) {
        value = def;
        return false;
    }
    return true;
}

bool FindFloatNode(const QDomNode &node, const QString &name, double &value, double def)
{
    const QDomElement e = node.isNull() ? QDomElement() : node.firstChildElement(name);
    if (e.isNull() || !StrToFloatDef(e.text().toStdString(), value)) {
        value = def;
        return false;
    }
    return true;
}

// Only direct children are scanned and the loop does not stop at a hit, so the last match wins;
// with no match found stays a null node.
void FindNodeByAttr(const QDomNode &node, const QString &childName, const QString &attrName,
                    QDomNode &found, const QString &attrValue)
{
    found = QDomNode();
    for (QDomNode c = node.firstChild(); !c.isNull(); c = c.nextSibling()) {
        const QDomElement e = c.toElement();
        if (!e.isNull() && e.tagName() == childName && e.hasAttribute(attrName) &&
            e.attribute(attrName) == attrValue)
            found = c;
    }
}

// A missing child is created and appended; every existing child of it is removed, leaving one text
// node that holds value. False for a null node or a failed append.
bool ModNodeByName(QDomNode &node, const QString &name, const std::string &value)
{
    if (node.isNull())
        return false;
    QDomElement e = node.firstChildElement(name);
    if (e.isNull()) {
        e = node.ownerDocument().createElement(name);
        if (node.appendChild(e).isNull())
            return false;
    }
    while (!e.firstChild().isNull())
        e.removeChild(e.firstChild());
    e.appendChild(node.ownerDocument().createTextNode(QString::fromStdString(value)));
    return true;
}

// The font name is not used. For 10 pt: 10·96/72 = 13.33, rounded to 13, then 13/78 ≈ 0.167.
double GetInchFontHeight(const std::string &, double size)
{
    // The pixel height of a screen font of that point size at 96 pixels per inch.
    return std::fabs(std::round(size * 96.0 / 72.0)) / 78.0;
}

double GetInchFontWidth(const std::string &fontName, double size, const FontSpec &style,
                        std::string_view text)
{
    FontSpec face = style;
    face.name = fontName;
    face.size = size;
    return FontMeasurer::instance().textWidth(face, text);
}

double GetMMToInch(double mm)
{
    return mm / 25.4;
}

void alert(const std::string &text)
{
    notify(NoticeKind::Information, text);
}

namespace {

// The encoding a document's declaration names; empty when it names none.
QString declaredEncoding(const QByteArray &head)
{
    // Only the first 200 bytes, read as Latin-1, are searched; the declaration must open the text
    // after optional whitespace, and single or double quotes are accepted.
    static const QRegularExpression re(
        QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([A-Za-z0-9_.:-]+)[\"']"));
    const auto m = re.match(QString::fromLatin1(head.left(200)));
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

bool LoadConfigDocument(const std::string &path, QDomDocument &doc, std::string *error)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString().toStdString();
        return false;
    }
    const QByteArray bytes = f.readAll();
    QString message;
    int line = 0;
    int column = 0;
    doc = QDomDocument();
    if (!doc.setContent(bytes, &message, &line, &column)) {
        if (error)
            *error = message.toStdString() + " (" + std::to_string(line) + ":" +
                     std::to_string(column) + ")";
        return false;
    }
    return true;
}

// An already writable path returns true at once. Otherwise only a file whose owner is the
// effective user gets the owner-write bit added, and the outcome is checked again with access.
bool MakeFileWritable(const std::string &path)
{
    const QByteArray p = QFile::encodeName(QString::fromStdString(path));
    if (::access(p.constData(), W_OK) == 0)
        return true;
    struct stat st
    {};
    if (::stat(p.constData(), &st) != 0 || st.st_uid != ::geteuid())
        return false;
    return ::chmod(p.constData(), st.st_mode | S_IWUSR) == 0 && ::access(p.constData(), W_OK) == 0;
}

bool SaveConfigDocument(const QDomDocument &doc, const std::string &path, std::string *error)
{
    // Qt's serializer knows no GBK declaration: the declaration is written here and the
    // document after it, then the whole is encoded as the declaration says.
    QString xml;
    QString encoding;
    {
        QTextStream out(&xml);
        // The xml declaration is written with its single quotes turned into double ones and its
        // encoding is remembered; every other top-level node is saved with an indent of 2.
        for (QDomNode n = doc.firstChild(); !n.isNull(); n = n.nextSibling()) {
            if (n.isProcessingInstruction() &&
                n.toProcessingInstruction().target() == QLatin1String("xml")) {
                QString data = n.toProcessingInstruction().data();
                data.replace(QLatin1Char('\''), QLatin1Char('"'));
                encoding = declaredEncoding(("<?xml " + data + "?>").toLatin1());
                out << "<?xml " << data << "?>\n";
                continue;
            }
            n.save(out, 2);
        }
    }
    QByteArray bytes;
    // An unknown encoding name, or a character the encoding cannot represent, fails before the
    // file is opened, so the old file stays as it was.
    if (encoding.isEmpty() || encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0) {
        bytes = xml.toUtf8();
    } else {
        QStringEncoder enc(encoding.toLatin1().constData());
        if (!enc.isValid()) {
            if (error)
                *error = "unknown encoding " + encoding.toStdString();
            return false;
        }
        bytes = enc.encode(xml);
        if (enc.hasError()) {
            if (error)
                *error = "text the encoding " + encoding.toStdString() + " cannot hold";
            return false;
        }
    }
    // QSaveFile replaces the target only on commit, so a failed or short write leaves the existing
    // file unchanged.
    QSaveFile out(QString::fromStdString(path));
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        if (error)
            *error = out.errorString().toStdString();
        return false;
    }
    return true;
}

} // namespace qelv::pressa
