#pragma once

// Sealwright, the signed-envelope component (libSealwright.so). Outside clients register the
// library, create its classes by ProgID through the component layer and call them by name; no
// component of this system calls them. Texts are UTF-8; every method answers with a message
// and a success flag in its last two arguments.
//
// "Sealwright.CAImpl":
//   Init(parameter XML, out message, out success)
//   EncryptFile(source file, package file, out message, out success)
//   DecryptFile(package file, output file, out message, out success)
//   ChangePassword(old password, new password, out message, out success)
// Init stores six file settings in one process-wide state shared by every CAImpl object; the
// other methods refuse to work until an Init succeeded. ChangePassword rewrites the user key
// file but leaves the stored password as it was: call Init again with the new one.
//
// A package is a zip of seven files: "temp.sig" (the MD5 signature of the source by the
// user's key), "temp.S01"/"temp.K01"/"temp.V01" (the source sealed with DES-EDE3-CBC for the
// receiver: data, enciphered content key, IV) and "temp.S02"/"temp.K02"/"temp.V02" (the
// signature sealed the same way).
//
// "Sealwright.ManagerImpl":
//   GenerateKeyPair(private-key file, public-key file, out password, out error text,
//                   out success)
// See keyfiles.h for the key files.

#include "qelv/sealwright/global.h"

namespace qelv::sealwright {

inline constexpr const char *kCAProgId = "Sealwright.CAImpl";
inline constexpr const char *kManagerProgId = "Sealwright.ManagerImpl";

// Identifiers the classes carry for outside registries (not used on this platform).
inline constexpr const char *kTypeLibraryId = "{76845FCD-24E6-44B0-85AF-486B4A6A596A}";
inline constexpr const char *kCAClassId = "{5EADB6C2-3868-4F92-BA92-D915D8D31560}";
inline constexpr const char *kCAInterfaceId = "{19D803CB-6F3D-41CB-9476-779D06748850}";
inline constexpr const char *kManagerClassId = "{9C989982-5DFC-487E-BADD-6F1EC4385A81}";
inline constexpr const char *kManagerInterfaceId = "{D6127C66-C86A-450A-8173-23B8B02A7181}";
inline constexpr int kGenerateKeyPairDispId = 201;

} // namespace qelv::sealwright
