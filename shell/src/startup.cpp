/*
 * Starts the desktop shell. runProgram first handles help, a missing application folder and a
 * missing display, all before any window exists. It then builds the Qt application, installs the
 * notice handler and drives one StartUp object. StartUp::RunStartUp runs a chain of steps:
 * instance lock, message and configuration files, registry, database, communications, login,
 * company choice and rights. Every failing step except UpdateZeqData ends the chain through
 * stop(), which records the step, tells the operator and frees the container. While the login
 * waits, queued work warms fonts and builds the main window hidden, and a single static status
 * window reports progress between steps.
 */
#include "startup.h"

#include "bridge.h"
#include "container.h"
#include "mainframe.h"
#include "nettest.h"
#include "registry.h"
#include "shellapp.h"
#include "shellhelpers.h"
#include "shellstate.h"

#include "qelv/core/gbk.h"
#include "qelv/core/guard.h"
#include "qelv/core/notifier.h"
#include "qelv/core/paths.h"
#include "qelv/keystone/framemessages.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/keystone/sysconfig.h"
#include "qelv/message/msgboxes.h"
#include "qelv/message/msgdlg.h"
#include "qelv/platform/messagebus.h"
#include "qelv/platform/singleinstance.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>

#include <filesystem>
#include <iostream>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace qelv::shell {

