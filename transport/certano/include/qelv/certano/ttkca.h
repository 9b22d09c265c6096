#pragma once

// Certano's provider: the certificate toolkit control, a component whose library is registered
// from the absolute path of the [CA] ToolkitControl setting while the provider lives, created by
// its ProgID and called by dispatch id. It reads the operator's certificate and subject, checks
// that the certificate belongs to the enterprise and signs the packet; it neither enciphers nor
// unpacks answers. The user certificate is the certificate's text.

#include <qelv/cabase/baseca.h>
#include <qelv/core/variant.h>

#include <memory>
#include <string>
#include <vector>

namespace qelv::platform {
class Component;
}

namespace qelv::certano {

inline constexpr const char *kControlProgId = "TkCertToolkits.TkCertToolkits";
// The control's dispatch interface.
inline constexpr const char *kControlInterfaceId = "{781BCDD8-E5DF-4513-8E3F-087BCCB4FC3B}";
// Its members.
inline constexpr int kDispInitCert = 6;       // method: initialise the personal certificate
inline constexpr int kDispSetServerCert = 34; // method: the server certificate text
inline constexpr int kDispSign = 8;           // method: sign for a user id -> signature text
inline constexpr int kDispUserCert = 1;       // property: the user certificate
inline constexpr int kDispSubject = 4;        // property: the certificate's subject
inline constexpr int kDispLastError = 5;      // property: the last error code

// The text shown when the control is not at hand.
std::string installMessage();

class TTKCA : public cabase::TBaseCa
{
public:
    TTKCA(std::uint8_t mode, std::uint8_t clearOnUserChange);
    ~TTKCA() override;

    bool Available() const override;
    std::string InstallMessage() const override;

    int UnPack(const std::string &packet, std::string &data, std::string &payloadZip,
               std::string &certificate) override;
    int OpenKey() override;
    int CloseKey() override;
    int GetUserCert(std::string &userCert) override;
    int GetServerCert(std::string &serverCert) override;
    int Encrypt(const std::string &source, const std::string &serverCert,
                const std::string &encryptedFile) override;
    int Decrypt(const std::string &source, const std::string &data,
                const std::string &destination) override;
    int CheckCertOwner(const std::string &userId) override;
    // Answers are not enciphered in this region: nothing to do.
    bool PacketDecrypt(const std::string &userId, const std::string &source,
                       const std::string &destination) override;

    bool hasControl() const { return m_control != nullptr; }

private:
    // Calls a member; false when there is no control or the call failed.
    bool call(int dispId, std::vector<qelv::Variant> args, qelv::Variant &result);
    // Property 5; -1 when it cannot be read.
    int lastErrorCode();

    std::string m_controlFile;
    bool m_registered = false;
    bool m_available = false;
    std::unique_ptr<platform::Component> m_control;
};

} // namespace qelv::certano
