/*
 * TBaseCa runs the two packet flows every certificate provider shares and leaves the cryptography
 * to virtual hooks. PacketEncrypt checks the user id, switches user (opening the key), fetches and
 * caches both certificates, asks the provider to confirm the owner and encrypt, then zips the
 * sealed file with both certificates. PacketDecrypt unzips a received packet into a fresh private
 * answer folder, switches user and hands the parts to Decrypt. All working files live in
 * m_tempFolder, set once at construction, and an empty one makes every flow fail; m_answerFolder
 * holds at most one unpacked answer.
 */
#include "qelv/cabase/baseca.h"

#include "qelv/cabase/files.h"
#include <qelv/core/datetime.h>
#include <qelv/core/gbk.h>
#include <qelv/core/paths.h>
#include <qelv/tripwire/zipsvc.h>

#include <vector>

#include <stdlib.h>

namespace qelv::cabase {

namespace {

// Case-blind ASCII compare, so an entry named key.DAT counts as .dat.
bool hasExt(const std::string &file, const char *ext)
{
    return text::sameTextAscii(path::fileExt(file), ext);
}

} // namespace

// The temporary folder is made once here; if it cannot be made it stays empty and readyFor, Pack
// and unzipAnswer refuse every later call.
TBaseCa::TBaseCa(std::uint8_t mode, std::uint8_t clearOnUserChange, const std::string &name)
    : m_tempFolder(privateTempFolder(name))
    , m_mode(mode)
    , m_clearOnUserChange(clearOnUserChange)
{}

// Removes an answer left by an UnPack that no PacketDecrypt followed.
TBaseCa::~TBaseCa()
{
    dropAnswerFolder();
}

std::string TBaseCa::InstallMessage() const
{
    return {};
}

std::string TBaseCa::timeStamp()
{
    return DateTime::now().format("yyyymmddhhnnsszzz");
}

// The id becomes part of a file name in the temp folder, so it may not be empty, "." or "..", nor
// hold '/', '\' or NUL; the length-3 constructor is needed because a plain literal would end at
// the embedded NUL.
bool TBaseCa::validUserId(const std::string &userId)
{
    return !userId.empty() && userId != "." && userId != ".." &&
           userId.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// The zip holds the sealed file renamed SB06_<user>_<stamp>_50.zip, then usercert.dat, then
// servercert.cer, in that order. The destination is removed first, and the three work files are
// removed whether or not zipping succeeded.
int TBaseCa::Pack(const std::string &encryptedFile, const std::string &userCert,
                  const std::string &destination, const std::string &serverCert)
{
    if (m_tempFolder.empty())
        return -1;
    // Uses m_currentUser, so ChooseUser must already have run.
    const std::string entry = m_tempFolder + "SB06_" + m_currentUser + "_" + timeStamp() +
                              "_50.zip";
    const std::string serverFile = m_tempFolder + "servercert.cer";
    const std::string userFile = m_tempFolder + "usercert.dat";
    bool ok = copyFileOver(encryptedFile, entry) && writeFileText(serverFile, serverCert) &&
              writeFileText(userFile, userCert);
    if (ok) {
        removeFile(destination);
        ok = tripwire::ZipFileList({entry, userFile, serverFile}, destination);
    }
    removeFile(entry);
    removeFile(serverFile);
    removeFile(userFile);
    return ok ? 0 : -1;
}

// The .dat and .cer texts are read and their files removed; the .zip is returned as a path still
// inside the answer folder, for Decrypt. With several entries of one extension the last wins;
// other entries stay until the folder is dropped.
int TBaseCa::UnPack(const std::string &packet, std::string &data, std::string &payloadZip,
                    std::string &certificate)
{
    data.clear();
    payloadZip.clear();
    certificate.clear();
    std::vector<std::string> extracted;
    if (!unzipAnswer(packet, extracted))
        return -1;
    for (const std::string &file : extracted) {
        if (hasExt(file, ".dat")) {
            data = readFileText(file);
            removeFile(file);
        } else if (hasExt(file, ".zip")) {
            payloadZip = file;
        } else if (hasExt(file, ".cer")) {
            certificate = readFileText(file);
            removeFile(file);
        }
    }
    return 0;
}

// Each answer gets its own mkdtemp folder (mode 0700), so entry names cannot clash with the
// provider's own files in the temp folder.
bool TBaseCa::unzipAnswer(const std::string &packet, std::vector<std::string> &extracted)
{
    dropAnswerFolder();
    if (m_tempFolder.empty())
        return false;
    std::string folder = m_tempFolder + "answer-XXXXXX";
    // mkdtemp fills in the six X's in place through data(), so folder then holds the created name.
    if (!::mkdtemp(folder.data())) {
        showError("无法建立解包用的临时文件夹：" + folder);
        return false;
    }
    m_answerFolder = folder + "/";
    std::string why;
    // A refused packet's half-filled folder goes at once, so nothing of it stays.
    if (!tripwire::UnZipFileList(packet, m_answerFolder, extracted, &why)) {
        dropAnswerFolder();
        showError("解开数据包出错：" + why);
        return false;
    }
    return true;
}

// deleteFolder refuses anything not strictly inside m_tempFolder; the member is cleared even if
// deletion failed.
void TBaseCa::dropAnswerFolder()
{
    if (!m_answerFolder.empty())
        deleteFolder(m_answerFolder, m_tempFolder);
    m_answerFolder.clear();
}

int TBaseCa::OpenKey()
{
    return 0;
}

int TBaseCa::CloseKey()
{
    return 0;
}

// Succeeds with no certificate, so EnsureCertificates stores an empty text and asks again on each
// flow.
int TBaseCa::GetServerCert(std::string &serverCert)
{
    serverCert.clear();
    return 0;
}

int TBaseCa::CheckCertOwner(const std::string &)
{
    return 0;
}

// An empty id fails silently; any other unusable id is shown.
bool TBaseCa::readyFor(const std::string &userId) const
{
    if (!validUserId(userId)) {
        if (!userId.empty())
            showError("用户标识不能用作文件名：" + userId);
        return false;
    }
    if (m_tempFolder.empty()) {
        showError("无法建立证书插件的临时文件夹！");
        return false;
    }
    return true;
}

// The key opens on the first user and on each change; repeating the same user does nothing. On
// change the user certificate is always dropped, the server one only when the flag is 1; if
// OpenKey fails the current user is not updated.
bool TBaseCa::ChooseUser(const std::string &userId)
{
    if (!readyFor(userId))
        return false;
    if (userId != m_currentUser || m_currentUser.empty()) {
        if (m_clearOnUserChange == 1)
            m_serverCert.clear();
        m_userCert.clear();
        m_keyOpen = OpenKey() == 0;
        if (!m_keyOpen)
            return false;
        m_currentUser = userId;
    }
    return true;
}

// Each certificate is fetched only while its cache is empty; a failure leaves it empty so the next
// flow asks again.
bool TBaseCa::EnsureCertificates()
{
    if (m_serverCert.empty()) {
        std::string cert;
        if (GetServerCert(cert) != 0)
            return false;
        m_serverCert = cert;
    }
    if (m_userCert.empty()) {
        std::string cert;
        int result = -1;
        try {
            result = GetUserCert(cert);
        } catch (...) {
            result = -1;
        }
        if (result != 0)
            return false;
        m_userCert = cert;
    }
    return true;
}

// ChooseUser runs before EnsureCertificates so the certificates belong to the new user, and
// CheckCertOwner before Encrypt so a refused owner seals nothing. The encrypted intermediate is
// removed either way.
bool TBaseCa::PacketEncrypt(const std::string &userId, const std::string &source,
                            const std::string &destination)
{
    if (!readyFor(userId))
        return false;
    const std::string stamp = timeStamp();
    const std::string target = destination.empty() ? m_tempFolder + stamp + "caPacket.dat"
                                                   : destination;
    const std::string encrypted = m_tempFolder + stamp + "caEncrypt.dat";
    bool ok = false;
    if (ChooseUser(userId) && EnsureCertificates() && CheckCertOwner(userId) == 0 &&
        Encrypt(source, m_serverCert, encrypted) == 0)
        ok = Pack(encrypted, m_userCert, target, m_serverCert) == 0;
    removeFile(encrypted);
    return ok;
}

// UnPack comes first, so a bad packet never reaches ChooseUser; the payload and the answer folder
// are removed either way.
bool TBaseCa::PacketDecrypt(const std::string &userId, const std::string &source,
                            const std::string &destination)
{
    if (!readyFor(userId))
        return false;
    const std::string target = destination.empty() ? m_tempFolder + timeStamp() + "caSourceFile.dat"
                                                   : destination;
    std::string data, payload, certificate;
    bool ok = false;
    if (UnPack(source, data, payload, certificate) == 0 && ChooseUser(userId))
        ok = Decrypt(payload, data, target) == 0;
    removeFile(payload);
    dropAnswerFolder();
    return ok;
}

void TBaseCa::ForgetCertificates()
{
    m_userCert.clear();
    m_serverCert.clear();
}

// If CloseKey fails nothing is reset: the key still counts as open and the user stays current.
void TBaseCa::Close()
{
    if (CloseKey() != 0)
        return;
    m_userCert.clear();
    m_serverCert.clear();
    m_keyOpen = false;
    m_currentUser.clear();
}

} // namespace qelv::cabase
