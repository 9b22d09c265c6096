// ZeqTake: started by DeskMain at exit with DeskMain's process id as its only argument. It waits
// (at most ten seconds) until that process has ended, then ends itself.

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <signal.h>

int main(int argc, char *argv[])
{
    if (argc != 2)
        return 2;
    char *end = nullptr;
    long pid = std::strtol(argv[1], &end, 10);
    if (!end || *end != '\0' || pid < 0)
        return 2;
    if (pid == 0)
        return 0; // the shell ended before it recorded its id (a second instance)
    for (int i = 0; i < 200; ++i) {
        if (kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 1;
}
