/*
 * TAppContainer owns the shell's sub-application views and its module set, and container() returns
 * it while one exists. BuildSubAppGroupBar fills the main frame's group bar and routes its clicks
 * to OpenSubAppGroup. That checks the required shell version, locks the group bar and main close,
 * and calls EnterSubApp. EnterSubApp closes open pages, finds or builds the view, opens its
 * database and runs its view module's InitSubApp and ShowFrmView. Only then does it release the
 * previous view and switch the current state, tabs and function runner. Views are cached in
 * m_views with their codes at the same index in m_viewCodes. The destructor tears down in a fixed
 * order, each step guarded.
 */
#include "container.h"

#include "bridge.h"
#include "bulletin.h"
#include "framehost.h"
#include "nettest.h"
#include "registry.h"
#include "shellhelpers.h"
#include "shellstate.h"
#include "subappview.h"

#include "qelv/core/gbk.h"
#include "qelv/core/guard.h"
#include "qelv/keystone/sysconfig.h"
#include "qelv/loginform/session.h"

#include <QApplication>
#include <QThread>

#include <algorithm>
#include <filesystem>

namespace qelv::shell {

namespace {

// Qt keeps the first interface registered for a meta type for the rest of the process and reads
// it whenever another library asks for that type. Sub-application modules are unloaded when they
// are let go, so the types their widgets register through Qt's inline item calls (an item's text
// alignment) are registered here first, from the program, whose data stays mapped.
void registerModuleMetaTypes()
{
    // The static initialiser runs once per process, however many containers are made.
    static const bool registered = [] {
        qRegisterMetaType<Qt::Alignment>();
        return true;
    }();
    (void)registered;
}

// Set by the constructor; the destructor clears it only while it still points at that object.
TAppContainer *g_container = nullptr;

void processEvents()
{
    QCoreApplication::processEvents();
    // Deferred deletes are flushed as well, so widgets scheduled with deleteLater are destroyed
    // before the caller's next step.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Read from the main frame's record; with no record only appPath is set and the module list stays
// empty. m_modules is handed this function itself, not a list.
ModuleSource shellModules()
{
    ModuleSource src;
    src.appPath = state::appPath();
    if (TSubAppInfo *base = state::mainFrameInfo()) {
        src.rootPath = base->ROOTPATH;
        for (const auto &m : base->Modules)
            src.modules.push_back({m->TYPE, m->DLL_NAME, m->ENABLE});
    }
    return src;
}

} // namespace

TAppContainer *container()
{
    return g_container;
}

TAppContainer::TAppContainer()
    : m_modules(shellModules, state::appHandle())
{
    // The shared state is reset and the bags created before the container is published through
    // g_container.
    registerModuleMetaTypes();
    state::reset();
    state::clearSubApps();
    state::createBags();
    g_container = this;
}

TAppContainer::~TAppContainer()
{
    if (g_container == this)
        g_container = nullptr;
    // Each step in its own guard: a failing one does not keep the others from running.
    const auto step = [](const char *where, auto &&f) {
        guarded(where, std::forward<decltype(f)>(f), NoticeKind::Logged);
    };
    step("~TAppContainer (bulletin, PATH)", [this] {
        if (IFrameHost *frame = mainFrame())
            frame->HideMaximizedBulletin();
        // Events are flushed after the maximized bulletin is hidden; the PATH entry is removed
        // only when one was recorded.
        processEvents();
        if (!state::pathEnvironment().empty())
            RemoveFromPathEnvironment(state::pathEnvironment());
    });
    step("~TAppContainer (views)", [this] {
        // Views from the last to the first; each frees its docked forms before its library.
        while (!m_views.empty())
            m_views.pop_back();
        m_viewCodes.clear();
        m_currentView = nullptr;
    });
    step("~TAppContainer (docked forms)", [this] {
        if (IFrameHost *frame = mainFrame())
            closeDockedForms(frame->clientPanel());
    });
    step("~TAppContainer (bulletin window)", [this] {
        // The bulletin module's forms live in the bulletin window: it goes before the module.
        if (IFrameHost *frame = mainFrame()) {
            if (QWidget *bulletin = frame->bulletinWindow(false)) {
                const auto children = bulletin->findChildren<QWidget *>();
                // The walk goes from the end of findChildren's list, and only docked forms are
                // closed and freed.
                for (auto it = children.rbegin(); it != children.rend(); ++it) {
                    if (isDockedForm(*it))
                        CloseAndFreeForm(*it);
                }
            }
            // The window itself is freed only after its forms are gone.
            frame->freeBulletinWindow();
        }
    });
    step("~TAppContainer (registry)", [] {
        state::setCurrent({});
        state::clearSubApps();
    });
    step("~TAppContainer (function runner)", [] { fnd::runbookFree(); });
    step("~TAppContainer (bags)", [] { state::freeBags(); });
    // Runs last and outside any guard, after every step that could still reach module code.
    m_modules.releaseAll();
}

TSubAppView *TAppContainer::FindSubAppView(const std::string &code) const
{
    // A linear scan; the index found in m_viewCodes is the index of the view in m_views.
    for (size_t i = 0; i < m_viewCodes.size(); ++i) {
        if (m_viewCodes[i] == code)
            return m_views[i].get();
    }
    return nullptr;
}

void TAppContainer::freeViews()
{
    m_currentView = nullptr;
    // Pops both vectors together so the index pairing holds; views are destroyed last first.
    while (!m_views.empty()) {
        m_views.pop_back();
        m_viewCodes.pop_back();
    }
}

// Touches every registered sub-application and every one of its functions, setting ENABLE and
// VISIBLE to the same value.
void TAppContainer::SetAllSubAppsEnabled(bool value)
{
    for (TSubAppInfo *info : state::subApps()) {
        info->ENABLE = value;
        info->VISIBLE = value;
        for (auto &f : info->Functions) {
            f->ENABLE = value;
            f->VISIBLE = value;
        }
    }
}

QString TAppContainer::captionFor(const TSubAppInfo *info)
{
    // A null record gives empty brackets.
    return QStringLiteral("Orvex － [%1]").arg(QString::fromStdString(info ? info->SUBAPPNAME : ""));
}

bool TAppContainer::BuildSubAppGroupBar(IFrameHost *mainFrame, bool firstStart, std::string &message)
{
    message.clear();
    try {
        m_mainFrame = mainFrame;
        m_mainWindow = mainFrame->frameWindow();
        // A rebuild clears the old groups first; on the first start the bar is assumed empty.
        if (!firstStart)
            mainFrame->clearGroups();
        std::vector<std::string> codes;
        for (TSubAppInfo *info : state::subApps())
            codes.push_back(info->SUBAPPCODE);
        // Groups go in ordinal code order, so "A10" comes before "A9"; codes whose record is
        // missing or invisible are skipped.
        std::stable_sort(codes.begin(), codes.end());
        for (const auto &code : codes) {
            TSubAppInfo *info = state::findSubApp(code);
            if (info && info->VISIBLE)
                mainFrame->addGroup(info);
        }
        mainFrame->setOpenGroupHandler(
            [this](const std::string &code, bool &allow) { OpenSubAppGroup(code, allow, true); });
        processEvents();
        state::setMainFrame(mainFrame->frameWindow(), mainFrame->clientPanel());
        if (firstStart)
            net::startupNetTest(keystone::ConfigValue(config::NetWork::NetTestUrl),
                                net::portOf(keystone::ConfigValue(config::NetWork::NetTestPort)),
                                "");
        mainFrame->RefreshStatusBar();
        mainFrame->showFrame();
        processEvents();
        return true;
    } catch (const std::exception &e) {
        // Any exception on the way leaves the catalogue text in message; the log also gets
        // e.what().
        message = fnd::GetMsg(101016, {"70017024"});
        fnd::logError(message + "\n原因：" + e.what());
        return false;
    }
}

bool TAppContainer::CheckFrameVersion(const std::string &code, std::string &version,
                                      std::string &shellVersion, std::string &frameLowVersion)
{
    std::string c = text::trim(code);
    // A blank or unknown code returns false and leaves the outputs untouched.
    TSubAppInfo *info = c.empty() ? nullptr : state::findSubApp(c);
    if (!info)
        return false;
    version = info->VERSION;
    frameLowVersion = text::trim(info->FRAMELOWVERSION);
    // With no shell record shellVersion is empty, which passes only when no minimum is set.
    shellVersion = state::mainFrameInfo() ? text::trim(state::mainFrameInfo()->VERSION)
                                          : std::string();
    // Ordinal text comparison, as the definition files expect (so 10.0 is lower than 9.0).
    return frameLowVersion.empty() || shellVersion >= frameLowVersion;
}

bool TAppContainer::OpenSubAppDatabase(const std::string &code, std::string &message)
{
    TSubAppInfo *info = state::findSubApp(code);
    if (!info) {
        message = fnd::GetMsg(101036, {"70017034"});
        fnd::logError(message);
        return false;
    }
    // A sub-application without a database configuration has nothing to open and counts as
    // success.
    if (info->DBCONFIG.empty())
        return true;
    std::string path = pathInAppFolder(info->ROOTPATH, info->DBCONFIG);
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
        message = fnd::GetMsg(101037, {"70017035", path.empty() ? info->DBCONFIG : path});
        fnd::logError(message);
        return false;
    }
    // The folder passed is appPath plus ROOTPATH, the same path that EnterSubApp sets as current.
    return fnd::InitADOCon(path, code, state::appPath() + info->ROOTPATH, message);
}

bool TAppContainer::LoadSubAppView(TSubAppInfo *info, TFrmView *viewForm, std::string &message)
{
    std::string path;
    try {
        if (!info) {
            message = fnd::GetMsg(101030, {"70017029"});
            return false;
        }
        const TModuleConfig *view = nullptr;
        for (const auto &m : info->Modules) {
            // The first enabled VIEW module wins; later ones are ignored.
            if (m->TYPE == "VIEW" && m->ENABLE) {
                view = m.get();
                break;
            }
        }
        if (!view) {
            message = fnd::GetMsg(101031, {"70017030", info->SUBAPPNAME});
            return false;
        }
        path = pathInAppFolder(info->ROOTPATH, platform::moduleFileName(view->DLL_NAME));
        std::error_code ec;
        if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
            // Outside the application folder counts as missing.
            message = fnd::GetMsg(101032, {"70017031", path.empty() ? view->DLL_NAME : path});
            return false;
        }
        // A handle already stored on the view form is reused, so a cached view's module is not
        // loaded again; a new one is stored there.
        platform::ModuleHandle handle = viewForm->moduleHandle;
        if (!handle) {
            std::string error;
            handle = platform::loadModule(path, &error);
            if (!handle) {
                message = fnd::GetMsg(101034, {"70017019", path});
                fnd::logError("[70017019]子系统调用主界面模块出错：[" + path + "]\n[" + error + "]");
                return false;
            }
            viewForm->moduleHandle = handle;
        }
        // InitSubApp, then ShowFrmView with the view form; a missing export is skipped.
        for (bool show : {false, true}) {
            void *fn = platform::findExport(handle, show ? "ShowFrmView" : "InitSubApp");
            if (!fn)
                continue;
            ExportResult r = runExport(fn, state::appHandle(), show ? viewForm : nullptr, 500,
                                       std::string(), show);
            // An export that raised gives the generic catalogue message, with the error text only
            // in the log.
            if (r.raised) {
                message = fnd::GetMsg(101034, {"70017019", path});
                fnd::logError("[70017019]子系统调用主界面模块出错：[" + path + "]\n[" + r.error +
                              "]");
                return false;
            }
            // A refusal carries its reason in ResultMsgStr. From InitSubApp the reason is returned
            // as is, and m_messageShown records whether the module already showed it, so callers
            // do not show it twice. From ShowFrmView it is wrapped in message 101033 and marked
            // not shown.
            if (!r.ok) {
                std::string reason = fnd::getParam(r.answer, "ResultMsgStr");
                message = show ? fnd::GetMsg(101033, {"70017032", reason}) : reason;
                m_messageShown = !show && fnd::getParam(r.answer, "ResultMsgShown") == "1";
                return false;
            }
        }
        return true;
    } catch (const std::exception &e) {
        message = fnd::GetMsg(101035, {"70017033", path});
        fnd::logError(message + "\n原因：" + e.what());
        return false;
    }
}

