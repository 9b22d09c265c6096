#pragma once

// Certavo's provider: the certificate work of the vendor's API library ("vacaclientapi.dll",
// loaded from the absolute path of the [CA] VendorLibrary setting and bound by the names of its
// six functions), the bureau's certificate fetched with business code 6001 through the exchange
// and checked against the root of the [CA] BureauRootCert setting, and a dated copy of every
// answer it deciphers under the sub-application's "FeedBackUp" folder.
//
// The certificates are file paths in the temporary folder: "userCert.dat" as the vendor writes
// it and "serverCert.dat" as the bureau sent it once it passed the check. Packing moves and
// deletes both. A received packet unpacks into a folder of its own that goes with the call, so
// none of its entries replaces them.

#include <qelv/cabase/baseca.h>

#include <string>

namespace qelv::certavo {

// The text shown when the vendor's library is not at hand.
std::string installMessage();

// The day folder ("yyyy年mm月dd日") of the answer archive for a payload file name: the name
// without its last 15 characters ends in the date as eight digits. Empty when it does not.
std::string archiveDayFolder(const std::string &payloadName);

class TVACA : public cabase::TBaseCa
{
public:
    TVACA(std::uint8_t mode, std::uint8_t clearOnUserChange);
    ~TVACA() override;

    bool Available() const override;
    std::string InstallMessage() const override;

    int Pack(const std::string &encryptedFile, const std::string &userCert,
             const std::string &destination, const std::string &serverCert) override;
    int UnPack(const std::string &packet, std::string &data, std::string &payloadZip,
               std::string &certificate) override;
    int OpenKey() override;
    int CloseKey() override;
    int GetUserCert(std::string &userCert) override;
    int GetServerCert(std::string &serverCert) override;
    int Encrypt(const std::string &source, const std::string &serverCert,
                const std::string &encryptedFile) override;
    int Decrypt(const std::string &payloadZip, const std::string &data,
                const std::string &destination) override;

private:
    struct Api
    {
        int (*openKey)(int) = nullptr;
        int (*closeKey)() = nullptr;
        int (*getUserCert)(const char *) = nullptr;
        int (*encrypt)(const char *, const char *, const char *) = nullptr;
        int (*decrypt)(const char *, const char *, const char *) = nullptr;
        int (*getErrorInfo)(char *) = nullptr;
    };

    // The vendor call's result; a failure shows the vendor's error text when it gives one.
    int report(int result) const;
    // Copies the payload and the deciphered file into the answer archive.
    void archive(const std::string &payloadZip, const std::string &destination,
                 bool deciphered) const;

    Api m_api;
    bool m_loaded = false;
};

} // namespace qelv::certavo
