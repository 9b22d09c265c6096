#include "qelv/platform/moduleloader.h"
#include "qelv/platform/singleinstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <memory>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qelv::platform;

TEST(ModuleLoader, DllNamesMapToSharedLibrariesInTheSameFolder)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Modules/Login.dll", "Modules/libLogin.so"},
        {"/app/Modules/Login.DLL", "/app/Modules/libLogin.so"},
        {"Login.dll", "libLogin.so"},
        {"Modules\\Login.dll", "Modules\\libLogin.so"},
        {"libLogin.so", "libLogin.so"},
        {".dll", ".dll"},
        {"noext", "noext"},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(moduleFileName(in), out) << in;
}

TEST(ModuleLoader, LoadFailureCarriesTheLoaderText)
{
    std::string error;
    EXPECT_EQ(loadModule("/nonexistent/Nothing.dll", &error), nullptr);
    EXPECT_NE(error.find("libNothing.so"), std::string::npos) << error;
    EXPECT_TRUE(unloadModule(nullptr));
    EXPECT_EQ(findExport(nullptr, "x"), nullptr);
}

namespace {

const QString kKey = QStringLiteral("{1379EA3E-B288-48B6-9DC8-05AD2AD6A628}");

sockaddr_un unixAddress(const QString &path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    EXPECT_LT(size_t(bytes.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, bytes.constData(),
                std::min(size_t(bytes.size()), sizeof addr.sun_path - 1));
    return addr;
}

// A listening socket at path, as a holder opens it.
int listenAt(const QString &path)
{
    const sockaddr_un addr = unixAddress(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0)
        << std::strerror(errno);
    EXPECT_EQ(::listen(fd, 1), 0);
    return fd;
}

// Asks the holder at path for an activation on a connection of its own, ends the request and
// waits (processing events) until the holder lets the connection go: by then it has read all
// of it. False when it did not within ms.
bool askAndWaitUntilLetGo(const QString &path, int ms = 20000)
{
    // Through the folder's descriptor, which also reaches a path longer than an address holds.
    const QFileInfo info(path);
    const int folder = ::open(QFile::encodeName(info.path()).constData(), O_PATH | O_CLOEXEC);
    const sockaddr_un addr = unixAddress(QStringLiteral("/proc/self/fd/%1/%2")
                                             .arg(folder)
                                             .arg(info.fileName()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool asked =
        folder >= 0 && fd >= 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0 &&
        ::send(fd, "activate\n", 9, MSG_NOSIGNAL) == 9 && ::shutdown(fd, SHUT_WR) == 0;
    ::close(folder);
    if (!asked) {
        ::close(fd);
        return false;
    }
    const bool letGo = QTest::qWaitFor(
        [fd] {
            char byte;
            const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
            return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        },
        ms);
    ::close(fd);
    return letGo;
}

bool waitFor(const int &count)
{
    return QTest::qWaitFor([&count] { return count > 0; }, 20000);
}

} // namespace

TEST(SingleInstance, SecondHolderIsRefusedAndActivatesTheFirst)
{
    QTemporaryDir tmp;
    // The second folder is created by the guard, and its socket path is longer than an AF_UNIX
    // address holds.
    for (const QString &dir : {tmp.path(), tmp.filePath(QString(120, QLatin1Char('d')))}) {
        SCOPED_TRACE(dir.toStdString());
        auto first = std::make_unique<SingleInstance>(kKey, dir);
        ASSERT_TRUE(first->acquire());
        EXPECT_TRUE(first->acquire());
        int activations = 0;
        QObject::connect(first.get(), &SingleInstance::activationRequested, [&] { ++activations; });

        SingleInstance second(kKey, dir);
        EXPECT_FALSE(second.acquire());
        EXPECT_TRUE(second.failure().isEmpty()); // held by another: not a failure
        EXPECT_FALSE(second.isHolder());
        EXPECT_TRUE(second.activateRunning());
        EXPECT_TRUE(waitFor(activations));
        // One request, one activation: once a later request's connection is let go, the
        // holder has read everything the earlier one sent.
        EXPECT_TRUE(askAndWaitUntilLetGo(first->serverName()));
        EXPECT_EQ(activations, 2);

        // Another key is another instance.
        SingleInstance other("other", dir);
        EXPECT_TRUE(other.acquire());

        // Destruction gives the lock and the socket up; the next holder gets the requests.
        first.reset();
        ASSERT_TRUE(second.acquire());
        int secondActivations = 0;
        QObject::connect(&second, &SingleInstance::activationRequested,
                         [&] { ++secondActivations; });
        EXPECT_TRUE(SingleInstance(kKey, dir).activateRunning());
        EXPECT_TRUE(waitFor(secondActivations));
    }
}

TEST(SingleInstance, ActivationWaitsForAHolderThatIsNotListeningYet)
{
    QTemporaryDir dir;
    SingleInstance second(kKey, dir.path());
    // The holder has its lock but opens its socket a little later: once the activation has
    // opened the folder a second time, its first look found no holder.
    const int opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(opens, 0) << std::strerror(errno);
    ASSERT_GE(::inotify_add_watch(opens, QFile::encodeName(dir.path()).constData(), IN_OPEN), 0)
        << std::strerror(errno);
    auto delivered = std::async(std::launch::async, [&] { return second.activateRunning(60000); });
    int opened = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            alignas(inotify_event) char buffer[4096];
            for (ssize_t n; (n = ::read(opens, buffer, sizeof buffer)) > 0;)
                for (ssize_t at = 0; at < n;) {
                    const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                    opened += (event->mask & IN_OPEN) ? 1 : 0;
                    at += ssize_t(sizeof(inotify_event) + event->len);
                }
            return opened >= 2 ||
                   delivered.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        },
        60000));
    ::close(opens);
    ASSERT_GE(opened, 2) << "the activation gave up before the holder listened";
    const int server = listenAt(second.serverName());
    const int peer = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(peer, 0) << std::strerror(errno);
    QByteArray received;
    char buffer[16];
    for (ssize_t n; !received.contains('\n') && (n = ::read(peer, buffer, sizeof buffer)) > 0;)
        received.append(buffer, n);
    EXPECT_EQ(received, QByteArray("activate\n"));
    EXPECT_TRUE(delivered.get());
    ::close(peer);
    ::close(server);
}

