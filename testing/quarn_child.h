#pragma once
// For the tests that start the real program: a child Quarn with its output in a file, and waiting
// for it to end. The child gets the test's environment without its QUARN_ variables (and without
// those the caller drops), plus the ones given, and the arguments after the program (the built
// quarn unless another path of it is given); `runThrough` names a program (full path first) that
// starts it, as "/usr/bin/unshare -n" does in a network of its own.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qn::test {

struct QuarnChild {
    pid_t pid = -1;
    std::string output;  // file that receives stdout and stderr
};

inline QuarnChild startQuarn(const std::vector<std::string>& extraEnvironment, const std::string& outputFile,
                             const std::vector<std::string>& droppedPrefixes = {},
                             const std::vector<std::string>& arguments = {},
                             const std::string& program = QUARN_EXECUTABLE,
                             const std::vector<std::string>& runThrough = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        bool dropped = entry.rfind("QUARN_", 0) == 0;
        for (const std::string& prefix : droppedPrefixes) dropped = dropped || entry.rfind(prefix, 0) == 0;
        if (!dropped) env.push_back(entry);
    }
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    env.push_back("SDL_AUDIODRIVER=dummy");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = runThrough;
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    QuarnChild child;
    child.output = outputFile;
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// The exit code, or -1 when the process did not end normally within the time.
inline int waitForExit(QuarnChild& child, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = waitpid(child.pid, &status, WNOHANG);
        if (done == child.pid) {
            child.pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// Stops the child and returns once it has stopped: kill() only queues the stop, and a thread of
// the child takes it when it next runs, which a busy machine may put off while the child's other
// threads go on (one reaped an emulator that quit after kill() had returned). The parent hears of
// the stop only when every thread has stopped. False when the child ended instead.
inline bool holdStill(const QuarnChild& child) {
    if (child.pid <= 0 || kill(child.pid, SIGSTOP) != 0) return false;
    siginfo_t info{};
    // Not reaped: an end stays for waitForExit.
    while (waitid(P_PID, static_cast<id_t>(child.pid), &info, WSTOPPED | WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) return false;
    }
    return info.si_code == CLD_STOPPED;
}

// Ends a child that is still running (a test that failed half-way).
inline void killQuarn(QuarnChild& child) {
    if (child.pid <= 0) return;
    kill(child.pid, SIGKILL);
    waitpid(child.pid, nullptr, 0);
    child.pid = -1;
}

}  // namespace qn::test
