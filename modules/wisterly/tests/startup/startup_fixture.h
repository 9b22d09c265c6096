/*
 * Sets up the withholding sub-application as the start-up code expects to find it. StartUpFixture
 * creates a folder under the database's temporary directory, writes three ini files and inserts
 * the agent and formula rows. It then fills the shell bags and points keystone::shellState,
 * paramstore::gpSBBUpdate and the host services at its own members. Finally it swaps Recorder's
 * start-up services in and keeps the ones it replaced. The destructor reinstalls those and nulls
 * every shell pointer, so a fixture must stay at one address while alive. StatusBar and Recorder
 * gather what the start-up shows, asks and calls, for the tests to compare in order.
 */
#pragma once

// The withholding sub-application entered as the shell enters it, for the start-up tests: its
// folder with the exchange configuration and the user and system configuration files, the shell's
// bags (company, operator, main data, configuration), its registry record, a declaration database
// (page_fixture.h) holding the agent and its tax formulas, and start-up services that record what
// the operator is shown and asked, run the progress window's tasks in order on the calling thread
// and answer the exchange from a table.

#include "../page_fixture.h"

#include "qelv/core/datavo.h"
#include "qelv/core/globalunit.h"
#include "qelv/core/inifile.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/framemessages.h"
#include "qelv/keystone/sysconfig.h"
#include "qelv/platform/messagebus.h"
#include "qelv/tolvar/host.h"
#include "qelv/tolvarui/progressunit.h"
#include "qelv/tolvarui/status.h"
#include "qelv/wisterly/startupservices.h"

#include <QApplication>
#include <QThread>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

namespace qelv::wisterly::test {

namespace fs = std::filesystem;

inline constexpr const char *kCompanyId = "C0001";
inline constexpr const char *kTaxNumber = "91110108MA0000001X";
inline constexpr const char *kCompanyName = "北京示例科技有限公司";
// Serves twice: as the CompanyStatusPromt entry in the system configuration, and inside the status
// text the tests expect, "1|" + prefix + "[" + tax number + "]" + company name.
inline constexpr const char *kStatusPrefix = "当前企业：";

// The shell's main window as far as status-bar texts go.
class StatusBar
{
public:
    StatusBar()
    {
        // Only copy-data messages carrying FM_STATUSTEXT are kept; every message, kept or not, is
        // answered with 0.
        m_handle = platform::MessageBus::instance()
                       .registerReceiver(keystone::kMainFrameClass,
                                         [this](platform::WindowHandle,
                                                const platform::WindowMessage &m) {
                                             if (m.id == platform::kWmCopyData &&
                                                 m.copyData->code == keystone::FM_STATUSTEXT) {
                                                 // The receiver and texts() share m_texts under
                                                 // m_mutex, so a read made while a message arrives
                                                 // sees whole entries only.
                                                 std::lock_guard lock(m_mutex);
                                                 m_texts.push_back(m.copyData->text());
                                             }
                                             return std::int64_t(0);
                                         });
    }
    // Unregistering stops the bus from calling the lambda, which holds this, once the object is
    // gone; a StatusBar must exist before the start-up sends its text.
    ~StatusBar() { platform::MessageBus::instance().unregisterReceiver(m_handle); }
    std::vector<std::string> texts() const
    {
        // Returns a copy taken under the lock, not a reference that later messages could change.
        std::lock_guard lock(m_mutex);
        return m_texts;
    }

private:
    platform::WindowHandle m_handle;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_texts;
};

// What the start-up showed, asked and called, in order.
struct Recorder
{
    std::vector<std::string> events; // "info:...", "warning:...", "error:...", "ask:...",
                                     // "splash:...", "close"
    std::deque<bool> answers;        // confirmation answers; yes when it runs dry
    std::vector<std::string> logs;
    std::vector<std::string> calls; // exchange: "6021", "6022:<wysbh>"
    // Code to (success, message); a code with no entry answers success with the text "<code>完成",
    // e.g. 6021 gives "6021完成".
    std::map<int, std::pair<bool, std::string>> replies;
    bool connected = false;
    int netTests = 0;
    std::vector<std::string> taskCaptions;
    std::vector<std::pair<std::string, std::string>> results; // text, caption
    std::function<bool(std::string &)> openWindow;
    // Runs each time the status window closes: a test changes the database between steps.
    std::function<void()> onClose;
    // Whether the last status step's work ran off the window's thread.
    bool stepOffWindowThread = false;
    // Only exchange takes this lock.
    std::mutex mutex;

    // rfind at position 0 is a prefix test that includes the colon: of("error") turns "error:x"
    // into "x" but skips "errors:x".
    std::vector<std::string> of(const std::string &kind) const
    {
        std::vector<std::string> out;
        for (const auto &e : events)
            if (e.rfind(kind + ":", 0) == 0)
                out.push_back(e.substr(kind.size() + 1));
        return out;
    }

