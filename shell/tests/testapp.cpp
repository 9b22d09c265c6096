// One QApplication for every shell test (offscreen platform).
#include "qelv/message/msgcatalogue.h"

#include <QApplication>

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

class QtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "shell_tests";
        static char* argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
        // The shell's message file, so every message of the tests has its real text.
        std::string err;
        const char* src = std::getenv("QELV_SOURCE_DIR");
        ASSERT_TRUE(src && qelv::message::InitMsgList(std::string(src) + "/data/ErrorMsg.erm", err)) << err;
    }
    void TearDown() override
    {
        delete m_app;
        m_app = nullptr;
    }

private:
    QApplication* m_app = nullptr;
};

const auto* g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace
