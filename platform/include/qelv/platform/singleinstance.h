#pragma once

// One running instance per user and key. The first instance holds a lock file in the per-user
// runtime folder and listens on a per-user local socket; a later instance finds the lock taken,
// sends "activate" through the socket and is expected to end.

#include <QObject>
#include <QString>

#include <memory>

#include "qelv/platform/global.h"

class QLockFile;
class QLocalServer;

namespace qelv::platform {

class QELV_PLATFORM_EXPORT SingleInstance : public QObject
{
    Q_OBJECT
public:
    // key names the lock and the socket; runtimeDir empty means the per-user runtime folder.
    explicit SingleInstance(const QString& key, const QString& runtimeDir = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process now holds the instance (and listens for activation requests).
    // False when another live process holds it.
    bool acquire();
    bool isHolder() const;

    // Asks the holding instance to come to the front; true when the request was delivered.
    bool activateRunning(int timeoutMs = 2000) const;

    // Gives the lock and the socket up. Safe to call more than once.
    void release();

    QString lockFilePath() const;
    QString serverName() const;

signals:
    void activationRequested();

private:
    void onNewConnection();

    QString m_key;
    QString m_dir;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
    bool m_holder = false;
};

} // namespace qelv::platform
