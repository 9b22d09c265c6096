// One QApplication for every shell test (offscreen platform).
#include "qelv/message/msgcatalogue.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

class QtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "shell_tests";
        static char *argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
        // A private key folder for the configuration cipher.
        m_keys = new QTemporaryDir;
        setenv("QELV_LOCKBOX_KEY_DIR", m_keys->path().toUtf8().constData(), 1);
        // The shell's message file, so every message of the tests has its real text.
        std::string err;
        const char *src = std::getenv("QELV_SOURCE_DIR");
        ASSERT_TRUE(src && qelv::message::InitMsgList(std::string(src) + "/data/ErrorMsg.erm", err))
            << err;
    }
    void TearDown() override
    {
        delete m_app;
        delete m_keys;
        m_app = nullptr;
    }

private:
    QApplication *m_app = nullptr;
    QTemporaryDir *m_keys = nullptr;
};

const auto *g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace
