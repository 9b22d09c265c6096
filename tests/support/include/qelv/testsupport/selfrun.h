#pragma once

// Runs this program again with other arguments and collects what it prints, for benchmarks that
// measure a piece of work (its peak memory, its time from a cold start) in a process of its own.

#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace qelv::testsupport {

// Starts /proc/self/exe with args after the program's name (the environment is passed on), waits
// for it and gives its standard output; false when it does not start or ends other than with 0.
inline bool runSelf(const std::vector<std::string> &args, std::string &output)
{
    std::string self = "/proc/self/exe";
    std::vector<std::string> words = args;
    std::vector<char *> argv{self.data()};
    for (auto &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    output.clear();
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        output.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

} // namespace qelv::testsupport
