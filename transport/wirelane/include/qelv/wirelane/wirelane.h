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

#include <functional>
#include <optional>
#include <string>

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

// The resumable-download record of an agent, accounting month and request type (table
// ddxclsb: lswjcd bytes received, lswjm temporary file name).
struct ResumeRow
{
    long long lswjcd = 0;
    std::string lswjm;
};

// Answers the record with bound parameters; false when the query failed, row left empty when
// there is none. Installed by whoever owns the database connection; without one, a request that
// needs the record fails with ResumeQueryFailed.
using ResumeLookup = std::function<bool(const std::string &agent, const std::string &month,
                                        int actionCode, std::optional<ResumeRow> &row)>;
QELV_WIRELANE_EXPORT void setResumeLookup(ResumeLookup lookup);

} // namespace qelv::wirelane