namespace {

// Key shared by the instance lock and by the second SingleInstance that reaches the running copy
// in CheckSingleInstance; both must also use the same runtime folder.
constexpr char kInstanceKey[] = "{1379EA3E-B288-48B6-9DC8-05AD2AD6A628}";

// The one status window of the process. A QPointer turns null once its widget is destroyed,
// including deletion on close through WA_DeleteOnClose, so every caller tests it first.
QPointer<QWidget> &statusWindow()
{
    static QPointer<QWidget> w;
    return w;
}

void processEvents()
{
    QCoreApplication::processEvents();
}

// A start file runs only as a plain executable file of the application folder that no one but
// its owner may change.
bool safeStartFile(const std::string &folder, const std::string &name)
{
    // The name is checked before it is joined to the folder, so nothing the check rejects is ever
    // looked up.
    if (!path::isSafeBaseName(name))
        return false;
    struct stat st
    {};
    std::string file = path::join(folder, name);
    // lstat does not follow a symbolic link, so a link fails S_ISREG even when it points at a
    // regular file; a missing file fails too.
    if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Any group or other write bit refuses the file: mode 0775 or 0757 fails here, while 0755 goes
    // on to the execute check.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return false;
    return access(file.c_str(), X_OK) == 0;
}

// Lays out and draws sample text in the application's font, the company dialog's. A font's first
// use costs milliseconds (font files, glyph tables, fallbacks); this runs while the GUI thread
// would otherwise wait for the login's key derivation. The main window's own fonts are made
// ready by drawing the window itself (StartUp::prebuildMainFrame).
void prepareStartFonts()
{
    const QString sample = QStringLiteral(
        "Orvex 扣缴客户端 选择扣缴义务人 编码名称 纳税人识别号 确定返回登录 0123456789");
    // A throw-away scratch image: only the side effect of laying out and drawing the text matters,
    // and the image goes at return.
    QImage image(64, 32, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setFont(QApplication::font());
    painter.drawText(0, 24, sample);
}

} // namespace

void ShowStartStatus(const QString &text)
{
    QPointer<QWidget> &w = statusWindow();
    if (!w) {
        // Without a frame, kept on top and made a tool window, so it has no title bar and stays
        // above the other start-up windows.
        auto *form = new QFrame(nullptr,
                                Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
        form->setObjectName(QStringLiteral("Tfrm_Status"));
        // Closing deletes the window; the QPointer then reads null and the next call builds a new
        // one.
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->setFrameShape(QFrame::Panel);
        form->setFrameShadow(QFrame::Raised);
        // The label geometry and the centring offset below both assume this fixed 228x69 size.
        form->setFixedSize(228, 69);
        auto *label = new QLabel(form);
        label->setObjectName(QStringLiteral("lblStatus"));
        label->setGeometry(12, 24, 211, 25);
        label->setWordWrap(true);
        QFont font(QStringLiteral("宋体"));
        font.setPixelSize(12);
        label->setFont(font);
        if (keystone::globalParam().gclFrameBackColor != 0) {
            auto c = keystone::globalParam().gcFrameBackGroudColor;
            QPalette pal = form->palette();
            // The stored colour keeps red in its low byte: 0x00FF8040 gives red 0x40, green 0x80
            // and blue 0xFF.
            pal.setColor(QPalette::Window, QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
            form->setPalette(pal);
            form->setAutoFillBackground(true);
        }
        // Subtracts half the size (228/2 and 69/2 rounded down) so the window's middle sits on the
        // screen's centre; without a primary screen Qt's placement stands.
        if (QScreen *screen = QGuiApplication::primaryScreen())
            form->move(screen->geometry().center() - QPoint(114, 34));
        w = form;
    }
    w->show();
    // Found by object name, so the label must keep the name set above.
    if (auto *label = w->findChild<QLabel *>(QStringLiteral("lblStatus")))
        label->setText(text);
    // repaint draws at once, so the text shows even while the next step keeps the GUI thread busy.
    w->repaint();
}

void CloseStartStatus()
{
    QPointer<QWidget> &w = statusWindow();
    // Deletes at once rather than closing and clears the pointer; with no window this does
    // nothing.
    if (w) {
        delete w.data();
        w = nullptr;
    }
}

QWidget *startStatusWindow()
{
    return statusWindow();
}

StartUp::StartUp(StartOptions options)
    : m_opt(std::move(options))
{
    // Only a given folder is converted and made to end in '/', since later paths are built by
    // plain concatenation such as appPath + "Temp/".
    if (!m_opt.appPath.empty())
        m_opt.appPath = path::withSlash(path::fromConfig(m_opt.appPath));
    if (m_opt.programFolder.empty())
        m_opt.programFolder = QCoreApplication::applicationDirPath().toStdString();
    // Set before anything else, so every WriteShellLog of the chain, which runs before the
    // database opens, uses this folder.
    setShellLogFolder(m_opt.appPath);
}

StartUp::~StartUp()
{
    // The hidden window goes and the font thread is joined before the members are destroyed: a
    // std::thread still joinable at destruction ends the process with std::terminate.
    dropPrebuiltMainFrame();
    joinFontScan();
    // The window may outlive the chain: its clean-up hook must not call into it any more.
    if (m_mainFrame)
        m_mainFrame->setCleanUpHandler({});
    // Zero means InitProcessSettings never registered a receiver.
    if (m_appReceiver)
        platform::MessageBus::instance().unregisterReceiver(m_appReceiver);
}

bool StartUp::CheckSingleInstance()
{
    // Kept as a member while the lock is held, so it can receive activation requests; exitSequence
    // releases it.
    m_instance = std::make_unique<platform::SingleInstance>(QString::fromLatin1(kInstanceKey),
                                                            m_opt.runtimeDir);
    // Acquired means no other copy runs, and the result false lets start-up go on.
    if (m_instance->acquire()) {
        QObject::connect(m_instance.get(), &platform::SingleInstance::activationRequested, [] {
            // The main window when there is one, else the login form (the active modal dialog).
            auto &bus = platform::MessageBus::instance();
            // Once the main window exists it gets FM_ACTIVATEINSTANCE through the bus; before
            // that, during login or company choice, the active modal dialog is raised directly.
            if (platform::WindowHandle h = bus.findWindow("Tfrm_MainFrame")) {
                bus.postMessage(h, keystone::FM_ACTIVATEINSTANCE);
            } else if (QWidget *modal = QApplication::activeModalWidget()) {
                modal->raise();
                modal->activateWindow();
            }
        });
        return false;
    }
    // Read before reset, because the object that holds it goes on the next line.
    const QString failure = m_instance->failure();
    m_instance.reset();
    if (!failure.isEmpty()) {
        // No other instance: the instance lock could not be taken, so the program cannot start.
        m_instanceFailure = "系统错误：\n程序的运行目录不能使用，程序不能启动：" +
                            failure.toStdString();
        return true;
    }
    // A second, temporary object with the same key and folder only asks the running copy to come
    // forward; m_otherRaised records whether it answered.
    platform::SingleInstance other(QString::fromLatin1(kInstanceKey), m_opt.runtimeDir);
    m_otherInstance = true;
    m_otherRaised = other.activateRunning();
    return true;
}

Tfrm_MainFrame *StartUp::mainFrame() const
{
    return m_mainFrame;
}

bool StartUp::InitProcessSettings(std::string &message)
{
    // Both outputs start empty, so false with an empty message means another copy runs, which
    // RunStartUp turns into a quiet end.
    message.clear();
    m_instanceFailure.clear();
    if (CheckSingleInstance()) {
        message = m_instanceFailure;
        return false;
    }
    m_pid = QCoreApplication::applicationPid();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Orvex"));
    // Registered once per object, so a repeated call keeps the first receiver; its handler answers
    // 0 to every message.
    if (!m_appReceiver) {
        m_appReceiver = platform::MessageBus::instance()
                            .registerReceiver("TApplication",
                                              [](platform::WindowHandle,
                                                 const platform::WindowMessage &) -> std::int64_t {
                                                  return 0;
                                              });
    }
    state::setAppHandle(m_appReceiver);
    state::setAppPath(m_opt.appPath);
    return true;
}

bool StartUp::LoadConfigFiles(std::string &message)
{
    struct File
    {
        const char *name;
        TDataVO *bag;
        int missingId, badId;
        const char *missingTrace;
        const char *badTrace;
    };
    const File files[] = {
        {"SysConfig.ini", state::sysConfigVO(), 101018, 101019, "70017010", "70017011"},
        {"UserConfig.ini", state::userConfigVO(), 101020, 101021, "70017012", "70017013"},
    };
    // Files load in table order and the loop ends at the first failure, so UserConfig.ini is not
    // read when SysConfig.ini fails. The messages come from the list LoadBaseEnvironment loaded
    // before.
    for (const auto &f : files) {
        std::string file = m_opt.appPath + "AppComs/Main/" + f.name;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec)) {
            message = fnd::GetMsg(f.missingId, {f.missingTrace, file});
            // The database is not open yet: the shell's own log file takes the entry.
            WriteShellLog(message);
            return false;
        }
        if (!keystone::LoadIniToDataVO(file, f.bag)) {
            message = fnd::GetMsg(f.badId, {f.badTrace, file});
            WriteShellLog(message);
            return false;
        }
    }
    // Reached only when both files have been loaded.
    fnd::IniGlobalParameter();
    return true;
}

bool StartUp::LoadBaseEnvironment(std::string &message)
{
    message.clear();
    // The message file comes first, because later steps build their messages from it through
    // fnd::GetMsg.
    std::string msgFile = m_opt.appPath + "ErrorMsg.erm";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(msgFile, ec)) {
        message = "系统错误：\n[70017022]没有找到主系统提示信息文件[" + msgFile + "]！";
        WriteShellLog(message);
        return false;
    }
    std::string err;
    bool ok = fnd::InitMsgList(msgFile, err);
    if (!ok) {
        message = "系统错误：\n[70017022]主系统提示信息文件[" + msgFile + "]不能装载：" + err;
        WriteShellLog(message);
    } else {
        // Configuration is read only when the message list loaded, so its failures can be looked
        // up.
        ok = LoadConfigFiles(message);
    }
    // This step and the next three run even when ok is false; only the registry and what follows
    // depend on it.
    QGuiApplication::setApplicationDisplayName(
        QString::fromStdString(keystone::ConfigValue(config::SysCofig::FrameDisplay)));
    guarded(
        "LoadBaseEnvironment (start file)",
        [&] {
            // The configured start file runs only when safeStartFile accepts it; any error is
            // logged and start-up goes on.
            std::string bat = text::trim(keystone::ConfigValue(config::NameConfig::StartBatFile));
            if (!IsWindows98() && safeStartFile(m_opt.appPath, bat))
                LaunchProgram(m_opt.appPath, bat, {});
        },
        NoticeKind::Logged);
    ShowStartStatus(QStringLiteral("设置系统组件配置信息 ..."));
    RecreateFolder(m_opt.appPath + "Temp/");
    if (ok)
        ok = LoadSubAppRegistry(message);
    if (ok) {
        // The entry for baseAppCode() becomes the main frame's info even when it is null, and null
        // ends the chain with message 101007.
        TSubAppInfo *base = state::findSubApp(baseAppCode());
        state::setMainFrameInfo(base);
        if (!base) {
            message = fnd::GetMsg(101007, {"70017023"});
            WriteShellLog(message);
            ok = false;
        } else {
            // Run only once the base entry exists, because ApplyInstalledVersions adds its product
            // code.
            ApplyInstalledVersions();
            std::string env = state::pathEnvironmentToAdd();
            state::setPathEnvironment(env);
            // An empty list of folders leaves PATH alone and shows no status.
            if (!env.empty()) {
                ShowStartStatus(QStringLiteral("设置全局环境路径参数 ..."));
                AddToPathEnvironment(env);
            }
        }
    }
    return ok;
}

