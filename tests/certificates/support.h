#pragma once

// What the plug-in tests share: the test PKI of the program, the built libraries and a stand-in
// installed into a folder of its own ("device"): a copy of its library with the key folder
// beside it.

#include "pki.h"

#include <qelv/testsupport/files.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qelv::certtest {

inline const std::string kUser = "91110105MA01ABCD2X";

struct TestPki
{
    Pem root, otherRoot, bureauA, bureauB, user, foreignBureau, expiredBureau;
};

inline const TestPki &testPki()
{
    static const TestPki p = [] {
        TestPki t;
        t.root = makeRoot(KeyName::Root, "Qelv Test Root");
        t.otherRoot = makeRoot(KeyName::OtherRoot, "Qelv Other Root");
        t.bureauA = issue(t.root, {{"CN", "Bureau signing"}}, KeyName::BureauA);
        t.bureauB = issue(t.root, {{"CN", "Bureau encryption"}}, KeyName::BureauB);
        t.user = issue(t.root, {{"CN", "测试扣缴单位"}, {"serialNumber", kUser}}, KeyName::User);
        t.foreignBureau = issue(t.otherRoot, {{"CN", "Bureau encryption"}}, KeyName::BureauB);
        t.expiredBureau = issue(t.root, {{"CN", "Bureau encryption"}}, KeyName::BureauB, -10, -1);
        return t;
    }();
    return p;
}

inline std::string binDir()
{
    const char *dir = std::getenv("QELV_BIN_DIR");
    return dir ? dir : ".";
}

// Copies the stand-in library into folder and puts the user's certificate and key into its key
// folder (an empty text leaves that file out).
inline void installDevice(const std::string &folder, const std::string &library,
                          const std::string &certPem, const std::string &keyPem)
{
    namespace fs = std::filesystem;
    fs::create_directories(folder + "key");
    // A new file, never the one a loaded copy maps.
    fs::remove(folder + library);
    fs::copy_file(binDir() + "/" + library, folder + library);
    for (const auto &[name, pem] : {std::pair{"key/user.crt", certPem}, {"key/user.key", keyPem}}) {
        fs::remove(folder + name);
        if (!pem.empty())
            testsupport::writeFile(folder + name, pem);
    }
}

} // namespace qelv::certtest
