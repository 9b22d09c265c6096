#pragma once

// ParamStore: the state the sub-application's packages share (the module side, the exchange and
// the transport), read and written directly as globals, and the coded error-text list.
//
// Globals may be written on one thread and read on another (the exchange runs on a progress
// worker while the progress window polls): integers and flags are atomics, texts and lists are
// guarded by a mutex and handed out as copies.

#include "qelv/paramstore/global.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelv::paramstore {

// A text global: assign with =, read with get() or by conversion to std::string.
class QELV_PARAMSTORE_EXPORT SharedText
{
public:
    SharedText() = default;
    explicit SharedText(std::string initial)
        : m_value(std::move(initial))
    {}
    SharedText(const SharedText &) = delete;
    SharedText &operator=(const SharedText &) = delete;

    SharedText &operator=(std::string value)
    {
        set(std::move(value));
        return *this;
    }
    void set(std::string value);
    std::string get() const;
    operator std::string() const { return get(); }
    bool empty() const { return get().empty(); }

private:
    mutable std::mutex m_mutex;
    std::string m_value;
};

// A string-list global.
class QELV_PARAMSTORE_EXPORT SharedList
{
public:
    SharedList() = default;
    SharedList(const SharedList &) = delete;
    SharedList &operator=(const SharedList &) = delete;

    SharedList &operator=(std::vector<std::string> items)
    {
        set(std::move(items));
        return *this;
    }
    void set(std::vector<std::string> items);
    std::vector<std::string> get() const;
    void clear() { set({}); }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_items;
};

// The PKI type text ("0004"); setting it also sets giPKIType to its number (0 when it is not
// one), so the two never disagree.
class QELV_PARAMSTORE_EXPORT PkiTypeText : public SharedText
{
public:
    PkiTypeText &operator=(std::string value);
};

// Record of the month's declaration change flags; its fields belong to the exchange.
// Which declaration files of the current declaration changed: its number and one flag per file
// type position (see the exchange's SetSBBUpdateStatus). The module allocates it.
struct TSBBUpdate
{
    std::string WYSBH;
    bool changed[17] = {};
};

// Current withholding agent and operator.
QELV_PARAMSTORE_EXPORT extern SharedText gsCurrentEnterpriseId; // agent code (kjywrbm)
QELV_PARAMSTORE_EXPORT extern SharedText gsCurrentEnterpriseName;
QELV_PARAMSTORE_EXPORT extern SharedText gsCurrentEnterpriseSwdjzh; // tax registration number
QELV_PARAMSTORE_EXPORT extern SharedText gsQYID;                    // company id
QELV_PARAMSTORE_EXPORT extern SharedText gsXZQH;                    // region code
QELV_PARAMSTORE_EXPORT extern SharedText gsOperatorID;
QELV_PARAMSTORE_EXPORT extern SharedText gsOperatorName;

// Months ("yyyymm") and the declaration in work.
QELV_PARAMSTORE_EXPORT extern SharedText gsAccountantYM; // accounting month
QELV_PARAMSTORE_EXPORT extern SharedText gsSDYF;         // income month in work
QELV_PARAMSTORE_EXPORT extern SharedText gsDQYF;         // current month
QELV_PARAMSTORE_EXPORT extern SharedText gsFirstSBYF;    // first declaration month
QELV_PARAMSTORE_EXPORT extern SharedText gsBLQSYF;       // back-entry range start
QELV_PARAMSTORE_EXPORT extern SharedText gsBLZZYF;       // back-entry range end
QELV_PARAMSTORE_EXPORT extern std::atomic<int> gsCBBZ;   // kind in work: 0, 2 self-check
QELV_PARAMSTORE_EXPORT extern std::atomic<int> giSBLX;   // 0 normal, 1 correction, 2 self-check
QELV_PARAMSTORE_EXPORT extern SharedList glsSDYF;        // months chosen for a back-entry action
QELV_PARAMSTORE_EXPORT extern std::atomic<bool> gbSFBL;  // back-entry (multi-month) mode

// Paging and database.
QELV_PARAMSTORE_EXPORT extern std::atomic<int> giBlock; // rows per block copy
QELV_PARAMSTORE_EXPORT extern std::atomic<int> giPageSize;
QELV_PARAMSTORE_EXPORT extern std::atomic<int> giMaxRec;
QELV_PARAMSTORE_EXPORT extern std::atomic<std::uint8_t> gdtLocalDBType; // 0 Access .. 4 MySQL
QELV_PARAMSTORE_EXPORT extern SharedText gsCurrentDBType;

// Folders, files and versions of the current sub-application.
QELV_PARAMSTORE_EXPORT extern SharedText gsAppPath;         // sub-application folder, ends in '/'
QELV_PARAMSTORE_EXPORT extern SharedText gsSysConfigFile;   // gsAppPath + "ZazErozorav.Ini"
QELV_PARAMSTORE_EXPORT extern SharedText gsBusinModulePath; // gsAppPath + "Modules/"
QELV_PARAMSTORE_EXPORT extern SharedText gsCurrentClientType;
QELV_PARAMSTORE_EXPORT extern SharedText gsAppVersion;
QELV_PARAMSTORE_EXPORT extern SharedText gsAppUpdateDate;
QELV_PARAMSTORE_EXPORT extern SharedText gsLocalOSType;