bool StartUp::OpenMainDatabase(std::string &message)
{
    // Null here means LoadBaseEnvironment did not get as far as finding the base entry.
    TSubAppInfo *base = state::mainFrameInfo();
    if (!base) {
        message = fnd::GetMsg(101011, {"70017005"});
        WriteShellLog(message);
        return false;
    }
    std::string file = pathInAppFolder(base->ROOTPATH, base->DBCONFIG);
    std::error_code ec;
    if (base->DBCONFIG.empty() || file.empty() || !std::filesystem::is_regular_file(file, ec)) {
        // When pathInAppFolder gives an empty path the message names DBCONFIG as configured, as
        // there is no full path to show.
        message = fnd::GetMsg(101012, {"70017006", file.empty() ? base->DBCONFIG : file});
        WriteShellLog(message);
        return false;
    }
    // On failure InitADOCon fills message, which is logged with the trace code and also passed
    // back to the caller.
    if (!fnd::InitADOCon(file, baseAppCode(), m_opt.appPath + base->ROOTPATH, message)) {
        WriteShellLog("[70017007]主系统数据库连接时出错，返回：\n[" + message + "]");
        return false;
    }
    return true;
}

bool StartUp::LoadSubAppMessages(std::string &message)
{
    // Sub-applications with no entry or no message file are skipped; the first file that fails
    // ends the loop.
    for (const auto &code : state::enabledSubAppCodes()) {
        TSubAppInfo *info = state::findSubApp(code);
        if (!info || info->MESSAGECONFIG.empty())
            continue;
        std::string file = pathInAppFolder(info->ROOTPATH, info->MESSAGECONFIG);
        // Preset so that a path refused by pathInAppFolder, where InitMsgList is never called,
        // still reports a reason.
        std::string err = "该文件不在应用目录内";
        if (file.empty() || !fnd::InitMsgList(file, err)) {
            message = "[70017009]装载错误信息时出错，返回：[子系统编号：" + code + " : " + err +
                      "]";
            fnd::logError(message);
            return false;
        }
    }
    return true;
}

