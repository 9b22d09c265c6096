/*
 * Builds a TransportConfig from the configuration XML text. Top-level values and the answer limits
 * are read from the whole text, while the HTTP settings are read only inside the first HTTP_CONFIG
 * element. That element and CA_CONFIG are also kept as separate texts. Numbers and flags that are
 * missing or unparsable take their defaults, and a few are then forced into their allowed sets.
 */
#include "qelv/wirelane/settings.h"

#include "xmltext.h"

#include <qelv/core/gbk.h>
#include <qelv/core/numfmt.h>
#include <qelv/core/xmltext.h>

#include <cstdint>

namespace qelv::wirelane {

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"GBK\"?>";

int readInt(std::string_view scope, std::string_view name, int def)
{
    // Unparsable text and values outside the 32-bit range both give the default, so "3000000000"
    // yields def rather than a wrapped number.
    long long v = 0;
    if (!num::tryParseInt(text::trim(xml::firstValue(scope, name)), v) || v < INT32_MIN ||
        v > INT32_MAX)
        return def;
    return static_cast<int>(v);
}

// "true" in any letter case or a non-zero number is true; "false" or 0 false; else the default.
bool readBool(std::string_view scope, std::string_view name, bool def)
{
    const std::string v = text::trim(xml::firstValue(scope, name));
    if (text::sameTextAscii(v, "true"))
        return true;
    if (text::sameTextAscii(v, "false"))
        return false;
    // Anything else that parses as a whole number decides, so " 2 " becomes true after trimming,
    // while "yes" falls through to the default.
    long long n = 0;
    if (num::tryParseInt(v, n))
        return n != 0;
    return def;
}

// A positive whole number, else the default.
std::int64_t readLimit(std::string_view scope, std::string_view name, std::int64_t def)
{
    long long v = 0;
    // Zero and negative values give the default, so "0" or "-5" cannot set a limit to nothing.
    if (!num::tryParseInt(text::trim(xml::firstValue(scope, name)), v) || v <= 0)
        return def;
    return v;
}

} // namespace

TransportConfig parseTransportConfig(std::string_view textIn)
{
    TransportConfig c;
    c.SEND_FILE_PATH = xml::firstValue(textIn, "SEND_FILE_PATH");
    c.RECEIVE_FILE_PATH = xml::firstValue(textIn, "RECEIVE_FILE_PATH");
    c.CA_MODULE_NAME = xml::firstValue(textIn, "CA_MODULE_NAME");
    c.CA_MODULE_CLASS = xml::firstValue(textIn, "CA_MODULE_CLASS");
    const TXmlNode http = GetFirstElementNode(textIn, "HTTP_CONFIG");
    // The copied element is prefixed with the GBK declaration, so the kept text is a document of
    // its own.
    if (http.index)
        c.httpConfigText = std::string(kDeclaration) + http.element;
    const TXmlNode ca = GetFirstElementNode(textIn, "CA_CONFIG");
    if (ca.index)
        c.caConfigText = std::string(kDeclaration) + ca.element;
    c.ACTION_INI_FILE = xml::firstValue(textIn, "ACTION_INI_FILE");

    // Reading within this element means tags of the same names elsewhere in the document are not
    // taken for HTTP settings. The limits below are read from the whole text instead.
    const std::string_view scope = http.element;
    HttpSettings &h = c.http;
    h.URL = xml::firstValue(scope, "URL");
    h.USER_NAME = xml::firstValue(scope, "USER_NAME");
    h.PASSWORD = xml::firstValue(scope, "PASSWORD");
    h.USER_PROXY = readBool(scope, "USER_PROXY", false);
    h.PROXY_MODE = readInt(scope, "PROXY_MODE", 0);
    // Any other mode is reset to 0, so 3 or -1 becomes 0.
    if (h.PROXY_MODE != 1 && h.PROXY_MODE != 2)
        h.PROXY_MODE = 0;
    h.PROXY_HOST = xml::firstValue(scope, "PROXY_HOST");
    // The default of 8080 applies only when the value is missing or unparsable.
    h.PROXY_PORT = readInt(scope, "PROXY_PORT", 8080);
    h.PROXY_USER_NAME = xml::firstValue(scope, "PROXY_USER_NAME");
    h.PROXY_PWD = xml::firstValue(scope, "PROXY_PWD");
    // A time-out of 0 (what an unset communication configuration writes) or less would end
    // every exchange at once: it takes the default like a missing value.
    h.TIME_OUT = readInt(scope, "TIME_OUT", 120);
    if (h.TIME_OUT <= 0)
        h.TIME_OUT = 120;
    h.USE_SSL = readBool(scope, "USE_SSL", false);
    h.METHOD = readInt(scope, "METHOD", 0);
    // Values outside 0..3 are reset to 0, so 5 becomes 0.
    if (h.METHOD < 0 || h.METHOD > 3)
        h.METHOD = 0;
    h.ROOT_CERT_FILE = xml::firstValue(scope, "ROOT_CERT_FILE");
    h.USER_CERT_FILE = xml::firstValue(scope, "USER_CERT_FILE");
    h.USER_KEY_FILE = xml::firstValue(scope, "USER_KEY_FILE");
    h.USER_KEY_PWD = xml::firstValue(scope, "USER_KEY_PWD");
    h.VERIFY_PEER = readBool(scope, "VERIFY_PEER", true);
    h.FAILED_NOPEERCERT = readBool(scope, "FAILED_NOPEERCERT", true);
    h.VERIFY_ONCE = readBool(scope, "VERIFY_ONCE", true);
    h.CERT_DEPTH = readInt(scope, "CERT_DEPTH", 2);
    h.ALLOW_UNVERIFIED_TLS = readBool(scope, "ALLOW_UNVERIFIED_TLS", false);

    AnswerLimits &l = c.limits;
    // A default-constructed AnswerLimits supplies the fallback for each limit that is unset or not
    // positive.
    const AnswerLimits def;
    l.MAX_ANSWER_SIZE = readLimit(textIn, "MAX_ANSWER_SIZE", def.MAX_ANSWER_SIZE);
    l.MAX_ANSWER_FILES = readLimit(textIn, "MAX_ANSWER_FILES", def.MAX_ANSWER_FILES);
    l.MAX_ANSWER_FILE_SIZE = readLimit(textIn, "MAX_ANSWER_FILE_SIZE", def.MAX_ANSWER_FILE_SIZE);
    l.MAX_ANSWER_TOTAL_SIZE = readLimit(textIn, "MAX_ANSWER_TOTAL_SIZE", def.MAX_ANSWER_TOTAL_SIZE);
    l.MAX_PACK_RATIO = readLimit(textIn, "MAX_PACK_RATIO", def.MAX_PACK_RATIO);
    return c;
}

} // namespace qelv::wirelane
