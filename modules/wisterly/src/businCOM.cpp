/*
 * Runs the start-up exchange with the tax server as a list of tasks. exchangeAll shows a splash
 * while checking the connection. If connected, it queues the update-list and agent-data downloads,
 * which a new agent skips. When the user setting GetFKAtStartup is "1", it also queues one
 * feedback download per unsettled declaration of the accounting month, then hands the list to
 * runTasks. Each task appends its message to m_results under m_mutex, and the joined messages are
 * shown at the end. If anything throws, Run shows them together with the fault text.
 */
#include "qelv/wisterly/businCOM.h"

#include "qelv/core/datavo.h"
#include "qelv/core/gbk.h"
#include "qelv/core/guard.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/switchyard/switchyard.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvarui/progressunit.h"
#include "qelv/wisterly/startupservices.h"

namespace qelv::wisterly {

namespace ps = qelv::paramstore;
namespace sy = qelv::switchyard;
using tolvar::f_ProgressUnit::TTask;
using tolvar::f_ProgressUnit::TTaskList;

namespace {

// Exchange codes passed to StartUpServices::exchange for the three kinds of task.
constexpr int kUpdateList = 6021;
constexpr int kAgentData = 6002;
constexpr int kFeedback = 6022;

// The status-bar text of the current company: the configured prefix, "[" tax number "]", name.
std::string companyStatusText()
{
    std::string prefix;
    sy::GetSysConfigParam("StatusBar", "CompanyStatusPromt", "", prefix);
    const TDataVO *company = sy::GetCompanyInfoVO();
    const auto value = [company](const char *key) {
        return company ? company->getStringParameter(key, "") : std::string();
    };
    // With no company both values are empty, giving the prefix followed by "[]".
    return prefix + "[" + value("QYSBH") + "]" + value("QYMC");
}

} // namespace

TBCOM::TBCOM(bool newAgent)
    : m_tasks(std::make_unique<TTaskList>(kCaption, false, true, false))
    , m_newAgent(newAgent)
{}

TBCOM::~TBCOM() = default;

void TBCOM::addTask(const char *caption, void (TBCOM::*method)())
{
    // The task is owned here and the list holds only a reference, so m_ownedTasks must outlive the
    // list's use of it. The lambda captures this, so the TBCOM must outlive the run.
    m_ownedTasks.push_back(std::make_unique<TTask>(caption, [this, method] { (this->*method)(); }));
    m_tasks->AddTask(*m_ownedTasks.back());
}

void TBCOM::addResult(std::string text)
{
    std::lock_guard lock(m_mutex);
    m_results.push_back(std::move(text));
}

std::vector<std::string> TBCOM::ResultTexts() const
{
    std::lock_guard lock(m_mutex);
    return m_results;
}

void TBCOM::Run()
{
    const char *what = nullptr;
    std::string detail;
    try {
        exchangeAll();
        return;
    } catch (const std::exception &e) {
        detail = e.what();
        // detail keeps the text so that what stays valid after the handler ends.
        what = detail.c_str();
    } catch (...) {
        what = "未知错误";
    }
    // The start goes on: the fault is logged and shown with whatever the tasks answered.
    const StartUpServices &s = startUpServices();
    const std::string text = std::string(kFaultPrefix) + what;
    guarded(
        "TBCOM::Run (fault)",
        [&] {
            // m_splashOpen is true only while netStatus runs, so a throw from it leaves the splash
            // for this handler to close.
            if (m_splashOpen) {
                m_splashOpen = false;
                s.closeSplash();
            }
            s.log(text);
            addResult(text);
            std::string joined;
            for (const std::string &t : ResultTexts())
                joined += t + "\n";
            s.showResult(text::trim(joined), kResultCaption);
        },
        NoticeKind::Logged);
}

void TBCOM::exchangeAll()
{
    const StartUpServices &s = startUpServices();
    s.splash("正在与税务局端服务器进行通讯...");
    m_splashOpen = true;
    const bool connected = s.netStatus();
    m_splashOpen = false;
    s.closeSplash();
    if (!connected)
        return;

    // The list is cleared before the tasks it refers to are destroyed, so it never holds a
    // reference to a freed task.
    m_tasks->ClearTask();
    m_ownedTasks.clear();
    m_statusText = companyStatusText();
    if (!m_newAgent) {
        addTask(kUpdateListTask, &TBCOM::DownloadUpdateList);
        addTask(kAgentDataTask, &TBCOM::DownloadAgentData);
    }
    std::string atStartup;
    sy::GetUserConfigParam("RunParameter", "GetFKAtStartup", "0", atStartup);
    if (atStartup == "1")
        AddFeedbackTasks();

    s.runTasks(*m_tasks);

    std::string joined;
    for (const std::string &text : ResultTexts())
        joined += text + "\n";
    joined = text::trim(joined);
    if (!joined.empty())
        s.showResult(joined, kResultCaption);
}

void TBCOM::DownloadUpdateList()
{
    std::string msg;
    startUpServices().exchange(kUpdateList, msg, "");
    addResult(msg);
}

void TBCOM::DownloadAgentData()
{
    std::string msg;
    const bool ok = startUpServices().exchange(kAgentData, msg, "");
    addResult(msg);
    // The status bar shows the company only after the agent data came through.
    if (ok)
        sy::SetFrameStatusBar(1, m_statusText);
}

void TBCOM::DownloadFeedback()
{
    std::string wysbh;
    {
        std::lock_guard lock(m_mutex);
        if (m_nextFeedback >= m_declarations.size())
            return;
        // Every feedback task is the same, and the shared cursor hands each its own declaration.
        // Three declarations give three tasks, which take indexes 0, 1 and 2; a task that finds
        // none left does nothing.
        wysbh = m_declarations[m_nextFeedback++];
    }
    std::string msg;
    startUpServices().exchange(kFeedback, msg, wysbh);
    addResult(msg);
}

void TBCOM::AddFeedbackTasks()
{
    {
        std::lock_guard lock(m_mutex);
        m_declarations.clear();
        m_nextFeedback = 0;
    }
    // On failure the catalogue message is already among the results and no feedback task is added.
    if (!LoadUnsettledDeclarations())
        return;
    for (std::size_t i = 0; i < m_declarations.size(); ++i)
        addTask(kFeedbackTask, &TBCOM::DownloadFeedback);
}

bool TBCOM::LoadUnsettledDeclarations()
{
    // The lock covers the query as well, and m_results is pushed directly because the lock is
    // already held.
    std::lock_guard lock(m_mutex);
    m_declarations.clear();
    tabula::Query q;
    if (!tabula::ExecADOQuery("SELECT wysbh FROM sbzb WHERE kjywrbm = ? AND sbbz = ? AND sbyf = ? "
                              "AND kkfk IN (?, ?)",
                              q, true,
                              {ps::gsCurrentEnterpriseId.get(), 1, ps::gsAccountantYM.get(), 0,
                               2})) {
        m_results.push_back(ps::GetLastErrMsg(1005020));
        return false;
    }
    for (; !q.eof(); q.next())
        m_declarations.push_back(q.field("wysbh").toString());
    return true;
}

} // namespace qelv::wisterly