void StartUp::ApplyInstalledVersions()
{
    // An error ends the loop; the versions applied so far stay.
    guarded(
        "ApplyInstalledVersions",
        [&] {
            std::vector<std::string> products = state::enabledProductCodes();
            if (TSubAppInfo *base = state::mainFrameInfo())
                products.push_back(base->PRODUCTCODE);
            for (const auto &p : products) {
                std::string code = text::trim(p);
                std::string version, time;
                ReadNetAuthVersion(m_opt.appPath, code, version, time);
                // A product with no version read is left as it stands.
                if (version.empty())
                    continue;
                if (TSubAppInfo *info = state::findSubAppByProduct(code)) {
                    // Only a sub-application with that product code is updated, the version cut by
                    // text::gbkLeft to 50 and the time to 20.
                    info->VERSION = text::gbkLeft(version, 50);
                    info->UPDATETIME = text::gbkLeft(time, 20);
                }
            }
        },
        NoticeKind::Logged);
}

void StartUp::StoreCommandLine()
{
    TDataVO *bag = state::mainFrameDataVO();
    if (!bag)
        return;
    std::vector<std::string> items;
    for (const auto &arg : m_opt.arguments) {
        // Each argument is split at ';' and each item at its first '=': "CZY_DM=01;NOTE=a=b"
        // stores DLCS_CZY_DM as 01 and DLCS_NOTE as a=b. "=x" and "flag" are skipped, and "A="
        // stores an empty DLCS_A.
        SplitText(arg, items, ';');
        for (const auto &item : items) {
            size_t eq = item.find('=');
            // An item without "=" names nothing and is skipped.
            if (item.empty() || eq == std::string::npos || eq == 0)
                continue;
            bag->setStringParameter("DLCS_" + item.substr(0, eq), item.substr(eq + 1));
        }
    }
}

std::string StartUp::GetCommandLineValue(const std::string &key) const
{
    std::string value;
    // Each argument's lookup replaces the previous one, so the result is what fnd::getParam
    // returns for the last argument.
    for (const auto &arg : m_opt.arguments)
        value = fnd::getParam(arg, key);
    return value;
}

