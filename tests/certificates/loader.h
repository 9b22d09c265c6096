/*
 * Loads a certificate plug-in library by path and binds its four exports to typed function
 * pointers, so a test can call them as member functions with std::string arguments. Construction
 * throws std::runtime_error if the library cannot be loaded or any export is missing. The object
 * can be neither copied nor assigned, so exactly one instance owns the module handle.
 */
#pragma once

// The test loader: loads a certificate plug-in as an outside loader does and calls its four
// exports.

#include <qelv/platform/moduleloader.h>

#include <stdexcept>
#include <string>

namespace qelv::certtest {

class PluginLoader
{
public:
    explicit PluginLoader(const std::string &file)
    {
        std::string error;
        m_module = platform::loadModule(file, &error);
        if (!m_module)
            throw std::runtime_error("cannot load " + file + ": " + error);
        // All four lookups run before the single null check, so the message does not say which
        // export is missing.
        m_init = platform::findExportAs<InitFn>(m_module, "InitCa");
        m_encrypt = platform::findExportAs<PacketFn>(m_module, "CaPacketEncrypt");
        m_decrypt = platform::findExportAs<PacketFn>(m_module, "CaUnPacketDecrypt");
        m_final = platform::findExportAs<FinalFn>(m_module, "FinalCa");
        if (!m_init || !m_encrypt || !m_decrypt || !m_final)
            throw std::runtime_error(file + " lacks one of the four exports");
    }
    // FinalCa runs before the unload, while the plug-in's code is still mapped, and it runs even
    // if the test already called FinalCa itself.
    ~PluginLoader()
    {
        m_final();
        platform::unloadModule(m_module);
    }
    PluginLoader(const PluginLoader &) = delete;
    PluginLoader &operator=(const PluginLoader &) = delete;

    bool InitCa(unsigned char mode, unsigned char clearOnUserChange)
    {
        return m_init(mode, clearOnUserChange);
    }
    bool CaPacketEncrypt(const std::string &user, const std::string &source,
                         const std::string &destination)
    {
        return m_encrypt(user.c_str(), source.c_str(), destination.c_str());
    }
    bool CaUnPacketDecrypt(const std::string &user, const std::string &source,
                           const std::string &destination)
    {
        return m_decrypt(user.c_str(), source.c_str(), destination.c_str());
    }
    bool FinalCa() { return m_final(); }

private:
    using InitFn = bool (*)(unsigned char, unsigned char);
    using PacketFn = bool (*)(const char *, const char *, const char *);
    using FinalFn = bool (*)();

    platform::ModuleHandle m_module = nullptr;
    InitFn m_init = nullptr;
    PacketFn m_encrypt = nullptr;
    PacketFn m_decrypt = nullptr;
    FinalFn m_final = nullptr;
};

} // namespace qelv::certtest