bool TAppContainer::HasOpenTabs() const
{
    // A tab count of 1 counts as no open tabs.
    return mainFrame() && mainFrame()->tabCount() > 1;
}

bool TAppContainer::EnterSubApp(const std::string &code, bool confirm, std::string &message)
{
    message.clear();
    m_messageShown = false;
    state::Current before = state::current();
    std::string previous = before.info ? before.info->SUBAPPCODE : std::string();
    // Entering the current sub-application again does nothing and succeeds.
    if (code == previous)
        return true;
    // The prompt comes only with confirm set, no agency version, a previous sub-application other
    // than the base, and open tabs; cancel returns before anything is closed.
    if (confirm && !keystone::globalParam().gbAgencyVerExist && !previous.empty() &&
        previous != baseAppCode() && HasOpenTabs()) {
        if (fnd::InforMsg(101028, {}) == qelv::message::maCancel)
            return false;
    }
    if (HasOpenTabs()) {
        // Every page is asked before any closes; one kept leaves them all open.
        if (!mainFrame()->closePages())
            return false;
        processEvents();
        QThread::msleep(500); // closing forms finish their work
        processEvents();
        // Any page still open after the wait stops the switch.
        if (HasOpenTabs())
            return false;
    }
    TSubAppView *created = nullptr;
    // newView owns a freshly built view until it is pushed into m_views, so an early return or an
    // exception destroys it; created marks that case.
    std::unique_ptr<TSubAppView> newView;
    try {
        TSubAppInfo *info = state::findSubApp(code);
        if (!info) {
            message = fnd::GetMsg(101036, {"70017034"});
            return false;
        }
        TSubAppView *view = FindSubAppView(code);
        if (!view) {
            newView = std::make_unique<TSubAppView>(info, mainFrame(), &m_modules);
            view = created = newView.get();
        }
        state::setCurFuncCode("");
        // Current is switched before the database and view load. On failure undo restores only
        // m_currentView, and callers restore or clear the saved state.
        state::setCurrent({info, info->SUBAPPCODE, state::appPath() + info->ROOTPATH, view->bag(),
                           view->viewForm()});
        TSubAppView *previousView = m_currentView;
        m_currentView = view;
        auto undo = [&] {
            // The previous sub-application stays as it was.
            m_currentView = previousView;
            newView.reset();
        };
        if (created) {
            // A new view of the base application opens no database; a cached view always calls
            // OpenSubAppDatabase.
            if (code != baseAppCode() && !OpenSubAppDatabase(code, message)) {
                undo();
                return false;
            }
            if (!LoadSubAppView(info, view->viewForm(), message)) {
                undo();
                return false;
            }
            // A view is cached only after both steps succeeded, with its code pushed to the same
            // index.
            m_views.push_back(std::move(newView));
            m_viewCodes.push_back(code);
        } else {
            // A cached view that fails to come back stays cached, with its connections closed again.
            auto undoCached = [&] {
                m_currentView = previousView;
                if (code != baseAppCode()) {
                    std::string ignored;
                    fnd::FreeADOConSubApp(code, ignored);
                }
            };
            if (!OpenSubAppDatabase(code, message)) {
                undoCached();
                return false;
            }
            if (!LoadSubAppView(info, view->viewForm(), message)) {
                undoCached();
                return false;
            }
            HideChildForms(view->viewForm());
        }
        // The previous view is released and hidden and the runner freed only after the new view
        // loaded, so any failure above leaves the previous sub-application running.
        if (!previous.empty()) {
            if (TSubAppView *prev = FindSubAppView(previous)) {
                prev->release();
                if (prev->viewForm()) {
                    prev->viewForm()->hide();
                    HideChildForms(prev->viewForm());
                }
                fnd::runbookFree();
            }
        }
        state::setCurrent({info, info->SUBAPPCODE, state::appPath() + info->ROOTPATH, view->bag(),
                           view->viewForm()});
        if (IFrameHost *frame = mainFrame())
            frame->ResetTabsToView(view->viewForm());
        // The runner is rebuilt from the new sub-application's record and the shell's record.
        fnd::runbookInit(info, state::mainFrameInfo(), state::appHandle());
        view->Active();
        // A cached view's child forms are hidden and shown again after Active.
        if (!created) {
            HideChildForms(view->viewForm());
            ShowChildForms(view->viewForm());
        }
        if (IFrameHost *frame = mainFrame())
            frame->setCaption(captionFor(info));
        // The remembered default is written only when it changes.
        if (keystone::ConfigValue(config::SysCofig::PrevDefaultAppCode) != info->SUBAPPCODE)
            keystone::SetConfigText(config::SysCofig::PrevDefaultAppCode, info->SUBAPPCODE);
        fnd::logInfo("进入子系统[" + code + ":" + info->SUBAPPNAME + "]成功！");
        return true;
    } catch (const std::exception &e) {
        TSubAppInfo *cur = state::current().info;
        // By this point current may already name the new sub-application (set before loading).
        message = fnd::GetMsg(101029, {"70017028", cur ? cur->SUBAPPNAME : std::string()});
        fnd::logError(message + "\n原因：" + e.what());
        return false;
    }
}