bool StartUp::CleanUpContainer()
{
    // Each step in its own guard: a failing one does not keep the others from running.
    guarded(
        "CleanUpContainer (container)", [this] { m_container.reset(); }, NoticeKind::Logged);
    guarded(
        "CleanUpContainer (messages)", [] { fnd::FreeMsgList(); }, NoticeKind::Logged);
    guarded(
        "CleanUpContainer (connections)",
        [] {
            std::string ignored;
            fnd::FreeADOCon(ignored);
        },
        NoticeKind::Logged);
    guarded(
        "CleanUpContainer (status window)", [] { CloseStartStatus(); }, NoticeKind::Logged);
    // Always true; runProgram calls it again only while appContainer() is non-null.
    return true;
}

void StartUp::prebuildMainFrame()
{
    // Works only inside the login's span and while no hidden window exists, so a queued call
    // arriving late does nothing.
    if (!m_prebuildOpen || m_prebuilt)
        return;
    m_prebuilt = new Tfrm_MainFrame(nullptr, false);
    // Drawn once while hidden: its styles, fonts and pictures are ready when it shows.
    QImage image(m_prebuilt->size(), QImage::Format_ARGB32_Premultiplied);
    m_prebuilt->render(&image);
}

void StartUp::joinFontScan()
{
    // Calling it again does nothing, since after the first join the thread is no longer joinable.
    if (m_fontScan.joinable())
        m_fontScan.join();
}

void StartUp::dropPrebuiltMainFrame()
{
    // Closing the span first keeps a queued prebuild that has not run yet from making a window;
    // deleting a null QPointer's data does nothing.
    m_prebuildOpen = false;
    delete m_prebuilt.data();
}

bool StartUp::stop(const char *step, const std::string &message, bool quiet)
{
    dropPrebuiltMainFrame();
    joinFontScan();
    // Kept for failedStep and failedMessage, which runProgram reads after the chain.
    m_failedStep = step;
    m_failedMessage = message;
    // quiet only mutes an empty message: a quiet step with a non-empty message still shows its
    // box.
    if (!quiet || !message.empty())
        fnd::InfoMsgBox(message);
    CleanUpContainer();
    // The window is only forgotten here, not deleted; the one caller that made a window deletes it
    // before calling.
    m_mainFrame.clear();
    // Always false, so a step ends the chain with return stop(...).
    return false;
}

