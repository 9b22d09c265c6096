#pragma once

// The print service of a test. CupsServerScope points the process at a print server for a scope
// (libcups reads CUPS_SERVER once and keeps it: it is told to read it again, at the start and at
// the end). PrivatePrintServer runs a CUPS scheduler of the test's own on a socket in a folder of
// its own, with the queues the test names, and is the process's print service while it lives.

#include "qelv/testsupport/environment.h"

#include <cups/cups.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qelv::testsupport {

class CupsServerScope
{
public:
    explicit CupsServerScope(const std::string &server)
    {
        m_env.emplace();
        m_env->set("CUPS_SERVER", server);
        cupsSetServer(nullptr);
    }
    ~CupsServerScope()
    {
        m_env.reset();
        cupsSetServer(nullptr);
    }
    CupsServerScope(const CupsServerScope &) = delete;
    CupsServerScope &operator=(const CupsServerScope &) = delete;

private:
    std::optional<ScopedEnv> m_env;
};

class PrivatePrintServer
{
public:
    // Starts the scheduler with a raw queue of each name, printing to nothing, the first the
    // default queue. running() says whether it answers with every queue; error() why not.
    explicit PrivatePrintServer(const std::vector<std::string> &queues)
    {
        const QString cupsd = QStandardPaths::findExecutable(
            QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
        if (cupsd.isEmpty()) {
            m_error = "cupsd is not installed (Debian: cups-daemon)";
            return;
        }
        const std::string root = m_dir.path().toStdString();
        m_socket = root + "/cups.sock";
        for (const char *folder : {"spool", "cache", "state", "log", "tmp"})
            QDir(m_dir.path()).mkpath(QString::fromLatin1(folder));
        write("cupsd.conf", "Listen " + m_socket + "\nLogLevel warn\nBrowsing No\n"
                            "DefaultAuthType None\nWebInterface No\n"
                            "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n");
        write("cups-files.conf", "ServerRoot " + root + "\nRequestRoot " + root + "/spool\n" +
                                     "CacheDir " + root + "/cache\nStateDir " + root + "/state\n" +
                                     "TempDir " + root + "/tmp\nErrorLog " + root +
                                     "/log/error_log\nAccessLog " + root + "/log/access_log\n" +
                                     "PageLog " + root + "/log/page_log\nPrintcap " + root +
                                     "/printcap\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n");
        std::string printers;
        for (const std::string &q : queues)
            printers += (printers.empty() ? "<DefaultPrinter " : "<Printer ") + q +
                        ">\nDeviceURI file:///dev/null\nState Idle\nAccepting Yes\nShared No\n"
                        "</Printer>\n";
        write("printers.conf", printers);
        m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
        m_cupsd.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"),
                              m_dir.filePath(QStringLiteral("cupsd.conf")), QStringLiteral("-s"),
                              m_dir.filePath(QStringLiteral("cups-files.conf"))});
        if (!m_cupsd.waitForStarted()) {
            m_error = "cupsd did not start: " + m_cupsd.errorString().toStdString();
            return;
        }
        m_scope = std::make_unique<CupsServerScope>(m_socket);
        // Ready once it lists every queue.
        QElapsedTimer clock;
        clock.start();
        while (!listsAll(queues)) {
            if (m_cupsd.state() != QProcess::Running || clock.elapsed() > 20000) {
                m_error = "cupsd did not answer with its queues: " +
                          m_cupsd.readAll().toStdString() + errorLog();
                return;
            }
            QThread::msleep(20);
        }
        m_running = true;
    }
    ~PrivatePrintServer()
    {
        m_scope.reset();
        if (m_cupsd.state() != QProcess::NotRunning) {
            m_cupsd.terminate();
            if (!m_cupsd.waitForFinished(10000))
                m_cupsd.kill();
            m_cupsd.waitForFinished();
        }
    }
    PrivatePrintServer(const PrivatePrintServer &) = delete;
    PrivatePrintServer &operator=(const PrivatePrintServer &) = delete;

    bool running() const { return m_running; }
    const std::string &error() const { return m_error; }
    const std::string &socket() const { return m_socket; }

    // The titles of the jobs a queue took, finished or not, oldest first.
    std::vector<std::string> jobs(const std::string &queue) const
    {
        cups_job_t *list = nullptr;
        const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &list, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
        std::vector<std::pair<int, std::string>> found;
        for (int i = 0; i < n; ++i)
            found.emplace_back(list[i].id, list[i].title ? list[i].title : "");
        cupsFreeJobs(n, list);
        std::sort(found.begin(), found.end());
        std::vector<std::string> titles;
        for (auto &[id, title] : found)
            titles.push_back(std::move(title));
        return titles;
    }

private:
    void write(const char *name, const std::string &text)
    {
        QFile f(m_dir.filePath(QString::fromLatin1(name)));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(text.data(), qint64(text.size()));
    }
    static bool listsAll(const std::vector<std::string> &queues)
    {
        cups_dest_t *dests = nullptr;
        const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
        std::size_t seen = 0;
        for (const std::string &q : queues)
            if (cupsGetDest(q.c_str(), nullptr, n, dests))
                ++seen;
        cupsFreeDests(n, dests);
        return seen == queues.size();
    }
    std::string errorLog() const
    {
        QFile f(m_dir.filePath(QStringLiteral("log/error_log")));
        return f.open(QIODevice::ReadOnly) ? "\n" + f.readAll().toStdString() : std::string();
    }

    QTemporaryDir m_dir;
    std::string m_socket;
    QProcess m_cupsd;
    std::unique_ptr<CupsServerScope> m_scope;
    bool m_running = false;
    std::string m_error;
};

} // namespace qelv::testsupport
