#pragma once

// Program entry of DeskMain: single instance, the start-up chain RunStartUp, the message loop and
// the exit sequence that starts ZeqTake.

#include "shellglobal.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QCoreApplication;
class QLabel;
class QObject;
class QWidget;

namespace qelv::platform {
class SingleInstance;
}

namespace qelv::shell {

class TAppContainer;
class Tfrm_MainFrame;

// Tfrm_Status: the small start-up status window.
DESKSHELL_EXPORT void ShowStartStatus(const QString &text);
DESKSHELL_EXPORT void CloseStartStatus();
DESKSHELL_EXPORT QWidget *startStatusWindow();

struct StartOptions
{
    std::string appPath;                // the application folder, ending with '/'
    std::vector<std::string> arguments; // the command-line parameter strings
    QString runtimeDir;        // folder of the instance lock; empty: the per-user runtime folder
    std::string programFolder; // folder of ZeqTake; empty: the executable's folder
};

class DESKSHELL_EXPORT StartUp
{
public:
    explicit StartUp(StartOptions options);
    ~StartUp();

    // The start-up chain; true when the main window is ready for the message loop.
    bool RunStartUp();
    // The exit sequence: instance released, ZeqTake started with the process id.
    void exitSequence();

    // True when start-up must end: another instance runs (it was asked to come to the front), or the
    // instance lock cannot be taken (the reason goes to InitProcessSettings' message).
    bool CheckSingleInstance();
    bool InitProcessSettings(std::string &message);
    bool LoadBaseEnvironment(std::string &message);
    bool LoadConfigFiles(std::string &message);
    bool OpenMainDatabase(std::string &message);
    bool LoadSubAppMessages(std::string &message);
    void ApplyInstalledVersions();
    void StoreCommandLine();
    std::string GetCommandLineValue(const std::string &key) const;
    bool CleanUpContainer();

    // The login parameter string as the modules left it (tests).
    const std::string &loginParams() const { return m_login; }
    Tfrm_MainFrame *mainFrame() const;
    // The container the chain made; null before it is made and after CleanUpContainer.
    TAppContainer *appContainer() const { return m_container.get(); }
    long long processId() const { return m_pid; }
    // The step that stopped the chain ("" when none) and its message.
    const std::string &failedStep() const { return m_failedStep; }
    const std::string &failedMessage() const { return m_failedMessage; }
    // Another instance ran and was asked to come to the front; true when it took the request.
    bool otherInstanceRunning() const { return m_otherInstance; }
    bool otherInstanceRaised() const { return m_otherRaised; }

private:
    bool stop(const char *step, const std::string &message, bool quiet);

    void prebuildMainFrame();
    void dropPrebuiltMainFrame();
    void joinFontScan();

    StartOptions m_opt;
    std::unique_ptr<platform::SingleInstance> m_instance;
    std::unique_ptr<TAppContainer> m_container;
    QPointer<Tfrm_MainFrame> m_mainFrame;
    // The main window made hidden while the login runs; not yet the shell's.
    QPointer<Tfrm_MainFrame> m_prebuilt;
    bool m_prebuildOpen = false;
    std::unique_ptr<QObject> m_queue; // context of the chain's queued work
    std::thread m_fontScan;
    std::string m_login;
    long long m_pid = 0;
    std::int64_t m_appReceiver = 0;
    std::string m_failedStep;
    std::string m_failedMessage;
    std::string m_instanceFailure;
    bool m_otherInstance = false;
    bool m_otherRaised = false;
};

// The application folder: "--app-folder=<path>" on the command line, else $QELV_APP_FOLDER, else
// defaultAppFolder(). The other arguments are parameter strings.
DESKSHELL_EXPORT StartOptions parseCommandLine(const QStringList &arguments);
// "qelv-demo" under the user's data folder ($XDG_DATA_HOME, else ~/.local/share): the folder
// tools/run.sh makes with qelv-mkappfolder.
DESKSHELL_EXPORT std::string defaultAppFolder();
// The command line's usage text (--help).
DESKSHELL_EXPORT std::string usageText();
// Empty when folder looks like an application folder (it holds the message file or the
// configuration folder); otherwise the text that says which folder was looked in and how to
// make one.
DESKSHELL_EXPORT std::string missingAppFolderText(const std::string &folder);

// Library routines, the controls and the shell's guards report through the notifier. The running
// program logs every notice and shows all but the log-only ones in the message dialog, on the GUI
// thread once the event loop runs. A log-only notice raised on the GUI thread is logged at once.
DESKSHELL_EXPORT void installNoticeHandler(QCoreApplication &app);

DESKSHELL_EXPORT int runProgram(int argc, char *argv[]);

} // namespace qelv::shell