bool StartUp::RunStartUp()
{
    std::string message;
    m_failedStep.clear();
    m_failedMessage.clear();
    if (!InitProcessSettings(message)) {
        // Another instance runs: it was asked to come to the front and this one ends quietly.
        if (message.empty()) {
            // failedMessage stays empty, which runProgram reads as a quiet end.
            m_failedStep = "InitProcessSettings";
            return false;
        }
        WriteShellLog(message);
        return stop("InitProcessSettings", message, false);
    }
    // The system's fonts are listed on a worker while the chain runs on, for the first text the
    // login's wait draws.
    if (!m_fontScan.joinable())
        m_fontScan = std::thread([] { QFontDatabase::families(); });
    // Made only after the instance check, using the application handle that InitProcessSettings
    // put into the state.
    m_container = std::make_unique<TAppContainer>();
    m_container->modules().setAppHandle(state::appHandle());
    if (!LoadBaseEnvironment(message))
        return stop("LoadBaseEnvironment", message, false);
    TAppContainer::SetAllSubAppsEnabled(true);

    ModuleHost &modules = m_container->modules();
    ShowStartStatus(QStringLiteral("获取子系统数据库参数 ..."));
    if (!modules.InitSubModelParameter(message))
        return stop("InitSubModelParameter", message, false);
    ShowStartStatus(QStringLiteral("建立系统数据库连接 ..."));
    if (!OpenMainDatabase(message))
        return stop("OpenMainDatabase", message, false);
    ShowStartStatus(QStringLiteral("设置全局通讯参数 ..."));
    if (!modules.LoadCommunications(message))
        return stop("LoadCommunications", message, false);
    ShowStartStatus(QStringLiteral("设置系统提示组件 ..."));
    if (!LoadSubAppMessages(message))
        return stop("LoadSubAppMessages", message, false);
    modules.UpdateZeqData(message); // a failure is logged by the call and start-up goes on
    StoreCommandLine();
    CloseStartStatus();

    // With CZY_DM=01 and PWD=x among the arguments this reads "pamCZY_DM=01;pamPWD=x"; a part not
    // given is empty.
    m_login = "pamCZY_DM=" + GetCommandLineValue("CZY_DM") +
              ";pamPWD=" + GetCommandLineValue("PWD");
    // Runs while the login derives its key (without that wait, as the login form opens). The
    // main window is made then too, hidden: it joins the shell and shows only after the login
    // and the company's choice, and goes when the chain stops before.
    m_queue = std::make_unique<QObject>();
    // Opened just before the work is queued and closed right after the login returns, so the
    // hidden window can only be made within that span.
    m_prebuildOpen = true;
    // Queued, so it runs only once events are processed, which the existing comment places inside
    // the login's wait; m_queue as context drops the call if that object goes first.
    QMetaObject::invokeMethod(
        m_queue.get(),
        [this] {
            // The first start's network test needs the network library: it loads in the
            // background from here on, once the chain's modules up to the login are loaded (the
            // library loader takes one load at a time).
            net::preloadNetLibrary();
            joinFontScan();
            prepareStartFonts();
            guarded(
                "RunStartUp (main window)", [this] { prebuildMainFrame(); }, NoticeKind::Logged);
        },
        Qt::QueuedConnection);
    bool loggedIn = modules.LoadLoginForm(m_login, message);
    m_prebuildOpen = false;
    // The password served the login: it leaves the main bag and the parameter string.
    if (TDataVO *bag = state::mainFrameDataVO())
        bag->delParameter("DLCS_PWD");
    // Both the pam-prefixed and the plain key are emptied: "pamCZY_DM=01;pamPWD=x" keeps pamCZY_DM
    // and loses the password's value.
    for (const char *key : {"pamPWD", "PWD"}) {
        if (!fnd::getParam(m_login, key).empty() ||
            m_login.find(std::string(key) + "=") != std::string::npos)
            m_login = fnd::setParam(m_login, key, "");
    }
    // From the login on, steps stop quietly and show a box only for a non-empty message;
    // FilterUserAuthrz below always shows one.
    if (!loggedIn)
        return stop("LoadLoginForm", message, true);
    if (!modules.InitGlobalUserInfo(m_login, message))
        return stop("InitGlobalUserInfo", message, true);
    // Kept so that an operator change during the company choice can be detected.
    std::string operatorCode = fnd::getParam(m_login, "CZY_DM");
    if (!modules.LoadInitProc(message))
        return stop("LoadInitProc", message, true);
    if (!modules.SelectCompanyLoop(m_login, message))
        return stop("SelectCompanyLoop", message, true);
    // When the company loop put another CZY_DM into m_login, user information is loaded again
    // before the company information.
    if (fnd::getParam(m_login, "CZY_DM") != operatorCode) {
        if (!modules.InitGlobalUserInfo(m_login, message))
            return stop("InitGlobalUserInfo", message, true);
    }
    if (!modules.InitGlobalCompanyInfo(m_login, message))
        return stop("InitGlobalCompanyInfo", message, true);
    if (!modules.FilterUserAuthrz(m_login, message))
        return stop("FilterUserAuthrz", message, false);
    if (!modules.LoadUpdateProc(message))
        return stop("LoadUpdateProc", message, true);

    joinFontScan();
    // A window made during the login is taken over; if the queued work never ran or failed, a new
    // one is made here.
    if (m_prebuilt) {
        m_mainFrame = m_prebuilt.data();
        m_prebuilt.clear();
        m_mainFrame->ApplySkin(); // the skin as the modules after the login left it
    } else {
        m_mainFrame = new Tfrm_MainFrame(nullptr, false);
    }
    m_mainFrame->attachToShell();
    // From here on, closing the window deletes it, and m_mainFrame then reads null.
    m_mainFrame->setAttribute(Qt::WA_DeleteOnClose);
    ShowStartStatus(QStringLiteral("创建容器系统运行环境 ..."));
    if (!m_container->BuildSubAppGroupBar(m_mainFrame, true, message)) {
        // Deleted here because stop only clears the pointer.
        delete m_mainFrame.data();
        return stop("BuildSubAppGroupBar", message, false);
    }
    m_mainFrame->setFirstStart(true);
    // The close query runs the clean-up once the operator has confirmed.
    m_mainFrame->setCleanUpHandler([this] { CleanUpContainer(); });
    CloseStartStatus();
    // The window may outlive the chain; its timer finds the container that still exists.
    m_mainFrame->setLoadDefaultHandler([] {
        TAppContainer *c = container();
        if (!c)
            return;
        // A true StartDefaultApp setting lets the container choose; otherwise the base
        // sub-application starts.
        std::string code = keystone::ConfigValue(config::SysCofig::StartDefaultApp)
                               ? c->ChooseDefaultSubApp()
                               : baseAppCode();
        ShowStartStatus(QStringLiteral("启动系统默认业务组件 ..."));
        CloseStartStatus();
        c->StartDefaultSubApp(code);
    });
    // The chain returns true with the default start still pending; it runs from the window's timer
    // once the event loop turns.
    m_mainFrame->startLoadDefault(100);
    return true;
}

