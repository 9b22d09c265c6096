#include "qelv/platform/singleinstance.h"

#include "qelv/core/fdio.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qelv::platform {

namespace {

using fdio::Fd;

constexpr char kActivate[] = "activate\n";
constexpr qsizetype kMaxLine = 64;
// Connections kept open at once; a further one closes the oldest.
constexpr std::size_t kMaxPeers = 8;

QString safeKey(const QString &key)
{
    // The key may hold braces and dashes (a GUID); the file and socket names use a hash of it.
    return QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Opens the runtime folder (creating it 0700 when create is set and it is missing). Refuses a
// symbolic link and a folder that another user owns or may write to: whoever can write there
// could hold the lock or answer on the socket. On failure *err is the errno or -1 for a refusal.
Fd openPrivateFolder(const QString &dir, bool create, QString *why, int *err)
{
    const QByteArray path = QFile::encodeName(dir);
    if (create && ::mkdir(path.constData(), 0700) != 0 && errno == ENOENT) {
        QDir().mkpath(QFileInfo(dir).absolutePath());
        ::mkdir(path.constData(), 0700);
    }
    Fd fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        *err = errno;
        *why = (*err == ELOOP || *err == ENOTDIR)
                   ? QStringLiteral("is a symbolic link or not a folder")
                   : errnoText(*err);
        return fd;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        *err = errno;
        *why = errnoText(*err);
        fd.reset();
    } else if (st.st_uid != ::geteuid()) {
        *err = -1;
        *why = QStringLiteral("belongs to another user");
        fd.reset();
    } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        *err = -1;
        *why = QStringLiteral("is writable by other users");
        fd.reset();
    }
    return fd;
}

void warnFolder(const QString &dir, const QString &why)
{
    qWarning("Single instance: the runtime folder %s %s", qPrintable(dir), qPrintable(why));
}

// The address of the socket file name in the folder dir, open as dirFd: its path when that fits
// sun_path, else the same file reached through the folder's descriptor in /proc.
bool socketAddress(const QString &dir, int dirFd, const QString &name, sockaddr_un *addr,
                   socklen_t *len)
{
    *addr = {};
    addr->sun_family = AF_UNIX;
    QByteArray path = QFile::encodeName(QDir(dir).filePath(name));
    if (path.size() >= qsizetype(sizeof addr->sun_path)) {
        path = "/proc/self/fd/" + QByteArray::number(dirFd) + '/' + QFile::encodeName(name);
        if (path.size() >= qsizetype(sizeof addr->sun_path) || ::access("/proc/self/fd", X_OK) != 0)
            return false;
    }
    std::memcpy(addr->sun_path, path.constData(), size_t(path.size()) + 1);
    *len = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(path.size()) + 1);
    return true;
}

bool sameUser(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

enum class Attempt { Delivered, NoHolder, Failed };

} // namespace

class SingleInstance::Private
{
public:
    struct Peer
    {
        Fd fd;
        QByteArray pending;
        QSocketNotifier *notifier;
    };

    Fd dir;
    Fd lock;
    Fd listener;
    QString failure;
    QSocketNotifier *listenNotifier = nullptr;
    std::vector<Peer> peers;

    // Notifiers may be the sender of the signal being handled: they go with the next event loop
    // turn (or with their parent), disabled until then.
    static void drop(QSocketNotifier *&notifier)
    {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
            notifier = nullptr;
        }
    }

    void dropPeer(std::vector<Peer>::iterator it)
    {
        drop(it->notifier);
        peers.erase(it);
    }
};

SingleInstance::SingleInstance(const QString &key, const QString &runtimeDir, QObject *parent)
    : QObject(parent)
    , m_key(key)
    , m_dir(runtimeDir)
    , d(std::make_unique<Private>())
{
    if (m_dir.isEmpty())
        m_dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (m_dir.isEmpty())
        m_dir = QDir(QDir::tempPath()).filePath(QStringLiteral("qelv-runtime-%1").arg(::getuid()));
    // No trailing slash: with one, opening the folder would follow a symbolic link.
    m_dir = QDir::cleanPath(m_dir);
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
    return QDir(m_dir).filePath(
        QStringLiteral("qelv-%1-%2.sock").arg(safeKey(m_key)).arg(::getuid()));
}

