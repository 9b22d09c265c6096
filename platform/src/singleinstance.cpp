#include "qelv/platform/singleinstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

namespace qelv::platform {

namespace {

constexpr char kActivate[] = "activate\n";

QString safeKey(const QString& key)
{
    // The key may hold braces and dashes (a GUID); the file and socket names use a hash of it.
    return QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

} // namespace

SingleInstance::SingleInstance(const QString& key, const QString& runtimeDir, QObject* parent)
    : QObject(parent), m_key(key), m_dir(runtimeDir)
{
    if (m_dir.isEmpty())
        m_dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (m_dir.isEmpty())
        m_dir = QDir::tempPath();
}

SingleInstance::~SingleInstance()
{
    release();
}

QString SingleInstance::lockFilePath() const
{
    return QDir(m_dir).filePath(QStringLiteral("qelv-%1.lock").arg(safeKey(m_key)));
}

QString SingleInstance::serverName() const
{
    // A full path keeps the socket inside the per-user folder.
    return QDir(m_dir).filePath(QStringLiteral("qelv-%1-%2.sock").arg(safeKey(m_key)).arg(getuid()));
}

bool SingleInstance::acquire()
{
    if (m_holder)
        return true;
    QDir().mkpath(m_dir);
    m_lock = std::make_unique<QLockFile>(lockFilePath());
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return false;
    }
    m_holder = true;
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(serverName()); // a socket left by a crashed holder
    if (m_server->listen(serverName())) {
        connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    }
    return true;
}

bool SingleInstance::isHolder() const
{
    return m_holder;
}

bool SingleInstance::activateRunning(int timeoutMs) const
{
    QLocalSocket socket;
    // The holder takes the lock just before it listens: a start in between retries until the
    // socket is there.
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        socket.connectToServer(serverName());
        if (socket.waitForConnected(int(deadline.remainingTime())))
            break;
        socket.abort();
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    socket.write(kActivate);
    bool ok = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return ok;
}

void SingleInstance::release()
{
    if (m_server) {
        m_server->close();
        m_server.reset();
    }
    if (m_lock) {
        m_lock->unlock();
        m_lock.reset();
    }
    m_holder = false;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = m_server ? m_server->nextPendingConnection() : nullptr) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto read = [this, socket] {
            // Only the one command is accepted; anything else is dropped.
            while (socket->canReadLine()) {
                if (socket->readLine(64) == kActivate)
                    emit activationRequested();
            }
            if (socket->bytesAvailable() > 64)
                socket->abort();
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        read();
    }
}

} // namespace qelv::platform