void StartUp::exitSequence()
{
    // Each step has its own guard, so a failed release does not keep ZeqTake from starting.
    guarded(
        "exit (instance)",
        [this] {
            if (m_instance)
                m_instance->release();
        },
        NoticeKind::Logged);
    guarded(
        "exit (events)", [] { processEvents(); }, NoticeKind::Logged);
    guarded(
        "exit (ZeqTake)",
        [this] { LaunchProgram(m_opt.programFolder, "ZeqTake", {QString::number(m_pid)}); },
        NoticeKind::Logged);
    QThread::msleep(60);
}

StartOptions parseCommandLine(const QStringList &arguments)
{
    StartOptions o;
    // Index 0 is the program name. A later --app-folder replaces an earlier one, and every other
    // argument, unknown options included, becomes a parameter string.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a.startsWith(QLatin1String("--app-folder=")))
            o.appPath = a.mid(13).toStdString();
        else
            o.arguments.push_back(a.toStdString());
    }
    if (o.appPath.empty())
        o.appPath = qEnvironmentVariable("QELV_APP_FOLDER").toStdString();
    if (o.appPath.empty())
        o.appPath = defaultAppFolder();
    // Made absolute from the working folder, normalised and ended with '/': with /home/u as
    // working folder, "data/../app" becomes /home/u/app/.
    o.appPath = path::withSlash(std::filesystem::absolute(o.appPath).lexically_normal().string());
    return o;
}

std::string defaultAppFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() +
           "/qelv-demo";
}

std::string usageText()
{
    return "Usage: DeskMain [--app-folder=FOLDER] [NAME=VALUE;NAME=VALUE...]...\n"
           "Starts the withholding declaration client on an application folder.\n"
           "\n"
           "  --app-folder=FOLDER  the application folder; without it $QELV_APP_FOLDER, else\n"
           "                       " +
           defaultAppFolder() +
           "\n"
           "                       (make one with: qelv-mkappfolder FOLDER)\n"
           "  -h, --help           print this text and exit\n"
           "\n"
           "Login items, as parameter strings (items \"NAME=VALUE\" separated by \";\", in one\n"
           "or more arguments; where several name an item, the last argument counts):\n"
           "  CZY_DM=CODE          the operator code the login starts with\n"
           "  PWD=PASSWORD         that operator's password: with both, the login needs no\n"
           "                       form. Other users of this computer can read a password\n"
           "                       given on the command line; type it in the form instead.\n"
           "Every item also reaches the modules, as DLCS_NAME (for example NSRSBH=...).\n"
           "\n"
           "A second start brings the running DeskMain to the front and ends.\n";
}

std::string missingAppFolderText(const std::string &folder)
{
    std::error_code ec;
    const std::filesystem::path p(folder);
    // Either marker is enough: a folder with ErrorMsg.erm but no AppComs passes here, though
    // LoadConfigFiles still needs AppComs/Main later.
    if (std::filesystem::exists(p / "ErrorMsg.erm", ec) ||
        std::filesystem::is_directory(p / "AppComs", ec))
        return {};
    const std::string shown = path::withoutSlash(folder);
    return "DeskMain found no application folder at " + shown +
           (std::filesystem::exists(p, ec) ? " (the folder holds no ErrorMsg.erm and no AppComs).\n"
                                           : " (there is no such folder).\n") +
           "Make one with:\n"
           "    qelv-mkappfolder " +
           shown +
           "\n"
           "(build/bin/qelv-mkappfolder in a build folder; tools/run.sh makes the demo folder\n"
           "itself), then start DeskMain again, or name another folder with\n"
           "--app-folder=FOLDER or $QELV_APP_FOLDER.\n";
}

