// tools/services/mariadb.sh start: a port the server cannot bind is given up for another one,
// and a start that finds no port fails with the server's reason instead of printing an
// environment.

#include "qelv/testsupport/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// The child's environment is built from this list, so the script inherits everything the test run
// has.
extern char **environ;

namespace {

namespace fs = std::filesystem;

// A loopback port held by a listening socket for the life of the object.
class HeldPort
{
public:
    HeldPort()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Binding with port zero lets the system choose a free loopback port, which getsockname
        // then reads back; any failing call leaves port at 0 and error holding the system's
        // reason.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
            || ::listen(fd, 1) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            error = std::strerror(errno);
        else
            port = ntohs(a.sin_port);
    }
    ~HeldPort()
    {
        // fd stays -1 when the socket could not be created, so nothing is closed then.
        if (fd >= 0)
            ::close(fd);
    }
    // Copies are deleted so that two objects never close the same descriptor.
    HeldPort(const HeldPort &) = delete;
    HeldPort &operator=(const HeldPort &) = delete;

    int fd = -1;
    int port = 0;
    std::string error;
};

// A port nothing held a moment ago.
int freePort()
{
    // The socket closes as p goes out of scope, so the port is released on return; it is 0 when
    // the bind failed.
    HeldPort p;
    return p.port;
}

struct ScriptRun
{
    // Stays -1 when the script is unset, bash cannot be spawned, or the script ends without a
    // normal exit.
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the script with QELV_MARIADB_PORTS set to the given ports.
ScriptRun runScript(const std::string &verb, const fs::path &dir, const std::string &ports)
{
    const char *script = std::getenv("QELV_MARIADB_SCRIPT");
    ScriptRun r;
    if (!script)
        return r;
    // The output files sit beside dir rather than inside it, so the script's own folder is left
    // alone.
    const fs::path outFile = dir.string() + ".out", errFile = dir.string() + ".err";
    std::vector<std::string> env;
    // Any inherited port list is dropped so that only the ports given here reach the script; 19 is
    // the length of the prefix compared.
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "QELV_MARIADB_PORTS=", 19) != 0)
            env.emplace_back(*e);
    env.push_back("QELV_MARIADB_PORTS=" + ports);
    std::vector<char *> envp;
    // envp points into env's strings, so env must outlive the spawn.
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // argv needs mutable char pointers, so each argument is copied into a string of its own.
    std::string bash = "bash", s = script, v = verb, d = dir.string();
    char *argv[] = {bash.data(), s.data(), v.data(), d.data(), nullptr};

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The script's standard output and error go to the files, which are read back after it exits.
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "bash", &fa, nullptr, argv, envp.data()) == 0) {
        int st = 0;
        if (::waitpid(pid, &st, 0) == pid && WIFEXITED(st))
            r.status = WEXITSTATUS(st);
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = qelv::testsupport::readFile(outFile);
    r.err = qelv::testsupport::readFile(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    return r;
}

class MariaDbStart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::getenv("QELV_MARIADB_SCRIPT"))
            GTEST_SKIP() << "QELV_MARIADB_SCRIPT is not set (run through ctest)";
        // A missing server fails the test instead of skipping it.
        if (::system("command -v mariadbd >/dev/null 2>&1") != 0)
            FAIL() << "mariadbd is not installed: run tools/bootstrap.sh";
        // The process id in the folder's name keeps simultaneous runs apart.
        base = fs::temp_directory_path() / ("qelv-mariadb-start-" + std::to_string(::getpid()));
        fs::create_directories(base);
    }
    void TearDown() override
    {
        if (!base.empty()) {
            // Stops any server the test started before its folder is removed; the port list does
            // not matter for stopping.
            runScript("stop", base / "server", "");
            fs::remove_all(base);
        }
    }
    fs::path base;
};

TEST_F(MariaDbStart, APortItCannotBindIsGivenUpForTheNext)
{
    // held keeps the first listed port bound for the whole run, so the server's bind there must
    // fail.
    HeldPort held;
    ASSERT_TRUE(held.error.empty()) << held.error;
    const int next = freePort();
    ASSERT_NE(next, 0);

    const ScriptRun r = runScript("start", base / "server",
                            std::to_string(held.port) + " " + std::to_string(next));

    ASSERT_EQ(r.status, 0) << r.err;
    // The script reports the port it settled on as a QELV_TEST_MYSQL_PORT line on its output.
    EXPECT_NE(r.out.find("QELV_TEST_MYSQL_PORT=" + std::to_string(next) + "\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("did not start on port " + std::to_string(held.port)), std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(base / "server" / "sock"));
}

TEST_F(MariaDbStart, NoPortItCanBindFailsWithTheServersReason)
{
    // Both listed ports stay held, so every port the script may try is taken.
    HeldPort first, second;
    ASSERT_TRUE(first.error.empty() && second.error.empty()) << first.error << second.error;

    const ScriptRun r = runScript("start", base / "server",
                            std::to_string(first.port) + " " + std::to_string(second.port));

    EXPECT_NE(r.status, 0);
    // A failed start prints none of the environment's lines.
    EXPECT_EQ(r.out.find("QELV_TEST_MYSQL"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("did not start:"), std::string::npos) << r.err;
    // The reason is the server's own: its bind failed.
    EXPECT_NE(r.err.find("Address already in use"), std::string::npos) << r.err;
}

} // namespace
