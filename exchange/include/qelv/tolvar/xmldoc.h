#pragma once

// Small XML helpers of the exchange: an ordered element tree rendered as a GBK document
// (request files, the transport's CONFIG document) and DOM loading of GBK answer files.

#include "qelv/tolvar/global.h"

#include <QDomDocument>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qelv::tolvar {

// One element: attributes keep their order, the text is escaped when rendered.
struct TOLVAR_EXPORT XmlElement
{
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::string text;
    std::vector<XmlElement> children;

    XmlElement() = default;
    explicit XmlElement(std::string n)
        : name(std::move(n))
    {}

    XmlElement &add(std::string childName, std::string childText = {});
    void setAttr(std::string attrName, std::string value);
};

// The document as UTF-8 text, opened by <?xml version="1.0" encoding="GBK"?>; the caller turns
// it into GBK bytes at the file edge.
TOLVAR_EXPORT std::string renderXml(const XmlElement &root);

// Loads GBK bytes (a file's content) as a DOM document; false when it is not well-formed.
TOLVAR_EXPORT bool loadGbkXml(std::string_view gbkBytes, QDomDocument &doc);

// Text of the first direct child element of that name; empty when there is none.
TOLVAR_EXPORT std::string childText(const QDomElement &parent, const char *name);
TOLVAR_EXPORT std::string attrText(const QDomElement &element, const char *name);

TOLVAR_EXPORT std::string toStd(const QString &s);
TOLVAR_EXPORT QString toQ(std::string_view utf8);

} // namespace qelv::tolvar
