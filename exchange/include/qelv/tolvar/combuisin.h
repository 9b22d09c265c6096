#pragma once

// The exchange object: the context of one exchange with the bureau's server for one business
// code. It builds the transport configuration, creates the transport component by its ProgID,
// owns the work folder and the lists of request and answer files, builds the envelope, posts
// it and reads the answer head. The work of each business code (its request and what its answer
// changes) is an operation of exchange/src/ops, found by code in the operation table.

#include "qelv/core/currency.h"
#include "qelv/core/variant.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/global.h"
#include "qelv/tolvar/xmldoc.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qelv::tolvar {

class THttpClientInvoker;

// Business codes the exchange refers to by name.
enum BusinessCode : int {
    kDownLoadJDZSXX = 6001,
    kDownLoadKJYWRJCXX = 6002,
    kDownLoadGGXX = 6004,
    kUpLoadYhzs = 6011,
    kDownLoadGXLBXX = 6021,
    kUpLoadSBSJ = 6012,
    kUpLoadMultiMonthsSBSJ = 6013,
    kDownLoadFKXX = 6022,
    kDownLoadMultiMonthsFk = 6024,
    kDownLoadCFJDS = 6025,
    kDownLoadZNJ = 6026,
    kUpLoadSKJN = 6027,
};

// What the caller of a declaration upload (6012, 6013) or of the back-entry export runs where
// the declarations are built: first, inside the one transaction in which they are built and
// marked sent (committed before anything is posted), so that what it prepares is what goes. It
// takes the caller's save lock there, held until the mark is committed, and may replace the
// declaration numbers (one, or one per line). False with the reason stops the operation before
// anything is built or marked.
using DeclarationPrepare = std::function<bool(std::string &wysbh, std::string &msg)>;

class TOLVAR_EXPORT TComBuisin
{
public:
    TComBuisin(int code, std::string wysbh);
    // An exchange object that only builds files: no transport configuration and no transport
    // component (TestConnected answers false, nothing can be posted); its temporary folder and
    // working query are ready.
    struct BuildOnly
    {};
    TComBuisin(int code, std::string wysbh, BuildOnly);
    ~TComBuisin();
    TComBuisin(const TComBuisin &) = delete;
    TComBuisin &operator=(const TComBuisin &) = delete;

    int errorId() const { return m_errorId; }
    void setErrorId(int id) { m_errorId = id; }
    int businessCode() const { return m_code; }
    const std::string &wysbh() const { return m_wysbh; }
    const std::string &configXml() const { return m_configXml; }
    const std::string &requestText() const { return m_requestText; }
    const std::string &responseText() const { return m_responseText; }
    void setResponseText(std::string text) { m_responseText = std::move(text); }
    int answerActionCode() const { return m_answerActionCode; }
    // The last answer's head was read and came from the agent that asked (PhraseHttpResponse);
    // false for an answer without a readable head or from another sender.
    bool answerHeadRead() const { return m_answerHeadRead; }
    // The last answer's action code is one of the bureau's error codes (8001, 9001, 9002, 9999).
    bool answerIsError() const;
    const std::string &qqid() const { return m_qqid; }
    void setQqid(std::string qqid) { m_qqid = std::move(qqid); }
    // Folder of request and answer files, ending in '/'.
    const std::string &tempDir() const { return m_tempDir; }
    std::vector<std::string> &headAttrs() { return m_headAttrs; }
    std::vector<std::string> &sendList() { return m_sendList; }
    std::vector<std::string> &receivedList() { return m_receivedList; }
    // The working query the exchange's statements may share.
    tabula::Query &query() { return *m_query; }

    // Runs the operation the operation table gives the business code. False for a code it does
    // not handle, with msg unchanged.
    bool run(std::string &msg);

    // The caller's preparation of the declarations (see DeclarationPrepare); none by default.
    void setPrepare(DeclarationPrepare prepare) { m_prepare = std::move(prepare); }
    // Runs it on the declaration numbers, which it may replace; true without one.
    bool prepareDeclarations(std::string &msg);

    bool TestConnected(const std::string &url);
    void cancel();
    // Clears the update flag of this exchange's declaration in the three taxpayer tables.
    bool Update_GXBZ(std::string &msg);
    static std::string ResponseStr(const qelv::Variant &response);
    static std::string EndMsg(const std::string &msg);
    static std::string WaitMsg(const std::string &prefix, int &counter);

    // Transport configuration.
    bool BuildCOMCfgXML();
    void WriteNetParamToGSIni();
    static std::string FormatServerIP(const std::string &address);

