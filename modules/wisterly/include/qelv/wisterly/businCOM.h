#pragma once

// The start-up exchange: after a connection test of the bureau's server, one progress window
// "数据通讯" runs, one task after another on its worker thread, the download of the update list
// (6021) and of the agent's data (6002) unless the agent was registered at this start, and, when
// the user configuration asks for it ([RunParameter] GetFKAtStartup "1"), one feedback download
// (6022) per declaration of the accounting month whose deduction feedback is still open. The
// texts the exchange answered are shown together in the result window "数据通讯结果信息".
//
// The object owns its lists, its task list and its tasks. Its task methods run on the progress
// window's worker thread, one at a time; Run itself is called on the GUI thread and never fails
// the start-up.

#include "qelv/wisterly/wisterlyexport.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qelv::tolvar::f_ProgressUnit {
class TTask;
class TTaskList;
} // namespace qelv::tolvar::f_ProgressUnit

namespace qelv::wisterly {

class QELV_WISTERLY_EXPORT TBCOM
{
public:
    static constexpr const char *kCaption = "数据通讯";
    static constexpr const char *kResultCaption = "数据通讯结果信息";
    static constexpr const char *kUpdateListTask = "下载更新列表信息";
    static constexpr const char *kAgentDataTask = "下载扣缴义务人信息";
    static constexpr const char *kFeedbackTask = "获取反馈信息";
    // Before the text of a fault that stopped the exchange.
    static constexpr const char *kFaultPrefix = "与税务局端服务器通讯时出错：";

    explicit TBCOM(bool newAgent);
    ~TBCOM();
    TBCOM(const TBCOM &) = delete;
    TBCOM &operator=(const TBCOM &) = delete;

    // Never fails the start-up: a fault inside is logged and shown in the result window with
    // the texts the tasks answered so far.
    void Run();

    // The task methods.
    void DownloadUpdateList();
    void DownloadAgentData();
    void DownloadFeedback();
    // Adds one feedback task per declaration number.
    void AddFeedbackTasks();
    // Fills the declaration numbers (sbbz 1, sbyf the accounting month, kkfk 0 or 2, in the
    // order of the result set); false, with the text of 1005020 among the results, when the
    // query fails.
    bool LoadUnsettledDeclarations();

    std::vector<std::string> ResultTexts() const;
    const std::vector<std::string> &Declarations() const { return m_declarations; }
    tolvar::f_ProgressUnit::TTaskList &TaskList() { return *m_tasks; }
    bool NewAgent() const { return m_newAgent; }

private:
    void exchangeAll();
    void addTask(const char *caption, void (TBCOM::*method)());
    void addResult(std::string text);

    mutable std::mutex m_mutex;
    std::vector<std::string> m_results;
    std::vector<std::string> m_declarations;
    std::unique_ptr<tolvar::f_ProgressUnit::TTaskList> m_tasks;
    std::vector<std::unique_ptr<tolvar::f_ProgressUnit::TTask>> m_ownedTasks;
    std::size_t m_nextFeedback = 0;
    bool m_newAgent;
    bool m_splashOpen = false;
    // Status-bar text after a successful agent download, made on the GUI thread before the run.
    std::string m_statusText;
};

} // namespace qelv::wisterly