// PKI and declaration mode.
QELV_PARAMSTORE_EXPORT extern PkiTypeText gsPKIType;      // four-digit text
QELV_PARAMSTORE_EXPORT extern std::atomic<int> giPKIType; // its number, read by the transport
QELV_PARAMSTORE_EXPORT extern std::atomic<std::uint8_t> giMDclrUseExPKI;
QELV_PARAMSTORE_EXPORT extern std::atomic<std::uint8_t> giNetWorkOnlyUseExPKI;
QELV_PARAMSTORE_EXPORT extern std::atomic<std::uint8_t> giNeedGenHZWJ;
QELV_PARAMSTORE_EXPORT extern std::atomic<std::uint8_t> giUseMDclrMode;

// Facts of the agent.
QELV_PARAMSTORE_EXPORT extern std::atomic<bool> gbYyyshy;
QELV_PARAMSTORE_EXPORT extern std::atomic<bool> gsHasSYDYCODE;
QELV_PARAMSTORE_EXPORT extern std::atomic<double> gdYzsFykcs;
QELV_PARAMSTORE_EXPORT extern std::atomic<double> gdYycyFyfjjcs;
QELV_PARAMSTORE_EXPORT extern std::atomic<double> gdYycyFykcbz;
QELV_PARAMSTORE_EXPORT extern SharedText gsSWDJZH_Guide;
QELV_PARAMSTORE_EXPORT extern SharedText gsZGSWJG_Guide;

// Start-up result, network state.
QELV_PARAMSTORE_EXPORT extern std::atomic<bool> gbSysInitResult;
QELV_PARAMSTORE_EXPORT extern std::atomic<long> glLastErrorCode;
QELV_PARAMSTORE_EXPORT extern std::atomic<bool> gbNetConnected;

// The progress pair: written by the exchange and the transport, polled by progress windows.
// The position counts 0..100; kPBusy (any position below 0) says the work cannot tell how far it
// is, and the windows show a busy gauge.
QELV_PARAMSTORE_EXPORT extern std::atomic<int> giPCurrentPos;
QELV_PARAMSTORE_EXPORT extern SharedText gsPCurrentMsg;
inline constexpr int kPBusy = -1;

QELV_PARAMSTORE_EXPORT extern std::atomic<TSBBUpdate *> gpSBBUpdate;
// The record gpSBBUpdate points to is shared by the GUI thread and the exchange's worker: its
// fields are read and written, and the record installed or freed, only while this lock is held.
// Hold it for the record alone, never across a database call.
QELV_PARAMSTORE_EXPORT std::unique_lock<std::mutex> lockSBBUpdate();

// One coded message: its text (with "%s" places), its likely cause and its remedy.
struct TErrorMsg
{
    long code = 0;
    std::string text;
    std::string reason;
    std::string solution;
};

// The coded message list. Every package adds the codes of its own messages; the list answers
// nothing while it is released (FreeErrMsgList) until it is loaded again.
class QELV_PARAMSTORE_EXPORT TErrorMsgList
{
public:
    TErrorMsgList() = default;
    TErrorMsgList(const TErrorMsgList &) = delete;
    TErrorMsgList &operator=(const TErrorMsgList &) = delete;

    // Adds a message or replaces the one of its code.
    void set(TErrorMsg msg);
    // The message of a code; none for an unknown code or while the list is released.
    std::optional<TErrorMsg> find(long code) const;
    // How many messages answer (0 while released).
    std::size_t count() const;
    bool loaded() const;
    void setLoaded(bool loaded);

private:
    mutable std::mutex m_mutex;
    std::map<long, TErrorMsg> m_messages;
    bool m_loaded = true;
};

// The list of the sub-application's coded messages.
QELV_PARAMSTORE_EXPORT extern TErrorMsgList &glsErrorMsg;

// The text of a code with its "%s" places filled, in order, from params split at sep; an
// unknown code gives a text naming the code.
QELV_PARAMSTORE_EXPORT std::string GetLastErrMsg(long code, std::string_view params = {},
                                                 char sep = '\x01');
// As above, and the message's cause (reason) and text (text, the result of the first form);
// answers the remedy. For an unknown code the cause and the remedy are empty.
QELV_PARAMSTORE_EXPORT std::string GetLastErrMsg(long code, std::string_view params,
                                                 std::string &reason, std::string &text,
                                                 char sep = '\x01');
// Adds or replaces a message (callers add the codes of their own packages).
QELV_PARAMSTORE_EXPORT void setErrorMessage(long code, std::string text, std::string reason = {},
                                            std::string solution = {});

// The message list is built in and loaded when the library loads. InitErrorMsgList loads it
// again after FreeErrMsgList and answers true (msg is left as it is: the texts cannot be
// missing); after FreeErrMsgList every code reads as undefined.
QELV_PARAMSTORE_EXPORT bool InitErrorMsgList(std::string &msg);
QELV_PARAMSTORE_EXPORT void FreeErrMsgList();

} // namespace qelv::paramstore
