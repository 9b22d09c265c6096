// The transport configuration: network keys refreshed in the sub-application's INI file, then
// the CONFIG document handed to the transport's Init.

#include "deps.h"
#include "msgids.h"

#include "qelv/core/configkeys.h"
#include "qelv/core/gbk.h"
#include "qelv/core/paths.h"
#include "qelv/tolvar/combuisin.h"
#include "qelv/tolvar/communiconfig.h"
#include "qelv/tolvar/host.h"
#include "qelv/tripwire/tripwire.h"

#include <filesystem>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace qelv::tolvar {

namespace {

using Section = std::vector<std::pair<std::string, std::string>>;

bool isBlank(const std::string &s)
{
    return text::trim(s).empty();
}

// Value markers: "(*)" enciphered, "(f)" relative to the sub-application folder.
Section expandConfigValues(const Section &list)
{
    Section out;
    out.reserve(list.size());
    for (const auto &[name, value] : list) {
        // Only a marker at the very start counts. A "(*)" value that fails to decipher becomes
        // empty rather than keeping its cipher text. A "(f)" value such as "(f)Temp" becomes the
        // sub-application folder with Temp appended.
        if (value.rfind("(*)", 0) == 0) {
            std::string plain;
            if (!dep::DecryptStr(value.substr(3), plain))
                plain.clear();
            out.emplace_back(name, plain);
        } else if (value.rfind("(f)", 0) == 0) {
            out.emplace_back(name,
                             path::withSlash(curSubAppPath()) + path::fromConfig(value.substr(3)));
        } else {
            out.emplace_back(name, value);
        }
    }
    return out;
}

std::string lookup(const Section &s, const std::string &key)
{
    // Names are trimmed and compared without regard to ASCII case, and the first match wins. A
    // missing key and an empty value both give an empty string.
    for (const auto &[n, v] : s) {
        if (text::sameTextAscii(text::trim(n), key))
            return v;
    }
    return {};
}

bool startsWithNoCase(const std::string &s, std::string_view prefix)
{
    return s.size() >= prefix.size() && text::sameTextAscii(s.substr(0, prefix.size()), prefix);
}

} // namespace

std::string TComBuisin::FormatServerIP(const std::string &address)
{
    if (address.find("http://") != std::string::npos || startsWithNoCase(address, "https://"))
        return address;
    return "http://" + address;
}

void TComBuisin::WriteNetParamToGSIni()
{
    std::string address, port, path, timeOut;
    // Server values come only from the current sub-application's configuration with server type 0.
    // With no such configuration every server key is written blank.
    if (TCommuniConfig *cfg = comConfigOf(curSubAppCode()); cfg && cfg->GetServerType() == 0) {
        if (cfg->GetServerCount() > 0) {
            if (const TCommuniServer *server = cfg->GetServers(0)) {
                address = server->address;
                port = std::to_string(server->port);
                path = server->path;
            }
        }
        timeOut = std::to_string(cfg->GetTimeOut());
    }
    // The shell's keys, read through the host with the defaults of the key table.
    const auto setting = [](const config::KeyInfo &key) {
        return config::readText(key, sysConfigParam, userConfigParam);
    };
    const std::string updateAddr = setting(config::NetWork::UpdateServerAddr);
    const std::string proxyEnable = setting(config::NetWork::ProxyEnable);
    const std::string proxyMode = setting(config::NetWork::ProxyMode);
    const std::string proxyServer = setting(config::NetWork::ProxyServer);
    const std::string proxyPort = setting(config::NetWork::ProxyPort);
    const std::string proxyAuthor = setting(config::NetWork::ProxyAuthor);
    const std::string proxyUser = setting(config::NetWork::ProxyUser);
    const std::string proxyPassword = setting(config::NetWork::ProxyPassword);

    // Every key is rewritten on each call, so the INI always mirrors the current configuration and
    // shell settings; the file's permissions are then narrowed to owner read and write.
    const std::string file = dep::sysConfigFile();
    const std::string receiveAddr = FormatServerIP(address);
    dep::iniWrite(file, "NETWORK", "UPDATE_SERVER_ADDR", FormatServerIP(updateAddr));
    dep::iniWrite(file, "NETWORK", "RECEIVE_SERVER_ADDR", receiveAddr);
    dep::iniWrite(file, "NETWORK", "RECEIVE_SERVER_PORT", port);
    dep::iniWrite(file, "NETWORK", "USER_PROXY", proxyEnable);
    dep::iniWrite(file, "NETWORK", "PROXY_MODE", proxyMode);
    dep::iniWrite(file, "NETWORK", "PROXY_HOST", proxyServer);
    dep::iniWrite(file, "NETWORK", "PROXY_PORT", proxyPort);
    dep::iniWrite(file, "NETWORK", "PROXY_VALIDATE", proxyAuthor);
    dep::iniWrite(file, "NETWORK", "PROXY_USER_NAME", proxyUser);
    // The password never lands in the file in the clear.
    dep::iniWrite(file, "NETWORK", "PROXY_USER_PWD",
                  proxyPassword.empty() ? std::string() : "(*)" + dep::encryptStr(proxyPassword));
    dep::iniWrite(file, "HTTP", "TIME_OUT", timeOut);
    dep::iniWrite(file, "HTTP", "URL", receiveAddr + ":" + port + "/" + path);
    std::error_code ec;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                    ec);
}

