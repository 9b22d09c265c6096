#pragma once

// Runs a piece of work in a child process traced with ptrace and kills it with SIGKILL just
// before its n-th file-changing system call (a write, sync, rename, link, unlink, truncate or
// folder creation) is made. A kill at any other moment leaves what a kill before the next such
// call leaves, so killing before each of them in turn covers every moment of the work.

#include <functional>
#include <string>

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qelv::crashtest {

struct Run
{
    bool started = false;  // the child could be traced
    bool finished = false; // it ran to the end and its work succeeded
    int calls = 0;         // file-changing calls made before the end or the kill
    std::string killedAt;  // the call it was killed before
};

inline const char *fileChangingCall(unsigned long long nr)
{
    struct Call
    {
        long nr;
        const char *name;
    };
    static const Call calls[] = {
#ifdef SYS_write
        {SYS_write, "write"},
#endif
#ifdef SYS_pwrite64
        {SYS_pwrite64, "pwrite64"},
#endif
#ifdef SYS_writev
        {SYS_writev, "writev"},
#endif
#ifdef SYS_pwritev
        {SYS_pwritev, "pwritev"},
#endif
#ifdef SYS_fsync
        {SYS_fsync, "fsync"},
#endif
#ifdef SYS_fdatasync
        {SYS_fdatasync, "fdatasync"},
#endif
#ifdef SYS_rename
        {SYS_rename, "rename"},
#endif
#ifdef SYS_renameat
        {SYS_renameat, "renameat"},
#endif
#ifdef SYS_renameat2
        {SYS_renameat2, "renameat2"},
#endif
#ifdef SYS_link
        {SYS_link, "link"},
#endif
#ifdef SYS_linkat
        {SYS_linkat, "linkat"},
#endif
#ifdef SYS_unlink
        {SYS_unlink, "unlink"},
#endif
#ifdef SYS_unlinkat
        {SYS_unlinkat, "unlinkat"},
#endif
#ifdef SYS_ftruncate
        {SYS_ftruncate, "ftruncate"},
#endif
#ifdef SYS_mkdir
        {SYS_mkdir, "mkdir"},
#endif
#ifdef SYS_mkdirat
        {SYS_mkdirat, "mkdirat"},
#endif
    };
    for (const Call &c : calls)
        if (static_cast<unsigned long long>(c.nr) == nr)
            return c.name;
    return nullptr;
}

// Runs work in a child; killAt < 0 lets it finish (counting its calls). The work answers
// whether it succeeded.
inline Run runKilledAt(const std::function<bool()> &work, int killAt)
{
    Run run;
    const pid_t pid = ::fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(127);
        ::raise(SIGSTOP);
        ::_exit(work() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status) ||
        ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                 reinterpret_cast<void *>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)) != 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return run;
    }
    run.started = true;
    int deliver = 0;
    while (::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void *>(deliver)) == 0 &&
           ::waitpid(pid, &status, 0) == pid) {
        deliver = 0;
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            run.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            return run;
        }
        if (!WIFSTOPPED(status))
            continue;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            deliver = WSTOPSIG(status); // the child's own signal goes on to it
            continue;
        }
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void *>(sizeof info), &info) <=
                0 ||
            info.op != PTRACE_SYSCALL_INFO_ENTRY)
            continue;
        const char *name = fileChangingCall(info.entry.nr);
        if (!name)
            continue;
        if (run.calls == killAt) {
            run.killedAt = name;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return run;
        }
        ++run.calls;
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return run;
}

} // namespace qelv::crashtest
