/*
 * Runs a program from an argument list and blocks until it ends. It returns the exit status, 128
 * plus the signal number if the program was killed, or -1 when it cannot be started or waited for.
 */
#include "qelv/core/process.h"

#include <cerrno>

#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace qelv {

int WinExecAndWait32(const std::vector<std::string> &args, int /*showCmd*/)
{
    if (args.empty() || args.front().empty())
        return -1;
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for argv[0] and passes on the current environment; showCmd has no
    // effect here.
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    // waitpid is retried when a signal interrupts it; any other error gives -1.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace qelv
