#pragma once

// Wirelane, the packet transport component. Clients register the library (Wirelane.dll, that
// is libWirelane.so), create "Wirelane.HttpImpl" through the component layer and call it by
// name:
//   Init(config text, out code)                      code 0 once the transport object exists
//   PostData(request text, out answer text, out code) one exchange; code 0 or a code below
//   Get(URL, out content bytes)                       fails on network and HTTP errors
//   TestConnected(URL) -> Boolean                     a GET answered with status 200
//   Cancel()                                          reports "Cancel"; stops nothing
//   FreeObject()                                      frees the transport object and deletes
//                                                     the work files of the last exchange
// Texts are UTF-8 (their XML declarations say GBK: the wire and the files are GBK). Calls other
// than FreeObject before Init or after FreeObject fail.

#include "qelv/wirelane/global.h"

namespace qelv::wirelane {

inline constexpr const char *kProgId = "Wirelane.HttpImpl";

enum ResultCode : int {
    Success = 0,
    RequestFolderFailed = 1003001,
    AnswerFolderFailed = 1003002,
    ActionTableMissing = 1003003,
    ResumeQueryFailed = 1003004,
    ZipFailed = 1003005,
    EncipherFailed = 1003006,
    ConnectTimeout = 1003007,
    ConnectionFailed = 1003008,
    HttpStatusError = 1003009,
    PostFailed = 1003010,
    AnswerNotXml = 1003012,
    UnzipFailed = 1003013,
    DecipherFailed = 1003014,
    AnswerFileUnreadable = 1003015,
};

} // namespace qelv::wirelane
