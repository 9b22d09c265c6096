#pragma once

// The certificate provider every certificate plug-in builds on. It owns the flow of the two
// exported operations (choose the user, make sure the certificates are at hand, encrypt or sign,
// pack; unpack, decrypt) and leaves the certificate work to nine virtual operations.
//
// The operations answer 0 for success. Certificates are texts whose meaning is the provider's
// choice (the certificate itself or the path of a file holding it). Failures are told to the
// operator through the notifier (error and information boxes) by the provider itself.

#include <cstdint>
#include <string>
#include <vector>

namespace qelv::cabase {

class TBaseCa
{
public:
    // name: the plug-in's name, which names its temporary folder (see privateTempFolder).
    TBaseCa(std::uint8_t mode, std::uint8_t clearOnUserChange, const std::string &name);
    virtual ~TBaseCa();
    TBaseCa(const TBaseCa &) = delete;
    TBaseCa &operator=(const TBaseCa &) = delete;

    // Whether the provider's certificate technology is at hand (InitCa's answer), and the text
    // InitCa shows when it is not.
    virtual bool Available() const = 0;
    virtual std::string InstallMessage() const;

    // The nine operations.
    // Builds the packet zip: the encrypted file as "SB06_<user>_<T>_50.zip", the user
    // certificate text as "usercert.dat" and the server certificate text as "servercert.cer".
    // -1 when the zip was not written.
    virtual int Pack(const std::string &encryptedFile, const std::string &userCert,
                     const std::string &destination, const std::string &serverCert);
    // Unzips the packet with unzipAnswer: a ".dat" file's content is the data, a ".zip" file is
    // the payload, a ".cer" file's content the certificate (the ".dat" and ".cer" files are
    // deleted). A packet with an unsafe entry name is refused whole.
    virtual int UnPack(const std::string &packet, std::string &data, std::string &payloadZip,
                       std::string &certificate);
    virtual int OpenKey();
    virtual int CloseKey();
    virtual int GetUserCert(std::string &userCert) = 0;
    // Leaves the certificate empty.
    virtual int GetServerCert(std::string &serverCert);
    virtual int Encrypt(const std::string &source, const std::string &serverCert,
                        const std::string &encryptedFile) = 0;
    virtual int Decrypt(const std::string &payloadZip, const std::string &data,
                        const std::string &destination) = 0;
    // Accepts every user.
    virtual int CheckCertOwner(const std::string &userId);

    // The flows.
    // Makes userId the current user. An empty id, or one that could name another folder,
    // fails before any operation runs (the latter with an error box), as does every flow
    // when the temporary folder could not be made. A new user forgets the user certificate (and, with the
    // clear-on-user-change flag 1, the server certificate) and opens the key again.
    bool ChooseUser(const std::string &userId);
    // Fetches what is not cached yet, server certificate first.
    bool EnsureCertificates();
    // Packs source for the bureau into destination (empty: a "caPacket.dat" working name in
    // the temporary folder).
    virtual bool PacketEncrypt(const std::string &userId, const std::string &source,
                               const std::string &destination);
    // Unpacks a received packet into destination (empty: a "caSourceFile.dat" working name).
    // Nothing of the packet outlives the call.
    virtual bool PacketDecrypt(const std::string &userId, const std::string &source,
                               const std::string &destination);
    // Closes the key; when that succeeds, forgets the certificates, the key-open flag and the
    // current user. Providers call it from their destructors.
    void Close();
    // Forgets the cached certificates, so the next packet fetches them again. For providers
    // whose certificates are files that packing moves into the packet.
    void ForgetCertificates();

    const std::string &currentUser() const { return m_currentUser; }
    // The private temporary folder, ending in '/'.
    const std::string &tempFolder() const { return m_tempFolder; }
    const std::string &userCert() const { return m_userCert; }
    const std::string &serverCert() const { return m_serverCert; }
    bool keyOpen() const { return m_keyOpen; }
    std::uint8_t mode() const { return m_mode; }
    std::uint8_t clearOnUserChange() const { return m_clearOnUserChange; }

    // Unzips a received packet into a new private folder of its own below the temporary folder
    // (removing the previous packet's), so that no entry replaces a working file of the
    // provider. False, with an error box, when the packet is refused.
    bool unzipAnswer(const std::string &packet, std::vector<std::string> &extracted);
    // Removes the received packet's folder with everything in it.
    void dropAnswerFolder();

    // "yyyymmddhhnnsszzz" of now: the time part of working and packet entry names.
    static std::string timeStamp();
    // Whether userId may be used as a user id: not empty, no path separator, no NUL, not "..".
    static bool validUserId(const std::string &userId);

private:
    // A usable user id and a temporary folder; tells the operator what is wrong otherwise.
    bool readyFor(const std::string &userId) const;

    std::string m_currentUser;
    std::string m_tempFolder;
    std::string m_answerFolder;
    std::string m_userCert;
    bool m_keyOpen = false;
    std::uint8_t m_mode = 0;
    std::uint8_t m_clearOnUserChange = 0;
    std::string m_serverCert;
};

} // namespace qelv::cabase
