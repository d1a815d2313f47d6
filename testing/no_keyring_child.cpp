/*
 * Gives the child an environment cut off from the caller's session bus, display and home, and
 * judges it by its exit status and its log. The constructor makes the folders first, because run()
 * points HOME and TMPDIR into them. run() blocks until the child has ended.
 */
#include "testing/no_keyring_child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "testing/test_program_child.h"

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
        // Each prefix ends in its equals sign, so HOME= drops HOME but would leave a variable such
        // as HOMEPAGE.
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
    std::vector<std::string> wrapper;
    // The last sh becomes the script's $0, so $@ holds just the words that follow it, and exec
    // makes their exit status the shell's.
    if (keyring_ == ChildKeyring::Unusable) {
        // The daemon starts without a password on its input, so it makes no login keyring.
        wrapper = {"dbus-run-session", "--", "sh", "-c",
                   "gnome-keyring-daemon --start --components=secrets </dev/null >/dev/null 2>&1; exec \"$@\"",
                   "sh"};
    }
    const pid_t pid = startTestProgram(gtestFilter, env, output, wrapper);
    if (pid < 0) {
        log_ = "could not start the child process";
        return false;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    std::ifstream in(output, std::ios::binary);
    log_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Exit status 0 is not enough: GoogleTest by default also exits with 0 when the filter matched
    // no test or the test skipped itself.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && log_.find("[  PASSED  ] 1 test") != std::string::npos &&
           log_.find("SKIPPED") == std::string::npos;
}

}  // namespace qn::test