bool SingleInstance::acquire()
{
    if (d->lock.valid())
        return true;
    d->failure.clear();
    QString why;
    int err = 0;
    Fd dir = openPrivateFolder(m_dir, true, &why, &err);
    if (!dir.valid()) {
        warnFolder(m_dir, why);
        d->failure = m_dir + QLatin1Char(' ') + why;
        return false;
    }
    const QByteArray lockName = QFile::encodeName(QFileInfo(lockFilePath()).fileName());
    Fd lock(
        ::openat(dir.get(), lockName.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock.valid()) {
        const int e = errno;
        qWarning("Single instance: cannot open %s: %s", qPrintable(lockFilePath()),
                 std::strerror(e));
        d->failure = lockFilePath() + QStringLiteral(": ") + errnoText(e);
        return false;
    }
    // The lock lasts as long as the descriptor; the kernel drops it when the process ends.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        if (e != EWOULDBLOCK) {
            qWarning("Single instance: cannot lock %s: %s", qPrintable(lockFilePath()),
                     std::strerror(e));
            d->failure = lockFilePath() + QStringLiteral(": ") + errnoText(e);
        }
        return false;
    }
    d->dir = std::move(dir);
    d->lock = std::move(lock);

    // Holding the lock: a socket file still there is one a holder that died left behind.
    const QString socketName = QFileInfo(serverName()).fileName();
    ::unlinkat(d->dir.get(), QFile::encodeName(socketName).constData(), 0);
    sockaddr_un addr;
    socklen_t len = 0;
    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socketAddress(m_dir, d->dir.get(), socketName, &addr, &len)) {
        qWarning(
            "Single instance: the socket path %s is too long; activation requests are not received",
            qPrintable(serverName()));
    } else if (!listener.valid() ||
               ::bind(listener.get(), reinterpret_cast<sockaddr *>(&addr), len) != 0 ||
               ::listen(listener.get(), int(kMaxPeers)) != 0) {
        qWarning("Single instance: cannot listen on %s: %s; activation requests are not received",
                 qPrintable(serverName()), std::strerror(errno));
    } else {
        d->listener = std::move(listener);
        d->listenNotifier = new QSocketNotifier(d->listener.get(), QSocketNotifier::Read, this);
        connect(d->listenNotifier, &QSocketNotifier::activated, this,
                &SingleInstance::onNewConnection);
    }
    return true;
}

bool SingleInstance::isHolder() const
{
    return d->lock.valid();
}

QString SingleInstance::failure() const
{
    return d->failure;
}

bool SingleInstance::activateRunning(int timeoutMs) const
{
    const QString socketName = QFileInfo(serverName()).fileName();
    auto attempt = [&](const QDeadlineTimer &deadline) {
        QString why;
        int err = 0;
        Fd dir = openPrivateFolder(m_dir, false, &why, &err);
        if (!dir.valid()) {
            if (err == ENOENT)
                return Attempt::NoHolder;
            warnFolder(m_dir, why);
            return Attempt::Failed;
        }
        sockaddr_un addr;
        socklen_t len = 0;
        if (!socketAddress(m_dir, dir.get(), socketName, &addr, &len)) {
            qWarning("Single instance: the socket path %s is too long", qPrintable(serverName()));
            return Attempt::Failed;
        }
        Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!sock.valid())
            return Attempt::Failed;
        // Neither a full backlog nor a full buffer holds the caller past the deadline.
        const qint64 ms = std::max<qint64>(1, deadline.remainingTime());
        timeval tv{time_t(ms / 1000), suseconds_t(ms % 1000 * 1000)};
        ::setsockopt(sock.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        if (::connect(sock.get(), reinterpret_cast<sockaddr *>(&addr), len) != 0)
            return errno == ENOENT || errno == ECONNREFUSED || errno == EAGAIN || errno == EINTR
                       ? Attempt::NoHolder
                       : Attempt::Failed;
        if (!sameUser(sock.get())) {
            qWarning("Single instance: %s is served by another user", qPrintable(serverName()));
            return Attempt::Failed;
        }
        const qsizetype size = qsizetype(sizeof kActivate) - 1;
        return ::send(sock.get(), kActivate, size_t(size), MSG_NOSIGNAL) == size
                   ? Attempt::Delivered
                   : Attempt::Failed;
    };

    // The holder takes the lock just before it listens: a start in between retries until the
    // socket is there.
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        switch (attempt(deadline)) {
        case Attempt::Delivered: return true;
        case Attempt::Failed: return false;
        case Attempt::NoHolder: break;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(ulong(std::min<qint64>(20, deadline.remainingTime())));
    }
}

void SingleInstance::release()
{
    while (!d->peers.empty())
        d->dropPeer(d->peers.begin());
    if (d->listener.valid()) {
        Private::drop(d->listenNotifier);
        d->listener.reset();
        // Still holding the lock, so the file is ours to remove.
        ::unlinkat(d->dir.get(), QFile::encodeName(QFileInfo(serverName()).fileName()).constData(),
                   0);
    }
    // The lock file stays: removing it would let a process that has it open lock a file no one else sees.
    d->lock.reset();
    d->dir.reset();
}

void SingleInstance::onNewConnection()
{
    while (d->listener.valid()) {
        const int fd = ::accept4(d->listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        Fd peer(fd);
        if (!sameUser(fd))
            continue;
        if (d->peers.size() >= kMaxPeers)
            d->dropPeer(d->peers.begin());
        auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, fd] { onPeerReadable(fd); });
        d->peers.push_back({std::move(peer), {}, notifier});
        onPeerReadable(fd);
    }
}

void SingleInstance::onPeerReadable(int fd)
{
    auto it = std::find_if(d->peers.begin(), d->peers.end(),
                           [fd](const Private::Peer &p) { return p.fd.get() == fd; });
    if (it == d->peers.end())
        return;
    // Only the one command is accepted, a line at a time; anything else is dropped.
    int requests = 0;
    bool done = false;
    char buffer[256];
    while (!done) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            done = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            break;
        }
        it->pending.append(buffer, n);
        for (qsizetype end; (end = it->pending.indexOf('\n')) >= 0;) {
            if (it->pending.first(end + 1) == kActivate)
                ++requests;
            it->pending.remove(0, end + 1);
        }
        done = it->pending.size() > kMaxLine;
    }
    if (done)
        d->dropPeer(it);
    // A receiver may release or delete this object.
    QPointer<SingleInstance> self(this);
    for (int i = 0; i < requests && self; ++i)
        emit activationRequested();
}

} // namespace qelv::platform