    // The request: head attributes, request files and the envelope.
    std::string RequestFileName() const;
    void BuildXMLAttrNode(XmlElement &node) const;
    // The head most requests carry: the agent's id, name, registration number and accounting
    // month, then dateAttr ("NAME=value"), the file type WJLX and the file version.
    void setRequestHead(const std::string &dateAttr, const std::string &wjlx);
    // Saves a request document into the temporary folder under a request file name and makes
    // the send list hold exactly that name.
    bool saveRequestFile(const XmlElement &root, std::string &msg);
    // The end of a request made of one document: saveRequestFile, then the envelope.
    bool prepareRequest(const XmlElement &root, std::string &msg);
    // Adds a file written into the temporary folder to the send list; it goes when the exchange
    // ends.
    void addSendFile(const std::string &name);
    void BuildHttpRequest();

    // Posts the envelope. False with the message id in code when the transport failed (a call
    // that threw or was refused gives the transport's "post failed" id); otherwise the answer
    // is the response text.
    bool postRequest(int &code);

    // The answer.
    bool PhraseHttpResponse(bool &serverResult, std::string &msg, bool resetOnError);
    bool PhraseSBHeadFile(bool &serverResult, std::string &msg);
    // What the answer head says, read by PhraseHttpResponse: refused (msg says why; the bureau's
    // result under one of its error codes is a refusal with its text), the bureau's result text
    // alone under another code (in msg; nothing to apply), or an answer to apply.
    enum class Answer { Refused, BureauResult, ToApply };
    Answer readAnswer(std::string &msg, bool resetOnError = false);
    // A file of the temporary folder; ok is false when it cannot be read.
    std::string readTempFile(const std::string &name, bool &ok) const;
    // Routes the received answer files to their kinds' handlers; join collects every handler's
    // report, otherwise msg holds the last one.
    bool routeAnswerFiles(std::string &msg, bool join);

    // Declaration files: names, the head of document files and the builders of the file types
    // a month's declaration sends (1 agent, 2 taxpayers, 3 withholding report, 20 foreign
    // persons). Each leaves its file in the temporary folder and appends its name to the send
    // list; False with the reason in msg.
    std::string SBFileName(int fileType);
    void BuildSBWJHead(const std::string &wjlx, XmlElement &node, const std::string &wysbh = {},
                       const std::string &czytfse = {}, const std::string &clientVersion = {},
                       const std::string &sblx = {}, const std::string &sbcs = {});
    bool BuildSBWJ_Kjywrxxb_New(std::string &msg);
    bool BuildSBWJ_Nsrxxb_New(const std::string &wysbh, std::string &msg);
    bool BuildSBWJ_Kjsdsbgb_New(const std::string &wysbh, std::string &msg);
    bool BuildSBWJ_Wjryjbxx_New(const std::string &wysbh, std::string &msg);

    // Older declaration files, all written through the document object: one per income detail
    // table (no rows: no file), and the older agent (1), taxpayer (2) and withholding-report (3)
    // files. Same contract as the builders above.
    bool BuildSBWJ_Zcgzxj(const std::string &wysbh, std::string &msg);
    bool BuildSBWJ_Wjrygx(const std::string &wysbh, std::string &msg);
    bool BuildSBWJ_Wzsgrsyjj(const std::string &wysbh, std::string &msg);
    bool BuildSBWJ_Qnycxjj(const std::string &wysbh, std::string &msg);
    bool BuildSBWJ_Bfgz(const std::string &wysbh, std::string &msg);
    bool BuildSBWJ_Ntycxbc(const std::string &wysbh, std::string &msg);
    bool BuildSBWJ_Jcldhtycxbc(const std::string &wysbh, std::string &msg);
    bool BuildSBWJ_Tshyxj(const std::string &wysbh, std::string &msg);
    bool BuildSBWJ_Fgzxjsd(const std::string &wysbh, std::string &msg);
    bool BuildSBWJ_Gpqqxqsr(const std::string &wysbh, std::string &msg);
    bool BuildSBWJ_Kjywrxxb(std::string &msg);
    bool BuildSBWJ_Nsrxxb(const std::string &wysbh, std::string &msg);
    bool BuildSBWJ_Kjsdsbgb(const std::string &wysbh, std::string &msg);

    // The sent mark of this exchange's declaration in sbzb and sbfb.
    // Marks it sent (sbbz 1, sbzt 1) or unsent (0, 0) as one unit, sbfk 0; slxh is the bureau's
    // receipt number when sent, cleared when unsent.
    bool setSentMark(bool sent, const std::string &receipt = {});
    // Marks it sent with now as its sending time (sbfs 0, sbsj), as one unit; the sending time
    // it had is kept for undoSend.
    bool markSentNow();
    // A send the bureau did not take: unsent again (setSentMark(false)) with the sending time it
    // had before markSentNow, as one unit.
    bool undoSend();
    // undoSend, its result not looked at.
    void UpdateSbbz();
    void UpdateSbfb(const std::string &wysbh, int value);

