/*
 * Builds an element tree and renders it depth first with QXmlStreamWriter, adding the GBK
 * declaration by hand in front. Reading goes the other way: GBK bytes are decoded into a
 * QDomDocument, and child texts and attributes come back as UTF-8 strings through toQ and toStd.
 */
#include "qelv/tolvar/xmldoc.h"

#include "qelv/core/gbk.h"

#include <QXmlStreamWriter>

namespace qelv::tolvar {

XmlElement &XmlElement::add(std::string childName, std::string childText)
{
    // Returns the new child so the caller can fill in its attributes and grandchildren in place.
    children.emplace_back(std::move(childName));
    children.back().text = std::move(childText);
    return children.back();
}

void XmlElement::setAttr(std::string attrName, std::string value)
{
    attrs.emplace_back(std::move(attrName), std::move(value));
}

namespace {

void writeElement(QXmlStreamWriter &w, const XmlElement &e)
{
    w.writeStartElement(toQ(e.name));
    // Attributes are written before any text or child, because the writer accepts them only
    // straight after the start tag.
    for (const auto &[n, v] : e.attrs)
        w.writeAttribute(toQ(n), toQ(v));
    if (!e.text.empty())
        w.writeCharacters(toQ(e.text));
    for (const auto &c : e.children)
        writeElement(w, c);
    w.writeEndElement();
}

} // namespace

std::string renderXml(const XmlElement &root)
{
    QString out;
    QXmlStreamWriter w(&out);
    writeElement(w, root);
    return std::string("<?xml version=\"1.0\" encoding=\"GBK\"?>") + toStd(out);
}

bool loadGbkXml(std::string_view gbkBytes, QDomDocument &doc)
{
    const auto result = doc.setContent(toQ(text::fromGbk(gbkBytes)));
    return static_cast<bool>(result);
}

std::string childText(const QDomElement &parent, const char *name)
{
    // Only the first child with that name counts. A missing child reads as empty, the same as an
    // empty one.
    const QDomElement c = parent.firstChildElement(QString::fromLatin1(name));
    return c.isNull() ? std::string() : toStd(c.text());
}

std::string attrText(const QDomElement &element, const char *name)
{
    return toStd(element.attribute(QString::fromLatin1(name)));
}

std::string toStd(const QString &s)
{
    return s.toStdString();
}

QString toQ(std::string_view utf8)
{
    // The size is passed, so a view with no terminating zero still converts correctly.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

} // namespace qelv::tolvar