namespace {

// Logs a notice and shows it in the message dialog; while one is shown, further notices are
// only logged.
void logAndShow(qelv::NoticeKind kind, const std::string &text)
{
    // Static flag: notices that arrive while a dialog is still up are only logged.
    static bool showing = false;
    // Information goes to the info log, every other kind to the error log.
    if (kind == qelv::NoticeKind::Information)
        fnd::logInfo(text);
    else
        fnd::logError(text);
    if (showing || kind == qelv::NoticeKind::Logged)
        return;
    showing = true;
    qelv::guarded(
        "notice dialog",
        [&] {
            switch (kind) {
            case qelv::NoticeKind::Information: message::InfoMsgBox(text); break;
            case qelv::NoticeKind::Warning: message::WarningMsgBox(text); break;
            case qelv::NoticeKind::Error: message::ErrorMsgBox(text); break;
            case qelv::NoticeKind::Logged: break;
            }
        },
        qelv::NoticeKind::Logged);
    // Reset after the guard returns, whether the dialog ended normally or its guard caught a
    // failure.
    showing = false;
}

} // namespace

void installNoticeHandler(QCoreApplication &app)
{
    // The handler keeps a reference to app, so app must outlive it.
    qelv::setNoticeHandler([&app](qelv::NoticeKind kind, const std::string &text) {
        // A log-only notice is written at once on the GUI thread (also after the event loop has
        // ended, during the clean-up); the others wait for the event loop, which shows dialogs.
        if (kind == qelv::NoticeKind::Logged && QThread::currentThread() == app.thread()) {
            fnd::logError(text);
            return;
        }
        // text is copied into the queued call because the caller's string may be gone by the time
        // it runs; a log-only notice from another thread also goes this way.
        QMetaObject::invokeMethod(
            &app, [kind, text] { logAndShow(kind, text); }, Qt::QueuedConnection);
    });
}

namespace {

// Whether a window can be shown to someone: a display, or a platform other than the ones that
// draw into memory.
bool canShowWindows()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // QT_QPA_PLATFORM=offscreen gives false here while noDisplay is also false, so a missing
    // folder is reported only on stderr and a normal start still goes ahead.
    if (platform.startsWith("offscreen") || platform.startsWith("minimal"))
        return false;
    return !platform.isEmpty() || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool noDisplay()
{
    // True only when all three are empty; any platform name, even offscreen, counts as a display.
    return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
           qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int runProgram(int argc, char *argv[])
{
    // What needs no window comes first: the usage, an application folder that is not there, a
    // machine without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Help is answered before parsing, so --help wins wherever it stands and needs no application
    // folder.
    for (const QString &a : arguments.mid(1)) {
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::cout << usageText();
            return 0;
        }
    }
    const StartOptions options = parseCommandLine(arguments);
    if (const std::string missing = missingAppFolderText(options.appPath); !missing.empty()) {
        std::cerr << missing << std::flush;
        if (canShowWindows()) {
            // A short-lived application made only for this dialog and ended at return.
            ShellApplication app(argc, argv);
            installQtTranslations(app);
            fnd::IniGlobalParameter(); // the skin's defaults for the dialog
            message::MsgDlg(message::mtError, missing, {});
        }
        return 1;
    }
    // Checked after the folder, so a missing folder is reported even without a display.
    if (noDisplay()) {
        std::cerr << "DeskMain needs a display: DISPLAY and WAYLAND_DISPLAY are not set. Run it "
                     "under a virtual X server,\nfor example: xvfb-run -a -s \"-screen 0 "
                     "1280x800x24\" DeskMain\n";
        return 1;
    }

    ShellApplication app(argc, argv);
    if (!installQtTranslations(app))
        std::cerr << "Qt's Chinese translations (qtbase_zh_CN.qm) were not found: the standard "
                     "dialogs speak English.\n";
    message::InstallMsgDlg();
    installNoticeHandler(app);
    StartUp startUp(options);
    int rc = 0;
    // ran is false when the guard caught a failure, which sets the result to 1.
    const bool ran = guarded(
        "runProgram",
        [&] {
            // rc is exec's result on a normal run; a second start and a quiet stop with an empty
            // message both leave it at 0.
            if (startUp.RunStartUp()) {
                rc = app.exec();
                // The close query has run the clean-up, unless the window could not let it.
                if (startUp.appContainer())
                    startUp.CleanUpContainer();
            } else if (startUp.otherInstanceRunning()) {
                std::cerr << (startUp.otherInstanceRaised()
                                  ? "DeskMain is already running; its window was brought to the "
                                    "front.\n"
                                  : "DeskMain is already running, but it did not answer the "
                                    "request to come to the front.\n");
            } else if (!startUp.failedMessage().empty()) {
                rc = 1; // the operator was told why
            }
        },
        NoticeKind::Logged);
    if (!ran)
        rc = 1;
    // Runs on every path once the application exists, including a failed chain and a second start.
    startUp.exitSequence();
    return rc;
}

} // namespace qelv::shell
