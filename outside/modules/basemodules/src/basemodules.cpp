// Option, communication, update, first-run and function modules of the demo installation. They
// have nothing to set up beyond what the configuration files already hold; UpdateZeqData checks
// that the main database is reachable, and LoadCommunications makes each sub-application's
// communication settings from the file its registry entry names (COMCONFIG). ExecuteFunction runs
// the shell entry's own functions: "Help" shows the help file the shell's definition names (HELP),
// "About" the program's name and version.

#include "qelv/conduit/registry.h"
#include "qelv/core/funcparams.h"
#include "qelv/core/gbk.h"
#include "qelv/core/inifile.h"
#include "qelv/core/numfmt.h"
#include "qelv/core/paths.h"
#include "qelv/core/guard.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/sysconfig.h"
#include "qelv/platform/moduleabi.h"
#include "qelv/tolvar/communiconfig.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

namespace {

// Reports through the host's parameter buffer under ResultMsgStr. If buffer or *buffer is null,
// the message is dropped.
void fail(char **buffer, const std::string &reason)
{
    if (buffer && *buffer)
        qelv::SetBufferParamsValue(*buffer, "ResultMsgStr", reason);
}

int number(const qelv::IniFile &ini, const std::string &section, const char *key)
{
    long long n = 0;
    // A missing key reads as "0", unparsable text also gives 0, and the long long is narrowed to
    // int by a cast.
    return qelv::num::tryParseInt(ini.readString(section, key, "0"), n) ? static_cast<int>(n) : 0;
}

// One communication setting per section of the file: its name is the section's; the bureau's
// receiving server is ServerAddress, ServerPort and ServerPath.
bool loadCommunications(qelv::keystone::TSubAppInfo &info, std::string &reason)
{
    namespace path = qelv::path;
    const std::string folder = path::withSlash(qelv::keystone::GetAppPath());
    // The path is the app folder, then the entry's ROOTPATH, then COMCONFIG. It is normalised
    // before isInside checks that it stays under the normalised app folder.
    const std::string file = path::normalise(folder + path::fromConfig(info.ROOTPATH) +
                                             path::fromConfig(info.COMCONFIG));
    std::error_code ec;
    // A path outside the folder and a path that is not a regular file both give the same "missing"
    // reason. ec keeps is_regular_file from throwing.
    if (!path::isInside(path::normalise(folder), file) ||
        !std::filesystem::is_regular_file(file, ec)) {
        reason = "通讯配置文件" + file + "不存在！";
        return false;
    }
    qelv::IniFile ini;
    if (!ini.load(file, &reason))
        return false;
    // Every section becomes one setting, stored in the entry's ComConfigVO under the section's
    // name.
    for (const std::string &name : ini.sectionNames()) {
        auto *config = new qelv::tolvar::TCommuniConfigImpl;
        config->SetName(name);
        config->SetDescribe(ini.readString(name, "Describe", ""));
        config->SetServerType(number(ini, name, "ServerType"));
        config->SetTimeOut(number(ini, name, "TimeOut"));
        config->SetCommunType(number(ini, name, "CommunType"));
        config->SetCompressType(number(ini, name, "CompressType"));
        config->SetCryptType(number(ini, name, "CryptType"));
        config->SetSSLEnable(number(ini, name, "SSLEnable"));
        config->SetSSLVerifyPeer(number(ini, name, "SSLVerifyPeer"));
        const std::string address = qelv::text::trim(ini.readString(name, "ServerAddress", ""));
        // A server is added only when ServerAddress is non-blank after trimming. A missing
        // ServerPort becomes 0.
        if (!address.empty())
            config->AddServer(std::make_unique<qelv::tolvar::TCommuniServer>(
                qelv::tolvar::TCommuniServer{address, number(ini, name, "ServerPort"),
                                             ini.readString(name, "ServerPath", "")}));
        info.ComConfigVO->setObjectParameter(name, config);
    }
    return true;
}

void refuse(char **buffer, const std::string &reason)
{
    // Works like fail but writes ExecuteMsg, the key used for the failures of ExecuteFunction.
    if (buffer && *buffer)
        qelv::SetBufferParamsValue(*buffer, "ExecuteMsg", reason);
}

QWidget *mainWindow()
{
    // The top-level window of the shell's host form, used as the dialogs' parent; without a host
    // form the dialogs have no parent.
    QWidget *host = qelv::keystone::GetgsMainFrameParentForm();
    return host ? host->window() : nullptr;
}

// The help file the shell's definition names, below the application folder; one window shows it
// and is brought to the front when asked again.
bool showHelp(char **buffer)
{
    namespace path = qelv::path;
    const qelv::keystone::TSubAppInfo *shell = qelv::keystone::GetMainFrameInfo();
    const std::string named = shell ? qelv::text::trim(shell->HELP) : std::string();
    if (named.empty()) {
        refuse(buffer, "系统定义中没有指定帮助文件。");
        return false;
    }
    const std::string folder = path::normalise(path::withSlash(qelv::keystone::GetAppPath()));
    const std::string file = path::normalise(path::withSlash(folder) +
                                             path::fromConfig(shell->ROOTPATH) +
                                             path::fromConfig(named));
    std::error_code ec;
    // The same containment and regular-file check as for the communication file.
    if (!path::isInside(folder, file) || !std::filesystem::is_regular_file(file, ec)) {
        refuse(buffer, "帮助文件" + file + "不存在。");
        return false;
    }
    // WA_DeleteOnClose deletes the window when it is closed, and the QPointer then becomes null.
    // The next call builds a new window instead of touching a dangling one.
    static QPointer<QDialog> window;
    if (!window) {
        window = new QDialog(mainWindow());
        window->setObjectName(QStringLiteral("Tfrm_Help"));
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(QStringLiteral("帮助"));
        window->resize(760, 560);
        auto *layout = new QVBoxLayout(window);
        auto *browser = new QTextBrowser(window);
        browser->setObjectName(QStringLiteral("wbHelpFile"));
        browser->setOpenExternalLinks(false);
        layout->addWidget(browser);
    }
    // The browser built above is the only QTextBrowser in the window. setSource reloads the file
    // on every call.
    window->findChild<QTextBrowser *>()->setSource(
        QUrl::fromLocalFile(QString::fromStdString(file)));
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

// The program's name (the shell's title) and version (its definition's VERSION).
bool showAbout()
{
    const qelv::keystone::TSubAppInfo *shell = qelv::keystone::GetMainFrameInfo();
    const QString name = QString::fromStdString(
        qelv::keystone::ConfigValue(qelv::config::SysCofig::FrameDisplay));
    const QString version = QString::fromStdString(shell ? shell->VERSION : std::string());
    // exec() makes the box modal: the call returns once the box is closed. The widgets are
    // children of box and go with it at scope end.
    QDialog box(mainWindow());
    box.setObjectName(QStringLiteral("Tfrm_About"));
    box.setWindowTitle(QStringLiteral("关于"));
    auto *layout = new QVBoxLayout(&box);
    auto *title = new QLabel(name, &box);
    title->setObjectName(QStringLiteral("lblProgram"));
    QFont big = title->font();
    // The title is drawn 6 points larger than the label's default font, and in bold.
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    title->setFont(big);
    layout->addWidget(title);
    auto *line = new QLabel(QStringLiteral("版本：%1").arg(version), &box);
    line->setObjectName(QStringLiteral("lblVersion"));
    layout->addWidget(line);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    layout->addWidget(buttons);
    box.exec();
    return true;
}

// The function of that code in the shell's own definition.
const qelv::TFuncConfig *shellFunction(const std::string &code)
{
    // Returns the first non-null function whose CODE matches. It returns null when there is no
    // shell info or no match.
    if (const auto *shell = qelv::keystone::GetMainFrameInfo()) {
        for (const auto &f : shell->Functions)
            if (f && f->CODE == code)
                return f.get();
    }
    return nullptr;
}

} // namespace

QELV_MODULE_EXPORT int ExecuteFunction(void *, void *, const char *code, char **buffer)
{
    // done becomes 1 only when Help or About succeeds. It stays 0 for a code that is not the
    // shell's, or for any other FUNC_NAME.
    int done = 0;
    qelv::guarded(
        "ExecuteFunction",
        [&] {
            // A null code is looked up as an empty string.
            const qelv::TFuncConfig *fn = shellFunction(code ? code : "");
            if (!fn)
                return; // not one of the shell's: left to the next module
            if (fn->FUNC_NAME == "Help")
                done = showHelp(buffer) ? 1 : 0;
            else if (fn->FUNC_NAME == "About")
                done = showAbout() ? 1 : 0;
        },
        qelv::NoticeKind::Logged);
    return done;
}

QELV_MODULE_EXPORT int InitSubModelParameter(void *, char **)
{
    // Entry points return 1 for success and 0 for failure. Here there is nothing to set up.
    return 1;
}

QELV_MODULE_EXPORT int UpdateZeqData(void *, char **buffer)
{
    try {
        std::string err;
        // A failed connection reports its own error text. Any exception becomes a fixed message.
        if (!qelv::conduit::GetADOCon("MainAppCon", err)) {
            fail(buffer, err);
            return 0;
        }
        return 1;
    } catch (...) {
        fail(buffer, "主系统数据库不可用");
        return 0;
    }
}

QELV_MODULE_EXPORT int LoadCommunications(void *, char **buffer)
{
    try {
        // Entries without COMCONFIG or ComConfigVO are skipped. The first failing entry stops the
        // loop, and entries before it keep the settings already loaded.
        for (const auto &info : qelv::keystone::shellState().gsSubAppInfoList) {
            if (!info || info->COMCONFIG.empty() || !info->ComConfigVO)
                continue;
            std::string reason;
            if (!loadCommunications(*info, reason)) {
                fail(buffer, reason);
                return 0;
            }
        }
        return 1;
    } catch (const std::exception &e) {
        fail(buffer, e.what());
        return 0;
    } catch (...) {
        fail(buffer, "通讯参数初始化出错");
        return 0;
    }
}

QELV_MODULE_EXPORT int LoadUpdateProc(void *, char **)
{
    return 1;
}

QELV_MODULE_EXPORT int LoadInitProc(void *, char **)
{
    return 1;
}

QELV_MODULE_EXPORT int FreeDLLProc(void *, char **)
{
    return 1;
}
