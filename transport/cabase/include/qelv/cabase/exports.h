#pragma once

// The four exports of a certificate plug-in, over one process-wide provider object per plug-in.
// A plug-in defines them with QELV_CA_PLUGIN_EXPORTS(factory); calls are serialised by one
// mutex, and no exception leaves them.
//
//   bool InitCa(unsigned char mode, unsigned char clearOnUserChange)
//       creates the provider (replacing an earlier one); true when its certificate technology is
//       available, otherwise shows its installation message and answers false.
//   bool CaPacketEncrypt(const char *userId, const char *source, const char *destination)
//   bool CaUnPacketDecrypt(const char *userId, const char *source, const char *destination)
//       false without a provider; null texts count as empty.
//   bool FinalCa()
//       frees the provider (closing the key); true.

#include "qelv/cabase/baseca.h"

#include <cstdint>
#include <memory>

namespace qelv::cabase {

using ProviderFactory = std::unique_ptr<TBaseCa> (*)(std::uint8_t mode,
                                                     std::uint8_t clearOnUserChange);

bool initCa(ProviderFactory factory, std::uint8_t mode, std::uint8_t clearOnUserChange) noexcept;
bool caPacketEncrypt(const char *userId, const char *source, const char *destination) noexcept;
bool caUnPacketDecrypt(const char *userId, const char *source, const char *destination) noexcept;
bool finalCa() noexcept;

} // namespace qelv::cabase

#define QELV_CA_EXPORT extern "C" __attribute__((visibility("default")))

#define QELV_CA_PLUGIN_EXPORTS(factory) \
    QELV_CA_EXPORT bool InitCa(unsigned char mode, unsigned char clearOnUserChange) \
    { \
        return qelv::cabase::initCa(factory, mode, clearOnUserChange); \
    } \
    QELV_CA_EXPORT bool CaPacketEncrypt(const char *userId, const char *source, \
                                        const char *destination) \
    { \
        return qelv::cabase::caPacketEncrypt(userId, source, destination); \
    } \
    QELV_CA_EXPORT bool CaUnPacketDecrypt(const char *userId, const char *source, \
                                          const char *destination) \
    { \
        return qelv::cabase::caUnPacketDecrypt(userId, source, destination); \
    } \
    QELV_CA_EXPORT bool FinalCa() \
    { \
        return qelv::cabase::finalCa(); \
    }