void TAppContainer::OpenSubAppGroup(const std::string &code, bool &allow, bool confirm)
{
    // A blank code is refused without a message.
    allow = !text::trim(code).empty();
    std::string version, shellVersion, low;
    if (allow && !CheckFrameVersion(code, version, shellVersion, low)) {
        fnd::InforMsg(101042, {"70017036"});
        fnd::logError("70017036\n子系统编号：[" + code + "]版本：[" + version +
                      "] 所需容器版本：[" + low + "] 当前版本：[" + shellVersion + "]");
        allow = false;
    }
    if (!allow)
        return;
    // Saved so that a failed entry can restore the current state and view.
    state::Current saved = state::current();
    TSubAppView *savedView = m_currentView;
    if (IFrameHost *frame = mainFrame())
        frame->setGroupBarEnabled(false);
    // The group bar and main close stay locked during the entry and are unlocked on every path
    // past the version check.
    state::setMainCloseEnabled(false);
    std::string message;
    const bool ran = guarded(
        "TAppContainer::OpenSubAppGroup",
        [&] {
            if (EnterSubApp(code, confirm, message))
                return;
            allow = false;
            if (!text::trim(message).empty()) {
                // A message the module already showed is only logged; a blank one is replaced by
                // fixed text for the log.
                if (!m_messageShown)
                    fnd::InfoMsgBox(message);
            } else
                message = "没有返回信息，有可能是用户主动退出或等待用户关闭业务窗口。";
            TSubAppInfo *cur = state::current().info;
            fnd::logInfo("进入子系统[" + code + ":" + (cur ? cur->SUBAPPNAME : std::string()) +
                         "]失败！返回:" + message);
            state::setCurrent(saved);
            m_currentView = savedView;
        },
        NoticeKind::Logged);
    // guarded did not finish, so the state is restored here as it would have been inside.
    if (!ran) {
        allow = false;
        state::setCurrent(saved);
        m_currentView = savedView;
    }
    state::setMainCloseEnabled(true);
    if (IFrameHost *frame = mainFrame())
        frame->setGroupBarEnabled(true);
}

