#pragma once

// One running instance per user and key. The first instance holds an flock()ed lock file in the
// per-user runtime folder and listens on a local (AF_UNIX) socket beside it; a later instance finds
// the lock taken, sends "activate" through the socket and is expected to end. The kernel drops the
// lock when the holder dies, so a lock file or socket left behind never blocks a new start.
//
// This is the design's single-instance guard, a lock file in the per-user runtime folder (the
// QLockFile of the design) and a per-user local server the second instance reaches (its
// QLocalServer), written on the system calls for two things the Qt classes leave open: the lock
// is the kernel's, released when its holder dies however it ends (QLockFile judges a stale lock
// by process id and age), and every connection is checked to come from the same user
// (SO_PEERCRED) in a folder that is no link, is the user's own and that others cannot write.

#include "qelv/platform/global.h"

#include <QObject>
#include <QString>

#include <memory>

namespace qelv::platform {

class QELV_PLATFORM_EXPORT SingleInstance : public QObject
{
    Q_OBJECT
public:
    // key names the lock and the socket; runtimeDir empty means the per-user runtime folder.
    explicit SingleInstance(const QString &key, const QString &runtimeDir = {},
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process now holds the instance (and listens for activation requests).
    // False when another live process holds it, or when the runtime folder cannot be used safely
    // (a symbolic link, owned by another user or writable by others; logged as a warning).
    bool acquire();
    bool isHolder() const;
    // Why the last acquire() failed when no other process holds the instance (the folder refused,
    // the lock file not made); empty after a success or when another process holds it.
    QString failure() const;

    // Asks the holding instance to come to the front; true when the request was delivered. Waits up
    // to timeoutMs for a holder that has its lock but does not listen yet. Callable from any thread.
    bool activateRunning(int timeoutMs = 2000) const;

    // Gives the lock and the socket up. Safe to call more than once.
    void release();

    QString lockFilePath() const;
    // Path of the activation socket.
    QString serverName() const;

signals:
    void activationRequested();

private:
    class Private;

    void onNewConnection();
    void onPeerReadable(int fd);

    QString m_key;
    QString m_dir;
    std::unique_ptr<Private> d;
};

} // namespace qelv::platform
