#pragma once

// The system's coded messages. Message files are XML documents (GBK) whose ERROR elements carry
// a code, a dialog kind, a text with "%s" placeholders and "#2" line breaks, an optional reason,
// solution and code display, and the codes under which outside systems know the message.
// Parameters travel in one text, separated by the character with code 1.
//
// The list is kept in load order and only partly sorted: each appended record changes places
// once with the record before it when its code is smaller. Lookups try a binary search first
// and fall back to a linear one; list indexes (InforLocation) refer to this order.

#include "qelv/message/global.h"
#include "qelv/message/msgtype.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qelv::message {

inline constexpr char kParamSeparator = '\x01';

struct TSystemsMsg
{
    std::string SystemName; // at most 100 bytes (GBK)
    std::string SystemCode; // one code, or a range "from..to"; at most 100 bytes
};
using TArraySystemsMsg = std::vector<TSystemsMsg>;

struct TErrorMsg
{
    int Code = 0;
    int MsgType = 0; // 1 information, 2 warning, 3 and 4 error, 5 to 7 confirmation A, B, C
    std::string Msg;
    std::string Reason;
    std::string Solution;
    std::uint8_t ShowCode = 0; // non-zero: the text starts with a line naming the code
    TArraySystemsMsg Systems;
};

// A list of loaded records (the process-wide one is glsErrorMsg below).
struct QELV_MESSAGE_EXPORT TErrorMsgList
{
    std::vector<TErrorMsg> records;

    int count() const { return static_cast<int>(records.size()); }
    // Appends with the one-place exchange described above.
    void append(TErrorMsg record);
};

// Joins parameters with the separator (code 1).
QELV_MESSAGE_EXPORT std::string MsgParams(std::initializer_list<std::string_view> params);

// --- Loading and lookups on a given list ---------------------------------------------------

// Appends the ERROR records of a message file to the list. False with err set when the file is
// missing or unreadable, has no root element, is not well-formed XML or holds an ERROR whose
// TYPE is not a whole number; records appended before such an ERROR stay in the list.
QELV_MESSAGE_EXPORT bool InitErrorMsgList(TErrorMsgList &list, const std::string &fileName,
                                          std::string &err);

// Index of the first record with the code (linear search); -1 when none.
QELV_MESSAGE_EXPORT int GetIdCode(const TErrorMsgList &list, int code);
// Index of a record with the code by binary search over the partly sorted list; may miss a
// code that is present. -1 when not found.
QELV_MESSAGE_EXPORT int GetIdCode_quick(const TErrorMsgList &list, int code);
// Index of the first record listing the outside code: the same system name (exact) and either
// the same code text or a range "from..to" holding the code as a number. -1 when none.
QELV_MESSAGE_EXPORT int GetIdCodeBySystem(const TErrorMsgList &list, std::string_view systemName,
                                          std::string_view systemCode);

// The record's text with the parameters filled in: each "%s" (either case) takes the next
// parameter, a missing parameter gives nothing, the first surplus one is appended after the
// text; without parameters "%s" stays. "#2" becomes CR LF; ShowCode prefixes the code line.
QELV_MESSAGE_EXPORT std::string FormatMsgText(const TErrorMsg &record, std::string_view params,
                                              char sep = kParamSeparator);

// Text of the first record with the code; "" for code 0, "未知信息" for an unknown code.
QELV_MESSAGE_EXPORT std::string GetLastErrMsg(const TErrorMsgList &list, int code,
                                              std::string_view params, char sep = kParamSeparator);
// As above, also handing back the record's reason and solution (both empty for an unknown
// code; left as they were for code 0).
QELV_MESSAGE_EXPORT std::string GetLastErrMsg(const TErrorMsgList &list, int code,
                                              std::string_view params, std::string &reason,
                                              std::string &solution, char sep = kParamSeparator);
// Text of the record GetIdCode_quick finds; "" when it finds none.
QELV_MESSAGE_EXPORT std::string GetLastErrMsg_quick(const TErrorMsgList &list, int code,
                                                    std::string_view params,
                                                    char sep = kParamSeparator);
// Text of the record at index; "" for an index outside the list.
QELV_MESSAGE_EXPORT std::string GetLastErrMsgBySystem(const TErrorMsgList &list, int index,
                                                      std::string_view params,
                                                      char sep = kParamSeparator);

// --- The process-wide list (main thread) ----------------------------------------------------

// Creates the list when absent and appends the file's records (loading a file twice adds its
// records twice).
QELV_MESSAGE_EXPORT bool InitMsgList(const std::string &fileName, std::string &err);
// Releases the list; a later InitMsgList starts a new one.
QELV_MESSAGE_EXPORT void FreeMsgList();
// The list, or null when absent.
QELV_MESSAGE_EXPORT const TErrorMsgList *glsErrorMsg();
// List index of the record the last GetMsg or GetMsgBySystem found; -1 when it found none.
QELV_MESSAGE_EXPORT int InforLocation();

// Text of the message with the parameters (separated by code 1); "" for an unknown code or
// before any file was loaded. Binary search first, linear search when it misses.
QELV_MESSAGE_EXPORT std::string GetMsg(int code, std::string_view params);
QELV_MESSAGE_EXPORT std::string GetMsgBySystem(std::string_view systemName,
                                               std::string_view systemCode,
                                               std::string_view params);

// What InforMsg shows for a code: the dialog kind from the record's TYPE, its text, and a
// detail of "详细信息：", the reason and the solution. An unknown code, or a TYPE outside 1 to
// 7, gives a warning naming the code instead.
struct MsgDialogRequest
{
    TMsgType kind = mtWarning;
    std::string text;
    std::string detail;
};
QELV_MESSAGE_EXPORT MsgDialogRequest PrepareInforMsg(int code, std::string_view params);
QELV_MESSAGE_EXPORT MsgDialogRequest PrepareInforMsgBySystem(std::string_view systemName,
                                                             std::string_view systemCode,
                                                             std::string_view params);

} // namespace qelv::message