std::string TAppContainer::ChooseDefaultSubApp()
{
    // A single usable sub-application is chosen outright, ahead of the remembered one.
    if (state::subAppCount(true) == 1) {
        // The one usable sub-application, with the same test as the count.
        for (TSubAppInfo *info : state::subApps()) {
            if (info->SUBAPPCODE != baseAppCode() && info->ENABLE && info->VISIBLE)
                return info->SUBAPPCODE;
        }
    }
    std::string prev = keystone::ConfigValue(config::SysCofig::PrevDefaultAppCode);
    if (!prev.empty() && state::CheckSubAppCanUse(prev))
        return prev;
    // A remembered code that is empty or no longer usable is cleared; the empty result makes
    // StartDefaultSubApp enter the base application.
    keystone::SetConfigText(config::SysCofig::PrevDefaultAppCode, "");
    return {};
}

void TAppContainer::StartDefaultSubApp(std::string code)
{
    if (code.empty())
        code = baseAppCode();
    state::setMainCloseEnabled(false);
    std::string message;
    // No confirmation at start-up. On failure current is cleared, so the shell runs with no
    // sub-application entered.
    if (!EnterSubApp(code, false, message)) {
        state::setCurrent({});
        m_currentView = nullptr;
        if (!message.empty()) {
            if (!m_messageShown)
                fnd::InfoMsgBox(message);
            fnd::logError("[70017014]容器启动过程中启动默子系统时出错，返回：[" + message + "]！");
        }
    }
    // The session is told the default entry ran whether or not the entry succeeded.
    guarded(
        "TAppContainer::StartDefaultSubApp (DefaultEntered)",
        [] {
            if (TDataVO *user = state::userInfoVO()) {
                if (auto *session = user->getObject<loginform::TPSession>("TPSession"))
                    session->DefaultEntered();
            }
        },
        NoticeKind::Logged);
    state::setMainCloseEnabled(true);
    processEvents();
    QThread::msleep(50);
}

} // namespace qelv::shell
