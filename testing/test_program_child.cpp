/*
 * Starts child processes with their output in a file. startTestProgram only puts together the
 * command line for this same executable and leaves the spawning to startPrinting; neither waits,
 * so the caller has to reap the child.
 */
#include "testing/test_program_child.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <utility>

extern char** environ;

namespace qn::test {

pid_t startTestProgram(const std::string& gtestFilter, const std::vector<std::string>& environment,
                       const std::string& outputFile, const std::vector<std::string>& wrapper) {
    char self[4096];
    // readlink adds no terminator, so the length it returns marks the end of the path.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return -1;
    std::vector<std::string> args = wrapper;
    args.push_back(std::string(self, static_cast<size_t>(length)));
    args.push_back("--gtest_filter=" + gtestFilter);
    return startPrinting(std::move(args), outputFile, &environment);
}

pid_t startPrinting(std::vector<std::string> args, const std::string& outputFile,
                    const std::vector<std::string>* environment) {
    std::vector<std::string> env = environment != nullptr ? *environment : std::vector<std::string>{};
    std::vector<char*> argv, envp;
    // The pointers lead into args and env, which must not change from here until the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Comes after the open, so both streams share one file position and do not overwrite each
    // other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environment != nullptr ? envp.data() : environ) !=
        0) {
        // After a failed spawn the value of pid is unspecified.
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace qn::test