    // Declaration feedback files and the other answer file kinds the feedback routes to
    // (deduction feedback, penalty information; foreign-person changes go to ImportWJNSR of
    // wjgx.h).
    bool DealWithSBFKWJ(const std::string &fileName, const std::string &xmlText,
                        const std::string &ffyf, std::string &msg);
    bool CheckFkLxCs(const std::string &kjywrbm, const std::string &wysbh, int sblx, int sbcs);
    bool IsSBFKCG(const std::string &kjywrbm, const std::string &wysbh);
    bool DealWithKKFKWJ(const std::string &fileName, const std::string &xmlText,
                        const std::string &ffyf, std::string &msg);
    bool DealWithXZCFWJ(const std::string &fileName, const std::string &xmlText,
                        const std::string &ffyf, std::string &msg);

    // Deduction feedback. ParseKkfkXX: the bureau's text per month, one report line each.
    // ParseKkfkSkje: the month list, one line "yyyymm=ykkhj|ykje" per YKKHJ element (an empty
    // amount reads "0"), and the two amounts of month sdyf (0 when the month is not listed or an
    // amount is not a number). UpdateSBFBKKXX: the month list's amounts into the declaration's
    // sbfb months, a month whose amounts are not numbers skipped and logged; false with the
    // reason in msg when a statement fails (month is not used).
    static std::string ParseKkfkXX(const std::string &xmlText);
    static bool ParseKkfkSkje(const std::string &xmlText, const std::string &sdyf, Currency &ynse,
                              Currency &sjse, std::vector<std::string> &list);
    bool UpdateSBFBKKXX(const std::string &month, const std::string &wysbh,
                        const std::vector<std::string> &list, std::string &msg);

    // Payment details (JKMXXX). SaveJKMX: the payment rows of the deduction feedback file
    // fileName in the temporary folder (xmlText and ffyf are not used). GetJkqx: the payment
    // deadline in the stored declaration feedback; empty when there is none. UpdateJKMXXX:
    // removes a declaration's payment details and, for declaration type 0, its penalty
    // documents; false when a statement fails.
    bool SaveJKMX(const std::string &fileName, const std::string &xmlText, const std::string &ffyf,
                  std::string &msg);
    std::string GetJkqx(const std::string &kjywrbm, const std::string &wysbh);
    bool UpdateJKMXXX(const std::string &wysbh, int sblx);

private:
    void prepareWork();
    void removeWorkFiles();
    // Stores an answer file as the declaration's feedback row of kind fklb in fkb (inserted, or
    // its file, time, operator and mark replaced); appends the failure text to msg.
    bool storeFeedbackFile(int fklb, const std::string &fileName, const std::string &ffyf,
                           int fkclbz, const tabula::Values &amounts, std::string &msg);

    std::unique_ptr<THttpClientInvoker> m_invoker;
    std::string m_configXml;
    int m_errorId = 0;
    std::string m_requestText;
    std::string m_responseText;
    std::unique_ptr<tabula::Query> m_query;
    std::vector<std::string> m_headAttrs;
    std::vector<std::string> m_sendList;
    std::vector<std::string> m_receivedList;
    int m_code = 0;
    int m_answerActionCode = 9999;
    bool m_answerHeadRead = false;
    std::string m_tempDir;
    std::string m_wysbh;
    std::string m_qqid;
    std::string m_sender;
    DeclarationPrepare m_prepare;
    // sbfs and sbsj of the declaration before markSentNow wrote its own.
    struct SendingTime
    {
        Variant sbfs, sbsj;
    };
    std::optional<SendingTime> m_sendingBefore;
    // Request and answer files this exchange wrote; removed when it ends.
    std::vector<std::string> m_workFiles;
};

// The exchange entry in C++ form: runs business code with its parameter, answers the result and
// the text in msg. Never throws. prepare, for the declaration uploads, as DeclarationPrepare says.
TOLVAR_EXPORT bool wirelane(int code, std::string &msg, const std::string &param,
                            const DeclarationPrepare &prepare = {});
TOLVAR_EXPORT bool TestConnected(const std::string &url);

} // namespace qelv::tolvar

// The exported entry. msg is in and out: *msg may be null or a text from WirelaneFreeText's
// allocator; it is replaced by the result text, which the caller frees with WirelaneFreeText.
extern "C" {
TOLVAR_EXPORT bool Wirelane(int code, char **msg, const char *param);
TOLVAR_EXPORT void WirelaneFreeText(char *text);
TOLVAR_EXPORT bool TestConnected(const char *url);
TOLVAR_EXPORT void DownLoadFile(const char *url, char **content);
}
