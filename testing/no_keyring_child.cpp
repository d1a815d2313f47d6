#include "testing/no_keyring_child.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern char** environ;

namespace qn::test {

NoKeyringChild::NoKeyringChild(ChildKeyring keyring) : keyring_(keyring) {
    std::filesystem::create_directories(root_.file("home"));
    std::filesystem::create_directories(root_.file("tmp"));
}

bool NoKeyringChild::run(const std::string& gtestFilter, const std::string& flagVariable) {
    const std::string output = root_.file("child.log");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        for (const char* drop : {"DBUS_SESSION_BUS_ADDRESS=", "HOME=", "TMPDIR=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=",
                                 "XDG_RUNTIME_DIR=", "DISPLAY="}) {
            if (entry.rfind(drop, 0) == 0) entry.clear();
        }
        if (!entry.empty()) env.push_back(entry);
    }
    if (keyring_ == ChildKeyring::Unreachable) env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + root_.file("no-bus-here"));
    env.push_back("HOME=" + root_.file("home"));
    env.push_back("TMPDIR=" + root_.file("tmp"));
    env.push_back("XDG_RUNTIME_DIR=" + root_.file("tmp"));
    env.push_back(flagVariable + "=1");
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        log_ = "could not find the test program";
        return false;
    }
    const std::string program(self, static_cast<size_t>(length));
    std::vector<std::string> args = {program, "--gtest_filter=" + gtestFilter};
    if (keyring_ == ChildKeyring::Unusable) {
        // The daemon starts without a password on its input, so it makes no login keyring.
        args.insert(args.begin(), {"dbus-run-session", "--", "sh", "-c",
                                   "gnome-keyring-daemon --start --components=secrets </dev/null >/dev/null 2>&1; "
                                   "exec \"$@\"",
                                   "sh"});
    }

    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        log_ = "could not start the child process";
        return false;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    std::ifstream in(output, std::ios::binary);
    log_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && log_.find("[  PASSED  ] 1 test") != std::string::npos &&
           log_.find("SKIPPED") == std::string::npos;
}

}  // namespace qn::test
