#include "qelv/platform/moduleloader.h"
#include "qelv/platform/singleinstance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <future>

using namespace qelv::platform;

TEST(ModuleLoader, DllNamesMapToSharedLibrariesInTheSameFolder)
{
    const std::pair<const char*, const char*> cases[] = {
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

TEST(SingleInstance, SecondHolderIsRefusedAndActivatesTheFirst)
{
    QTemporaryDir dir;
    SingleInstance first("{1379EA3E-B288-48B6-9DC8-05AD2AD6A628}", dir.path());
    ASSERT_TRUE(first.acquire());
    int activations = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });

    SingleInstance second("{1379EA3E-B288-48B6-9DC8-05AD2AD6A628}", dir.path());
    EXPECT_FALSE(second.acquire());
    EXPECT_FALSE(second.isHolder());
    EXPECT_TRUE(second.activateRunning());
    QElapsedTimer t;
    t.start();
    while (activations == 0 && t.elapsed() < 3000)
        QTest::qWait(20);
    EXPECT_EQ(activations, 1);

    // Another key is another instance.
    SingleInstance other("other", dir.path());
    EXPECT_TRUE(other.acquire());

    first.release();
    EXPECT_TRUE(second.acquire());
}

TEST(SingleInstance, ActivationWaitsForAHolderThatIsNotListeningYet)
{
    QTemporaryDir dir;
    SingleInstance second("{1379EA3E-B288-48B6-9DC8-05AD2AD6A628}", dir.path());
    // The holder has its lock but opens its socket a little later.
    auto delivered = std::async(std::launch::async, [&] { return second.activateRunning(3000); });
    QTest::qWait(200);
    QLocalServer server;
    ASSERT_TRUE(server.listen(second.serverName()));
    ASSERT_TRUE(server.waitForNewConnection(3000));
    QLocalSocket* peer = server.nextPendingConnection();
    ASSERT_NE(peer, nullptr);
    while (!peer->canReadLine() && peer->waitForReadyRead(3000)) {
    }
    EXPECT_EQ(peer->readLine(), QByteArray("activate\n"));
    EXPECT_TRUE(delivered.get());
}
