#pragma once
// For tests of what happens when there is no keyring: runs one test of this executable again in a
// child process whose session bus address leads nowhere, with HOME, TMPDIR and XDG_RUNTIME_DIR in
// folders of the given root and no DISPLAY. The child test finds the flag variable set to "1".
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace qn::test {

struct ChildRun {
    bool passed = false;  // exited with 0 after running the test (not skipping it)
    std::string output;
};

inline ChildRun runWithoutKeyring(const std::string& testName, const std::string& flagVariable,
                                  const std::string& root) {
    std::filesystem::create_directories(root + "/home");
    std::filesystem::create_directories(root + "/tmp");
    const std::string outputPath = root + "/child.log";

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool dropped = false;
        for (const char* drop : {"DBUS_SESSION_BUS_ADDRESS=", "HOME=", "TMPDIR=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=",
                                 "XDG_RUNTIME_DIR=", "DISPLAY="}) {
            if (entry.rfind(drop, 0) == 0) dropped = true;
        }
        if (!dropped) env.push_back(entry);
    }
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + root + "/no-bus-here");
    env.push_back("HOME=" + root + "/home");
    env.push_back("TMPDIR=" + root + "/tmp");
    env.push_back("XDG_RUNTIME_DIR=" + root + "/tmp");
    env.push_back(flagVariable + "=1");
    std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=" + testName};

    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ChildRun run;
    if (spawned != 0) {
        run.output = "could not start the child process";
        return run;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream file(outputPath, std::ios::binary);
    run.output.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    run.passed = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                 run.output.find("[  PASSED  ] 1 test") != std::string::npos &&
                 run.output.find("SKIPPED") == std::string::npos;
    return run;
}

}  // namespace qn::test