    // Every lambda captures this, so the Recorder must outlive the installed services; the
    // fixture's destructor swaps them out before the Recorder is destroyed.
    StartUpServices services()
    {
        StartUpServices s;
        s.info = [this](const std::string &t) { events.push_back("info:" + t); };
        s.warning = [this](const std::string &t) { events.push_back("warning:" + t); };
        s.error = [this](const std::string &t) { events.push_back("error:" + t); };
        s.confirm = [this](const std::string &t) {
            events.push_back("ask:" + t);
            if (answers.empty())
                return true;
            const bool a = answers.front();
            answers.pop_front();
            return a;
        };
        s.splash = [this](const std::string &t) { events.push_back("splash:" + t); };
        s.closeSplash = [this] {
            events.push_back("close");
            if (onClose)
                onClose();
        };
        // The real step off the window's thread, recorded as the status window it shows.
        s.statusStep = [this](const std::string &t, const std::function<void()> &work) {
            events.push_back("splash:" + t);
            // Records the window's text and "close" around the work, just as splash and
            // closeSplash do, so event lists read the same either way; the thread check needs the
            // QApplication that main creates.
            tolvar::f_Status::RunWithStatus(t, [&] {
                stepOffWindowThread = QThread::currentThread() != qApp->thread();
                work();
            });
            events.push_back("close");
            if (onClose)
                onClose();
        };
        s.log = [this](const std::string &t) { logs.push_back(t); };
        // With no openWindow set, opening a window fails without being recorded.
        s.openWindow = [this](std::string &msg) { return openWindow ? openWindow(msg) : false; };
        // Each network test is counted, and the answer is the connected flag, which a test may
        // flip between runs.
        s.netStatus = [this] {
            ++netTests;
            return connected;
        };
        s.exchange = [this](int code, std::string &msg, const std::string &param) {
            std::lock_guard lock(mutex);
            // Recorded as "6021" with no parameter, or "6022:W1" with one.
            calls.push_back(std::to_string(code) + (param.empty() ? "" : ":" + param));
            const auto it = replies.find(code);
            if (it == replies.end()) {
                msg = std::to_string(code) + "完成";
                return true;
            }
            msg = it->second.second;
            return it->second.first;
        };
        s.runTasks = [this](tolvar::f_ProgressUnit::TTaskList &list) {
            for (int i = 0; i < list.GetCount(); ++i) {
                // The caption is recorded before the task runs, so a task that throws still leaves
                // its caption behind.
                taskCaptions.push_back(list.GetItem(i).Description());
                list.GetItem(i).Run();
            }
        };
        s.showResult = [this](const std::string &text, const std::string &caption) {
            results.emplace_back(text, caption);
        };
        return s;
    }
};

// The sub-application entered with one registered agent, the tax formulas downloaded, the first
// use confirmed in the current month.
class StartUpFixture
{
public:
    explicit StartUpFixture(Db kind)
        : db(kind)
    {
        // On a failed database, the constructor leaves files, bags and globals untouched; the
        // destructor still resets the globals and installs the default-constructed previous.
        if (!db.ok())
            return;
        root = db.dir.path().toStdString() + "/";
        // This sub-application path is handed to the shell state and to the host services.
        sub = root + "ZEDOV/";
        fs::create_directories(sub + "Temp");
        fs::create_directories(sub + "AppComs/difference");
        writeText(sub + "ZazErozorav.Ini", "[SysConfig]\nBlock=5000\n");
        // FirstYM is set to today's month, which marks the first use as confirmed in the current
        // month.
        writeText(sub + "UserConfig.ini", "[SysConfig]\nFirstYM=" + GetCurrentYM() + "\nPKIType=\n");
        writeText(sub + "SysConfig.ini", "[SysConfig]\nPKIType=0000\n");

        // The agent row is written with sfss "1" by default, and a pzb row with formula type 1002
        // for the same agent.
        agentRow(kAgent, kTaxNumber);
        db.insert("pzb", {{"lxid", "1002"},
                          {"kjywrbm", kAgent},
                          {"gxsj", std::string("2026-06-01 08:00:00")},
                          {"xmlwj", Bytes{"<PZXX><LxID>1002</LxID></PZXX>"}}});

        info.VERSION = "1.0";
        info.SUBAPPCODE = "03";
        company.setStringParameter("QYID", kCompanyId);
        company.setStringParameter("QYSBH", kTaxNumber);
        company.setStringParameter("QYMC", kCompanyName);
        company.setStringParameter("XZQHDM", "110108");
        user.setStringParameter("CZY_DM", "001");
        user.setStringParameter("CZY_MC", "演示操作员");
        sysConfig.setObjectParameter("StatusBar",
                                     new TStringList(
                                         {std::string("CompanyStatusPromt=") + kStatusPrefix}));
        // Feedback at start-up is off by default; tests set "1" or "Y" to turn it on.
        userConfig.setObjectParameter("RunParameter", new TStringList({"GetFKAtStartup=0"}));
        // The shell state keeps raw pointers to members of this fixture; that is why
        // OnEachDatabase holds it through unique_ptr and never moves it.
        auto &s = keystone::shellState();
        s.gsCurSubAppPath = sub;
        s.gsCurSubAppCode = "03";
        s.gsCurSubAppInfo = &info;
        s.gsCurSubAppVo = &subAppBag;
        s.gsCompanyInfoVO = &company;
        s.gsUserInfoVO = &user;
        s.gsMainFrameDataVO = &mainData;
        s.gsSysConfigVO = &sysConfig;
        s.gsUserConfigVO = &userConfig;
        // Tests read record.changed to see which update flags the start-up set.
        paramstore::gpSBBUpdate = &record;
        // The local database type follows the database kind: 4 for MariaDB, 0 for SQLite.
        paramstore::gdtLocalDBType = kind == Db::Maria ? 4 : 0;
        paramstore::giBlock = 5000;
        paramstore::giUseMDclrMode = 0;
        tolvar::HostServices h;
        // Copies sub into the lambda, so the path handed out does not depend on later changes to
        // the member.
        h.curSubAppPath = [s = sub] { return s; };
        h.curSubAppCode = [] { return std::string("03"); };
        h.sysConfigParam = [](const std::string &section, const std::string &key,
                              const std::string &def) {
            return keystone::GetSysConfigParam(section, key, def);
        };
        h.userConfigParam = [](const std::string &section, const std::string &key,
                               const std::string &def) {
            return keystone::GetUserConfigParam(section, key, def);
        };
        tolvar::setHostServices(std::move(h));
        // Keeps the services that were installed before, for the destructor to restore.
        previous = setStartUpServices(recorder.services());
    }
    ~StartUpFixture()
    {
        // The previous services go back first, so nothing calls into the Recorder while the shell
        // pointers are being cleared.
        setStartUpServices(previous);
        tolvar::setHostServices({});
        paramstore::gpSBBUpdate = nullptr;
        auto &s = keystone::shellState();
        s.gsCurSubAppPath.clear();
        s.gsCurSubAppCode.clear();
        s.gsCurSubAppInfo = nullptr;
        s.gsCurSubAppVo = nullptr;
        s.gsCompanyInfoVO = nullptr;
        s.gsUserInfoVO = nullptr;
        s.gsMainFrameDataVO = nullptr;
        s.gsSysConfigVO = nullptr;
        s.gsUserConfigVO = nullptr;
    }

