#pragma once

// The bureau's certificate as downloaded: it must be one certificate (PEM or DER) that chains
// to a root of the configured root file and is valid now.

#include <string>

namespace qelv::certavo {

enum class CertCheck {
    Trusted,
    NotCertificate,
    Untrusted, // why says what failed
};

CertCheck checkBureauCertificate(const std::string &bytes, const std::string &rootFile,
                                 std::string &why);

} // namespace qelv::certavo
