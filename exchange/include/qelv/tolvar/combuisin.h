#pragma once

// The exchange object: one exchange with the bureau's server for one business code. It builds
// the transport configuration, creates the transport component by its ProgID, builds request
// files and the envelope, posts through the transport, parses the answer and applies it to the
// local database inside one transaction.

#include "qelv/core/variant.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/global.h"
#include "qelv/tolvar/xmldoc.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qelv::tolvar {

class THttpClientInvoker;

// Business codes handled by this package's first operations.
enum BusinessCode : int {
    kDownLoadJDZSXX = 6001,
    kDownLoadKJYWRJCXX = 6002,
    kDownLoadGGXX = 6004,
    kUpLoadYhzs = 6011,
    kDownLoadGXLBXX = 6021,
    kUpLoadSBSJ = 6012,
    kDownLoadFKXX = 6022,
};

class TOLVAR_EXPORT TComBuisin
{
public:
    TComBuisin(int code, std::string wysbh);
    ~TComBuisin();
    TComBuisin(const TComBuisin &) = delete;
    TComBuisin &operator=(const TComBuisin &) = delete;

    int errorId() const { return m_errorId; }
    int businessCode() const { return m_code; }
    const std::string &wysbh() const { return m_wysbh; }
    const std::string &configXml() const { return m_configXml; }
    const std::string &requestText() const { return m_requestText; }
    const std::string &responseText() const { return m_responseText; }
    void setResponseText(std::string text) { m_responseText = std::move(text); }
    int answerActionCode() const { return m_answerActionCode; }
    const std::string &qqid() const { return m_qqid; }
    // Folder of request and answer files, ending in '/'.
    const std::string &tempDir() const { return m_tempDir; }
    std::vector<std::string> &headAttrs() { return m_headAttrs; }
    std::vector<std::string> &sendList() { return m_sendList; }
    std::vector<std::string> &receivedList() { return m_receivedList; }

    // Runs the operation of the business code. False for a code it does not handle, with msg
    // unchanged.
    bool run(std::string &msg);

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

    // Envelope and answer.
    std::string RequestFileName() const;
    void BuildXMLAttrNode(XmlElement &node) const;
    // Saves a request document into the temporary folder under a request file name and makes
    // the send list hold exactly that name.
    bool saveRequestFile(const XmlElement &root, std::string &msg);
    void BuildHttpRequest();
    bool PhraseHttpResponse(bool &serverResult, std::string &msg, bool resetOnError);
    bool PhraseSBHeadFile(bool &serverResult, std::string &msg);

    // Operations.
    bool DownLoadGGXX(std::string &msg);
    bool BuildGgxxQQ(std::string &msg);
    bool DealWithGGFKXX(std::string &msg);
    bool DownLoadJDZSXX(std::string &msg);
    bool BuildHqjdzsQQ();
    bool DealWithJDZSFKXX(std::string &msg);
    bool UpLoadYhzs(std::string &msg);
    bool BuildScyhzsQQ(std::string &msg);
    bool DealWithScyhzsFKXX(std::string &msg);
    bool DownLoadGXLBXX(std::string &msg);
    bool BuildXzGxlbxxQQ(std::string &msg);
    bool BuildPzxxxQQ(XmlElement &node, const std::string &typeId, std::string &msg);
    bool DealWithGXLBFKXX(std::string &msg);
    bool GetPzx(const std::string &typeId, const std::string &listXml, std::string &md5,
                qelv::DateTime &time, std::string &msg);
    bool DownLoadKJYWRJCXX(std::string &msg);
    bool BuildXzkjywrjcxxQQ(std::string &msg);
    bool DealWithKjywrFKXX(std::string &msg);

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

    // Declaration upload (6012) and the declaration state.
    bool UpLoadSBSJ(std::string &msg);
    bool BuildSBQQ(std::string &msg);
    void UpdateSbbz();
    void UpdateSbfb(const std::string &wysbh, int value);

    // Declaration feedback (6022) and the answer to the upload.
    bool DownLoadFKXX(std::string &msg);
    bool BuildHQFKQQ(std::string &msg);
    bool DealWithHQFKXX(std::string &msg);
    bool DealWithSBFKXX(std::string &msg);
    bool DealWithSBFKWJ(const std::string &fileName, const std::string &xmlText,
                        const std::string &ffyf, std::string &msg);
    bool CheckFkLxCs(const std::string &kjywrbm, const std::string &wysbh, int sblx, int sbcs);
    bool IsSBFKCG(const std::string &kjywrbm, const std::string &wysbh);
    // Handlers of the other answer file kinds the feedback routes to (deduction feedback,
    // penalty information, foreign-person changes).
    bool DealWithKKFKWJ(const std::string &fileName, const std::string &xmlText,
                        const std::string &ffyf, std::string &msg);
    bool DealWithXZCFWJ(const std::string &fileName, const std::string &xmlText,
                        const std::string &ffyf, std::string &msg);
    bool ImportWJNSR(const std::string &file, std::string &msg);

    // The texts of one operation's frame.
    struct FrameTexts
    {
        std::string preparing, prepFailed, prepFailedPrefix, prepared, postFailedPrefix, processing,
            done, donePrefix, procFailed, procFailedPrefix;
        int prepFailedPos = 100; // progress position when the request could not be prepared
    };

private:
    bool postRequest(int &code);
    bool runFrame(const FrameTexts &t, std::string &msg,
                  const std::function<bool(std::string &)> &build,
                  const std::function<bool(std::string &)> &handle,
                  const std::function<void()> &afterCommit = {}, bool prepReplacesMsg = false);
    std::string readTempFile(const std::string &name, bool &ok) const;
    // Routes the received answer files to their kinds' handlers; join collects every handler's
    // report, otherwise msg holds the last one.
    bool routeAnswerFiles(std::string &msg, bool join);
    void removeWorkFiles();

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
    std::string m_tempDir;
    std::string m_wysbh;
    std::string m_qqid;
    std::string m_sender;
    // Request and answer files this exchange wrote; removed when it ends.
    std::vector<std::string> m_workFiles;
    // Values of the agent download handed to ParamStore once its transaction committed.
    std::string m_guideZgswjg, m_guideSwdjzh;
    bool m_hasGuides = false;
};

// The exchange entry in C++ form: runs business code with its parameter, answers the result and
// the text in msg. Never throws.
TOLVAR_EXPORT bool wirelane(int code, std::string &msg, const std::string &param);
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