// Fails at the first missing piece, setting m_errorId: the configuration file, then PKI
// ModuleName, then ModuleClass, then the action INI file, then the URL. The packet key is set
// before these checks, so it changes even when a later check fails.
bool TComBuisin::BuildCOMCfgXML()
{
    const std::string file = dep::sysConfigFile();
    std::error_code ec;
    if (file.empty() || !fs::is_regular_file(file, ec)) {
        m_errorId = msgid::kConfigFileMissing;
        return false;
    }
    // Must run before the sections are read, so the XML is built from the values just written.
    WriteNetParamToGSIni();
    const Section network = expandConfigValues(dep::iniSection(file, "NETWORK"));
    const Section http = expandConfigValues(dep::iniSection(file, "HTTP"));
    const Section ssl = expandConfigValues(dep::iniSection(file, "SSL"));
    // The packet cipher's password: [PKI] PacketKey ("(*)" marks an enciphered value), by
    // default the key text both ends of the exchange have always used.
    const std::string packetKey = lookup(expandConfigValues(dep::iniSection(file, "PKI")),
                                         "PacketKey");
    tripwire::setPacketKey(isBlank(packetKey) ? tripwire::defaultPacketKey() : packetKey);
    const std::string tempDefault = path::withSlash(curSubAppPath()) + "Temp";

    auto orDefault = [](const std::string &v, const std::string &def) {
        return isBlank(v) ? def : v;
    };
    auto pathValue = [](const std::string &v) { return path::fromConfig(v); };

    XmlElement root("CONFIG");
    // Both folders default to Temp under the sub-application folder, the same folder prepareWork
    // creates.
    root.add("SEND_FILE_PATH", pathValue(orDefault(lookup(http, "SEND_FILE_PATH"), tempDefault)));
    root.add("RECEIVE_FILE_PATH",
             pathValue(orDefault(lookup(http, "RECEIVE_FILE_PATH"), tempDefault)));
    const std::string moduleName = dep::iniValue(file, "PKI", "ModuleName", "");
    if (isBlank(moduleName)) {
        m_errorId = msgid::kPkiNameEmpty;
        return false;
    }
    root.add("PKI_MODULE_NAME", moduleName);
    const std::string moduleClass = dep::iniValue(file, "PKI", "ModuleClass", "");
    if (isBlank(moduleClass)) {
        m_errorId = msgid::kPkiClassEmpty;
        return false;
    }
    root.add("PKI_MODULE_CLASS", moduleClass);
    // The action file must be an existing regular file; a blank value fails the same way as a
    // missing file.
    const std::string actionIni = pathValue(lookup(http, "ACTION_INI_FILE"));
    if (isBlank(actionIni) || !fs::is_regular_file(actionIni, ec)) {
        m_errorId = msgid::kActionFileMissing;
        return false;
    }
    root.add("ACTION_INI_FILE", actionIni);

    XmlElement &httpConfig = root.add("HTTP_CONFIG");
    const std::string url = lookup(http, "URL");
    if (isBlank(url)) {
        m_errorId = msgid::kServerUrlEmpty;
        return false;
    }
    httpConfig.add("URL", url);
    httpConfig.add("USER_NAME", lookup(http, "USER_NAME"));
    httpConfig.add("PASSWORD", lookup(http, "PASSWORD"));
    // Blank values take the fixed defaults shown; keys without a default pass through as they are,
    // possibly empty.
    httpConfig.add("TIME_OUT", orDefault(lookup(http, "TIME_OUT"), "60"));
    httpConfig.add("USER_PROXY", orDefault(lookup(network, "USER_PROXY"), "0"));
    httpConfig.add("PROXY_MODE", orDefault(lookup(network, "PROXY_MODE"), "0"));
    httpConfig.add("PROXY_HOST", lookup(network, "PROXY_HOST"));
    httpConfig.add("PROXY_PORT", lookup(network, "PROXY_PORT"));
    httpConfig.add("PROXY_USER_NAME", lookup(network, "PROXY_USER_NAME"));
    httpConfig.add("PROXY_PWD", lookup(network, "PROXY_USER_PWD"));
    httpConfig.add("USE_SSL", orDefault(lookup(http, "USE_SSL"), "0"));
    XmlElement &sslConfig = httpConfig.add("SSL");
    sslConfig.add("ROOT_CERT_FILE", pathValue(lookup(ssl, "ROOT_CERT_FILE")));
    sslConfig.add("USER_CERT_FILE", pathValue(lookup(ssl, "USER_CERT_FILE")));
    sslConfig.add("USER_KEY_FILE", pathValue(lookup(ssl, "USER_KEY_FILE")));
    sslConfig.add("USER_KEY_PWD", lookup(ssl, "USER_KEY_PWD"));
    sslConfig.add("METHOD", orDefault(lookup(ssl, "METHOD"), "1"));
    // Peer checks are on unless the file turns them off explicitly.
    sslConfig.add("VERIFY_PEER", orDefault(lookup(ssl, "VERIFY_PEER"), "1"));
    sslConfig.add("FAILED_NOPEERCERT", orDefault(lookup(ssl, "FAILED_NOPEERCERT"), "1"));
    sslConfig.add("VERIFY_ONCE", orDefault(lookup(ssl, "VERIFY_ONCE"), "0"));
    sslConfig.add("CERT_DEPTH", orDefault(lookup(ssl, "CERT_DEPTH"), "2"));
    XmlElement &caConfig = root.add("CA_CONFIG");
    // The value comes from SysConfig PKIType, not from the PKI section, with "4" when it is blank.
    caConfig.add("SJJMFS", orDefault(dep::iniValue(file, "SysConfig", "PKIType", ""), "4"));
    // Bounds on the server's answers, where the file sets them; the transport's defaults else.
    for (const char *limit : {"MAX_ANSWER_SIZE", "MAX_ANSWER_FILES", "MAX_ANSWER_FILE_SIZE",
                              "MAX_ANSWER_TOTAL_SIZE", "MAX_PACK_RATIO"}) {
        const std::string value = lookup(http, limit);
        // A blank limit is left out of the XML altogether rather than written empty.
        if (!isBlank(value))
            root.add(limit, text::trim(value));
    }

    // The constructor hands this text to the invoker; it is set only when every check above has
    // passed.
    m_configXml = renderXml(root);
    return true;
}

} // namespace qelv::tolvar
