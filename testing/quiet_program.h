#pragma once
// Programs the tests start with their output dropped: daemons of a test's own, and the `ip` program
// (iproute2), run in the calling thread's network namespace for the tests' LAN machines.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace qn::test {

// The calling thread's network namespace, as a descriptor to return to it; -1 on failure.
inline int currentNetworkNamespace() {
    return ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
}

// Starts a program (looked up in PATH) with no input and its output dropped; -1 when it could not
// start.
inline pid_t spawnQuiet(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs a program as spawnQuiet starts it, to its end: its exit status, or -1 when it could not start
// or a signal ended it.
inline int runQuiet(std::vector<std::string> arguments) {
    const pid_t pid = spawnQuiet(std::move(arguments));
    if (pid < 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// True when `ip` with the arguments succeeded.
inline bool ip(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "ip");
    return runQuiet(std::move(arguments)) == 0;
}

}  // namespace qn::test