TEST(SingleInstance, SocketAndLockFileLeftByADeadHolderAreTakenOver)
{
    QTemporaryDir dir;
    SingleInstance first(kKey, dir.path());
    QFile lock(first.lockFilePath());
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();
    ::close(listenAt(first.serverName()));
    ASSERT_TRUE(QFileInfo::exists(first.serverName()));
    // No one listens on the stale socket: no request is delivered.
    EXPECT_FALSE(SingleInstance(kKey, dir.path()).activateRunning(100));

    ASSERT_TRUE(first.acquire());
    int activations = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });
    EXPECT_TRUE(SingleInstance(kKey, dir.path()).activateRunning());
    EXPECT_TRUE(waitFor(activations));
    first.release();
    EXPECT_FALSE(QFileInfo::exists(first.serverName()));
}

TEST(SingleInstance, FolderOthersCanWriteOrReplaceIsRefused)
{
    QTemporaryDir tmp;
    const QString target = tmp.filePath("target");
    ASSERT_TRUE(QDir().mkdir(target));
    ASSERT_TRUE(QFile::link(target, tmp.filePath("link")));
    const QString shared = tmp.filePath("shared");
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
    QStringList dirs = {tmp.filePath("link"), tmp.filePath("link/"), shared};
    // Another user's folder.
    if (::geteuid() == 0) {
        const QString foreign = tmp.filePath("foreign");
        ASSERT_TRUE(QDir().mkdir(foreign));
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        dirs << foreign;
    } else {
        dirs << QStringLiteral("/");
    }
    for (const QString &dir : dirs) {
        SCOPED_TRACE(dir.toStdString());
        SingleInstance guard(kKey, dir);
        EXPECT_FALSE(guard.acquire());
        EXPECT_FALSE(guard.failure().isEmpty());
        EXPECT_FALSE(guard.isHolder());
        EXPECT_FALSE(guard.activateRunning(100));
    }
    EXPECT_TRUE(QDir(target).isEmpty());
    EXPECT_TRUE(QDir(shared).isEmpty());
}

TEST(SingleInstance, RequestFromAnotherUserIsIgnored)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0711), 0);
    SingleInstance first(kKey, dir.path());
    ASSERT_TRUE(first.acquire());
    int activations = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });
    // Only the peer check stands in the way: the socket file lets anyone connect.
    ASSERT_EQ(::chmod(QFile::encodeName(first.serverName()).constData(), 0777), 0);

    const sockaddr_un addr = unixAddress(first.serverName());
    // The other user's process says when its request is sent, then waits until the holder
    // lets its connection go; the holder runs only after the request is on its way.
    int sent[2];
    ASSERT_EQ(::pipe2(sent, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(sent[0]);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        bool ok = fd >= 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0 &&
                  ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0 &&
                  ::send(fd, "activate\n", 9, MSG_NOSIGNAL) == 9;
        const char told = ok ? '1' : '0';
        ok = ::write(sent[1], &told, 1) == 1 && ok;
        char byte;
        ok = ok && ::recv(fd, &byte, 1, 0) <= 0; // let go, not answered
        ::_exit(ok ? 0 : 1);
    }
    ::close(sent[1]);
    char told = '0';
    EXPECT_EQ(::read(sent[0], &told, 1), 1);
    ::close(sent[0]);
    ASSERT_EQ(told, '1') << "the other user could not connect";
    int status = 0;
    const bool letGo =
        QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 20000);
    if (!letGo) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(letGo) << "the holder kept the other user's connection";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(activations, 0);

    EXPECT_TRUE(SingleInstance(kKey, dir.path()).activateRunning());
    EXPECT_TRUE(waitFor(activations));
}