    bool ok() const { return db.ok(); }

    static void writeText(const std::string &file, const std::string &text)
    {
        // Binary mode writes the text byte for byte, with no newline translation.
        std::ofstream(file, std::ios::binary) << text;
    }
    std::string ini(const std::string &file, const char *section, const char *key) const
    {
        IniFile f;
        f.load(sub + file);
        // Returns "<missing>" when the file, section or key is absent.
        return f.readString(section, key, "<missing>");
    }
    void agentRow(const std::string &code, const std::string &number, const char *sfss = "1")
    {
        db.insert("kjywrxxb", {{"kjywrbm", code},
                               {"kjywrmc", std::string(kCompanyName)},
                               {"nsrsbh", number},
                               {"dz", std::string("北京市海淀区示例路8号")},
                               {"yzbm", std::string("100080")},
                               {"hy", std::string("6510")},
                               {"sfss", std::string(sfss)},
                               {"gxbz", 0}});
    }
    // Null until something has stored a QYDSXX bag in the company.
    TDataVO *agentBag() { return company.getObject<TDataVO>("QYDSXX"); }
    int count(const std::string &sql, const conduit::Params &params = {})
    {
        const auto q = db.con->query(sql, params);
        // Returns -1 when the query yields no row; otherwise the first column, e.g. 1 for a
        // count(*) that matched one row.
        return q.eof() ? -1 : static_cast<int>(q.field(0).toInt());
    }

    // Declared first, so db is built before the constructor body uses db.dir and db.insert, and
    // destroyed last, after the shell pointers are cleared.
    PageDb db;
    std::string root, sub;
    keystone::TSubAppInfo info;
    TDataVO subAppBag, company, user, mainData, sysConfig, userConfig;
    paramstore::TSBBUpdate record;
    Recorder recorder;
    StartUpServices previous;
};

// A start-up fixture on the parameter's database; the MariaDB case is skipped without a server.
class OnEachDatabase : public ::testing::TestWithParam<Db>
{
public:
    void SetUp() override
    {
        // The fixture is built before the MariaDB check; ASSERT_TRUE(f->ok()) then fails any
        // remaining case whose database did not open.
        f = std::make_unique<StartUpFixture>(GetParam());
        if (GetParam() == Db::Maria)
            QELV_REQUIRE_MARIADB(*f->db.maria);
        ASSERT_TRUE(f->ok());
    }

    // Tests may reset it in TearDown, so the fixture's globals are restored before the next case
    // begins.
    std::unique_ptr<StartUpFixture> f;
};

} // namespace qelv::wisterly::test
